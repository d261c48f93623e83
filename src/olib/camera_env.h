// The camera environment of the 3D layer: the field definition as loaded and
// its working copy, the target camera and perspective that callers set, the
// current camera and perspective that approach them step by step, camera
// shakes, and the screen context captured after the camera is applied. One
// environment is shared by every 3D layer alive at once. Also picking
// against the newest live field. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "olib/field_services.h"
#include "olib/pre_shared.h"
#include "olib/transform.h"

namespace orvik::core {

// A camera shake: its amplitude eases from the start amplitude to 0 over the
// duration.
struct shake_t {
    float amplitude = 0;
    float start_amplitude = 0;
    double elapsed = 0;
    double duration = 0;
    std::int32_t easing_type = 0;  // a curve of orvik::easing
};

struct alignas(16) environment_block_t {
    environment_block_t();

    FieldDefinition source;   // as the field loader read it
    FieldDefinition current;  // the working copy the camera moves
    std::shared_ptr<graphic::raw_camera_t> target_camera;  // the zero camera until a field is applied
    std::shared_ptr<graphic::raw_camera_t> current_camera;  // for users elsewhere; six 1.0 when made
    std::shared_ptr<FLDPERS> target_perspective;            // the zero perspective until a field is applied
    std::shared_ptr<FLDPERS> current_perspective;           // for users elsewhere; four 1.0 when made
    std::vector<shake_t> shakes;
    bool shaking = false;
    graphic::screen_context_t screen;
};

class environment_t : noncopyable {
public:
    environment_t();

    environment_block_t& block() noexcept { return *block_; }
    graphic::screen_context_t& screen() noexcept { return block_->screen; }

    // Puts the loaded (source) definition into effect: the screen's aspect,
    // the field of view widened on screens narrower than 16:9, the working
    // copy and the targets.
    void apply_definition();
    // The new target and its six approach rates, in camera field order.
    void set_target_camera(std::shared_ptr<graphic::raw_camera_t> camera, const graphic::raw_camera_t& rates);
    // The new target and its four approach rates.
    void set_target_perspective(std::shared_ptr<FLDPERS> perspective, const FLDPERS& rates);
    // A target camera of its own looking at the point; the three look-at
    // rates become the rate.
    void set_target_point(const graphic::vector3_t& point, float rate);

    // One step toward the targets, the shakes, then apply. The base step is
    // the step length the rates are tuned for.
    void advance(double step, double base_step);
    // The current camera and perspective to the device.
    void apply();

    // Calls the function with camera and perspective at their targets, then
    // puts back the camera, the device transforms, the device owner's cache
    // and the view record (whose generation moves on by 2 so every cache
    // keyed on it recomputes).
    void with_settled_camera(const std::function<void()>& function);
    // As above through a weak pointer: an expired environment calls the
    // function directly; an empty function does nothing.
    static void with_settled_camera(const std::weak_ptr<environment_t>& environment,
                                    const std::function<void()>& function);

private:
    std::unique_ptr<environment_block_t> block_;
};

// The factor by which the field of view of a screen of the aspect is widened
// (1 at 16:9 or wider). Fixed at the first narrow screen and kept.
double narrow_screen_factor(double aspect);
// The back-buffer viewport: fixed at its first use.
const graphic::viewport_t& back_buffer_viewport();
// Tests choose the process-wide values again.
void forget_camera_choices_for_testing();

// Picking against the newest live field map.
struct pick_result_t {
    bool hit = false;
    graphic::vector3_t point;
};
pick_result_t pick_field(const graphic::vector3_t& origin, const graphic::vector3_t& direction, std::int32_t option);
// Adds a field map to the picking list (dropping dead ones at its end).
void register_pickable_field(const std::shared_ptr<CFieldMap>& field_map);

}  // namespace orvik::core
