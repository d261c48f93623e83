/*
 * Supplies the non-template half of a type-erased value: emptiness and type checks before
 * comparing, text output, and the writers beneath it. Output runs from the value to its holder,
 * which calls back into the writers for its own stream width; text of the other width is converted
 * between UTF-8 and UTF-16 on the way.
 */
#include "olib/any.h"

#include <cxxabi.h>

#include <cstdlib>
#include <sstream>

#include "platform/codepage.h"

namespace orvik::Any {

std::string type_name(const std::type_info& type) {
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // A failed demangling falls back to the raw type name. The text is copied before the free,
    // because __cxa_demangle returns malloc memory that the caller owns; freeing null is harmless.
    std::string name = status == 0 && readable ? readable : type.name();
    std::free(readable);
    return name;
}

namespace detail {

void write_chars(wide_ostream_t& stream, std::u16string_view text) {
    // Unformatted output needs no num_put or ctype facet, which the standard library does not have
    // to provide for char16_t.
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void write_chars(wide_ostream_t& stream, std::string_view utf8) {
    std::u16string wide;
    (void)platform::codepage::to_utf16(platform::codepage::utf8, utf8, wide);
    write_chars(stream, std::u16string_view(wide));
}

void write_chars(std::ostream& stream, std::u16string_view text) {
    std::string narrow;
    (void)platform::codepage::from_utf16(platform::codepage::utf8, text, narrow);
    write_chars(stream, std::string_view(narrow));
}

void write_chars(std::ostream& stream, std::string_view utf8) {
    stream.write(utf8.data(), static_cast<std::streamsize>(utf8.size()));
}

void write_type_name(wide_ostream_t& stream, const std::type_info& type) {
    write_chars(stream, std::string_view("<" + type_name(type) + ">"));
}

void write_type_name(std::ostream& stream, const std::type_info& type) {
    write_chars(stream, std::string_view("<" + type_name(type) + ">"));
}

}  // namespace detail

bool any_t::equals(const any_t& other) const {
    if (!holder_ || !other.holder_) return !holder_ && !other.holder_;
    // The types must match first: the typed holder casts the other's pointer to its own T without
    // checking.
    if (holder_->type() != other.holder_->type()) return false;
    return holder_->equals(*other.holder_);
}

void any_t::write(wide_ostream_t& stream) const {
    if (holder_) {
        holder_->write(stream);
    } else {
        detail::write_type_name(stream, typeid(void));
    }
}

void any_t::write(std::ostream& stream) const {
    if (holder_) {
        holder_->write(stream);
    } else {
        detail::write_type_name(stream, typeid(void));
    }
}

std::u16string any_t::to_u16string() const {
    std::basic_ostringstream<char16_t> stream;
    write(stream);
    return stream.str();
}

std::string any_t::to_string() const {
    std::ostringstream stream;
    write(stream);
    return stream.str();
}

}  // namespace orvik::Any
