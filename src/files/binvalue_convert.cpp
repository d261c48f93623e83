// The conversions the battle data's document readers use: every field with
// the caller's default, texts read as numbers, reals truncated with the
// processor's out-of-range answer.
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale>
#include <locale.h>
#include <string>
#include <string_view>

#include "files/binvalue.h"
#include "files/process_locale.h"

namespace orvik::binvalue {

namespace {

const value_t& empty_value() {
    static const value_t empty;
    return empty;
}

// What a view holds, sorted for the conversions.
enum class source_t { none, text, integer, real };

source_t source_of(const value_t& v) {
    const std::uint8_t* item = v.item();
    if (!item || item >= v.end()) return source_t::none;
    switch (kind_of(*item)) {
        case k_string:
        case k_shared: return source_t::text;
        case k_signed:
        case k_unsigned: return source_t::integer;
        case k_float: return source_t::real;
        default: return source_t::none;
    }
}

// The text of a text item; not valid when a shared entry is missing.
read_t<shared_string_t> text_of(const value_t& v) { return to_text(v.item(), v.end(), v.table().get()); }

// A decimal real in the current language's number format: its decimal
// point is read as the point, and '.' then ends the number as it would for
// the runtime library.
double text_to_real(const shared_string_t& text) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const char point = std::use_facet<std::numpunct<char>>(INTERNATIONAL::Utf8Locale()).decimal_point();
    std::string s(text.view());
    if (point != '.') {
        for (char& c : s) {
            if (c == '.')
                c = '\x01';
            else if (c == point)
                c = '.';
        }
    }
    return strtod_l(s.c_str(), nullptr, c_locale);
}

// Whether a text starts with a decimal number as the conversions read it:
// white space, one sign, then a digit, or the decimal point and a digit.
bool text_holds_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const auto digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    if (digit(i)) return true;
    const char point = std::use_facet<std::numpunct<char>>(INTERNATIONAL::Utf8Locale()).decimal_point();
    return i < text.size() && text[i] == point && digit(i + 1);
}

// A real truncated toward zero into T; outside T's signed range (and for
// not-a-number) the answer is the lowest value, as the processor's
// truncating conversion gives.
template <typename T>
T truncate_real(double d) {
    d = std::trunc(d);
    if (!(d >= static_cast<double>(std::numeric_limits<T>::min()) && d < -static_cast<double>(std::numeric_limits<T>::min())))
        return std::numeric_limits<T>::min();
    return static_cast<T>(d);
}

}  // namespace

const value_t& value_t::member(std::string_view key) const {
    const value_t* v = find(key);
    return v ? *v : empty_value();
}

read_t<std::int32_t> value_t::convert_int() const {
    switch (source_of(*this)) {
        case source_t::text: {
            const auto text = text_of(*this);
            if (!text.valid) return {};
            return {text_to_int32(text.value.view()), true};
        }
        case source_t::integer: return to_int32();
        case source_t::real: {
            const auto d = to_double();
            if (!d.valid) return {};
            return {truncate_real<std::int32_t>(d.value), true};
        }
        default: return {};
    }
}

std::int32_t value_t::to_int(std::int32_t def) const {
    const read_t<std::int32_t> r = convert_int();
    return r.valid ? r.value : def;
}

std::uint32_t value_t::to_uint(std::uint32_t def) const {
    switch (source_of(*this)) {
        case source_t::text: {
            const auto text = text_of(*this);
            return text.valid ? text_to_uint32(text.value.view()) : def;
        }
        case source_t::integer: {
            const auto r = to_uint32();
            return r.valid ? r.value : def;
        }
        case source_t::real: {
            const auto d = to_double();
            // The signed truncation's bits: a negative real keeps its two's
            // complement, one outside the signed range gives 0x80000000.
            return d.valid ? static_cast<std::uint32_t>(truncate_real<std::int32_t>(d.value)) : def;
        }
        default: return def;
    }
}

std::int64_t value_t::to_int64(std::int64_t def) const {
    switch (source_of(*this)) {
        case source_t::text: {
            const auto text = text_of(*this);
            return text.valid ? text_to_int64(text.value.view()) : def;
        }
        case source_t::integer: {
            const auto r = to_int64();
            return r.valid ? r.value : def;
        }
        case source_t::real: {
            const auto d = to_double();
            return d.valid ? truncate_real<std::int64_t>(d.value) : def;
        }
        default: return def;
    }
}

double value_t::to_double(double def) const {
    switch (source_of(*this)) {
        case source_t::text: {
            const auto text = text_of(*this);
            return text.valid ? text_to_real(text.value) : def;
        }
        case source_t::integer:
        case source_t::real: {
            const auto r = to_double();
            return r.valid ? r.value : def;
        }
        default: return def;
    }
}

float value_t::to_float(float def) const {
    if (source_of(*this) == source_t::text) {
        const auto text = text_of(*this);
        return text.valid ? static_cast<float>(text_to_real(text.value)) : def;
    }
    const auto r = to_float();
    return r.valid ? r.value : def;
}

bool value_t::holds_number() const {
    switch (source_of(*this)) {
        case source_t::text: {
            const auto text = text_of(*this);
            return text.valid && text_holds_number(text.value.view());
        }
        case source_t::integer:
        case source_t::real: return to_double().valid;
        default: return false;
    }
}

bool value_t::holds_text() const { return source_of(*this) == source_t::text && text_of(*this).valid; }

std::int32_t node_to_int(const value_t& node, std::int32_t def) { return node.to_int(def); }
std::uint32_t node_to_uint(const value_t& node, std::uint32_t def) { return node.to_uint(def); }

const value_t& items_t::next() {
    if (done()) return empty_value();
    return (*array_)[index_++];
}

}  // namespace orvik::binvalue
