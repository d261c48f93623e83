// Planes: screen-space pictures. A plane is a small buffer of
// pre-transformed vertices (normally one quad) over a texture, placed by a
// pivot, scale (negative mirrors), rotation and position, with a colour, a
// filter and blend states; or an offscreen surface loaded from a picture.
//
// Every live plane is in one list, in construction order, under the device
// lock, so device resets can release and restore their surfaces and the
// frame tick can run their frame hooks and draw the overlay planes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/d3d_texture.h"
#include "platform/gpu.h"

namespace graphics {

class D3DPlane;
using plane_frame_hook_t = std::int32_t (*)(D3DPlane* plane, double seconds, void* data);

class D3DPlane {
public:
    static constexpr std::uint32_t rect_texture = 0x1, has_surface = 0x2, has_vertex_buffer = 0x4,
                                   transform_due = 0x10000, colour_due = 0x20000, alpha_due = 0x40000,
                                   frame_hook_due = 0x80000, draw_every_frame = 0x100000,
                                   made_texture = 0x200000, mirrored_texture = 0x400000,
                                   pixel_centres = 0x800000;

    // Defaults, count 1, appended to the plane list.
    D3DPlane();
    virtual ~D3DPlane();
    D3DPlane(const D3DPlane&) = delete;
    D3DPlane& operator=(const D3DPlane&) = delete;

    void AddRef() { ++reference_count; }
    std::int32_t Release();

    hresult_t ReleaseVertexBuffer();
    hresult_t CreateSurface(std::uint32_t width, std::uint32_t height, std::uint32_t format, std::uint32_t pool,
                            const char16_t* log_name);
    hresult_t LoadSurface(const char16_t* path, std::uint32_t format, std::uint32_t pool);
    hresult_t CreateVB(std::uint32_t primitive_type, std::uint32_t fvf, const void* vertices, std::uint32_t count,
                       std::uint32_t usage, std::uint32_t pool);
    hresult_t ConvertToTwoTexCoords();
    hresult_t UpdateVertices(bool full);
    hresult_t CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t usage, std::uint32_t format,
                            bool take_size);
    hresult_t LoadTexture(const char16_t* path, std::uint32_t flags, std::uint32_t usage, std::uint32_t format,
                          std::uint32_t pool);
    hresult_t Draw(bool set_blend_states);
    hresult_t DrawCustom(double seconds);

    // Restoring the surface after a device reset, from the staging copy.
    hresult_t RestoreSurface();
    // "no name" when none is set.
    std::u16string log_name() const;

    std::int32_t reference_count = 1;
    std::uint32_t flags = 0;
    std::optional<std::u16string> name;
    std::shared_ptr<platform::gpu::surface_t> surface, staging_surface;
    std::uint32_t primitive_type = 1;
    std::uint32_t stride = 0, fvf = 0;
    std::vector<std::uint8_t> vertex_copy;
    std::shared_ptr<platform::gpu::vertex_buffer_t> vertex_buffer;
    std::uint32_t vertex_count = 0;
    D3DTexture* texture = nullptr;  // one reference held
    std::uint32_t surface_pool = 0;
    plane_frame_hook_t frame_hook = nullptr;
    void* frame_hook_data = nullptr;
    std::array<float, 4> bounds{};
    std::array<float, 3> position{};
    std::int32_t width = 0, height = 0;
    std::array<float, 2> pivot{};
    std::array<float, 2> scale{1.0f, 1.0f};
    float rotation = 0;
    platform::gpu::color_t colour = 0xFFFFFFFFu;
    std::uint32_t filter = 0;
    std::uint32_t source_blend = platform::gpu::blend::srcalpha, destination_blend = platform::gpu::blend::invsrcalpha;

    // How many times the vertices were transformed (tests).
    std::uint64_t transform_count = 0;

private:
    void release_surfaces();
    void release_texture();
    hresult_t texture_quad(float right, float bottom, float u0, float v0, float u1, float v1, std::uint32_t pool);
};

hresult_t SetObjectName(D3DPlane* plane, const char16_t* value);

// A new plane from a picture, as a texture or as a surface.
hresult_t CreatePlane(const char16_t* path, D3DPlane** out, bool as_texture, std::uint32_t flags,
                      std::uint32_t format, std::uint32_t pool);
// A new plane showing a rectangle (null: all of level 0) of a texture.
hresult_t CreatePlaneFromRect(D3DTexture* texture, D3DPlane** out, const platform::gpu::rect_t* source);

// The plane list, as the device owner and the frame tick use it.
std::vector<D3DPlane*> PlaneList();
void ReleasePlaneSurfaces();
hresult_t RestorePlaneSurfaces();
void DestroyAllPlanes();
// Each plane with a frame hook is called once, searching the list from its
// head after each call, since a hook may change the list.
void RunPlaneCallbacks(double seconds);
void DrawOverlayPlanes();

}  // namespace graphics
