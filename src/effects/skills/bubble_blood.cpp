/*
 * Throws short-lived sprites out from a point of impact. The spawn functions draw random values,
 * create a sprite, then give it tracks and a fade, after which it runs by itself. CBubblePoison
 * and CMirelSkill1 are logic effects instead: their Update emits sprites at fixed intervals until
 * it returns false. Larger recipes are built from smaller ones, as when SpawnCircle545 ends in
 * SpawnMirelBurst. The random values come from a shared engine, so adding, removing or reordering
 * a draw changes the values that follow.
 */
#include "effects/skills/bubble_blood.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/engine/maker_parts.h"
#include "effects/catalogue/skill_entries.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/pillar_sparks.h"
#include "effects/skills/upper_hits.h"

namespace efEffect {

namespace bubble_blood_detail {

constexpr std::int32_t bubble_kind = 2;

// Four frames of a sheet of cells (cell x cell, `columns` wide), played
// once over `period` and held on the last.
void PlayOnce(CBBSprite& sprite, double period, float cell, std::int32_t columns) {
    // Cell size times columns is 1 in both uses here: 0.25 with 4 and 0.5 with 2. The four frames
    // are thus all of a 2 x 2 sheet but only a quarter of a 4 x 4 one.
    sprite.anim.mode = 2;
    sprite.anim.period = period;
    sprite.anim.cell_width = sprite.anim.cell_height = cell;
    sprite.anim.columns = sprite.anim.rows = columns;
    sprite.anim.count = 4;
    sprite.anim.first = 0;
    sprite.anim.curve = EaseLinear;
}

// A white blood sheet sprite of kind 2 at the point, z growing to 2 z,
// faded 0.1/0.8, delayed.
void Blood(const char16_t* picture, const float* at, float z, double delay) {
    using namespace parts;
    // The life equals the animation period, so the sprite ends as its frames run out. A refused
    // sprite gives null and is skipped.
    auto* blood = Adopt(picture, new CBBSprite(Init(at, z, z, 0xFFFFFFFFu), 0.7, bubble_kind), delay);
    if (!blood) return;
    PlayOnce(*blood, 0.7, 0.25f, 4);
    const float grown[2] = {2 * z, 2 * z};
    Toward(blood->size_track, TrackLerp2, EaseLinear, grown);
    Fade(*blood, 0.1f, 0.8f);
}

// d from a pitch, then a yaw: (cos yaw cos pitch, sin pitch, sin yaw cos pitch).
void PitchYaw(float* d) {
    using namespace parts;
    // The two draws are separate statements to keep their order fixed. The result has length 1:
    // pitch 0 and yaw 0 give (1, 0, 0), a quarter turn of pitch gives (0, 1, 0). As the pitch is
    // even in angle, not in area, directions crowd towards the two poles.
    const double pitch = two_pi_f * Unit();
    const double yaw = two_pi_f * Unit();
    d[0] = float(std::cos(yaw) * std::cos(pitch));
    d[1] = float(std::sin(pitch));
    d[2] = float(std::sin(yaw) * std::cos(pitch));
}

// The 24 white streaks of q at the point.
void WhiteStreaks(const float* p, float q) {
    using namespace parts;
    for (int i = 0; i < 24; ++i) {
        const double life = RandomUnit() * 0.1 + 0.4;
        // A draw of 0 gives 2.4 q and a draw of 1 gives 3.9 q. The width below is 0.2 to 2 percent
        // of this length, so it must be computed afterwards.
        const float length = (Unit() * 0.9999999f + 1.6f) * 1.5f * q;
        const float tilt = float(two_pi_f) * Unit();
        const float width = (Unit() * 0.018f + 0.002f) * length;
        // The remainder is 0 to 79, so alpha runs from 160 to 239 and stays within a byte.
        const std::uint32_t alpha = 160 + xorshift128_next() % 80;
        const float reach = Unit() * 0.5f + 2.7f;
        CBillboard* streak = SpawnSparkBall(p, WithAlpha(0xFFFFFFu, alpha), life, width, length, tilt, reach);
        // Drawn before the null test, so a refused streak still uses up this draw. The negative
        // clock makes the streak wait until it reaches 0.
        const double delay = RandomUnit() * 0.2;
        if (streak) streak->time = -delay;
    }
}

}  // namespace bubble_blood_detail

// ----------------------------------------------------------- bubble poison

CBubblePoison::CBubblePoison(const float* p, const float* d, float s, std::uint32_t c)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{p[0], p[1], p[2]},
      direction{d[0], d[1], d[2]},
      scale(s),
      colour(c) {
    platform::math::vector3_t axis{d[2], 0, -d[0]};
    // For a unit direction this length is the sine of the angle from the y axis. Direction (0.6,
    // -0.8, 0) gives axis (0, 0, -0.6), length 0.6 and arcsine 0.644; since it points down, the
    // angle becomes 3.142 - 0.644 = 2.498.
    const double length = std::sqrt(double(axis.x) * axis.x + double(axis.z) * axis.z);
    double angle = 0;
    // Near the y axis the cross product vanishes and gives no usable axis, so a fixed one is
    // taken. The min in the other branch keeps a length rounded just above 1 from making the
    // arcsine NaN.
    if (length >= 1e-6)
        angle = std::asin(std::min(length, 1.0));
    else
        axis = {-1, 0, 0};
    if (d[1] < 0) angle = parts::pi_f - angle;
    turn = platform::math::rotation_axis(axis, float(angle));
    for (const char16_t* cue : {u"ef807z", u"ef703", u"ef061"}) parts::Cue(cue);
}

bool CBubblePoison::Update(double dt) {
    using namespace parts;
    // The count follows the marks crossed, not the frames: a frame that crosses two marks makes 20
    // bubbles.
    const std::int32_t bubbles = 10 * IntervalCrossings(time, dt, 0.1);
    for (std::int32_t i = 0; i < bubbles; ++i) {
        const float z = Unit() * 0.4f + 0.6f;
        auto* bubble = Adopt(u"bubble_00", new CBBSprite(Init(position, z, z, colour), 0.7, bubble_blood_detail::bubble_kind), 0);
        if (!bubble) continue;
        bubble_blood_detail::PlayOnce(*bubble, 0.7, 0.5f, 2);
        const double a = two_pi_f * Unit();
        // A point of the unit circle in the x-z plane, carried by turn into the plane across the
        // direction.
        const auto w = platform::math::transform_coord({float(std::cos(a)), 0, float(std::sin(a))}, turn);
        const float k = Unit() * 0.6f;
        const float m = (Unit() * 0.4f + 0.8f) * scale;
        // The sideways part k is at most 0.6 against a unit direction, so the bubbles stay in a
        // cone of about 31 degrees around it. The factor m stretches both parts alike, to between
        // 0.8 and 1.2 scales.
        const float to[3] = {position[0] + (k * w.x + direction[0]) * m, position[1] + (k * w.y + direction[1]) * m,
                             position[2] + (k * w.z + direction[2]) * m};
        Toward(bubble->position_track, TrackLerp3, EaseSqrt, to);
        Fade(*bubble, 0.1f, 0.7f);
    }
    return time < 1.0;
}

// ------------------------------------------------------------ mirel skill

CMirelSkill1::CMirelSkill1(const float* p, float w, std::uint32_t c, float r)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{p[0], p[1], p[2]},
      width(w),
      colour(c),
      rotation(r) {}

bool CMirelSkill1::Update(double dt) {
    using namespace parts;
    const std::int32_t due = IntervalCrossings(time, dt, 0.04);
    for (std::int32_t i = 0; i < due; ++i) {
        // Starts with no width and a height of 3 and ends at full width with no height, so the
        // flash flattens while it spreads.
        if (auto* flash = Adopt(u"ball_03", new CBillboard(Init(position, 0, 3, colour, rotation), 0.2, sprite_kind), 0)) {
            const float wide[2] = {width, 0};
            Toward(flash->size_track, TrackLerp2, EaseLinear, wide);
            Fade(*flash, 0.1f, 0.7f);
        }
        // The count is kept across updates and tested inside the loop, so one long frame with five
        // crossings still makes only three flashes.
        if (++flashes >= 3) return false;
    }
    return true;
}

// ----------------------------------------------------------------- recipes

void SpawnRecipe137(const EffectRequest& r) {
    bubble_blood_detail::WhiteStreaks(r.position, 0.35f * r.scale[0]);
    parts::Cue(u"ef061");
    parts::Cue(u"sb006");
}

CHitThrust2* SpawnHitThrust2138(const EffectRequest& r) {
    using namespace parts;
    const float s = r.scale[0];
    const float* p = r.position;
    for (int i = 0; i < 12; ++i) {
        const float z = (Unit() * 0.1f + 0.1f) * s;
        const double life = RandomUnit() * 0.1 + 0.4;
        const float rotation = float(two_pi_f) * Unit();
        auto* splinter = CVertexMgr::AdoptWithTexture(
            u"ice_01", new CBillboard(Init(p, z, z, 0xC86464C8u, rotation), life, sprite_kind));
        if (!splinter) continue;
        const double a = two_pi_f * Unit();
        const float k = Unit() * 0.4f + 0.8f;
        // Only x and y change, by 0.8 to 1.2 scales; z stays at the point's own depth.
        const float to[3] = {p[0] + k * float(std::sin(a)) * s, p[1] + k * float(std::cos(a)) * s, p[2]};
        Toward(splinter->position_track, TrackLerp3, EaseSqrt, to);
        Fade(*splinter, 0.1f, 0.7f);
        splinter->depth_test = 0;
        // Set by hand because this way of adopting takes no delay. The splinter waits up to 0.2 s.
        splinter->time = -RandomUnit() * 0.2;
    }
    Cue(u"ef703");
    Cue(u"ef095");
    SpawnRecipe137(r);
    const float along[3] = {r.orientation[0], 0, 0};
    return new CHitThrust2(p, along, 0.5f * s, 1);
}

void SpawnBall141(const EffectRequest& r) {
    using namespace parts;
    const float s = r.scale[0];
    const float below[3] = {r.position[0], r.position[1] - s, r.position[2]};
    for (int i = 0; i < 20; ++i) {
        // At scale 1 the pillars grow from 1 for the first to 1.95 for the last, which starts 0.95
        // s later.
        const float w = s + 0.05f * i;
        const double life = RandomUnit() * 0.1 + 0.4;
        const float z = (Unit() * 0.2f + 0.9f) * w;
        SpriteInit init = Init(below, 0.5f * z, 0, 0xC86464C8u);
        init.anchor[1] = -1;
        auto* pillar = Adopt(u"ball_02", new CBillboard(init, life, sprite_kind), 0.05 * i);
        if (!pillar) continue;
        // Width goes from 0.5 z to 1.25 z while height goes from 0 to 5 z.
        const float tall[2] = {1.25f * z, 5 * z};
        Toward(pillar->size_track, TrackLerp2, EaseLinear, tall);
        // Even pillars turn half a turn one way and odd ones the other, so neighbours twist in
        // opposite directions.
        const float twist = float(i % 2 ? pi_f : -pi_f);
        Toward(pillar->rotation_track, TrackLerp1, EaseSqrt, &twist);
        Fade(*pillar, 0.4f, 0.9f);
    }
    for (const float f : {2.5f, 5.0f}) {
        auto* glow = Adopt(u"ball_03", new CBillboard(Init(r.position, 0, 0, 0xFF6464C8u), 1.5, sprite_kind), 0);
        if (!glow) continue;
        // Both glows end twice as tall as wide: 2.5 x 5 and 5 x 10 at scale 1.
        const float grown[2] = {f * s, 2 * f * s};
        Toward(glow->size_track, TrackLerp2, EaseSqrt, grown);
        Fade(*glow, 0.1f, 0.8f);
    }
    Cue(u"ef104");
}

void SpawnBlood26(const float* p, float b) {
    using namespace parts;
    const float f = b / 3;
    for (int i = 0; i < 24; ++i) {
        float d[3];
        bubble_blood_detail::PitchYaw(d);
        // The root pushes drops outward: a draw of 0.25 gives half the full reach, 1.9 f, where
        // the plain value would give a quarter.
        const float r = std::sqrt(Unit()) * 3.8f * f;
        const float z = (Unit() * 0.5f + 0.5f) * f;
        const float at[3] = {p[0] + d[0] * r, p[1] + d[1] * r, p[2] + d[2] * r};
        bubble_blood_detail::Blood(u"blood_00", at, z, 0.28 + 0.02 * i);
    }
    // Created last but with no delay, so it shows before the drops, whose delays run from 0.28 to
    // 0.74 s.
    bubble_blood_detail::Blood(u"blood_00", p, 2.8f * f, 0);
    for (const char16_t* cue : {u"ef098", u"sb022", u"sb023"}) Cue(cue);
}

void SpawnBlood467(const float* p, float s) {
    bubble_blood_detail::Blood(u"blood_01", p, 2.8f * s / 3, 0);
    parts::Cue(u"se089");
}

void SpawnMirelSkill1(const float* p) {
    using namespace parts;
    for (int i = 0; i < 2; ++i) {
        auto* flash = Adopt(u"hit1", new CBillboard(Init(p, 0, 0, 0xA06464C8u), 0.2, sprite_kind), 0.05 * i);
        if (!flash) continue;
        const float grown[2] = {12, 12};
        Toward(flash->size_track, TrackLerp2, EaseSqrt, grown);
        Fade(*flash, 0, 0.7f);
    }
    SpawnBallBurst16(p, 0xC8C86432u, 6, 0);
    // The pointer can be dropped here because the constructor registers the effect.
    new CMirelSkill1(p, 70, 0x786464C8u, -0.1f);
}

CMirelSkill1* SpawnMirelBurst(const float* p, std::uint8_t flag, float s, float width, float rotation) {
    using namespace parts;
    SpawnBallBurst16(p, flag ? 0xC8969632u : 0xC8C86432u, s, 0);
    if (flag) {
        SpawnSpark321(p, 1, 0.5f * s, spark_no_angle, spark_no_angle, 3.0f, s, 1, 4, 0);
    } else {
        // The rings start 0, 0.05 and 0.1 s late, through their negative clocks.
        for (int i = 0; i < 3; ++i)
            if (CBillboard* ring = SpawnSpreadSpriteSqrt(u"circle_30", p, 0.3, 1.5f * s, 0x64C86496u, sprite_kind))
                ring->time = -0.05 * i;
        SpawnSlashHit(p, 0xC8C85032u, s, 16, 1.0f, 1.2, 0);
    }
    const std::uint32_t spark_colour = flag ? 0xC8969632u : 0xC8C85032u;
    for (int i = 0; i < 32; ++i) {
        float d[3];
        bubble_blood_detail::PitchYaw(d);
        // Each spark moves along its own direction from 0.5 r to 0.9 r. For s = 6 and a draw of 1,
        // r is 4.8 and the spark goes from 2.4 to 4.32. Its size, 0.15 to 1.2, does not depend on
        // s.
        const float r = std::sqrt(Unit()) * s * 0.8f;
        const float z = Unit() * 1.05f + 0.15f;
        const float at[3] = {p[0] + d[0] * 0.5f * r, p[1] + d[1] * 0.5f * r, p[2] + d[2] * 0.5f * r};
        auto* spark = CVertexMgr::AdoptWithTexture(
            u"ball_02", new CBillboard(Init(at, z / 2, z / 2, spark_colour), 0.4, sprite_kind));
        if (!spark) continue;
        const float to[3] = {p[0] + d[0] * 0.9f * r, p[1] + d[1] * 0.9f * r, p[2] + d[2] * 0.9f * r};
        Toward(spark->position_track, TrackLerp3, EaseLinear, to);
        const float grown[2] = {z, z};
        Toward(spark->size_track, TrackLerp2, EaseSqrt, grown);
        Fade(*spark, 0.1f, 0.7f);
        spark->time = RandomDouble(0, -0.2);
        // Without the depth test, scene geometry in front does not hide the sparks.
        spark->depth_test = 0;
    }
    return new CMirelSkill1(p, width, flag ? 0x78969632u : 0x78C85032u, rotation);
}

CMirelSkill1* SpawnRecipe541(const float* p, std::uint8_t flag, float scale) {
    // Only an exact 0 selects the default; a negative scale is passed on as it is.
    return SpawnMirelBurst(p, flag, scale == 0 ? 6.0f : scale, 40, -0.1f);
}

CMirelSkill1* SpawnCircle545(const float* p, std::uint8_t flag, float scale) {
    using namespace parts;
    // Resolved once here, since SpawnMirelBurst has no default of its own. At the default of 12
    // the streaks get q = 4.2 and the spread sprites get sizes of 24 and 48.
    const float s = scale == 0 ? 12.0f : scale;
    bubble_blood_detail::WhiteStreaks(p, 0.35f * s);
    for (int i = 0; i < 2; ++i)
        if (CBillboard* ring = SpawnSpreadSpriteSqrt(u"circle_11", p, 0.4, 2 * s, flag ? 0x64969632u : 0x64C85032u,
                                                     sprite_kind))
            ring->time = -0.05 * i;
    (void)SpawnSpreadSpriteSqrt(u"circle_04", p, 0.4, 4 * s, 0x64FFFFFFu, sprite_kind);
    Cue(u"ef061");
    Cue(u"sb006");
    return SpawnMirelBurst(p, flag, s, 80, -0.1f);
}

}  // namespace efEffect
