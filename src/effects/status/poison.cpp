/*
 * Builds the poison looks out of short-lived sprites, smoke and sparks. CBatPoison works over
 * time: its Update counts fixed steps of the clock and hands each to SmokeStep or BubbleStep,
 * depending on the cloud's age. The Spawn functions run through once and spread their sprites over
 * time by giving each a later start. The composites at the end choose sizes, colours and cues for
 * those builders. All random values come from one shared engine, so moving a statement that draws
 * changes every value drawn after it.
 */
#include "effects/status/poison.h"

#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/engine/maker_parts.h"
#include "effects/spells/combo_aria.h"
#include "effects/spells/spell_parts.h"

namespace efEffect {

namespace poison {

// The bubble sheet: 2 x 2 cells, four frames once over a second, then the
// last held.
void BubbleFrames(CBBSprite& bubble) {
    // The four frames share the 1.0 s period, a quarter of a second each, which matches the one
    // second that Bubble gives the sprite.
    bubble.anim.mode = 2;
    bubble.anim.period = 1.0;
    bubble.anim.cell_width = bubble.anim.cell_height = 0.5f;
    bubble.anim.columns = 2;
    bubble.anim.count = 4;
    bubble.anim.first = 0;
    bubble.anim.curve = EaseLinear;
}

// A rising "bubble_00" of one second at the point, without the depth test;
// null when its manager refused it.
CBBSprite* Bubble(const float* at, float size, std::uint32_t colour, std::int32_t kind, float rise, double delay) {
    auto* bubble = parts::Adopt(u"bubble_00", new CBBSprite(parts::Init(at, size, size, colour), 1.0, kind), delay);
    // A refused bubble comes back as null, so this test has to stand before the frames and tracks
    // are written.
    if (!bubble) return nullptr;
    BubbleFrames(*bubble);
    const float top[3] = {at[0], at[1] + rise, at[2]};
    parts::Toward(bubble->position_track, TrackLerp3, EaseLinear, top);
    parts::Fade(*bubble, 0.1f, 0.7f);
    return bubble;
}

// The sparks of ids 713 and 395 at P raised by H.
void GreenSparks(const float* p, float h) {
    const float q[3] = {p[0], p[1] + h, p[2]};
    // The value returned here becomes the start delay of the two bursts below, so this call must
    // come first. h serves twice, as the lift above P and as the scale of all three bursts.
    const double e = SpawnHitSparkTriple(q, 0x8C64FA14u, h, float(5 * parts::pi_f / 4), 0xC864FA14u);
    SpawnBallSparks(q, 0x8C32C832u, 0.15f, 1.1f * h, 8, 0.6, e);
    SpawnSlashHit(q, 0xF0145014u, 1.2f * h, 12, 0.5f, 0.8, e);
}

}  // namespace poison

// ---------------------------------------------------------------- CBatPoison

CBatPoison::CBatPoison(const float* centre_, float size_, float height_factor_, std::uint32_t smoke_colour_,
                       std::uint32_t bubble_colour_, std::int32_t bubble_kind_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      centre{centre_[0], centre_[1], centre_[2]},
      size(size_),
      height_factor(height_factor_),
      smoke_colour(smoke_colour_),
      bubble_colour(bubble_colour_),
      bubble_kind(bubble_kind_) {
    (void)held.HoldTexture(u"smoke_00");
}

// Places one trio on a random shell round a point 5 size * height_factor above the centre. The
// drift takes back half of the sideways offset, so the smoke closes in on the axis while it sinks.
void CBatPoison::SmokeStep() {
    float v[3];
    parts::Direction(v);
    // The spread runs from 3 down to 1, so no trio starts right at the middle of the shell.
    const float k = 3 - 2 * parts::Unit();
    const float a = size, h = height_factor;
    const float offset[3] = {k * v[0] * a, (k * v[1] + 5) * a * h, k * v[2] * a};
    const float c = (1 + parts::Unit()) * a;
    // The fall is scaled by the height factor but not by the size: at 0.6 it lies between -1.8 and
    // -3 for a cloud of any size.
    const float drift[3] = {-offset[0] / 2, (-3 - 2 * parts::Unit()) * h, -offset[2] / 2};
    const float at[3] = {centre[0] + offset[0], centre[1] + offset[1], centre[2] + offset[2]};
    (void)SpawnSmokeTrio(at, smoke_colour, c, drift, 0, 1);
}

// Works like SmokeStep but wider, with a spread of 2 to 6, and lower, round a point 2.5 size *
// height_factor up. With a spread of 6, a direction pointing straight down puts the bubble 3.5 of
// those units below the centre.
void CBatPoison::BubbleStep() {
    float v[3];
    parts::Direction(v);
    const float k = 6 - 4 * parts::Unit();
    const float a = size, h = height_factor;
    const float at[3] = {centre[0] + k * v[0] * a, centre[1] + (k * v[1] + 2.5f) * a * h, centre[2] + k * v[2] * a};
    const float w = (0.3f + 0.2f * parts::Unit()) * a;
    const float rise = (1.5f + parts::Unit()) * a * h;
    (void)poison::Bubble(at, w, bubble_colour, bubble_kind, rise, 0);
}

bool CBatPoison::Update(double dt) {
    const double t = time;
    // The phase is read once, before the loop. A call at t = 0.59 that crosses three multiples of
    // 0.04 makes three smoke trios and no bubble.
    const bool smoke = t < smoke_time;
    for (std::int32_t n = parts::Crossings(t, dt, step_interval); n > 0; --n) {
        if (smoke)
            SmokeStep();
        else
            BubbleStep();
    }
    // The loop has already run by now, so the call that ends the cloud can still leave bubbles
    // behind.
    return t < end_time;
}

// The constructor registers the cloud, so callers may ignore the returned pointer, as the recipes
// below do.
CBatPoison* SpawnBatPoison29(const float* p, float s) {
    auto* cloud = new CBatPoison(p, s / 3, 0.6f, 0xA032C832u, 0x7832C832u, parts::sprite_kind);
    parts::Cues({u"ef072", u"ef807z"});
    return cloud;
}

// ------------------------------------------------------------ ball fountain

void SpawnBallFountain(const float* p, std::uint32_t c, float s, double delay) {
    // The alpha is cut to a whole number: 0x78 is 120, and 60 % of it gives 72, or 0x48. The
    // colour track later brings it back up to the full alpha of c.
    const std::uint32_t base = parts::WithAlpha(c, std::uint32_t(double(c >> 24) * 0.6));
    float target[4];
    ColorFloats(c, target);
    for (int i = 0; i < 30; ++i) {
        float at[3];
        const double angle = parts::two_pi_f * parts::Unit();
        // The distance is drawn evenly along the radius, not over the area, so the streaks stand
        // closer together near P.
        parts::AtAngle(p, angle, parts::Unit() * s, at);
        const float w = (0.2f + 0.2f * parts::Unit()) * s;
        // The rise lies between 6 s and 7.5 s. All four draws are done before the manager is
        // asked, so a refused streak leaves the values of the later ones unchanged.
        const float rise = 3 * (2 + 0.5f * parts::Unit()) * s;
        auto* streak = parts::Adopt(u"ball_02", new CBillboard(parts::Init(at, w, 2 * w, base), 0.7, parts::sprite_kind),
                                    delay + 0.01 * i);
        if (!streak) continue;
        const float top[3] = {at[0], at[1] + rise, at[2]};
        parts::Toward(streak->position_track, TrackLerp3, EaseSquare, top);
        const float grown[2] = {3 * w, 6 * w};
        parts::Toward(streak->size_track, TrackLerp2, EaseLinear, grown);
        parts::Toward(streak->color_track, TrackLerp4, EaseLinear, target);
        parts::Fade(*streak, 0.1f, 0.7f);
        streak->depth_test = 1;
    }
}

// ------------------------------------------------------------ bubble cloud

void SpawnSmoke363(const float* p, std::uint32_t c, float s, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        // n is only divided by inside the loop, so a count of 0 makes no bubbles and still gives
        // the smoke below.
        const float f = float(i) / float(n);
        const float a = float(parts::two_pi_f) * parts::Unit();
        // The square root spreads the bubbles evenly over the disc's area. With n = 60, bubble 0
        // sits on the axis and bubble 15 at half the full radius, since sqrt(0.25) = 0.5.
        const float r = 4 * std::sqrt(f) * s / 3;
        const float at[3] = {p[0] + r * std::cos(a), p[1] + 2.5f * parts::Unit() * s / 3, p[2] + r * std::sin(a)};
        const float w = (0.15f + 0.1f * parts::Unit()) * s / 3;
        const float rise = (1.5f + parts::Unit()) * s / 6;
        (void)poison::Bubble(at, w, c, parts::sprite_kind, rise, 0.02 * i);
    }
    (void)SpawnSmokePuff(p, c, s, nullptr, 0);
    for (const float size : {0.6f * s, 0.8f * s, s, s}) (void)SpawnSmoke140(p, c, size, nullptr, 0.4);
}

// ------------------------------------------------------------- whirlwind

bool SpawnOrbitRing(const float* q, float w0, float w1, float radius, float b, double d, double delay) {
    const float r = float(parts::two_pi_f) * parts::Unit();
    float rect[4];
    spell::MirroredRect(rect);
    auto* ring = CVertexMgr::AdoptWithTexture(
        u"wind_00", new CPrimitive(parts::Init(q, w0, w0, 0x50C86432u, r, rect), parts::sprite_kind, 0,
                                   parts::up_axis, d));
    if (!ring) return false;
    // Zero alpha keeps the ring from showing at its start place while its clock is still below
    // zero.
    ring->color = 0x00C86432u;
    ring->time = -delay;
    ring->position_track.interpolator = TrackSpiral3;
    ring->position_track.curve = EaseLinear;
    // These are not points in space: the spiral track reads an angle first and a radius last.
    // Equal radii at both ends make it a plain circle. For d = 1.5 the angle grows by 12 pi, six
    // turns.
    const float from[3] = {b, 0, radius};
    const float to[3] = {float(b + 4 * parts::two_pi_f * d), 0, radius};
    for (int i = 0; i < 3; ++i) {
        ring->position_track.first[i] = from[i];
        ring->position_track.second[i] = to[i];
    }
    const float grown[2] = {w1, w1};
    parts::Toward(ring->size_track, TrackLerp2, EaseSquare, grown);
    // The end angle grows with d, so rings of different durations still spin at the same speed.
    const float turned[1] = {float(r + parts::two_pi_f * d)};
    parts::Toward(ring->rotation_track, TrackLerp1, EaseLinear, turned);
    parts::Fade(*ring, 0.2f, 0.8f);
    ring->depth_test = 1;
    return true;
}

void SpawnRecipe35(const float* p, float s1, float s2, double delay) {
    // Ring i of one cone sits at u of the height and ring i of the other at 1 - u, so one widens
    // upward and the other downward. At i = 30 both are at s2 / 2, sized 0.55 to 0.7 s1.
    for (int i = 0; i < 60; ++i) {
        const float u = float(i) / 60;
        const float size = (1.1f + 0.3f * parts::Unit()) * s1 * u;
        // The circling radius is 0 at u = 0 and largest, s1 / 5, at half height, so the cones
        // swing out most in the middle.
        const float q = float(std::sin(parts::pi_f * u)) * s1 / 5;
        const float b = float(2 * parts::two_pi_f) * u;
        const double d = 1.2 + 0.3 * parts::Unit();
        const float up[3] = {p[0], p[1] + u * s2, p[2]};
        const float down[3] = {p[0], p[1] + (1 - u) * s2, p[2]};
        (void)SpawnOrbitRing(up, size, size, q, b, d, delay);
        (void)SpawnOrbitRing(down, size, size, q, b, d, delay);
    }
    parts::Cues({u"ef073", u"ef810", u"ef098"}, delay);
}

// ------------------------------------------------------------- composites

void SpawnComboFountain(const float* p, float s, combo_look_t silent, combo_look_t sounding, std::uint32_t fountain,
                        double delay) {
    (new CCombo(s, p, silent.first, silent.second, 0, silent.kind))->time = -delay;
    (new CCombo(s, p, sounding.first, sounding.second, 1, sounding.kind))->time = -delay;
    // The fountain takes the same delay as the two flashes, whose clocks were set back by hand, so
    // all of them start together.
    SpawnBallFountain(p, fountain, s, delay);
    parts::Cues({u"ef082", u"ef109"}, delay);
}

void SpawnRecipe30(const float* p, float s) {
    (void)SpawnBatPoison29(p, s);
    SpawnBallFountain(p, 0x7832C832u, 0.6f * s, 0);
    parts::Cue(u"ef098");
}

void SpawnRecipe31(const float* p, float s) {
    // With 60 bubbles 0.02 s apart, the last one starts 1.18 s after the call.
    SpawnSmoke363(p, 0xA032C832u, s, 60);
    parts::Cues({u"ef072", u"ef807z", u"ef098", u"ef077b"});
}

void SpawnSmoke32(const float* p, float s) {
    // The fixed 2 keeps the cloud visible for small units: s = 0 gives 2, s = 5 gives 5 and s = 10
    // gives 8.
    const float big = 0.6f * s + 2;
    (void)SpawnBatPoison29(p, big);
    SpawnBallFountain(p, 0x7832C832u, 0.6f * big, 0);
    parts::Cue(u"ef098");
    (void)SpawnSmoke140(p, 0xA032C832u, big, nullptr, 0.4);
    parts::Cue(u"ef098");
}

void SpawnRecipe713(const float* p, float s) {
    // The sparks burst at height s above P, while the cloud below is built round P itself.
    poison::GreenSparks(p, s);
    parts::Cue(u"sb020");
    (void)SpawnBatPoison29(p, 0.6f * s + 2);
}

void SpawnSmoke395(const float* p, float s) {
    poison::GreenSparks(p, 1.4f * s);
    parts::Cues({u"sb020", u"sb023"});
    SpawnSmoke32(p, s);
}

}  // namespace efEffect
