/*
 * Builds the message's string once, at construction, for the exception's copies to share.
 */
#include "olib/exception_with_buffer.h"

namespace orvik::exception_detail {

exception_with_buffer::exception_with_buffer(std::string_view message) : message_(message) {}

}  // namespace orvik::exception_detail
