/*
 * Owns the one graphics device of the process and the state around it: present parameters,
 * capabilities, camera matrices and registered surfaces. CreateD3D makes the owner,
 * D3DApp::SetDevice gives it a device, Reset takes that device through a mode change, and Release
 * tears everything down. The free functions reach the owner through one shared pointer, and many
 * of them also work, or quietly do nothing, while there is no owner or device. Creating,
 * destroying and resetting take DeviceLock, which also guards the surface registry. The camera
 * setters only store their values; UpdateCameraDerived must run after them before the derived
 * matrices are right.
 */
#include "app/d3d_application.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "app/platform_helpers.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/size_format.h"
#include "files/debug_print.h"
#include "files/hresult_name.h"
#include "olib/graphics_services.h"
#include "olib/log_stream.h"
#include "platform/error.h"
#include "platform/math.h"
#include "platform/sysinfo.h"
#include "platform/window.h"

namespace shell {

namespace gpu = platform::gpu;
namespace math = platform::math;

namespace {

// Returned by reference so that CreateD3D and Release can set it; null means there is no owner.
D3DApplication*& owner_pointer() {
    static D3DApplication* owner = nullptr;
    return owner;
}

// Holds plain pointers: Create inserts a surface and its destructor erases it, so an entry lives
// exactly as long as its surface. Access it with DeviceLock held.
std::unordered_set<D3DSurface*>& surface_registry() {
    static std::unordered_set<D3DSurface*> registry;
    return registry;
}

// Kept in the order of registration, which is also the order of the calls in Reset.
std::vector<device_reset_hook_t>& reset_hooks() {
    static std::vector<device_reset_hook_t> hooks;
    return hooks;
}

void log_failure(const char* operation, gpu_result_t hr) { DebugPrintf("%s: %s", operation, HResultName(hr)); }

// The device owner as the engine core draws through it, while a device
// exists.
class device_owner_service_t final : public orvik::graphic::device_service_t {
public:
    // Copies the rectangles into the device's own type. A null rects or a count of 0 passes a null
    // list with a count of 0, which in Direct3D 9 means the whole viewport.
    orvik::graphic::result_t clear(std::uint32_t count, const rect32_t* rects, std::uint32_t flags,
                                   std::uint32_t color, float z, std::uint32_t stencil) override {
        gpu::device_t* d = GetD3DDevice();
        if (!d) return gpu::e_fail;
        std::vector<gpu::rect_t> list;
        for (std::uint32_t i = 0; rects && i < count; ++i)
            list.push_back({rects[i].left, rects[i].top, rects[i].right, rects[i].bottom});
        return d->clear(static_cast<std::uint32_t>(list.size()), list.empty() ? nullptr : list.data(), flags, color, z,
                        stencil);
    }
    void update_camera_derived() override { shell::UpdateCameraDerived(); }
};

// Call it once the device is stored in the owner: SetDevice receives the pointer GetD3DDevice
// gives at that moment, not one looked up later.
void install_core_hooks() {
    orvik::graphic::DeviceService.install(std::make_shared<device_owner_service_t>());
    orvik::graphic::SetDevice(GetD3DDevice());
}

// Must run before the device is destroyed, since the engine core holds a plain pointer to it.
void remove_core_hooks() {
    orvik::graphic::DeviceService.uninstall();
    orvik::graphic::SetDevice(nullptr);
}

// Makes a registered surface's device surface again from its description.
gpu_result_t recreate_surface(gpu::device_t& d, D3DSurface& s) {
    const gpu::surface_desc_t& desc = s.description;
    // The value -1 marks a setting that does not apply. A lockable other than -1 makes a render
    // target, else a discard other than -1 makes a depth buffer, and with both at -1 the surface
    // is an offscreen plain one.
    if (s.lockable != -1)
        return d.create_render_target(desc.width, desc.height, desc.format, desc.multisample_type,
                                      desc.multisample_quality, s.lockable != 0, s.surface);
    if (s.discard != -1)
        return d.create_depth_stencil_surface(desc.width, desc.height, desc.format, desc.multisample_type,
                                              desc.multisample_quality, s.discard != 0, s.surface);
    return d.create_offscreen_plain_surface(desc.width, desc.height, desc.format, gpu::pool::default_, s.surface);
}

// Gives the colour depth for the reports; 0 stays when the name lookup writes no count.
std::uint32_t format_bits(std::uint32_t format) {
    std::uint32_t bits = 0;
    D3DFormatName(format, &bits);
    return bits;
}

}  // namespace

// ------------------------------------------------------------ shared values

gpu::present_parameters_t& PresentParameters() {
    // The design size, windowed and with vertical sync, holds until a caller changes the returned
    // reference.
    static gpu::present_parameters_t parameters = ShellPresentParameters(design_width, design_height, true, true);
    return parameters;
}

gpu::present_parameters_t ShellPresentParameters(std::uint32_t width, std::uint32_t height, bool windowed, bool vsync) {
    gpu::present_parameters_t p;
    p.back_buffer_width = width;
    p.back_buffer_height = height;
    p.back_buffer_format = gpu::fmt::x8r8g8b8;
    p.back_buffer_count = 1;
    p.swap_effect = gpu::swap_effect::discard;
    p.windowed = windowed;
    p.enable_auto_depth_stencil = true;
    p.auto_depth_stencil_format = gpu::fmt::d16;
    p.flags = gpu::present_flag::lockable_backbuffer | gpu::present_flag::discard_depthstencil;
    p.presentation_interval = vsync ? gpu::present_interval::default_ : gpu::present_interval::immediate;
    return p;
}

platform::critical_section_t& DeviceLock() {
    static platform::critical_section_t lock;
    return lock;
}

// The z given to the corners of the quads D3D_ColorFill draws; callers change it through the
// reference.
float& QuadDepth() {
    static float depth = 0.0f;
    return depth;
}

// ------------------------------------------------------------ surfaces

D3DSurface* D3DSurface::Create(std::u16string_view name) {
    std::lock_guard guard(DeviceLock());
    auto* s = new D3DSurface();
    s->name.assign(name);
    surface_registry().insert(s);
    return s;
}

D3DSurface::~D3DSurface() {
    std::lock_guard guard(DeviceLock());
    surface_registry().erase(this);
}

// The count is changed under the lock, and at 0 the surface deletes itself. The destructor then
// takes DeviceLock again on the same thread, so that lock has to be re-entrant.
std::int32_t D3DSurface::Release() {
    std::lock_guard guard(DeviceLock());
    const std::int32_t left = --reference_count;
    if (left <= 0) delete this;
    return left;
}

std::size_t RegisteredSurfaceCount() {
    std::lock_guard guard(DeviceLock());
    return surface_registry().size();
}

// ------------------------------------------------------------ the owner

D3DApplication* GetD3DApplication() { return owner_pointer(); }

// Null both without an owner and between CreateD3D and a successful SetDevice, so callers must
// test the result.
gpu::device_t* GetD3DDevice() {
    D3DApplication* owner = owner_pointer();
    return owner ? owner->device.get() : nullptr;
}

bool D3DApplication::CreateD3D(bool use_9on12) {
    // A second call replaces the owner, and its device and surfaces go with it.
    if (owner_pointer()) Release();
    auto* owner = new D3DApplication();
    owner_pointer() = owner;
    if (use_9on12) {
        // The system's own library is looked for once and kept; there is
        // none here, so only the GPU layer is left.
        static void* const system_library = LoadSystemLibrary(u"d3d9.dll");
        if (!system_library)
            log_failure("Direct3DCreate9On12Ex", platform::hr::from_last_error());
    }
    std::string error;
    if (!platform::window::init_video(error)) {
        DebugPrintf("%s: %s", "Direct3DCreate9Ex", error.c_str());
        // Frees the owner made above and clears the pointer, so a failed call leaves no half-made
        // owner behind.
        Release();
        return false;
    }
    owner->direct3d = true;
    return true;
}

// Runs while the device still exists, because these objects belong to it. The surface loop ends
// because each deletion erases its own entry from the registry; it must stay a loop over begin(),
// as a range loop would step on an erased entry.
void D3DApplication::destroy_objects() {
    orvik::graphic::FontService->release_all();
    MeshService->release_meshes();
    MeshService->destroy_effects();
    // Surfaces still held elsewhere are destroyed all the same.
    while (!surface_registry().empty()) delete *surface_registry().begin();
    DeviceObjectsService->destroy_planes();
    DeviceObjectsService->destroy_textures();
    DeviceObjectsService->clear_texture_cache();
    DeviceObjectsService->clear_image_cache();
}

// Does nothing without an owner, so it can be called repeatedly. The order matters: the objects go
// first, then the core's pointer to the device, then the device itself.
void D3DApplication::Release() {
    D3DApplication* owner = owner_pointer();
    if (!owner) return;
    {
        std::lock_guard guard(DeviceLock());
        owner->destroy_objects();
        if (owner->device) {
            remove_core_hooks();
            // The device's objects go with its context current.
            if (Shell().main_window) Shell().main_window->make_current();
            owner->device.reset();
        }
        owner->direct3d = false;
    }
    // Cleared only now, so that GetD3DDevice still answers while the objects above are being
    // destroyed.
    owner_pointer() = nullptr;
    delete owner;
}

// Runs twice in SetDevice: before the device exists it fills caps with the adapter's general
// answer, afterwards with the device's own, and only then is caps_read set.
gpu_result_t D3DApplication::CheckAdapter(std::uint32_t adapter_index, std::uint32_t type) {
    if (!direct3d) return gpu::e_fail;
    // Before the device the adapter answers what any device of the layer
    // can do, as the start-up dialog needs it at the first start.
    if (device) {
        caps = device->caps();
        caps_read = true;
    } else {
        caps = gpu::adapter_caps();
    }
    const int displays = std::max(1, platform::sysinfo::display_count());
    // An index beyond the displays falls back to the first: with two displays, 1 stays 1 and 2
    // becomes 0.
    adapter = adapter_index < static_cast<std::uint32_t>(displays) ? adapter_index : 0;
    device_type = type;
    // Every display can show an X8R8G8B8 picture, fullscreen and windowed.
    if (type == gpu::devtype::hal) support_flags |= 1u | 2u;
    const gpu_result_t result = (support_flags & 2u) ? gpu::ok : gpu::not_available;
    if (gpu::failed(result)) DebugPrintf("%s: %s", "", HResultName(result));
    return result;
}

// Takes the device through a reset in three stages: release what cannot survive it, reset, then
// restore in a fixed order. A null params reuses the parameters stored last. On a failed step the
// later restores are skipped and the error is returned.
gpu_result_t D3DApplication::Reset(const gpu::present_parameters_t* params) {
    std::lock_guard guard(DeviceLock());
    if (!device) return gpu::e_fail;
    gpu_result_t hr = device->test_cooperative_level();
    // A device that is still lost cannot be reset yet, so this returns before a hook has run or a
    // resource has been released; the caller has to try again later. Other states go on to the
    // reset.
    if (hr == gpu::device_lost) {
        log_failure("D3DApplication::Reset", hr);
        return hr;
    }
    // A copy, so that a hook may add or remove hooks during its call without upsetting the loop,
    // and so that the same hooks get both the call before and the call after.
    const std::vector<device_reset_hook_t> hooks = reset_hooks();
    // The first argument is 0 before the reset and 1 after it; the second is 1 only when
    // everything came back.
    for (const device_reset_hook_t& h : hooks) h.function(0, 0, h.data);
    MeshService->effects_lost();
    // Direct3D 9 refuses a reset while default-pool resources exist. Only the device surface is
    // dropped; the D3DSurface keeps its description, from which recreate_surface makes it again.
    for (D3DSurface* surface : surface_registry())
        if (surface->surface && surface->description.pool == gpu::pool::default_) surface->surface.reset();
    DeviceObjectsService->release_plane_surfaces();
    DeviceObjectsService->backup_textures();

    // Stored before the reset and kept even if it fails, so a later call with null tries these
    // parameters again.
    if (params) present_parameters = *params;
    if (Shell().main_window) Shell().main_window->make_current();
    hr = device->reset(&present_parameters);
    std::int32_t restored = 0;
    if (gpu::failed(hr)) {
        log_failure("D3DApplication::Reset", hr);
    } else {
        MeshService->effects_reset();
        hr = DeviceObjectsService->restore_textures();
        if (gpu::failed(hr)) log_failure("D3DApplication::Reset", hr);
        if (!gpu::failed(hr)) {
            hr = DeviceObjectsService->restore_plane_surfaces();
            if (gpu::failed(hr)) log_failure("D3DApplication::Reset", hr);
        }
        if (!gpu::failed(hr)) {
            for (D3DSurface* surface : surface_registry()) {
                // Skips surfaces that were not released above, since making them again would lose
                // their contents.
                if (surface->surface || surface->description.pool != gpu::pool::default_) continue;
                hr = recreate_surface(*device, *surface);
                if (gpu::failed(hr)) {
                    DebugPrintW(u"%S: %S \"%s\"", "", HResultName(hr),
                                surface->name.empty() ? std::u16string(u"no name") : surface->name);
                    log_failure("D3DApplication::Reset", hr);
                    break;
                }
            }
        }
        if (!gpu::failed(hr)) {
            LogDeviceMode();
            restored = 1;
        }
    }
    // Reached after a failed reset or restore too, with restored at 0, so each hook called before
    // the reset gets its matching second call.
    for (const device_reset_hook_t& h : hooks) h.function(1, restored, h.data);
    return hr;
}

// ------------------------------------------------------------ the device

namespace D3DApp {

// Replaces the device. It needs CreateD3D to have succeeded and a main window to exist; on failure
// the owner stays, but without a device.
gpu_result_t SetDevice(const gpu::present_parameters_t* params, std::uint32_t type) {
    D3DApplication* owner = GetD3DApplication();
    if (!owner || !owner->direct3d) return gpu::e_fail;
    if (params) owner->present_parameters = *params;
    if (owner->device) {
        // The old device goes before the new one is made, and the core lets go of its pointer
        // first.
        remove_core_hooks();
        owner->device.reset();
    }
    gpu_result_t hr = owner->CheckAdapter(ProcessSettings().DisplayAdapter, type);
    if (gpu::failed(hr)) {
        log_failure("D3DApp::SetDevice", hr);
        return hr;
    }
    platform::window::window_t* window = Shell().main_window;
    if (!window) {
        log_failure("D3DApp::SetDevice", gpu::e_fail);
        return gpu::e_fail;
    }
    // The device is created on the window's context, so that context must be current here.
    window->make_current();
    std::string error;
    owner->device = gpu::device_t::create(window->native_handle(), owner->present_parameters, error);
    if (!owner->device) {
        log_failure("D3DApp::SetDevice", gpu::e_fail);
        DebugPrintf("%s", error.c_str());
        return gpu::e_fail;
    }
    // Reads the capabilities again, now from the device itself, as the label and the reports below
    // use them.
    owner->CheckAdapter(owner->adapter, type);
    const gpu::caps_t& caps = owner->caps;
    // The vertex shader comparison is strict: a device with exactly version 1.1 is labelled as
    // software.
    const bool hardware = (caps.dev_caps & gpu::devcaps::hwtransformandlight) &&
                          caps.vertex_shader_version > gpu::shader_version::vs(1, 1);
    owner->backend_label = hardware ? "Hardware vp" : "Software vp";
    owner->adapter_identifier = owner->device->adapter_identifier();
    const gpu::adapter_identifier_t& id = owner->adapter_identifier;
    DebugPrintf("Display Driver Name: %s", id.description.c_str());
    DebugPrintf("Driver File Name: %s", id.driver.c_str());
    // The version packs four 16-bit numbers, the highest first: 0x0001000200030004 prints as
    // 1.02.03.0004.
    DebugPrintf("Driver Version: %d.%02d.%02d.%04d", static_cast<int>(id.driver_version >> 48 & 0xFFFF),
                static_cast<int>(id.driver_version >> 32 & 0xFFFF), static_cast<int>(id.driver_version >> 16 & 0xFFFF),
                static_cast<int>(id.driver_version & 0xFFFF));
    if (id.whql_level != 0) DebugPrintf("WHQL Certified.");
    const char* type_name = type == gpu::devtype::hal ? "HAL" : type == gpu::devtype::ref ? "REF"
                            : type == gpu::devtype::nullref                              ? "NULLREF"
                                                                                          : "Unknown";
    DebugPrintf("Device Type: %s", type_name);
    DebugPrintf("Behavior: %s", owner->backend_label.c_str());
    if (!gpu::draws_rasterised()) DebugPrintf("Draws are counted but not rasterised (HALVORINE_SKIP_RASTER), except in the frames an input script shoots.");
    // The major version is in the second byte and the minor in the lowest, so a value ending in
    // 0x0300 prints as 3.0.
    DebugPrintf("Pixel Shader: %d.%d", static_cast<int>(caps.pixel_shader_version >> 8 & 0xFF),
                static_cast<int>(caps.pixel_shader_version & 0xFF));
    DebugPrintf("Vertex Shader: %d.%d", static_cast<int>(caps.vertex_shader_version >> 8 & 0xFF),
                static_cast<int>(caps.vertex_shader_version & 0xFF));
    // No 9-on-12 layer exists here; the device is the GPU layer's own.
    DebugPrintf("Backend: Direct3D %d", 9);
    const gpu::display_mode_t mode = owner->device->display_mode();
    if (mode.refresh_rate != 0)
        DebugPrintf("Desktop: %dx%dx%d(%dHz)", static_cast<int>(mode.width), static_cast<int>(mode.height),
                    static_cast<int>(format_bits(mode.format)), static_cast<int>(mode.refresh_rate));
    else
        DebugPrintf("Desktop: %dx%dx%d", static_cast<int>(mode.width), static_cast<int>(mode.height),
                    static_cast<int>(format_bits(mode.format)));
    // Only now is the device in place and reported, so the core never receives one from a failed
    // attempt.
    install_core_hooks();
    std::shared_ptr<gpu::surface_t> back;
    gpu::surface_desc_t desc;
    if (!gpu::failed(owner->device->get_back_buffer(0, back)) && back) desc = back->desc();
    // Starts with a viewport over the whole back buffer and the full depth range, stored in the
    // owner as well as on the device.
    D3D_SetViewport({0, 0, desc.width, desc.height, 0.0f, 1.0f});
    LogDeviceMode();
    hr = gpu::ok;
    return hr;
}

}  // namespace D3DApp

// Reports what the device really uses, after SetDevice and after a complete reset. The size comes
// from the back buffer, the colour depth and refresh rate from the display mode, so in a window
// the two can describe different things.
void LogDeviceMode() {
    gpu::device_t* d = GetD3DDevice();
    if (!d) return;
    const gpu::present_parameters_t& p = d->present_parameters();
    const gpu::display_mode_t mode = d->display_mode();
    std::shared_ptr<gpu::surface_t> back;
    gpu::surface_desc_t desc;
    if (!gpu::failed(d->get_back_buffer(0, back)) && back) desc = back->desc();
    // Both texts take the same four numbers in the same order; keep them alike when changing
    // either.
    DebugPrintf(p.windowed ? "\r\nChanged windowed mode: %dx%dx%d:%dHz" : "\r\nChanged fullscreen mode: %dx%dx%d:%dHz",
                static_cast<int>(desc.width), static_cast<int>(desc.height), static_cast<int>(format_bits(mode.format)),
                static_cast<int>(mode.refresh_rate));
    DebugPrintf("Back Buffer:  %dx%d(%s)", static_cast<int>(desc.width), static_cast<int>(desc.height),
                std::string(D3DFormatName(desc.format)).c_str());
    if (p.enable_auto_depth_stencil) {
        std::shared_ptr<gpu::surface_t> depth;
        if (!gpu::failed(d->get_depth_stencil_surface(depth)) && depth) {
            const gpu::surface_desc_t dd = depth->desc();
            DebugPrintf("Depth Buffer: %dx%d(%s)", static_cast<int>(dd.width), static_cast<int>(dd.height),
                        std::string(D3DFormatName(dd.format)).c_str());
        }
    }
}

// ------------------------------------------------------------ reset hooks

void AddDeviceResetHook(device_reset_function_t function, void* data) {
    // A null function is ignored, since Reset calls the entries without a test. The same pair
    // added twice is kept twice and called twice.
    if (!function) return;
    reset_hooks().push_back({function, data});
}

// Both function and data must match those given on adding. One entry goes per call, the earliest,
// so a pair added twice needs two removals; false means none matched.
bool RemoveDeviceResetHook(device_reset_function_t function, void* data) {
    auto& hooks = reset_hooks();
    const auto it = std::find(hooks.begin(), hooks.end(), device_reset_hook_t{function, data});
    if (it == hooks.end()) return false;
    hooks.erase(it);
    return true;
}

std::size_t DeviceResetHookCount() { return reset_hooks().size(); }

// ------------------------------------------------------------ transforms and camera

gpu_result_t D3D_SetRenderTarget(gpu::texture_t* texture) {
    D3DApplication* owner = GetD3DApplication();
    gpu::device_t* d = GetD3DDevice();
    if (!owner || !d) return gpu::e_fail;
    std::shared_ptr<gpu::surface_t> surface;
    // A null texture selects the back buffer, which is how drawing returns to the screen; a
    // texture is drawn to at its top level.
    gpu_result_t hr = texture ? texture->surface_level(0, surface) : d->get_back_buffer(0, surface);
    if (!gpu::failed(hr)) hr = d->set_render_target(0, surface);
    if (gpu::failed(hr)) log_failure("D3D_SetRenderTarget", hr);
    // In Direct3D 9 a new render target resets the viewport to the target's full size, so the
    // owner's copy is read back; UpdateCameraDerived would otherwise work with the old size.
    d->get_viewport(owner->viewport);
    return hr;
}

// The owner keeps copies of the view, projection and world matrices for UpdateCameraDerived and
// other readers; other states go to the device alone. Set matrices through here, or the copies
// fall behind.
void D3D_SetTransform(std::uint32_t state, const gpu::matrix_t& matrix) {
    D3DApplication* owner = GetD3DApplication();
    if (owner) {
        if (state == gpu::ts::view) owner->view = matrix;
        else if (state == gpu::ts::projection) owner->projection = matrix;
        else if (state == gpu::ts::world) owner->world = matrix;
    }
    if (gpu::device_t* d = GetD3DDevice()) d->set_transform(state, matrix);
}

// Without a device the owner still remembers the viewport, so the derived matrices can be worked
// out.
void D3D_SetViewport(const gpu::viewport_t& viewport) {
    if (D3DApplication* owner = GetD3DApplication()) owner->viewport = viewport;
    if (gpu::device_t* d = GetD3DDevice()) d->set_viewport(viewport);
}

void SetViewLookAt(const gpu::vector3_t& eye, const gpu::vector3_t& target, const gpu::vector3_t& up) {
    D3DApplication* owner = GetD3DApplication();
    if (!owner) return;
    owner->eye = eye;
    owner->target = target;
    owner->up = up;
    D3D_SetTransform(gpu::ts::view, math::look_at_lh(eye, target, up));
}

void SetProjectionFov(float field_of_view, float aspect, float near_z, float far_z) {
    D3DApplication* owner = GetD3DApplication();
    if (!owner) return;
    owner->field_of_view = field_of_view;
    owner->aspect = aspect;
    owner->near_z = near_z;
    owner->far_z = far_z;
    gpu::matrix_t m = math::perspective_fov_lh(field_of_view, aspect, near_z, far_z);
    // The term that carries depth into w. Dividing the whole matrix by it makes it 1 and leaves
    // the picture unchanged, as x, y, z and w shrink alike: with a term of 2, each element is
    // halved. The test on 0 avoids a division by zero.
    const float w = m.m[2][3];
    if (w != 0 && w != 1)
        for (auto& row : m.m)
            for (float& e : row) e *= 1.0f / w;
    D3D_SetTransform(gpu::ts::projection, m);
}

// Works only from the owner's stored eye, target, viewport, view and projection, so call it after
// changing one of them; the results stay as they were until then.
void UpdateCameraDerived() {
    D3DApplication* owner = GetD3DApplication();
    if (!owner) return;
    D3DApplication& o = *owner;
    o.camera_direction = math::normalize(o.target - o.eye);
    const float w2 = static_cast<float>(o.viewport.width) * 0.5f;
    const float h2 = static_cast<float>(o.viewport.height) * 0.5f;
    const auto& p = o.projection.m;
    // An orthographic projection has no w to divide by: its terms stay out
    // rather than turning the scale into NaN.
    const float w = p[2][3];
    const float over_w = w != 0 ? p[2][0] / w : 0.0f;
    const float one = w != 0 ? 1.0f : 0.0f;
    // For a plain perspective matrix this comes to half the width times p[0][0]: a width of 1280
    // and a term of 1.5 give 960 pixels per unit at depth 1. For a plain orthographic one p[3][3]
    // is 1 and keeps the divisor from being 0.
    o.projection_pixel_scale = w2 * (p[0][0] + p[1][0] + over_w + p[3][0]) / (p[0][3] + p[1][3] + one + p[3][3]);
    gpu::matrix_t v;
    // Maps the -1 to 1 range to pixels, with y negated because screen rows count downwards. For
    // 1280x720 at the origin, the point (1, 1) lands at x = 640 + 640 = 1280 and y = -360 + 360 =
    // 0, the upper right corner.
    v.m[0][0] = w2;
    v.m[1][1] = -h2;
    v.m[2][2] = o.viewport.max_z - o.viewport.min_z;
    v.m[3][0] = static_cast<float>(o.viewport.x) + w2;
    v.m[3][1] = static_cast<float>(o.viewport.y) + h2;
    v.m[3][2] = o.viewport.min_z;
    v.m[3][3] = 1;
    o.viewport_matrix = v;
    o.view_projection = o.view * o.projection;
    // Points are row vectors, so the matrices apply from left to right: view, projection,
    // viewport. Another order gives wrong positions.
    o.screen_matrix = o.view_projection * o.viewport_matrix;
    // A matrix that cannot be inverted clears inverse_valid; test it before using the inverse to
    // go from the screen back to the world.
    o.inverse_valid = math::inverse(o.screen_matrix, o.inverse_screen_matrix);
}

// ------------------------------------------------------------ fills and reports

gpu_result_t D3D_ColorFill(const float* rect, gpu::color_t color) {
    gpu::device_t* d = GetD3DDevice();
    if (!d) return gpu::e_fail;
    // Direct3D 9 puts pixel centres on whole coordinates, so a quad must start half a pixel early
    // to cover whole pixels: a width of 1280 runs from -0.5 to 1279.5. A rectangle from the caller
    // is taken as it is, without this shift.
    float left = -0.5f, top = -0.5f, right = 0, bottom = 0;
    if (rect) {
        left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
    } else {
        std::shared_ptr<gpu::surface_t> back;
        gpu_result_t hr = d->get_back_buffer(0, back);
        if (gpu::failed(hr) || !back) {
            log_failure("D3D_ColorFill", gpu::failed(hr) ? hr : gpu::e_fail);
            return gpu::failed(hr) ? hr : gpu::e_fail;
        }
        const gpu::surface_desc_t desc = back->desc();
        right = static_cast<float>(desc.width) - 0.5f;
        bottom = static_cast<float>(desc.height) - 0.5f;
    }
    struct vertex_t {
        float x, y, z, rhw;
        std::uint32_t color;
    };
    // The layout must match the vertex format set below, position with rhw and then colour, and
    // its size is the stride of the draw: four floats and a colour, 20 bytes.
    static_assert(sizeof(vertex_t) == 20);
    const float z = QuadDepth();
    // Strip order, upper left, upper right, lower left, lower right: the two triangles share the
    // middle pair. An rhw of 1 marks positions already in pixels, so the camera matrices do not
    // apply.
    const vertex_t quad[4] = {
        {left, top, z, 1.0f, color}, {right, top, z, 1.0f, color},
        {left, bottom, z, 1.0f, color}, {right, bottom, z, 1.0f, color},
    };
    gpu_result_t hr = d->set_fvf(gpu::fvf::xyzrhw | gpu::fvf::diffuse);
    if (gpu::failed(hr)) {
        log_failure("D3D_ColorFill", hr);
        return hr;
    }
    // Without this, a texture left on stage 0 could colour the fill. The vertex format and the
    // empty stage stay set after the call, so later drawing must set its own.
    hr = d->set_texture(0, nullptr);
    if (gpu::failed(hr)) {
        log_failure("D3D_SetTexture", hr);
        return hr;
    }
    hr = d->draw_primitive_up(gpu::pt::trianglestrip, 2, quad, sizeof(vertex_t));
    if (gpu::failed(hr)) log_failure("D3D_ColorFill", hr);
    return hr;
}

gpu_result_t D3D_ColorFillRect(const gpu::rect_t* rect, gpu::color_t color) {
    if (!rect) return D3D_ColorFill(nullptr, color);
    // The edges become floats without a half-pixel shift; only a null rectangle gets the shifted
    // full-screen quad.
    const float r[4] = {static_cast<float>(rect->left), static_cast<float>(rect->top), static_cast<float>(rect->right),
                        static_cast<float>(rect->bottom)};
    return D3D_ColorFill(r, color);
}

// The texture memory line needs a device and is left out without one; the library lookup after it
// runs either way.
void D3D_DispInfo() {
    std::lock_guard guard(DeviceLock());
    if (gpu::device_t* d = GetD3DDevice())
        DebugPrintf("\r\n%-24s: %s", "AvailableTextureMem",
                    FormatMemorySize(static_cast<std::int64_t>(d->available_texture_mem())).c_str());
    // The video-memory figures come from a system library that only the
    // original platform has; here it is looked for in the system folders
    // and not found, and the report says so.
    if (void* library = LoadSystemLibrary(u"ddraw.dll")) {
        ::dlclose(library);
        return;
    }
    log_failure("D3D_DispInfo", platform::hr::from_last_error());
}

std::string_view D3DFormatName(std::uint32_t format, std::uint32_t* bits) { return gpu::format_name(format, bits); }

}  // namespace shell
