/*
 * Runs blocking HTTP transfers on a libcurl easy handle and turns what libcurl reports into
 * statuses, typed codes and texts. A caller makes a transport, calls Reset or ApplyDefaults (the
 * constructor sets no options), then sets the address, headers, post data and sinks, and calls
 * Perform. While Perform runs, libcurl calls the trampolines with the transport's address, and
 * they pass each block through curl_deliver to the stored sink. Header lists, post data and the
 * transport itself are held by libcurl as plain pointers, so they must outlive the transfer.
 */
#include "platform/curl.h"

#include <curl/curl.h>

#include <cstdio>
#include <mutex>
#include <regex>

#include "platform/http.h"

namespace Network {

namespace {

// curl_global_init must come before other libcurl use, so both Curl and Url call this first; the
// once_flag lets any number of objects on any thread do so while the set-up runs once.
void curl_transport_global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURL* easy_of(void* handle) { return static_cast<CURL*>(handle); }

// libcurl takes plain function pointers, so the transport travels as the user pointer that
// SetWriteSink registered as CURLOPT_WRITEDATA.
std::size_t curl_body_trampoline(char* data, std::size_t size, std::size_t count, void* transport) {
    return static_cast<BlockingCurl*>(transport)->DeliverBody(data, size, count);
}
std::size_t curl_header_trampoline(char* data, std::size_t size, std::size_t count, void* transport) {
    return static_cast<BlockingCurl*>(transport)->DeliverHeader(data, size, count);
}
// Reports the whole block as taken, so libcurl carries on while the data is dropped; a smaller
// number would end the transfer.
std::size_t curl_discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// libcurl compares the returned number with the block's length: a 1200-byte block answered with 0
// ends the transfer with a write error. For an empty block 0 equals the length, so that is no
// error.
std::size_t curl_deliver(const BlockingCurl::sink_t& sink, const char* data, std::size_t size, std::size_t count) {
    const std::size_t length = size * count;
    if (length == 0 || !sink) return 0;
    try {
        return sink(data, length);
    } catch (...) {
        // An exception never crosses into libcurl: the transfer ends with
        // a write error instead.
        return 0;
    }
}

}  // namespace

// ------------------------------------------------------------ codes

std::string CodeText(code_family_t family, std::int32_t code) {
    // The two marker values lie outside libcurl's codes, so they are answered before the casts to
    // its enums.
    if (code == CURLTcodeEx::undefined) return "Undefined";
    if (code == CURLTcodeEx::unknown) return "Unknown error";
    const char* text = family == code_family_t::easy ? curl_easy_strerror(static_cast<CURLcode>(code))
                                                     : curl_url_strerror(static_cast<CURLUcode>(code));
    if (text && *text) return text;
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, family == code_family_t::easy ? "CURLcode(%d)" : "CURLUcode(%d)", int(code));
    return buffer;
}

// The text is built once and kept, so the pointer returned stays valid for the exception's life
// and later calls give the same one.
const char* StatusCodeException::what() const noexcept {
    if (!made_) {
        try {
            message_ = !code_.detail.empty() ? code_.detail : CodeText(family_, code_.code);
        } catch (...) {
            // Building a string may throw for lack of memory, which must not leave a noexcept
            // function; the empty message selects the fixed texts below, which need no allocation.
            message_.clear();
        }
        made_ = true;
    }
    if (message_.empty()) return code_.code == 0 ? "Success" : "Fail";
    return message_.c_str();
}

// ------------------------------------------------------------ content type

std::optional<ContentType> ParseContentTypeHeader(const char* line, std::ptrdiff_t length) {
    // As an example, the line 'Content-Type: text/html; charset="utf-8"' gives media type
    // text/html and the parameter charset with value utf-8.
    if (!line) return std::nullopt;
    const std::string text = length < 0 ? std::string(line) : std::string(line, static_cast<std::size_t>(length));
    if (text.empty()) return std::nullopt;
    // The header's name must begin the line: "X-Content-Type" is another
    // header, not the content type.
    static const std::regex media(R"(^Content-Type:\s*([\w!#$&\-^+]+/[\w!#$&\-^+.]+))",
                                  std::regex::ECMAScript | std::regex::icase);
    static const std::regex parameter(R"re(;\s*([\w\-]+)=("(?:[^"\\]|\\.)*"|[^\s;]*))re", std::regex::ECMAScript);
    std::smatch found;
    if (!std::regex_search(text, found, media)) return std::nullopt;
    ContentType type;
    type.media_type = found[1].str();
    for (std::sregex_iterator it(text.begin(), text.end(), parameter), end; it != end; ++it) {
        std::string value = (*it)[2].str();
        // Takes off the surrounding quotes but leaves backslash escapes inside as sent. The size
        // check keeps a lone quote from counting as both ends.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // Names keep the letter case they were sent in, and a repeated name keeps its last value.
        type.parameters[(*it)[1].str()] = std::move(value);
    }
    return type;
}

// ------------------------------------------------------------ header list, url

HeaderList::~HeaderList() { curl_slist_free_all(static_cast<curl_slist*>(list_)); }

std::int32_t HeaderList::append(std::string_view text) {
    if (text.empty()) return 0;
    // curl_slist_append copies the text and accepts a null list as an empty one. Its result goes
    // into a separate variable because a null result on failure would otherwise lose the list
    // still owned here.
    curl_slist* longer = curl_slist_append(static_cast<curl_slist*>(list_), std::string(text).c_str());
    if (!longer) return curl_code::out_of_memory;
    list_ = longer;
    return 0;
}

std::vector<std::string> HeaderList::lines() const {
    std::vector<std::string> out;
    for (const curl_slist* at = static_cast<const curl_slist*>(list_); at; at = at->next) out.emplace_back(at->data);
    return out;
}

Url::Url(std::string_view text) {
    curl_transport_global_init();
    CURLU* handle = curl_url();
    handle_ = handle;
    // The result is not kept: a text that libcurl rejects leaves the handle without a URL, and
    // GetText then reports the error that reading it gives.
    if (handle) (void)curl_url_set(handle, CURLUPART_URL, std::string(text).c_str(), 0);
}

Url::~Url() { curl_url_cleanup(static_cast<CURLU*>(handle_)); }

const std::string& Url::GetText() {
    if (text_) return *text_;
    // The exception is thrown and caught here so that failures get their wording from
    // StatusCodeException::what. That wording is cached in text_ like a real URL, so a failure is
    // not tried again.
    try {
        char* text = nullptr;
        const CURLUcode code = handle_ ? curl_url_get(static_cast<CURLU*>(handle_), CURLUPART_URL, &text, 0)
                                       : CURLUE_OUT_OF_MEMORY;
        if (code != CURLUE_OK) throw StatusCodeException(code_family_t::url, CURLTcodeEx{code, {}});
        text_ = text ? std::string(text) : std::string();
        curl_free(text);
    } catch (const StatusCodeException& error) {
        text_ = error.what();
    }
    return *text_;
}

// ------------------------------------------------------------ transport

Curl::Curl(transport_settings_t settings) : settings_(std::move(settings)) {
    curl_transport_global_init();
    easy_ = curl_easy_init();
    if (!easy_) throw std::bad_alloc();
}

Curl::~Curl() { curl_easy_cleanup(easy_of(easy_)); }

// The error buffer is registered by address and belongs to this object, so libcurl writes into it
// until the handle is cleaned up.
void Curl::ApplyDefaults() {
    error_[0] = 0;
    CURL* easy = easy_of(easy_);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for time-outs, which would affect the whole process and not
    // just the calling thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A redirect comes back as its 3xx status. Its target would not pass through the address check
    // in SetUrl if libcurl followed it by itself.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, settings_.ca_file.c_str());
    // Requests to this machine go direct even when the environment names a proxy.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.transfer_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings_.low_speed_time.count()));
}

// curl_easy_reset also drops the callbacks, so sinks must be set again afterwards; without a write
// function libcurl prints the body to standard output.
void Curl::Reset() {
    curl_easy_reset(easy_of(easy_));
    ApplyDefaults();
}

std::int32_t Curl::SetUrl(const std::string& url) {
    if (platform::http::check_address(url) == platform::http::result_t::refused_plain_http) {
        // The refusal comes before libcurl sees the address, so the reason is written by hand.
        // Perform empties this buffer, so error_text must be read before it.
        std::snprintf(error_, sizeof error_, "%s", "plain http is sent only to this machine");
        return curl_code::unsupported_protocol;
    }
    return curl_easy_setopt(easy_of(easy_), CURLOPT_URL, url.c_str());
}
// libcurl keeps the list's pointer, so the list must stay alive, and no longer be changed, until
// the transfer ends.
std::int32_t Curl::SetHeaderList(const HeaderList& list) {
    return curl_easy_setopt(easy_of(easy_), CURLOPT_HTTPHEADER, static_cast<curl_slist*>(list.handle()));
}
std::int32_t Curl::SetPostFieldSize(std::int32_t size) {
    return curl_easy_setopt(easy_of(easy_), CURLOPT_POSTFIELDSIZE, static_cast<long>(size));
}
std::int32_t Curl::SetPostFieldSizeLarge(std::int64_t size) {
    return curl_easy_setopt(easy_of(easy_), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
}
std::int32_t Curl::SetPostFields(const void* data) {
    return curl_easy_setopt(easy_of(easy_), CURLOPT_POSTFIELDS, data);
}

// The sink holds a weak reference, so the transport does not keep the caller's buffer alive.
std::int32_t BlockingCurl::SetWriteSink(const std::shared_ptr<std::vector<std::byte>>& sink) {
    std::weak_ptr<std::vector<std::byte>> weak = sink;
    body_ = [weak](const char* data, std::size_t length) {
        if (const auto target = weak.lock()) {
            const auto* bytes = reinterpret_cast<const std::byte*>(data);
            target->insert(target->end(), bytes, bytes + length);
        }
        return length;
    };
    CURL* easy = easy_of(easy_);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &curl_body_trampoline);
    const CURLcode code = curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    if (code != CURLE_OK) {
        // Without the user pointer the trampoline would have no transport to call, so the
        // discarding function takes its place.
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &curl_discard);
        return code;
    }
    return 0;
}

std::int32_t BlockingCurl::SetHeaderSink(const std::shared_ptr<std::optional<ContentType>>& sink) {
    std::weak_ptr<std::optional<ContentType>> weak = sink;
    return SetHeaderFunction([weak](const char* data, std::size_t length) {
        if (const auto target = weak.lock())
            if (std::optional<ContentType> type = ParseContentTypeHeader(data, static_cast<std::ptrdiff_t>(length)))
                *target = std::move(type);
        return length;
    });
}

std::int32_t BlockingCurl::SetHeaderFunction(sink_t function) {
    CURL* easy = easy_of(easy_);
    header_ = std::move(function);
    if (!header_) return curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &curl_discard);
    CURLcode code = curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &curl_header_trampoline);
    if (code != CURLE_OK) return code;
    code = curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    if (code != CURLE_OK) curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &curl_discard);
    return code;
}

// An HTTP error such as 404 is still a completed transfer and comes back as a status; the error
// alternative is for transfers that libcurl could not finish. Sinks run on this thread before the
// call returns.
std::variant<std::int32_t, CURLTcodeEx> BlockingCurl::Perform() {
    error_[0] = 0;
    CURL* easy = easy_of(easy_);
    const CURLcode code = curl_easy_perform(easy);
    if (code != CURLE_OK) return CURLTcodeEx{code, error_};
    long status = 0;
    if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return CURLTcodeEx{0, {}};
    return static_cast<std::int32_t>(status);
}

std::size_t BlockingCurl::DeliverBody(const char* data, std::size_t size, std::size_t count) {
    return curl_deliver(body_, data, size, count);
}
std::size_t BlockingCurl::DeliverHeader(const char* data, std::size_t size, std::size_t count) {
    return curl_deliver(header_, data, size, count);
}

}  // namespace Network
