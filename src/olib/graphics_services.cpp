#include "olib/graphics_services.h"

namespace orvik::graphic {

device_hooks_t DeviceHooks;
matrix_t CachedWorldTransform = matrix_t::identity();

result_t DeviceClear(std::uint32_t count, const rect32_t* rects, std::uint32_t flags, std::uint32_t color, float z,
                     std::uint32_t stencil) {
    return DeviceHooks.clear ? DeviceHooks.clear(count, rects, flags, color, z, stencil) : result_fail;
}

result_t GetSamplerState(std::uint32_t sampler, std::uint32_t type, std::uint32_t& value) {
    return DeviceHooks.get_sampler_state ? DeviceHooks.get_sampler_state(sampler, type, value) : result_fail;
}

result_t SetSamplerState(std::uint32_t sampler, std::uint32_t type, std::uint32_t value) {
    return DeviceHooks.set_sampler_state ? DeviceHooks.set_sampler_state(sampler, type, value) : result_fail;
}

result_t SetWorldTransform(const matrix_t& matrix) {
    CachedWorldTransform = matrix;
    return DeviceHooks.set_transform ? DeviceHooks.set_transform(transform_world, matrix) : result_fail;
}

}  // namespace orvik::graphic
