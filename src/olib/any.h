// A type-erased value for event parameters and dialog results. Copying
// clones the held value; an empty value has the type of void.
#pragma once

#include <any>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace orvik::Any {

class any_t {
public:
    any_t() noexcept = default;
    template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, any_t>>>
    any_t(T&& value) : value_(std::forward<T>(value)) {}

    any_t(const any_t&) = default;
    any_t(any_t&&) noexcept = default;
    any_t& operator=(const any_t&) = default;
    any_t& operator=(any_t&&) noexcept = default;

    bool empty() const noexcept { return !value_.has_value(); }
    const std::type_info& type() const noexcept { return value_.type(); }
    void reset() noexcept { value_.reset(); }

    // The held value when it is exactly a T, else null.
    template <typename T>
    const T* get_if() const noexcept { return std::any_cast<T>(&value_); }
    template <typename T>
    T* get_if() noexcept { return std::any_cast<T>(&value_); }
    template <typename T>
    bool holds() const noexcept { return get_if<T>() != nullptr; }

private:
    std::any value_;
};

}  // namespace orvik::Any
