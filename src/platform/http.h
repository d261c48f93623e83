// HTTP exchanges over libcurl: one session keeps one connection per server
// and reuses it for the exchanges that follow.
//
// What is sent is exactly what the caller gives: the request line, the
// caller's headers and body. The layer adds no "Expect:" header, follows no
// redirect and never picks a MIME body of its own, so that a form's bytes
// and its "Content-Length" are the caller's.
//
// The safety rules live here, so that every caller keeps them:
// - https with the certificate and its host name verified (against the
//   system's trust store, or the certificate file the settings name);
// - plain http only to this machine (127.0.0.0/8, "localhost", ::1): a test
//   server or a local tool, never a server out on the network;
// - a connect time-out and a time-out for the whole exchange;
// - a reply is read to its end, and one longer than the caller's limit is
//   reported as too long (its first bytes are kept).
//
// A session is used on one thread at a time; sessions on different threads
// are independent.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::http {

// The outcome of an exchange.
enum class result_t {
    ok,                  // a 2xx reply, read to its end
    bad_address,         // not an http or https address the layer can parse
    refused_plain_http,  // plain http to a host that is not this machine
    cannot_connect,      // no connection (refused, unreachable, unknown host)
    tls_failed,          // the TLS handshake failed or the certificate was not trusted
    timed_out,           // connecting or the whole exchange took longer than allowed
    http_status,         // the server answered with a status outside 200 to 299
    too_long,            // the reply was longer than the caller's limit
    cut_short,           // the connection ended before the reply did
    failed,              // any other failure of the transfer
    stopped,             // the caller's sink or its cancel check ended the transfer
};
// The outcome's name for the log ("timed_out").
const char* result_name(result_t result);

struct settings_t {
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds transfer_timeout{30000};
    // The certificates (PEM) to trust in place of the system's store;
    // empty: the system's.
    std::string ca_file;
};

struct response_t {
    result_t result = result_t::failed;
    long status = 0;   // the HTTP status, 0 when none came
    std::string body;  // the reply, at most the caller's limit
    // The reply's announced "Content-Length"; -1 when it announced none.
    std::int64_t content_length = -1;
};

// Where a streamed reply goes: each piece as it comes; false stops the
// transfer (result_t::stopped).
using sink_t = std::function<bool(std::string_view piece)>;
// Asked while a streamed transfer waits or runs (at least about once a
// second, also while no bytes come); true stops it (result_t::stopped).
using cancel_check_t = std::function<bool()>;

// The parts of an address. The port is the scheme's default when the
// address gives none.
struct url_parts_t {
    std::string scheme, host, user, password, path, query;  // query with its "?"
    std::uint16_t port = 0;
};
// Nothing when the text is not an address with a scheme and a host.
std::optional<url_parts_t> crack_url(std::string_view url);
// The address put together again (user and password left out: they go in
// the session's credentials).
std::string join_url(const url_parts_t& parts);
// Whether the layer sends to that address: https anywhere, http only to
// this machine.
result_t check_address(std::string_view url);

class session_t {
public:
    explicit session_t(settings_t settings = {});
    ~session_t();
    session_t(const session_t&) = delete;
    session_t& operator=(const session_t&) = delete;

    // A GET with no headers of the caller's; at most max_body reply bytes.
    response_t get(std::string_view url, std::size_t max_body);
    // A POST of the body with the caller's headers (each "Name: value",
    // without line end).
    response_t post(std::string_view url, std::span<const std::string> headers, std::string_view body,
                    std::size_t max_body, std::string_view user = {}, std::string_view password = {});

    // A GET whose reply is handed to the sink piece by piece instead of
    // being kept (the body stays empty). A reply cut short of its
    // "Content-Length" is cut_short; a status outside 2xx sends nothing to
    // the sink.
    response_t get_streamed(std::string_view url, const sink_t& sink, const cancel_check_t& cancelled);

private:
    struct impl_t;
    std::unique_ptr<impl_t> impl_;
};

}  // namespace platform::http
