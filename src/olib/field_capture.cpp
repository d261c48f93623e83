/*
 * Tracks the innermost capture in one plain pointer; each scope saves the previous value and
 * restores it, so scopes must close in reverse order of opening.
 */
#include "olib/field_capture.h"

namespace orvik::core {

namespace {
field_capture_t* current = nullptr;
}

field_capture_t* current_capture() noexcept { return current; }

field_capture_scope_t::field_capture_scope_t(std::int32_t pass) : capture_(pass), previous_(current) {
    current = &capture_;
}

field_capture_scope_t::~field_capture_scope_t() { current = previous_; }

}  // namespace orvik::core
