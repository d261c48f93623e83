// Exceptions whose message lives in one shared string block: copying the
// exception (as throwing and catching by value do) only counts a reference,
// so it never allocates and never throws.
#pragma once

#include <string>
#include <string_view>

#include "olib/shared_string.h"

namespace orvik {

namespace exception_detail {

class exception_with_buffer {
public:
    explicit exception_with_buffer(std::string_view message);
    // The message, or "" when there is none.
    const char* text() const noexcept { return message_.c_str(); }

private:
    shared_string_t message_;
};

}  // namespace exception_detail

// Base is a standard exception made from a string (std::runtime_error and
// its kin); its own message stays empty and what() answers the shared text.
template <typename Base>
class exception_with_buffer : public Base, public exception_detail::exception_with_buffer {
public:
    explicit exception_with_buffer(std::string_view message)
        : Base(std::string()), exception_detail::exception_with_buffer(message) {}
    const char* what() const noexcept override { return text(); }
};

}  // namespace orvik
