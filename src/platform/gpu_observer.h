// A seam of the GPU layer for tests and benchmarks: a function called at
// each draw call, so that a test can read what the device held at that draw
// (render states, scissor rectangle, textures) through the normal gets.
// Main thread only, like the draws.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/gpu.h"

namespace platform::gpu {

// While set, every draw call of any device that passes its checks and has
// primitives to draw calls `observe` first, with the device, the primitive
// type and the primitive count. The observer must not draw. Empty: no call.
using draw_observer_t = std::function<void(device_t& device, std::uint32_t type, std::uint32_t primitive_count)>;
void set_draw_observer(draw_observer_t observe);

}  // namespace platform::gpu
