// The depth-bias pull of the 3D layer: a position drawn with a depth bias is
// moved towards the camera eye, so that it sorts and draws in front of what
// stands at the same place, and is drawn smaller by as much so that it
// looks the same size. Main thread only.
#pragma once

#include "olib/transform.h"

namespace orvik::core {

// With d the distance from the eye to the position and f the bias (world
// units): when d > 0 the new distance is t = max(min(d, 5), d - f); when
// t > 0 the position moves onto the line from the eye at distance t, the
// factor (a scale the caller draws with) is multiplied by t / d and the
// answer is true; otherwise nothing changes and the answer is false. The
// first form takes the eye of the 3D view record.
bool depth_bias_pull(graphic::vector3_t& position, float& factor, float f);
bool depth_bias_pull(const graphic::vector3_t& eye, graphic::vector3_t& position, float& factor, float f);

}  // namespace orvik::core
