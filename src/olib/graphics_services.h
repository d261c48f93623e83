// What the engine core uses of the device owner: clearing the target, the
// sampler filters of stage 0 and the world transform, with the owner's cached
// copy of the world matrix. The device owner installs the hooks when its
// device exists; an empty hook does nothing and reports failure. Main thread
// only.
#pragma once

#include <cstdint>
#include <functional>

#include "olib/shell_services.h"

namespace orvik::graphic {

// A 4 by 4 matrix in the row-vector convention: m[row][column], a point is
// multiplied on the left, so A × B applies A first.
struct alignas(16) matrix_t {
    float m[4][4] {};
    static matrix_t identity() {
        matrix_t r;
        for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
        return r;
    }
    bool operator==(const matrix_t&) const = default;
};

// Result codes of the device: negative is failure.
using result_t = std::int32_t;
inline constexpr result_t result_ok = 0;
inline constexpr result_t result_fail = static_cast<result_t>(0x80004005u);

// Clear flags and the sampler states the core touches.
inline constexpr std::uint32_t clear_target = 1, clear_zbuffer = 2, clear_stencil = 4;
inline constexpr std::uint32_t sampler_magfilter = 5, sampler_minfilter = 6;
inline constexpr std::uint32_t transform_world = 256;

struct device_hooks_t {
    // Clears the rectangles (none: the whole target) with the flags.
    std::function<result_t(std::uint32_t count, const rect32_t* rects, std::uint32_t flags, std::uint32_t color,
                           float z, std::uint32_t stencil)>
        clear;
    std::function<result_t(std::uint32_t sampler, std::uint32_t type, std::uint32_t& value)> get_sampler_state;
    std::function<result_t(std::uint32_t sampler, std::uint32_t type, std::uint32_t value)> set_sampler_state;
    std::function<result_t(std::uint32_t state, const matrix_t& matrix)> set_transform;
};
extern device_hooks_t DeviceHooks;

// The device owner's cached world matrix, kept equal to the device's.
extern matrix_t CachedWorldTransform;

result_t DeviceClear(std::uint32_t count, const rect32_t* rects, std::uint32_t flags, std::uint32_t color, float z,
                     std::uint32_t stencil);
result_t GetSamplerState(std::uint32_t sampler, std::uint32_t type, std::uint32_t& value);
result_t SetSamplerState(std::uint32_t sampler, std::uint32_t type, std::uint32_t value);
// Writes the cached copy, then the device's world transform.
result_t SetWorldTransform(const matrix_t& matrix);

}  // namespace orvik::graphic
