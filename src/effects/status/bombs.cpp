/*
 * Runs two bombs as chains of logic effects, in which a stage makes the next one and then returns
 * false. COstraBomb closes a ring and lights COstraBombFire spots, which each end by launching a
 * COstraBombMeteo that strikes. CCorviaBomb closes three rings, then lights spots that just burn
 * and sets seven CCrushIce crystals timed to end together. Constructors register the effects,
 * which is why the results of new can be dropped. The stages share no state: places, sizes and
 * times are handed over in the constructor. One-time events are tied to the step that crosses
 * their moment.
 */
#include "effects/status/bombs.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/lightning.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/heal_cross.h"
#include "effects/spells/ice_crystals.h"
#include "effects/spells/stones_fire.h"
#include "effects/spells/wind.h"
#include "effects/status/explosion.h"

namespace efEffect {

namespace bombs_detail {

// The turn every fuse and flash ring makes over its life (0.07 pi).
constexpr float ring_turn = 0.2199115f;
// With a life of 0.7 and one flame per 0.05 s, a burning spot shows about 14 flames at once.
constexpr double flame_period = 0.05;
constexpr double flame_life = 0.7;

using parts::Crosses;

// A flat "s_ring0" ring just above the ground turning by ring_turn.
CPrimitive* BombRing(const float* at, float size, std::uint32_t colour, double duration, float attack, float release) {
    using namespace parts;
    CPrimitive* ring = GroundQuad(u"s_ring0", at, size, colour, duration, attack, release);
    if (ring) Toward(ring->rotation_track, TrackLerp1, EaseLinear, &ring_turn);
    return ring;
}

// The flash ring when the fuse ring has closed: s growing to 1.8 s.
void FlashRing(const float* centre, float s, std::uint32_t colour) {
    using namespace parts;
    const float raised[3] = {centre[0], centre[1] + 0.1f, centre[2]};
    if (CPrimitive* ring = BombRing(raised, s, colour, 0.7, 0, 0.5f)) {
        const float grown[2] = {1.8f * s, 1.8f * s};
        Toward(ring->size_track, TrackLerp2, EaseSqrt, grown);
    }
}

// The fuse ring's colour turning to `target` (red, green, blue, alpha in 0..1).
void LateColour(CPrimitive& ring, const float* target) {
    parts::Toward(ring.color_track, TrackLerp4, EaseLateRamp, target);
}

// The spot of direction i on the circle of `reach` round the centre.
void SpotAt(const float* centre, int i, float reach, float* out) {
    parts::AtAngle(centre, i * parts::pi_f / 8, reach, out);
}

// A burn time of (0.3 + 0.4 r) T.
double BurnTime(double fuse) { return (0.3 + 0.4 * parts::Unit()) * fuse; }

// The flames of a burning spot: one per 0.05 s passed while t - dt < A.
void Flames(const CEffect& spot, double dt, double burn_time, const float* at, float size, std::uint32_t colour) {
    // Tests the clock as it was before the step, so the step in which the burn ends still gives
    // its flames.
    if (spot.time - dt >= burn_time) return;
    const std::int32_t due = IntervalCrossings(spot.time, dt, flame_period);
    for (std::int32_t i = 0; i < due; ++i) SpawnRisingFlame(at, size, colour, flame_life, 0);
}

// One glow of the ice crystal: a "ball_02" of `size` living the crystal's
// rest, without the depth test.
void IceGlow(const float* at, float size, std::uint32_t colour, double duration) {
    using namespace parts;
    if (auto* glow = Adopt(u"ball_02", new CBillboard(Init(at, size, size, colour), duration, sprite_kind), 0))
        Fade(*glow, 0.1f, 0.9f);
}

// The fireball's beam: "beam_00" in the strip's third quarter, its age
// fade on, without the depth test.
CEffectBeam* MeteorBeam(float width, double linger) {
    auto* beam = new CEffectBeam(0xFFB47832u, true, width, 1.0f, linger);
    (void)LoadEffectTexture(beam->texture, u"beam_00");
    beam->u_left = 0.5f;
    beam->u_right = 0.75f;
    beam->depth_test = 0;
    return beam;
}

// The point `height` along the lean axis above the foot.
void AlongLean(const float* foot, const float* lean, float height, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = foot[i] + height * lean[i];
}

}  // namespace bombs_detail

// Starts at 0.2, where EaseQuickSqrt has arrived, and is full at 0.5: u = 0.35 gives 0.5. On a
// fuse of 4 seconds the ring closes in 0.8 and then changes colour until 2.0.
float EaseLateRamp(double u) { return u < 0.2 ? 0.0f : float(std::min(1.0, (u - 0.2) / 0.3)); }
// Fast at first: u = 0.05, a quarter of the way to 0.2, already gives 0.5. u must not be negative,
// as the root would be NaN.
float EaseQuickSqrt(double u) { return float(std::sqrt(std::min(1.0, u / 0.2))); }

// --------------------------------------------------------------- fire bomb

COstraBomb::COstraBomb(const float* c, float s, double t)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      fuse(t),
      centre{c[0], c[1], c[2]},
      ring_size(s) {
    using namespace parts;
    const float raised[3] = {c[0], c[1] + 0.1f, c[2]};
    CPrimitive* ring = bombs_detail::BombRing(raised, 6 * s, 0xB4286408u, t, 0.2f, 0.9f);
    // Without a ring the bomb still runs, since Update does not refer to it.
    if (!ring) return;
    const float closed[2] = {s, s};
    Toward(ring->size_track, TrackLerp2, EaseQuickSqrt, closed);
    const float orange[4] = {0.7843f, 0.3922f, 0.1961f, 1.0f};
    bombs_detail::LateColour(*ring, orange);
}

bool COstraBomb::Update(double dt) {
    using namespace bombs_detail;
    if (Crosses(time, dt, 0.2 * fuse)) FlashRing(centre, ring_size, 0x50286408u);
    if (!Crosses(time, dt, 0.3 * fuse)) return true;
    // Makes 32 small spots in two circles. Lit at 0.3 of the fuse T and burning for 0.3 T to 0.7
    // T, they end between 0.6 T and T. The outer ones carry the cue flag, the inner ones do not.
    for (int i = 0; i < 16; ++i) {
        float outer[3], inner[3];
        SpotAt(centre, i, ring_size, outer);
        new COstraBombFire(BurnTime(fuse), outer, 0.1f * ring_size, 0, 1);
        SpotAt(centre, i, 0.5f * ring_size, inner);
        new COstraBombFire(BurnTime(fuse), inner, 0.1f * ring_size, 0, 0);
    }
    // The one spot whose meteor comes from the sky. Lit at 0.3 T and burning 0.8 T, it launches at
    // 1.1 T, after the small spots have burnt out, and strikes 1.0 s later: for T = 3 that is 3.3
    // and 4.3.
    new COstraBombFire(0.8 * fuse, centre, 0.3f * ring_size, 1, 1);
    parts::Cues({u"ef063", u"ef064", u"ef077"});
    return false;
}

COstraBombFire::COstraBombFire(double a, const float* p, float s, std::uint8_t sky, std::uint8_t c)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      burn_time(a),
      spot{p[0], p[1], p[2]},
      size(s),
      from_sky(sky),
      cue(c) {}

bool COstraBombFire::Update(double dt) {
    using namespace parts;
    if (!from_sky) bombs_detail::Flames(*this, dt, burn_time, spot, size, 0xC8C85032u);
    // The glow lives 1.0 s and its fades meet half way, so starting 0.5 early puts its peak at the
    // moment the burn ends.
    if (bombs_detail::Crosses(time, dt, burn_time - 0.5)) {
        const float raised[3] = {spot[0], spot[1] + 0.1f, spot[2]};
        (void)GroundQuad(u"ball_03", raised, 1.4f * size, 0xFFC86432u, 1.0, 0.5f, 0.5f);
    }
    if (time < burn_time) return true;
    SpawnDebrisSpray(u"ball_05", spot, size, 15 * size, 0.3f * size, 0xC8C85032u, sprite_kind, 4, 1, 0);
    new COstraBombMeteo(spot, 1.0, 0.7f * size, 30, from_sky, cue);
    return false;
}

COstraBombMeteo::COstraBombMeteo(const float* p, double t1, float w, float h, std::uint8_t sky, std::uint8_t c)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      fall_time(t1),
      impact{p[0], p[1], p[2]},
      width(w),
      height(h),
      from_sky(sky),
      cue(c),
      beam(bombs_detail::MeteorBeam(w, linger)) {
    using namespace parts;
    CEffectBeam* ribbon = Beam();
    const float high[3] = {p[0], p[1] + h, p[2]};
    // A sky meteor's trail begins at the top, a thrown one's at the ground it leaves.
    ribbon->AddPoint(sky ? high : p);
    auto* head = new CBillboard(Init(p, 2 * w, 2 * w, 0xDCFF3C28u), t1 + linger_time, sprite_kind);
    (void)LoadEffectTexture(head->texture, u"ball_03");
    // The fade-out is set to begin at the strike and last through the linger: a fall of 1.0 with a
    // linger of 0.25 would release the head at 1 / 1.25 = 0.8.
    Fade(*head, 0, float(t1 / (t1 + linger_time)));
    ribbon->heads.push_back(head);
    if (cue) Cue(u"ef933");
}

CEffectBeam* COstraBombMeteo::Beam() const { return static_cast<CEffectBeam*>(beam.get()); }

bool COstraBombMeteo::Update(double dt) {
    using namespace parts;
    const float ground[3] = {impact[0], impact[1] + 0.1f, impact[2]};
    if (bombs_detail::Crosses(time, dt, fall_time)) {
        (void)SpawnSpreadPlane(u"circle_11", ground, 0.7, 10 * width, 0xC8C85032u, 5);
        if (from_sky) {
            for (int i = 0; i < 2; ++i)
                (void)GroundQuad(u"ball_03", ground, 1.4f * width, 0xFFC86432u, 1.1 * linger_time, 0.1f, 0.8f);
            new CExplosion(ground, 5 * width, cue, 1.0f, 1);
        } else {
            new CExplode(3 * width, 0, ground, 3 * width, 0, 0x8CC85032u, 1, 0, 0.5);
            SpawnDebrisSpray(u"stone_01", ground, 3 * width, 12 * width, width, 0xFFFFDCC8u, 2, 2, 1, 0);
            if (cue) Cues({u"ef060", u"ef061"});
        }
    }
    // Held at 1 after the strike, so the head stays at the end of its path while the trail
    // lingers.
    const double u = std::min(1.0, time / fall_time);
    // A sky meteor skips the first half of the path: with a fall time of 1.0 it waits 0.5 s at the
    // trail's first point and then moves.
    if (from_sky && u < 0.5) return true;
    const float head[3] = {impact[0], impact[1] + height * EaseAbsSin1(u), impact[2]};
    // At most one trail point per update, however many sixtieths the step passes. Points go on
    // being added after the strike until the linger is over.
    if (IntervalCrossings(time, dt, 1.0 / 60) > 0)
        if (CEffectBeam* ribbon = Beam()) ribbon->AddPoint(head);
    // Streaks are limited to the second half of the fall: about 50 for a fall time of 1.0, and
    // several in one update if the step passes several hundredths.
    if (time >= 0.5 * fall_time && time < fall_time) {
        const std::int32_t due = IntervalCrossings(time, dt, 0.01);
        for (std::int32_t i = 0; i < due; ++i) SpawnMeteorStreak(head, 1.8f * width, 0.5);
    }
    return time < fall_time + linger_time;
}

// ---------------------------------------------------------------- ice bomb

CCorviaBomb::CCorviaBomb(const float* c, float s, double t)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      fuse(t),
      centre{c[0], c[1], c[2]},
      ring_size(s) {
    using namespace parts;
    const float raised[3] = {c[0], c[1] + 0.1f, c[2]};
    const float violet[4] = {0.3137f, 0.1961f, 0.7843f, 1.0f};
    // Three directions a third of a turn apart. Each ring slides in from 6 ring sizes away and
    // they meet at the centre at 0.2 T, the moment Update flashes. A ring that could not be made
    // does not stop the others.
    for (double a : {pi_f / 3, -pi_f / 3, pi_f}) {
        float out[3];
        AtAngle(raised, a, 6 * s, out);
        CPrimitive* ring = bombs_detail::BombRing(out, s, 0x8C141450u, t, 0.2f, 0.9f);
        if (!ring) continue;
        Toward(ring->position_track, TrackLerp3, EaseQuickSqrt, raised);
        bombs_detail::LateColour(*ring, violet);
    }
}

bool CCorviaBomb::Update(double dt) {
    using namespace bombs_detail;
    using parts::pi_f;
    if (Crosses(time, dt, 0.2 * fuse)) FlashRing(centre, ring_size, 0x64141450u);
    if (!Crosses(time, dt, 0.3 * fuse)) return true;
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t colour = i % 2 ? 0xC83232C8u : 0xC85032C8u;
        float outer[3], inner[3];
        SpotAt(centre, i, ring_size, outer);
        new CCorviaBombFire(BurnTime(fuse), outer, 0.1f * ring_size, colour);
        SpotAt(centre, i, 0.5f * ring_size, inner);
        new CCorviaBombFire(BurnTime(fuse), inner, 0.1f * ring_size, colour);
    }
    struct crystal_t {
        double delay;  // x T
        double angle;
        float size;  // x s
        bool centre;
    };
    // The outer crystals are listed as two triangles, pi / 3, pi and -pi / 3 first and then the
    // directions between them. The larger one in the middle comes last.
    constexpr crystal_t crystals[7] = {{0.30, pi_f / 3, 0.4f, false},      {0.36, pi_f, 0.4f, false},
                                       {0.42, -pi_f / 3, 0.4f, false},     {0.48, 2 * pi_f / 3, 0.4f, false},
                                       {0.54, 0, 0.4f, false},             {0.62, -2 * pi_f / 3, 0.4f, false},
                                       {0.82, 0, 0.6f, true}};
    for (const crystal_t& c : crystals) {
        const float e[3] = {c.centre ? 0 : float(std::cos(c.angle)), 0, c.centre ? 0 : float(std::sin(c.angle))};
        const float half = 0.5f * ring_size;
        // The foot lies opposite to e and the lean also points along -e, so the outer crystals
        // spread away from the centre.
        const float foot[3] = {centre[0] - half * e[0], centre[1], centre[2] - half * e[2]};
        // The length of -e with a rise of 2: the root of 5 for an outer crystal, which tilts it
        // about 27 degrees from upright, and 2 for the central one, which stands straight.
        const float n = std::sqrt(e[0] * e[0] + 4 + e[2] * e[2]);
        const float lean[3] = {-e[0] / n, 2 / n, -e[2] / n};
        const double wait = c.delay * fuse;
        auto* crystal = new CCrushIce(foot, lean, c.size * ring_size, c.centre ? 1 : 0, fuse - wait);
        // The clock starts below zero by the wait and runs to T - wait, so the seven end together,
        // T after this update. With T = 4 the first waits 1.2 and stands for 2.8, the last waits
        // 3.28 and stands for 0.72. Delays have to stay below 1, or no time is left to stand.
        crystal->time = -wait;
    }
    parts::Cues({u"ef063", u"ef064", u"ef077"});
    return false;
}

CCorviaBombFire::CCorviaBombFire(double a, const float* p, float s, std::uint32_t c)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      burn_time(a),
      spot{p[0], p[1], p[2]},
      size(s),
      colour(c) {}

bool CCorviaBombFire::Update(double dt) {
    bombs_detail::Flames(*this, dt, burn_time, spot, size, colour);
    return time < burn_time;
}

CCrushIce::CCrushIce(const float* f, const float* v, float s, std::uint8_t last_, double d)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      duration(d),
      foot{f[0], f[1], f[2]},
      lean{v[0], v[1], v[2]},
      size(s),
      last(last_) {
    for (const char16_t* name : {u"ice_00", u"cross_00", u"wind_00"}) (void)held.HoldTexture(name);
}

bool CCrushIce::Update(double dt) {
    using namespace parts;
    using namespace bombs_detail;
    if (Crosses(time, dt, 0.01)) Cues({u"ef376", u"ef051"});
    // The comparison with 0.01 matters while the clock is negative, because hundredths are passed
    // then too. The bursts field keeps the crystal from being made a second time.
    if (bursts == 0 && time >= 0.01 && IntervalCrossings(time, dt, 0.01) > 0) {
        bursts = 1;
        // What is left of the life, given to the crystal and its glows so that they end with this
        // effect.
        const double rest = duration - time;
        (void)MakeIceCrystal({foot, size, lean, rest, 3 * size, WholeOf(5 * size)});
        for (int i = 0; i < 2; ++i) {
            const double k = 0.7 + 0.2 * RandomUnit();
            const float w = 3.5f * size * (0.8f + 0.4f * Unit());
            (void)SpawnWind464(foot, 0x78FFFFFFu, k, 0.4f * w, w, 2);
            (void)SpawnWind464(foot, 0x78FFFFFFu, k, 0.2f * w, 0.7f * w, 2);
        }
        for (int i = 0; i < 2; ++i) {
            IceGlow(foot, 0.6f * size, 0x406464C8u, rest);
            for (std::uint32_t colour : {0xA0643296u, 0xA03232C8u}) {
                float at[3];
                AlongLean(foot, lean, 3 * size * Unit(), at);
                IceGlow(at, 0.4f * size, colour, rest);
            }
            const double c = 1.5 + 0.7 * RandomUnit();
            float at[3];
            AlongLean(foot, lean, 3 * size * Unit(), at);
            MakeHealCross(0, at, 0xFF6464C8u, c, (2 + 2 * Unit()) * size, float(pi_f / 4));
        }
    }
    if (bursts == 0 || time < duration) return true;
    if (last) {
        Cues({u"ef095", u"ef376"});
        // For the last crystal the size is 0.6 of the bomb's ring size, so a ring size of 1 adds
        // the first cue and one from about 1.34 the second as well.
        if (size >= 0.6f) Cue(u"ef806");
        if (size >= 0.8f) Cue(u"ef803");
    }
    return false;
}

// ------------------------------------------------------------------ sprites

void SpawnRisingFlame(const float* p, float s, std::uint32_t colour, double d, double start) {
    using namespace parts;
    const float w = (0.4f + 0.2f * Unit()) * s;
    const float rotation = float(two_pi_f) * Unit();
    auto* flame = Adopt(u"ball_02", new CBillboard(Init(p, w, w, colour, rotation), d, sprite_kind), -start);
    // Returns before the remaining draws, so a refused flame uses two random values instead of
    // six.
    if (!flame) return;
    const double q = two_pi_f * Unit();
    const float reach = 5 * Unit() * s;
    const float dx = reach * float(std::cos(q)), dz = reach * float(std::sin(q));
    const float pull = -1.3f - 0.3f * Unit();
    const float lift = 5 + 3 * Unit();
    const float dd = float(d * d);
    // Dividing by d here and by its square below keeps the distances equal for any life; with d =
    // 0.7 and s = 1 the climb starts at 1.43 per second. d must not be 0.
    const float velocity[3] = {dx / float(d), s / float(d), dz / float(d)};
    const float accel[3] = {pull * dx / dd, lift * s / dd, pull * dz / dd};
    Toward(flame->position_track, TrackAccel3, EaseLinear, velocity);
    for (int i = 0; i < 3; ++i) flame->position_track.second[i] = accel[i];
    const float grown[2] = {2.4f * w, 2.4f * w};
    Toward(flame->size_track, TrackLerp2, EaseLinear, grown);
    Fade(*flame, 0.2f, 0.6f);
}

void SpawnMeteorStreak(const float* p, float s, double base) {
    using namespace parts;
    const double duration = (0.4 + 0.2 * Unit()) * base;
    const float width = (0.02f + 0.04f * Unit()) * s;
    const float length = (0.8f + 0.8f * Unit()) * s;
    const float q = (0.7f + 0.2f * Unit()) * s;
    const double a = two_pi_f * Unit();
    const float ca = float(std::cos(a)), sa = float(std::sin(a));
    // The streak starts on a ring 0.7 to 0.9 sizes round the given point and rises 2 to 3 sizes
    // while moving outwards by a quarter, so a falling meteor leaves its streaks above it.
    const float from[3] = {p[0] + q * ca, p[1], p[2] + q * sa};
    const float f = 0.6f + 0.4f * Unit();
    // f runs from 0.6 to 1, so alpha runs from 153 to 255; 0.8 gives 204.
    const std::uint32_t alpha = f >= 1 ? 255u : f <= 0 ? 0u : std::uint32_t(f * 255 + 0.5f);
    const float to[3] = {p[0] + 1.25f * q * ca, p[1] + (2 + Unit()) * s, p[2] + 1.25f * q * sa};
    float axis[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    // The rise of at least 2 sizes keeps n above zero as long as s is not 0, so the division below
    // needs no test.
    const float n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    for (float& c : axis) c /= n;
    auto* streak = CVertexMgr::AdoptWithTexture(
        u"effect06", new CPrimitive(Init(from, width, length, alpha << 24 | 0xFF5032u), sprite_kind, 1, axis, duration));
    if (!streak) return;
    streak->face_camera = 1;
    Toward(streak->position_track, TrackLerp3, EaseLinear, to);
    Fade(*streak, 0.2f, 0.8f);
}

}  // namespace efEffect
