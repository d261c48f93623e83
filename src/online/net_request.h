// The account service's requests and responses: what a request is, how one
// is carried out on a transport with the service's headers and the
// session's bearer token, what a response holds, how its body becomes text
// and JSON, and the service's exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/curl.h"

namespace NetService {

// The media kind of a body; the high byte tells the text family.
enum class MediaKind : std::uint16_t { Unknown = 0, Data = 1, Image = 2, Text = 0x100, Json = 0x200 };
// A media type's kind (on a lower-cased copy).
MediaKind ClassifyMediaType(std::string_view media_type);

struct MediaInfo {
    MediaKind kind = MediaKind::Unknown;
    std::string charset;
};

// A body as sent.
struct BodyView {
    MediaKind kind = MediaKind::Data;
    std::string charset;
    const void* data = nullptr;
    std::size_t length = 0;
};

// A JSON body and its compact text, made on first use and kept.
struct JsonBody {
    nlohmann::json value;
    std::optional<std::string> text;
    const std::string& Text();
};

// Produces the view of a body that the caller keeps alive.
class BodyProvider {
public:
    virtual ~BodyProvider() = default;
    virtual BodyView View() = 0;
};

using RequestBody = std::variant<std::monostate, std::vector<std::byte>, std::string, JsonBody,
                                 std::shared_ptr<BodyProvider>>;

// Authorisation modes: 0 needs the session; 1 and 2 go without.
inline constexpr std::int32_t auth_session = 0;
inline constexpr std::int32_t auth_none = 1;
// Accept kinds.
inline constexpr std::int32_t accept_text = 1, accept_json = 2, accept_octets = 3, accept_image = 4;
// The "Accept: " value of a kind.
const char* AcceptValue(std::int32_t kind);

struct RequestOptions {
    std::int32_t auth_mode = auth_session;
    std::int32_t accept_kind = accept_json;
};

struct Request {
    std::variant<std::string, std::shared_ptr<Network::Url>> address;
    RequestBody body;
    RequestOptions options;
};

class Response {
public:
    Response() = default;
    Response(Response&&) = default;
    Response& operator=(Response&&) = default;

    std::int32_t status = 0;
    std::vector<std::byte> body;
    std::variant<MediaInfo, Network::ContentType> media;

    // The body as UTF-8 text; raises InvalidUTF8Exception.
    std::string_view GetBodyText();
    // The body text as one JSON document (no comments); raises the JSON
    // library's parse error.
    nlohmann::json ParseJson();
    const MediaInfo& GetMediaInfo();

private:
    std::string converted_;
};

struct ReAuthenticationRequiredException : std::runtime_error {
    ReAuthenticationRequiredException() : std::runtime_error("Re-authentication required.") {}
};
struct ExpiredReauthFailedException : std::runtime_error {
    ExpiredReauthFailedException() : std::runtime_error("Authentication expired and reauthentication failed.") {}
};
struct InvalidUTF8Exception : std::runtime_error {
    InvalidUTF8Exception() : std::runtime_error("invalid UTF-8") {}
};
struct InvalidJsonStructureException : std::runtime_error {
    InvalidJsonStructureException()
        : std::runtime_error("Invalid JSON structure: expected schema does not match the provided body.") {}
};
class HttpErrorException : public std::exception {
public:
    HttpErrorException(std::int32_t status, Response response)
        : status_(status), body_(std::move(response.body)), media_(std::move(response.media)) {}
    // "%d %s" with the reason phrase, else "HttpStatusCode(%d)".
    const char* what() const noexcept override;
    std::int32_t status() const { return status_; }

private:
    std::int32_t status_;
    std::vector<std::byte> body_;
    std::variant<MediaInfo, Network::ContentType> media_;
    mutable std::string message_;
};
// The reason phrase of a status, or null when the table has no row.
const char* ReasonPhrase(std::int32_t status);

// Runs one request on the transport. A session request without a session
// in state 4 makes no transfer and answers 401.
Response Perform(Network::BlockingCurl& transport, Request& request);

}  // namespace NetService
