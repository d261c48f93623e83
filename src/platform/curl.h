// The account service's HTTPS transport over libcurl: one easy handle per
// transport with the program's defaults, sinks that collect the body and
// read the "Content-Type" header while a transfer runs, one blocking
// transfer that yields the HTTP status or a transfer error, typed error
// codes with readable texts, and the text of a URL object.
//
// The defaults keep the safety rules of platform::http: the peer's
// certificate and host name are verified (revocation checks stay on),
// plain http goes only to this machine, and a connect time-out, a time-out
// for the whole transfer and a low-speed limit end a server that stalls.
//
// A transport is used by one thread at a time. libcurl's own types stay in
// the platform layer: the handles are kept opaque here.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Network {

// The time limits and trust of a transport.
struct transport_settings_t {
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds transfer_timeout{60000};
    // A transfer slower than one byte a second for this long ends.
    std::chrono::seconds low_speed_time{20};
    // The certificates (PEM) to trust in place of the system's store.
    std::string ca_file;
};

// The two code families: libcurl's easy codes and its URL codes.
enum class code_family_t { easy, url };

// A transfer or URL result with its detail text.
struct CURLTcodeEx {
    static constexpr std::int32_t undefined = static_cast<std::int32_t>(0x80000000u);
    static constexpr std::int32_t unknown = static_cast<std::int32_t>(0x80000001u);
    std::int32_t code = undefined;
    std::string detail;
};

class StatusCodeException : public std::exception {
public:
    StatusCodeException(code_family_t family, CURLTcodeEx code) : family_(family), code_(std::move(code)) {}
    // The detail text, else the code's text; made on the first call.
    const char* what() const noexcept override;
    code_family_t family() const { return family_; }
    std::int32_t code() const { return code_.code; }

private:
    code_family_t family_;
    CURLTcodeEx code_;
    mutable std::string message_;
    mutable bool made_ = false;
};
// The text of a code without detail: "Undefined", "Unknown error",
// libcurl's description, else "CURLcode(%d)" or "CURLUcode(%d)".
std::string CodeText(code_family_t family, std::int32_t code);

// libcurl's codes that the callers name.
namespace curl_code {
inline constexpr std::int32_t ok = 0;
inline constexpr std::int32_t unsupported_protocol = 1;
inline constexpr std::int32_t couldnt_connect = 7;
inline constexpr std::int32_t out_of_memory = 27;
inline constexpr std::int32_t operation_timedout = 28;
}  // namespace curl_code

// The media type of a response (as sent) and its parameters.
struct ContentType {
    std::string media_type;
    std::map<std::string, std::string> parameters;
};
// A "Content-Type" header line (with or without its line end); nothing for
// any other line. length -1: a NUL-terminated text.
std::optional<ContentType> ParseContentTypeHeader(const char* line, std::ptrdiff_t length = -1);

// A libcurl header list.
class HeaderList {
public:
    HeaderList() = default;
    ~HeaderList();
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    // Appends a copy of a non-empty text; an empty one is skipped (0). 27
    // (out of memory) leaves the list as it was.
    std::int32_t append(std::string_view text);
    // The lines in order.
    std::vector<std::string> lines() const;
    void* handle() const { return list_; }

private:
    void* list_ = nullptr;
};

// A libcurl URL object made from a text.
class Url {
public:
    explicit Url(std::string_view text);
    ~Url();
    Url(const Url&) = delete;
    Url& operator=(const Url&) = delete;
    // The whole URL, read once; when libcurl cannot give it, the error's
    // message, on which the transfer then fails.
    const std::string& GetText();

private:
    void* handle_ = nullptr;
    std::optional<std::string> text_;
};

class Curl {
public:
    explicit Curl(transport_settings_t settings = {});
    virtual ~Curl();
    Curl(const Curl&) = delete;
    Curl& operator=(const Curl&) = delete;

    // Empties the error buffer and sets the program's defaults: the error
    // buffer, verification, the protocols, the time-outs.
    virtual void ApplyDefaults();
    // Drops every option of the last transfer, then the defaults.
    virtual void Reset();

    // The setters of a request, each returning libcurl's code. An http
    // address to a host that is not this machine is refused (1).
    std::int32_t SetUrl(const std::string& url);
    std::int32_t SetHeaderList(const HeaderList& list);
    std::int32_t SetPostFieldSize(std::int32_t size);
    std::int32_t SetPostFieldSizeLarge(std::int64_t size);
    // libcurl does not copy the data: it must live until the transfer ends.
    std::int32_t SetPostFields(const void* data);

    const char* error_text() const { return error_; }
    const transport_settings_t& settings() const { return settings_; }

protected:
    void* easy_ = nullptr;
    char error_[256] = {};
    transport_settings_t settings_;
};

class BlockingCurl : public Curl {
public:
    using sink_t = std::function<std::size_t(const char* data, std::size_t length)>;
    using Curl::Curl;

    // The body goes at the end of the vector while it lives (then it is
    // dropped, still reported as taken). 0, or libcurl's code.
    std::int32_t SetWriteSink(const std::shared_ptr<std::vector<std::byte>>& sink);
    // Each header line that is a content type replaces the target's value
    // while the target lives: the last of the transfer wins.
    std::int32_t SetHeaderSink(const std::shared_ptr<std::optional<ContentType>>& sink);
    // An empty function discards the header lines.
    std::int32_t SetHeaderFunction(sink_t function);
    // Runs the transfer: the HTTP status, or the transfer's code with the
    // error buffer's text (code 0 when the status cannot be read).
    std::variant<std::int32_t, CURLTcodeEx> Perform();

    // What libcurl's callbacks do with a block: 0 for an empty block (the
    // sink is not called), for a missing sink and for a sink that throws;
    // else what the sink took.
    std::size_t DeliverBody(const char* data, std::size_t size, std::size_t count);
    std::size_t DeliverHeader(const char* data, std::size_t size, std::size_t count);

private:
    sink_t body_;
    sink_t header_;
};

}  // namespace Network
