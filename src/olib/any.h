// A type-erased value for event parameters and dialog results. The value
// lives in an owned holder that knows how to clone it, name its type, write
// its text form (for the screen machine's diagnostics) and compare it with a
// value of the same type. Copying clones the held value; an empty value has
// the type of void.
//
// Text forms: numbers, enums and ids as numbers; wide and narrow strings by
// their characters (narrow text is UTF-8); an input device by its own name
// ("dat", "mouse", ...); a result pair (device, any_t) as "(device, inner)";
// a class with a stream output of its own through that output; anything
// else, pointers included, as "<" + the type's readable name + ">".
//
// Equality: two empty values are equal; values of different types never
// are; a type without == (a marker struct, a callback, a pair or vector of
// such) never compares equal, not even with itself.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <memory>
#include <locale>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "olib/shared_string.h"

namespace orvik::input_info {
enum class device : std::int32_t;
std::u16string describe_device(device d);
}  // namespace orvik::input_info

namespace orvik::Any {

class any_t;

using wide_ostream_t = std::basic_ostream<char16_t>;

// The readable (demangled) name of a type, for messages.
std::string type_name(const std::type_info& type);

namespace detail {

// Whether == of two T compiles and gives a bool. The standard containers
// declare == for every element type, so they are looked through: a pair, a
// tuple or a vector compares only when its members do.
template <typename T>
struct has_equality
    : std::bool_constant<requires(const T& a, const T& b) {
          { a == b } -> std::convertible_to<bool>;
      }> {};
template <typename A, typename B>
struct has_equality<std::pair<A, B>> : std::bool_constant<has_equality<A>::value && has_equality<B>::value> {};
template <typename... Ts>
struct has_equality<std::tuple<Ts...>> : std::bool_constant<(has_equality<Ts>::value && ...)> {};
template <typename T, typename A>
struct has_equality<std::vector<T, A>> : has_equality<T> {};

template <typename T>
struct is_shared_ptr : std::false_type {};
template <typename T>
struct is_shared_ptr<std::shared_ptr<T>> : std::true_type {};
template <typename T>
struct is_weak_ptr : std::false_type {};
template <typename T>
struct is_weak_ptr<std::weak_ptr<T>> : std::true_type {};

template <typename T>
concept narrow_streamable = requires(std::ostream& s, const T& v) { s << v; };
template <typename T>
concept wide_streamable = requires(wide_ostream_t& s, const T& v) { s << v; };

// Writers of the two widths; the other width is converted (UTF-8 <-> UTF-16).
void write_chars(wide_ostream_t& stream, std::u16string_view text);
void write_chars(wide_ostream_t& stream, std::string_view utf8);
void write_chars(std::ostream& stream, std::u16string_view text);
void write_chars(std::ostream& stream, std::string_view utf8);
void write_type_name(wide_ostream_t& stream, const std::type_info& type);
void write_type_name(std::ostream& stream, const std::type_info& type);

template <typename N>
std::string number_text(N value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

template <typename S, typename T>
void write_text(S& stream, const T& value);

template <typename S>
void write_any(S& stream, const any_t& value);

template <typename S, typename T>
void write_text(S& stream, const T& value) {
    if constexpr (std::is_same_v<T, any_t>) {
        write_any(stream, value);
    } else if constexpr (std::is_same_v<T, input_info::device>) {
        write_chars(stream, std::u16string_view(input_info::describe_device(value)));
    } else if constexpr (std::is_same_v<T, std::pair<input_info::device, any_t>>) {
        write_chars(stream, std::string_view("("));
        write_text(stream, value.first);
        write_chars(stream, std::string_view(", "));
        write_text(stream, value.second);
        write_chars(stream, std::string_view(")"));
    } else if constexpr (std::is_same_v<T, bool>) {
        write_chars(stream, std::string_view(value ? "1" : "0"));
    } else if constexpr (std::is_integral_v<T>) {
        // Character types too: a char16_t held as a value is a code, not text.
        if constexpr (std::is_signed_v<T>) {
            write_chars(stream, std::string_view(number_text(static_cast<long long>(value))));
        } else {
            write_chars(stream, std::string_view(number_text(static_cast<unsigned long long>(value))));
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        write_chars(stream, std::string_view(number_text(value)));
    } else if constexpr (std::is_enum_v<T>) {
        write_text(stream, static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_same_v<T, std::u16string> || std::is_same_v<T, std::u16string_view> ||
                         std::is_same_v<T, shared_wstring_t>) {
        if constexpr (std::is_same_v<T, shared_wstring_t>) {
            write_chars(stream, value.view());
        } else {
            write_chars(stream, std::u16string_view(value));
        }
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                         std::is_same_v<T, shared_string_t>) {
        if constexpr (std::is_same_v<T, shared_string_t>) {
            write_chars(stream, value.view());
        } else {
            write_chars(stream, std::string_view(value));
        }
    } else if constexpr (std::is_class_v<T> && !is_shared_ptr<T>::value && !is_weak_ptr<T>::value &&
                         (wide_streamable<T> || narrow_streamable<T>)) {
        // The class's own output, of the stream's width when it has one.
        if constexpr (std::is_same_v<S, wide_ostream_t> && wide_streamable<T>) {
            stream << value;
        } else if constexpr (std::is_same_v<S, std::ostream> && narrow_streamable<T>) {
            stream << value;
        } else if constexpr (narrow_streamable<T>) {
            std::ostringstream text;
            text.imbue(std::locale::classic());
            text << value;
            write_chars(stream, std::string_view(text.str()));
        } else {
            std::basic_ostringstream<char16_t> text;
            text << value;
            write_chars(stream, std::u16string_view(text.str()));
        }
    } else {
        write_type_name(stream, typeid(T));
    }
}

}  // namespace detail

class any_t {
public:
    // The owned, type-specific part of a value.
    class holder_t {
    public:
        virtual ~holder_t() = default;
        virtual void* pointer() noexcept = 0;
        virtual std::unique_ptr<holder_t> clone() const = 0;
        virtual const std::type_info& type() const noexcept = 0;
        virtual void write(wide_ostream_t& stream) const = 0;
        virtual void write(std::ostream& stream) const = 0;
        // other holds a value of the same type; false for a type without ==.
        virtual bool equals(const holder_t& other) const = 0;

        const void* pointer() const noexcept { return const_cast<holder_t*>(this)->pointer(); }
    };

    any_t() noexcept = default;
    template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, any_t>>>
    any_t(T&& value) : holder_(std::make_unique<typed_holder_t<std::decay_t<T>>>(std::forward<T>(value))) {}

    any_t(const any_t& other) : holder_(other.holder_ ? other.holder_->clone() : nullptr) {}
    any_t(any_t&&) noexcept = default;
    any_t& operator=(const any_t& other) {
        if (this != &other) holder_ = other.holder_ ? other.holder_->clone() : nullptr;
        return *this;
    }
    any_t& operator=(any_t&&) noexcept = default;

    bool empty() const noexcept { return !holder_; }
    const std::type_info& type() const noexcept { return holder_ ? holder_->type() : typeid(void); }
    void reset() noexcept { holder_.reset(); }
    const holder_t* holder() const noexcept { return holder_.get(); }

    // The held value when it is exactly a T, else null.
    template <typename T>
    const T* get_if() const noexcept {
        return holder_ && holder_->type() == typeid(T) ? static_cast<const T*>(holder_->pointer()) : nullptr;
    }
    template <typename T>
    T* get_if() noexcept {
        return holder_ && holder_->type() == typeid(T) ? static_cast<T*>(holder_->pointer()) : nullptr;
    }
    template <typename T>
    bool holds() const noexcept { return get_if<T>() != nullptr; }

    bool equals(const any_t& other) const;
    friend bool operator==(const any_t& a, const any_t& b) { return a.equals(b); }

    // The text form; an empty value writes "<void>".
    void write(wide_ostream_t& stream) const;
    void write(std::ostream& stream) const;
    std::u16string to_u16string() const;
    std::string to_string() const;

private:
    template <typename T>
    class typed_holder_t final : public holder_t {
    public:
        template <typename U>
        explicit typed_holder_t(U&& value) : value_(std::forward<U>(value)) {}

        void* pointer() noexcept override { return &value_; }
        std::unique_ptr<holder_t> clone() const override { return std::make_unique<typed_holder_t>(value_); }
        const std::type_info& type() const noexcept override { return typeid(T); }
        void write(wide_ostream_t& stream) const override { detail::write_text(stream, value_); }
        void write(std::ostream& stream) const override { detail::write_text(stream, value_); }
        bool equals(const holder_t& other) const override {
            if constexpr (detail::has_equality<T>::value) {
                return static_cast<bool>(value_ == *static_cast<const T*>(other.pointer()));
            } else {
                return false;
            }
        }

    private:
        T value_;
    };

    std::unique_ptr<holder_t> holder_;
};

inline wide_ostream_t& operator<<(wide_ostream_t& stream, const any_t& value) {
    value.write(stream);
    return stream;
}
inline std::ostream& operator<<(std::ostream& stream, const any_t& value) {
    value.write(stream);
    return stream;
}

namespace detail {
template <typename S>
void write_any(S& stream, const any_t& value) {
    value.write(stream);
}
}  // namespace detail

}  // namespace orvik::Any
