// The printf-style formatter the game formats with. In a wide pattern %s is
// wide text and %S narrow (UTF-8) text; in a narrow pattern the other way
// round. Each argument is checked against its conversion and every problem
// is reported: nothing here reaches the C library's printf, so a pattern
// that comes from a data file cannot do harm.
//
// Supported: flags "-+ #0", width and precision (numbers or '*'), length
// modifiers h, hh, l, ll, L, z, j, t, I, I32, I64, and the conversions
// d i u o x X c C s S f F e E g G a A p %. The n conversion is refused.
// Integer conversions take any integer argument and use its value at the
// conversion's size (32 bits unless ll/I64/j/z/t say 64, h 16, hh 8), as
// the original 32-bit program saw it; l is 32 bits as there, and I, the
// original's spelling of z, is 64 bits like z.
// Character conversions take a char, a char16_t (each printed as itself) or
// an integer taken as the conversion's kind of character; h and l (%hs,
// %lc) name the narrow and the wide form whatever the pattern's width. A
// null string prints "(null)", and the 0 flag pads text with zeros too, as
// the original's library did. Precision cuts text in output units, never
// inside a surrogate pair or a UTF-8 sequence. %p prints 8 upper-case hex
// digits, or 16 for a value past 32 bits. Floating conversions give the C
// library's digits for the same flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class fmt_arg_t {
public:
    enum class kind_t : std::uint8_t { sint, uint, real, narrow_char, wide_char, narrow_str, wide_str, pointer };

    fmt_arg_t(signed char v) : kind_(kind_t::sint), i_(v) {}
    fmt_arg_t(short v) : kind_(kind_t::sint), i_(v) {}
    fmt_arg_t(int v) : kind_(kind_t::sint), i_(v) {}
    fmt_arg_t(long v) : kind_(kind_t::sint), i_(v) {}
    fmt_arg_t(long long v) : kind_(kind_t::sint), i_(v) {}
    fmt_arg_t(unsigned char v) : kind_(kind_t::uint), u_(v) {}
    fmt_arg_t(unsigned short v) : kind_(kind_t::uint), u_(v) {}
    fmt_arg_t(unsigned v) : kind_(kind_t::uint), u_(v) {}
    fmt_arg_t(unsigned long v) : kind_(kind_t::uint), u_(v) {}
    fmt_arg_t(unsigned long long v) : kind_(kind_t::uint), u_(v) {}
    fmt_arg_t(bool v) : kind_(kind_t::sint), i_(v ? 1 : 0) {}
    fmt_arg_t(float v) : kind_(kind_t::real), d_(v) {}
    fmt_arg_t(double v) : kind_(kind_t::real), d_(v) {}
    fmt_arg_t(long double v) : kind_(kind_t::real), d_(static_cast<double>(v)) {}
    fmt_arg_t(char v) : kind_(kind_t::narrow_char), u_(static_cast<unsigned char>(v)) {}
    fmt_arg_t(char16_t v) : kind_(kind_t::wide_char), u_(v) {}
    fmt_arg_t(const char* v) : kind_(kind_t::narrow_str), ns_(v ? std::string_view(v) : std::string_view()), null_(v == nullptr) {}
    fmt_arg_t(const char16_t* v) : kind_(kind_t::wide_str), ws_(v ? std::u16string_view(v) : std::u16string_view()), null_(v == nullptr) {}
    fmt_arg_t(std::string_view v) : kind_(kind_t::narrow_str), ns_(v) {}
    fmt_arg_t(std::u16string_view v) : kind_(kind_t::wide_str), ws_(v) {}
    fmt_arg_t(const std::string& v) : kind_(kind_t::narrow_str), ns_(v) {}
    fmt_arg_t(const std::u16string& v) : kind_(kind_t::wide_str), ws_(v) {}
    fmt_arg_t(const void* v) : kind_(kind_t::pointer), u_(reinterpret_cast<std::uintptr_t>(v)) {}
    fmt_arg_t(std::nullptr_t) : kind_(kind_t::pointer), u_(0) {}

    kind_t kind() const { return kind_; }
    std::int64_t as_signed() const { return kind_ == kind_t::sint ? i_ : static_cast<std::int64_t>(u_); }
    std::uint64_t as_unsigned() const { return kind_ == kind_t::sint ? static_cast<std::uint64_t>(i_) : u_; }
    double as_real() const { return d_; }
    std::string_view narrow() const { return ns_; }
    std::u16string_view wide() const { return ws_; }
    bool is_null() const { return null_; }

private:
    kind_t kind_;
    union {
        std::int64_t i_;
        std::uint64_t u_;
        double d_;
    };
    std::string_view ns_;
    std::u16string_view ws_;
    bool null_ = false;
};

enum class format_status_t {
    ok,
    overflow,          // the output did not fit; what fit is written and terminated
    bad_pattern,       // unknown conversion, %n, dangling '%', bad modifier
    mismatch,          // an argument of the wrong kind for its conversion
    missing_argument,  // fewer arguments than conversions
    extra_argument,    // more arguments than conversions
};

struct format_result_t {
    format_status_t status = format_status_t::ok;
    // Units the whole output needs, without the terminator, whatever the
    // status; for bad_pattern and the argument errors, up to the fault.
    std::size_t length = 0;
    bool ok() const { return status == format_status_t::ok; }
};

const char* format_status_name(format_status_t s);

// Into a fixed buffer of capacity units (terminator included). On overflow
// the output is cut at capacity - 1 units (never inside a surrogate pair, nor
// inside a UTF-8 sequence in narrow output) and terminated. A capacity of 0
// writes nothing: the counting mode. A null buffer with a capacity throws
// std::invalid_argument. An argument or pattern error outranks an overflow.
format_result_t vformat_to(char16_t* buffer, std::size_t capacity, std::u16string_view pattern, std::span<const fmt_arg_t> args);
format_result_t vformat_to(char* buffer, std::size_t capacity, std::string_view pattern, std::span<const fmt_arg_t> args);

// Into a growing string (appends); never overflows.
format_result_t vformat_append(std::u16string& out, std::u16string_view pattern, std::span<const fmt_arg_t> args);
format_result_t vformat_append(std::string& out, std::string_view pattern, std::span<const fmt_arg_t> args);

// Counting mode: the units the output needs, without writing it.
format_result_t vformat_count(std::u16string_view pattern, std::span<const fmt_arg_t> args);
format_result_t vformat_count(std::string_view pattern, std::span<const fmt_arg_t> args);

template <typename... A>
format_result_t format_to(char16_t* buffer, std::size_t capacity, std::u16string_view pattern, const A&... a) {
    const fmt_arg_t args[] = {fmt_arg_t(a)..., fmt_arg_t(0)};
    return vformat_to(buffer, capacity, pattern, std::span<const fmt_arg_t>(args, sizeof...(A)));
}
template <typename... A>
format_result_t format_to(char* buffer, std::size_t capacity, std::string_view pattern, const A&... a) {
    const fmt_arg_t args[] = {fmt_arg_t(a)..., fmt_arg_t(0)};
    return vformat_to(buffer, capacity, pattern, std::span<const fmt_arg_t>(args, sizeof...(A)));
}
// Whole result as a string; on an error the result holds the output up to
// the fault (check with the overload that returns the status when it matters).
template <typename... A>
std::u16string format(std::u16string_view pattern, const A&... a) {
    const fmt_arg_t args[] = {fmt_arg_t(a)..., fmt_arg_t(0)};
    std::u16string out;
    vformat_append(out, pattern, std::span<const fmt_arg_t>(args, sizeof...(A)));
    return out;
}
template <typename... A>
std::string format(std::string_view pattern, const A&... a) {
    const fmt_arg_t args[] = {fmt_arg_t(a)..., fmt_arg_t(0)};
    std::string out;
    vformat_append(out, pattern, std::span<const fmt_arg_t>(args, sizeof...(A)));
    return out;
}

}  // namespace platform
