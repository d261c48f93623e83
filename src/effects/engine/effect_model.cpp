/*
 * Builds procedural grid shapes and animates them as timed effects, and fades loaded mesh scenes
 * through their vertex colours. A shape is built once: the index buffer is filled for the grid,
 * then the vertices are written in the model's current colour, and later changes rewrite only the
 * colours. Each update evaluates the tracks at the effect's clock from the starting values, so
 * nothing accumulates between frames, and the draw turns the results into a world matrix, a
 * texture transform and device states. The mesh functions store the wanted alphas in the holder
 * first, because the walk over the mesh containers reads them from there.
 */
#include "effects/engine/effect_model.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "effects/engine/render_states.h"
#include "effects/engine/screen_context.h"
#include "effects/engine/sprites.h"
#include "files/file_names.h"
#include "files/hresult_name.h"
#include "graphics/d3d_object.h"
#include "graphics/d3d_texture.h"
#include "graphics/field_map.h"
#include "graphics/model.h"
#include "olib/color.h"
#include "olib/graphics_services.h"
#include "olib/log_stream.h"

namespace {

namespace gpu = platform::gpu;
namespace math = platform::math;

// Pi rounded to single precision, as the shapes were made with.
constexpr float pi = 3.14159265f;
// 16-bit indices reach this many vertices.
constexpr std::int64_t max_vertices = 65536;

// A fraction times 255 as an alpha byte: truncated, clamped to 0..255, NaN
// giving 0, so no non-finite value reaches the integer conversion.
std::int32_t AlphaByte(double value) {
    // Written as a negated comparison because NaN fails every ordered comparison; a test for value
    // <= 0 would let NaN through to the cast.
    if (!(value > 0)) return 0;
    if (value >= 255) return 255;
    // Truncation, not rounding: half of an opaque alpha is 127.5 and gives 127.
    return static_cast<std::int32_t>(value);
}

// The clamp comes before the shift because the shift keeps only the low eight bits: 256 would come
// out as 0, fully transparent, instead of 255.
std::uint32_t EffectModelWithAlpha(std::uint32_t argb, std::int32_t alpha) {
    return (argb & 0x00FFFFFFu) | std::uint32_t(std::clamp(alpha, 0, 255)) << 24;
}

}  // namespace

// --- C3DModel ---

C3DModel::~C3DModel() { Release(); }

// Only the buffers go; columns, rows and color keep their last values. The grid size therefore
// describes real vertices only while buffers is set, which is why the colour methods lock first
// and loop afterwards.
void C3DModel::Release() { buffers.reset(); }

// The old buffers go first, and the new ones stay in a local until everything has succeeded, so
// each failing return leaves the model empty rather than half built. The colour is untouched and
// is what the shape builders write into the new vertices.
bool C3DModel::Build(std::int32_t columns_, std::int32_t rows_) {
    Release();
    gpu::device_t* device = orvik::graphic::Device();
    if (!device || columns_ < 1 || rows_ < 1) return false;
    // Counted in 64 bits so that a large grid is rejected below instead of overflowing. A grid of
    // 255 by 255 cells has 256 * 256 = 65536 vertices and just fits, its last index being 65535;
    // 256 by 255 has 65792 and is refused.
    const std::int64_t vertex_count = std::int64_t(columns_ + 1) * (rows_ + 1);
    const std::int64_t index_count = std::int64_t(columns_) * rows_ * 6;
    // Past this a 16-bit index would wrap onto the wrong vertex.
    if (vertex_count > max_vertices) return false;
    auto made = std::make_unique<model_buffers_t>();
    made->vertices.count = std::uint32_t(vertex_count);
    made->indices.count = std::uint32_t(index_count);
    if (gpu::failed(device->create_vertex_buffer(made->vertices.count * made->vertices.stride, 0,
                                                 made->vertices.fvf, gpu::pool::default_, made->vertices.buffer)) ||
        gpu::failed(device->create_index_buffer(made->indices.count * made->indices.element_size, 0,
                                                made->indices.format, gpu::pool::default_, made->indices.buffer)))
        return false;
    void* data = nullptr;
    if (gpu::failed(made->indices.buffer->lock(0, 0, &data, 0)) || !data) return false;
    auto* index = static_cast<std::uint16_t*>(data);
    for (std::int32_t r = 0; r < rows_; ++r)
        for (std::int32_t c = 0; c < columns_; ++c) {
            // i is the cell's corner on ring r and j the one below it on ring r + 1. With 4
            // columns a ring has 5 vertices, so the cell at row 0, column 2 has i = 2 and j = 7
            // and gives the triangles 2, 3, 7 and 3, 8, 7. The vertex limit above keeps these
            // casts from losing bits.
            const auto i = std::uint16_t(r * (columns_ + 1) + c);
            const auto j = std::uint16_t((r + 1) * (columns_ + 1) + c);
            *index++ = i;
            *index++ = std::uint16_t(i + 1);
            *index++ = j;
            *index++ = std::uint16_t(i + 1);
            *index++ = std::uint16_t(j + 1);
            *index++ = j;
        }
    (void)made->indices.buffer->unlock();
    // From here the model owns the buffers, and columns and rows must change with them because the
    // ramps use both to walk the vertices.
    buffers = std::move(made);
    columns = columns_;
    rows = rows_;
    return true;
}

// A non-null result means the buffer is locked and must be matched by one UnlockVertices. Null
// means nothing is left locked, so callers simply return false.
model_vertex_t* C3DModel::LockVertices() {
    if (!buffers || !buffers->vertices.buffer) return nullptr;
    void* data = nullptr;
    // Flags 0: the content is read back, so ramps keep the positions.
    if (gpu::failed(buffers->vertices.buffer->lock(0, 0, &data, 0))) return nullptr;
    // The lock succeeded but gave no memory, so it is undone here; the caller sees null and will
    // not unlock.
    if (!data) {
        (void)buffers->vertices.buffer->unlock();
        return nullptr;
    }
    return static_cast<model_vertex_t*>(data);
}

// Valid only after LockVertices returned non-null, since it uses buffers without a check.
void C3DModel::UnlockVertices() { (void)buffers->vertices.buffer->unlock(); }

// Vertices are written in the order the indices expect: the whole upper ring, then the whole lower
// one. Build rejects fewer than 1 segment, so the divisions by segments are never by zero.
bool C3DModel::BuildRing(std::int32_t segments, float top_radius, float bottom_radius) {
    if (!Build(segments, 1)) return false;
    model_vertex_t* v = LockVertices();
    if (!v) return false;
    for (std::int32_t ring = 0; ring <= 1; ++ring) {
        const float radius = ring == 0 ? top_radius : bottom_radius;
        const float height = ring == 0 ? 1.0f : 0.0f;
        // The loop includes c == segments, which repeats the position of column 0 with u = 1.
        // Without this seam vertex the last cell would run its texture backwards from near 1 to 0.
        // With 4 segments, column 0 lies at -z and column 1 at +x.
        for (std::int32_t c = 0; c <= segments; ++c) {
            const float a = 2 * pi * float(c) / float(segments) - pi / 2;
            *v++ = {std::cos(a) * radius, height, std::sin(a) * radius, color, float(c) / float(segments),
                    float(ring)};
        }
    }
    UnlockVertices();
    return true;
}

bool C3DModel::BuildBands(std::int32_t columns_, std::int32_t rows_, float angle_from, float angle_to) {
    if (!Build(columns_, rows_)) return false;
    model_vertex_t* v = LockVertices();
    if (!v) return false;
    for (std::int32_t r = 0; r <= rows_; ++r) {
        // Half a turn from the top passes through f = pi, where cos(f) is -1, so x and z are
        // negated compared with BuildRing. For a whole sphere with 2 rows, ring 0 is at y = 1,
        // ring 1 at y = 0 with its column 0 at +z, and ring 2 at y = -1.
        const float f = angle_from + pi / 2 + (angle_to - angle_from) * float(r) / float(rows_);
        for (std::int32_t c = 0; c <= columns_; ++c) {
            const float a = 2 * pi * float(c) / float(columns_) - pi / 2;
            *v++ = {std::cos(a) * std::cos(f), std::sin(f), std::sin(a) * std::cos(f), color,
                    float(c) / float(columns_), float(r) / float(rows_)};
        }
    }
    UnlockVertices();
    return true;
}

// The curve is evaluated once per ring and the colour shared by all its vertices, the seam vertex
// included. A successful lock implies a built grid, so rows is at least 1 and the division is
// defined. The curve must not be null.
bool C3DModel::SetColorRamp(const float* top, const float* bottom, ease_curve_t curve) {
    model_vertex_t* v = LockVertices();
    if (!v) return false;
    for (std::int32_t r = 0; r <= rows; ++r) {
        const float k = curve(double(r) / double(rows));
        std::uint32_t c = 0;
        // Alpha, red, green, blue from the top byte down.
        const int order[4] = {3, 0, 1, 2};
        // Each pass shifts the earlier components up by a byte, so after four passes the first one
        // taken, alpha, is in the top byte.
        for (int i : order) c = c << 8 | ColorByte(top[i] + (bottom[i] - top[i]) * k);
        for (std::int32_t col = 0; col <= columns; ++col) (v++)->diffuse = c;
    }
    UnlockVertices();
    color = std::uint32_t(ColorByte(top[3])) << 24 | std::uint32_t(ColorByte(top[0])) << 16 |
            std::uint32_t(ColorByte(top[1])) << 8 | ColorByte(top[2]);
    return true;
}

// Works on the alpha byte alone, so a colour ramp already in the buffer survives. The model colour
// is not changed, unlike in SetAlpha and SetColorRamp.
bool C3DModel::SetAlphaRamp(std::int32_t top, std::int32_t bottom, ease_curve_t curve) {
    model_vertex_t* v = LockVertices();
    if (!v) return false;
    for (std::int32_t r = 0; r <= rows; ++r) {
        const double step = double(curve(double(r) / double(rows))) * double(bottom - top);
        // Truncated toward zero; a non-finite step counts as none.
        const double whole = std::isfinite(step) ? std::trunc(std::clamp(step, -512.0, 512.0)) : 0.0;
        // From 255 to 0 with the curve at one half, the step is -127.5, truncated to -127, and the
        // ring gets 128. The bound of 512 on the step exceeds the whole byte range, so for byte
        // inputs it only keeps the integer conversion in range.
        const std::int32_t alpha = std::clamp(top + std::int32_t(whole), 0, 255);
        for (std::int32_t col = 0; col <= columns; ++col, ++v) v->diffuse = EffectModelWithAlpha(v->diffuse, alpha);
    }
    UnlockVertices();
    return true;
}

// Overwrites whatever ramp the vertices carried, alpha included.
bool C3DModel::SetColor(std::uint32_t argb) {
    model_vertex_t* v = LockVertices();
    if (!v) return false;
    for (std::uint32_t i = 0; i < buffers->vertices.count; ++i) v[i].diffuse = argb;
    UnlockVertices();
    color = argb;
    return true;
}

// Read-modify-write per vertex: colours that differ from ring to ring stay different, but their
// alphas become equal.
bool C3DModel::SetAlpha(std::int32_t alpha) {
    model_vertex_t* v = LockVertices();
    if (!v) return false;
    for (std::uint32_t i = 0; i < buffers->vertices.count; ++i) v[i].diffuse = EffectModelWithAlpha(v[i].diffuse, alpha);
    UnlockVertices();
    color = EffectModelWithAlpha(color, alpha);
    return true;
}

// Binds indices, vertices and format before the call, since the draw takes them from the device.
// Texture, transforms and render states are the caller's to set.
bool C3DModel::Draw() {
    gpu::device_t* device = orvik::graphic::Device();
    if (!device || !buffers || !buffers->vertices.buffer || !buffers->indices.buffer) return false;
    const model_buffers_t& b = *buffers;
    if (gpu::failed(device->set_indices(b.indices.buffer)) ||
        gpu::failed(device->set_stream_source(0, b.vertices.buffer, 0, b.vertices.stride)) ||
        gpu::failed(device->set_fvf(b.vertices.fvf)))
        return false;
    return !gpu::failed(
        device->draw_indexed_primitive(b.primitive_type, 0, 0, b.vertices.count, 0, b.indices.count / 3));
}

bool C3DModel::DrawUnlit() {
    // The generated format has no normals, so shapes built here take the path below. An empty
    // model does too, and Draw then returns false.
    if (buffers && (buffers->vertices.fvf & gpu::fvf::normal)) return Draw();
    const RenderStateSaver lighting(gpu::rs::lighting, 0);
    return Draw();
}

// --- CEffectModel ---

CEffectModel::CEffectModel(const EffectModelInit& init, double duration_, std::int32_t kind_)
    : CEffect(kind_, effect_group_ordinary, effect_group_ordinary, 0, register_by_kind),
      base(init),
      duration(duration_),
      rotation(init.rotation),
      top_color(init.top_color),
      bottom_color(init.bottom_color),
      tracked_top_color(init.top_color),
      tracked_bottom_color(init.bottom_color) {
    // Must precede the creator's BuildRing or BuildBands, which fill the vertices with
    // model.color.
    model.color = init.top_color;
    std::copy(std::begin(init.position), std::end(init.position), position);
    std::copy(std::begin(init.scale), std::end(init.scale), scale);
    std::copy(std::begin(init.rect), std::end(init.rect), rect);
}

CEffectModel::~CEffectModel() {
    // Gives back the reference taken by SetTexture. The base destructor also unregisters, which
    // does nothing once the effect is out of the table.
    SetTexture(nullptr);
    model.Release();
    Unregister();
}

void CEffectModel::SetTexture(graphics::D3DTexture* texture_to_hold) {
    // The new reference is taken before the old one is dropped, so setting the texture already
    // held cannot release its last reference in between.
    if (texture_to_hold) texture_to_hold->AddRef();
    if (texture) texture->Release();
    texture = texture_to_hold;
}

// The step is ignored because the clock has already been advanced and the tracks are functions of
// the absolute time. The colour tracks run before the alpha track, since a colour rewrite also
// replaces the alphas in the vertices and the alpha step must have the last word.
bool CEffectModel::Update(double) {
    // The tracks are not evaluated on this path, so the last values stay. A callback that returns
    // true without changing the time or the duration is called again on the next update. A
    // duration of 0 ends at the first update.
    if (!(duration > time)) return end_callback ? end_callback(this) : false;

    (void)EvaluateTrack(position, base.position, time, duration, position_track);
    (void)EvaluateTrack(scale, base.scale, time, duration, scale_track);
    (void)EvaluateTrack(&rotation, &base.rotation, time, duration, rotation_track);
    (void)EvaluateTrack(rect, base.rect, time, duration, rect_track);

    // One active track is enough to enter, because both ends are needed to choose between a flat
    // colour and a ramp; the end without a track stays at its starting colour.
    if (top_color_track.interpolator != TrackNone || bottom_color_track.interpolator != TrackNone) {
        float top_start[4], bottom_start[4];
        ColorFloats(base.top_color, top_start);
        ColorFloats(base.bottom_color, bottom_start);
        // A track that writes nothing leaves its start.
        float top[4], bottom[4];
        std::copy(top_start, top_start + 4, top);
        std::copy(bottom_start, bottom_start + 4, bottom);
        (void)EvaluateTrack(top, top_start, time, duration, top_color_track);
        (void)EvaluateTrack(bottom, bottom_start, time, duration, bottom_color_track);
        const std::uint32_t new_top = orvik::graphic::color4_to_argb({top[0], top[1], top[2], top[3]});
        const std::uint32_t new_bottom = orvik::graphic::color4_to_argb({bottom[0], bottom[1], bottom[2], bottom[3]});
        // Compared as packed bytes, so a change too small to alter any byte does not cost a buffer
        // rewrite.
        if (new_top != tracked_top_color || new_bottom != tracked_bottom_color) {
            if (new_top == new_bottom) {
                (void)model.SetColor(new_top);
            } else {
                float top_ramp[4], bottom_ramp[4];
                ColorFloats(new_top, top_ramp);
                ColorFloats(new_bottom, bottom_ramp);
                (void)model.SetColorRamp(top_ramp, bottom_ramp, color_curve);
            }
            // Recorded even if the buffer could not be written, so the same colour is not tried
            // again until a track gives a different one.
            top_color = tracked_top_color = new_top;
            bottom_color = tracked_bottom_color = new_bottom;
        }
    }

    if (alpha_track.interpolator != TrackNone) {
        const float one = 1.0f;
        // The factor starts at 1, so a track that writes nothing leaves the starting alphas in
        // force.
        float factor = one;
        (void)EvaluateTrack(&factor, &one, time, duration, alpha_track);
        // The factor applies to the starting alphas, so while this track is active it overrides
        // any alpha from the colour tracks. A starting alpha of 200 with a factor of 0.5 gives
        // 100.
        const std::int32_t top_alpha = AlphaByte(double(base.top_color >> 24) * double(factor));
        const std::int32_t bottom_alpha = AlphaByte(double(base.bottom_color >> 24) * double(factor));
        // top_color and bottom_color hold the alphas last sent to the model. If the colour step
        // has just replaced them with unfaded ones, they differ here and the fade is applied again
        // in the same update.
        if (top_alpha != std::int32_t(top_color >> 24) || bottom_alpha != std::int32_t(bottom_color >> 24)) {
            if (top_alpha == bottom_alpha)
                (void)model.SetAlpha(top_alpha);
            else
                (void)model.SetAlphaRamp(top_alpha, bottom_alpha, alpha_curve);
        }
        top_color = EffectModelWithAlpha(top_color, top_alpha);
        bottom_color = EffectModelWithAlpha(bottom_color, bottom_alpha);
    }
    return true;
}

namespace {

// The rotation that turns direction a onto direction b (both made unit).
math::matrix_t TurnOnto(const math::vector3_t& a, const math::vector3_t& b) {
    return RotationBetween(math::normalize(a), math::normalize(b));
}

}  // namespace

// Matrices apply from left to right to row vectors: scale, turn, then move. Reordering them would
// shear a non-uniform scale or swing the shape around the world origin.
math::matrix_t CEffectModel::GetWorldMatrix() const {
    const math::vector3_t up{0, 1, 0};
    const math::vector3_t around{axis[0], axis[1], axis[2]};
    math::matrix_t q;
    if (!tilt_to_axis) {
        q = math::rotation_axis(around, rotation);
    } else {
        q = TurnOnto(up, around);
        // On the left, so the shape first spins about its own upright axis and is then tilted; on
        // the right it would spin about the world's vertical after tilting.
        if (rotation != 0) q = math::rotation_y(rotation) * q;
    }
    // The negated view direction points back at the viewer, so the shape's +Y end is turned toward
    // the camera. This uses the screen context's current forward vector, which must match the view
    // being drawn.
    if (face_camera) q = q * TurnOnto(up, -ScreenContext::Context().forward);
    return math::scaling(scale[0], scale[1], scale[2]) * q * math::translation(position[0], position[1], position[2]);
}

// The state savers live until the end of the function, so they cover the model's draw. A missing
// device counts as success, since the effect itself is still valid.
bool CEffectModel::Draw() {
    gpu::device_t* device = orvik::graphic::Device();
    if (!device) return true;
    (void)orvik::graphic::SetWorldTransform(GetWorldMatrix());

    const TextureStageStateSaver transform_flags(gpu::tss::texturetransformflags, gpu::ttff::count2);
    // Two-component coordinates are transformed as (u, v, 1): the
    // translation goes in the third row.
    math::matrix_t texture_matrix = math::scaling(rect[2] - rect[0], rect[3] - rect[1], 1);
    // With a rectangle from 0.25 to 0.75 across, the scale is 0.5 and the offset 0.25, so u = 0
    // samples at 0.25 and u = 1 at 0.75. The vertices keep their 0 to 1 coordinates and the
    // rectangle can move without a buffer rewrite.
    texture_matrix.m[2][0] = rect[0];
    texture_matrix.m[2][1] = rect[1];
    (void)device->set_transform(gpu::ts::texture0, texture_matrix);

    // Set even without a texture, so that one bound by an earlier draw does not show on this
    // shape. A failure is only logged and the drawing goes on.
    const gpu::result_t hr = device->set_texture(0, texture ? texture->texture : nullptr);
    if (gpu::failed(hr)) DebugPrintf("%s: %s", "D3D_SetTexture", HResultName(hr));

    const RenderStateSaver cull_mode(gpu::rs::cullmode, cull ? gpu::cull::ccw : gpu::cull::none);
    const RenderStateSaver depth(gpu::rs::zenable, depth_test);
    const SamplerStateSaver address_u(gpu::samp::addressu, address_mode);
    const SamplerStateSaver address_v(gpu::samp::addressv, address_mode);
    if (clip_plane_on) {
        (void)device->set_clip_plane(0, clip_plane);
        // Declared inside the branch so that clipping is enabled just for this draw.
        const RenderStateSaver clipping(gpu::rs::clipplaneenable, 1);
        (void)model.DrawUnlit();
    } else {
        (void)model.DrawUnlit();
    }
    return true;
}

// --- effect meshes ---

EffectMesh::~EffectMesh() {
    // Returns the holder's single reference; a map shared with other holders stays alive through
    // theirs.
    if (map) map->Release();
    map = nullptr;
}

namespace {

// Every mesh container of the hierarchy, depth first; stops at the first
// failure.
template <class Visit>
bool ForEachMeshContainer(graphics::D3DObjFrame* frame, Visit&& visit) {
    // Siblings are walked in a loop and children by recursion, so the stack grows with the depth
    // of the hierarchy and not with the number of siblings. A false from the visitor ends the walk
    // at all levels.
    for (; frame; frame = frame->sibling_frame()) {
        for (graphics::D3DObjMeshContainer* c = frame->container(); c; c = c->next_container())
            if (!visit(*c)) return false;
        if (!ForEachMeshContainer(frame->child_frame(), visit)) return false;
    }
    return true;
}

// Null when any link from the holder to the hierarchy is absent; callers then have no containers
// to touch.
graphics::D3DObjFrame* RootFrame(const EffectMesh& holder) {
    if (!holder.map || !holder.map->model || !holder.map->model->object) return nullptr;
    return holder.map->model->object->root_frame;
}

// The holder's gradient on one container's vertex alphas.
bool ApplyGradient(const EffectMesh& holder, graphics::D3DObjMeshContainer& c) {
    // For a skinned container the colours are read and written in the source mesh; for others in
    // the mesh itself.
    const bool skinned = c.skin_info && c.source_mesh;
    if (skinned) graphics::FlushPendingSkinUpdates();
    if (!c.mesh) return false;
    // Without vertex colours the container's alpha setter clones the mesh
    // with a diffuse colour (white) and uses the clone from then on.
    if (graphics::FindVertexElement(skinned ? *c.source_mesh : *c.mesh, gpu::declusage::color, 0) < 0 &&
        gpu::failed(c.SetAlpha(c.alpha)))
        return false;
    // Chosen only after the alpha setter has run, because that call can replace the mesh and leave
    // an earlier reference or element offset pointing at the old one.
    platform::mesh::mesh_t& m = skinned ? *c.source_mesh : *c.mesh;
    const std::int32_t colour = graphics::FindVertexElement(m, gpu::declusage::color, 0);
    const std::int32_t position = graphics::FindVertexElement(m, gpu::declusage::position, 0);
    if (colour < 0 || position < 0) return false;
    void* data = nullptr;
    if (gpu::failed(m.lock_vertex_buffer(0, data)) || !data) return false;
    auto* bytes = static_cast<std::uint8_t*>(data);
    const std::uint32_t n = m.vertex_count(), size = m.vertex_size();
    // The alphas as first taken are kept, so gradients never compound.
    if (c.base_colours.size() != n) {
        // A differing count means the colours were not yet taken for this vertex layout. They are
        // copied with memcpy because the colour sits at a byte offset within a vertex of variable
        // size.
        c.base_colours.resize(n);
        for (std::uint32_t v = 0; v < n; ++v)
            std::memcpy(&c.base_colours[v], bytes + std::size_t(v) * size + std::size_t(colour), 4);
    }
    const std::int32_t axis = std::clamp(holder.axis, 0, 2);
    const float low = holder.minimum[axis];
    const float extent = holder.maximum[axis] - low;
    for (std::uint32_t v = 0; v < n; ++v) {
        std::uint8_t* vertex = bytes + std::size_t(v) * size;
        float coordinate = 0;
        std::memcpy(&coordinate, vertex + std::size_t(position) + std::size_t(axis) * 4, 4);
        // A box flat along the axis has no gradient: every vertex at its
        // bottom, rather than a division by zero.
        const double u = extent > 0 ? double(coordinate - low) / double(extent) : 0.0;
        // b is the value where the curve gives 0 and a where it gives 1. With a = 1, b = 0.5 and
        // the curve at one half, the factor is 0.75, and a kept alpha of 200 becomes 150.
        double factor = double(holder.curve(u)) * double(holder.a - holder.b) + double(holder.b);
        // The comparison also sends a NaN from the curve to 0.
        factor = factor > 0 ? std::min(factor, 1.0) : 0.0;
        const std::uint32_t kept = c.base_colours[v];
        const std::int32_t alpha = AlphaByte(double(kept >> 24) * factor);
        const std::uint32_t written = EffectModelWithAlpha(kept, alpha);
        std::memcpy(vertex + std::size_t(colour), &written, 4);
    }
    (void)m.unlock_vertex_buffer();
    // The vertices no longer carry one alpha: the next uniform alpha must
    // rewrite them whatever it is.
    c.alpha = -1;
    return true;
}

// The presence of a curve selects between a gradient and one alpha. The holder's alphas, curve and
// axis must be set before the call.
void ApplyMeshAlpha(const EffectMesh& holder) {
    graphics::D3DObjFrame* root = RootFrame(holder);
    if (!root) return;
    (void)ForEachMeshContainer(root, [&holder](graphics::D3DObjMeshContainer& c) {
        if (holder.curve) return ApplyGradient(holder, c);
        return !gpu::failed(c.SetAlpha(AlphaByte(double(holder.a) * 255.0)));
    });
}

}  // namespace

bool LoadEffectMesh(EffectMesh& holder, std::int32_t category, const char16_t* name, bool force_new) {
    graphics::LoadEffectMesh(holder.map, DataFileNames, category, name, force_new);
    // The box starts inverted, so a holder without a model keeps minimum above maximum. The
    // gradient reads that as no extent instead of using the box of the mesh held before.
    for (int i = 0; i < 3; ++i) {
        holder.minimum[i] = FLT_MAX;
        holder.maximum[i] = -FLT_MAX;
    }
    if (graphics::D3DObjFrame* root = RootFrame(holder)) {
        math::vector3_t low{FLT_MAX, FLT_MAX, FLT_MAX}, high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
        (void)graphics::ComputeBoundingBoxMesh(root, low, high);
        holder.minimum[0] = low.x;
        holder.minimum[1] = low.y;
        holder.minimum[2] = low.z;
        holder.maximum[0] = high.x;
        holder.maximum[1] = high.y;
        holder.maximum[2] = high.z;
    }
    // Reports only that a map is held; the map may still lack a model, in which case the box
    // remains inverted.
    return holder.map != nullptr;
}

void SetEffectMeshAlpha(EffectMesh& holder, float alpha) {
    // Both ends must match: a gradient whose ends differ never passes for uniform, even if one end
    // equals the requested alpha.
    if (holder.a == alpha && holder.b == alpha) return;
    holder.a = holder.b = alpha;
    // Clearing the curve is what sends ApplyMeshAlpha down the uniform path after an earlier
    // gradient.
    holder.curve = nullptr;
    ApplyMeshAlpha(holder);
}

void SetEffectMeshAlphaGradient(EffectMesh& holder, float top, float bottom) {
    // Equal ends that match the current uniform alpha would look the same, so that case also
    // returns early and leaves the curve unset.
    if (holder.a == top && holder.b == bottom) return;
    holder.a = top;
    holder.b = bottom;
    holder.curve = EaseLinear;
    // The gradient is vertical whatever axis the holder had, so top and bottom refer to the y
    // extent of the box measured by LoadEffectMesh.
    holder.axis = 1;
    ApplyMeshAlpha(holder);
}
