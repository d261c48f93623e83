/*
 * Builds a hit cross, a swirl, a whirlwind and a rain of black drops out of many short-lived
 * sprites, which get their movement as tracks and their delay as a negative time. Only the rain
 * needs updates: CCurseRain counts the drop times a step has passed, makes that many drops, and
 * ends itself at its quota. A drop creates its fall and its landing in one call, the landing parts
 * just waiting longer. The whirlwind stacks the swirl and shares its ring helper with the ripples
 * of the drops.
 */
#include "effects/status/kyper_curse.h"

#include <cmath>

#include "effects/blocks/sparks_hits.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/laser_curse.h"
#include "effects/spells/spell_parts.h"
#include "effects/status/poison.h"

namespace efEffect {

namespace kyper_curse {

// A flat "wind_00" ring lying on the ground at the point (axis up,
// orientation mode 1), growing by the square root from m to 4 m over 0.5 s
// while it spins either way at 0.5 to 1 rad/s, fading in to 0.2 and out
// from 0.6; depth test on. Draws: rotation, rate, a word for the sign.
void SpinningRing(const float* at, float m, std::uint32_t colour, std::int32_t kind, double delay) {
    const float r = float(parts::two_pi_f) * parts::Unit();
    auto* ring = CVertexMgr::AdoptWithTexture(
        u"wind_00", new CPrimitive(parts::Init(at, m, m, colour, r), kind, 1, parts::up_axis, 0.5));
    if (!ring) return;
    ring->time = -delay;
    const float grown[2] = {4 * m, 4 * m};
    parts::Toward(ring->size_track, TrackLerp2, EaseSqrt, grown);
    // Rate and sign are drawn only for an adopted ring; a failed one takes just its rotation from
    // the random engine.
    const float rate = 0.5f * parts::Unit() + 0.5f;
    const float spin = spell::RandomBit() ? rate : -rate;
    parts::Toward(ring->rotation_track, TrackVelocity1, EaseLinear, &spin);
    parts::Fade(*ring, 0.2f, 0.6f);
}

// The four kyper cells: a row across the picture, v from 0.25 to 0.5.
constexpr float kyper_cells[4][4] = {
    {0, 0.25f, 0.25f, 0.5f}, {0.25f, 0.25f, 0.5f, 0.5f}, {0.5f, 0.25f, 0.75f, 0.5f}, {0.75f, 0.25f, 1.0f, 0.5f}};

// The count of 1/rate s boundaries passed from now - dt to now; 0 where
// that is no count (a step back, a value out of range).
std::int32_t BoundariesPassed(double now, double dt, double rate) {
    // The end of one step is the start of the next, so the count over time does not depend on the
    // frame rate. At rate 350, a step of 0.25 s ending at 0.5 s gives 175 - floor(87.5) = 88.
    const double n = std::floor(now * rate) - std::floor((now - dt) * rate);
    // Checked while still a double, because converting NaN or a value too large for the integer
    // type is undefined in C++.
    if (!std::isfinite(n) || n < 0 || n > 1e9) return 0;
    return static_cast<std::int32_t>(n);
}

}  // namespace kyper_curse

// --------------------------------------------------------------- hit cross

void SpawnRecipe401(const float* p, float s) {
    // Scaled by 5 below: the first wave lies 5 units out on the axes, the second at (5, 5) on the
    // diagonals, about 7.1 out, and the third 10 out on the axes.
    static constexpr float offsets[3][4][2] = {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}},
                                               {{1, -1}, {-1, 1}, {1, 1}, {-1, -1}},
                                               {{2, 0}, {-2, 0}, {0, 2}, {0, -2}}};
    for (int k = 0; k < 3; ++k)
        for (const auto& o : offsets[k]) {
            // Spark, balls and ring of a hit share this delay and so start together; the last wave
            // comes at 0.2 s.
            const double delay = 0.1 * k;
            const float q[3] = {p[0] + 5 * o[0], p[1], p[2] + 5 * o[1]};
            SpawnHitSpark(q, 0xA0C85032u, s, 3.926991f, 0xDCC85032u, 1.2f, 1, delay);
            SpawnBallSparks(q, 0x8CC86432u, 0.15f, 1.1f * s, 8, 0.6, delay);
            SpawnCircleRings(q, 0xDCC85032u, s, 1, 1.0f, delay);
        }
    parts::Cues({u"ef044", u"sb001", u"sb022", u"ef703"});
}

// ------------------------------------------------------------- kyper swirl

void SpawnRecipe404(const float* c, float a, float w, float h, double f, double x) {
    for (int i = 0; i < 30; ++i) {
        // All random values of a cell are drawn before the sprite is tested for null, so a failed
        // sprite leaves the values of later cells unchanged. A new draw belongs above that test
        // too.
        const double d = (RandomUnit() * 0.4 + 0.8) * f;
        const float m = (parts::Unit() * 0.4f + 0.8f) * a;
        const float r = float(parts::two_pi_f) * parts::Unit();
        // Picks a row of kyper_cells, which relies on the drawn word not being negative: 7 gives
        // cell 3.
        const std::int32_t cell = RandomIntRange() % 4;
        const double b = parts::two_pi_f * parts::Unit();
        const float r1 = (parts::Unit() * 0.2f + 0.9f) * w / 2;
        const float h1 = (parts::Unit() * 0.2f + 1.4f) * h;
        float start[3];
        // One angle b serves start, control and end, so the path only moves outward and up or
        // down. For w = 2 the three radii are around 1, 2 and 3.
        parts::AtAngle(c, b, r1, start);
        start[1] += h1;
        auto* sprite = CVertexMgr::AdoptWithTexture(
            u"kyper0", new CBillboard(parts::Init(start, m, m, 0xFFFFFFFFu, r, kyper_curse::kyper_cells[cell]), d, 2));
        const float r2 = (parts::Unit() * 0.4f + 0.8f) * w;
        float control[3];
        parts::AtAngle(c, b, r2, control);
        const float r3 = (parts::Unit() * 0.4f + 1.3f) * w;
        float end[3];
        parts::AtAngle(c, b, r3, end);
        end[1] += (parts::Unit() * 0.2f + 0.4f) * h;
        // The bracket runs from -1 to 1, so the cell turns by up to 60 degrees either way during
        // its flight.
        const float turned = r + (2 * parts::Unit() - 1) * float(parts::pi_f) / 3;
        const double late = x + 0.6 * (1 - RandomUnit());
        if (!sprite) continue;
        parts::Toward(sprite->position_track, TrackBezier3, EaseLinear, control);
        // Toward is handed the control point only; the end of the curve has to be written into
        // second here.
        for (int k = 0; k < 3; ++k) sprite->position_track.second[k] = end[k];
        parts::Toward(sprite->rotation_track, TrackLerp1, EaseLinear, &turned);
        parts::Fade(*sprite, 0.2f, 0.8f);
        sprite->time = -late;
    }
}

void SpawnBall405(const float* c, float a, float w, double x) {
    for (int i = 0; i < 30; ++i) {
        const float m = (parts::Unit() * 0.7f + 0.7f) * a;
        const float g = parts::Unit() * 0.1f + 0.9f;
        const double b = parts::two_pi_f * parts::Unit();
        const float r = g * w;
        float start[3], end[3];
        parts::AtAngle(c, b, r, start);
        // Same angle, a quarter further out, so the streaks splay a little. With w = 2 and g =
        // 0.95, r is 1.9: the streak moves 0.475 outward and climbs 6.4 to 8.
        parts::AtAngle(c, b, 1.25f * r, end);
        end[1] += (parts::Unit() * 0.8f + 3.2f) * w;
        float axis[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
        const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        // Both ends coincide when w is 0; the up axis then takes over and nothing is divided by
        // zero.
        if (length > 0)
            for (float& v : axis) v /= length;
        else
            axis[0] = 0, axis[1] = 1, axis[2] = 0;
        auto* streak = CVertexMgr::AdoptWithTexture(
            u"ball_03", new CPrimitive(parts::Init(start, 0.3f * m, 4 * m, 0x7864FA14u), parts::sprite_kind, 1,
                                       axis, 0.5));
        const double late = x + 0.6 * (1 - RandomUnit());
        if (!streak) continue;
        streak->face_camera = 1;
        parts::Toward(streak->position_track, TrackLerp3, EaseLinear, end);
        parts::Fade(*streak, 0.2f, 0.8f);
        streak->time = -late;
    }
}

// --------------------------------------------------------------- whirlwind

void SpawnWind466(const float* p, float s) {
    for (int i = 0; i < 3; ++i) {
        // For s = 6 the three bases are 0, 2.4 and 4.8 up and the sizes 6, 6.1 and 6.2; the 0.1
        // step in size does not follow the scale.
        const float at[3] = {p[0], p[1] + 0.4f * s * float(i), p[2]};
        const float grown = s + 0.1f * float(i);
        SpawnRecipe404(at, 0.6f, 1.3f * grown, grown, 0.6, 0.3 * i);
    }
    const float column = 1.1f * s + 3.3f;
    for (int j = 0; j < 20; ++j) {
        // v is both the height fraction and the start time in seconds, which makes the column
        // climb: j = 10 sits half way up and its two rings, equal in size, start at 0.5 and 0.8 s.
        const float v = float(j) / 20;
        const float m = (parts::Unit() * 0.3f + 0.6f) * s;
        const float at[3] = {p[0], p[1] + v * column, p[2]};
        for (int k = 0; k < 2; ++k) kyper_curse::SpinningRing(at, m, 0x3CFFFFFFu, parts::sprite_kind, v + 0.3 * k);
    }
    SpawnRecipe35(p, s, column, 0.2);
    parts::Cues({u"ef073", u"ef810", u"ef098", u"ef703"}, 0.2);
}

// -------------------------------------------------------------- curse rain

void SpawnCurseDrop(const float* q, float fall, float z, float e, double a, double b) {
    // The unit direction of the fall. For the rain's angle of 1.4 pi it is about (-0.31, -0.95,
    // 0), so a fall of 30 starts 9.3 towards +x and 28.5 above the landing point.
    const float n[3] = {std::cos(e), std::sin(e), 0};
    const float width = (parts::Unit() * 0.02f + 0.04f) * z;
    const float length = (parts::Unit() * 0.4f + 0.8f) * z;
    const float from[3] = {q[0] - fall * n[0], q[1] - fall * n[1], q[2] - fall * n[2]};
    const float along[3] = {-n[0], -n[1], -n[2]};
    if (auto* streak = parts::Adopt(
            u"hit2", new CPrimitive(parts::Init(from, width, 0, 0xC8000000u), 2, 1, along, a), b)) {
        streak->face_camera = 1;
        // The streak is created with no length and stretches while it thins to a third of its
        // width.
        const float thin[2] = {width / 3, length};
        parts::Toward(streak->size_track, TrackLerp2, EaseLinear, thin);
        parts::Toward(streak->position_track, TrackLerp3, EaseLinear, q);
        parts::Fade(*streak, 0, 0.8f);
    }
    // Everything from here on is created now and held back until the streak, which lasts a
    // seconds, reaches q; the drop therefore needs no update of its own.
    const double landed = a + b;
    for (int i = 0; i < 6; ++i)
        kyper_curse::SpinningRing(q, (parts::Unit() * 0.05f + 0.1f) * z, 0x32000000u, 2, landed);
    const float lift = 0.8f * z;
    const float p = (parts::Unit() * 0.01f + 0.02f) * z;
    for (int i = 0; i < 4; ++i) {
        float v[3];
        parts::Direction(v);
        const float reach = 0.12f * z * (1 - 0.8f * parts::Unit());
        const float o[3] = {reach * v[0], reach * v[1], reach * v[2]};
        const float y = p * (0.3f + 0.6f * parts::Unit());
        // Gives whole alpha values from 70 to 130 out of 255: a draw of 0.5 makes 100.
        const double alpha = std::floor((0.6 * parts::Unit() + 0.7) * 100);
        const double life = RandomUnit() * 0.2 + 0.4;
        const float at[3] = {q[0] + o[0], q[1] + o[1], q[2] + o[2]};
        auto* droplet = CVertexMgr::AdoptWithTexture(
            u"ball_03", new CBillboard(parts::Init(at, y, y, parts::WithAlpha(0, std::uint32_t(alpha))), life, 2));
        const float g1 = parts::Unit() + 1, g2 = parts::Unit() + 1;
        if (!droplet) continue;
        // The offset also serves as the outward speed, so droplets move away from q. Upward they
        // get one to two times lift on top, against a pull of twice lift.
        const float speed[3] = {o[0] * g1, o[1] + lift * g2, o[2] * g1};
        const float pull[3] = {0, -2 * lift, 0};
        parts::Toward(droplet->position_track, TrackAccel3, EaseLinear, speed);
        for (int k = 0; k < 3; ++k) droplet->position_track.second[k] = pull[k];
        parts::Fade(*droplet, 0, 0.7f);
        droplet->time = -landed;
    }
    (void)MakeFlash(q, 0x32000000u, 0.04f * z, 0.8f * z, 1.0f, 2, 0.4, landed);
    (void)MakeFlash(q, 0x32000000u, 0.04f * z, 0.32f * z, 2.0f, 2, 0.4, landed);
    (void)MakeFlash(q, 0x06000000u, 0.04f * z, 0.8f * z, 1.0f, 2, 0.4, landed);
    (void)MakeFlash(q, 0x06000000u, 0.04f * z, 0.32f * z, 2.0f, 2, 0.4, landed);
}

CCurseRain::CCurseRain(const float* position_, float size_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{position_[0], position_[1], position_[2]},
      size(size_) {}

bool CCurseRain::Update(double dt) {
    // A long step catches up by making several drops in one call: 0.1 s is worth about 35.
    for (std::int32_t n = kyper_curse::BoundariesPassed(time, dt, drops_per_second); n > 0; --n) {
        float q[3];
        const double c = parts::two_pi_f * parts::Unit();
        // The square root spreads the drops evenly over the disc: a draw of 0.25 lands 11 out,
        // half the radius, and that inner circle holds a quarter of the area.
        parts::AtAngle(position, c, radius * std::sqrt(parts::Unit()), q);
        SpawnCurseDrop(q, 30, 10 * size, 4.3982296f, 0.75, 0);
        // Returns in the middle of a step and skips whatever boundaries are left. At 350 drops a
        // second this happens after about 2 s.
        if (++drops >= drop_count) return false;
    }
    return true;
}

CCurseRain* SpawnCurseRain(const float* p, float s) {
    auto* rain = new CCurseRain(p, s);
    // The sounds are timed here by hand, not by Update. Drops start over 2 s and fall for 0.75 s,
    // so they land between 0.75 and 2.75 s, the span of the random pairs below. A change to the
    // rate, count or fall time needs these times changed as well.
    parts::Cue(u"ef940");
    for (const double at : {0.0, 1.0, 2.0}) parts::Cue(u"ef077", at);
    for (const double at : {0.75, 1.25, 1.75, 2.25, 2.75}) parts::Cue(u"ef807z", at);
    for (int i = 0; i < 40; ++i) {
        parts::Cue(u"ef703", 0.75 + 2 * RandomUnit());
        parts::Cue(u"ef704", 0.75 + 2 * RandomUnit());
    }
    return rain;
}

}  // namespace efEffect
