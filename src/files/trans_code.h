// Code-page conversion: every conversion between numbered code pages and
// wide (UTF-16) text goes through here. The multi-language library runs
// first; the system converters serve when it is unavailable or fails.
// Results are a character count and a result code; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/code_page_services.h"
#include "platform/error.h"

namespace TRANS_CODE {

namespace hr = platform::hr;

// Symbolic code-page ids, resolved before each conversion.
inline constexpr cp_t CP_ACP = 0;
inline constexpr cp_t CP_OEMCP = 1;
inline constexpr cp_t CP_MACCP = 2;
inline constexpr cp_t CP_THREAD_ACP = 3;
inline constexpr cp_t CP_SYMBOL = 42;

inline constexpr hr::result_t STRSAFE_E_INSUFFICIENT_BUFFER = static_cast<hr::result_t>(0x8007007Au);

struct result_t {
    int count = 0;  // characters written without the terminator, or needed for a size query
    hr::result_t hr = hr::s_ok;
    bool ok() const { return hr::succeeded(hr); }
};

// CP_ACP and CP_OEMCP: the process's code page; CP_THREAD_ACP: the thread's
// ANSI code page; every other id is itself.
cp_t ResolveCodePage(cp_t id);

// Into a caller's buffer. A buffer with capacity 0, or a capacity without a
// buffer, is E_INVALIDARG; no buffer and capacity 0 asks for the size. The
// destination is always terminated when it has room; a text that fills it
// without room for the terminator is STRSAFE_E_INSUFFICIENT_BUFFER.
result_t MultiToWide(cp_t code_page, const char* text, int length, mode_state_t* mode, char16_t* destination,
                     int capacity);
result_t Utf8ToWideTo(const char* text, int length, mode_state_t* mode, char16_t* destination, int capacity);
result_t WideToMulti(mode_state_t* mode, char* destination, int capacity, cp_t code_page, const char16_t* text,
                     int length);
result_t ConvertCodePage(const std::shared_ptr<const MLANG>& library, mode_state_t* mode, char* destination,
                         int capacity, cp_t destination_code_page, const char* text, int length,
                         cp_t source_code_page);

// A sink that owns the destination text.
template <typename C>
class Writer {
public:
    struct buffer_t {
        C* data = nullptr;
        std::size_t capacity = 0;
    };
    virtual ~Writer() = default;
    // A buffer of at least size characters.
    virtual buffer_t reserve(std::size_t size) = 0;
    // The text is the first count characters of the reserved buffer.
    virtual void commit(std::size_t count) = 0;
    // The conversion failed: the text becomes empty.
    virtual void discard() = 0;
};

// Over a caller's string, whose contents a conversion replaces.
template <typename C>
class StringWriter : public Writer<C> {
public:
    using typename Writer<C>::buffer_t;
    explicit StringWriter(std::basic_string<C>& target) : target_(target) {}
    buffer_t reserve(std::size_t size) override {
        target_.clear();
        target_.resize(size);
        return {target_.data(), target_.size()};
    }
    void commit(std::size_t count) override { target_.resize(count); }
    void discard() override { target_.clear(); }

private:
    std::basic_string<C>& target_;
};

// Lets the converters that write code-page bytes fill a UTF-8 destination.
class Writer8 : public Writer<char> {
public:
    explicit Writer8(Writer<char8_t>& target) : target_(target) {}
    buffer_t reserve(std::size_t size) override {
        const Writer<char8_t>::buffer_t b = target_.reserve(size);
        return {reinterpret_cast<char*>(b.data), b.capacity};
    }
    void commit(std::size_t count) override { target_.commit(count); }
    void discard() override { target_.discard(); }

    // UTF-8 text to wide (the code page fixed to 65001).
    static result_t write_converted(const char* text, int length, mode_state_t* mode, Writer<char16_t>& destination,
                                    bool accept_bound);

private:
    Writer<char8_t>& target_;
};

// Conversions into writers: reserve, convert, commit; on an error the
// writer's discard has been called and the count is 0. With accept_bound
// the reserve is a generous bound (one pass) instead of an exact size.
result_t write_converted(cp_t code_page, const char* text, int length, mode_state_t* mode,
                         Writer<char16_t>& destination, bool accept_bound);
result_t write_converted(mode_state_t* mode, Writer<char>& destination, cp_t code_page, const char16_t* text,
                         int length, bool accept_bound);
result_t write_converted(mode_state_t* mode, Writer<char8_t>& destination, const char16_t* text, int length,
                         bool accept_bound);
result_t write_converted(mode_state_t* mode, Writer<char>& destination, cp_t destination_code_page,
                         const char* text, int length, cp_t source_code_page);
result_t write_converted(Writer<char16_t>& destination, const char16_t* text, int length);

// Conversions into work buffers: valid for the rest of the frame. On an
// error the text is empty and the count 0.
template <typename C>
struct text_view_t {
    const C* chars = nullptr;
    int count = 0;
    hr::result_t hr = hr::s_ok;
    std::basic_string_view<C> view() const { return {chars, static_cast<std::size_t>(count)}; }
};

text_view_t<char> to_narrow(std::u16string_view text, cp_t code_page);
text_view_t<char8_t> WideToUtf8(std::u16string_view text);
text_view_t<char> ConvertCodePageWork(std::string_view text, cp_t source_code_page, cp_t destination_code_page);

// The result code of an exception caught at a conversion's boundary.
hr::result_t HResultOfCurrentException() noexcept;

}  // namespace TRANS_CODE
