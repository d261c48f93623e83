// The geometry shared by 2D and 3D drawing: the shared identity (whose
// pointer stands for "no transform"), the product of node transforms, the
// screen context captured from the device, the process-wide 3D view record
// with the generation number that tells caches the camera or viewport
// changed, the world-to-pixel projectors that pin 2D elements to 3D points,
// and the mapping of back-buffer pixels to the 1280 by 720 design space.
// Drawing thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "olib/graphics_services.h"

namespace orvik::graphic {

// The device viewport and transforms at one moment.
struct screen_context_t {
    viewport_t viewport;
    matrix_t view, projection, world, combined;

    // Reads the viewport, view and projection from the device; the world is
    // identity when asked, else read; combined = view × projection × world
    // when asked. A failed read keeps that member's value.
    void capture(bool world_is_identity, bool compute_combined);
};

// The 3D view record: what the scene was last drawn with, and the camera
// values derived from it.
struct view_context_t {
    struct perspective_t {
        float field_of_view = 0, aspect = 0, near_z = 0, far_z = 0;
    };
    struct camera_view_t {
        vector3_t point;  // look-at point or eye
        float yaw = 0, pitch = 0, distance = 0;
    };

    std::int32_t generation = 0;
    viewport_t last_viewport;
    matrix_t last_combined;
    screen_context_t screen;
    perspective_t perspective;
    camera_view_t look_at, eye;
    vector3_t direction;       // eye to look-at point, unit length
    vector3_t flat_direction;  // the same with y = 0, unit length

    // Captures the screen context; when the combined matrix or the viewport
    // changed, moves the generation (skipping 0) and copies and derives the
    // camera values from the device owner's cache.
    void refresh();
};

// The one record of the process.
view_context_t& view_context();

}  // namespace orvik::graphic

namespace orvik::transform {

using graphic::matrix_t;
using graphic::vector3_t;
using matrix_ptr_t = std::shared_ptr<const matrix_t>;

// The shared identity matrix. Holding exactly this pointer means holding no
// transform; tests for identity compare pointers.
const matrix_ptr_t& identity();

// Node transform under parent transform: shares one side when the other is
// the identity pointer, else a new node × parent.
matrix_ptr_t product(const matrix_ptr_t& node, const matrix_ptr_t& parent);

// Scale, rotation and translation; the identity pointer decomposes without
// arithmetic. False when the matrix cannot be decomposed.
bool decompose(const matrix_ptr_t& matrix, vector3_t& scale, platform::math::quaternion_t& rotation,
               vector3_t& translation);

// Back-buffer pixels to design units through the game viewport; the depth
// is copied. A viewport of zero width (height) maps every x (y) to 1280 (720).
vector3_t window_to_design(vector3_t window);

// Projects a world point into the window and design space, recomputing only
// when the view record's generation moved.
class world_to_pixel_t {
public:
    explicit world_to_pixel_t(vector3_t world_point = {}, float x_factor = 1.0f, float y_factor = 1.0f);
    virtual ~world_to_pixel_t() = default;

    virtual void invalidate();
    void update();
    // Design units per world unit, to the right and upward on the screen,
    // times the factors.
    float x_scale();
    float y_scale();

    vector3_t world_point;
    vector3_t window_point;
    vector3_t design_point;
    float x_scale_value = 0;
    std::int32_t x_scale_generation;
    float x_factor;
    float y_scale_value = 0;
    std::int32_t y_scale_generation;
    float y_factor;
    std::int32_t generation;

private:
    // Design-space distance of the projection of the world point moved one
    // unit toward the window point shifted by (dx, dy) pixels.
    float design_scale(float dx, float dy);
};

// A world point with an offset in world units scaled into design units,
// rounded to whole design units.
class world_to_pixel_h : public world_to_pixel_t {
public:
    explicit world_to_pixel_h(vector3_t world_point = {}, float x_factor = 1.0f, float y_factor = 1.0f);

    void invalidate() override;
    const vector3_t& position();

    float offset_x = 0, offset_y = 0;
    float multiplier_x = 1, multiplier_y = 1;
    vector3_t result;
    std::int32_t result_generation;
};

}  // namespace orvik::transform
