// Screen captures as scene layers: a picture of the back buffer or of
// another layer, kept in a render-target texture of the layer's own.
#include <cmath>

#include "adv/adv_runtime.h"
#include "adv/scene_objects.h"
#include "app/d3d_application.h"
#include "files/hresult_name.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"

namespace adv {
namespace {

namespace gpu = platform::gpu;

// Positive, so by the HRESULT convention not a failure: a caller that tests only for failure must
// compare with gpu::ok to learn that no layer was made.
constexpr hresult_t source_missing = 1;

// The surface a capture reads: the back buffer, or level 0 of the named
// layer's texture. Null when there is none.
std::shared_ptr<gpu::surface_t> capture_source(gpu::device_t& device, const char16_t* source) {
    std::shared_ptr<gpu::surface_t> surface;
    if (!source) {
        if (gpu::failed(device.get_back_buffer(0, surface))) surface.reset();
        return surface;
    }
    CLayer* layer = FindLayer(source);
    // The layer may exist without a texture, or its texture without a device object, so each step
    // is tested before the next is followed.
    if (!layer || !layer->texture || !layer->texture->texture) return nullptr;
    if (gpu::failed(layer->texture->texture->surface_level(0, surface))) surface.reset();
    return surface;
}

hresult_t scene_capture_refuse(hresult_t hr) {
    DebugPrintf("%s: %s", "CaptureScreenToLayer", HResultName(hr));
    return hr;
}

}  // namespace

hresult_t CaptureScreenToLayer(const char16_t* name, const char16_t* source, std::int32_t priority, float scale) {
    // Clearing comes before the source is looked up and is not undone when the capture then fails.
    // It gets the name as passed, null included, while the new layer falls back to "BG".
    ClearSceneObjects(name);
    const char16_t* layer_name = name ? name : u"BG";
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return scene_capture_refuse(gpu::e_fail);

    const std::shared_ptr<gpu::surface_t> from = capture_source(*device, source);
    if (!from) return source_missing;
    const gpu::surface_desc_t desc = from->desc();
    // With a scale of 0.5 a 1280 by 720 source gives a 640 by 360 layer.
    const std::int32_t width = SaturateToInt32(double(desc.width) * scale);
    const std::int32_t height = SaturateToInt32(double(desc.height) * scale);
    // A size the device cannot hold (or none at all) makes nothing, rather
    // than a texture the device would refuse or cut down.
    const gpu::caps_t& caps = device->caps();
    // The tests for zero and below come first, because a negative size cast to unsigned would turn
    // into a huge one.
    if (width <= 0 || height <= 0 || std::uint32_t(width) > caps.max_texture_width ||
        std::uint32_t(height) > caps.max_texture_height)
        return scene_capture_refuse(gpu::invalid_call);

    auto* layer = new CLayer();
    hresult_t hr = layer->CreateTexture(std::uint32_t(width), std::uint32_t(height), gpu::usage::rendertarget,
                                        desc.format, true);
    std::shared_ptr<gpu::surface_t> to;
    if (!gpu::failed(hr)) hr = layer->texture->texture->surface_level(0, to);
    // At scale 1 source and target have equal sizes, so point sampling copies pixel for pixel;
    // other scales are smoothed.
    if (!gpu::failed(hr))
        hr = device->stretch_rect(*from, nullptr, *to, nullptr, scale == 1.0f ? gpu::texf::point : gpu::texf::linear);
    // The layer is not in the scene list yet, so this function still owns it and must release it
    // on failure.
    if (gpu::failed(hr)) {
        layer->Release();
        return scene_capture_refuse(hr);
    }

    layer->width = width;
    layer->height = height;
    graphics::SetObjectName(layer, layer_name);
    graphics::SetObjectName(layer->texture, layer_name);
    layer->pivot = {float(width) * 0.5f, float(height) * 0.5f};
    const game_viewport_t& g = GameViewportRect;
    // Adding 0.5 before the cut rounds a half up: edges 0 and 1281 give 641, edges 0 and 1280 give
    // 640. As the pivot is the picture's middle, the layer sits centred in the viewport.
    layer->position[0] = layer->base_x = std::trunc(float(g.left + g.right) * 0.5f + 0.5f);
    layer->position[1] = layer->base_y = std::trunc(float(g.top + g.bottom) * 0.5f + 0.5f);
    layer->position[2] = 0;
    layer->captured = 1;
    layer->flags |= graphics::D3DPlane::transform_due;

    // No release follows, so the reference from new passes to the scene list.
    AppendSceneObject(SceneObject::picture, priority, layer_name, layer, nullptr);
    return gpu::ok;
}

hresult_t RefreshCaptureLayer(CLayer* layer) {
    if (!layer) return gpu::e_invalidarg;
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device || !layer->texture || !layer->texture->texture) return gpu::e_fail;
    std::shared_ptr<gpu::surface_t> back, level;
    hresult_t hr = device->get_back_buffer(0, back);
    if (!gpu::failed(hr)) hr = layer->texture->texture->surface_level(0, level);
    // The whole back buffer is stretched to the size the texture already has, even if the layer
    // was first captured from another layer. Position, pivot and scene entry stay as they are.
    if (!gpu::failed(hr)) hr = device->stretch_rect(*back, nullptr, *level, nullptr, gpu::texf::linear);
    if (gpu::failed(hr)) DebugPrintf("%s: %s", "RefreshCaptureLayer", HResultName(hr));
    return hr;
}

}  // namespace adv
