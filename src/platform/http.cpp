/*
 * Runs one HTTP exchange at a time over a reused curl handle and boils every way it can end down
 * to a single result. An address is first split by curl's own URL parser and tested against the
 * scheme rules; only then is the handle set up and the transfer run. Reply bytes go either into
 * the response body, up to a limit, or to the caller's sink. The callbacks can stop a transfer
 * only by returning a value that curl treats as an error, so they leave flags behind, and those
 * flags are read before curl's code when the result is chosen.
 */
#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>

namespace platform::http {

namespace {

// Both the URL parser and the sessions come through here first; the once flag lets threads race to
// it, with one doing the set-up while the others wait.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string_view text) {
    // The unsigned char parameter matters: tolower on a negative char is undefined, and bytes
    // above 0x7f may be negative.
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Decides by the host's text alone, with no name lookup. The bracketed form is there because
// curl's parser hands back an IPv6 host with its brackets.
bool is_loopback_host(std::string_view host) {
    const std::string h = lower(host);
    if (h == "localhost" || h == "[::1]" || h == "::1") return true;
    // A dotted IPv4 address in 127.0.0.0/8.
    if (h.rfind("127.", 0) != 0) return false;
    // After the "127." test only digits and dots may follow, with three dots in all, so a host
    // name that merely begins with "127." is not taken for this machine.
    int dots = 0;
    for (char c : h) {
        if (c == '.') ++dots;
        else if (c < '0' || c > '9') return false;
    }
    return dots == 3;
}

// Owns one parsed address for the length of a scope. The handle may be null when curl has no
// memory, so users test it before setting anything.
struct curl_url_holder_t {
    CURLU* handle = curl_url();
    ~curl_url_holder_t() { curl_url_cleanup(handle); }
    std::string part(CURLUPart which, unsigned flags = 0) const {
        char* text = nullptr;
        // A part the address lacks is reported by curl as an error; it becomes an empty string
        // here, so callers can't tell a missing part from a failed read.
        if (curl_url_get(handle, which, &text, flags) != CURLUE_OK || !text) return {};
        std::string out(text);
        curl_free(text);
        return out;
    }
};

// Maps curl's code when none of the callbacks' flags explains the end. A write error or an abort
// by callback has no case of its own and would come out as failed, which is why perform looks at
// the flags first.
result_t result_of(CURLcode code) {
    switch (code) {
        case CURLE_OK: return result_t::ok;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: return result_t::bad_address;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT: return result_t::cannot_connect;
        case CURLE_OPERATION_TIMEDOUT: return result_t::timed_out;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM: return result_t::tls_failed;
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR: return result_t::cut_short;
        default: return result_t::failed;
    }
}

// Collects the reply up to the limit; one byte more ends the transfer.
struct body_sink_t {
    std::string* body;
    std::size_t limit;
    bool over = false;
};
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    body_sink_t& sink = *static_cast<body_sink_t*>(user);
    const std::size_t n = size * count;
    // The body holds at most limit bytes, so this can't wrap. With a limit of 10 and 8 bytes held,
    // a piece of 5 adds 2, sets over and ends the transfer; a piece of exactly 2 still fits and
    // the reply counts as whole.
    const std::size_t room = sink.limit - sink.body->size();
    if (n > room) {
        sink.body->append(data, room);
        sink.over = true;
        return 0;  // the transfer stops here
    }
    sink.body->append(data, n);
    return n;
}

// A streamed reply: pieces go to the caller's sink once the status says
// the reply is the page (2xx).
struct stream_t {
    // Set by perform, not by get_streamed, since the write callback needs the handle to ask for
    // the status.
    CURL* easy;
    const sink_t* sink;
    const cancel_check_t* cancelled;
    // A download may take long; what may not is a wait with no byte coming.
    std::chrono::milliseconds idle_limit{0};
    std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();
    // Tell perform why a callback broke off: stopped for the caller's wish, idle for silence on
    // the line. Curl's code is the same kind of error in either case.
    bool stopped = false, idle = false;
};
// Returning less than it was given makes curl end the transfer. For a status outside 2xx it does
// so without setting a flag, as perform recognises that case from the status itself.
std::size_t write_stream(char* data, std::size_t size, std::size_t count, void* user) {
    stream_t& stream = *static_cast<stream_t*>(user);
    long status = 0;
    curl_easy_getinfo(stream.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return 0;
    const std::size_t n = size * count;
    stream.last_data = std::chrono::steady_clock::now();
    if (!(*stream.sink)(std::string_view(data, n))) {
        stream.stopped = true;
        return 0;
    }
    return n;
}
// Curl calls this regularly during the transfer, also while nothing arrives, which is what lets a
// silent server be noticed. An empty cancel function is skipped, and a non-zero return aborts.
int stream_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    stream_t& stream = *static_cast<stream_t*>(user);
    if (*stream.cancelled && (*stream.cancelled)()) {
        stream.stopped = true;
        return 1;
    }
    // With a limit of 30000 ms a download may run for many minutes as long as no gap between
    // pieces exceeds 30 seconds. A limit of zero turns the test off.
    if (stream.idle_limit.count() > 0 && std::chrono::steady_clock::now() - stream.last_data > stream.idle_limit) {
        stream.idle = true;
        return 1;
    }
    return 0;
}

}  // namespace

// The switch has no default; a value outside the enum falls through to the last return.
const char* result_name(result_t result) {
    switch (result) {
        case result_t::ok: return "ok";
        case result_t::bad_address: return "bad_address";
        case result_t::refused_plain_http: return "refused_plain_http";
        case result_t::cannot_connect: return "cannot_connect";
        case result_t::tls_failed: return "tls_failed";
        case result_t::timed_out: return "timed_out";
        case result_t::http_status: return "http_status";
        case result_t::too_long: return "too_long";
        case result_t::cut_short: return "cut_short";
        case result_t::failed: return "failed";
        case result_t::stopped: return "stopped";
    }
    return "failed";
}

std::optional<url_parts_t> crack_url(std::string_view url) {
    global_init();
    curl_url_holder_t u;
    if (!u.handle) return std::nullopt;
    const std::string text(url);
    if (curl_url_set(u.handle, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    url_parts_t parts;
    parts.scheme = u.part(CURLUPART_SCHEME);
    parts.host = u.part(CURLUPART_HOST);
    if (parts.scheme.empty() || parts.host.empty()) return std::nullopt;
    parts.user = u.part(CURLUPART_USER);
    parts.password = u.part(CURLUPART_PASSWORD);
    parts.path = u.part(CURLUPART_PATH);
    const std::string query = u.part(CURLUPART_QUERY);
    if (!query.empty()) parts.query = "?" + query;
    const std::string port = u.part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    const long number = port.empty() ? 0 : std::strtol(port.c_str(), nullptr, 10);
    if (number <= 0 || number > 65535) return std::nullopt;
    parts.port = static_cast<std::uint16_t>(number);
    return parts;
}

std::string join_url(const url_parts_t& parts) {
    return parts.scheme + "://" + parts.host + ":" + std::to_string(parts.port) + parts.path + parts.query;
}

// A scheme that curl can parse but that is neither http nor https is a bad address;
// refused_plain_http is kept for http to another host.
result_t check_address(std::string_view url) {
    const std::optional<url_parts_t> parts = crack_url(url);
    if (!parts) return result_t::bad_address;
    const std::string scheme = lower(parts->scheme);
    if (scheme == "https") return result_t::ok;
    if (scheme != "http") return result_t::bad_address;
    return is_loopback_host(parts->host) ? result_t::ok : result_t::refused_plain_http;
}

struct session_t::impl_t {
    settings_t settings;
    CURL* easy = nullptr;
    char error[CURL_ERROR_SIZE] = {};

    // The one path all exchanges take. A null body makes it a GET, otherwise a POST; a stream
    // replaces the collected body, and max_body then plays no part.
    response_t perform(std::string_view url, const curl_slist* headers, const std::string_view* body,
                       std::size_t max_body, std::string_view user, std::string_view password,
                       stream_t* stream = nullptr) {
        response_t response;
        response.result = check_address(url);
        if (response.result != result_t::ok) return response;
        if (!easy) return response.result = result_t::failed, response;
        // Curl's options want zero-terminated text, which a string_view doesn't promise, hence the
        // copies.
        const std::string address(url), user_text(user), password_text(password);
        // Options of an earlier exchange go; the connection stays.
        curl_easy_reset(easy);
        // Points into the local response, so the response must stay where it is until the transfer
        // has ended.
        body_sink_t sink{&response.body, max_body};
        curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Keeps curl from using signals for its time-outs, which would be unsafe with sessions on
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // A redirect comes back as http_status. If curl followed it, the new address would not
        // have gone through check_address.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 asks for the certificate's name to match the host, which the check of its
        // chain alone does not cover.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!settings.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, settings.ca_file.c_str());
        // This machine is never reached through a proxy.
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
        // A stream's limit is on waiting with no byte coming (checked in its
        // progress calls), not on the whole download.
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, stream ? 0L : static_cast<long>(settings.transfer_timeout.count()));
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
        if (stream) {
            stream->easy = easy;
            stream->idle_limit = settings.transfer_timeout;
            // The wait is measured from here, so the time spent connecting counts toward the idle
            // limit as well.
            stream->last_data = std::chrono::steady_clock::now();
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &write_stream);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, stream);
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &stream_progress);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, stream);
            // Curl leaves the progress callback uncalled unless this is switched off; without it
            // neither cancelling nor the idle limit would work.
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        } else {
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &write_body);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
        }
        if (!user_text.empty()) curl_easy_setopt(easy, CURLOPT_USERNAME, user_text.c_str());
        if (!password_text.empty()) curl_easy_setopt(easy, CURLOPT_PASSWORD, password_text.c_str());
        if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        if (body) {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            // The explicit size lets the body hold zero bytes and lack a terminator. Curl doesn't
            // copy the bytes, so the caller's view must stay valid until the transfer is over.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->data());
        } else {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        }
        error[0] = 0;
        const CURLcode code = curl_easy_perform(easy);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        response.status = status;
        curl_off_t length = -1;
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) response.content_length = length;
        // The order decides what is reported: flags and status come before curl's code, which
        // would only say that a callback failed. A collected 404 page over the limit is too_long;
        // one that fits becomes http_status below.
        if (stream && stream->idle) response.result = result_t::timed_out;
        else if (stream && stream->stopped) response.result = result_t::stopped;
        else if (stream && status != 0 && (status < 200 || status > 299)) response.result = result_t::http_status;
        else if (sink.over) response.result = result_t::too_long;
        else response.result = result_of(code);
        if (response.result == result_t::ok && (status < 200 || status > 299)) response.result = result_t::http_status;
        return response;
    }
};

// The global set-up has to come before the handle is made. A handle that can't be made raises no
// error here; each later exchange then reports failed.
session_t::session_t(settings_t settings) : impl_(std::make_unique<impl_t>()) {
    global_init();
    impl_->settings = std::move(settings);
    impl_->easy = curl_easy_init();
}

session_t::~session_t() {
    if (impl_->easy) curl_easy_cleanup(impl_->easy);
}

response_t session_t::get(std::string_view url, std::size_t max_body) {
    return impl_->perform(url, nullptr, nullptr, max_body, {}, {});
}

// The stream lives on this stack frame and borrows the sink and the cancel check, which is enough
// because perform returns only when the transfer is over.
response_t session_t::get_streamed(std::string_view url, const sink_t& sink, const cancel_check_t& cancelled) {
    stream_t stream{nullptr, &sink, &cancelled};
    return impl_->perform(url, nullptr, nullptr, 0, {}, {}, &stream);
}

response_t session_t::post(std::string_view url, std::span<const std::string> headers, std::string_view body,
                           std::size_t max_body, std::string_view user, std::string_view password) {
    // Curl copies each header's text into the list but not the list into the handle, so it is
    // freed only after perform returns.
    curl_slist* list = nullptr;
    for (const std::string& header : headers) list = curl_slist_append(list, header.c_str());
    // curl would announce "Expect: 100-continue" for a large body and wait
    // for the server's go-ahead: the form goes out as one request.
    list = curl_slist_append(list, "Expect:");
    response_t response = impl_->perform(url, list, &body, max_body, user, password);
    curl_slist_free_all(list);
    return response;
}

}  // namespace platform::http
