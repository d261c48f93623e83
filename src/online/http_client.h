// The program's small HTTP/1.1 client for one exchange with the information
// and update servers: a GET of a page with its query, or a POST of a form
// (URL-encoded pairs, or multipart form data when the form holds a file),
// then the reply read to its end. It lives on the stack of the function
// that uses it and is closed on every way out (the destructor closes too).
//
// The transport is platform::http: https with verified certificates, plain
// http only to this machine, connect and transfer time-outs. Several
// exchanges of one client go over one connection.
//
// Texts are narrow (the system's code page, UTF-8 here). A client is used
// on one thread; clients on other threads are independent of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"

namespace online {

// The form HttpClient::Request posts: text fields and file fields, each in
// the order added. A form with a file field goes as multipart form data
// (its file parts first), any other as URL-encoded pairs.
struct HttpForm {
    struct text_field_t {
        std::string name, value;
    };
    struct file_field_t {
        std::string name;
        // Through the file layer: loose or in an archive, with the language
        // placeholder resolved.
        std::u16string path;
    };
    std::vector<text_field_t> texts;
    std::vector<file_field_t> files;

    void AddText(std::string name, std::string value) { texts.push_back({std::move(name), std::move(value)}); }
    void AddFile(std::string name, std::u16string path) { files.push_back({std::move(name), std::move(path)}); }
};

// The work buffer of a request: a URL, an object name (path and query) or a
// URL-encoded body holds at most this many characters less one.
inline constexpr std::size_t http_work_buffer = 2084;
// The most reply bytes a client keeps; a longer reply counts as too long.
inline constexpr std::size_t http_reply_limit = 1 << 20;

// The fixed request headers of every POST, in order. The language header
// does not follow the interface language.
inline constexpr const char* http_post_headers[] = {"Accept: */*", "Accept-Language: ja-JP",
                                                    "Connection: Keep-Alive", "Cache-Control: no-cache"};

class HttpClient {
public:
    explicit HttpClient(platform::http::settings_t settings = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Ends the exchange: the reply and the connection go. The client can
    // be used again afterwards.
    void Close();
    // Makes the server the target of the POSTs that follow (no bytes go
    // out yet). The scheme is that of the last CrackUrl, https without one.
    bool Connect(std::string_view host, std::uint16_t port, std::string_view user, std::string_view password);
    // The GET of the address; true when a 2xx reply came whole (or longer
    // than the client keeps: Read then says so). No headers of our own.
    bool OpenUrl(std::string_view url);
    // Splits the address into the parts below; false when it is no address
    // or a part is longer than its buffer (scheme 31, host 255, user and
    // password 127, path 2047, query 1023 characters).
    bool CrackUrl(std::string_view url);
    // The object (path and query) of the next POST on the connection;
    // false without a connection.
    bool OpenPostRequest(std::string_view object);
    // Posts the form to the address (see the source for the body's
    // layout). False when nothing could be sent (no address, an object name
    // or URL-encoded body of 2084 characters or more, a missing file) or the
    // exchange failed; the reply is then read with Read.
    bool Request(std::string_view url, const HttpForm& form);
    // Reads the reply of the last exchange. Without a buffer (or size 0) it
    // only says in read how many bytes are left. With single it copies what
    // fits once. Otherwise it copies the whole reply: false, with the first
    // size bytes copied, when the reply is longer than size (TooLong()).
    // The buffer is not terminated.
    bool Read(char* buffer, std::size_t size, std::size_t* read, bool single);

    // Whether the last Read or exchange found the reply longer than allowed.
    bool TooLong() const { return too_long_; }
    // The outcome and status of the last exchange, for the log.
    platform::http::result_t LastResult() const { return last_.result; }
    long LastStatus() const { return last_.status; }
    const platform::http::url_parts_t& Url() const { return url_; }

private:
    platform::http::session_t& session();
    bool send_post(std::string_view object, const std::vector<std::string>& headers, std::string_view body);

    platform::http::settings_t settings_;
    std::unique_ptr<platform::http::session_t> session_;
    platform::http::url_parts_t url_;
    bool connected_ = false;
    std::optional<std::string> object_;  // the open POST request
    bool has_reply_ = false;
    std::size_t consumed_ = 0;
    bool too_long_ = false;
    platform::http::response_t last_;
};

// The multipart boundary: 27 dashes and three 4-digit hexadecimal numbers
// from three successive calls of the C library's generator, the third
// first. Each value is kept to 15 bits so that it stays 4 digits, as on the
// generator the format was written for.
std::string MakeMultipartBoundary();

// The base64 and percent encodings live with the shell's web texts
// (app/web_text.h): Base64Encode, UrlEncode, UrlDecode.

}  // namespace online
