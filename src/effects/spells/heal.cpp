/*
 * Emits healing sparkles, crosses and rising streaks from the current position of an effect, and
 * offers one-shot recipes for a cross flash and a ring burst. The three classes spawn by counting
 * interval crossings in Update, and the sprites they spawn have durations of their own. CHeal runs
 * in phases, first a double spiral and then, in cross mode, a burst and optional pairs of large
 * crosses. CSimpleHeal does its work in 0.4 s, and CEffectEnchant keeps calling SpawnBall670 until
 * it is deleted. Blinking crosses start at alpha 0 and depend on an alpha track to show.
 */
#include "effects/spells/heal.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/balls_crosses.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/heal_cross.h"
#include "effects/spells/spell_parts.h"

namespace efEffect {

namespace heal {

using namespace parts;

// The blinking alpha of a heal's crosses: alpha times 128 to 254 over 255,
// as a fraction.
float BlinkAlpha(std::uint32_t alpha) {
    // The division is in whole numbers before the result becomes a fraction: alpha 200 gives 100
    // to 199, that is 0.39 to 0.78. Alpha 0 stays 0.
    return float((alpha * (xorshift128_next() % 127 + 128)) / 255) / 255.0f;
}

// A kind-5 "cross_00" sprite of the rgb (alpha 0) that blinks up to its
// alpha, with the depth test; null when refused.
CBillboard* BlinkingCross(const float* at, float size, float rotation, std::uint32_t rgb, double duration) {
    // The caller must set the alpha track afterwards, with BlinkAlpha as its end, or the cross
    // stays at alpha 0. The mask drops any alpha passed in with the colour.
    auto* cross = CVertexMgr::AdoptWithTexture(
        u"cross_00", new CBillboard(Init(at, size, size, rgb & 0xFFFFFFu, rotation), duration, sprite_kind));
    return cross;
}

// Two heal crosses round the point (distance spread), sizes 2 and 4 times
// (0.8 to 1.2) b.
void CrossPair(const float* base, float spread, std::uint32_t rgb, float b) {
    // Each cross gets its own direction, distance (0.7 to 1.5 times the spread) and life (1 to 1.5
    // s). For b = 1 the sizes are 1.6 to 2.4 and 3.2 to 4.8.
    for (float f : {2.0f, 4.0f}) {
        float u[3];
        RandomUnitVector(u);
        const float distance = (0.7f + 0.8f * Unit()) * spread;
        const float at[3] = {base[0] + u[0] * distance, base[1] + u[1] * distance, base[2] + u[2] * distance};
        const double duration = 1 + 0.5 * Unit();
        const float size = f * (0.8f + 0.4f * Unit()) * b;
        MakeHealCross(0, at, WithAlpha(rgb, 0xFF), duration, size, float(pi_f / 4));
    }
}

}  // namespace heal

// Rises by the square root until u = 0.15, holds 1 until 0.6, then falls in a line to 0 at u = 1:
// 0.8 gives 0.5. As a track's curve it therefore brings the value back to its start. u must lie in
// 0 to 1; below 0 the root is not a number and above 1 the result is negative.
float EaseRiseHoldFall(double u) {
    if (u < 0.15) return float(std::sqrt(u / 0.15));
    if (u < 0.6) return 1;
    return float(1 - (u - 0.6) / 0.4);
}

// ---------------------------------------------------------------------- heal

CHeal::CHeal(float radius_, float size_, const float* at, std::uint32_t c, std::int32_t repeats_,
             std::uint8_t cross_mode_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{at[0], at[1], at[2]},
      radius(radius_),
      size(size_),
      color(c),
      rgb(c & 0xFFFFFFu),
      alpha(c >> 24),
      repeats(repeats_),
      cross_mode(cross_mode_) {
    // Held in `resources` for the life of the effect; the destructor gives them back.
    for (const char16_t* name : {u"cross_00", u"cross_01", u"circle_01"}) spell::Hold(resources, name);
    parts::Cue(u"ef071");
}

CHeal::~CHeal() { resources.Destroy(); }

void CHeal::SetPosition(const float* at) { SetPositionFirst(*this, at); }
// Hiding is final: the next Update returns false and ends the effect instead of pausing it.
void CHeal::SetVisible(std::int32_t shown) { hidden = shown == 0 ? 1 : 0; }

// Phase 0 draws the spiral for 0.7 s. Without cross mode the effect ends there; with it 32 crosses
// burst from the top once, and phase 1 follows if repeats is above 0. The clock and `phase` change
// together.
bool CHeal::Update(double dt) {
    using namespace heal;
    if (hidden) return false;
    const float a = radius, b = size;
    if (phase == 0) {
        const std::int32_t crossed = IntervalCrossings(time, dt, 0.02);
        const double m = cross_mode ? 2.2 : 1.0;
        for (std::int32_t i = 0; i < crossed; ++i) {
            // Every crossing in the step gets its own moment, so a step of 0.1 s places five
            // points along the curve and not five on one spot. The cap at 0.7 keeps k at 1 or
            // below.
            const double k = std::min((time - dt) + 0.02 * i, 0.7) / 0.7;
            // Two full turns while the height climbs to 5 a. The radius is 3 a times the fourth
            // root of 1 - k: at k = 0.5 it is still 2.52 a at height 2.5 a, and it closes to 0 at
            // the top.
            const double theta = 4 * pi_f * k;
            const double r = 3 * a * std::sqrt(std::sqrt(std::max(0.0, 1 - k)));
            const float y = float(position[1] + 5 * a * k);
            // Two arms on opposite sides of the axis.
            for (int side : {-1, 1}) {
                const float at[3] = {float(position[0] + side * r * std::cos(theta)), y,
                                     float(position[2] + side * r * std::sin(theta))};
                const double duration = (0.5 + 0.3 * Unit()) * m;
                const float s = (0.4f + 0.6f * Unit()) * b;
                const float rho = float(two_pi_f * Unit());
                // Cross mode passes the rgb with alpha 0 since its alpha track brings it up; the
                // balls keep the alpha of `color` and use Fade.
                auto* sprite = CVertexMgr::AdoptWithTexture(
                    cross_mode ? u"cross_00" : u"ball_05",
                    new CBillboard(Init(at, s, s, cross_mode ? rgb : color, rho), duration, sprite_kind));
                if (!sprite) continue;
                const float drift[3] = {0, -0.5f - 0.5f * Unit(), 0};
                Toward(sprite->position_track, TrackVelocity3, EaseSquare, drift);
                if (cross_mode) {
                    const float sign = (xorshift128_next() & 1u) ? -1.0f : 1.0f;
                    // Half a turn to a whole turn from the start angle, in either direction.
                    const float spun = float(rho + sign * (two_pi_f - pi_f * Unit()));
                    Toward(sprite->rotation_track, TrackLerp1, EaseLinear, &spun);
                    const float blink = BlinkAlpha(alpha);
                    Toward(sprite->alpha_track, TrackLerp1, EaseAbsSin10, &blink);
                } else {
                    Fade(*sprite, 0.1f, 0.7f);
                }
            }
        }
        if (time < 0.7) return true;
        if (!cross_mode) return false;
        // The point where the spiral closes, k = 1, so the burst seems to come out of its tip.
        const float top[3] = {position[0], position[1] + 5 * a, position[2]};
        for (int i = 0; i < 32; ++i) {
            const double duration = (0.5 + 0.3 * Unit()) * 2.2;
            const float s = (0.4f + 0.6f * Unit()) * b;
            CBillboard* cross = BlinkingCross(top, s, float(two_pi_f * Unit()), rgb, duration);
            if (!cross) continue;
            const double phi = two_pi_f * Unit();
            const float v = 3 * Unit();
            // Up at 5 to 8 and sideways at up to 3, against a pull of 10: the crosses turn
            // downwards after 0.5 to 0.8 s, well within their life of 1.1 to 1.76 s. These speeds
            // do not follow the radius.
            const float velocity[3] = {float(v * std::cos(phi)), 5 + 3 * Unit(), float(v * std::sin(phi))};
            const float gravity[3] = {0, -10, 0};
            cross->position_track.interpolator = TrackAccel3;
            cross->position_track.curve = EaseLinear;
            for (int k = 0; k < 3; ++k) {
                cross->position_track.first[k] = velocity[k];
                cross->position_track.second[k] = gravity[k];
            }
            const float blink = BlinkAlpha(alpha);
            Toward(cross->alpha_track, TrackLerp1, EaseAbsSin10, &blink);
        }
        if (repeats <= 0) return false;
        // Leaving phase 0 here keeps the burst from repeating. The clock restarts so that the
        // crossings of phase 1 are counted from its own beginning.
        phase = 1;
        time = 0;
        if (cue_flag) Cue(u"ef108");
        return true;
    }
    // One pair every 0.05 s at half the spiral's height; ten repeats take about 0.5 s.
    if (repeats_done < repeats) {
        const float base[3] = {position[0], position[1] + 2.5f * a, position[2]};
        for (std::int32_t n = IntervalCrossings(time, dt, 0.05); n > 0; --n) {
            CrossPair(base, 3 * a, rgb, b);
            // Checked after each pair, so a long step cannot spawn more than `repeats`.
            if (++repeats_done >= repeats) return false;
        }
    }
    return true;
}

// --------------------------------------------------------------- simple heal

CSimpleHeal::CSimpleHeal(const float* at, float size_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, 0),
      position{at[0], at[1], at[2]},
      size(size_) {}

void CSimpleHeal::SetPosition(const float* at) { SetPositionFirst(*this, at); }
// As for CHeal, hiding ends the effect at its next Update.
void CSimpleHeal::SetVisible(std::int32_t shown) { hidden = shown == 0 ? 1 : 0; }

// About forty small crosses in 0.4 s, with a pair of large ones every 0.1 s until `pairs` is
// reached. The 0.4 s also limits the pairs to about four at ordinary steps. `size` scales the
// crosses but not their distances.
bool CSimpleHeal::Update(double dt) {
    using namespace heal;
    if (hidden) return false;
    for (std::int32_t n = IntervalCrossings(time, dt, 0.01); n > 0; --n) {
        float u[3];
        RandomUnitVector(u);
        const float v = 3 * (0.5f + 0.7f * Unit());
        // A shell 1.5 to 3.6 from a point 4.5 above the position.
        const float at[3] = {position[0] + u[0] * v, position[1] + 2.5f + u[1] * v + 2.0f, position[2] + u[2] * v};
        const double duration = (0.5 + 0.3 * Unit()) * 2.2;
        const float s = (0.4f + 0.6f * Unit()) * size;
        CBillboard* cross = BlinkingCross(at, s, float(two_pi_f * Unit()), rgb, duration);
        if (!cross) continue;
        // Falls 3 to 5 over its life, slowly at first because of the square.
        const float fallen[3] = {at[0], at[1] - 3 - 2 * Unit(), at[2]};
        Toward(cross->position_track, TrackLerp3, EaseSquare, fallen);
        const float blink = BlinkAlpha(alpha);
        Toward(cross->alpha_track, TrackLerp1, EaseAbsSin10, &blink);
    }
    if (pairs_done < pairs) {
        const float base[3] = {position[0], position[1] + 2.5f, position[2]};
        // The count is tested again for every crossing so that a long step stops at `pairs`.
        for (std::int32_t n = IntervalCrossings(time, dt, 0.1); n > 0 && pairs_done < pairs; --n) {
            CrossPair(base, 3, rgb, size);
            ++pairs_done;
        }
    }
    return time < 0.4;
}

// ------------------------------------------------------------------- enchant

CEffectEnchant::CEffectEnchant(float size_, const float* at, std::uint32_t color_)
    : CEffect(parts::sprite_kind, effect_group_ordinary, effect_group_ordinary, 0, 0),
      position{at[0], at[1], at[2]},
      size(size_),
      color(color_) {}

void CEffectEnchant::SetPosition(const float* at) { SetPositionFirst(*this, at); }

// About twenty streaks a second from wherever SetPosition last put the effect; it does not end by
// itself.
bool CEffectEnchant::Update(double dt) {
    for (std::int32_t n = IntervalCrossings(time, dt, 0.05); n > 0; --n) (void)SpawnBall670(position, color, size, size);
    return true;
}

// ------------------------------------------------------------------- recipes

CPrimitive* SpawnBall670(const float* at, std::uint32_t color, float p, float q) {
    using namespace parts;
    static constexpr std::uint32_t cycle[7] = {0xC83232u, 0xC86432u, 0x969632u, 0x32C832u,
                                               0x5FBEFFu, 0x3232C8u, 0x643296u};
    // Shared by all callers, so successive streaks from different effects step through the same
    // cycle. It has no lock: calls must come from one thread.
    static std::uint32_t next_colour = 0;
    const float k = (0.4f + 0.4f * Unit()) * q;
    const float f = 0.5f + 0.3f * Unit();
    const double phi = two_pi_f * Unit();
    const float c = float(std::cos(phi)), s = float(std::sin(phi));
    // Starts on a ring of radius 0.5 to 0.8 p, up to 0.5 p above the point. p scales the path, q
    // the streak's own size.
    const float from[3] = {at[0] + c * f * p, at[1] + 0.5f * Unit() * p, at[2] + s * f * p};
    // An rgb of 0 asks for the next colour of the cycle and keeps the alpha: 0x80000000 becomes
    // 0x80C83232 on the first such call. Pure black can therefore not be requested.
    if ((color & 0xFFFFFFu) == 0) {
        color |= cycle[next_colour];
        next_colour = (next_colour + 1) % 7;
    }
    const float q_end[3] = {at[0] + c * 1.25f * f * p, at[1] + (1 + 0.5f * Unit()) * p, at[2] + s * 1.25f * f * p};
    float to[3], axis[3];
    for (int i = 0; i < 3; ++i) {
        // Runs 0.8 of the way past q_end. With p = 1, f = 0.6, phi = 0 and both height draws 0.5,
        // the streak goes from x 0.6, y 0.25 through 0.75, 1.25 to 0.87, 2.05.
        to[i] = q_end[i] + 0.8f * (q_end[i] - from[i]);
        axis[i] = to[i] - from[i];
    }
    const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // With p = 0 the path has no length; the division is skipped and the axis stays zero.
    if (length > 0)
        for (float& x : axis) x /= length;
    CPrimitive* streak = CVertexMgr::AdoptWithTexture(
        u"ball_02", new CPrimitive(Init(from, 0.8f * k, 2 * k, color), sprite_kind, 1, axis, 0.4));
    if (!streak) return nullptr;
    streak->face_camera = 1;
    Toward(streak->position_track, TrackLerp3, EaseLinear, to);
    Fade(*streak, 0.3f, 0.7f);
    return streak;
}

std::int32_t SpawnCross(const float* at, std::uint32_t c, float s) {
    using namespace parts;
    // One sprite of the flash. `base` is its size at both ends of its life, end_x and end_y its
    // size at the peak, `attack` the first Fade fraction and `start` its delay.
    struct piece_t {
        const char16_t* picture;
        double duration;
        float base, angle;
        std::uint32_t color;
        float end_x, end_y, attack;
        double start;
    };
    const std::uint32_t a = c >> 24;
    const float quarter = float(pi_f / 4);
    // The circle and ring get a third and half of the colour's alpha: 192 gives 64 and 96. The
    // ring starts 0.05 s late and lasts 0.9 s, so it is gone before the others.
    const piece_t pieces[5] = {
        {u"cross_01", 1.0, 0, quarter, c, 1.2f * s, 1.2f * s, 0.1f, 0},
        {u"shine_00", 1.0, 0, quarter, c, 0.3f * s, s, 0.1f, 0},
        {u"shine_00", 1.0, 0, -quarter, c, 0.3f * s, s, 0.1f, 0},
        {u"circle_01", 1.0, 0.2f * s, 0, WithAlpha(c, a / 3), 0.3f * s, 0.3f * s, 0.1f, 0},
        {u"ring00", 0.9, 0.8f * s, 0, WithAlpha(0xFFFFFFu, a / 2), 0.9f * s, 0.9f * s, 0.3f, 0.05}};
    for (const piece_t& piece : pieces) {
        auto* sprite =
            Adopt(piece.picture,
                  new CBillboard(Init(at, piece.base, piece.base, piece.color, piece.angle), piece.duration, sprite_kind),
                  piece.start);
        if (!sprite) continue;
        const float grown[2] = {piece.end_x, piece.end_y};
        // The curve holds the peak until 0.6 of the life, which is also where Fade begins its way
        // out, so each piece shrinks and dims together.
        Toward(sprite->size_track, TrackLerp2, EaseRiseHoldFall, grown);
        Fade(*sprite, piece.attack, 0.6f);
    }
    return PlayEffectSound(u"ef906", 100, 0);
}

std::int32_t SpawnConcentrate407(const float* at, std::int32_t variant) {
    static constexpr std::uint32_t colors[6] = {0x64C85050u, 0x646464C8u, 0x5064FA14u,
                                                0x64969632u, 0x78643296u, 0x64C86432u};
    // Variants 1 to 6 pick from the table; 0, negatives and anything above 6 get the near-opaque
    // white.
    const std::uint32_t c = variant >= 1 && variant <= 6 ? colors[variant - 1] : 0xC8FFFFFFu;
    // Three waves 0.06 s apart, each a large circle and one of half its size.
    for (int i = 0; i < 3; ++i)
        for (float size : {26.6f, 13.3f})
            if (CBillboard* circle = SpawnSpreadSpriteSqrt(u"circle_04", at, 0.4, size, c, parts::sprite_kind))
                circle->time = -0.06 * i;
    // Two white sets of rays and one in the colour, all starting at once.
    for (std::uint32_t ray : {0x78FFFFFFu, 0x78FFFFFFu, c})
        new CConcentrate(63, 0.2f, at, ray, parts::sprite_kind, 0.15, 0.005);
    (void)PlayEffectSound(u"ef906", 88, 0);
    // Two sounds play, but the caller gets the result of this one alone.
    return PlayEffectSound(u"ef802", 100, 0);
}

}  // namespace efEffect
