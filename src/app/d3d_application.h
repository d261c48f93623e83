// The device owner: the one graphics device of the program, for the main
// window. It makes the device (over the GPU layer's OpenGL 3.3 core
// context), logs what it got, keeps the present parameters, the
// capabilities and the adapter identity, keeps the camera, transforms and
// viewport the drawing code reads back, and resets the device when the
// frame tick or a settings change asks: every default-pool object the
// graphics units registered is released, the reset hooks run, the device is
// reset and everything is restored in a fixed order. At shutdown it
// destroys every graphics object that is still registered.
//
// One owner per process, reached through one pointer. Main thread only,
// except the device lock, which texture and image loads take from any
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/neighbour_services.h"
#include "olib/graphics_services.h"
#include "platform/gpu.h"
#include "platform/sync.h"

namespace shell {

using gpu_result_t = platform::gpu::result_t;

// The present parameters as the shell prepares them; the display settings
// fill in the rest.
platform::gpu::present_parameters_t& PresentParameters();
// The parameters for a back buffer of the screen size: one back buffer,
// discard, a 16-bit automatic depth buffer, a lockable back buffer, and the
// settings' window request and presentation interval.
platform::gpu::present_parameters_t ShellPresentParameters(std::uint32_t width, std::uint32_t height, bool windowed,
                                                           bool vsync);

// The one lock over the device and the registries of device objects. It is
// recursive: code that holds it calls functions that take it again.
platform::critical_section_t& DeviceLock();
// The z of every pre-transformed 2D quad; callers set it around their draws
// and put it back.
float& QuadDepth();

// A surface that survives device resets: a render target, depth-stencil or
// offscreen plain surface, released when the device is reset and made again
// from its description afterwards. Counted by hand (not atomically) and
// registered while it lives, so the device owner can destroy what is left.
class D3DSurface {
public:
    // Registered at once, with a count of 1 and no surface yet.
    static D3DSurface* Create(std::u16string_view name = {});
    void AddRef() { ++reference_count; }
    // The count left; at 0 the surface is destroyed.
    std::int32_t Release();

    std::int32_t reference_count = 1;
    std::u16string name;  // may be empty
    std::shared_ptr<platform::gpu::surface_t> surface;
    platform::gpu::surface_desc_t description;
    std::int32_t lockable = -1;  // not -1: a render target
    std::int32_t discard = -1;   // not -1 (and lockable -1): a depth-stencil surface

private:
    D3DSurface() = default;
    ~D3DSurface();
    friend class D3DApplication;
};
// The live surfaces (tests).
std::size_t RegisteredSurfaceCount();

class D3DApplication {
public:
    // Releases an existing owner, then makes a new one with its Direct3D
    // object: the system's 9-on-12 entry point is probed first when asked
    // for (there is none here, and the probe says so in the log), then the
    // GPU layer. False when nothing could be made; the pointer is then null.
    static bool CreateD3D(bool use_9on12);
    // Destroys every registered device object, the device and the object,
    // frees the owner and clears the pointer.
    static void Release();

    // The capabilities (once a device exists) and the display mode of the
    // adapter; support bit 0 for fullscreen X8R8G8B8, bit 1 for windowed.
    gpu_result_t CheckAdapter(std::uint32_t adapter, std::uint32_t device_type);
    // Resets the device with new or (null) the stored parameters.
    gpu_result_t Reset(const platform::gpu::present_parameters_t* params);

    bool direct3d = false;  // the Direct3D object
    std::unique_ptr<platform::gpu::device_t> device;
    std::uint32_t adapter = 0;
    platform::gpu::present_parameters_t present_parameters;
    std::uint32_t device_type = platform::gpu::devtype::hal;
    std::uint32_t support_flags = 0;
    platform::gpu::caps_t caps;
    bool caps_read = false;  // the caps come from a device
    std::optional<std::uint32_t> max_texture_filter_level;  // GetMaxTextureFilterLevel's memo
    platform::gpu::adapter_identifier_t adapter_identifier;
    // The camera, transforms and viewport are kept in the engine core's
    // cache of the device, which the core writes as well; a new owner starts
    // it afresh. The members below name its fields.
    orvik::graphic::device_cache_t& cache = (orvik::graphic::DeviceCache() = orvik::graphic::device_cache_t{});
    float &field_of_view = cache.field_of_view, &aspect = cache.aspect, &near_z = cache.near_z, &far_z = cache.far_z;
    platform::gpu::vector3_t &eye = cache.camera.eye, &target = cache.camera.target, &up = cache.camera.up;
    platform::gpu::matrix_t &view = cache.view, &projection = cache.projection, &world = cache.world;
    platform::gpu::viewport_t& viewport = cache.viewport;
    platform::gpu::vector3_t& camera_direction = cache.camera.camera_direction;
    float& projection_pixel_scale = cache.camera.projection_pixel_scale;
    platform::gpu::matrix_t &viewport_matrix = cache.camera.viewport_matrix,
                            &view_projection = cache.camera.view_projection, &screen_matrix = cache.camera.screen_matrix;
    bool& inverse_valid = cache.camera.inverse_valid;
    platform::gpu::matrix_t& inverse_screen_matrix = cache.camera.inverse_screen_matrix;
    std::string backend_label;  // the behaviour line of the device log

private:
    D3DApplication() = default;
    void destroy_objects();
};

// The process-wide owner; null before CreateD3D and after Release.
D3DApplication* GetD3DApplication();
// The owner's device, or null.
platform::gpu::device_t* GetD3DDevice();

namespace D3DApp {
// Makes the device for the main window on the display settings' adapter.
// Null parameters keep the stored ones.
gpu_result_t SetDevice(const platform::gpu::present_parameters_t* params, std::uint32_t device_type);
}  // namespace D3DApp

// The reset list: each hook is called with (0, 0, data) before and with
// (1, restored, data) after every reset, in the order added. Duplicates
// are allowed; removal takes the first equal pair.
void AddDeviceResetHook(device_reset_function_t function, void* data);
bool RemoveDeviceResetHook(device_reset_function_t function, void* data);
std::size_t DeviceResetHookCount();

// The render target: level 0 of the texture, or the back buffer; the
// viewport is read back afterwards.
gpu_result_t D3D_SetRenderTarget(platform::gpu::texture_t* texture);
// Keeps VIEW, PROJECTION and WORLD in the owner and sets them.
void D3D_SetTransform(std::uint32_t state, const platform::gpu::matrix_t& matrix);
void D3D_SetViewport(const platform::gpu::viewport_t& viewport);
void SetViewLookAt(const platform::gpu::vector3_t& eye, const platform::gpu::vector3_t& target,
                   const platform::gpu::vector3_t& up);
void SetProjectionFov(float field_of_view, float aspect, float near_z, float far_z);
// Direction, pixel scale, viewport, view-projection and screen matrices.
void UpdateCameraDerived();

// A pre-transformed quad of the colour over the rectangle (left, top,
// right, bottom, as given), or over the whole back buffer on pixel centres.
gpu_result_t D3D_ColorFill(const float* rect, platform::gpu::color_t color);
gpu_result_t D3D_ColorFillRect(const platform::gpu::rect_t* rect, platform::gpu::color_t color);

// The video-memory report of the device log.
void D3D_DispInfo();
// The mode lines of the device log, after a creation or a reset.
void LogDeviceMode();

// The format's name without prefix, "Unknown" for others; bits per pixel.
std::string_view D3DFormatName(std::uint32_t format, std::uint32_t* bits = nullptr);

}  // namespace shell
