/*
 * Makes knife flashes and a spinning blow, and combines them with circle, spark and mote bursts
 * into recipes. CKnifeSkill and CRotateBlow run on the effect clock: their updates turn the
 * interval boundaries just crossed into new pieces, and a false return ends the effect.
 * CRotateBlow makes its rings and smoke in the constructor and leaves wind and sparks to Update.
 * KnifePieces and CirclePasses are shared building blocks, so a change to either reaches several
 * recipes.
 */
#include "effects/skills/knife_skill.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/rotate_hits.h"

namespace efEffect {

namespace knife_skill_detail {

std::uint32_t AlphaOf(std::uint32_t colour) { return colour >> 24; }
// k must fit in a byte, since higher bits are shifted out. The callers pass fractions of an
// existing alpha, which keeps to that: half of 0xC86464C8's alpha 200 is 100, giving 0x646464C8.
std::uint32_t WithAlphaK(std::uint32_t colour, std::uint32_t k) { return k << 24 | (colour & 0x00FFFFFFu); }

// `count` spread sprites of the picture, the i-th delayed by step i + delay.
void Spreads(const char16_t* picture, const float* p, double duration, float size, std::uint32_t colour,
             std::int32_t kind, int count, double step, double delay = 0) {
    for (int i = 0; i < count; ++i)
        if (CBillboard* s = SpawnSpreadSpriteSqrt(picture, p, duration, size, colour, kind)) s->time = -(step * i + delay);
}

// Steps 1 to 4 of the knife recipe: ball burst, rings, slash sparks, motes.
void KnifePieces(const float* p, float s, double delay, std::uint32_t spark_colour, std::uint32_t mote_colour) {
    using namespace parts;
    SpawnBallBurst16(p, 0xC8C86432u, s, delay);
    Spreads(u"circle_30", p, 0.3, 1.6f * s, 0x64C86496u, sprite_kind, 3, 0.05, delay);
    SpawnSlashSparks(p, spark_colour, 1.4f * s, 24, 1.0f, 1.2, delay);
    // A mote drifts outward along its own direction from 0.5 r to 0.9 r, so none starts at the far
    // end of its path. The distance scales with s but the size m does not. The random wait of up
    // to 0.2 s comes on top of the recipe's delay.
    for (int i = 0; i < 32; ++i) {
        float d[3];
        Direction(d);
        const float r = std::sqrt(Unit()) * s * 0.8f;
        const float m = Uniform(0.15f, 1.2f);
        const float at[3] = {p[0] + d[0] * 0.5f * r, p[1] + d[1] * 0.5f * r, p[2] + d[2] * 0.5f * r};
        auto* mote = CVertexMgr::AdoptWithTexture(
            u"ball_02", new CBillboard(Init(at, m / 2, m / 2, mote_colour), 0.4, sprite_kind));
        const double wait = Uniform(0, 0.2f);
        if (!mote) continue;
        mote->depth_test = 0;
        mote->time = -(delay + wait);
        const float to[3] = {p[0] + d[0] * 0.9f * r, p[1] + d[1] * 0.9f * r, p[2] + d[2] * 0.9f * r};
        Toward(mote->position_track, TrackLerp3, EaseLinear, to);
        const float grown[2] = {m, m};
        Toward(mote->size_track, TrackLerp2, EaseSqrt, grown);
        Fade(*mote, 0.1f, 0.7f);
    }
}

// Steps 1 and 2 of the circle recipe: six passes of rings, four thin rings.
void CirclePasses(const float* p, float s) {
    using namespace parts;
    // A pass lays two pictures of equal size on the same start time, in different kinds. The sixth
    // pass starts at 0.25 s.
    for (int i = 0; i < 6; ++i) {
        if (CBillboard* a = SpawnSpreadSpriteSqrt(u"circle_11", p, 0.4, 2.2f * s, 0x50644BC8u, 5)) a->time = -0.05 * i;
        if (CBillboard* b = SpawnSpreadSpriteSqrt(u"circle_02", p, 0.4, 2.2f * s, 0x80808080u, 6)) b->time = -0.05 * i;
    }
    Spreads(u"circle_04", p, 0.4, 2.6f * s, 0x50FFFFFFu, 5, 4, 0.08);
}

using parts::Cues;

}  // namespace knife_skill_detail

// ------------------------------------------------------------- knife flash

CKnifeSkill::CKnifeSkill(const float* p, float l, std::uint32_t c, float r, float k)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{p[0], p[1], p[2]},
      length(l),
      colour(c),
      rotation(r),
      thickness(k) {}

bool CKnifeSkill::Update(double dt) {
    using namespace parts;
    // A long update can cross several 0.04 s boundaries, and the streaks it owes then start
    // together. The count carries over between updates and also rises when a streak could not be
    // made, so the effect still ends after three; returning inside the loop prevents a fourth.
    const std::int32_t due = IntervalCrossings(time, dt, 0.04);
    for (std::int32_t i = 0; i < due; ++i) {
        auto* streak = Adopt(u"ball_03",
                             new CBillboard(Init(position, 0, length / 20 * thickness, colour, rotation), 0.2, sprite_kind), 0);
        if (streak) {
            // The streak starts with no length and full thickness and ends at full length with no
            // thickness. For length 7.5 and thickness 0.7 the starting height is 7.5 / 20 x 0.7 =
            // 0.2625.
            const float thin[2] = {length, 0};
            Toward(streak->size_track, TrackLerp2, EaseLinear, thin);
            Fade(*streak, 0.1f, 0.7f);
        }
        if (++count >= 3) return false;
    }
    return true;
}

// -------------------------------------------------------------- rotate blow

CRotateBlow::CRotateBlow(const float* p, bool b_, double d, float s, float b)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      duration(d),
      position{p[0], p[1], p[2]},
      spark_size(s),
      scale(b),
      colour(b_ ? 0xC83232C8u : 0xC8C83232u),
      blue(b_) {
    using namespace parts;
    // The two rings differ just in the sign of their spin, so they turn against each other. They
    // open sideways from 0 to 1.2 b while their height stays 0.15 b.
    for (int j = 0; j < 2; ++j) {
        EffectModelInit init;
        std::copy_n(p, 3, init.position);
        init.scale[0] = init.scale[2] = 0;
        init.scale[1] = 0.15f * b;
        init.top_color = WithAlpha(colour, 255);
        init.bottom_color = WithAlpha(colour, 50);
        const float rect[4] = {0, 0.01f, 6, 1};
        std::copy_n(rect, 4, init.rect);
        CEffectModel* ring = RingModel(init, 0.6, 32, 1.2f, 0.65f, u"effect01");
        if (!ring) continue;
        RampColours(*ring, init.top_color, init.bottom_color);
        ring->top_color = init.top_color;
        ring->bottom_color = init.bottom_color;
        const float wide[3] = {1.2f * b, 0.15f * b, 1.2f * b};
        Toward(ring->scale_track, TrackLerp3, EaseLinear, wide);
        const float spin = j == 0 ? 0.9424779f : -0.9424779f;
        Toward(ring->rotation_track, TrackVelocity1, EaseLinear, &spin);
        ring->alpha_track.interpolator = TrackFadeInOut;
        ring->alpha_track.curve = EaseLinear;
        ring->alpha_track.first[0] = 0;
        ring->alpha_track.second[0] = 0.35f;
    }
    const float raised[3] = {p[0], p[1] + 0.1f, p[2]};
    for (int i = 0; i < 2; ++i)
        if (CEffectModel* shock = SpawnShockRing2(raised, b_ ? 0x644B4BDCu : 0x64DC4B4Bu, 8 * s,
                                                  b_ ? 0x64644B96u : 0x64964B64u, 0.3f, 0.5))
            shock->time = -0.05 * i;
    const float column[3] = {p[0], p[1] + 0.8f * s, p[2]};
    auto* smoke = new CSmoke(1.0f, 0, column, 4 * s, 0x50DCDCDCu, nullptr, 0.012);
    // A positive clock is the reverse of the delays used elsewhere: the smoke starts as if 0.2 s
    // had already passed.
    smoke->time = 0.2;
}

bool CRotateBlow::Update(double dt) {
    using namespace parts;
    const double before = time - dt;
    if (time != 0) {
        const std::int32_t gusts = IntervalCrossings(time, dt, 0.025);
        for (std::int32_t k = 0; k < gusts; ++k) {
            // A gust takes its height from its own step time rather than the frame's, so a long
            // frame still spreads gusts upward. With before = 0.45, k = 2 and a duration of 0.9, u
            // is 0.5 / 0.9, about 0.56. The 0.025 here must match the interval counted above, and
            // the clamp covers a start before time 0.
            const float u = float(std::clamp((before + 0.025 * k) / duration, 0.0, 1.0));
            const float rotation = float(two_pi_f) * Unit();
            const std::uint32_t alpha = 100 + xorshift128_next() % 50;
            const double life = Uniform(0.35f, 0.5f);
            const float end = Uniform(0.8f, 1.7f) * scale;
            const float at[3] = {position[0], position[1] + 1 + 2 * scale * u, position[2]};
            (void)MakeWind3(at, 1.0f, end, rotation, WithAlpha(0xFFFFFFu, alpha), up_axis, life);
        }
    }
    if (before < 0.5 * duration) {
        const std::int32_t sparks = IntervalCrossings(time, dt, 0.01);
        for (std::int32_t i = 0; i < sparks; ++i) {
            const double life = Uniform(0.3f, 0.35f);
            const float f = Uniform(2.56f, 4.16f);
            const float v = Unit();
            // Squaring the draw favours small values, so more sparks stay long and nearly
            // untilted. A draw of 0.5 gives q = 0.25, a length factor of 0.9 and a tilt of about
            // 0.157 rad either way; a draw near 1 gives 0.6 and 0.628.
            const float q = v * v;
            const float length = (1 - 0.4f * q) * f * 0.7f * spark_size;
            const float width = Uniform(0.002f, 0.02f) * length;
            const std::uint32_t alpha = 160 + xorshift128_next() % 80;
            const float tilt = (xorshift128_next() & 1u ? -0.6283185f : 0.6283185f) * q;
            const float reach = Uniform(2.7f, 3.2f);
            (void)SpawnSparkBall(position, WithAlpha(blue ? 0x4641C8u : 0xC84146u, alpha), life, width, length, tilt,
                                 reach);
        }
    }
    // With the duration of 0.9 that both recipes pass, updates stop at about 0.6 s, so the gusts
    // climb roughly two thirds of their range. Pieces already made finish on their own durations.
    return time < duration - 0.3;
}

// ----------------------------------------------------------------- recipes

void SpawnKnifeSkill157(const float* p, std::uint32_t colour, float scale) {
    using namespace parts;
    using namespace knife_skill_detail;
    const float k = 0.8f * scale;
    // The alpha shares divide before they multiply and so drop remainders: 200 gives 100 for the
    // circles, 160 for the flashes and 120 for the knife, while 204 also gives 160 and 120.
    const std::uint32_t a = AlphaOf(colour);
    Spreads(u"circle_11", p, 0.4, 2 * k, WithAlphaK(colour, a / 2), sprite_kind, 2, 0.05);
    for (int i = 0; i < 2; ++i) {
        auto* flash = Adopt(u"hit1", new CBillboard(Init(p, 0, 0, WithAlphaK(colour, 4 * (a / 5))), 0.2, sprite_kind),
                            0.05 * i);
        if (!flash) continue;
        const float grown[2] = {2 * k, 2 * k};
        Toward(flash->size_track, TrackLerp2, EaseSqrt, grown);
        Fade(*flash, 0, 0.7f);
    }
    SpawnSlashRing12(p, 0xC8C86432u, 0.1f, k, 1.0, 0);
    new CKnifeSkill(p, 7.5f * k, WithAlphaK(colour, 3 * (a / 5)), -0.1f, 1.0f);
    Cues({u"ef908", u"sb020"});
}

void SpawnRecipe203(const float* p, float scale) { SpawnKnifeSkill157(p, 0xC86464C8u, scale); }

CKnifeSkill* SpawnKnifeSkill435(const float* p, std::uint32_t colour, float scale, float knife_length,
                                float knife_rotation) {
    using namespace knife_skill_detail;
    const std::uint32_t a = AlphaOf(colour);
    KnifePieces(p, scale, 0, WithAlphaK(colour, a / 2), colour);
    return new CKnifeSkill(p, knife_length, WithAlphaK(colour, 3 * (a / 5)), knife_rotation, 1.0f);
}

CKnifeSkill* SpawnCircle65(const float* p, std::uint32_t colour, float scale, float knife_rotation) {
    using namespace knife_skill_detail;
    // These spreads and cues match those of CKnifeSkill04::Update, which has no knife of its own;
    // keep the two in step if the look should stay the same.
    Spreads(u"circle_11", p, 0.4, 2.2f * scale, 0x50644BC8u, 5, 3, 0.05);
    Spreads(u"circle_04", p, 0.4, 2.6f * scale, 0x50FFFFFFu, 5, 2, 0.08);
    Cues({u"ef909", u"ef933", u"ef044", u"ef703"});
    return SpawnKnifeSkill435(p, colour, scale, 7.5f * scale, knife_rotation);
}

// A single turn is added, so inputs from -360 up come out non-negative before mirroring. -30
// becomes 330, or 30 with a negative side; a side of 0 does not mirror, and 0 degrees mirrored
// gives 360, the same heading.
float KnifeAngle204(float degrees, float side) {
    if (degrees < 0) degrees += 360;
    if (side < 0) degrees = 360 - degrees;
    return degrees;
}

CKnifeSkill* SpawnRecipe204(const float* p, float scale, float degrees, float side) {
    // The knife's rotation is in radians, hence the factor: 90 degrees becomes about 1.5708.
    return SpawnCircle65(p, 0xC86464C8u, scale, KnifeAngle204(degrees, side) * 0.01745329f);
}

CKnifeSkill* SpawnRecipe703(const float* p, float scale, float degrees, float side) {
    return SpawnCircle65(p, 0xDCC85032u, scale, KnifeAngle204(degrees, side) * 0.01745329f);
}

void SpawnCircle637(const float* p, float scale, double delay) {
    // The two colours are what SpawnKnifeSkill435 would derive from 0xC86464C8: sparks at half
    // alpha, motes at full. The delay reaches the burst, rings, sparks and motes alike.
    knife_skill_detail::KnifePieces(p, scale, delay, 0x646464C8u, 0xC86464C8u);
}

void SpawnCircle706(const float* p, float scale) {
    using namespace knife_skill_detail;
    CirclePasses(p, scale);
    const float k = 0.6f * scale;
    for (int i = 0; i < 2; ++i) {
        SpawnBallScatter16(p, 0xC8C86432u, k);
        SpawnCircleRings(p, 0xF0C83232u, k, 2, 1.4f, 0);
        SpawnSlashSparks(p, 0xF0C83232u, 1.2f * k, 12, 1.0f, 0.8, 0);
    }
    Cues({u"sb005", u"sb001", u"sb006", u"ef933", u"ef044", u"ef703"});
}

void SpawnCircle159(const float* p, float scale) {
    using namespace knife_skill_detail;
    CirclePasses(p, scale);
    // Both knives share position, length and angle, so their streaks coincide and look stronger,
    // while the motes of the two bursts are drawn separately.
    for (int i = 0; i < 2; ++i) (void)SpawnKnifeSkill435(p, 0xC8643296u, scale, 7.5f * scale, -1.670796f);
    Cues({u"sb006", u"ef908", u"ef909", u"ef933", u"ef044", u"ef703"});
}

void SpawnRotateBlow205(const float* p, float scale) {
    using namespace knife_skill_detail;
    // The planes and the blow repeat the proportions of SpawnRotateBlow188 in blue, without its
    // curtain of rising streaks and sparks.
    for (int i = 0; i < 2; ++i)
        if (CBillboard* plane = SpawnSpreadPlaneSqrt(u"circle_11", p, 0.4, 3.75f * scale, 0x646464C8u, nullptr))
            plane->time = -0.08 * i;
    (void)SpawnSpreadPlaneSqrt(u"circle_04", p, 0.4, 7.5f * scale, 0x64FFFFFFu, nullptr);
    new CRotateBlow(p, true, 0.9, scale / 3, scale);
    Cues({u"ef909", u"ef933", u"ef044", u"ef703", u"ef061", u"ef810"});
    parts::Cue(u"ef810", 0.3);
}

}  // namespace efEffect
