/*
 * Builds short-lived healing and hit visuals out of shared sprite, ring, spark and heal makers.
 * The recipe functions create their sprites in one call and stagger later ones with delays or
 * negative clocks. The area heal works over many updates: it compares the clock before and after
 * each step with the rise time to choose between rising crosses, the single end-of-rise event and
 * the twinkle ticks. Its colour, sound flag, tick count and cross size are read while it runs, so
 * a caller can still set them on the returned object.
 */
#include "effects/status/status_recipes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "effects/blocks/balls_crosses.h"
#include "effects/blocks/hit_recipes.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/heal_cross.h"
#include "effects/spells/combo_aria.h"

namespace efEffect {

namespace status_recipes {

// A point on the ground a random angle and a distance sqrt(u) x reach from
// P (angle drawn first).
void DiscPoint(const float* p, float reach, float* out) {
    // Angle and distance are drawn in separate statements because their order decides which random
    // value each one gets. The square root spreads the points evenly over the area: a draw of 0.25
    // lands at half the reach, where a plain u would crowd the centre.
    const float a = float(parts::two_pi_f) * parts::Unit();
    const float d = std::sqrt(parts::Unit()) * reach;
    out[0] = p[0] + d * std::cos(a);
    out[1] = p[1];
    out[2] = p[2] + d * std::sin(a);
}

}  // namespace status_recipes

// --- combo and hit bursts ---

void Combo5Colours(std::int32_t variant, std::uint32_t& first, std::uint32_t& second) {
    static constexpr std::uint32_t pairs[7][2] = {
        {0x64C85050u, 0x78C83232u}, {0x646464C8u, 0x783232C8u}, {0x5064FA14u, 0x60145014u},
        {0x64969632u, 0x783C3C14u}, {0x78643296u, 0x9028143Cu}, {0x64C86432u, 0x78502814u},
        {0x646464C8u, 0x783232C8u}};
    // Variant 1 reads row 0 and variant 7 row 6, while 0, 8 and negative numbers take the grey
    // pair. Rows 1 and 6 are equal, so variants 2 and 7 look the same.
    if (variant >= 1 && variant <= 7) {
        first = pairs[variant - 1][0];
        second = pairs[variant - 1][1];
    } else {
        first = 0x46A0A0A0u;
        second = 0x54808080u;
    }
}

void SpawnCombo5(const float* position, std::int32_t variant, float size) {
    std::uint32_t first = 0, second = 0;
    Combo5Colours(variant, first, second);
    // The global flag must be up while the constructor runs and down straight after, or effects
    // built later would see it set.
    EffectSpawnGroup2 = 1;
    (void)new CCombo(size, position, first, second, 1, parts::sprite_kind);
    EffectSpawnGroup2 = 0;
}

void SpawnRecipe13(const float* p, float s, float r) {
    SpawnRecipe170(p, s, r);
    SpawnCircleRings(p, 0xC85A5AE6u, s, 1, 1.0f, 0);
}

void SpawnRecipe14(const float* p, float s, float r) {
    SpawnHitCombo171(p, s, r);
    SpawnCircleRings(p, 0xC85A5AE6u, s, 2, 1.0f, 0);
}

void SpawnRecipe15(const float* p, float s, float r) {
    SpawnRecipe166(p, s, r);
    SpawnCircleRings(p, 0xDCC85032u, s, 1, 1.0f, 0);
}

void SpawnRecipe16(const float* p, float s, float r) {
    SpawnHitCombo167(p, s, r, 0);
    SpawnCircleRings(p, 0xDCC85032u, s, 2, 1.0f, 0);
}

void SpawnRecipe17(const float* p, float s) {
    SpawnRecipe162(p, s);
    SpawnCircleRings(p, 0xF0C85032u, s, 1, 1.0f, 0);
}

// --- CAreaHealing ---

CAreaHealing::CAreaHealing(const float* centre_, float radius_, float height_, float size_factor, std::uint32_t,
                           std::int32_t, std::int32_t, float cross_size_)
    : CStrengthEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      radius(radius_),
      height(height_),
      sprite_size((std::max(radius_ - 3.0f, 0.0f) / 6 + 1) * size_factor),
      cross_size(cross_size_) {
    // The sprite_size initialiser leaves small areas unscaled: a radius up to 3 gives 1 x the
    // factor, a radius of 6 gives 3 / 6 + 1 = 1.5 x the factor.
    SetPosition(centre_);
    strength = 200;
    for (const char16_t* name : {u"cross_00", u"cross_01", u"circle_01"}) (void)held.HoldTexture(name);
    parts::Cue(u"ef071");
}

void CAreaHealing::RisingCross() {
    const double duration = (0.5 + 0.3 * parts::Unit()) * 2;
    const float w = (0.4f + 0.6f * parts::Unit()) * sprite_size;
    const float r = float(parts::two_pi_f) * parts::Unit();
    float q[3];
    status_recipes::DiscPoint(centre, radius, q);
    // With height 4 a cross starts 0 to 2 above the base and ends 2 to 4 higher than that, so some
    // pass the nominal top.
    q[1] += parts::Unit() * height / 2;
    auto* cross = CVertexMgr::AdoptWithTexture(
        u"cross_00", new CBillboard(parts::Init(q, w, w, color & 0x00FFFFFFu, r), duration, parts::sprite_kind));
    const float top[3] = {q[0], q[1] + height / 2 + parts::Unit() * height / 2, q[2]};
    const float sign = (xorshift128_next() & 1) ? -1.0f : 1.0f;
    const float turned[1] = {r + sign * (float(parts::two_pi_f) - parts::Unit() * float(parts::pi_f))};
    const std::uint32_t word = xorshift128_next();
    // The null test comes after the last draw, so a cross that cannot be made uses up as many
    // random values as one that can.
    if (!cross) return;
    parts::Toward(cross->position_track, TrackLerp3, EaseSquare, top);
    parts::Toward(cross->rotation_track, TrackLerp1, EaseLinear, turned);
    // At strength 200 this runs from about 128 x 200 / 255 = 100 to 254 x 200 / 255 = 199, out of
    // 255. The sprite was built with zero alpha, so this track is what brings it into view.
    const float level[1] = {float((128 + std::int64_t(word % 127)) * strength / 255) / 255.0f};
    parts::Toward(cross->alpha_track, TrackLerp1, EaseAbsSin10, level);
    cross->speed = 1.5;
}

void CAreaHealing::Twinkle(float size_base) {
    const double duration = (RandomUnit() * 0.5 + 1) / 1.5;
    const float a = float(parts::two_pi_f) * parts::Unit();
    const float distance = (0.6f + 0.7f * parts::Unit()) * radius;
    const float at[3] = {centre[0] + distance * std::cos(a), centre[1] + height / 2,
                         centre[2] + distance * std::sin(a)};
    const float size = size_base * (0.8f + 0.4f * parts::Unit()) * sprite_size;
    MakeHealCross(0, at, color | 0xFF000000u, duration, size, float(parts::pi_f / 4));
}

bool CAreaHealing::Update(double dt) {
    const double t = time;
    // t - dt is the clock before this step. A step of 1/60 s spans 2.5 periods of 1/150 s, so it
    // makes four or six crosses.
    if (t - dt < rise_time)
        for (std::int32_t n = 2 * parts::StepsAtRate(t, dt, rise_rate); n > 0; --n) RisingCross();
    // Holds only on the update whose step reaches the rise time, so the cross and its cue come
    // once.
    if (t >= rise_time && t - dt < rise_time) {
        if (sparkle_ticks == 0) return false;
        if (cross_size > 0) {
            const float middle[3] = {centre[0], centre[1] + height / 2, centre[2]};
            MakeHealCross(0, middle, color | 0xFF000000u, 5.0 / 6.0, cross_size, float(parts::pi_f / 4));
            if (sound) parts::Cue(u"ef112");
        } else if (sound) {
            parts::Cue(u"ef108");
        }
    }
    if (sparkle_ticks > 0 && t >= rise_time) {
        // This clock starts at the end of the rise, so the six ticks take about 0.3 s whatever the
        // rise time is.
        sparkle_clock += dt;
        for (std::int32_t n = parts::StepsAtRate(sparkle_clock, dt, 1 / sparkle_period); n > 0; --n) {
            Twinkle(2.6f);
            Twinkle(4.0f);
            // Tested inside the loop so that one long step cannot make more than the allowed
            // ticks.
            if (++ticks_done >= sparkle_ticks) return false;
        }
    }
    return true;
}

// --- heal recipes ---

CAreaHealing* SpawnAreaHealing(const float* p, float radius, float height) {
    return new CAreaHealing(p, radius, height, 1.0f, 0, 0, 0, 1.2f * radius);
}

CHealing* SpawnHealing20(const float* p, float radius, float height) {
    return new CHealing(p, radius, height, 0.9f, 0xC86464C8u, 0, 0);
}

CHealing* SpawnHealing24(const float* p, float radius, float height) {
    return new CHealing(p, radius, height, 0.9f, 0xC8A050F0u, 0, 0);
}

CHealing* SpawnHealing390(const float* p, float radius, float height) {
    for (int i = 0; i < 40; ++i) {
        float g[3];
        status_recipes::DiscPoint(p, radius * 1.3f, g);
        const float h = (1.4f + 0.35f * parts::Unit()) * height;
        const float w = (0.02f + 0.02f * parts::Unit()) * radius * 3;
        const float top[3] = {g[0], g[1] + h, g[2]};
        auto* mote = CVertexMgr::AdoptWithTexture(
            u"ball_02", new CPrimitive(parts::Init(top, w, w, 0xC8FFFFFFu), 5, 1, parts::up_axis, 1.6));
        if (!mote) continue;
        // A negative clock delays the mote: the last one, i = 39, starts falling after 0.78 s.
        mote->time = -0.02 * i;
        parts::Toward(mote->position_track, TrackLerp3, EaseLinear, g);
        parts::Fade(*mote, 0.1f, 0.9f);
        mote->face_camera = 1;
    }
    for (int i = 0; i < 40; ++i) {
        const float f = float(i) / 40;
        float g[3];
        status_recipes::DiscPoint(p, radius * 1.3f, g);
        const float k = 1.4f + 0.35f * parts::Unit();
        // The bracket sinks as i grows: 0.8 to 1.2 for the first cross, about 0.22 to 0.62 for the
        // last. With the 0.02 s delay per cross, the flashes run down the column.
        g[1] += (1 - 0.6f * f + 0.4f * parts::Unit() - 0.2f) * k * height;
        const float z = (0.15f + 0.15f * parts::Unit()) * radius;
        if (auto* cross = parts::Adopt(
                u"cross_01",
                new CBillboard(parts::Init(g, z, z, 0xFFFFFFFFu, float(parts::pi_f / 4)), 0.3, parts::sprite_kind),
                0.02 * i))
            parts::Fade(*cross, 0.4f, 0.6f);
    }
    auto* heal = new CHealing(p, radius, height, 0.9f, 0xC8A050F0u, 0, 0);
    heal->time = -0.3;
    return heal;
}

}  // namespace efEffect
