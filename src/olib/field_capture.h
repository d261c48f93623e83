// The field renderer's capture: the 3D layer opens one around the render
// walk of pass 7, and puppets that draw inside it register with it (the
// sprites that are drawn there in place of their pass 2, e.g. the translucent
// copy of a unit the grid input previews). A scope sets the current capture
// for its lifetime and puts back the one before; scopes nest. Main thread
// only.
#pragma once

#include <cstdint>

#include "olib/pre_shared.h"

namespace orvik::core {

class field_capture_t {
public:
    explicit field_capture_t(std::int32_t pass) : pass_(pass) {}

    // A drawing inside the scope.
    void register_drawing() noexcept { ++registered_; }
    std::int32_t registered() const noexcept { return registered_; }
    // The render pass walked inside it.
    std::int32_t pass() const noexcept { return pass_; }

private:
    std::int32_t pass_;
    std::int32_t registered_ = 0;
};

// The capture of the innermost open scope; null when none is open.
field_capture_t* current_capture() noexcept;

class field_capture_scope_t : noncopyable {
public:
    explicit field_capture_scope_t(std::int32_t pass);
    ~field_capture_scope_t();
    field_capture_t& capture() noexcept { return capture_; }

private:
    field_capture_t capture_;
    field_capture_t* previous_;
};

}  // namespace orvik::core
