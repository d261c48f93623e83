// The draw state handed down the 2D draw tree: the transform from a node's
// coordinates to back-buffer pixels, the sampling filter, the plain blend
// preset and the opacity. A state lives on the stack of the draw call that
// made it; it is neither copied nor moved.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "olib/graphics_services.h"

namespace orvik::draw {

struct state_t {
    // The root state of a pass: no filter or blend in force before it,
    // blend preset 1, full opacity.
    state_t(std::shared_ptr<const graphic::matrix_t> root_transform, std::int32_t root_filter)
        : transform(std::move(root_transform)), filter(root_filter), point_sampling(root_filter <= 1) {}
    state_t(const state_t&) = delete;
    state_t& operator=(const state_t&) = delete;

    std::shared_ptr<const graphic::matrix_t> transform;
    std::int32_t previous_filter = 0;
    std::int32_t filter = 0;  // 1 point, 2 linear
    std::int32_t previous_blend = -1;
    std::int32_t blend = 1;
    bool point_sampling = false;  // drawing snaps to whole pixels
    double opacity = 1.0;
};

}  // namespace orvik::draw
