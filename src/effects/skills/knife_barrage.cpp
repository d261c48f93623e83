/*
 * Builds knife, blow, thrust and ring effects out of timed sprites, world quads and helper effects
 * placed round a point. A piece that must wait gets a delay argument or a negative clock, so one
 * call lays out a whole sequence. The barrages share Strike, which takes position, colours and
 * delay from them; CKnifeSkill04 instead does its work in one update. Draws come from one random
 * engine, so the loops take a piece's draws before testing whether it exists, and a failed piece
 * leaves later draws unshifted.
 */
#include "effects/skills/knife_barrage.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/knife_skill.h"
#include "effects/skills/ice_thrust.h"
#include "effects/skills/upper_hits.h"
#include "platform/math.h"

namespace efEffect {

namespace knife_barrage_detail {

constexpr std::uint32_t knife_blue = 0xA06464C8u;

// `count` spread sprites of kind 5, the i-th delayed by step i.
void SpreadSprites(const char16_t* picture, const float* p, float size, std::uint32_t colour, int count,
                   double step) {
    for (int i = 0; i < count; ++i)
        if (CBillboard* s = SpawnSpreadSpriteSqrt(picture, p, 0.4, size, colour, parts::sprite_kind))
            s->time = -step * i;
}

// Two spread planes of "circle_11", 0.08 s apart, and one of "circle_04"
// twice as wide, flat or facing along the axis.
void CirclePlanes(const float* p, float size, std::uint32_t colour, const float* axis) {
    for (int i = 0; i < 2; ++i)
        if (CBillboard* plane = SpawnSpreadPlaneSqrt(u"circle_11", p, 0.4, size, colour, axis))
            plane->time = -0.08 * i;
    (void)SpawnSpreadPlaneSqrt(u"circle_04", p, 0.4, 2 * size, 0x64FFFFFFu, axis);
}

// One strike at X after D: two "hit1" flashes growing to 2 k, a slash ring,
// the sparks (when a colour is given), the knife flash (turned by the given
// rotation, else by a draw of 2 pi u after the sparks') and its cue.
void Strike(const float* x, float k, std::uint32_t flash_colour, double delay, const std::uint32_t* spark_colour,
            std::uint32_t knife_colour, const float* knife_rotation) {
    using namespace parts;
    // Both flashes begin at size 0 and are pulled open by the size track, the second 0.05 s after
    // the first. A flash that could not be made is skipped without stopping the ring, knife and
    // cue below.
    for (int j = 0; j < 2; ++j) {
        auto* flash =
            Adopt(u"hit1", new CBillboard(Init(x, 0, 0, flash_colour), 0.2, sprite_kind), 0.05 * j + delay);
        if (!flash) continue;
        const float grown[2] = {2 * k, 2 * k};
        Toward(flash->size_track, TrackLerp2, EaseSqrt, grown);
        Fade(*flash, 0, 0.7f);
    }
    SpawnSlashRing12(x, 0xC8C86432u, 0.1f, k, 1.0, delay);
    if (spark_colour) SpawnSlashSparks(x, *spark_colour, 0.8f * k, 16, 0.7f, 0.8, delay);
    // A null pointer asks for a draw, so a rotation of 0 is still a valid fixed angle. A given
    // rotation costs no draw, which changes the random values that later pieces receive.
    const float rotation = knife_rotation ? *knife_rotation : float(two_pi_f) * Unit();
    auto* knife = new CKnifeSkill(x, 7.5f * k, knife_colour, rotation, 0.7f);
    knife->time = -delay;
    Cue(u"ef908", delay);
}

// An upright world quad of kind 5 that turns toward the camera.
CPrimitive* Upright(const char16_t* picture, const float* at, float width, float height, std::uint32_t colour,
                    double duration) {
    using namespace parts;
    return Adopt(picture,
                 new CPrimitive(Init(at, width, height, colour), sprite_kind, 1, up_axis, duration), 0);
}

// Upright does not set this flag and its result can be null, so callers test the quad first and
// then pass it here.
void FaceCamera(CPrimitive& quad) { quad.face_camera = 1; }

}  // namespace knife_barrage_detail

// ---------------------------------------------------------- knife skill 04

CKnifeSkill04::CKnifeSkill04(const float* p, float s)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, -0.15, register_reuse_slot),
      position{p[0], p[1], p[2]},
      size(s) {}

// Returning false on the first call makes this a one-shot; the spawned pieces run on their own
// clocks. SpawnCircle637 gets a delay of 0 because the 0.15 s wait is already over.
bool CKnifeSkill04::Update(double) {
    using namespace knife_barrage_detail;
    SpreadSprites(u"circle_11", position, 2.2f * size, 0x50644BC8u, 3, 0.05);
    SpreadSprites(u"circle_04", position, 2.6f * size, 0x50FFFFFFu, 2, 0.08);
    parts::Cues({u"ef909", u"ef933", u"ef044", u"ef703"});
    // The ball burst, "circle_30" spreads, slash sparks and motes of the
    // knife circle, undelayed.
    SpawnCircle637(position, size, 0);
    return false;
}

void SpawnKnifeSkill04(const float* p, float s, float a) {
    using namespace parts;
    // For a = 0 the quad turns from pi/2 down to -3 pi/2 while the anchor's angle climbs from pi/2
    // to 5 pi/2. The quarter turn belongs to the quad alone: the delayed burst is placed with the
    // plain heading a.
    const float turn = a + float(pi_f / 2);
    // The anchor holds the orbit's angles: from a quarter turn round once.
    SpriteInit init = Init(p, 0.3f * s, 0.3f * s, 0xC86464C8u, turn);
    init.anchor[0] = float(pi_f / 2);
    init.anchor[1] = float(2.5 * pi_f);
    auto* swirl = Adopt(u"wind_00", new CPrimitive(init, sprite_kind, 0, up_axis, 0.3), 0);
    if (swirl) {
        const float full[2] = {s, s};
        Toward(swirl->size_track, TrackLerp2, EaseLinear, full);
        const float back = turn - float(two_pi_f);
        Toward(swirl->rotation_track, TrackLerp1, EaseLinear, &back);
        const float radius[2] = {0.5f, 0.5f};
        Toward(swirl->anchor_track, TrackOrbitOffset2, EaseLinear, radius);
        Fade(*swirl, 0.1f, 0.7f);
    }
    const float ahead[3] = {p[0] + 0.8f * s * std::sin(a), p[1], p[2] + 0.8f * s * std::cos(a)};
    new CKnifeSkill04(ahead, s);
    Cue(u"ef907");
}

// ---------------------------------------------------------- knife barrages

void SpawnKnifeSkill228(const float* p, float s, std::int32_t n, double c) {
    using namespace knife_barrage_detail;
    if (n <= 0) n = 2;
    // Not above 0 (NaN too): a NaN interval would leave every strike with
    // a clock that never runs out.
    if (!(c > 0)) c = 0.2;
    // The defaults give strikes at 0 and 0.2 s with knives at 45 and 135 degrees. The rotation is
    // supplied and the spark colour is null, so Strike makes neither the sparks nor the rotation
    // draw.
    for (std::int32_t i = 0; i < n; ++i) {
        const float rotation = float(i * parts::pi_f / 2 + parts::pi_f / 4);
        Strike(p, s, knife_blue, i * c, nullptr, 0x786464C8u, &rotation);
    }
}

void SpawnKnifeSkill66(const float* p, float k, std::int32_t n, bool sparks, std::uint32_t colour, double c) {
    using namespace knife_barrage_detail;
    // Multiplying before dividing keeps the fraction exact for longer: alpha 160 gives 480 / 4 =
    // 120, and 255 reaches just 765 on the way.
    const std::uint32_t thinner = parts::WithAlpha(colour, 3 * (colour >> 24) / 4);
    for (std::int32_t i = 0; i < n; ++i) {
        const double q = parts::two_pi_f * parts::Unit();
        const float x[3] = {p[0] + 1.4f * k * float(std::cos(q)), p[1] + 0.7f * k,
                            p[2] + 1.4f * k * float(std::sin(q))};
        // The spark pointer doubles as the flag. An interval of 0 starts the strikes together;
        // SpawnKnifeSkill229 and SpawnKnifeSkill230 replace such a value before calling.
        Strike(x, k, colour, i * c, sparks ? &thinner : nullptr, thinner, nullptr);
    }
}

void SpawnKnifeSkill207(const float* p, float k) {
    SpawnKnifeSkill66(p, k, 16, false, knife_barrage_detail::knife_blue, 0.03);
}

// The test c > 0 is also false for NaN, so NaN falls back to the default too. With both defaults
// the sixth strike starts at 5 x 0.06 = 0.3 s.
void SpawnKnifeSkill229(const float* p, float k, std::int32_t n, double c) {
    SpawnKnifeSkill66(p, k, n > 0 ? n : 6, false, knife_barrage_detail::knife_blue, c > 0 ? c : 0.06);
}

void SpawnKnifeSkill230(const float* p, float k, std::int32_t n, double c) {
    SpawnKnifeSkill66(p, k, n > 0 ? n : 16, false, knife_barrage_detail::knife_blue, c > 0 ? c : 0.03);
}

// ------------------------------------------------------ rotate blow 188

void SpawnRotateBlow188(const float* p, float s) {
    using namespace parts;
    using namespace knife_barrage_detail;
    CirclePlanes(p, 3.75f * s, 0x64C86432u, nullptr);
    new CRotateBlow(p, false, 0.9, s / 3, s);
    for (int i = 0; i < 40; ++i) {
        const double q = two_pi_f * Unit();
        const float r = s - 0.5f * s * Unit();
        float x[3];
        AtAngle(p, q, r, x);
        CPrimitive* streak = Upright(u"ball_03", x, 0.03f * s, 0.25f * s, 0xC8C83232u, 0.5);
        const double wait = 0.8 * RandomUnit();
        if (!streak) continue;
        FaceCamera(*streak);
        const float tall[2] = {0.03f * s, 0.5f * s};
        Toward(streak->size_track, TrackLerp2, EaseLinear, tall);
        const float up[3] = {x[0], x[1] + 6 * s, x[2]};
        Toward(streak->position_track, TrackLerp3, EaseLinear, up);
        Fade(*streak, 0.2f, 0.7f);
        streak->time = -wait;
    }
    // These sparks stand 0.7 to 1.4 times s from the axis, overlapping the streaks' ring of 0.5 to
    // 1 and reaching past it. The draws sit in separate statements, which fixes their order; as
    // arguments of one call their order would be unspecified.
    for (int i = 0; i < 40; ++i) {
        const double life = 0.3 + 0.15 * RandomUnit();
        const float w = (0.02f + 0.04f * Unit()) * 0.5f * s;
        const float l = (0.8f + 0.8f * Unit()) * 0.5f * s;
        const double q = two_pi_f * Unit();
        const float r = 1.4f * s - 0.7f * s * Unit();
        float x[3];
        AtAngle(p, q, r, x);
        // A brightness of 0.6 to 1 becomes an alpha of 153 to 255. The tests at both ends keep the
        // value within one byte before it is packed into the colour.
        const float b = 0.6f + 0.4f * Unit();
        const std::uint32_t alpha = b >= 1 ? 255u : b <= 0 ? 0u : std::uint32_t(std::lround(255 * b));
        CPrimitive* spark = Upright(u"effect06", x, w, l, WithAlpha(0xC85032u, alpha), life);
        const float rise = (3 + 1.5f * Unit()) * s;
        const double wait = 0.8 * RandomUnit();
        if (!spark) continue;
        spark->depth_test = 1;
        FaceCamera(*spark);
        const float up[3] = {x[0], x[1] + rise, x[2]};
        Toward(spark->position_track, TrackLerp3, EaseLinear, up);
        Fade(*spark, 0.2f, 0.8f);
        spark->time = -wait;
    }
    Cues({u"ef909", u"ef933", u"ef044", u"ef703", u"ef061", u"ef810"});
    Cue(u"ef810", 0.3);
    Cues({u"ef931", u"ef077"});
}

// -------------------------------------------------------- hit thrust 262

void SpawnHitThrust262(const float* p, float s, float a) {
    using namespace parts;
    using namespace knife_barrage_detail;
    namespace math = platform::math;
    const float d[3] = {std::sin(a), 0, std::cos(a)};
    // The direction is horizontal and so at right angles to up for every a; the case of opposite
    // vectors, which has no unique rotation axis, cannot arise.
    const math::matrix_t turn = RotationBetween({0, 1, 0}, {d[0], d[1], d[2]});
    for (int i = 0; i < 12; ++i) {
        const float w = (0.05f - 0.03f * Unit()) * s;
        const double life = 0.4 + 0.1 * RandomUnit();
        const float q = float(two_pi_f) * Unit();
        // A point on a flat circle of radius 0.6 s is tipped into the plane across the direction;
        // for a = 0 that is the x-y plane. The transform applies no translation, so p is added
        // afterwards.
        const math::vector3_t v =
            math::transform_normal({0.6f * s * std::cos(q), 0, 0.6f * s * std::sin(q)}, turn);
        const float rotation = float(two_pi_f) * Unit();
        const float k = 1.2f + 1.2f * Unit();
        const float at[3] = {p[0] + v.x, p[1] + v.y, p[2] + v.z};
        auto* stone = Adopt(u"stone_01", new CBillboard(Init(at, w, w, 0xC8F08C46u, rotation), life, sprite_kind), 0);
        const double wait = 0.2 * RandomUnit();
        if (!stone) continue;
        const float to[3] = {at[0] + k * s * d[0], at[1] + k * s * d[1], at[2] + k * s * d[2]};
        Toward(stone->position_track, TrackLerp3, EaseSqrt, to);
        Fade(*stone, 0.1f, 0.7f);
        stone->time = -wait;
    }
    // This burst starts at the centre and keeps its z, so its plane does not turn with a. The
    // stones fly 0.8 to 1.2 times s.
    for (int i = 0; i < 12; ++i) {
        const float w = (0.07f + 0.13f * Unit()) * s;
        const double life = 0.4 + 0.1 * RandomUnit();
        const float rotation = float(two_pi_f) * Unit();
        auto* stone = Adopt(u"stone_01", new CBillboard(Init(p, w, w, 0xC8F08C46u, rotation), life, sprite_kind), 0);
        const float q = float(two_pi_f) * Unit();
        const float m = 0.8f + 0.4f * Unit();
        const double wait = 0.2 * RandomUnit();
        if (!stone) continue;
        const float to[3] = {p[0] + m * s * std::sin(q), p[1] + m * s * std::cos(q), p[2]};
        Toward(stone->position_track, TrackLerp3, EaseSqrt, to);
        Fade(*stone, 0.1f, 0.7f);
        stone->time = -wait;
    }
    CirclePlanes(p, 2 * s, 0x64C86432u, d);
    SpawnRecipe255(p, 0, s);
    new CHitThrust2(p, d, 0.5f * s, 0);
    Cues({u"ef703", u"ef095", u"ef704", u"ef933", u"ef061", u"ef806", u"ef060", u"ef073", u"ef803"});
}

// ----------------------------------------------------------- ring columns

void SpawnRecipe234(const float* p, const char16_t* texture, float z, float h) {
    using namespace parts;
    // With h = 9 the rings sit at heights 0, 0.9 and so on to 8.1, one step short of h, and start
    // between 0 and 0.54 s. Each begins 0.06 rad further round than the one below and turns 0.4
    // rad from there, which twists the column.
    for (int i = 0; i < 10; ++i) {
        const float at[3] = {p[0], p[1] + h * float(i) / 10, p[2]};
        const float turn = 0.06f * float(i);
        auto* ring =
            Adopt(texture, new CPrimitive(Init(at, z, z, 0x502828C8u, turn), sprite_kind, 0, up_axis, 1.4), 0.06 * i);
        if (!ring) continue;
        ring->depth_test = 1;
        const float turned = turn + 0.4f;
        Toward(ring->rotation_track, TrackLerp1, EaseLinear, &turned);
        Fade(*ring, 0.1f, 0.7f);
    }
}

void SpawnBall234(const float* p, float s, float h, float r0, double d) {
    using namespace parts;
    const double life = 0.8 + 0.4 * RandomUnit();
    const double q = two_pi_f * Unit();
    const float m = 1 + 0.2f * Unit();
    // The square root spreads the balls evenly over the disc; a plain draw would crowd them at the
    // axis. A draw of 0.25 gives half the radius, and m stretches the edge to as much as 1.2 s.
    const float r = std::sqrt(Unit()) * m * s;
    const float at[3] = {p[0] + r * float(std::cos(q)), p[1] + h / 5, p[2] + r * float(std::sin(q))};
    auto* ball = Adopt(u"ball_02", new CBillboard(Init(at, 0, 0, 0x646464C8u), life, sprite_kind), d);
    // The climb starts at h / 5, so for h = 9 a ball goes from 1.8 to somewhere between 9 and
    // 16.2, above the highest ring at 8.1.
    const float rise = (0.8f + 0.8f * Unit()) * h;
    if (!ball) return;
    ball->depth_test = 1;
    const float tall[2] = {r0, 4 * r0};
    Toward(ball->size_track, TrackLerp2, EaseLinear, tall);
    const float up[3] = {at[0], at[1] + rise, at[2]};
    Toward(ball->position_track, TrackLerp3, EaseLinear, up);
    Fade(*ball, 0.1f, 0.8f);
}

void SpawnRecipe235(const float* p, float s) {
    SpawnRecipe234(p, u"s_ring0", s, 9);
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 2; ++j) SpawnBall234(p, s, 9, s / 6, 0.05 * i);
    parts::Cues({u"ef805", u"ef071", u"ef108"});
}

void SpawnRing(const float* p, float s) {
    // Five steps of 1.2566371 rad make one full turn, so the small columns stand 72 degrees apart,
    // the first on the +z side. With the middle column one call makes up to 60 rings.
    for (int i = 0; i < 5; ++i) {
        const float f = 1.2566371f * float(i);
        const float at[3] = {p[0] + 0.6f * s * std::sin(f), p[1], p[2] + 0.6f * s * std::cos(f)};
        SpawnRecipe234(at, u"s_ring0", 0.4f * s, 9);
    }
    SpawnRecipe234(p, u"circle_04", s, 9);
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 3; ++j) SpawnBall234(p, s, 9, s / 6, 0.05 * i);
    parts::Cues({u"ef805", u"ef071", u"ef108", u"ef107"});
}

}  // namespace efEffect
