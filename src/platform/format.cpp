#include "platform/format.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <type_traits>

#include "platform/text.h"

namespace platform {

namespace {

using kind_t = fmt_arg_t::kind_t;

template <typename C>
using view_t = std::basic_string_view<C>;

template <typename C>
constexpr bool is_wide = std::is_same_v<C, char16_t>;

// How many of the n units before next to keep so that the character that
// next continues is not cut in two: a surrogate pair in wide text, a UTF-8
// sequence in narrow text. Narrow text in another code page is cut where
// it stands unless it happens to read as UTF-8 there.
std::size_t keep_whole(const char16_t* text, std::size_t n, char16_t next) {
    const bool next_low = next >= 0xDC00 && next <= 0xDFFF;
    const bool last_high = n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF;
    return next_low && last_high ? n - 1 : n;
}

std::size_t keep_whole(const char* text, std::size_t n, char next) {
    const auto is_continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    if (!is_continuation(next)) return n;
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const std::size_t lead = n - back;
        if (is_continuation(text[lead])) continue;
        // The lead, the bytes after it and next must read as one sequence
        // (whole or still open) for next to belong to it.
        std::string seq(text + lead, back);
        seq.push_back(next);
        std::size_t i = 0;
        text::next_code_point(seq, i);
        return i == seq.size() ? lead : n;
    }
    return n;
}

// Where the output goes: a fixed buffer (cut at capacity - 1, terminated),
// a growing string, or nowhere (counting). It counts every unit either way.
template <typename C>
class sink_t {
public:
    sink_t(C* buffer, std::size_t capacity) : buf_(buffer), cap_(capacity) {}
    explicit sink_t(std::basic_string<C>& str) : str_(&str) {}

    void put(C c) { put(&c, 1); }
    void put(view_t<C> s) { put(s.data(), s.size()); }
    void put(const C* p, std::size_t n) {
        total_ += n;
        if (str_) {
            str_->append(p, n);
            return;
        }
        if (cut_ || cap_ == 0 || n == 0) return;
        const std::size_t room = cap_ - 1 - written_;
        const std::size_t now = n < room ? n : room;
        std::char_traits<C>::copy(buf_ + written_, p, now);
        written_ += now;
        if (now < n) {
            cut_ = true;
            written_ = keep_whole(buf_, written_, p[now]);
        }
    }
    void fill(C c, std::size_t n) {
        C block[64];
        std::char_traits<C>::assign(block, 64, c);
        while (n > 0) {
            const std::size_t k = n < 64 ? n : 64;
            put(block, k);
            n -= k;
        }
    }
    // Terminates a fixed buffer.
    void finish() {
        if (!str_ && cap_ > 0) buf_[written_] = C(0);
    }
    std::size_t total() const { return total_; }
    bool cut() const { return cut_; }

private:
    C* buf_ = nullptr;
    std::size_t cap_ = 0;
    std::basic_string<C>* str_ = nullptr;
    std::size_t written_ = 0;
    std::size_t total_ = 0;
    bool cut_ = false;
};

enum class size_mod_t : std::uint8_t { none, hh, h, l, ll, L, z, j, t, I, I32, I64 };

struct spec_t {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    bool width_star = false, precision_star = false;
    long long width = 0;
    long long precision = -1;  // none
    size_mod_t size = size_mod_t::none;
    char conv = 0;
};

bool is_integer_kind(kind_t k) {
    return k == kind_t::sint || k == kind_t::uint || k == kind_t::narrow_char || k == kind_t::wide_char;
}

// Value bits of an integer conversion: as the 32-bit original read its
// arguments, except that the size_t, ptrdiff_t and intmax_t modifiers follow
// this platform's 64-bit types.
int integer_bits(size_mod_t m) {
    switch (m) {
        case size_mod_t::hh: return 8;
        case size_mod_t::h: return 16;
        case size_mod_t::ll:
        case size_mod_t::I64:
        case size_mod_t::j:
        case size_mod_t::z:
        case size_mod_t::t:
        case size_mod_t::I: return 64;
        default: return 32;
    }
}

bool modifier_allowed(char conv, size_mod_t m) {
    switch (conv) {
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
            return m != size_mod_t::L;
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            return m == size_mod_t::none || m == size_mod_t::l || m == size_mod_t::L;
        case 'c': case 'C': case 's': case 'S':
            return m == size_mod_t::none || m == size_mod_t::h || m == size_mod_t::l;
        case 'p':
            return m == size_mod_t::none;
        default:
            return false;
    }
}

template <typename C>
class formatter_t {
public:
    formatter_t(sink_t<C>& out, std::span<const fmt_arg_t> args) : out_(out), args_(args) {}

    format_status_t run(view_t<C> pattern) {
        std::size_t i = 0;
        while (i < pattern.size()) {
            const std::size_t pct = pattern.find(C('%'), i);
            const std::size_t end = pct == view_t<C>::npos ? pattern.size() : pct;
            out_.put(pattern.data() + i, end - i);
            if (pct == view_t<C>::npos) break;
            i = pct + 1;
            if (i < pattern.size() && pattern[i] == C('%')) {
                out_.put(C('%'));
                ++i;
                continue;
            }
            spec_t spec;
            if (!parse(pattern, i, spec)) return format_status_t::bad_pattern;
            const format_status_t s = convert(spec);
            if (s != format_status_t::ok) return s;
        }
        return next_ < args_.size() ? format_status_t::extra_argument : format_status_t::ok;
    }

private:
    static bool parse_number(view_t<C> p, std::size_t& i, long long& v) {
        v = 0;
        while (i < p.size() && p[i] >= C('0') && p[i] <= C('9')) {
            v = v * 10 + (p[i] - C('0'));
            if (v > INT_MAX) return false;
            ++i;
        }
        return true;
    }

    // The whole conversion (flags, width, precision, length, kind) is read
    // and checked before any argument is taken, so a bad one is reported as
    // such whatever follows.
    static bool parse(view_t<C> p, std::size_t& i, spec_t& spec) {
        for (; i < p.size(); ++i) {
            const C c = p[i];
            if (c == C('-')) spec.left = true;
            else if (c == C('+')) spec.plus = true;
            else if (c == C(' ')) spec.space = true;
            else if (c == C('#')) spec.alt = true;
            else if (c == C('0')) spec.zero = true;
            else break;
        }
        if (i < p.size() && p[i] == C('*')) {
            spec.width_star = true;
            ++i;
        } else if (!parse_number(p, i, spec.width)) {
            return false;
        }
        if (i < p.size() && p[i] == C('.')) {
            ++i;
            if (i < p.size() && p[i] == C('*')) {
                spec.precision_star = true;
                ++i;
            } else if (!parse_number(p, i, spec.precision)) {
                return false;
            }
        }
        const auto at = [&](std::size_t k) { return i + k < p.size() ? p[i + k] : C(0); };
        if (at(0) == C('h')) {
            spec.size = at(1) == C('h') ? size_mod_t::hh : size_mod_t::h;
        } else if (at(0) == C('l')) {
            spec.size = at(1) == C('l') ? size_mod_t::ll : size_mod_t::l;
        } else if (at(0) == C('L')) {
            spec.size = size_mod_t::L;
        } else if (at(0) == C('z')) {
            spec.size = size_mod_t::z;
        } else if (at(0) == C('j')) {
            spec.size = size_mod_t::j;
        } else if (at(0) == C('t')) {
            spec.size = size_mod_t::t;
        } else if (at(0) == C('I')) {
            if (at(1) == C('3') && at(2) == C('2')) spec.size = size_mod_t::I32;
            else if (at(1) == C('6') && at(2) == C('4')) spec.size = size_mod_t::I64;
            else spec.size = size_mod_t::I;
        }
        switch (spec.size) {
            case size_mod_t::none: break;
            case size_mod_t::hh:
            case size_mod_t::ll: i += 2; break;
            case size_mod_t::I32:
            case size_mod_t::I64: i += 3; break;
            default: i += 1; break;
        }
        if (i >= p.size() || p[i] > C(0x7F)) return false;
        spec.conv = static_cast<char>(p[i++]);
        return modifier_allowed(spec.conv, spec.size);
    }

    format_status_t take(const fmt_arg_t*& arg) {
        if (next_ >= args_.size()) return format_status_t::missing_argument;
        arg = &args_[next_++];
        return format_status_t::ok;
    }

    // A '*' takes an int, as the original read it.
    format_status_t take_star(long long& v) {
        const fmt_arg_t* a = nullptr;
        if (format_status_t s = take(a); s != format_status_t::ok) return s;
        if (a->kind() != kind_t::sint && a->kind() != kind_t::uint) return format_status_t::mismatch;
        v = static_cast<std::int32_t>(static_cast<std::uint32_t>(a->as_unsigned()));
        return format_status_t::ok;
    }

    format_status_t convert(spec_t& spec) {
        if (spec.width_star) {
            if (format_status_t s = take_star(spec.width); s != format_status_t::ok) return s;
            if (spec.width < 0) {
                spec.left = true;
                spec.width = -spec.width;
            }
        }
        if (spec.precision_star) {
            if (format_status_t s = take_star(spec.precision); s != format_status_t::ok) return s;
            if (spec.precision < 0) spec.precision = -1;
        }
        const fmt_arg_t* arg = nullptr;
        if (format_status_t s = take(arg); s != format_status_t::ok) return s;
        switch (spec.conv) {
            case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
                return integer(spec, *arg);
            case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
                return real(spec, *arg);
            case 'c': case 'C':
                return character(spec, *arg);
            case 's': case 'S':
                return string(spec, *arg);
            case 'p':
                return pointer(spec, *arg);
            default:
                return format_status_t::bad_pattern;  // parse() lets no other through
        }
    }

    // Pads to the width: spaces before, zeros between prefix and body (when
    // allowed and not left-justified), or spaces after.
    void field(const spec_t& spec, std::string_view prefix, std::size_t zeros, view_t<C> body, bool zero_pad) {
        const std::size_t len = prefix.size() + zeros + body.size();
        const std::size_t pad = spec.width > 0 && static_cast<std::size_t>(spec.width) > len ? static_cast<std::size_t>(spec.width) - len : 0;
        const bool pad_zeros = zero_pad && spec.zero && !spec.left;
        if (!spec.left && !pad_zeros) out_.fill(C(' '), pad);
        for (char c : prefix) out_.put(C(c));
        out_.fill(C('0'), zeros + (pad_zeros ? pad : 0));
        out_.put(body);
        if (spec.left) out_.fill(C(' '), pad);
    }

    static std::basic_string<C> widen(std::string_view s) {
        std::basic_string<C> w(s.size(), C(0));
        for (std::size_t i = 0; i < s.size(); ++i) w[i] = static_cast<C>(static_cast<unsigned char>(s[i]));
        return w;
    }

    // Digits with C's rules: the precision is the least number of digits
    // and turns zero padding off; precision 0 prints nothing for 0.
    void digits(spec_t spec, std::uint64_t magnitude, std::string_view sign, unsigned base, bool upper) {
        char buf[24];
        std::size_t n = 0;
        char rev[24];
        const char* const digit_set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        for (std::uint64_t m = magnitude; m != 0; m /= base) rev[n++] = digit_set[m % base];
        if (magnitude == 0 && spec.precision != 0) rev[n++] = '0';
        for (std::size_t k = 0; k < n; ++k) buf[k] = rev[n - 1 - k];
        std::size_t zeros = spec.precision > static_cast<long long>(n) ? static_cast<std::size_t>(spec.precision) - n : 0;
        if (base == 8 && spec.alt && zeros == 0 && (n == 0 || buf[0] != '0')) zeros = 1;
        std::string prefix(sign);
        if (base == 16 && spec.alt && magnitude != 0) prefix += upper ? "0X" : "0x";
        C body[24];
        for (std::size_t k = 0; k < n; ++k) body[k] = C(buf[k]);
        field(spec, prefix, zeros, view_t<C>(body, n), spec.precision < 0);
    }

    format_status_t integer(const spec_t& spec, const fmt_arg_t& arg) {
        if (!is_integer_kind(arg.kind())) return format_status_t::mismatch;
        const int bits = integer_bits(spec.size);
        std::uint64_t raw = arg.as_unsigned();
        if (bits < 64) raw &= (std::uint64_t(1) << bits) - 1;
        if (spec.conv == 'd' || spec.conv == 'i') {
            std::int64_t v = static_cast<std::int64_t>(raw);
            if (bits < 64 && (raw >> (bits - 1)) != 0) v = static_cast<std::int64_t>(raw | ~((std::uint64_t(1) << bits) - 1));
            const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
            const char* sign = v < 0 ? "-" : spec.plus ? "+" : spec.space ? " " : "";
            digits(spec, magnitude, sign, 10, false);
        } else {
            const unsigned base = spec.conv == 'u' ? 10 : spec.conv == 'o' ? 8 : 16;
            digits(spec, raw, "", base, spec.conv == 'X');
        }
        return format_status_t::ok;
    }

    // Pointers print as the 32-bit original printed them: eight upper-case
    // hex digits, or sixteen for a value that needs more.
    format_status_t pointer(const spec_t& spec, const fmt_arg_t& arg) {
        std::uint64_t v = 0;
        if (arg.kind() == kind_t::pointer || arg.kind() == kind_t::uint) {
            v = arg.as_unsigned();
        } else if (arg.kind() == kind_t::sint) {
            const std::int64_t s = arg.as_signed();
            v = s >= INT32_MIN && s <= INT32_MAX ? static_cast<std::uint32_t>(s) : static_cast<std::uint64_t>(s);
        } else {
            return format_status_t::mismatch;
        }
        spec_t p;
        p.left = spec.left;
        p.width = spec.width;
        p.precision = v > 0xFFFFFFFFu ? 16 : 8;
        digits(p, v, "", 16, true);
        return format_status_t::ok;
    }

    // The digits come from the C library, through a pattern made here from
    // the checked flags and numbers only; width and zero padding are ours.
    format_status_t real(const spec_t& spec, const fmt_arg_t& arg) {
        if (arg.kind() != kind_t::real) return format_status_t::mismatch;
        const double v = arg.as_real();
        std::string pat = "%";
        if (spec.plus) pat += '+';
        if (spec.space) pat += ' ';
        if (spec.alt) pat += '#';
        if (spec.precision >= 0) pat += "." + std::to_string(spec.precision);
        pat += spec.conv;
        char small[128];
        std::string big;
        const int n = std::snprintf(small, sizeof small, pat.c_str(), v);
        if (n < 0) return format_status_t::bad_pattern;
        std::string_view s(small, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) >= sizeof small) {
            big.resize(static_cast<std::size_t>(n) + 1);
            std::snprintf(big.data(), big.size(), pat.c_str(), v);
            s = std::string_view(big.data(), static_cast<std::size_t>(n));
        }
        std::size_t head = 0;
        if (!s.empty() && (s[0] == '-' || s[0] == '+' || s[0] == ' ')) head = 1;
        if ((spec.conv == 'a' || spec.conv == 'A') && s.size() >= head + 2 && s[head] == '0' && (s[head + 1] == 'x' || s[head + 1] == 'X')) head += 2;
        const std::basic_string<C> body = widen(s.substr(head));
        field(spec, s.substr(0, head), 0, body, std::isfinite(v));
        return format_status_t::ok;
    }

    // In a wide pattern %c/%s are wide and %C/%S narrow; in a narrow pattern
    // the reverse. h and l name the narrow and the wide form outright.
    static bool wide_conversion(const spec_t& spec) {
        if (spec.size == size_mod_t::h) return false;
        if (spec.size == size_mod_t::l) return true;
        const bool lower = spec.conv == 'c' || spec.conv == 's';
        return lower == is_wide<C>;
    }

    // A char or char16_t argument is that character; an integer is taken as
    // the conversion's kind of character. Narrow text is UTF-8, so a lone
    // byte past ASCII has no wide form.
    format_status_t character(const spec_t& spec, const fmt_arg_t& arg) {
        if (!is_integer_kind(arg.kind())) return format_status_t::mismatch;
        const bool wide_value = arg.kind() == kind_t::wide_char || (arg.kind() != kind_t::narrow_char && wide_conversion(spec));
        const std::uint64_t raw = arg.as_unsigned();
        C unit[4];
        std::size_t n = 1;
        if constexpr (is_wide<C>) {
            unit[0] = wide_value ? static_cast<char16_t>(raw & 0xFFFF) : (raw & 0xFF) < 0x80 ? static_cast<char16_t>(raw & 0x7F) : text::replacement_char;
        } else if (wide_value) {
            std::string u8;
            text::append_code_point(u8, static_cast<char32_t>(raw & 0xFFFF));
            n = u8.size();
            u8.copy(unit, n);
        } else {
            unit[0] = static_cast<char>(raw & 0xFF);
        }
        field(spec, "", 0, view_t<C>(unit, n), true);
        return format_status_t::ok;
    }

    format_status_t string(const spec_t& spec, const fmt_arg_t& arg) {
        const bool wide = wide_conversion(spec);
        const bool null_pointer = arg.kind() == kind_t::pointer && arg.as_unsigned() == 0;
        if (!null_pointer && arg.kind() != (wide ? kind_t::wide_str : kind_t::narrow_str)) return format_status_t::mismatch;
        std::basic_string<C> converted;
        view_t<C> s;
        if (null_pointer || arg.is_null()) {
            static const C null_text[] = {C('('), C('n'), C('u'), C('l'), C('l'), C(')')};
            s = view_t<C>(null_text, 6);
        } else if constexpr (is_wide<C>) {
            if (wide) {
                s = arg.wide();
            } else {
                text::append_utf8_as_utf16(arg.narrow(), converted);
                s = converted;
            }
        } else {
            if (wide) {
                text::append_utf16_as_utf8(arg.wide(), converted);
                s = converted;
            } else {
                s = arg.narrow();
            }
        }
        if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < s.size()) {
            const std::size_t n = static_cast<std::size_t>(spec.precision);
            s = s.substr(0, keep_whole(s.data(), n, s[n]));
        }
        field(spec, "", 0, s, true);
        return format_status_t::ok;
    }

    sink_t<C>& out_;
    std::span<const fmt_arg_t> args_;
    std::size_t next_ = 0;
};

template <typename C>
format_result_t run(sink_t<C>& out, view_t<C> pattern, std::span<const fmt_arg_t> args) {
    formatter_t<C> f(out, args);
    format_result_t r;
    r.status = f.run(pattern);
    r.length = out.total();
    out.finish();
    // An error outranks the overflow: the output is not what was asked for.
    if (r.status == format_status_t::ok && out.cut()) r.status = format_status_t::overflow;
    return r;
}

template <typename C>
format_result_t to_buffer(C* buffer, std::size_t capacity, view_t<C> pattern, std::span<const fmt_arg_t> args) {
    if (capacity > 0 && buffer == nullptr) throw std::invalid_argument("platform::vformat_to: no buffer for a non-zero capacity");
    sink_t<C> out(buffer, capacity);
    return run(out, pattern, args);
}

template <typename C>
format_result_t append(std::basic_string<C>& str, view_t<C> pattern, std::span<const fmt_arg_t> args) {
    sink_t<C> out(str);
    return run(out, pattern, args);
}

}  // namespace

const char* format_status_name(format_status_t s) {
    switch (s) {
        case format_status_t::ok: return "ok";
        case format_status_t::overflow: return "overflow";
        case format_status_t::bad_pattern: return "bad_pattern";
        case format_status_t::mismatch: return "mismatch";
        case format_status_t::missing_argument: return "missing_argument";
        case format_status_t::extra_argument: return "extra_argument";
    }
    return "unknown";
}

format_result_t vformat_to(char16_t* buffer, std::size_t capacity, std::u16string_view pattern, std::span<const fmt_arg_t> args) {
    return to_buffer(buffer, capacity, pattern, args);
}

format_result_t vformat_to(char* buffer, std::size_t capacity, std::string_view pattern, std::span<const fmt_arg_t> args) {
    return to_buffer(buffer, capacity, pattern, args);
}

format_result_t vformat_append(std::u16string& out, std::u16string_view pattern, std::span<const fmt_arg_t> args) {
    return append(out, pattern, args);
}

format_result_t vformat_append(std::string& out, std::string_view pattern, std::span<const fmt_arg_t> args) {
    return append(out, pattern, args);
}

format_result_t vformat_count(std::u16string_view pattern, std::span<const fmt_arg_t> args) {
    return to_buffer<char16_t>(nullptr, 0, pattern, args);
}

format_result_t vformat_count(std::string_view pattern, std::span<const fmt_arg_t> args) {
    return to_buffer<char>(nullptr, 0, pattern, args);
}

}  // namespace platform
