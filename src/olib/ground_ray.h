// Rays against the ground of the running field, and the camera-relative
// offsets the sprite placement builds its planes from. The ground is the
// collision mesh of the most recently registered collision holder that still
// lives; holders live in the graphics layer and register themselves here
// when they are made. Main thread only.
#pragma once

#include <memory>

#include "olib/graphics_services.h"

namespace orvik::core {

// A collision holder as the rays see it.
class ground_source_i {
public:
    virtual ~ground_source_i() = default;
    // The nearest face the ray (origin, direction) meets: true and its three
    // vertices; false when it meets none or there is no mesh.
    virtual bool ray_triangle(const graphic::vector3_t& origin, const graphic::vector3_t& direction,
                              graphic::vector3_t (&triangle)[3]) const = 0;
};

// Makes the holder the newest one; the list keeps it weakly.
void register_ground_source(const std::weak_ptr<const ground_source_i>& source);

struct ground_hit_t {
    bool hit = false;
    graphic::vector3_t triangle[3]{};
};

// Casts the ray against the newest live holder (holders that have gone are
// dropped first); no hit without one.
ground_hit_t ground_ray(const graphic::vector3_t& origin, const graphic::vector3_t& direction);

// The vector of that length in the direction of (0, 0, 1) turned about the x
// axis by the pitch and then about the vertical axis by the yaw (radians).
graphic::vector3_t spherical_offset(float yaw, float pitch, float distance);

}  // namespace orvik::core
