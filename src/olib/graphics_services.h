// What the engine core uses of the graphics device and of the device owner:
// the device itself, the owner's cached camera and transforms (which it
// keeps equal to the device and which the engine core writes whenever it
// sets the view, the projection or the world), the settings and
// process-wide switches of the graphics layer, and three services: the
// device owner's (the clear of the target and the camera's derived values),
// the texture cache's loader, and the fonts. The device owner sets the
// device when it has made it and clears it before releasing it; without a
// device every device call here fails (reads) or does nothing (writes) while
// the cache is still kept. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "olib/service.h"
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

// The device owner's service, installed with its device and removed with
// it: the clear of the target, and the camera's derived values recomputed
// from the cached view, projection and viewport. The null service clears
// nothing (failure) and computes nothing.
class device_service_t {
public:
    virtual ~device_service_t() = default;
    // Clears the rectangles (none: the whole target) with the flags.
    virtual result_t clear(std::uint32_t count, const rect32_t* rects, std::uint32_t flags, std::uint32_t color,
                           float z, std::uint32_t stencil) = 0;
    virtual void update_camera_derived() = 0;
};
class null_device_service_t : public device_service_t {
public:
    result_t clear(std::uint32_t, const rect32_t*, std::uint32_t, std::uint32_t, float, std::uint32_t) override {
        return said("clear"), result_fail;
    }
    void update_camera_derived() override { said("update_camera_derived"); }

private:
    static void said(const char* call) { orvik::service::report_null("device", call); }
};
extern orvik::service::slot_t<device_service_t> DeviceService;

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
// cached view, projection and viewport (the device service).
void UpdateCameraDerived();

// Sets samplers 0 to last_sampler: minification and magnification point
// (level 0), linear (1) or anisotropic (2 and more), the maximum anisotropy
// the larger of the two levels' (2^(level-1) for anisotropic levels, else 1).
void ApplyTextureFilters(std::uint32_t last_sampler, std::uint32_t min_level, std::uint32_t mag_level);

// The readable name of a result code in log lines: the file layer's names
// (its data-file service), and without them a failure reads "Error (0x%08x)".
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
    // The device texture now: a cache entry's texture is made anew by a
    // device reset, so its holders ask each time instead of keeping it.
    virtual std::shared_ptr<platform::gpu::texture_t> device_texture() const { return texture; }

    std::shared_ptr<platform::gpu::texture_t> texture;
    std::u16string name;
    // The picture file's own size, and the size of the texture it was put
    // in (level 0); texture coordinates of a part of the picture divide by
    // the latter. 0 when unknown.
    std::int32_t image_width = 0, image_height = 0;
    std::uint32_t surface_width = 0, surface_height = 0;
};

// The graphics layer's texture cache. The null service loads nothing: every
// load fails.
class texture_service_t {
public:
    virtual ~texture_service_t() = default;
    virtual result_t load_texture(D3DTexture*& out, std::u16string_view name, std::uint32_t options) = 0;
};
class null_texture_service_t : public texture_service_t {
public:
    result_t load_texture(D3DTexture*&, std::u16string_view, std::uint32_t) override {
        return said("load_texture"), result_fail;
    }

private:
    static void said(const char* call) { orvik::service::report_null("textures", call); }
};
extern orvik::service::slot_t<texture_service_t> TextureService;

// Loads a picture file through the texture cache with MipLevelCount levels;
// on success the caller holds one reference.
result_t LoadTexture(D3DTexture*& out, std::u16string_view name, std::uint32_t options);

// A (function, data) pair of the device owner's reset list.
using device_reset_function_t = void (*)(std::int32_t phase, std::int32_t restored, void* data);
struct device_reset_hook_t {
    device_reset_function_t function = nullptr;
    void* data = nullptr;
    bool operator==(const device_reset_hook_t&) const = default;
};

}  // namespace orvik::graphic

namespace orvik::debug_overlay {
class font_t;
}

namespace orvik::graphic {

// The graphics layer's fonts: the rasteriser's start and stop, releasing
// every font, the fonts' entry in the device reset list, and the debug
// overlay's font. The null service starts nothing (and reports that as no
// failure, since text is then only missing), keeps no reset entry and makes
// no overlay font.
class font_service_t {
public:
    virtual ~font_service_t() = default;
    virtual bool start() = 0;         // GDI+ start-up
    virtual void stop() = 0;          // GDI+ shutdown
    virtual void release_all() = 0;   // D3DFont::ReleaseAll
    virtual device_reset_hook_t reset_hook() = 0;
    // The overlay's font (the dialog font's secondary face, 13 pixels,
    // opaque green); null when it cannot be made.
    virtual std::shared_ptr<debug_overlay::font_t> overlay_font() = 0;
};
class null_font_service_t : public font_service_t {
public:
    bool start() override { return said("start"), true; }
    void stop() override { said("stop"); }
    void release_all() override { said("release_all"); }
    device_reset_hook_t reset_hook() override { return said("reset_hook"), device_reset_hook_t{}; }
    std::shared_ptr<debug_overlay::font_t> overlay_font() override { return said("overlay_font"), nullptr; }

private:
    static void said(const char* call) { orvik::service::report_null("fonts", call); }
};
extern orvik::service::slot_t<font_service_t> FontService;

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
