/*
 * Turns a few long-lived effects into many short-lived sprites: crosses that rain down or rise in
 * pairs, scrolling light pillars and rings of wind. An effect's Update works from its clock after
 * the step and the step's length, counts how many multiples of a period lie between, and spawns
 * that many sprites, so a slow frame catches up. The sprites get their motion, size and colour
 * tracks when they are made and are not touched again here. Random draws come from one shared
 * sequence, so their order is part of the result. Start delays are made by setting an effect's
 * clock below zero after construction.
 */
#include "effects/status/cure_revival.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/balls_crosses.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/heal_cross.h"
#include "effects/spells/wind.h"

namespace efEffect {

namespace cure_revival {

// The multiples of `period` passed by the step that lie at or below
// `until`, t the clock after the step: a long step makes every one of them.
std::int32_t PassedUntil(double t, double dt, double period, double until) {
    // A step that began at or past the end has nothing left to count; without this exit the span
    // below would be zero or negative.
    if (t - dt >= until) return 0;
    const double end = std::min(t, until);
    // The step is cut off at `until` while keeping its start: t = 1.03, dt = 0.05 and until = 1
    // count over the last 0.02 s, from 0.98 to 1.
    return IntervalCrossings(end, end - (t - dt), period);
}

// A light pillar of "effect01" standing `lift` above P, 0.5 s wide and
// growing to (1.2 s, -height), its picture scrolling sideways by `scroll`
// per second. Null when no manager takes it.
CPrimitive* Pillar(const float* p, float s, float lift, float height, std::uint32_t color, double duration,
                   float scroll) {
    static constexpr float rect[4] = {0, 0.01f, 1, 1};
    const float at[3] = {p[0], p[1] + lift, p[2]};
    SpriteInit init = parts::Init(at, 0.5f * s, 0, color, 0, rect);
    init.anchor[1] = 1;
    auto* pillar = parts::Adopt(u"effect01", new CPrimitive(init, parts::sprite_kind, 1, parts::up_axis, duration), 0);
    if (!pillar) return nullptr;
    pillar->face_camera = 1;
    const float grown[2] = {1.2f * s, -height};
    parts::Toward(pillar->size_track, TrackLerp2, EaseRoot4, grown);
    // Both horizontal edges of the picture rectangle move at the same rate, so the picture slides
    // without being stretched.
    const float rate[4] = {scroll, 0, scroll, 0};
    parts::Toward(pillar->rect_track, TrackVelocity4, EaseLinear, rate);
    parts::Fade(*pillar, 0.2f, 0.8f);
    return pillar;
}

// A falling, turning, flickering "cross_00" of the rain: (0.15 to 0.3) x
// `cross` across, `reach` (a radius draw) out from P, dropping from
// (5 to 6) x `fall` above it by as much again. Draws: duration, size,
// rotation, angle, radius, height, [the colour's], drop, spin sign word,
// spin, flicker word.
template <class tint_t>
void RainCross(const float* p, float cross, float near, float far, float fall, tint_t tint) {
    const double duration = 1.2 + 0.6 * RandomUnit();
    const float w = (0.15f + 0.15f * parts::Unit()) * cross;
    const float r = float(parts::two_pi_f) * parts::Unit();
    const double a = parts::two_pi_f * parts::Unit();
    const float q = far - (far - near) * parts::Unit();
    float at[3];
    parts::AtAngle(p, a, q, at);
    at[1] += (5 + parts::Unit()) * fall;
    // The colour is drawn here, between the start height and the drop; a tint that makes draws of
    // its own shifts the ones after it.
    const std::uint32_t color = tint();
    auto* sprite = CVertexMgr::AdoptWithTexture(
        u"cross_00", new CBillboard(parts::Init(at, w, w, color, r), duration, parts::sprite_kind));
    const float down[3] = {at[0], at[1] - (5 + parts::Unit()) * fall, at[2]};
    const float k = (xorshift128_next() & 1) ? -1.0f : 1.0f;
    // The cross turns by between half a turn and a full one, in the direction of k, from its
    // random starting angle.
    const float spin[1] = {r + k * (float(parts::two_pi_f) - parts::Unit() * float(parts::pi_f))};
    const float peak[1] = {float(100 + xorshift128_next() % 100) / 255.0f};
    // The test waits until the last draw has been made, so a sprite that could not be had leaves
    // the random sequence as it would have been.
    if (!sprite) return;
    parts::Toward(sprite->position_track, TrackLerp3, EaseSquare, down);
    parts::Toward(sprite->rotation_track, TrackLerp1, EaseLinear, spin);
    parts::Toward(sprite->alpha_track, TrackLerp1, EaseAbsSin10, peak);
}

// A channel of the fortune's light colours as a byte: 255 from 1 up, 0 at
// or below 0, else rounded.
std::uint32_t ChannelByte(float c) {
    if (c >= 1) return 255;
    if (c <= 0) return 0;
    return std::uint32_t(c * 255 + 0.5f);
}

// Splits a colour into floats and lifts red, green and blue by 0.3, so they may pass 1: a channel
// of 200 becomes about 1.08. They stay unclamped here, and ChannelByte cuts them to 255 after the
// blend. Alpha is not lifted.
void LightColour(std::uint32_t argb, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = float((argb >> (16 - 8 * i)) & 0xFF) / 255 + 0.3f;
    out[3] = float(argb >> 24) / 255;
}

}  // namespace cure_revival

// --- CCureBadStatus ---

CCureBadStatus::CCureBadStatus(const float* centre_, float size, std::uint32_t color_, float spread_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      centre{centre_[0], centre_[1], centre_[2]},
      scale(size / 4),
      spread(spread_),
      color(color_),
      coloured((color_ & 0x00FFFFFFu) != 0) {
    for (const char16_t* name : {u"ball_03", u"cross_00"}) (void)held.HoldTexture(name);
    parts::Cue(u"ef109");
}

// Makes one cross and one ball that share a duration and a base size, the cross four times as wide
// as the ball. Each finds its own place, so the two do not travel together.
void CCureBadStatus::Pair() {
    const double d = (0.4 + 0.2 * RandomUnit()) / 1.7;
    const float b = (0.5f + 0.2f * parts::Unit()) * scale;
    struct sprite_t {
        const char16_t* picture;
        float size;
    };
    for (const sprite_t& w : {sprite_t{u"cross_00", 2 * b}, sprite_t{u"ball_03", 0.5f * b}}) {
        float at[3];
        // A spread above 1 scatters the sprites over a disc of that radius, 2.8 to 6.8 scale above
        // the centre once the lift below is added. Otherwise they lie within 4 scale of a point
        // 2.8 scale above the centre.
        if (spread > 1) {
            const double a = parts::two_pi_f * parts::Unit();
            // The square root spreads the points evenly over the disc's area; a plain draw would
            // crowd them at the middle.
            parts::AtAngle(centre, a, spread * std::sqrt(parts::Unit()), at);
            // Drawn in a statement of its own because C++ does not fix which of two calls in one
            // expression runs first, and the height depends on which draw goes under the root.
            const float u = parts::Unit();
            at[1] = centre[1] + 4 * scale * u * std::sqrt(parts::Unit());
        } else {
            float v[3];
            parts::Direction(v);
            const float reach = 4 * scale * std::sqrt(parts::Unit());
            for (int i = 0; i < 3; ++i) at[i] = centre[i] + v[i] * reach;
        }
        at[1] += 2.8f * scale;
        const float up[3] = {at[0], at[1] + (4 + 2 * parts::Unit()) * scale, at[2]};
        // A colour whose red, green and blue are all zero takes kind 2 in place of 5, whatever its
        // alpha.
        auto* sprite = parts::Adopt(w.picture,
                                    new CBBAfter(parts::Init(at, w.size, w.size, color), d, coloured ? 5 : 2), 0);
        if (!sprite) continue;
        // The sprite lives for (0.4 to 0.6) / 1.7 s, so 4 to 6 of these intervals fit into its
        // life.
        sprite->interval = 1.0 / 17;
        sprite->after_duration = d;
        parts::Toward(sprite->position_track, TrackLerp3, EaseSquare, up);
        const float turns[1] = {float(3 * parts::two_pi_f)};
        parts::Toward(sprite->rotation_track, TrackLerp1, EaseSquare, turns);
        parts::Fade(*sprite, 0.2f, 0.7f);
    }
}

bool CCureBadStatus::Update(double dt) {
    // The same test as in Pair: a cure spread over a disc makes three pairs per period, the
    // compact one a single pair.
    const std::int32_t steps = IntervalCrossings(time, dt, step_period) * (spread > 1 ? 3 : 1);
    for (std::int32_t i = 0; i < steps; ++i) Pair();
    return time < lifetime;
}

// --- CRevival ---

CRevival::CRevival(const float* centre_, std::int32_t crosses_, float big_cross_, std::uint8_t bright_, float size_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      centre{centre_[0], centre_[1], centre_[2]},
      size(size_),
      crosses(crosses_),
      big_cross(big_cross_),
      bright(bright_) {
    const std::uint32_t glow = bright ? 0x50FFFFFFu : 0x505A5AE6u;
    for (float scroll : {0.5f, -0.5f}) (void)cure_revival::Pillar(centre, size, 9.6f * size, 6 * size, glow, 1.8, scroll);
    parts::Cue(u"ef107");
}

// Runs once, from the step that crosses burst_time. The big cross stands alone at the centre; the
// others come two per count, so crosses = 3 gives six.
void CRevival::Burst() {
    if (big_cross > 0) {
        const float at[3] = {centre[0], centre[1] + 0.5f * size, centre[2]};
        MakeHealCross(0, at, 0xC8FFFFFFu, 1.5, 4 * big_cross, 0);
    }
    for (std::int32_t j = 0; j < crosses; ++j)
        for (float factor : {2.0f, 4.0f}) {
            const double k = parts::Uniform(1.0f, 1.5f);
            float v[3];
            parts::Direction(v);
            // The distance of 3 to 6 and the 2.5 rise of the middle are fixed lengths, unlike the
            // crosses' widths, which follow `size`.
            const float reach = (1 + parts::Unit()) * 3;
            const float at[3] = {centre[0] + v[0] * reach, centre[1] + 2.5f + v[1] * reach, centre[2] + v[2] * reach};
            // Factor 2 gives widths of 0.48 to 0.72 size and factor 4 gives 0.96 to 1.44 size.
            const float w = (0.8f + 0.4f * parts::Unit()) * factor * size * 0.3f;
            // Both crosses of one j share a delay, so with three counts the pairs start at 0, 0.05
            // and 0.1 s.
            MakeHealCross(0.05 * j, at, 0xFF6464C8u, k, w, float(parts::pi_f / 4));
        }
    if (crosses != 0) parts::Cues({u"ef108", u"ef112"});
}

bool CRevival::Update(double dt) {
    const std::uint32_t rain = bright ? 0xC86464C8u : 0xC83232C8u;
    const std::int32_t drops = cure_revival::PassedUntil(time, dt, 0.02, rain_end);
    for (std::int32_t i = 0; i < drops; ++i)
        cure_revival::RainCross(centre, size, 0.1f * size, 0.6f * size, size, [rain] { return rain; });
    if (time >= burst_time && time - dt < burst_time) Burst();
    if (time < burst_time) return true;
    // Wind pairs belong to the multiples from 1.2 s on (the twelfth tenth).
    const double before = std::max(std::floor((time - dt) / 0.1), std::round(burst_time / 0.1) - 1);
    // `before` is never less than the tenth ahead of the burst, so tenths passed earlier bring no
    // wind. With a burst at 1.2 s, a step from 0.95 to 1.35 s counts 13 - 11 = 2 pairs, not 4.
    // Rounding matters there, since 1.2 / 0.1 falls just under 12 in doubles.
    const double pairs = std::floor(time / 0.1) - before;
    const std::uint32_t wind = bright ? 0x506464C8u : 0x503232C8u;
    const float at[3] = {centre[0], centre[1] + 0.1f, centre[2]};
    for (double i = 0; i < pairs; ++i) {
        const double d = 0.7 + 0.2 * RandomUnit();
        const float r = 2.5f * size * (0.8f + 0.4f * parts::Unit());
        (void)SpawnWind464(at, wind, d, 0.4f * r, r, parts::sprite_kind);
        (void)SpawnWind464(at, wind, d, 0.2f * r, 0.7f * r, parts::sprite_kind);
        // The effect ends by this count, not by its clock. `winds` carries over between updates,
        // and pairs still due in a long step are dropped once the total is reached.
        if (++winds >= wind_total) return false;
    }
    return true;
}

// --- CFortune ---

CFortune::CFortune(const float* centre_, float size_, std::uint32_t color_a_, std::uint32_t color_b_,
                   double pillar_time_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      pillar_time(pillar_time_),
      centre{centre_[0], centre_[1], centre_[2]},
      size(size_),
      color_a(color_a_),
      color_b(color_b_) {
    cure_revival::LightColour(color_a, light_a);
    cure_revival::LightColour(color_b, light_b);
}

bool CFortune::Update(double dt) {
    // The constructor makes neither pillars nor sound; the first Update does, after SpawnFortune
    // has set the clock. The flag keeps it to one time.
    if (!started) {
        started = 1;
        float to[4];
        ColorFloats(color_b, to);
        for (float scroll : {0.5f, -0.5f})
            if (CPrimitive* pillar =
                    cure_revival::Pillar(centre, size, 2.4f * size, 1.5f * size, color_a, pillar_time, scroll))
                parts::Toward(pillar->color_track, TrackLerp4, EaseLinear, to);
        parts::Cue(u"ef107");
    }
    const std::int32_t drops = cure_revival::PassedUntil(time, dt, 0.02, rain_end);
    // Widths and heights use a quarter of the size, while the ring the crosses fall in runs from
    // 0.2 to 1.2 of the full size.
    for (std::int32_t i = 0; i < drops; ++i)
        cure_revival::RainCross(centre, size / 4, 0.2f * size, 1.2f * size, size / 4, [this] {
            // One draw serves all three channels, so each cross gets a colour on the straight line
            // between the two light colours, not a free mix.
            const float k = parts::Unit();
            std::uint32_t argb = 0xC8000000u;
            for (int c = 0; c < 3; ++c)
                argb |= cure_revival::ChannelByte(light_a[c] + (light_b[c] - light_a[c]) * k) << (16 - 8 * c);
            return argb;
        });
    // Lives as long as the longer of pillars and rain, so a short pillar time does not cut the
    // rain off.
    return time < std::max(pillar_time, rain_end);
}

void SpawnFortune(const float* p, float s) {
    struct fortune_t {
        std::uint32_t a, b;
        double delay;
    };
    // Red turns to yellow, then blue to red, then yellow to blue, 0.3 s apart; each of the three
    // colours serves once as a start and once as an end.
    for (const fortune_t& f : {fortune_t{0x50C83232u, 0x50969632u, 0}, fortune_t{0x503232C8u, 0x50C83232u, 0.3},
                               fortune_t{0x50969632u, 0x503232C8u, 0.6}})
        (new CFortune(p, s, f.a, f.b, 0.8))->time = -f.delay;
}

// --- the cure recipes ---

CCureBadStatus* SpawnCureBadStatus27(const float* p, float s) { return new CCureBadStatus(p, s, 0x78FFFFFFu, 1.0f); }

CCureBadStatus* SpawnCureBadStatus28(const float* p, float s) {
    for (int i = 0; i < 60; ++i) {
        const double a = parts::two_pi_f * parts::Unit();
        float ground[3];
        // The landing point is chosen first and the streak starts 1.2 to 1.5 s straight above it,
        // with s the size given, so it falls upright.
        parts::AtAngle(p, a, s * std::sqrt(parts::Unit()), ground);
        const float h = (1.2f + 0.3f * parts::Unit()) * s;
        const float w = (0.02f + 0.02f * parts::Unit()) * s;
        const float at[3] = {ground[0], ground[1] + h, ground[2]};
        auto* streak = CVertexMgr::AdoptWithTexture(
            u"ball_02", new CPrimitive(parts::Init(at, w, 2 * w, 0x786464C8u), parts::sprite_kind, 1, parts::up_axis, 0.7));
        if (!streak) continue;
        streak->face_camera = 1;
        // The sixty streaks start 0.01 s apart, the last at 0.59 s. A streak that could not be had
        // leaves its gap, as the delay follows i.
        streak->time = -0.01 * i;
        parts::Toward(streak->position_track, TrackLerp3, EaseSquare, ground);
        const float grown[2] = {3 * w, 12 * w};
        parts::Toward(streak->size_track, TrackLerp2, EaseLinear, grown);
        const float tint[4] = {100 / 255.0f, 100 / 255.0f, 200 / 255.0f, 200 / 255.0f};
        parts::Toward(streak->color_track, TrackLerp4, EaseLinear, tint);
        parts::Fade(*streak, 0.1f, 0.7f);
    }
    // The size is held to at least 1 while the spread stays s: s = 20 gives size 5 and a disc of
    // radius 20. An s of 1 or less falls back to the compact form with single pairs.
    auto* cure = new CCureBadStatus(p, std::max(1.0f, s / 4), 0x78FFFFFFu, s);
    // The cure starts just after the last streak has set off, while the later streaks, 0.7 s long,
    // are still falling.
    cure->time = -0.6;
    return cure;
}

// The status cure the cure column raises: size `first`, spread `second`.
void MakeCureBadStatus(const float* point, std::uint32_t color, float first, float second, double delay) {
    (new CCureBadStatus(point, first, color, second))->time = -delay;
}

}  // namespace efEffect
