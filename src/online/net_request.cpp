/*
 * Carries one request over a transport and turns the reply into a status, bytes, text or JSON.
 * Perform takes a view of the body, sets the address, headers and post data, runs the transfer and
 * moves the collected bytes into a Response. Nothing is decoded at that point: GetBodyText
 * resolves the media type through GetMediaInfo on demand, and ParseJson builds on it. HTTP error
 * statuses come back as ordinary responses, while transport failures are thrown. A session request
 * also reads the shared session state and marks it expired when the server answers 401.
 */
#include "online/net_request.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "online/net_session.h"
#include "platform/text.h"

namespace NetService {

namespace {

std::string net_request_lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 0x7F would give where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

[[noreturn]] void raise_easy(std::int32_t code, std::string detail = {}) {
    throw Network::StatusCodeException(Network::code_family_t::easy, Network::CURLTcodeEx{code, std::move(detail)});
}

// Turns a non-zero setup code into an exception, so Perform stops before the transfer when an
// option is refused.
void check_option(std::int32_t code) {
    if (code != 0) raise_easy(code);
}

// The view borrows from the body, so the request must stay alive and unchanged until the transfer
// ends. The parameter is not const because the JSON case stores its text in the body, which keeps
// that pointer valid too.
BodyView body_view_of(RequestBody& body) {
    struct visitor_t {
        BodyView operator()(std::monostate) const { return {}; }
        BodyView operator()(std::vector<std::byte>& bytes) const {
            return {MediaKind::Data, {}, bytes.data(), bytes.size()};
        }
        BodyView operator()(std::string& text) const { return {MediaKind::Text, {}, text.data(), text.size()}; }
        BodyView operator()(JsonBody& json) const {
            const std::string& text = json.Text();
            return {MediaKind::Json, {}, text.data(), text.size()};
        }
        BodyView operator()(std::shared_ptr<BodyProvider>& provider) const {
            // A null provider still counts as a body, so Perform posts zero bytes; only monostate
            // means no body.
            if (!provider) return {MediaKind::Data, {}, nullptr, 0};
            return provider->View();
        }
    };
    return std::visit(visitor_t{}, body);
}

const char* content_type_of(MediaKind kind) {
    // The high byte picks the family: Data and Image (0x001, 0x002) give 0, Json (0x200) gives 2,
    // and Text (0x100) gives 1 and takes the default.
    switch (static_cast<std::uint16_t>(kind) >> 8) {
        case 0: return "application/octet-stream";
        case 2: return "application/json";
        default: return "text/plain; charset=utf-8";
    }
}

// A body in a single-byte character set that maps to the first 256 code
// points, or nothing.
std::optional<std::string> latin1_to_utf8(const std::vector<std::byte>& body) {
    std::u16string wide;
    wide.reserve(body.size());
    // Each byte is its own code point: 0xE9 becomes U+00E9, which comes out as the two bytes C3
    // A9.
    for (std::byte b : body) wide.push_back(static_cast<char16_t>(std::to_integer<unsigned char>(b)));
    return platform::text::utf16_to_utf8(wide);
}

}  // namespace

MediaKind ClassifyMediaType(std::string_view media_type) {
    const std::string type = net_request_lower(media_type);
    if (type.empty()) return MediaKind::Data;
    // Tested before the text rules so that "text/json" counts as Json.
    if (type.find("json") != std::string::npos) return MediaKind::Json;
    // Also comes before the image test: "image/svg+xml" contains "xml" and is therefore Text.
    if (type.rfind("text/", 0) == 0 || type.find("xml") != std::string::npos ||
        type.find("javascript") != std::string::npos || type.find("x-www-form-urlencoded") != std::string::npos)
        return MediaKind::Text;
    if (type.rfind("image/", 0) == 0) return MediaKind::Image;
    return MediaKind::Data;
}

const char* AcceptValue(std::int32_t kind) {
    switch (kind) {
        case accept_text: return "text/plain,*/*;q=0.8";
        case accept_json: return "application/json,text/plain;q=0.9,*/*;q=0.8";
        case accept_octets: return "application/octet-stream,*/*;q=0.8";
        case accept_image:
            return "image/png,image/jpeg;q=0.9,image/gif;q=0.9,image/*;q=0.8,application/octet-stream;q=0.6,*/*;q=0.4";
        default: return "*/*";
    }
}

const std::string& JsonBody::Text() {
    // The text is kept after the first call, so a later change to value does not reach it. dump()
    // throws if a string in the value is not valid UTF-8.
    if (!text) text = value.dump();
    return *text;
}

const MediaInfo& Response::GetMediaInfo() {
    // The parsed header is swapped for its MediaInfo on the first call, and later calls return
    // that. The result is built in a local first, because type points into media and dies with the
    // assignment.
    if (const auto* type = std::get_if<Network::ContentType>(&media)) {
        MediaInfo info;
        info.kind = ClassifyMediaType(type->media_type);
        if (static_cast<std::uint16_t>(info.kind) >> 8)
            for (const auto& [name, value] : type->parameters)
                if (net_request_lower(name) == "charset") {
                    // The first charset parameter wins; the kinds outside the text family keep
                    // none.
                    info.charset = value;
                    break;
                }
        media = std::move(info);
    }
    return std::get<MediaInfo>(media);
}

std::string_view Response::GetBodyText() {
    if (body.empty()) return {};
    const std::string_view raw(reinterpret_cast<const char*>(body.data()), body.size());
    const MediaInfo& info = GetMediaInfo();
    if (static_cast<std::uint16_t>(info.kind) >> 8) {
        // Without a named charset the bytes are handed back as received.
        if (info.charset.empty()) return raw;
        const std::string charset = net_request_lower(info.charset);
        std::optional<std::string> converted;
        if (charset == "utf-8" || charset == "utf8" || charset == "us-ascii") {
            if (platform::text::is_valid_utf8(raw)) converted = std::string(raw);
        } else if (charset == "iso-8859-1" || charset == "latin1") {
            converted = latin1_to_utf8(body);
        }
        // The body is not empty here, so an empty result counts as a failed conversion, as does a
        // charset outside the two groups above.
        if (!converted || converted->empty()) throw InvalidUTF8Exception();
        // Kept in the object because the caller gets only a view; another call that converts
        // replaces the text behind it.
        converted_ = std::move(*converted);
        return converted_;
    }
    // Reached for Data, Image and a response with no content type, whose kind stays Unknown.
    if (!platform::text::is_valid_utf8(raw)) throw InvalidUTF8Exception();
    return raw;
}

nlohmann::json Response::ParseJson() {
    const std::string_view text = GetBodyText();
    // The last two arguments turn exceptions on and comment skipping off. An empty body is a parse
    // error too.
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, true, false);
}

const char* ReasonPhrase(std::int32_t status) {
    static const std::unordered_map<std::int32_t, const char*> phrases = {
        {-1, "Unknown error"}, {0, "Undefined"}, {100, "Continue"}, {101, "Switching Protocols"},
        {102, "Processing"}, {103, "Early Hints"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
        {203, "Non-Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
        {206, "Partial Content"}, {207, "Multi-Status"}, {208, "Already Reported"}, {226, "IM Used"},
        {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
        {304, "Not Modified"}, {305, "Use Proxy"}, {306, "Switch Proxy"}, {307, "Temporary Redirect"},
        {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"},
        {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
        {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Content Too Large"},
        {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"}, {418, "I'm a teapot"}, {419, "Invalid CSRF tokens"},
        {421, "Misdirected Request"}, {422, "Unprocessable Content"}, {423, "Locked"},
        {424, "Failed Dependency"}, {425, "Too Early"}, {426, "Upgrade Required"},
        {428, "Precondition Required"}, {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
        {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"},
        {508, "Loop Detected"}, {510, "Not Extended"}, {511, "Network Authentication Required"},
        {520, "Web server is returning an unknown error"},
    };
    const auto found = phrases.find(status);
    return found == phrases.end() ? nullptr : found->second;
}

const char* HttpErrorException::what() const noexcept {
    // Built on first use and kept, so the returned pointer lasts as long as the exception: 404
    // gives "404 Not Found", 299 gives "HttpStatusCode(299)".
    if (message_.empty()) {
        try {
            char text[160];
            if (const char* phrase = ReasonPhrase(status_)) std::snprintf(text, sizeof text, "%d %s", int(status_), phrase);
            else std::snprintf(text, sizeof text, "HttpStatusCode(%d)", int(status_));
            message_ = text;
        } catch (...) {
            // what() may not throw, so a failed allocation falls back to a literal.
            return "HttpStatusCode";
        }
    }
    return message_.c_str();
}

Response Perform(Network::BlockingCurl& transport, Request& request) {
    // Clears the options of the previous request, since a transport can be reused.
    transport.Reset();
    const BodyView body = body_view_of(request.body);
    const bool has_body = !std::holds_alternative<std::monostate>(request.body);
    if (const auto* text = std::get_if<std::string>(&request.address)) {
        check_option(transport.SetUrl(*text));
    } else {
        const auto& url = std::get<std::shared_ptr<Network::Url>>(request.address);
        check_option(transport.SetUrl(url ? url->GetText() : std::string()));
    }

    Network::HeaderList headers;
    if (has_body) (void)headers.append(std::string("Content-Type: ") + content_type_of(body.kind));
    (void)headers.append(std::string("Accept: ") + AcceptValue(request.options.accept_kind));
    const bool needs_session = request.options.auth_mode == auth_session;
    if (needs_session) {
        // Holding the shared pointer keeps the tokens alive even if another thread replaces the
        // session meanwhile.
        const std::shared_ptr<Authenticated> session = CurrentSession();
        if (!session || GetAuthState() != AuthState::LoggedIn) {
            Response made;
            made.status = 401;
            return made;
        }
        std::string line(4096, '\0');
        const int written = std::snprintf(line.data(), line.size(), "Authorization: %s %s",
                                          session->token_type.empty() ? "Bearer" : session->token_type.c_str(),
                                          session->access_token.c_str());
        if (written > 0) {
            // snprintf returns the length the whole text needs, so it is capped at what fits
            // before the terminator: token "abc" with "Bearer" gives 25, while 5000 would become
            // 4095.
            line.resize(std::min<std::size_t>(static_cast<std::size_t>(written), line.size() - 1));
            (void)headers.append(line);
        }
        WipeText(line);
    }
    check_option(transport.SetHeaderList(headers));
    if (has_body) {
        // The length is passed explicitly, so zero bytes inside a body do not end it. Up to
        // 2147483647 the 32-bit option serves; 3000000000 takes the large one.
        if (body.length <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            check_option(transport.SetPostFieldSize(static_cast<std::int32_t>(body.length)));
        else if (body.length <= static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()))
            check_option(transport.SetPostFieldSizeLarge(static_cast<std::int64_t>(body.length)));
        else
            throw std::length_error("The request_body is too large.");
        // An empty body still makes a POST: libcurl reads nothing from it.
        static const char no_bytes = 0;
        // libcurl takes a null pointer here as a request to fetch the body through its read
        // callback, hence the address of a static byte.
        check_option(transport.SetPostFields(body.data ? body.data : &no_bytes));
    }
    auto bytes = std::make_shared<std::vector<std::byte>>();
    auto type = std::make_shared<std::optional<Network::ContentType>>();
    (void)transport.SetWriteSink(bytes);
    (void)transport.SetHeaderSink(type);
    auto outcome = transport.Perform();
    // A transfer that failed has no HTTP status and is thrown; a 404 or 500 continues below.
    if (auto* failure = std::get_if<Network::CURLTcodeEx>(&outcome)) raise_easy(failure->code, failure->detail);
    Response response;
    response.status = std::get<std::int32_t>(outcome);
    // Only the state changes; the session stays in its slot, and later session requests get the
    // 401 made above until the state is LoggedIn again.
    if (needs_session && response.status == 401) (void)ExchangeAuthState(AuthState::Expired);
    response.body = std::move(*bytes);
    if (*type) response.media = std::move(**type);
    return response;
}

}  // namespace NetService
