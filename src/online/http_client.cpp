/*
 * Runs one HTTP exchange at a time and keeps the reply in memory for the caller to collect.
 * Request cracks the address and connects if that has not been done, records the object through
 * OpenPostRequest, builds the body and hands it to send_post; OpenUrl does a GET without those
 * steps. Both store the response in last_, rewind consumed_ and set has_reply_ and too_long_. Read
 * works from these fields, so it causes no network traffic.
 */
#include "online/http_client.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/web_text.h"
#include "files/file_lookup.h"
#include "olib/log_stream.h"
#include "platform/text.h"

namespace online {

namespace {

namespace http = platform::http;

// The URL-part buffers, terminator included.
constexpr std::size_t scheme_buffer = 32, host_buffer = 256, user_buffer = 128, password_buffer = 128,
                      path_buffer = 2048, query_buffer = 1024;

// Replaces the first "%s" and no other; a pattern without one comes back unchanged. The inserted
// text is not scanned, so a percent sign in it has no effect.
std::string format_text(const char* pattern, std::string_view a) {
    std::string out(pattern);
    const std::size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, a);
    return out;
}

// The name of the file without its folders: the server learns nothing of
// the player's folders.
std::string file_name_of(std::u16string_view path) {
    const std::size_t slash = path.find_last_of(u"\\/");
    const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    return platform::text::utf16_to_utf8(name);
}

// The resolved path and the size measured before the body is built. Request compares that size
// with the bytes it loads later.
struct located_file_t {
    std::u16string path;
    std::uint64_t size = 0;
};
std::optional<located_file_t> locate(const std::u16string& path) {
    located_file_t found;
    found.path = ResolveLocalizedPathCopy(path.c_str());
    FileInfo info;
    if (LocateFile(found.path.c_str(), &info) == 0) return std::nullopt;
    found.size = info.size;
    return found;
}

}  // namespace

std::string MakeMultipartBoundary() {
    // Three separate statements fix the order of the calls, which C++ would leave open for
    // function arguments. Successive values 1, 2 and 3 end the boundary with 000300020001.
    const unsigned first = static_cast<unsigned>(std::rand()) & 0x7FFF;
    const unsigned second = static_cast<unsigned>(std::rand()) & 0x7FFF;
    const unsigned third = static_cast<unsigned>(std::rand()) & 0x7FFF;
    char text[64];
    std::snprintf(text, sizeof text, "---------------------------%04x%04x%04x", third, second, first);
    return text;
}

HttpClient::HttpClient(http::settings_t settings) : settings_(std::move(settings)) {}

HttpClient::~HttpClient() = default;

// Creates the session on first use and again after Close, with the same settings. Exchanges in
// between share it.
http::session_t& HttpClient::session() {
    if (!session_) session_ = std::make_unique<http::session_t>(settings_);
    return *session_;
}

// url_ is left alone, so a later Connect still finds the scheme of the last cracked address.
void HttpClient::Close() {
    object_.reset();
    connected_ = false;
    has_reply_ = false;
    consumed_ = 0;
    last_.body.clear();
    // The connection closes with its session; the next exchange opens anew.
    session_.reset();
}

bool HttpClient::CrackUrl(std::string_view url) {
    const std::optional<http::url_parts_t> parts = http::crack_url(url);
    if (!parts) return false;
    // The buffer sizes count a terminator, hence >=: a host of 255 characters passes, one of 256
    // does not. url_ is assigned after these tests, so a refused address leaves the former parts
    // in place.
    if (parts->scheme.size() >= scheme_buffer || parts->host.size() >= host_buffer ||
        parts->user.size() >= user_buffer || parts->password.size() >= password_buffer ||
        parts->path.size() >= path_buffer || parts->query.size() >= query_buffer)
        return false;
    url_ = *parts;
    return true;
}

bool HttpClient::Connect(std::string_view host, std::uint16_t port, std::string_view user,
                         std::string_view password) {
    object_.reset();
    has_reply_ = false;
    if (url_.scheme.empty()) url_.scheme = "https";
    // Request passes views into url_ itself, so each text is copied to a new string before its
    // member is overwritten. The path and query stay untouched, and Request reads them afterwards.
    url_.host = std::string(host);
    url_.port = port;
    url_.user = std::string(user);
    url_.password = std::string(password);
    connected_ = !url_.host.empty();
    return connected_;
}

bool HttpClient::OpenUrl(std::string_view url) {
    object_.reset();
    // A GET drops the POST target, so the next Request must crack its address and connect again.
    connected_ = false;
    consumed_ = 0;
    too_long_ = false;
    last_ = session().get(url, http_reply_limit);
    too_long_ = last_.result == http::result_t::too_long;
    // A reply over the limit still counts as a reply, so that Read can be called and report it.
    has_reply_ = last_.result == http::result_t::ok || too_long_;
    return has_reply_;
}

bool HttpClient::OpenPostRequest(std::string_view object) {
    if (!connected_) return false;
    object_ = std::string(object);
    has_reply_ = false;
    return true;
}

bool HttpClient::send_post(std::string_view object, const std::vector<std::string>& headers,
                           std::string_view body) {
    http::url_parts_t target = url_;
    target.path = std::string(object);
    // The object already carries its query. Keeping the one in url_ would add it a second time.
    target.query.clear();
    consumed_ = 0;
    last_ = session().post(http::join_url(target), headers, body, http_reply_limit, url_.user, url_.password);
    too_long_ = last_.result == http::result_t::too_long;
    has_reply_ = last_.result == http::result_t::ok || too_long_;
    return has_reply_;
}

// The body of a form with text fields only: "name=value" pairs joined by
// "&", each side percent-encoded; it must stay below the work buffer.
// A form with a file: for each file "--B", its Content-Disposition with
// the field's name and the file's name, "Content-Type:
// application/octet-stream", a blank line, the file's bytes and CR LF;
// then each text field as "--B", its Content-Disposition, a blank line,
// the value and CR LF; then "--B--" and CR LF. Content-Length is the sum.
bool HttpClient::Request(std::string_view url, const HttpForm& form) {
    std::string work(url.substr(0, http_work_buffer - 1));
    std::string object;
    if (!connected_) {
        if (!CrackUrl(work)) return false;
        if (!Connect(url_.host, url_.port, url_.user, url_.password)) return false;
        object = url_.path + url_.query;
        if (object.size() > http_work_buffer - 1) return false;
    } else {
        // On a connected client the url argument is taken as the object name on that server and is
        // not cracked.
        object = work;
    }
    if (!OpenPostRequest(object)) return false;
    std::vector<std::string> headers(std::begin(http_post_headers), std::end(http_post_headers));

    if (form.files.empty()) {
        std::string body;
        for (const HttpForm::text_field_t& field : form.texts) {
            const std::string pair = shell::UrlEncode(field.name) + "=" + shell::UrlEncode(field.value);
            const std::size_t separator = body.empty() ? 0 : 1;
            // The joining "&" counts too: a body of 2000 characters takes a further pair of 82,
            // which makes 2083, but not one of 83.
            if (body.size() + separator + pair.size() > http_work_buffer - 1) return false;
            if (separator) body += '&';
            body += pair;
        }
        headers.push_back("Content-Type: application/x-www-form-urlencoded");
        return send_post(*object_, headers, body);
    }

    const std::string boundary = MakeMultipartBoundary();
    headers.push_back("Content-Type: multipart/form-data; boundary=" + boundary);
    std::vector<located_file_t> files;
    std::vector<std::string> heads;
    std::uint64_t length = 0;
    for (const HttpForm::file_field_t& field : form.files) {
        // Each file is located and measured before the first is loaded, so a missing one ends the
        // request early and the length is known for the header.
        std::optional<located_file_t> found = locate(field.path);
        if (!found) return false;
        std::string head = format_text("--%s\r\n", boundary);
        head += "Content-Disposition: form-data; name=\"" + field.name + "\"; filename=\"" + file_name_of(field.path) +
                "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
        // The 2 is the CR LF that follows the file's bytes.
        length += head.size() + found->size + 2;
        heads.push_back(std::move(head));
        files.push_back(std::move(*found));
    }
    std::string texts;
    for (const HttpForm::text_field_t& field : form.texts)
        texts += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field.name + "\"\r\n\r\n" +
                 field.value + "\r\n";
    const std::string closing = "--" + boundary + "--\r\n";
    // This sum must match the body built below byte for byte. A change to the layout of one needs
    // the same change in the other.
    length += texts.size() + closing.size();
    headers.push_back("Content-Length: " + std::to_string(length));

    std::string body;
    body.reserve(static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < files.size(); ++i) {
        body += heads[i];
        const file_data_t data = LoadFileData(files[i].path.c_str());
        // A file that changed since it was measured would break the length.
        if (!data || data.size != files[i].size) return false;
        body.append(reinterpret_cast<const char*>(data.data.get()), data.size);
        body += "\r\n";
    }
    body += texts;
    body += closing;
    return send_post(*object_, headers, body);
}

bool HttpClient::Read(char* buffer, std::size_t size, std::size_t* read, bool single) {
    std::size_t local = 0;
    // Lets the code below write the count whether or not the caller passed read. Without a reply
    // the function returns before *read is touched.
    std::size_t& counter = read ? *read : local;
    if (!has_reply_) return false;
    const std::size_t left = last_.body.size() - consumed_;
    if (!buffer || size == 0) {
        counter = left;
        return true;
    }
    // Reading piece by piece succeeds at the end of the reply too, with a count of 0, so a loop
    // has to stop on the count and not on the result.
    if (single) {
        counter = std::min(size, left);
        std::memcpy(buffer, last_.body.data() + consumed_, counter);
        consumed_ += counter;
        return true;
    }
    counter = std::min(size, left);
    std::memcpy(buffer, last_.body.data() + consumed_, counter);
    consumed_ += counter;
    // With size 100 and 250 bytes left, 100 are copied and counted and the result is false. A
    // reply already marked too long fails even when the kept bytes fit.
    if (left > size || too_long_) {
        too_long_ = true;
        return false;
    }
    return true;
}

}  // namespace online
