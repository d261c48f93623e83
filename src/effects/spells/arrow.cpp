/*
 * Flies an arrow from a start over an apex to an end and makes the flashes, trail and impact
 * around it. A recipe builds a CArrow; its Update plays the launch cues, sets off the impact once,
 * ages the beam, lays trail points and finally computes the world matrix that Draw uses for mesh
 * and head glow. Positions come from PathParameter, which turns seconds into a share of the
 * flight, and the two free Flight functions. The arrow updates, draws and deletes its beam itself,
 * while streaks, rings and sparks are separate effects that outlive the step that made them.
 */
#include "effects/spells/arrow.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "effects/blocks/fades_lights.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/request_values.h"
#include "effects/catalogue/skill_entries.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/engine/render_states.h"
#include "effects/engine/sound_cues.h"
#include "effects/spells/thunder_beam.h"
#include "graphics/d3d_object.h"
#include "platform/gpu.h"

namespace efEffect {

namespace {

using namespace parts;
namespace math = platform::math;
namespace gpu = platform::gpu;

// All in seconds. The launch time lies just above 0 so that a first step starting at 0 still has
// its beginning before it and counts as crossing it.
constexpr double launch_at = 0.01, trail_tick = 0.03, spark_tick = 0.02;
constexpr math::vector3_t unit_y{0, 1, 0};


math::vector3_t Vec(const float* v) { return {v[0], v[1], v[2]}; }

// Q(s) = P0 + 2 s (P1 - P0) + s^2 (P2 - 2 P1 + P0).
void Bezier(const float* p0, const float* p1, const float* p2, double s, float* out) {
    // Gives p0 at s = 0 and p2 at s = 1. Values past 1 are not clamped but continue the curve,
    // which FlightDirection relies on.
    for (int i = 0; i < 3; ++i)
        out[i] = float(p0[i] + 2 * s * (p1[i] - p0[i]) + s * s * (p2[i] - 2 * p1[i] + p0[i]));
}

// The rotation that turns +Y onto d; none when d lies along the Y axis,
// kept so: the arrow then flies unaimed, as it always did.
math::matrix_t Aim(const float* d) {
    const math::vector3_t v = Vec(d);
    // The cross product is also zero when d itself is zero, so an arrow without a direction gets
    // the identity as well.
    if (math::length_squared(math::cross(unit_y, v)) == 0) return math::matrix_t::identity();
    return RotationBetween(unit_y, v);
}

std::uint32_t ByteOf(double f) {
    // Written as a negated test so that a NaN comes in here too and yields 0. In the normal range
    // the result is rounded: 0.5 gives 128.
    if (!(f < 1)) return f >= 1 ? 255 : 0;
    if (f <= 0) return 0;
    return std::uint32_t(f * 255 + 0.5);
}

// Muzzle flashes and rings of the straight shots.
CBillboard* Muzzle(std::uint8_t v, const float* s0, const float* e, float flash, float ring1, float ring2) {
    const std::uint32_t color = v ? 0x646464C8u : 0x64C86432u;
    for (int i = 0; i < 4; ++i) {
        const float turn = float(two_pi_f) * Unit();
        auto* spark = Adopt(u"hit1", new CBillboard(Init(s0, 0, 0, color, turn), 0.2, sprite_kind), 0);
        if (!spark) continue;
        // The flashes start with no size and spring open to this one; the square root curve does
        // most of the growth early.
        const float to[2] = {flash, flash};
        Toward(spark->size_track, TrackLerp2, EaseSqrt, to);
        Fade(*spark, 0, 0.7f);
    }
    // The direction of the shot becomes the axis of the three spreading planes below.
    math::vector3_t d = math::normalize(math::vector3_t{e[0] - s0[0], e[1] - s0[1], e[2] - s0[2]});
    const float axis[3] = {d.x, d.y, d.z};
    (void)SpawnSpreadPlaneSqrt(u"circle_11", s0, 0.4, ring1, color, axis);
    // A second copy of the first plane, 0.08 s later. The white plane made last is the one
    // returned, and it may be null.
    if (CBillboard* later = SpawnSpreadPlaneSqrt(u"circle_11", s0, 0.4, ring1, color, axis)) later->time = -0.08;
    return SpawnSpreadPlaneSqrt(u"circle_04", s0, 0.4, ring2, 0x64FFFFFFu, axis);
}

CBillboard* Straight(std::uint8_t v, double t, const float* s0, const float* e, float s, float b, float c,
                     std::int32_t n, float flash, float ring1, float ring2) {
    // With the midpoint as apex the control points of both halves are evenly spaced, so the path
    // is a straight line flown at constant speed. From 0 to 8 the apex is 4 and the first control
    // point 2, and a quarter of the flight gives exactly 2.
    const float middle[3] = {(s0[0] + e[0]) / 2, (s0[1] + e[1]) / 2, (s0[2] + e[2]) / 2};
    // The arrow runs by itself from here on; callers of the straight recipes get the muzzle plane
    // back, not the arrow.
    new CArrow(s0, middle, e, s, b, c, n, 0, v, t);
    return Muzzle(v, s0, e, flash, ring1, ring2);
}

CArrow* Lobbed(const float* s0, const float* e, float h, float s, float b, float c, std::int32_t m, double t) {
    // The path passes through this point at half the flight, so h is the true height above the
    // middle of the line. Power 0 is passed on, which is what enables the impact effects in
    // Update.
    const float apex[3] = {(s0[0] + e[0]) / 2, (s0[1] + e[1]) / 2 + h, (s0[2] + e[2]) / 2};
    return new CArrow(s0, apex, e, s, b, c, 0, m, 0, t);
}

}  // namespace

// ------------------------------------------------------------- the flight

void FlightPoint(const float* s0, const float* k, const float* e, double u, float* out) {
    // Both halves meet at k with the same tangent, parallel to the line from start to end, because
    // the control points lie a quarter of that line before and behind k. For start (0, 0), end (8,
    // 0) and apex (4, h) they are (2, h) and (6, h), and u = 0.25 gives (2, 0.75 h).
    float control[3];
    if (u < 0.5) {
        for (int i = 0; i < 3; ++i) control[i] = k[i] - (e[i] - s0[i]) / 4;
        Bezier(s0, control, k, 2 * u, out);
    } else {
        for (int i = 0; i < 3; ++i) control[i] = k[i] + (e[i] - s0[i]) / 4;
        Bezier(k, control, e, 2 * u - 1, out);
    }
}

void FlightDirection(const float* s0, const float* k, const float* e, double u, float* out) {
    float control[3], here[3], ahead[3];
    const bool first = u < 0.5;
    const double s = first ? 2 * u : 2 * u - 1;
    for (int i = 0; i < 3; ++i) control[i] = k[i] + (first ? -1 : 1) * (e[i] - s0[i]) / 4;
    const float* p0 = first ? s0 : k;
    const float* p2 = first ? k : e;
    Bezier(p0, control, p2, s, here);
    // The direction is a difference between two points of the same half. Near its end s + 0.1
    // passes 1 and extends that half's curve, so even an arrived arrow, at s = 1, still has a
    // direction to take.
    Bezier(p0, control, p2, s + 0.1, ahead);
    const math::vector3_t d = math::normalize(math::vector3_t{ahead[0] - here[0], ahead[1] - here[1], ahead[2] - here[2]});
    out[0] = d.x;
    out[1] = d.y;
    out[2] = d.z;
}

void SpawnFlightSparks(const float* h, const float* d, float size) {
    if (auto* glow = Adopt(u"ball_02", new CBillboard(Init(h, 1.2f * size, 1.2f * size, 0xC86464C8u),
                                                      double(0.7f), sprite_kind),
                           0)) {
        // The glow stays where it was made and shrinks to nothing, so a row of them marks the path
        // behind the arrow.
        const float none[2] = {0, 0};
        Toward(glow->size_track, TrackLerp2, EaseLinear, none);
    }
    for (int i = 0; i < 2; ++i) {
        const double life = 0.8 + 0.2 * Unit();
        const float z = (0.3f + 0.3f * Unit()) * size;
        auto* cross = Adopt(u"cross_00", new CBillboard(Init(h, z, z, 0xC86464C8u), life, sprite_kind), 0);
        if (!cross) continue;
        const double g = two_pi_f * random_float(below_one);
        // The sideways speed is above 4 and up to 8, the vertical scatter j between -4 and 4, both
        // times the size. Added to 6 times the size along the flight, they make the crosses fly on
        // with the arrow while spreading.
        const float m = 8 - 4 * Unit();
        const float j = 8 * Unit() - 4;
        const float velocity[3] = {6 * size * d[0] + size * float(m * std::cos(g)), 6 * size * d[1] + size * j,
                                   6 * size * d[2] + size * float(m * std::sin(g))};
        Toward(cross->position_track, TrackAccel3, EaseLinear, velocity);
        // Pulls the crosses down; this part does not scale with the size, so small arrows drop
        // their sparks relatively faster.
        cross->position_track.second[1] = -30;
        const float gone = 0;
        Toward(cross->alpha_track, TrackLerp1, EaseRandomBlink, &gone);
    }
}

// ---------------------------------------------------------------- the arrow

CArrow::CArrow(const float* s0, const float* k, const float* e, float a, float b, float c, std::int32_t n,
               std::int32_t m, std::uint8_t v, double t)
    : CEffect(b > 0 || n >= 1 ? sprite_kind : 0, effect_group_ordinary, effect_group_ordinary, 0,
              register_reuse_slot),
      flight_time(t),
      start{s0[0], s0[1], s0[2]},
      apex{k[0], k[1], k[2]},
      end{e[0], e[1], e[2]},
      size(a),
      beam_width(b),
      streak_size(c),
      variant(v),
      power(n),
      impact(m) {
    // 64 half turns per second of flight, kept whole so that the spin ends on a half turn. A
    // flight of 0.5 s gives 32, or 16 full turns; a negative time is held at 0.
    spin_half_turns = std::max(0, WholeOf(float(64 * t)));
    // Only variant 0 has a mesh, and the head glow depends on it as well. The other variant is
    // seen through its beam alone.
    if (variant == 0) {
        // One loaded mesh for every arrow.
        (void)LoadEffectObject(model, u"arrow01", u"arrow");
        if (power >= 1) {
            head_glow = new CBillboard(Init(start, 1.5f * size, 1.5f * size, 0xFF6464C8u), t, sprite_kind);
            (void)LoadEffectTexture(head_glow->texture, u"ball_02");
        }
    }
    if (beam_width > 0) {
        beam = new CEffectBeam(0x96FFFFFFu, false, beam_width, -20, 0.2);
        // The flag and Unregister leave the beam to the arrow, which steps it in Update, draws it
        // in Draw and deletes it. Left registered, it would have a second party running it.
        beam->flags |= effect_owner_keeps;
        beam->Unregister();
        (void)LoadEffectTexture(beam->texture, variant ? u"beam_00" : u"beam_02");
        // Each variant uses one quarter of its picture's width: 0 to 0.25, or 0.75 to 1.
        beam->u_left = variant ? 0 : 0.75f;
        beam->u_right = beam->u_left + 0.25f;
        beam->depth_test = 0;
        const std::uint32_t color = variant ? 0xFF6464C8u : 0xFF969632u;
        for (const char16_t* picture : {u"shine_00", u"ball_02"}) {
            // The heads live half as long again as the flight, so they are still fading when the
            // arrow arrives. They are handed to the beam, and the arrow keeps no pointer to them.
            auto* head = new CBillboard(Init(start, 4 * beam_width, 4 * beam_width, color), 1.5 * t, sprite_kind);
            (void)LoadEffectTexture(head->texture, picture);
            Fade(*head, 0.1f, 0.8f);
            head->depth_test = 0;
            beam->heads.push_back(head);
        }
    }
}

CArrow::~CArrow() {
    delete head_glow;
    head_glow = nullptr;
    delete beam;
    beam = nullptr;
    // Gives up this arrow's reference instead of deleting, since other arrows may be using the
    // same mesh.
    ReleaseModelRef(model);
}

double CArrow::PathParameter(double x) const {
    // A flight time of 0 or below has arrived: no division by it.
    if (!(flight_time > 0)) return 1;
    // Holds at 1 after arrival, so the arrow rests on its end point while the trail fades. With a
    // flight of 0.5 s, 0.25 s gives 0.5 and 0.7 s gives 1.
    return std::min(1.0, x / flight_time);
}

void CArrow::PathPoint(double x, float* out) const { FlightPoint(start, apex, end, PathParameter(x), out); }

void CArrow::PathDirection(double x, float* out) const {
    FlightDirection(start, apex, end, PathParameter(x), out);
}

bool CArrow::Update(double dt) {
    // The clock has already been advanced by dt when Update runs, so this is the time at which the
    // step began.
    const double before = time - dt;
    if (time >= launch_at && before < launch_at) {
        if (power >= 1) {
            Cue(u"ef933");
            Cue(u"ef037");
            // The levels add up: power 3 plays the cues of 1 and 2 as well as its own.
            if (power >= 2) {
                Cue(u"ef044");
                Cue(u"ef048");
            }
            if (power >= 3)
                for (const char16_t* name : {u"ef082", u"ef703", u"ef931"}) Cue(name);
        } else {
            if (impact != 0) Cue(u"ef044");
            Cue(u"ef037");
        }
    }

    // The flag makes the impact happen once although the condition stays true afterwards. A flight
    // time of 0 or below counts as arrived on the first update.
    if (!impacted && (time >= flight_time || !(flight_time > 0))) {
        impacted = 1;
        // Arrows with power have no impact effects here, so the straight recipes end without a
        // hit.
        if (power == 0) {
            const float a = size;
            // Replaces the whole set of hit effects below, whatever the impact level. Otherwise
            // the levels build on each other, and level 3 shows everything.
            if (spark_impact) {
                SpawnSpark321(end, 1, 3 * a, FLT_MAX, FLT_MAX, 3, 6 * a, 1, 4, 0);
            } else if (impact >= 1) {
                SpawnBallHit(end, variant ? 0xDC3232C8u : 0xDCC85032u, 4 * a, 0);
                SpawnBallSparks(end, variant ? 0x8C6464C8u : 0x8CC86432u, 0.15f, 4.4f * a, 8, 0.6, 0);
                SpawnSlashSparks(end, variant ? 0xF03232C8u : 0xF0C85032u, 4.8f * a, 12, 0.5f, 0.8, 0);
                SpawnCircleRingPair(end, 0x506464C8u, 4 * a, 0);
                Cue(u"sb023");
                if (impact >= 2) {
                    MakeAutoLight(end, variant ? 0xC86464C8u : 0xC8C86432u, 4 * a);
                    const float above[3] = {end[0], end[1] + a, end[2]};
                    new CExplode(2.5f * a, 0, above, 0, 0, variant ? 0xDC3232C8u : 0xC8C85032u, 1, 1,
                                 double(0.1f));
                    (void)SpawnSpreadPlane(u"circle_04", end, double(0.6f), 15 * a, 0xC86464C8u, sprite_kind);
                    Cue(u"ef060");
                }
                if (impact >= 3) {
                    (void)SpawnRotateHit(end, variant ? 0xC887CDEBu : 0xC8FF6446u, 0.3, 7 * a);
                    Cue(u"ef803");
                }
            }
        }
    }

    // The beam is not registered, so its clock has to be advanced here, before its Update as for
    // other effects. The second test catches a beam that finished in this very step; its end is
    // also the arrow's.
    if (beam) {
        if (!BeamFinished(*beam)) {
            beam->time += dt;
            (void)beam->Update(dt);
        }
        if (BeamFinished(*beam)) return false;
    } else if (!(time < flight_time + 0.2)) {
        return false;
    }

    if (beam) {
        // Only the first three values are read by SpawnArrowStreak, which draws an alpha of its
        // own.
        const float rgb[4] = {variant ? 50 / 255.0f : 200 / 255.0f, variant ? 50 / 255.0f : 80 / 255.0f,
                              variant ? 200 / 255.0f : 50 / 255.0f, 200 / 255.0f};
        const std::int32_t points = IntervalCrossings(time, dt, trail_tick);
        for (std::int32_t k = 0; k < points; ++k) {
            // Points missed in a long frame are spaced from the start of the step. For a step from
            // 0.30 to 0.40 s and a flight of 0.35 s, points are laid at 0.30 and 0.33, and 0.36
            // ends the loop.
            const double x = before + trail_tick * k;
            // Points stop once the arrow has arrived, so the trail ages out
            // and the arrow ends.
            if (!(x <= flight_time)) break;
            float point[3];
            PathPoint(x, point);
            beam->AddPoint(point);
            // Streaks and rings stop one tick before arrival, and a streak size of 0 turns both
            // off. The ring colours carry no alpha because SpawnArrowRing sets it.
            if (streak_size > 0 && x + trail_tick < flight_time) {
                float d[3];
                PathDirection(x, d);
                for (int i = 0; i < 3; ++i) (void)SpawnArrowStreak(point, d, rgb, 2 * beam_width, streak_size);
                if (power >= 3)
                    (void)SpawnArrowRing(point, d, variant ? 0x003232C8u : 0x00C85032u, streak_size);
            }
        }
    }

    float p[3], d[3];
    PathPoint(time, p);
    // Comes after the new points are added, so that the tip of the trail sits on the arrow between
    // ticks instead of lagging by up to 0.03 s.
    if (beam) beam->MoveLastPoint(p);
    PathDirection(time, d);
    const double u = PathParameter(time);
    // The spin about Y comes first and Aim then turns Y onto the flight direction, so the arrow
    // rolls around its own line of flight. Swapped, it would swing around the vertical.
    const math::matrix_t turn = math::rotation_y(float(spin_half_turns * pi_f * u)) * Aim(d);
    // The factors apply from left to right. The mesh is first shifted along its own Y by 3 at the
    // start and 0.6 on arrival, and only then scaled, turned and moved to the path point.
    world = math::translation(0, float(3 * (1 - 0.8 * u)), 0) * math::scaling(size, size, size) * turn *
            math::translation(p[0], p[1], p[2]);

    // One batch per step at most, however many ticks were crossed. It starts from the translation
    // in the world matrix, which includes the shift along the arrow, and not from the bare path
    // point.
    if (power >= 1 && IntervalCrossings(time, dt, spark_tick) >= 1) {
        const float h[3] = {world.m[3][0], world.m[3][1], world.m[3][2]};
        SpawnFlightSparks(h, d, size);
    }
    return true;
}

bool CArrow::Draw() {
    if (beam && !BeamFinished(*beam)) (void)beam->Draw();
    if (model) {
        // The mesh is shared, so its matrix may still be that of the arrow drawn before and has to
        // be written for each draw. The flag marks the frames as changed before UpdateTransform
        // runs.
        model->world_matrix = world;
        model->flags |= graphics::D3DObject::frames_changed;
        (void)model->UpdateTransform(0);
        // The saver turns lighting off for this block and puts the old state back at its end.
        const RenderStateSaver unlit(gpu::rs::lighting, 0);
        (void)model->Render();
    }
    if (head_glow) {
        const float h[3] = {world.m[3][0], world.m[3][1], world.m[3][2]};
        // The glow follows the mesh origin, so it is placed here from the matrix that the last
        // Update computed.
        std::copy_n(h, 3, head_glow->position);
        RenderStateSaver depth;
        if (head_glow->kind != 0) depth.Set(gpu::rs::zenable, 0);
        (void)head_glow->Draw();
    }
    return true;
}

// ------------------------------------------------------------------ recipes

CBillboard* SpawnArrow69(std::uint8_t v, double t, const float* s0, const float* e, float s) {
    // A streak size of 0 leaves the beam without streaks. The flash and ring sizes are fixed
    // numbers that do not grow with s, here and in the two recipes below.
    return Straight(v, t, s0, e, s, 0.7f * s, 0, 1, 4, 10, 20);
}
CBillboard* SpawnArrow70(std::uint8_t v, double t, const float* s0, const float* e, float s) {
    return Straight(v, t, s0, e, s, 0.7f * s, 4 * s, 2, 6, 15, 30);
}
CBillboard* SpawnArrow71(std::uint8_t v, double t, const float* s0, const float* e, float s) {
    // Power 3 adds the rings along the trail, which also need the streak size to be above 0.
    return Straight(v, t, s0, e, s, 2.1f * s, 6 * s, 3, 8, 20, 40);
}

CArrow* SpawnArcArrow74(const float* s0, const float* e, float h, float s, double t) {
    // No streaks and impact level 1: hit, sparks and ring pair, without the light and explosion
    // that level 2 brings.
    return Lobbed(s0, e, h, s, 0.2f * s, 0, 1, t);
}
CArrow* SpawnArcArrow75(const float* s0, const float* e, float h, float s, double t) {
    return Lobbed(s0, e, h, s, 0.3f * s, 0, 2, t);
}
CArrow* SpawnArcArrow76(const float* s0, const float* e, float h, float s, std::uint8_t spark, double t) {
    CArrow* arrow = Lobbed(s0, e, h, s, 0.4f * s, 3 * s, 3, t);
    // Can be set after construction because Update reads it only on arrival. A non-zero value
    // exchanges the level 3 impact for the spark effect.
    arrow->spark_impact = spark;
    return arrow;
}

// ------------------------------------------------------------------- makers

CPrimitive* SpawnArrowStreak(const float* at, const float* direction, const float* color, float width, float size) {
    // Between 0.14 and 0.21 s, short enough for the streaks to stay close behind the arrow.
    const double life = (0.4 + 0.2 * RandomUnit()) * 0.35;
    const float w = (0.02f + 0.04f * Unit()) * size;
    const float n = (0.8f + 0.8f * Unit()) * size;
    const float k = 0.7f + 0.2f * Unit();
    const math::matrix_t r = RotationBetween(unit_y, Vec(direction));
    const double f = two_pi_f * Unit();
    const float g = k * width;
    // A point on a circle in the XZ plane, turned so that the circle stands across the flight;
    // streaks thus start all around the trail, at 0.7 to 0.9 of the width.
    const math::vector3_t o = math::transform_normal({float(std::cos(f)), 0, float(std::sin(f))}, r);
    const float from[3] = {at[0] + g * o.x, at[1] + g * o.y, at[2] + g * o.z};
    // The alpha comes from 0.6 to 1 and so lies between 153 and 255.
    const std::uint32_t argb = ByteOf(0.6 + 0.4 * Unit()) << 24 | ByteOf(color[0]) << 16 | ByteOf(color[1]) << 8 |
                               ByteOf(color[2]);
    const float up[3] = {0, 1, 0};
    auto* streak = CVertexMgr::AdoptWithTexture(
        u"effect06", new CPrimitive(Init(from, w, n, argb), sprite_kind, 0, up, life));
    if (!streak) return nullptr;
    // The end lies a quarter farther out on the same angle and 2 to 3 sizes back against the
    // flight, which makes the streaks open like a cone.
    const math::vector3_t back =
        math::transform_normal({float(1.25 * g * std::cos(f)), -(2 + Unit()) * size, float(1.25 * g * std::sin(f))}, r);
    const float to[3] = {at[0] + back.x, at[1] + back.y, at[2] + back.z};
    Toward(streak->position_track, TrackLerp3, EaseLinear, to);
    Fade(*streak, 0.2f, 0.8f);
    // The constructor received a plain upward axis; the real one is the streak's own line of
    // motion, known only now that both ends are.
    const math::vector3_t along = math::normalize(math::vector3_t{to[0] - from[0], to[1] - from[1], to[2] - from[2]});
    streak->axis[0] = along.x;
    streak->axis[1] = along.y;
    streak->axis[2] = along.z;
    streak->orientation_mode = 1;
    streak->face_camera = 1;
    return streak;
}

CEffectModel* SpawnArrowRing(const float* at, const float* direction, std::uint32_t color, float size) {
    EffectModelInit init;
    for (int i = 0; i < 3; ++i) {
        init.position[i] = at[i];
        init.scale[i] = 0;
    }
    init.rotation = float(two_pi_f) * Unit();
    init.top_color = init.bottom_color = color;
    const float rect[4] = {0, 0.98f, 3, 0};
    std::copy_n(rect, 4, init.rect);
    auto* ring = new CEffectModel(init, 0.225, sprite_kind);
    // The ring is deleted here because a model without a mesh is of no use; callers have to expect
    // null.
    if (!ring->model.BuildRing(20, 1.0f, 0.9f)) {
        delete ring;
        return nullptr;
    }
    (void)LoadEffectTexture(ring->texture, u"effect09");
    const float to[3] = {size / 2, 3 * size, size / 2};
    Toward(ring->scale_track, TrackLerp3, EaseSqrt, to);
    ring->alpha_track.interpolator = TrackFadeInOut;
    ring->alpha_track.curve = EaseLinear;
    ring->alpha_track.first[0] = 0.35f;
    ring->alpha_track.second[0] = 0.4f;
    const float top[4] = {1, 1, 1, 0};
    const float bottom[4] = {30 / 255.0f, 145 / 255.0f, 1, 0};
    (void)ring->model.SetColorRamp(top, bottom, EaseLinear);
    // Replaces the alpha of 0 that comes with the colour, after the ramp is set: 0x00C85032
    // becomes 0x96C85032 at the top and 0x64C85032 at the bottom.
    ring->base.top_color = WithAlpha(ring->base.top_color, 150);
    ring->base.bottom_color = WithAlpha(ring->base.bottom_color, 100);
    ring->tilt_to_axis = 1;
    std::copy_n(direction, 3, ring->axis);
    return ring;
}

void MakeAutoLight(const float* at, std::uint32_t color, float size) {
    for (int i = 0; i < 24; ++i) {
        const double life = 0.3 + 0.2 * Unit();
        // From 0.21 to 0.49 regardless of size; only the distance the sparks travel depends on it.
        const float z = (0.3f + 0.4f * Unit()) * 0.7f;
        // Alpha runs from 128 to 254. The caller's own alpha is dropped for the sparks and used
        // only for the light at the end.
        const std::uint32_t argb = WithAlpha(color, 128 + xorshift128_next() % 127);
        auto* spark = Adopt(u"ball_03", new CBillboard(Init(at, z, z, argb), life, sprite_kind), 0);
        if (!spark) continue;
        const float q = (0.6f + 0.6f * Unit()) * size;
        const double e = two_pi_f * random_float(below_one);
        const double b = two_pi_f * random_float(below_one);
        const double y[3] = {std::cos(b) * std::cos(e), std::sin(e), std::sin(b) * std::cos(e)};
        // The absolute value sends every spark upwards, and the weights 0.6 and 3 stretch the
        // sphere of directions into a tall column.
        const float to[3] = {at[0] + float(0.6 * q * y[0]), at[1] + float(std::abs(3 * q * y[1])),
                             at[2] + float(0.6 * q * y[2])};
        Toward(spark->position_track, TrackLerp3, EaseSqrt, to);
        Fade(*spark, 0.2f, 0.8f);
    }
    // Splits the packed colour into shares of 1 in the order red, green, blue, alpha: 0xC8C86432
    // gives about 0.78, 0.39, 0.20 and 0.78.
    const float rgba[4] = {float((color >> 16) & 0xFF) / 255, float((color >> 8) & 0xFF) / 255,
                           float(color & 0xFF) / 255, float(color >> 24) / 255};
    (void)MakeLight(at, rgba, 3 * size, double(0.05f), double(0.3f), double(0.2f));
}

}  // namespace efEffect
