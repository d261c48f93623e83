/*
 * Builds heavy weapon hits out of ring models, sprites and sparks. The logic effects make their
 * opening parts in the constructor, then Update counts how many fixed intervals the step crossed
 * and makes that many further parts, so their number follows the clock and not the frame rate.
 * Returning false ends the effect, while the parts already made run on by their own durations. The
 * makers return null when a part is refused, and callers test for that before setting tracks or
 * clocks. Random draws stand in separate statements, because C++ leaves the order of evaluation
 * within one expression largely open and the sequence of draws has to stay fixed.
 */
#include "effects/skills/rotate_hits.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/charge_ring.h"

namespace efEffect {

// Corners and side midpoints, 5 units apart, starting at +x and going round towards -z.
const float rotate_hit_square10[8][3] = {{5, 0, 0},  {5, 0, -5},  {0, 0, -5}, {-5, 0, -5},
                                         {-5, 0, 0}, {-5, 0, 5},  {0, 0, 5},  {5, 0, 5}};
const float rotate_hit_square20[16][3] = {{10, 0, 0},   {10, 0, -5},  {10, 0, -10}, {5, 0, -10},
                                          {0, 0, -10},  {-5, 0, -10}, {-10, 0, -10}, {-10, 0, -5},
                                          {-10, 0, 0},  {-10, 0, 5},  {-10, 0, 10}, {-5, 0, 10},
                                          {0, 0, 10},   {5, 0, 10},   {10, 0, 10},  {10, 0, 5}};

namespace rotate_hits_detail {

using parts::Along;

// The ground direction of an angle: (sin a, 0, cos a).
void Heading(float a, float* out) {
    // Angle 0 faces +z and pi / 2 faces +x. The result has length 1, so distances measured along
    // it are true world units.
    out[0] = std::sin(a);
    out[1] = 0;
    out[2] = std::cos(a);
}

}  // namespace rotate_hits_detail

// ---------------------------------------------------------------- makers

CPrimitive* MakeWind3(const float* p, float start_size, float end_size, float rotation, std::uint32_t colour,
                      const float* axis, double duration) {
    using namespace parts;
    // The quad needs a valid axis in both modes, so the up axis stands in when none is given; the
    // mode below still depends on whether the caller passed one.
    const float* turn_axis = axis ? axis : up_axis;
    auto* gust = CVertexMgr::AdoptWithTexture(
        u"wind_00", new CPrimitive(Init(p, start_size, start_size, colour, rotation), sprite_kind,
                                   axis ? 1 : 0, turn_axis, duration));
    if (!gust) return nullptr;
    const float grown[2] = {end_size, end_size};
    Toward(gust->size_track, TrackLerp2, EaseSquare, grown);
    Fade(*gust, 0.3f, 0.7f);
    return gust;
}

CEffectModel* MakeFlashCone(double duration, const float* from, const float* to, const float* scale_from,
                            const float* scale_to, float second_radius, const float* axis, double delay) {
    using namespace parts;
    EffectModelInit init;
    std::copy_n(from, 3, init.position);
    std::copy_n(scale_from, 3, init.scale);
    init.top_color = init.bottom_color = 0xFFFF6446u;
    const float rect[4] = {0, 0, 3, 1};
    std::copy_n(rect, 4, init.rect);
    CEffectModel* cone = RingModel(init, duration, 32, 1.2f, second_radius, u"effect06");
    if (!cone) return nullptr;
    // The ramp and the plain colours set below carry matching alphas: 0 at the top edge and 150 at
    // the bottom. Change them together.
    const float rim[4] = {1, 230 / 255.0f, 180 / 255.0f, 0};
    const float tip[4] = {200 / 255.0f, 50 / 255.0f, 50 / 255.0f, 150 / 255.0f};
    (void)cone->model.SetColorRamp(rim, tip, EaseLinear);
    cone->base.top_color = cone->top_color = WithAlpha(0xFFFF6446u, 0);
    cone->base.bottom_color = cone->bottom_color = WithAlpha(0xFFFF6446u, 150);
    cone->tilt_to_axis = 1;
    std::copy_n(axis, 3, cone->axis);
    Toward(cone->position_track, TrackLerp3, EaseSqrt, to);
    Toward(cone->scale_track, TrackLerp3, EaseSqrt, scale_to);
    cone->alpha_track.interpolator = TrackFadeInOut;
    cone->alpha_track.curve = EaseLinear;
    cone->alpha_track.first[0] = 0.1f;
    cone->alpha_track.second[0] = 0.7f;
    // A negative clock holds the cone back: with a delay of 0.08 it starts at -0.08 and reaches 0
    // after that time.
    cone->time = -delay;
    return cone;
}

// ------------------------------------------------------------ rotating hit

CRotateHit::CRotateHit(const float* c, std::uint32_t k, double d, float s)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      centre{c[0], c[1], c[2]},
      size(s),
      colour(k),
      duration(d) {
    // The bands last 0.6 s regardless of d, which limits only how long gusts are made. With the
    // recipes' 0.3 s the bands outlive this effect.
    SpawnRotateBands(c, k, s, 1.4f * s);
}

bool CRotateHit::Update(double dt) {
    // A step of 0.1 s covers four intervals, so a slow frame makes its missing gusts at once.
    const std::int32_t gusts = IntervalCrossings(time, dt, 0.025);
    // The lift is one world unit whatever the size of the hit.
    const float above[3] = {centre[0], centre[1] + 1, centre[2]};
    for (std::int32_t i = 0; i < gusts; ++i) (void)SpawnRotateGust(above, size, 0);
    return time < duration;
}

void SpawnRotateBands(const float* c, std::uint32_t k, float s, float width) {
    using namespace parts;
    for (int i = 0; i < 2; ++i) {
        EffectModelInit init;
        std::copy_n(c, 3, init.position);
        // Zero radius with the full height: the bands open from the centre and only their width
        // grows.
        init.scale[0] = init.scale[2] = 0;
        init.scale[1] = 0.15f * s;
        init.top_color = init.bottom_color = k;
        const float rect[4] = {0, 0.01f, 6, 1};
        std::copy_n(rect, 4, init.rect);
        CEffectModel* band = RingModel(init, 0.6, 32, 1.2f, 0.65f, u"effect01");
        // A band that is refused does not stop the other one from being made.
        if (!band) continue;
        const float wide[3] = {width, 0.15f * s, width};
        Toward(band->scale_track, TrackLerp3, EaseLinear, wide);
        band->alpha_track.interpolator = TrackFadeInOut;
        band->alpha_track.curve = EaseLinear;
        band->alpha_track.first[0] = 0;
        band->alpha_track.second[0] = 0.35f;
        const float turn = float((i == 0 ? 0.3 : -0.3) * pi_f);
        Toward(band->rotation_track, TrackVelocity1, EaseLinear, &turn);
        // The alpha of the given colour is replaced: 0xC8C83232 becomes 0xFFC83232 at the top and
        // 0x32C83232 at the bottom. The ramp, the base colours and the current colours all receive
        // the same pair.
        band->base.top_color = WithAlpha(k, 255);
        band->base.bottom_color = WithAlpha(k, 50);
        RampColours(*band, band->base.top_color, band->base.bottom_color);
        band->top_color = band->base.top_color;
        band->bottom_color = band->base.bottom_color;
    }
}

CPrimitive* SpawnRotateGust(const float* at, float size, double delay) {
    using namespace parts;
    const std::uint32_t alpha = 100 + xorshift128_next() % 50;
    const double life = RandomUnit() * 0.15 + 0.35;
    // For size 9 this gives end sizes from 7.2 up to about 15.3.
    const float end_size = (Unit() * 0.9f + 0.8f) * size;
    const float rotation = float(two_pi_f) * Unit();
    // The shift binds tighter than the or, so this is white with the drawn alpha: 100 gives
    // 0x64FFFFFF.
    CPrimitive* gust = MakeWind3(at, 1.0f, end_size, rotation, alpha << 24 | 0xFFFFFFu, up_axis, life);
    if (gust) gust->time = -delay;
    return gust;
}

// ------------------------------------------------------------- wave impact

CWaveImpact::CWaveImpact(const float* c, float s)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_by_kind),
      centre{c[0], c[1], c[2]},
      size(s) {
    // The default member values are in place before the constructor body runs, so Ring can already
    // use the colours and the duration.
    Ring();
}

CWaveImpact::~CWaveImpact() = default;

void CWaveImpact::Ring() {
    (void)SpawnShockRing2(centre, inner_colour, size, outer_colour, 1.0f, ring_duration);
    // Counted whether or not the ring could be built, so the effect ends even when rings are
    // refused.
    ++rings_made;
}

bool CWaveImpact::Update(double dt) {
    const std::int32_t rings = IntervalCrossings(time, dt, interval);
    // The second condition keeps a long step that crosses many intervals from exceeding
    // ring_count. As the constructor made the first ring, two crossings finish the effect.
    for (std::int32_t i = 0; i < rings && rings_made < ring_count; ++i) Ring();
    return rings_made < ring_count;
}

// ---------------------------------------------------------------- down hit

CDownHitEx::CDownHitEx(const float* c, float s)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      centre{c[0], c[1], c[2]},
      size(s) {
    using namespace parts;
    (void)SpawnShockRing2(c, 0xA06464C8u, 13 * s, 0xC8C85032u, 1.0f, 0.9);
    const float raised[3] = {c[0], c[1] + 0.7f * s, c[2]};
    new CExplode(1.4f * s, 0, raised, 2.24f * s, 0, 0x00C85032u, -1, 1, 1.0);
    // The balls are measured in half the size, unlike the ring and the explosion above.
    const float h = s / 2;
    for (int i = 0; i < 24; ++i) {
        const double w = two_pi_f * Unit();
        // A radius drawn evenly, without a square root, crowds the balls towards the centre of the
        // disc.
        const float q = Unit() * s;
        const float z = (Unit() * 0.35f + 0.15f) * h;
        const std::uint32_t alpha = 140 + xorshift128_next() % 115;
        const double life = RandomUnit() * 0.4 + 0.8;
        const float at[3] = {c[0] + float(std::cos(w)) * q, c[1], c[2] + float(std::sin(w)) * q};
        auto* ball = CVertexMgr::AdoptWithTexture(
            u"ball_02", new CBillboard(Init(at, z, z, WithAlpha(0xC86432u, alpha)), life, sprite_kind));
        if (!ball) continue;
        float v[3];
        Direction(v);
        const float g = 1.8f - Unit() * 1.4f;
        const float m = (Unit() + 1) * h;
        const float j = Unit() * 7 + 7;
        // The j term dominates and throws the balls upward: with h = 1 it gives 7 to 14 against a
        // downward pull of 15. It grows with the square of h and the pull only linearly, so larger
        // hits throw much higher.
        const float velocity[3] = {g * v[0] * m * h, (j * h + g * v[1]) * h, g * v[2] * m * h};
        Toward(ball->position_track, TrackAccel3, EaseLinear, velocity);
        // For this track the second value is the acceleration: no sideways part, only the pull
        // downward.
        ball->position_track.second[0] = 0;
        ball->position_track.second[1] = -15 * h;
        ball->position_track.second[2] = 0;
        Fade(*ball, 0, 0.7f);
    }
    Cue(u"ef073");
    Cue(u"ef060");
    Cue(u"ef061");
    // The same threshold decides in Update whether streaks follow, so keep the two equal.
    // SpawnDownHitEx passes half its own size, so there the large form begins at 5.
    if (s >= 2.5f) {
        Cue(u"ef803");
        Cue(u"ef078b");
    }
}

bool CDownHitEx::Update(double dt) {
    using namespace parts;
    // The negated test also ends the effect for a NaN size.
    if (!(size >= 2.5f)) return false;
    // Tests the clock before the step, so a long step that begins before 0.25 s still makes all
    // its streaks.
    if (time - dt < 0.25) {
        const std::int32_t streaks = IntervalCrossings(time, dt, 0.01);
        const float q = 0.7f * size;
        for (std::int32_t i = 0; i < streaks; ++i) {
            const double life = RandomUnit() * 0.1 + 0.4;
            const float l = (Unit() * 0.99999988f + 1.6f) * 1.6f;
            const float u = Unit();
            // Squaring u favours short streaks; the first factor runs from 0.45 to 0.75.
            const float length = (0.3f * u * u + 0.45f) * l * q;
            const float width = (Unit() * 0.09f + 0.01f) * length;
            const std::uint32_t alpha = 160 + xorshift128_next() % 80;
            const float travel = (Unit() * 3 + 3) * l;
            const double w = two_pi_f * Unit();
            const float cw = float(std::cos(w)), sw = float(std::sin(w));
            const float up = Unit() * 5 + 5;
            // The sideways part has length 1 and the upward part 5 to 10, so streaks leave
            // steeply: at 5 they lean about 11 degrees from the vertical. Dividing by n makes the
            // direction a unit vector.
            const float n = std::sqrt(cw * cw + up * up + sw * sw);
            const float direction[3] = {cw / n, up / n, sw / n};
            // Streaks start on the rim of a circle with radius size, on the side they lean
            // towards.
            const float at[3] = {centre[0] + cw * size, centre[1], centre[2] + sw * size};
            (void)MakeBallSparkPlane(at, WithAlpha(0xC84146u, alpha), width, length, direction, travel, life);
        }
    }
    return time < 0.5;
}

CDownHitEx* SpawnDownHitEx(const float* p, float s) {
    if (s == 0) s = 6;
    const float q = 0.7f * s;
    // One struck point: four bursts sharing a position and a delay, all sized from z.
    const auto hit = [](const float* at, float z, double delay) {
        SpawnHitSpark(at, 0xA0C85032u, z, 0, 0xDCC85032u, 1.2f, 1, delay);
        SpawnBallSparks(at, 0x8CC86432u, 0.15f, 1.1f * z, 8, 0.6, delay);
        SpawnSlashSparks(at, 0xF0C85032u, 1.2f * z, 12, 0.5f, 0.8, delay);
        SpawnCircleRings(at, 0xDCC85032u, z, 2, 1.0f, delay);
    };
    // Two circles of eight hits with radii s and 2 s, delayed 0.15 and 0.3 s, so the blow spreads
    // outward. The outer circle is turned by pi / 8 to put its hits between the inner ones.
    for (int k = 1; k <= 2; ++k)
        for (int j = 0; j < 8; ++j) {
            const double a = j * parts::pi_f / 4 + (k == 2 ? parts::pi_f / 8 : 0);
            const float at[3] = {p[0] + float(std::cos(a)) * k * s, p[1], p[2] + float(std::sin(a)) * k * s};
            hit(at, q, 0.15 * k);
        }
    // The centre is struck first, without delay and at the full s instead of 0.7 s.
    hit(p, s, 0);
    return new CDownHitEx(p, 0.5f * s);
}

// ---------------------------------------------------------- directional hit

CDirImpact::CDirImpact(const float* c, const float* n, float b)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      centre{c[0], c[1], c[2]},
      direction{n[0], n[1], n[2]},
      size(b) {
    using namespace rotate_hits_detail;
    // The direction is used as given, so the distances 0.5 b and 2 b hold only for a unit vector.
    float from[3], to[3];
    Along(c, 0.5f * b, n, from);
    Along(c, 2 * b, n, to);
    // The cone narrows to nothing while its height grows fourfold, from 0.5 b to 2 b; the negative
    // sign flips it along its axis.
    const float scale_from[3] = {0.3f * b, -0.5f * b, 0.3f * b}, scale_to[3] = {0, -2 * b, 0};
    (void)MakeFlashCone(0.56, from, to, scale_from, scale_to, 0, n, 0);
    parts::Cue(u"ef073");
    parts::Cue(u"ef044");
}

bool CDirImpact::Update(double dt) {
    using namespace rotate_hits_detail;
    const std::int32_t cones = IntervalCrossings(time, dt, 0.04);
    for (std::int32_t i = 0; i < cones; ++i) {
        // The count of cones made so far places the next one, from 0.25 size out for the first to
        // 1.125 size for the eighth. The factor f shrinks them from 1 to 5 / 12.
        const float k = float(rings_made);
        const float f = (12 - k) / 12;
        float b[3], from[3];
        Along(centre, (k + 2) * size / 8, direction, b);
        // Each cone begins 0.4 size beyond its resting place and slides back to it while opening.
        Along(b, 0.4f * size, direction, from);
        // The radii follow the size, but the heights of 8 and 2 are fixed world units, so a larger
        // hit has relatively flatter cones.
        const float scale_from[3] = {0.2f * size * f, -8 * f, 0.2f * size * f};
        const float scale_to[3] = {1.2f * size * f, -2 * f, 1.2f * size * f};
        // A refused cone ends the whole effect, including those still due in this step.
        if (!MakeFlashCone(0.4, from, b, scale_from, scale_to, 0.6f, direction, 0)) return false;
        if (++rings_made >= 8) return false;
    }
    return true;
}

// ----------------------------------------------------------------- recipes

CRotateHit* SpawnRotateHit547(const float* p) {
    parts::Cue(u"ef073");
    parts::Cue(u"ef810");
    return new CRotateHit(p, 0xC8C83232u, 0.3, 9);
}

CRotateHit* SpawnRotateHit542(const float* p) {
    // Goes round the eight points twice. The last argument falls by 0.02 per ring, from 0 to -0.3,
    // so the rings follow one another round the square.
    for (int i = 0; i < 16; ++i) {
        const float* o = rotate_hit_square10[i % 8];
        const float at[3] = {p[0] + o[0], p[1] + o[1], p[2] + o[2]};
        (void)SpawnChargeRing(at, 0, 3, 6, 0.3, -0.02 * i);
    }
    for (const char16_t* name : {u"ef060", u"ef061", u"ef073", u"ef810"}) parts::Cue(name);
    return new CRotateHit(p, 0xC86464C8u, 0.3, 12);
}

CRotateHit* SpawnRotateHit552(const float* p, float angle) {
    using namespace rotate_hits_detail;
    for (const char16_t* name : {u"ef073", u"ef810", u"ef703"}) parts::Cue(name);
    float n[3], from[3], to[3];
    Heading(angle, n);
    Along(p, 6, n, from);
    Along(p, 18, n, to);
    const float scale_from[3] = {0, -24, 0}, scale_to[3] = {3.6f, -6, 3.6f};
    // Four equal cones on one path, started 0.08 s apart, the last at 0.24 s.
    for (int i = 0; i < 4; ++i) (void)MakeFlashCone(0.3, from, to, scale_from, scale_to, 0, n, 0.08 * i);
    parts::Cue(u"ef044");
    return new CRotateHit(p, 0xC8C83232u, 0.3, 12);
}

void SpawnFlash549(const float* p, const float* v, double d) {
    using namespace rotate_hits_detail;
    // Only the heading of v counts: (0, 0, 4) becomes (0, 0, 1), so the distances below stay in
    // world units.
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float n[3] = {v[0] / length, v[1] / length, v[2] / length};
    float from[3], to[3];
    Along(p, 7.5f, n, from);
    Along(p, 30, n, to);
    const float scale_from[3] = {4.5f, -7.5f, 4.5f}, scale_to[3] = {0, -30, 0};
    for (int i = 0; i < 2; ++i) (void)MakeFlashCone(0.25, from, to, scale_from, scale_to, 0, n, d + 0.1 * i);
    // The cue waits as long as the first cone, so sound and flash begin together.
    parts::Cue(u"ef044", d);
}

void SpawnSlash553(const float* p, float s) {
    using namespace parts;
    for (int i = 0; i < 2; ++i) {
        // The two flashes start at size 0 and 0.05 s apart, each growing to 2 s.
        auto* slash = Adopt(u"hit1", new CBillboard(Init(p, 0, 0, 0xA06464C8u), 0.2, sprite_kind), 0.05 * i);
        if (!slash) continue;
        const float grown[2] = {2 * s, 2 * s};
        Toward(slash->size_track, TrackLerp2, EaseSqrt, grown);
        Fade(*slash, 0, 0.7f);
    }
    SpawnBallBurst16(p, 0xC8C86432u, s, 0);
    for (int i = 0; i < 3; ++i)
        if (CBillboard* ring = SpawnSpreadSpriteSqrt(u"circle_30", p, 0.3, 1.5f * s, 0x64C86496u, sprite_kind))
            ring->time = -0.05 * i;
    SpawnSlashHit(p, 0x64C86496u, 2.5f * s, 16, 1.0f, 1.2, 0);
    for (int i = 0; i < 32; ++i) {
        float v[3];
        Direction(v);
        // The square root pushes sparks towards the outer part of the range, which ends at 0.8 s.
        const float r = std::sqrt(Unit()) * s * 0.8f;
        const float f = Unit() * 1.05f + 0.15f;
        const float at[3] = {p[0] + 0.5f * r * v[0], p[1] + 0.5f * r * v[1], p[2] + 0.5f * r * v[2]};
        auto* spark = CVertexMgr::AdoptWithTexture(
            u"ball_02", new CBillboard(Init(at, 0.5f * f, 0.5f * f, 0xC8C86496u), 0.4, sprite_kind));
        if (!spark) continue;
        // Each spark moves outward on its own ray from 0.5 r to 0.9 r; with s = 5 and the largest
        // r of 4 that is from 2 to 3.6 units. It doubles its size on the way.
        const float to[3] = {p[0] + 0.9f * r * v[0], p[1] + 0.9f * r * v[1], p[2] + 0.9f * r * v[2]};
        Toward(spark->position_track, TrackLerp3, EaseLinear, to);
        const float grown[2] = {f, f};
        Toward(spark->size_track, TrackLerp2, EaseSqrt, grown);
        Fade(*spark, 0.1f, 0.7f);
        // Starts are scattered over 0.2 s so that the 32 sparks do not appear as one shell.
        spark->time = -RandomRealRange({0, 0.2});
        // Without the depth test, scenery and the struck figure cannot cover the sparks.
        spark->depth_test = 0;
    }
    // Two equal shock rings, the second starting 0.1 s after the first.
    for (int i = 0; i < 2; ++i)
        if (CEffectModel* ring = SpawnShockRing(p, 0x32C86496u, 5 * s, 0x64C86496u, 0.4f, 0.6)) ring->time = -0.1 * i;
    for (const char16_t* name : {u"ef061", u"sb006", u"sb023"}) Cue(name);
}

}  // namespace efEffect
