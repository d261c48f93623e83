/*
 * Holds the process-wide device pointer, the cached camera and transforms, the settings variables
 * and the three service slots, and routes calls to them. Sampler states, transforms and the
 * viewport go straight to the device, while clears, derived camera values and texture loads go
 * through a slot. Changing the view, projection or viewport does not refresh the derived camera
 * values, so UpdateCameraDerived has to be called afterwards.
 */
#include "olib/graphics_services.h"

#include <algorithm>
#include <cstdio>

#include "olib/file_services.h"

std::uint32_t MipMap = 1;
std::uint32_t TextureFilterMin = 1;
std::uint32_t TextureFilterMag = 1;
std::uint32_t ScreenWidth = 1280;
std::uint32_t ScreenHeight = 720;
std::int32_t ShaderSwitch = 1;
std::int32_t MipLevelCount = 1;

namespace orvik::graphic {

namespace gpu = platform::gpu;

namespace {

gpu::device_t*& device_pointer() {
    static gpu::device_t* device = nullptr;
    return device;
}

}  // namespace

gpu::device_t* Device() { return device_pointer(); }
void SetDevice(gpu::device_t* device) { device_pointer() = device; }

namespace {
// Defined ahead of the slots that take them, so they are constructed before the slots and
// destroyed after them.
null_device_service_t null_device;
null_texture_service_t null_textures;
null_font_service_t null_fonts;
}  // namespace

orvik::service::slot_t<device_service_t> DeviceService("device", null_device);
orvik::service::slot_t<texture_service_t> TextureService("textures", null_textures);
orvik::service::slot_t<font_service_t> FontService("fonts", null_fonts);

result_t DeviceClear(std::uint32_t count, const rect32_t* rects, std::uint32_t flags, std::uint32_t color, float z,
                     std::uint32_t stencil) {
    return DeviceService->clear(count, rects, flags, color, z, stencil);
}

result_t GetSamplerState(std::uint32_t sampler, std::uint32_t type, std::uint32_t& value) {
    gpu::device_t* d = Device();
    return d ? d->get_sampler_state(sampler, type, value) : result_fail;
}

result_t SetSamplerState(std::uint32_t sampler, std::uint32_t type, std::uint32_t value) {
    gpu::device_t* d = Device();
    return d ? d->set_sampler_state(sampler, type, value) : result_fail;
}

device_cache_t& DeviceCache() {
    static device_cache_t cache;
    return cache;
}

result_t SetWorldTransform(const matrix_t& matrix) {
    // The cache is written even when there is no device and the call then returns failure, so a
    // failed result does not mean the cached world is unchanged.
    DeviceCache().world = matrix;
    gpu::device_t* d = Device();
    return d ? d->set_transform(transform_world, matrix) : result_fail;
}

void set_view(const matrix_t& matrix) {
    DeviceCache().view = matrix;
    if (gpu::device_t* d = Device()) d->set_transform(transform_view, matrix);
}

void set_projection(const matrix_t& matrix) {
    DeviceCache().projection = matrix;
    if (gpu::device_t* d = Device()) d->set_transform(transform_projection, matrix);
}

void set_viewport(const viewport_t& viewport) {
    DeviceCache().viewport = viewport;
    if (gpu::device_t* d = Device()) d->set_viewport(viewport);
}

void SetProjectionFov(float field_of_view, float aspect, float near_z, float far_z) {
    device_cache_t& c = DeviceCache();
    c.field_of_view = field_of_view;
    c.aspect = aspect;
    c.near_z = near_z;
    c.far_z = far_z;
    set_projection(platform::math::perspective_fov_lh(field_of_view, aspect, near_z, far_z));
}

void UpdateCameraDerived() { DeviceService->update_camera_derived(); }

void ApplyTextureFilters(std::uint32_t last_sampler, std::uint32_t min_level, std::uint32_t mag_level) {
    gpu::device_t* d = Device();
    if (!d) return;
    const auto filter = [](std::uint32_t level) {
        return level == 0 ? gpu::texf::point : level == 1 ? gpu::texf::linear : gpu::texf::anisotropic;
    };
    // Level 3 gives 1 << 2 = 4 and level 1 gives 1, so min level 3 with mag level 1 sets 4. The
    // cap at 31 keeps the shift within the 32-bit width.
    const auto anisotropy = [](std::uint32_t level) { return level >= 2 ? 1u << std::min(level - 1, 31u) : 1u; };
    const std::uint32_t max_anisotropy = std::max(anisotropy(min_level), anisotropy(mag_level));
    // The second bound stops the loop at the sampler count when last_sampler is too large.
    for (std::uint32_t s = 0; s <= last_sampler && s < gpu::samp::samplers; ++s) {
        d->set_sampler_state(s, gpu::samp::minfilter, filter(min_level));
        d->set_sampler_state(s, gpu::samp::magfilter, filter(mag_level));
        d->set_sampler_state(s, gpu::samp::maxanisotropy, max_anisotropy);
    }
}

const char* ResultName(result_t result) {
    if (const char* name = DataFileService->result_name(result)) return name;
    if (result == result_ok) return "S_OK";
    // One buffer per thread: the returned text lasts only until the next unnamed code on the same
    // thread, so copy it before asking again.
    thread_local char text[32];
    std::snprintf(text, sizeof text, "Error (0x%08x)", static_cast<unsigned>(result));
    return text;
}

std::int32_t counted_by_hand_t::Release() {
    // The count is copied first because the member is gone once the object deletes itself.
    const std::int32_t left = --reference_count;
    if (left == 0) delete this;
    return left;
}

result_t LoadTexture(D3DTexture*& out, std::u16string_view name, std::uint32_t options) {
    // Cleared first so that a failed load leaves null; a reference already held in out is not
    // released here.
    out = nullptr;
    return TextureService->load_texture(out, name, options);
}

}  // namespace orvik::graphic
