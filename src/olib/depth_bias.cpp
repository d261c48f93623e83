#include "olib/depth_bias.h"

#include <algorithm>

namespace orvik::core {

namespace {
// Nothing is pulled nearer to the eye than this, unless it already is.
constexpr float nearest = 5.0f;
}  // namespace

bool depth_bias_pull(graphic::vector3_t& position, float& factor, float f) {
    return depth_bias_pull(graphic::view_context().eye.point, position, factor, f);
}

bool depth_bias_pull(const graphic::vector3_t& eye, graphic::vector3_t& position, float& factor, float f) {
    const graphic::vector3_t to = position - eye;
    const float d = platform::math::length(to);
    if (!(d > 0.0f)) return false;
    const float t = std::max(std::min(d, nearest), d - f);
    if (!(t > 0.0f)) return false;
    const float ratio = t / d;
    position = eye + to * ratio;
    factor *= ratio;
    return true;
}

}  // namespace orvik::core
