/*
 * Turns the triangles of a model into separate sprites that fly apart. The buffers are locked and
 * checked as a whole first, so a malformed model is refused before a shard exists. The vertices
 * are then copied out and placed, and their mean becomes the centre of the burst. A second pass
 * makes a sprite per face, gives it to the sprite manager and fills in its corners and tracks,
 * which do the moving from then on.
 */
#include "effects/blocks/ice_shards.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/engine/effect_model.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/sprites.h"
#include "effects/engine/tracks.h"
#include "effects/engine/vertex_mgr.h"
#include "olib/random.h"

namespace efEffect {

namespace {

namespace gpu = platform::gpu;
namespace math = platform::math;

constexpr float pi = 3.14159265f;
constexpr random_float_range_t ice_shards_unit_range{0, 1};

// Both buffers locked for reading, unlocked when it goes.
class locked_model_t {
public:
    // Locks the vertices, then the indices, and stops at the first failure. The constructor
    // reports nothing, so the caller has to test both pointers.
    explicit locked_model_t(model_buffers_t& b) : buffers_(b) {
        void* data = nullptr;
        const std::uint32_t vertex_bytes = b.vertices.count * b.vertices.stride;
        // A count the buffer does not hold fails the lock instead of
        // reading past it.
        if (!b.vertices.buffer || vertex_bytes == 0 ||
            gpu::failed(b.vertices.buffer->lock(0, vertex_bytes, &data, gpu::lock::nosyslock)))
            return;
        vertices_locked_ = true;
        vertices = static_cast<const std::uint8_t*>(data);
        // Cleared so that the vertex address cannot be taken for index data.
        data = nullptr;
        const std::uint32_t index_bytes = b.indices.count * b.indices.element_size;
        if (!b.indices.buffer || index_bytes == 0 ||
            gpu::failed(b.indices.buffer->lock(0, index_bytes, &data, gpu::lock::nosyslock)))
            return;
        indices_locked_ = true;
        indices = static_cast<const std::uint16_t*>(data);
    }
    // The flags record which locks succeeded, so a half finished constructor gives back just what
    // it took, in reverse order.
    ~locked_model_t() {
        if (indices_locked_) (void)buffers_.indices.buffer->unlock();
        if (vertices_locked_) (void)buffers_.vertices.buffer->unlock();
    }
    // A copy would unlock the same buffers a second time.
    locked_model_t(const locked_model_t&) = delete;
    locked_model_t& operator=(const locked_model_t&) = delete;

    const std::uint8_t* vertices = nullptr;
    const std::uint16_t* indices = nullptr;

private:
    // Held by reference for the unlock, so the model's buffers have to outlive this object.
    model_buffers_t& buffers_;
    bool vertices_locked_ = false, indices_locked_ = false;
};

}  // namespace

bool SpawnIceShards(C3DModel* model, const char16_t* texture_name, float distance, std::int32_t kind,
                    const math::matrix_t* world, const math::matrix_t* texture_matrix, double duration_factor) {
    if (!model || !model->buffers) return false;
    model_buffers_t& b = *model->buffers;
    // A longer stride is fine, since only the leading model_vertex_t is read; a shorter one would
    // read into the next vertex. The indices are read as 16-bit values, so another element size
    // cannot be used.
    if (b.vertices.stride < sizeof(model_vertex_t) || b.indices.element_size != 2) return false;
    // Held until the function returns, because the face loop still reads the indices.
    const locked_model_t locked(b);
    if (!locked.vertices || !locked.indices) return false;
    const std::uint32_t vertex_count = b.vertices.count, index_count = b.indices.count;
    // Whole faces only, and every index on a vertex of the buffer.
    if (index_count % 3 != 0) return false;
    // With 24 vertices the indices may run from 0 to 23. One bad index refuses the whole model, so
    // the loops below need no checks of their own.
    if (std::any_of(locked.indices, locked.indices + index_count,
                    [vertex_count](std::uint16_t i) { return i >= vertex_count; }))
        return false;

    std::vector<math::vector3_t> positions(vertex_count);
    std::vector<math::vector2_t> uvs(vertex_count);
    std::vector<std::uint32_t> colours(vertex_count);
    math::vector3_t sum{0, 0, 0};
    for (std::uint32_t i = 0; i < vertex_count; ++i) {
        model_vertex_t v;
        // Copied as bytes, since the buffer is raw memory stepped by its own stride, which need
        // not match the struct's size.
        std::copy_n(locked.vertices + std::size_t(i) * b.vertices.stride, sizeof v, reinterpret_cast<std::uint8_t*>(&v));
        const math::vector3_t p{v.x, v.y, v.z};
        const math::vector2_t t{v.u, v.v};
        // Placed before it is summed, so the centre and the flight directions are in the same
        // space as the shards.
        positions[i] = world ? math::transform_coord(p, *world) : p;
        uvs[i] = texture_matrix ? math::transform_coord(t, *texture_matrix) : t;
        colours[i] = v.diffuse;
        sum = sum + positions[i];
    }
    // A count of 0 has already failed the lock, so this never divides by zero. A corner stored
    // several times in the buffer weighs several times in the mean.
    const math::vector3_t centre = sum * (1.0f / float(vertex_count));

    for (std::uint32_t face = 0; face + 2 < index_count; face += 3) {
        const std::uint16_t* corner = locked.indices + face;
        // The face's own middle becomes the shard's position, and the corners are stored as
        // offsets from it.
        const math::vector3_t f = (positions[corner[0]] + positions[corner[1]] + positions[corner[2]]) * (1.0f / 3);
        const double duration = (0.7 + 0.6 * double(random_float(ice_shards_unit_range))) * duration_factor;
        const float a = 2 * pi * random_float(ice_shards_unit_range);
        const float b_angle = 2 * pi * random_float(ice_shards_unit_range);
        // The length is 1 for any two angles, as cos²a (cos²b + sin²b) + sin²a = 1. Evenly drawn
        // elevations crowd the axes toward straight up and down.
        const float axis[3] = {std::cos(a) * std::cos(b_angle), std::sin(a), std::cos(a) * std::sin(b_angle)};

        SpriteInit init;
        const float at[3] = {f.x, f.y, f.z}, half[2] = {1, 1}, whole[4] = {0, 0, 1, 1};
        SpriteInit::Make(init, at, half, 0xFFFFFFFFu, whole, 0);
        auto* shard = new CTriangle(init, duration, kind, 0, axis);
        // Once accepted, the shard belongs to the manager and must not be deleted here. A refused
        // one has used three random draws, a kept one uses five.
        if (!CVertexMgr::AddSprite(shard)) {
            delete shard;  // refused: never owned by a manager
            continue;
        }
        (void)LoadEffectTexture(shard->texture, texture_name);
        for (int k = 0; k < 3; ++k) {
            const math::vector3_t offset = positions[corner[k]] - f;
            shard->corners[k][0] = offset.x;
            shard->corners[k][1] = offset.y;
            shard->corners[k][2] = offset.z;
            shard->uv_offsets[k][0] = uvs[corner[k]].x;
            shard->uv_offsets[k][1] = uvs[corner[k]].y;
            shard->corner_colors[k] = colours[corner[k]];
        }
        // Distance varies by 0.7 to 1.3 per shard, so the burst has no hard edge: for a distance
        // of 2 the factors give 1.4 to 2.6.
        const math::vector3_t out = math::normalize(f - centre) * ((0.7f + 0.6f * random_float(ice_shards_unit_range)) * distance);
        shard->position_track.interpolator = TrackVelocity3;
        shard->position_track.curve = EaseSqrt;
        shard->position_track.first[0] = out.x;
        shard->position_track.first[1] = out.y;
        shard->position_track.first[2] = out.z;
        shard->rotation_track.interpolator = TrackVelocity1;
        shard->rotation_track.curve = EaseLinear;
        // A rate from -pi to pi, so shards turn either way and some hardly at all.
        shard->rotation_track.first[0] = 2 * pi * random_float(ice_shards_unit_range) - pi;
        shard->alpha_track.interpolator = TrackFadeInOut;
        shard->alpha_track.curve = EaseLinear;
        // No fade-in: the shards have to replace the model at full strength at once.
        shard->alpha_track.first[0] = 0;
        shard->alpha_track.second[0] = 0.7f;
    }
    return true;
}

}  // namespace efEffect
