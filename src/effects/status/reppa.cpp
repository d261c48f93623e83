/*
 * Makes bursts, gusts, gatherings and ground discs by layering stock sprites, rings, sparks and
 * sounds. Most functions set everything up in one call and put later parts off by starting their
 * clocks below zero, so nothing here has to be kept or updated. CReppa wraps such a burst in an
 * effect, which lets the whole burst wait for a start delay. The larger spells build on the
 * smaller ones: SpawnConcentrate387 adds to SpawnConcentrate456, and SpawnRecipe491 repeats
 * SpawnConcentrateSlash. The helpers in reppa carry the repeated pattern of making a sprite and
 * then holding it back.
 */
#include "effects/status/reppa.h"

#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/catalogue/skill_entries.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/charge_ring.h"
#include "effects/skills/knife_barrage.h"
#include "effects/skills/knife_skill.h"
#include "effects/skills/pillar_sparks.h"
#include "effects/skills/rotate_hits.h"
#include "effects/status/explosion.h"

namespace efEffect {

namespace reppa {

using namespace parts;

// SpawnSpreadSpriteSqrt of kind 5 held back `delay` seconds.
void Spread(const char16_t* picture, const float* p, double duration, float size, std::uint32_t colour,
            double delay) {
    // The maker can return null, so the clock is set only on a sprite that exists. A clock of -0.1
    // means 0.1 s of waiting.
    if (CBillboard* sprite = SpawnSpreadSpriteSqrt(picture, p, duration, size, colour, sprite_kind))
        sprite->time = -delay;
}

// A flat SpawnSpreadPlaneSqrt (no axis) held back `delay` seconds.
void FlatSpread(const char16_t* picture, const float* p, double duration, float size, std::uint32_t colour,
                double delay) {
    if (CBillboard* plane = SpawnSpreadPlaneSqrt(picture, p, duration, size, colour, nullptr)) plane->time = -delay;
}

// The colour with its alpha halved (floor).
std::uint32_t HalfAlpha(std::uint32_t colour) { return WithAlpha(colour, (colour >> 24) / 2); }

// The ray effect of the gatherings, held back `delay` seconds.
void Rays(const float* p, std::uint32_t colour, float radius, double delay) {
    // The constructor takes no delay, so the clock is set back right after it, before the rays get
    // their first update.
    auto* rays = new CConcentrate(radius, 0.2f, p, colour, sprite_kind, 0.15, 0.005);
    rays->time = -delay;
}

}  // namespace reppa

// ------------------------------------------------------------------- reppa

CReppa::CReppa(const float* p, float size_, double start_delay)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, -start_delay, register_reuse_slot),
      position{p[0], p[1], p[2]},
      size(size_) {}

// Makes the whole burst in a single call and returns false, which ends the effect. It never looks
// at the clock itself, so the start delay depends on Update not being called while the time is
// below zero.
bool CReppa::Update(double) {
    using namespace parts;
    using reppa::Spread;
    const float* p = position;
    const float z = size;
    // The copies start 0.05 s apart and each lasts 0.4 s, so all three overlap and their low
    // alphas add up.
    for (int i = 0; i < 3; ++i) Spread(u"circle_11", p, 0.4, 2.2f * z, 0x50644BC8u, 0.05 * i);
    for (int i = 0; i < 2; ++i) Spread(u"circle_04", p, 0.4, 2.6f * z, 0x50FFFFFFu, 0.08 * i);
    Cues({u"ef933", u"ef044", u"ef703", u"sb020"});
    SpawnBallBurst16(p, 0xC8C86432u, z, 0);
    for (int i = 0; i < 3; ++i) Spread(u"circle_30", p, 0.3, 1.6f * z, 0x64C86496u, 0.05 * i);
    SpawnSlashHit(p, 0x646464C8u, 1.4f * z, 24, 1.0f, 1.2, 0);
    Motes(32, 0xC86464C8u, z, p);
    return false;
}

// -------------------------------------------------------------------- wind

void SpawnWind64(const float* from, const float* to, std::uint32_t colour, float size, double duration,
                 double start_delay) {
    using namespace parts;
    auto* gust = Adopt(u"wind_00",
                       new CPrimitive(Init(from, size, size, colour, float(pi_f)), sprite_kind, 0, up_axis, duration),
                       start_delay);
    // Without a gust there is nothing to animate; the hit in SpawnCircle63 does not depend on it
    // and still happens.
    if (!gust) return;
    // The picture starts at pi and ends at -5 pi, which is three full turns backwards whatever the
    // duration.
    const float turned = -15.707963f;
    Toward(gust->rotation_track, TrackLerp1, EaseLinear, &turned);
    Toward(gust->position_track, TrackLerp3, EaseLinear, to);
    // Angle 0 to 0 and radius 0.5 to 0.5: the anchor stays at (0, -0.5).
    const float radius[2] = {0.5f, 0.5f};
    Toward(gust->anchor_track, TrackOrbitOffset2, EaseLinear, radius);
    Fade(*gust, 0.1f, 0.9f);
}

// ------------------------------------------------------------- circle hit

void SpawnCircle63(const float* p, const float* t, float z, std::uint8_t blue, std::uint8_t spark, double d) {
    using namespace parts;
    using reppa::Spread;
    // This colour is used with the spark hit; the other branch replaces it to match its own blue
    // or reddish look.
    std::uint32_t wind = 0xC8969632u;
    if (spark) {
        SpawnSpark321(t, 1, z, spark_no_angle, spark_no_angle, 3.0f, 2 * z, 1, 4, d);
    } else {
        const std::uint32_t c1 = blue ? 0x8C5A5AE6u : 0x8CC86496u;
        const std::uint32_t c2 = blue ? 0xC85A5AE6u : 0xC8C86496u;
        // The angle is drawn before any spark is made, so it takes the first random value of this
        // branch.
        const float rr = float(two_pi_f) * Unit();
        SpawnHitSpark(t, c1, z, rr, c2, 1.0f, 1, d);
        SpawnBallSparks(t, 0x8C6464C8u, 0.15f, 1.1f * z, 8, 0.6, d);
        SpawnSlashHit(t, blue ? 0xF03232C8u : 0xF0643296u, 1.2f * z, 12, 0.5f, 0.8, d);
        SpawnShineBurst(t, 0xC86432u, 1.5f * z, 0xC83232u, 0.2, d);
        SpawnShineBurst(t, 0xC86432u, 2 * z, 0xC83232u, 0.2, d);
        // c2 has an alpha of 0xC8, so the rings get 0x64. Two copies of each ring overlap, 0.05 s
        // apart.
        const std::uint32_t ring = reppa::HalfAlpha(c2);
        for (int i = 0; i < 2; ++i) Spread(u"circle_11", t, 0.3, 1.5f * z, ring, d + 0.05 * i);
        for (int i = 0; i < 2; ++i) Spread(u"circle_30", t, 0.3, 2.8f * z, ring, d + 0.05 * i);
        Cues({u"ef061", u"ef044", u"sb020"}, d);
        wind = blue ? 0xC86464C8u : 0xC8C86496u;
    }
    // The gust takes exactly the hit's delay to reach the target.
    SpawnWind64(p, t, wind, 3.0f, d, 0);
    // This cue plays at once, as the gust leaves P, while the cues of the hit wait for d.
    Cue(u"ef907");
}

// blue is fixed at 1, but it matters only when spark is 0, because the spark branch never reads
// it.
void SpawnRecipe608(const float* p, const float* t, float scale, std::uint8_t spark, double delay) {
    SpawnCircle63(p, t, scale == 0 ? 5.0f : scale, 1, spark, delay);
}

// ----------------------------------------------------------- knife circles

void SpawnRecipe719(const float* p) {
    SpawnLightningRun658(p, 1, 7.0f, 0, 0.1);
    (void)SpawnCircle65(p, 0xC86464C8u, 7.0f, 0.027415568f);
    parts::Cue(u"ef153");
}

void SpawnKnifeSkill705(const float* p) { SpawnKnifeSkill66(p, 8.0f, 24, true, 0xC8C83232u, 0.03); }

// Lays nine charge rings in a 3 x 3 grid round P, with a rotating hit in the middle.
void SpawnRecipe704(const float* p, float s) {
    using namespace parts;
    (void)SpawnCircle65(p, 0xDCC85032u, 0.6f * s, float(pi_f / 2));
    // Neighbouring rings stand 5 u apart, which is half of s. For s = 10 they sit at -5, 0 and 5
    // on x and z.
    const float u = s / 10;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) {
            const float at[3] = {p[0] + 5 * float(j) * u, p[1], p[2] + 5 * float(i) * u};
            (void)SpawnChargeRing(at, 0, 4 * u, 8 * u, 0.3, -0.02 * i - 0.2);
        }
    auto* hit = new CRotateHit(p, 0xF0C83232u, 0.3, 1.2f * s);
    // The hit waits 0.2 s, the same as the cues below, so picture and sound begin together. Change
    // both or neither.
    hit->time = -0.2;
    Cues({u"ef060", u"ef061", u"ef073", u"ef810"}, 0.2);
}

// -------------------------------------------------------------- gatherings

void SpawnConcentrate456(const float* p, float s, std::uint8_t twice, std::uint8_t upright) {
    using namespace parts;
    using reppa::Spread;
    // Doubling stacks a second copy on the same spot at three quarters of the alpha, 0x4B for 0x64
    // and 0x5A for 0x78. The pair looks stronger than one copy without being twice as strong.
    const int copies = twice ? 2 : 1;
    for (int i = 0; i < 2; ++i) Spread(u"circle_04", p, 0.4, 5.2f * s, 0x50FFFFFFu, 0.08 * i);
    reppa::Rays(p, 0x78C85032u, 7 * s, 0);
    SpawnBallBurst16(p, 0xC8C86432u, s, 0);
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < copies; ++k)
            Spread(u"circle_30", p, 0.3, 1.6f * s, twice ? 0x4BC86496u : 0x64C86496u, 0.05 * j);
    Motes(32 * copies, 0xC8C85032u, s, p);
    // s is used as given, so callers that accept 0 as a default must replace it first.
    const float l = (twice ? 10.0f : 7.5f) * s;
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < copies; ++k) {
            // Each streak begins as a short bar with no extent along its long side and ends as a
            // line with no thickness. For s = 7 without doubling, l is 52.5 and the starting
            // thickness 2.625.
            const float w = upright ? l / 20 : 0, h = upright ? 0 : l / 20;
            auto* streak = Adopt(u"ball_03",
                                 new CBillboard(Init(p, w, h, twice ? 0x5AC85032u : 0x78C85032u, -0.1f), 0.2,
                                                sprite_kind),
                                 0.04 * (j + 1));
            if (!streak) continue;
            const float to[2] = {upright ? 0 : l, upright ? l : 0};
            Toward(streak->size_track, TrackLerp2, EaseLinear, to);
            Fade(*streak, 0.1f, 0.7f);
        }
    Cues({u"ef909", u"ef933", u"ef044", u"ef703", u"sb022"});
}

void SpawnRecipe87(const float* p, float scale) { SpawnConcentrate456(p, scale == 0 ? 7.0f : scale, 0, 0); }

void SpawnConcentrate387(const float* p, float s, std::uint8_t upright) {
    using reppa::Spread;
    // The default has to be set here, before the first use, since SpawnConcentrate456 does not
    // replace a 0 itself.
    if (s == 0) s = 7;
    for (int i = 0; i < 2; ++i) Spread(u"circle_04", p, 0.4, 3.8f * s, 0x50FF6446u, 0.08 * i);
    reppa::Rays(p, 0x78FFFFFFu, 9 * s, 0);
    SpawnSlashSparks(p, 0xF0502814u, 1.5f * s, 16, 0.7f, 0.8, 0);
    SpawnSlashSparks(p, 0xF0502814u, 2.1f * s, 16, 0.7f, 0.8, 0);
    // The doubled gathering supplies the wider white ring, the second set of rays and the cues, so
    // none of these are added above.
    SpawnConcentrate456(p, s, 1, upright);
}

void SpawnConcentrateSlash(const float* p, float s, double d) {
    using namespace parts;
    using reppa::Spread;
    for (int i = 0; i < 2; ++i) {
        Spread(u"circle_04", p, 0.4, 3.8f * s, 0x5087CDEBu, d + 0.08 * i);
        Spread(u"circle_04", p, 0.4, 5.2f * s, 0x50FFFFFFu, d + 0.08 * i);
    }
    reppa::Rays(p, 0x783232C8u, 7 * s, d);
    reppa::Rays(p, 0x78FFFFFFu, 9 * s, d);
    for (int i = 0; i < 16; ++i) {
        // m sets the scale of one streak, 1.5 to 2.1 s; its length and its travel are both
        // multiples of it, so longer streaks also tend to fly further.
        const float m = (Unit() * 0.6f + 1.5f) * s;
        const float a = float(two_pi_f) * Unit();
        const float l = (Unit() * 0.4f + 0.8f) * m;
        // The axis has length 1 and lies in the x-y plane, so z never changes along the flight.
        const float axis[3] = {std::sin(a), std::cos(a), 0};
        auto* streak = CVertexMgr::AdoptWithTexture(
            u"hit2", new CPrimitive(Init(p, 0.147f * l, 0, 0xF03232C8u, a), sprite_kind, 1, axis, 0.28));
        // k is negative, so the streak flies against its axis: with a = 0 the axis is (0, 1, 0)
        // and it moves down by 1.2 to 1.8 m.
        const float k = (-1.2f - Unit() * 0.6f) * m;
        // The last two draws stand before the null test on purpose of order: a refused streak uses
        // as many random values as an adopted one.
        const double delay = d + RandomUnit() * 0.04;
        if (!streak) continue;
        streak->depth_test = 0;
        streak->face_camera = 1;
        streak->time = -delay;
        // While the length grows from 0 to l, the width shrinks to a third, from 0.147 l to 0.049
        // l.
        const float grown[2] = {0.049f * l, l};
        Toward(streak->size_track, TrackLerp2, EaseLinear, grown);
        const float to[3] = {p[0] + k * axis[0], p[1] + k * axis[1], p[2]};
        Toward(streak->position_track, TrackLerp3, EaseLinear, to);
        Fade(*streak, 0, 0.7f);
    }
}

void SpawnRecipe491(const float* p, float s, std::uint8_t cue_flag) {
    // The eight slashes are all built now, 128 streaks in total, and start 0.1 s apart, the last
    // at 0.7 s. The sounds below do not wait for them.
    for (int i = 0; i < 8; ++i) SpawnConcentrateSlash(p, s, 0.1 * i);
    (void)PlayEffectSound(u"ef026", 95, 0);
    if (cue_flag) parts::Cue(u"ef300");
}

// ----------------------------------------------------------- ground discs

std::uint32_t Circle77Colour(std::int32_t v) {
    // Every colour has the alpha 0x64. Values without a case, such as 2, 3 or 6, take the default
    // instead of failing.
    switch (v) {
        case 1: return 0x64C86432u;
        case 4: return 0x64969632u;
        case 5: return 0x64C86496u;
        case 7: return 0x646464C8u;
        default: return 0x6464FA14u;
    }
}

// v picks the ring colour through Circle77Colour and also goes unchanged to the explosion, so a
// new value has to make sense to both.
void SpawnCircle77(const float* p, std::int32_t v, float s, double d) {
    const std::uint32_t c = Circle77Colour(v);
    for (int i = 0; i < 2; ++i) reppa::FlatSpread(u"circle_11", p, 0.4, 3 * s, c, d + 0.08 * i);
    reppa::FlatSpread(u"circle_04", p, 0.4, 6 * s, 0x64FFFFFFu, d);
    auto* blast = new CExplosion(p, s, 1, 1.0f, v);
    // Setting the clock back by d lets the explosion start together with the first coloured ring
    // and the white one.
    blast->time = -d;
}

}  // namespace efEffect
