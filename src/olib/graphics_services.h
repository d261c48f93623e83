// What the engine core uses of the graphics device and of the device owner:
// the device itself, the owner's cached camera and transforms (which it
// keeps equal to the device and which the engine core writes whenever it
// sets the view, the projection or the world), the settings and
// process-wide switches of the graphics layer, the texture loader and the
// clear of the target. The device owner sets the device when it has made it
// and clears it before releasing it; without a device every device call
// here fails (reads) or does nothing (writes) while the cache is still kept.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "olib/shell_services.h"
#include "platform/gpu.h"
#include "platform/math.h"

namespace orvik::graphic {

using matrix_t = platform::math::matrix_t;
using vector3_t = platform::math::vector3_t;
using viewport_t = platform::math::viewport_t;
using light_t = platform::gpu::light_t;

// Result codes of the device: negative is failure.
using result_t = platform::gpu::result_t;
inline constexpr result_t result_ok = platform::gpu::ok;
inline constexpr result_t result_fail = platform::gpu::e_fail;

// Clear flags and the sampler states the core touches.
inline constexpr std::uint32_t clear_target = 1, clear_zbuffer = 2, clear_stencil = 4;
inline constexpr std::uint32_t sampler_magfilter = 5, sampler_minfilter = 6;
inline constexpr std::uint32_t transform_view = 2, transform_projection = 3, transform_world = 256;

// The device the engine core draws with, or null.
platform::gpu::device_t* Device();
void SetDevice(platform::gpu::device_t* device);

// The clear of the target, installed by the device owner with its device
// (an empty hook does nothing and reports failure).
struct device_hooks_t {
    // Clears the rectangles (none: the whole target) with the flags.
    std::function<result_t(std::uint32_t count, const rect32_t* rects, std::uint32_t flags, std::uint32_t color,
                           float z, std::uint32_t stencil)>
        clear;
};
extern device_hooks_t DeviceHooks;

result_t DeviceClear(std::uint32_t count, const rect32_t* rects, std::uint32_t flags, std::uint32_t color, float z,
                     std::uint32_t stencil);
result_t GetSamplerState(std::uint32_t sampler, std::uint32_t type, std::uint32_t& value);
result_t SetSamplerState(std::uint32_t sampler, std::uint32_t type, std::uint32_t value);

// The camera the device owner keeps: the points the field camera looked
// from and at, and the values it derives from the cached view, projection
// and viewport.
struct camera_block_t {
    vector3_t eye, target, up;
    vector3_t camera_direction;
    float projection_pixel_scale = 0;
    matrix_t viewport_matrix, view_projection, screen_matrix;
    bool inverse_valid = false;
    matrix_t inverse_screen_matrix;
};

// The device owner's cache of device state. The owner keeps its camera,
// transforms and viewport here (its members refer to these); whoever sets
// the view, projection or world through this unit writes the copy first.
struct device_cache_t {
    matrix_t view = matrix_t::identity();
    matrix_t projection = matrix_t::identity();
    matrix_t world = matrix_t::identity();
    // As SetProjectionFov set them.
    float field_of_view = 0, aspect = 0, near_z = 0, far_z = 0;
    viewport_t viewport;
    camera_block_t camera;
};
device_cache_t& DeviceCache();

// The cached copy first, then the device.
result_t SetWorldTransform(const matrix_t& matrix);
void set_view(const matrix_t& matrix);
void set_projection(const matrix_t& matrix);
void set_viewport(const viewport_t& viewport);
// Keeps the projection parameters and sets the left-handed perspective
// projection of them. No failure is reported.
void SetProjectionFov(float field_of_view, float aspect, float near_z, float far_z);

// Recomputes the camera direction and the screen-projection values from the
// cached view, projection and viewport; the device owner installs it.
extern std::function<void()> UpdateCameraDerivedHook;
void UpdateCameraDerived();

// Sets samplers 0 to last_sampler: minification and magnification point
// (level 0), linear (1) or anisotropic (2 and more), the maximum anisotropy
// the larger of the two levels' (2^(level-1) for anisotropic levels, else 1).
void ApplyTextureFilters(std::uint32_t last_sampler, std::uint32_t min_level, std::uint32_t mag_level);

// The readable name of a result code in log lines; the file layer installs
// its names, and without them a failure reads "Error (0x%08x)".
extern std::function<const char*(result_t)> ResultNameHook;
const char* ResultName(result_t result);

// A device object counted by hand (not atomically), starting at 1: the
// holder whose Release takes the count to 0 destroys it.
class counted_by_hand_t {
public:
    counted_by_hand_t() = default;
    virtual ~counted_by_hand_t() = default;
    counted_by_hand_t(const counted_by_hand_t&) = delete;
    counted_by_hand_t& operator=(const counted_by_hand_t&) = delete;

    void AddRef() { ++reference_count; }
    // The count left.
    std::int32_t Release();

    std::int32_t reference_count = 1;
};

// A texture of the texture cache.
class D3DTexture : public counted_by_hand_t {
public:
    std::shared_ptr<platform::gpu::texture_t> texture;
    std::u16string name;
};

// Loads a picture file through the texture cache with MipLevelCount levels;
// on success the caller holds one reference. The graphics layer installs it;
// without it every load fails.
extern std::function<result_t(D3DTexture*& out, std::u16string_view name, std::uint32_t options)> LoadTextureHook;
result_t LoadTexture(D3DTexture*& out, std::u16string_view name, std::uint32_t options);

// Reads a whole data file by its name (the file layer's named lookup); false
// when it cannot. The file layer installs it.
extern std::function<bool(std::u16string_view name, std::vector<std::uint8_t>& data)> LoadNamedFileHook;

}  // namespace orvik::graphic

// Settings of section "main" the graphic state reads; the shell copies them
// here when it reads its settings.
extern std::uint32_t MipMap;            // not 0: textures are made with mip levels
extern std::uint32_t TextureFilterMin;  // texture filter levels (0 point, 1 linear, 2+ anisotropic)
extern std::uint32_t TextureFilterMag;
extern std::uint32_t ScreenWidth;       // the screen size the game is shown at
extern std::uint32_t ScreenHeight;

// Process-wide switches of the graphics layer.
extern std::int32_t ShaderSwitch;   // 0: no shader techniques (1 at start)
extern std::int32_t MipLevelCount;  // mip levels of textures LoadTexture makes (1 at start)
