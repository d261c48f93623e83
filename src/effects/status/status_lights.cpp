/*
 * Emits short-lived glows, rings and rising streaks around a point for as long as an effect runs.
 * CYinyang and CFlowerLight work alike: each update counts how many periods the step crossed and
 * creates that many sprites, which go to their managers and are not kept. Both use the same two
 * helpers for streaks and glows. CYinyang alternates strong and weak sprites through phase fields
 * that carry over between updates, while CFlowerLight uses fixed colours and can be moved,
 * resized, paused or ended through its setters. Neither update advances the effect's time itself.
 */
#include "effects/status/status_lights.h"

#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/engine/maker_parts.h"

namespace efEffect {

namespace status_lights {

// These periods against the sprites' lives set how many overlap: a disc every 0.03 s living 0.5 s
// keeps about 17 on screen, and a streak every 0.05 s living 1.2 s keeps about 24.
constexpr double disc_period = 0.03, ring_period = 0.7, streak_period = 0.05;
constexpr double flower_period = 0.1, flower_ring_period = 0.9;

// A sprite handed to its manager with its picture, the depth test left on;
// null when no manager takes it.
template <class sprite_t>
sprite_t* Give(const char16_t* picture, sprite_t* sprite) {
    return CVertexMgr::AdoptWithTexture(picture, sprite) ? sprite : nullptr;
}

// Grey 0x808080 under the alpha.
std::uint32_t Grey(std::uint32_t alpha) { return alpha << 24 | 0x808080u; }

}  // namespace status_lights

// Starts on a ring around the centre and moves up and slightly outward. With size 2 and draws of
// 0.5 the start radius is 1.71, the end radius 1.125 times that, about 1.92, and the rise 2.25.
// The draws run width, radius, angle, rise, all before the null test.
void SpawnRisingStreak(const float* centre, float size, std::uint32_t colour, std::int32_t kind) {
    const float w = (0.2f + 0.2f * parts::Unit()) * size;
    const float m = 0.9f * (0.9f + 0.1f * parts::Unit());
    const float c = float(parts::two_pi_f) * parts::Unit();
    const float r = m * size;
    const float start[3] = {centre[0] + r * std::cos(c), centre[1], centre[2] + r * std::sin(c)};
    auto* streak = status_lights::Give(
        u"ball_03", new CPrimitive(parts::Init(start, 0.1f * w, 2 * w, colour), kind, 1, parts::up_axis, 1.2));
    const float end[3] = {centre[0] + 1.125f * r * std::cos(c), centre[1] + 0.5f * size * (1.8f + 0.9f * parts::Unit()),
                          centre[2] + 1.125f * r * std::sin(c)};
    if (!streak) return;
    parts::Toward(streak->position_track, TrackLerp3, EaseLinear, end);
    parts::Fade(*streak, 0.2f, 0.8f);
    // The quad's axis is set to its direction of travel, so the streak points along its path. With
    // a size of 0 start and end coincide; the length test then leaves a zero axis instead of
    // dividing by zero.
    float along[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const float length = std::sqrt(along[0] * along[0] + along[1] * along[1] + along[2] * along[2]);
    if (length > 0)
        for (float& a : along) a /= length;
    for (int i = 0; i < 3; ++i) streak->axis[i] = along[i];
    streak->face_camera = 1;
}

// Unlike the streak, which starts near the rim, this starts at a random distance within the radius
// and climbs straight up by 2.25 sizes for a draw of 0.5. The sprite is twice as tall as it is
// wide.
void SpawnRisingGlow(const float* centre, float size, std::uint32_t colour, const char16_t* picture,
                     std::int32_t kind) {
    const float c = float(parts::two_pi_f) * parts::Unit();
    const float d = parts::Unit() * size;
    const float at[3] = {centre[0] + d * std::cos(c), centre[1], centre[2] + d * std::sin(c)};
    const float z = (0.2f + 0.2f * parts::Unit()) * size;
    auto* glow = status_lights::Give(picture, new CBillboard(parts::Init(at, z, 2 * z, colour), 1.4, kind));
    const float top[3] = {at[0], at[1] + (2 + 0.5f * parts::Unit()) * size, at[2]};
    if (!glow) return;
    parts::Toward(glow->position_track, TrackLerp3, EaseLinear, top);
    parts::Fade(*glow, 0.1f, 0.7f);
}

// --- CYinyang ---

CYinyang::CYinyang(const float* position_, const float* axis_, float size_)
    : CEffect(effect_kind_logic, 1, 1, 0, register_reuse_slot), size(size_) {
    for (int i = 0; i < 3; ++i) position[i] = position_[i];
    const float length = std::sqrt(axis_[0] * axis_[0] + axis_[1] * axis_[1] + axis_[2] * axis_[2]);
    float square = 0;
    for (int i = 0; i < 3; ++i) {
        // The axis is scaled to length 1, so (3, 0, 4) becomes (0.6, 0, 0.8), and a zero vector
        // stays zero for the test below.
        axis[i] = length > 0 ? axis_[i] / length : 0;
        square += axis[i] * axis[i];
    }
    // A usable axis has a squared length of about 1. The test is written negated so that NaN, as
    // from an infinite component, falls into the branch too and gives straight up, just as a zero
    // axis does.
    if (!(square >= 0.9f)) {
        axis[0] = axis[2] = 0;
        axis[1] = 1;
    }
}

bool CYinyang::Update(double dt) {
    namespace sl = status_lights;
    const double t = time;
    const float s = size;
    for (std::int32_t i = 0, n = IntervalCrossings(t, dt, sl::disc_period); i < n; ++i) {
        // The starting turn follows the clock at 0.5 rad/s, so successive discs carry the rotation
        // on. Discs made in one step are set 0.015 rad apart: at t = 1 with dt = 0.06 the first
        // two start at 0.47 and 0.485.
        const float r0 = float(0.5 * (t - dt + sl::disc_period * i));
        auto* disc = sl::Give(u"yinyang", new CPrimitive(parts::Init(position, 0.9f * s, 0.9f * s, 0x24FFFFFFu, r0),
                                                         2, 1, axis, 0.5));
        if (!disc) continue;
        const float turned[1] = {r0 + 0.1f};
        parts::Toward(disc->rotation_track, TrackLerp1, EaseLinear, turned);
        parts::Fade(*disc, 0.3f, 0.7f);
    }
    const float grown[2] = {1.2f * s, 1.2f * s};
    for (std::int32_t n = IntervalCrossings(t, dt, sl::ring_period); n > 0; --n) {
        // Rings come in pairs, one around the axis and one billboard, which share strength and
        // kind. The phase flips once per pair, even when a sprite is refused, so strong and weak
        // keep alternating.
        const bool strong = ring_phase == 0;
        const std::int32_t kind = strong ? 6 : 5;
        auto* flat = sl::Give(u"circle_04", new CPrimitive(parts::Init(position, 0.8f * s, 0.8f * s,
                                                                       sl::Grey(strong ? 224 : 112)),
                                                           kind, 1, axis, 2.4));
        if (flat) {
            parts::Toward(flat->size_track, TrackLerp2, EaseSqrt, grown);
            parts::Fade(*flat, 0.1f, 0.7f);
        }
        auto* ring = sl::Give(
            u"circle_11", new CBillboard(parts::Init(position, 0.8f * s, 0.8f * s, sl::Grey(strong ? 160 : 80)), 2.4,
                                         kind));
        if (ring) {
            parts::Toward(ring->size_track, TrackLerp2, EaseSqrt, grown);
            parts::Fade(*ring, 0.1f, 0.7f);
        }
        ring_phase ^= 1;
    }
    // One count serves both loops, giving one glow per streak. All streaks are made before the
    // first glow, and merging the loops would change the order of the random draws.
    const std::int32_t streaks = IntervalCrossings(t, dt, sl::streak_period);
    for (std::int32_t n = streaks; n > 0; --n) {
        const bool strong = streak_phase == 0;
        streak_phase ^= 1;
        SpawnRisingStreak(position, s, sl::Grey(strong ? 240 : 96), strong ? 6 : 5);
    }
    for (std::int32_t n = streaks; n > 0; --n) {
        const bool strong = glow_phase == 0;
        glow_phase ^= 1;
        SpawnRisingGlow(position, s, sl::Grey(strong ? 90 : 60), strong ? u"ball_03" : u"ball_02", strong ? 6 : 5);
    }
    return true;
}

// --- CFlowerLight ---

CFlowerLight::CFlowerLight(const float* position_, float size_)
    : CEffect(effect_kind_logic, 1, 1, 0, register_by_kind), size(size_) {
    for (int i = 0; i < 3; ++i) position[i] = position_[i];
}

// Sprites already made are left where they are; only those emitted later use the new point.
void CFlowerLight::SetPosition(const float* position_) {
    for (int i = 0; i < 3; ++i) position[i] = position_[i];
}
void CFlowerLight::SetScale(float size_) { size = size_; }
// Hiding takes effect at the next update, so showing the light again before then cancels it.
void CFlowerLight::SetVisible(std::int32_t shown) { hidden = shown == 0; }
void CFlowerLight::SetActive(bool active_, std::uint32_t) { active = active_; }

bool CFlowerLight::Update(double dt) {
    namespace sl = status_lights;
    // Hidden is tested before active, so a paused light can still be ended. While paused it stays
    // alive but emits nothing, and the periods that pass are not made up later, since only the
    // current step is counted.
    if (hidden) return false;
    if (!active) return true;
    const double t = time;
    const float s = size;
    const std::int32_t steps = IntervalCrossings(t, dt, sl::flower_period);
    for (std::int32_t n = steps; n > 0; --n) {
        // One set of start values feeds both a flat and an upright sprite, so the pair matches. At
        // 0.1 s apart and 0.5 s long, about five pairs overlap.
        const SpriteInit glow = parts::Init(position, 0.9f * s, 0.9f * s, 0x28969632u);
        if (auto* flat = sl::Give(u"circle_02", new CPrimitive(glow, 5, 0, parts::up_axis, 0.5)))
            parts::Fade(*flat, 0.1f, 0.7f);
        if (auto* upright = sl::Give(u"circle_02", new CBillboard(glow, 0.5, 5))) parts::Fade(*upright, 0.1f, 0.7f);
    }
    const float grown[2] = {1.2f * s, 1.2f * s};
    for (std::int32_t n = IntervalCrossings(t, dt, sl::flower_ring_period); n > 0; --n) {
        const SpriteInit ring = parts::Init(position, 0, 0, 0x3C969632u);
        if (auto* flat = sl::Give(u"circle_11", new CPrimitive(ring, 5, 0, parts::up_axis, 2.4))) {
            parts::Toward(flat->size_track, TrackLerp2, EaseSqrt, grown);
            parts::Fade(*flat, 0.1f, 0.7f);
        }
        if (auto* upright = sl::Give(u"circle_11", new CBillboard(ring, 2.4, 5))) {
            parts::Toward(upright->size_track, TrackLerp2, EaseSqrt, grown);
            parts::Fade(*upright, 0.1f, 0.7f);
        }
    }
    // Streaks and glows reuse the glow discs' step count, so each 0.1 s crossing brings one of
    // each, with all streaks drawn from the random engine first.
    for (std::int32_t n = steps; n > 0; --n) SpawnRisingStreak(position, s, 0x78969632u, 5);
    for (std::int32_t n = steps; n > 0; --n) SpawnRisingGlow(position, s, 0x5D969632u, u"ball_02", 5);
    return true;
}

}  // namespace efEffect
