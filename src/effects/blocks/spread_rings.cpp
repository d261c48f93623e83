/*
 * Builds sprites and ring models that spread and fade. The public makers are thin wrappers that
 * choose a shape, a growth curve and a few flags, while SpawnSpread and SpawnRing do the shared
 * set-up. Each object starts at its initial size, and one track carries it to its final size while
 * another fades its alpha late. Sprites go to CVertexMgr before their tracks are set, so the
 * returned pointer is tested before any field is touched. A ring is deleted at once if its
 * geometry cannot be built.
 */
#include "effects/blocks/spread_rings.h"

#include "effects/engine/effect_model.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/sprites.h"
#include "effects/engine/tracks.h"
#include "effects/engine/vertex_mgr.h"

namespace efEffect {

namespace {

constexpr float spread_rings_ground_axis[3] = {0, 1, 0};
constexpr float spread_rings_whole_picture[4] = {0, 0, 1, 1};
// Used for the ring models and also for the planes of SpawnSpreadPlaneSqrt, which takes no kind
// from its caller.
constexpr std::int32_t ring_kind = 5;
constexpr std::int32_t ring_segments = 32;
// The picture repeats this many times around a shock ring.
constexpr float ring_texture_repeats = 8.0f;

enum class spread_shape_t { billboard, plane };

// Alpha held until 70 % of the duration, then a linear fall to 0.
void SetLateFade(parameter_track_t<1>& alpha) {
    alpha.interpolator = TrackFadeInOut;
    alpha.curve = EaseLinear;
    // The two fractions are where the fade-in ends and where the fade-out begins. With 0 there is
    // no fade-in; a 2 s sprite holds its alpha until 1.4 s.
    alpha.first[0] = 0;
    alpha.second[0] = 0.7f;
}

// Both shapes share one path, since a CPrimitive is handled here through its CBillboard base; only
// the constructor and the depth test differ. Returns null if the manager did not take the sprite.
CBillboard* SpawnSpread(spread_shape_t shape, ease_curve_t growth, const char16_t* texture_name,
                        const float* position, double duration, float size, std::uint32_t color, std::int32_t kind) {
    SpriteInit init;
    const float no_size[2] = {0, 0};
    SpriteInit::Make(init, position, no_size, color, spread_rings_whole_picture, 0);
    CBillboard* const made = shape == spread_shape_t::plane ? new CPrimitive(init, kind, 0, spread_rings_ground_axis, duration)
                                                            : new CBillboard(init, duration, kind);
    CBillboard* sprite = CVertexMgr::AdoptWithTexture(texture_name, made);
    if (!sprite) return nullptr;
    sprite->size_track.interpolator = TrackLerp2;
    sprite->size_track.curve = growth;
    // The track runs from the initial size of 0 to this one. With the square root curve half the
    // size is reached at 1/4 of the duration, with the fourth root already at 1/16.
    sprite->size_track.first[0] = size;
    sprite->size_track.first[1] = size;
    SetLateFade(sprite->alpha_track);
    sprite->depth_test = shape == spread_shape_t::plane ? 1 : 0;
    return sprite;
}

CEffectModel* SpawnRing(const float* position, std::uint32_t inner_color, float size, std::uint32_t outer_color,
                        float texture_height, double duration) {
    EffectModelInit init;
    for (int i = 0; i < 3; ++i) {
        init.position[i] = position[i];
        // Starts as a point; the scale track below opens it.
        init.scale[i] = 0;
    }
    init.rotation = 0;
    init.top_color = inner_color;
    init.bottom_color = outer_color;
    init.rect[0] = 0;
    init.rect[1] = 0;
    init.rect[2] = ring_texture_repeats;
    init.rect[3] = texture_height;
    auto* ring = new CEffectModel(init, duration, ring_kind);
    // The top ring is the inner edge, the bottom ring the outer one.
    if (!ring->model.BuildRing(ring_segments, 0.5f, 1.0f)) {
        delete ring;
        return nullptr;
    }
    (void)LoadEffectTexture(ring->texture, u"effect06");
    ring->scale_track.interpolator = TrackLerp3;
    ring->scale_track.curve = EaseSqrt;
    ring->scale_track.first[0] = size;
    // Height stays 0 from start to end, which keeps the ring flat while X and Z grow.
    ring->scale_track.first[1] = 0;
    ring->scale_track.first[2] = size;
    SetLateFade(ring->alpha_track);
    float inner[4], outer[4];
    // The ramp takes colours as floats, so the packed ones are unpacked first. With the linear
    // curve the middle of the band is the even mix of both.
    ColorFloats(inner_color, inner);
    ColorFloats(outer_color, outer);
    (void)ring->model.SetColorRamp(inner, outer, EaseLinear);
    return ring;
}

}  // namespace

CBillboard* SpawnSpreadSprite(const char16_t* texture_name, const float* position, double duration, float size,
                              std::uint32_t color, std::int32_t kind) {
    return SpawnSpread(spread_shape_t::billboard, EaseRoot4, texture_name, position, duration, size, color, kind);
}

CBillboard* SpawnSpreadPlane(const char16_t* texture_name, const float* position, double duration, float size,
                             std::uint32_t color, std::int32_t kind) {
    return SpawnSpread(spread_shape_t::plane, EaseRoot4, texture_name, position, duration, size, color, kind);
}

CBillboard* SpawnSpreadSpriteSqrt(const char16_t* texture_name, const float* position, double duration,
                                  float size, std::uint32_t color, std::int32_t kind) {
    return SpawnSpread(spread_shape_t::billboard, EaseSqrt, texture_name, position, duration, size, color, kind);
}

// Passing a null axis keeps the ground axis given at construction.
CBillboard* SpawnSpreadPlaneSqrt(const char16_t* texture_name, const float* position, double duration,
                                 float size, std::uint32_t color, const float* axis) {
    CBillboard* sprite =
        SpawnSpread(spread_shape_t::plane, EaseSqrt, texture_name, position, duration, size, color, ring_kind);
    if (sprite && axis) {
        // The cast holds because the plane shape makes a CPrimitive in SpawnSpread; it would be
        // wrong for the billboard shape.
        auto* plane = static_cast<CPrimitive*>(sprite);
        // Copied as given, without normalising, so the caller's array need only last for this
        // call.
        for (int i = 0; i < 3; ++i) plane->axis[i] = axis[i];
        plane->orientation_mode = 1;
    }
    return sprite;
}

// Only success is reported, not the sprite, so a caller cannot delay its clock afterwards.
bool SpawnCirclePlane(const float* position, double duration, float start_size, float end_size,
                      std::uint32_t color, std::int32_t kind, std::uint8_t depth_test) {
    SpriteInit init;
    const float start[2] = {start_size, start_size};
    SpriteInit::Make(init, position, start, color, spread_rings_whole_picture, 0);
    auto* plane = CVertexMgr::AdoptWithTexture(u"circle_18", new CPrimitive(init, kind, 0, spread_rings_ground_axis, duration));
    if (!plane) return false;
    plane->size_track.interpolator = TrackLerp2;
    plane->size_track.curve = EaseLinear;
    // The end size may be smaller than the start, which makes the circle shrink. From 1 to 3 it is
    // 2 at half the duration.
    plane->size_track.first[0] = end_size;
    plane->size_track.first[1] = end_size;
    SetLateFade(plane->alpha_track);
    plane->depth_test = depth_test;
    return true;
}

CEffectModel* SpawnShockRing(const float* position, std::uint32_t inner_color, float size,
                             std::uint32_t outer_color, float texture_height, double duration) {
    CEffectModel* ring = SpawnRing(position, inner_color, size, outer_color, texture_height, duration);
    if (ring) {
        // Set after SpawnRing so that the two public rings can share it; SpawnShockRing2 leaves
        // both fields as the model set them.
        ring->face_camera = 1;
        ring->depth_test = 0;
    }
    return ring;
}

CEffectModel* SpawnShockRing2(const float* position, std::uint32_t inner_color, float size,
                              std::uint32_t outer_color, float texture_height, double duration) {
    return SpawnRing(position, inner_color, size, outer_color, texture_height, duration);
}

}  // namespace efEffect
