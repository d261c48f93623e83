/*
 * Keeps and draws flat screen quads, each backed by a texture or by an offscreen surface. Planes
 * enter a shared list when constructed and leave it when destroyed, and the list functions walk it
 * under the device lock. Loading or creating a texture builds a four-vertex buffer through
 * CreateVB, which also keeps an untransformed copy of the vertices. Moves and colour changes are
 * marked by due flags, and Draw has UpdateVertices rebuild the buffer from that copy before
 * drawing. Surfaces in the default pool have a system-memory twin, from which they are refilled
 * after being released.
 */
#include "graphics/d3d_plane.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

#include "app/d3d_application.h"
#include "files/debug_print.h"
#include "files/file_lookup.h"
#include "files/hresult_name.h"
#include "olib/log_stream.h"
#include "platform/image.h"
#include "platform/math.h"

namespace graphics {
namespace gpu = platform::gpu;
namespace math = platform::math;
namespace {

// The list lives inside the function so that it exists on first use, whatever the order of static
// initialisation. Callers hold the device lock while they touch it.
std::vector<D3DPlane*>& plane_list() {
    static std::vector<D3DPlane*> list;
    return list;
}


// Both formats use xyzrhw, so the device takes positions as final screen coordinates and applies
// no matrices. That is why UpdateVertices does the transform on the CPU.
constexpr std::uint32_t fvf_tex1 = gpu::fvf::xyzrhw | gpu::fvf::diffuse | gpu::fvf::tex1;  // 0x144
constexpr std::uint32_t fvf_tex2 = gpu::fvf::xyzrhw | gpu::fvf::diffuse | gpu::fvf::tex2;  // 0x244

struct vertex1_t {
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
};
// Matches vertex1_t up to the first coordinate pair, which lets UpdateVertices address either kind
// through this type as long as it steps by the stride.
struct vertex2_t {
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v, u2, v2;
};
// The sizes serve as buffer strides and byte counts for raw copies, so padding would break them:
// seven and nine four-byte fields.
static_assert(sizeof(vertex1_t) == 28 && sizeof(vertex2_t) == 36);

// The four corners of a quad over (−0.5, −0.5) to (right, bottom), top-left,
// top-right, bottom-left, bottom-right.
std::array<vertex1_t, 4> quad_vertices(float right, float bottom, float u0, float v0, float u1, float v1) {
    // The half-pixel offset lines texels up with pixel centres in Direct3D 9. A 256-wide picture
    // gets right = 255.5, so the quad runs from -0.5 to 255.5 and is exactly 256 pixels wide.
    return {{{-0.5f, -0.5f, 0, 1.0f, 0xFFFFFFFFu, u0, v0},
             {right, -0.5f, 0, 1.0f, 0xFFFFFFFFu, u1, v0},
             {-0.5f, bottom, 0, 1.0f, 0xFFFFFFFFu, u0, v1},
             {right, bottom, 0, 1.0f, 0xFFFFFFFFu, u1, v1}}};
}

}  // namespace

hresult_t SetObjectName(D3DPlane* plane, const char16_t* value) {
    if (!plane) return gpu::e_invalidarg;
    return SetObjectName(plane->name, value);
}

// The plane is visible to the list functions from here on, before it has any texture or surface.
D3DPlane::D3DPlane() {
    std::lock_guard guard(shell::DeviceLock());
    plane_list().push_back(this);
}

// The lock is held throughout, so no list walk under the same lock can meet a plane that is half
// torn down.
D3DPlane::~D3DPlane() {
    std::lock_guard guard(shell::DeviceLock());
    release_surfaces();
    release_texture();
    ReleaseVertexBuffer();
    auto& list = plane_list();
    if (auto it = std::find(list.begin(), list.end(), this); it != list.end()) list.erase(it);
}

// Reaching zero deletes the plane, so the object must not be used after a return of 0.
std::int32_t D3DPlane::Release() {
    const std::int32_t left = --reference_count;
    if (left == 0) delete this;
    return left;
}

std::u16string D3DPlane::log_name() const { return name ? *name : std::u16string(u"no name"); }

void D3DPlane::release_surfaces() {
    surface.reset();
    staging_surface.reset();
    flags &= ~has_surface;
}

// Gives back the plane's one texture reference, so whoever stores a texture here must own a
// reference to it.
void D3DPlane::release_texture() {
    if (texture) texture->Release();
    texture = nullptr;
    flags &= ~rect_texture;
}

// Drops the saved vertices together with the buffer; shrink_to_fit hands back their memory, which
// clear alone would keep.
hresult_t D3DPlane::ReleaseVertexBuffer() {
    vertex_buffer.reset();
    vertex_copy.clear();
    vertex_copy.shrink_to_fit();
    flags &= ~has_vertex_buffer;
    return gpu::ok;
}

// Replaces both the buffer and the saved vertices. The old ones go first, so the vertices argument
// must not point into vertex_copy, and a failed call leaves the plane with no buffer at all. Only
// the two known formats are accepted, because the stride follows from the format.
hresult_t D3DPlane::CreateVB(std::uint32_t primitive_type_, std::uint32_t fvf_, const void* vertices,
                             std::uint32_t count, std::uint32_t usage, std::uint32_t pool) {
    ReleaseVertexBuffer();
    std::uint32_t stride_ = 0;
    if (fvf_ == fvf_tex1) {
        stride_ = sizeof(vertex1_t);
    } else if (fvf_ == fvf_tex2) {
        stride_ = sizeof(vertex2_t);
    } else {
        DebugPrintf("%s: invalid fvf format.", "D3DPlane::CreateVB");
        return gpu::e_invalidarg;
    }
    gpu::device_t* device = shell::GetD3DDevice();
    hresult_t hr = device ? gpu::ok : gpu::e_fail;
    if (!gpu::failed(hr) && (!vertices || count == 0)) hr = gpu::e_invalidarg;
    if (!gpu::failed(hr)) {
        const auto* bytes = static_cast<const std::uint8_t*>(vertices);
        vertex_copy.assign(bytes, bytes + std::size_t(count) * stride_);
        hr = device->create_vertex_buffer(count * stride_, usage, fvf_, pool, vertex_buffer);
    }
    if (gpu::failed(hr)) {
        vertex_copy.clear();
        vertex_buffer.reset();
        LogObjectFailure(hr, log_name());
        return hr;
    }
    // The format, stride and count must be stored before UpdateVertices, which reads them to walk
    // the new buffer and fill it for the first time.
    flags |= has_vertex_buffer;
    primitive_type = primitive_type_;
    fvf = fvf_;
    stride = stride_;
    vertex_count = count;
    return UpdateVertices(true);
}

// Writes the locked buffer from the saved vertices, so repeated moves never pile up rounding
// errors. A full update also copies the fields that the transform leaves alone; a partial one
// touches only what the due flags name.
hresult_t D3DPlane::UpdateVertices(bool full) {
    if (!vertex_buffer || vertex_copy.empty()) return gpu::e_fail;
    // Factors apply from left to right: pivot, flips, scale, rotation, position. With pivot 10,
    // scale -2, no rotation and position 100, x = 14 becomes 4, then -4, then -8, then 92.
    math::matrix_t m = math::translation(-pivot[0], -pivot[1], 0);
    // A negative scale is done as a half turn about the other axis, and the scaling below then
    // uses the absolute value. Unlike a mirroring scale, a half turn keeps the triangle winding
    // consistent with the turned face.
    if (scale[0] < 0) m = m * math::rotation_y(std::numbers::pi_v<float>);
    if (scale[1] < 0) m = m * math::rotation_x(std::numbers::pi_v<float>);
    m = m * math::scaling(std::fabs(scale[0]), std::fabs(scale[1]), 1.0f);
    m = m * math::rotation_z(rotation);
    m = m * math::translation(position[0], position[1], position[2]);

    // Starting inside out lets the first vertex set all four limits.
    bounds = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    void* locked = nullptr;
    hresult_t hr = vertex_buffer->lock(0, 0, &locked, 0);
    // Returning here leaves the due flags set, so the next Draw tries the update again.
    if (gpu::failed(hr)) {
        LogObjectFailure(hr, log_name());
        return hr;
    }
    const bool transform = full || (flags & transform_due);
    if (transform) ++transform_count;
    // With pixel_centres set, half a pixel is added before the transform and taken off after it,
    // so the corner at -0.5 is turned and scaled as 0.
    const float centre = (flags & pixel_centres) ? 0.5f : 0.0f;
    for (std::uint32_t i = 0; i < vertex_count; ++i) {
        const auto* from = reinterpret_cast<const vertex2_t*>(vertex_copy.data() + std::size_t(i) * stride);
        auto* to = reinterpret_cast<vertex2_t*>(static_cast<std::uint8_t*>(locked) + std::size_t(i) * stride);
        // The copy starts after x, y and z and runs to the end of the stride: 16 bytes for one
        // coordinate pair, 24 for two.
        if (full) {
            // rhw, colour and the coordinate pairs
            std::memcpy(&to->rhw, &from->rhw, stride - offsetof(vertex2_t, rhw));
        }
        if (transform) {
            const math::vector4_t p = math::transform(math::vector3_t{from->x + centre, from->y + centre, 0}, m);
            to->x = p.x - centre;
            to->y = p.y - centre;
            to->z = std::clamp(p.z, 0.0f, 1.0f);
        }
        if (flags & colour_due) to->colour = colour;
        // Takes alpha from the plane and the rest from the saved vertex: colour 0x80FFFFFF over
        // 0xFF112233 gives 0x80112233. It runs after the plain colour step, so it wins when both
        // are due.
        if (flags & alpha_due) to->colour = (colour & 0xFF000000u) | (from->colour & 0x00FFFFFFu);
        // The limits come from the buffer, not the saved copy, so they follow the transformed
        // position even when only the colour changed.
        bounds[0] = std::min(bounds[0], to->x);
        bounds[1] = std::min(bounds[1], to->y);
        bounds[2] = std::max(bounds[2], to->x);
        bounds[3] = std::max(bounds[3], to->y);
    }
    hr = vertex_buffer->unlock();
    if (gpu::failed(hr)) LogObjectFailure(hr, log_name());
    flags &= ~(transform_due | colour_due | alpha_due);
    return hr;
}

// Doubles the single coordinate pair so both texture stages start with the same mapping. Planes
// already in the two-pair format are left alone, and other formats fail.
hresult_t D3DPlane::ConvertToTwoTexCoords() {
    if (vertex_copy.empty()) return gpu::e_fail;
    if (fvf == fvf_tex2) return gpu::ok;
    if (fvf != fvf_tex1) {
        LogObjectFailure(gpu::e_fail, log_name());
        return gpu::e_fail;
    }
    std::vector<vertex2_t> two(vertex_count);
    for (std::uint32_t i = 0; i < vertex_count; ++i) {
        vertex1_t one;
        std::memcpy(&one, vertex_copy.data() + std::size_t(i) * sizeof one, sizeof one);
        two[i] = {one.x, one.y, one.z, one.rhw, one.colour, one.u, one.v, one.u, one.v};
    }
    std::uint32_t usage = 0, pool = gpu::pool::systemmem;
    // Usage and pool are read now because CreateVB drops the old buffer before making the new one.
    if (vertex_buffer) {
        const gpu::buffer_desc_t d = vertex_buffer->desc();
        usage = d.usage;
        pool = d.pool;
    }
    return CreateVB(primitive_type, fvf_tex2, two.data(), vertex_count, usage, pool);
}

hresult_t D3DPlane::texture_quad(float right, float bottom, float u0, float v0, float u1, float v1,
                                 std::uint32_t pool) {
    const auto v = quad_vertices(right, bottom, u0, v0, u1, v1);
    return CreateVB(gpu::pt::trianglestrip, fvf_tex1, v.data(), 4, 0, pool);
}

// The old texture and buffer are gone even if the load fails. A name already set is kept.
hresult_t D3DPlane::LoadTexture(const char16_t* path, std::uint32_t flags_, std::uint32_t usage,
                                std::uint32_t format, std::uint32_t pool) {
    release_texture();
    ReleaseVertexBuffer();
    hresult_t hr = graphics::LoadTexture(path, &texture, flags_, usage, format, pool);
    if (!gpu::failed(hr)) {
        if (!name) SetObjectName(this, FileNamePart(path));
        const D3DTexture& t = *texture;
        // The picture may fill only part of the texture level, so the coordinates stop at its
        // edge: content 100 wide in a level 128 wide gives u1 = 0.78125, and the quad ends at
        // 99.5.
        float u0 = 0, u1 = t.level_width ? float(t.content_width) / float(t.level_width) : 0;
        const float v1 = t.level_height ? float(t.content_height) / float(t.level_height) : 0;
        // Mirroring swaps the left and right coordinates and leaves the positions as they are. The
        // flag is stored on the plane, where a later CreateTexture reads it.
        if (flags_ & mirrored_texture) {
            std::swap(u0, u1);
            flags |= mirrored_texture;
        } else {
            flags &= ~mirrored_texture;
        }
        hr = texture_quad(float(t.content_width) - 0.5f, float(t.content_height) - 0.5f, u0, 0, u1, v1,
                          gpu::pool::systemmem);
        width = t.content_width;
        height = t.content_height;
        surface_pool = pool;
    }
    if (gpu::failed(hr)) LogObjectFailure(hr, NameOrNill(path));
    return hr;
}

// Mirroring follows the plane's stored flag, since no load flags are passed in. Without take_size
// the plane keeps its earlier width, height and pool, although the quad has the new size.
hresult_t D3DPlane::CreateTexture(std::uint32_t width_, std::uint32_t height_, std::uint32_t usage,
                                  std::uint32_t format, bool take_size) {
    release_texture();
    ReleaseVertexBuffer();
    hresult_t hr = CreateEmptyTexture(width_, height_, usage, format, gpu::pool::default_, &texture);
    if (!gpu::failed(hr)) {
        const D3DTexture& t = *texture;
        float u0 = 0, u1 = float(width_) / float(t.level_width);
        const float v1 = float(height_) / float(t.level_height);
        if (flags & mirrored_texture) std::swap(u0, u1);
        flags |= made_texture;
        hr = texture_quad(float(width_) - 0.5f, float(height_) - 0.5f, u0, 0, u1, v1, gpu::pool::systemmem);
        if (take_size) {
            width = t.content_width;
            height = t.content_height;
            surface_pool = gpu::pool::default_;
        }
    }
    if (gpu::failed(hr)) DebugPrintf("%s: %s", "D3DPlane::CreateTexture", HResultName(hr));
    return hr;
}

// Pending changes are applied first, so setters need only mark a due flag. A filter of 0 leaves
// the device's sampler state as it was. A failed set_texture is logged but does not stop the draw.
hresult_t D3DPlane::Draw(bool set_blend_states) {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return gpu::e_fail;
    if (flags & (transform_due | colour_due | alpha_due)) UpdateVertices(false);
    if (filter != 0) {
        device->set_sampler_state(0, gpu::samp::magfilter, filter);
        device->set_sampler_state(0, gpu::samp::minfilter, filter);
    }
    if (set_blend_states) {
        device->set_render_state(gpu::rs::srcblend, source_blend);
        device->set_render_state(gpu::rs::destblend, destination_blend);
    }
    hresult_t hr = device->set_stream_source(0, vertex_buffer, 0, stride);
    if (!gpu::failed(hr)) hr = device->set_fvf(fvf);
    if (!gpu::failed(hr)) {
        const hresult_t t = device->set_texture(0, texture ? texture->texture : nullptr);
        if (gpu::failed(t)) DebugPrintf("%s: %s", "D3D_SetTexture", HResultName(t));
        // A strip of n vertices holds n - 2 triangles, so a quad draws two. The check on the count
        // keeps the unsigned subtraction from wrapping.
        hr = vertex_count >= 2 ? device->draw_primitive(primitive_type, 0, vertex_count - 2) : gpu::invalid_call;
    }
    if (gpu::failed(hr)) LogObjectFailure(hr, log_name());
    return hr;
}

// Non-zero from the hook means success, and the plane is not touched afterwards; zero is logged
// and returned as a failure.
hresult_t D3DPlane::DrawCustom(double seconds) {
    if (!frame_hook) return gpu::ok;
    if (frame_hook(this, seconds, frame_hook_data) != 0) return gpu::ok;
    LogObjectFailure(gpu::e_fail, log_name());
    return gpu::e_fail;
}

// A default-pool surface gets a system-memory twin of the same size and format, which is what
// update_surface copies from. If either creation fails, both are dropped.
hresult_t D3DPlane::CreateSurface(std::uint32_t width_, std::uint32_t height_, std::uint32_t format,
                                  std::uint32_t pool, const char16_t* log_name_) {
    release_surfaces();
    gpu::device_t* device = shell::GetD3DDevice();
    hresult_t hr = device ? device->create_offscreen_plain_surface(width_, height_, format, pool, surface) : gpu::e_fail;
    if (!gpu::failed(hr) && pool == gpu::pool::default_)
        hr = device->create_offscreen_plain_surface(width_, height_, format, gpu::pool::systemmem, staging_surface);
    if (gpu::failed(hr)) {
        release_surfaces();
        LogObjectFailure(hr, NameOrNill(log_name_));
        return hr;
    }
    flags |= has_surface;
    width = std::int32_t(width_);
    height = std::int32_t(height_);
    surface_pool = pool;
    return gpu::ok;
}

hresult_t D3DPlane::LoadSurface(const char16_t* path, std::uint32_t format, std::uint32_t pool) {
    const file_data_t file = path ? orvik::load_named_file(path) : file_data_t{};
    if (!file || file.size == 0) return gpu::e_fail;
    // Direct3D 9 does not allow offscreen plain surfaces in the managed pool.
    if (pool == gpu::pool::managed) pool = gpu::pool::default_;
    gpu::device_t* device = shell::GetD3DDevice();
    hresult_t hr = device ? gpu::ok : gpu::e_fail;
    platform::image::picture_t picture;
    std::string error;
    if (!gpu::failed(hr) && !platform::image::decode(file.data.get(), file.size, picture, error))
        hr = gpu::invalid_call;
    // An existing surface is filled again as it stands; format and pool matter only when a new one
    // has to be made.
    if (!gpu::failed(hr) && !surface) {
        // The file's own format (the decoder's is always A8R8G8B8).
        if (format == gpu::fmt::unknown) {
            const auto info = platform::image::read_info(file.data.get(), file.size);
            format = info ? info->format : picture.format;
        }
        hr = FallBackFormat(*device, gpu::rtype::surface, format);
        if (!gpu::failed(hr)) {
            hr = CreateSurface(picture.width, picture.height, format, pool, path);
            // CreateSurface has already logged the failure and released its surfaces, so returning
            // here avoids a second log entry.
            if (gpu::failed(hr)) return hr;
        }
    }
    bool update_failed = false;
    if (!gpu::failed(hr)) {
        // Pixels go into the twin when there is one and are then copied across; otherwise they go
        // straight into the surface.
        gpu::surface_t& target = staging_surface ? *staging_surface : *surface;
        hr = gpu::load_surface_from_picture(target, nullptr, picture, nullptr, gpu::load::filter_none, 0);
        if (!gpu::failed(hr) && staging_surface) {
            hr = device->update_surface(*staging_surface, nullptr, *surface, nullptr);
            update_failed = gpu::failed(hr);
        }
    }
    if (!gpu::failed(hr)) {
        if (!name) SetObjectName(this, FileNamePart(path));
        return gpu::ok;
    }
    // If only the final copy failed, the twin already holds the picture, so both surfaces are
    // kept.
    if (!update_failed) release_surfaces();
    LogObjectFailure(hr, NameOrNill(path));
    return hr;
}

// Rebuilds the surface from the twin's size and format and refills it. Without a twin there is
// nothing to restore from, so it fails.
hresult_t D3DPlane::RestoreSurface() {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device || !staging_surface) return gpu::e_fail;
    const gpu::surface_desc_t d = staging_surface->desc();
    hresult_t hr = device->create_offscreen_plain_surface(d.width, d.height, d.format, surface_pool, surface);
    if (!gpu::failed(hr)) hr = device->update_surface(*staging_surface, nullptr, *surface, nullptr);
    if (gpu::failed(hr)) LogObjectFailure(hr, log_name());
    return hr;
}

// Once the plane is allocated, the out pointer holds it even if the load then fails, so callers
// must check the result and still dispose of the plane.
hresult_t CreatePlane(const char16_t* path, D3DPlane** out, bool as_texture, std::uint32_t flags,
                      std::uint32_t format, std::uint32_t pool) {
    if (!out) return gpu::e_invalidarg;
    *out = new (std::nothrow) D3DPlane();
    if (!*out) return gpu::e_outofmemory;
    return as_texture ? (*out)->LoadTexture(path, flags, 0, format, pool) : (*out)->LoadSurface(path, format, pool);
}

// Makes a plane showing part of a texture that others may share; a null source means the whole
// level. A rect from 64 to 128 in a level 256 wide gives u from 0.25 to 0.5 and a right edge of
// 63.5.
hresult_t CreatePlaneFromRect(D3DTexture* texture, D3DPlane** out, const gpu::rect_t* source) {
    if (!out) return gpu::e_invalidarg;
    *out = nullptr;
    if (!texture) return gpu::e_invalidarg;
    const gpu::rect_t r =
        source ? *source : gpu::rect_t{0, 0, std::int32_t(texture->level_width), std::int32_t(texture->level_height)};
    const float lw = texture->level_width ? float(texture->level_width) : 1.0f;
    const float lh = texture->level_height ? float(texture->level_height) : 1.0f;
    D3DPlane* plane = new (std::nothrow) D3DPlane();
    if (!plane) return gpu::e_outofmemory;
    *out = plane;
    const auto v = quad_vertices(float(r.right - r.left) - 0.5f, float(r.bottom - r.top) - 0.5f, float(r.left) / lw,
                                 float(r.top) / lh, float(r.right) / lw, float(r.bottom) / lh);
    const hresult_t hr = plane->CreateVB(gpu::pt::trianglestrip, fvf_tex1, v.data(), 4, 0, gpu::pool::default_);
    if (gpu::failed(hr)) return hr;
    plane->surface.reset();
    plane->staging_surface.reset();
    plane->flags &= ~D3DPlane::has_surface;
    // The plane takes its own reference, which release_texture later gives back.
    texture->AddRef();
    plane->texture = texture;
    plane->flags |= D3DPlane::rect_texture;
    return gpu::ok;
}

// Returns a copy, so the caller can walk it without the lock, but the pointers carry no references
// and may outlive their planes.
std::vector<D3DPlane*> PlaneList() {
    std::lock_guard guard(shell::DeviceLock());
    return plane_list();
}

// Frees only default-pool surfaces and leaves the twin and the has_surface flag in place, which is
// how RestorePlaneSurfaces finds what to rebuild.
void ReleasePlaneSurfaces() {
    std::lock_guard guard(shell::DeviceLock());
    for (D3DPlane* p : plane_list())
        if ((p->flags & D3DPlane::has_surface) && p->surface_pool == gpu::pool::default_) p->surface.reset();
}

hresult_t RestorePlaneSurfaces() {
    std::lock_guard guard(shell::DeviceLock());
    for (D3DPlane* p : plane_list()) {
        // Planes whose surface is still there are skipped, so after a failure the call can be
        // repeated and goes on with those left.
        if (!(p->flags & D3DPlane::has_surface) || p->surface_pool != gpu::pool::default_ || p->surface) continue;
        if (const hresult_t hr = p->RestoreSurface(); gpu::failed(hr)) return hr;
    }
    return gpu::ok;
}

// Deletes planes whatever their reference count. Each destructor takes its plane off the list,
// which ends the loop, and locks again on this thread, so the device lock must be recursive.
void DestroyAllPlanes() {
    std::lock_guard guard(shell::DeviceLock());
    while (!plane_list().empty()) delete plane_list().front();
}

// Marks every hooked plane first, then searches from the start after each call, because a hook may
// create or destroy planes and invalidate any iterator. The mark is cleared before the hook runs,
// so no plane is run twice for one mark.
void RunPlaneCallbacks(double seconds) {
    std::lock_guard guard(shell::DeviceLock());
    for (D3DPlane* p : plane_list())
        if (p->frame_hook) p->flags |= D3DPlane::frame_hook_due;
    for (;;) {
        const auto& list = plane_list();
        auto it = std::find_if(list.begin(), list.end(),
                               [](const D3DPlane* p) { return (p->flags & D3DPlane::frame_hook_due) != 0; });
        if (it == list.end()) break;
        D3DPlane* p = *it;
        p->flags &= ~D3DPlane::frame_hook_due;
        p->DrawCustom(seconds);
    }
}

// A plane that fails to draw does not keep the rest from being drawn.
void DrawOverlayPlanes() {
    std::lock_guard guard(shell::DeviceLock());
    for (D3DPlane* p : plane_list())
        if (p->flags & D3DPlane::draw_every_frame) p->Draw(true);
}

}  // namespace graphics
