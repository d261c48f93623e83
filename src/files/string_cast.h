// Casts between the three encodings the program holds text in: wide
// (UTF-16), UTF-8, and narrow text in the thread's ANSI code page. All the
// conversion work is the code-page layer's; these wrap it for the string
// types of the program. Conversion failures give empty results; only the
// two length limits throw.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "olib/shared_string.h"

// One converter over a source text. convert(destination, size) returns the
// characters written without the terminator; a null destination with size 0
// asks for the count needed. A failed conversion returns 0 and leaves the
// destination terminated. A negative source length or destination size
// throws std::length_error.
template <typename To, typename From>
class string_cast_t {
public:
    class work_t {
    public:
        // A null source is the empty text.
        work_t(const From* source, std::int32_t length) : source_(source), length_(source ? length : 0) {}
        std::int32_t convert(To* destination, std::int32_t size) const;

    private:
        const From* source_;
        std::int32_t length_;
    };
};

// The six instances: ANSI to wide, wide to ANSI, UTF-8 to wide, wide to
// UTF-8, ANSI to UTF-8 and UTF-8 to ANSI.
extern template class string_cast_t<char16_t, char>;
extern template class string_cast_t<char, char16_t>;
extern template class string_cast_t<char16_t, char8_t>;
extern template class string_cast_t<char8_t, char16_t>;
extern template class string_cast_t<char8_t, char>;
extern template class string_cast_t<char, char8_t>;

namespace orvik {

// UTF-8 of ANSI text (null gives the empty string).
std::string ansi_to_utf8(const char* text);
std::string ansi_to_utf8(const char* begin, const char* end);
// UTF-8 of wide text (null gives the empty string).
std::string wide_to_utf8(const char16_t* text);
std::string wide_to_utf8(const char16_t* begin, const char16_t* end);

// Wide text of an ANSI shared string; null or empty gives null.
shared_wstring_t string_cast(const shared_string_t& ansi);
// ANSI text of a UTF-8 shared string.
shared_string_t utf8_to_ansi_shared(const shared_string_t& utf8);
// ANSI text of a wide shared string.
shared_string_t wide_to_ansi_shared(const shared_wstring_t& wide);

// A UTF-8 text and, once asked for, its wide form kept beside it. Not
// locked: a holder is used by one thread.
class text_holder_t {
public:
    text_holder_t() = default;
    explicit text_holder_t(shared_string_t utf8) : text_(std::move(utf8)) {}
    text_holder_t(const text_holder_t& other) : text_(other.text_) {}
    text_holder_t& operator=(const text_holder_t& other) {
        if (this != &other) {
            text_ = other.text_;
            wide_.reset();
        }
        return *this;
    }
    text_holder_t(text_holder_t&&) noexcept = default;
    text_holder_t& operator=(text_holder_t&&) noexcept = default;

    const shared_string_t& text() const { return text_; }
    // A new wide string of the text.
    shared_wstring_t make_wide() const;
    // The wide form, converted on the first call; later calls return the
    // same string.
    const shared_wstring_t& wide() const;

private:
    shared_string_t text_;
    mutable std::unique_ptr<shared_wstring_t> wide_;
};

// Writes the bytes of the string (nothing for null).
void write_shared_string(std::ostream& out, const shared_string_t& text);

}  // namespace orvik
