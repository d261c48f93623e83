/*
 * Turns a few launch parameters into a timed flight. Each effect's constructor fills its
 * fire_flight_t, then calls Launch, which builds two sprites on one path: a proxy the flight owns
 * and a visible ball handed to the vertex manager. From then on Update goes through Trail, which
 * steps the proxy, drops smoke puffs at its position and reports the end once the proxy runs out.
 * The ball is not referenced again, so the two stay together only because they were given the same
 * path and duration.
 */
#include "effects/spells/fire_shots.h"

#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/spells/spell_parts.h"

namespace efEffect {

namespace {

using namespace parts;

// Shared by the proxies, the balls, the MakeSmoke1 puffs and the effects themselves, except
// CSpFire, which is of effect_kind_logic while its sprites keep this kind.
constexpr std::int32_t flight_kind = 5;
// Units a second: the speed AimAtGround works with, and the default of CFireShoot when it is given
// a speed of 0.
constexpr double fire_speed = 20;
constexpr std::uint32_t fire_color = 0xC8C85032u;

enum class path_t { line, arc, spiral };

// The path of the proxy and the flying sprite.
template <class sprite_t>
void SetPath(sprite_t& sprite, path_t path, const float* end, const float* raise) {
    // What first and second mean depends on the interpolator: end point and raise for the line and
    // the arc, the two parameter blocks for the spiral. A null raise is stored as zeros.
    parameter_track_t<3>& track = sprite.position_track;
    track.curve = EaseLinear;
    switch (path) {
        case path_t::line: track.interpolator = TrackLerp3; break;
        case path_t::arc: track.interpolator = TrackArc3; break;
        case path_t::spiral: track.interpolator = TrackSpiral3; break;
    }
    for (int i = 0; i < 3; ++i) {
        track.first[i] = end[i];
        track.second[i] = raise ? raise[i] : 0;
    }
}

// The proxy (in `proxy_color`) and the visible shrinking CBBAfter on the
// same path; cues "ef064", "ef063". For the spiral `end` and `raise` are
// its two parameter blocks.
CBillboard* Fly(const float* start, float size, std::uint32_t proxy_color, std::uint32_t color, double duration,
                path_t path, const float* end, const float* raise, std::uint8_t depth_test) {
    // Made and returned whether or not the ball below is refused, so timing, puffs and rectangles
    // do not depend on the visible sprite.
    auto* proxy = new CBillboard(Init(start, size, size, proxy_color), duration, flight_kind);
    SetPath(*proxy, path, end, raise);
    auto* ball =
        CVertexMgr::AdoptWithTexture(u"smoke", new CBBAfter(Init(start, size, size, color), duration, flight_kind));
    if (ball) {
        // Must get the same arguments as the proxy's call above; with another path or duration the
        // puffs would no longer come from the ball.
        SetPath(*ball, path, end, raise);
        const float gone[2] = {0, 0};
        Toward(ball->size_track, TrackLerp2, EaseLinear, gone);
        Fade(*ball, 0.1f, 1.0f);
        ball->interval = 0.033;
        ball->after_duration = 0.3;
        ball->depth_test = depth_test;
    }
    return proxy;
}

void Launch(fire_flight_t& f, std::uint32_t proxy_color, path_t path, const float* end, const float* raise,
            std::uint8_t depth_test) {
    // Reads start, size, colour and duration from the flight, so a constructor has to set all four
    // before it calls Launch.
    f.proxy = Fly(f.start, f.size, proxy_color, f.color, f.duration, path, end, raise, depth_test);
    Cue(u"ef064");
    Cue(u"ef063");
}

// The flight's time and end toward the ground plane along the unit
// direction: the ray from the start meets y = 0 at k along x. With `by_fall`
// a flight not heading right takes its time from the fall alone. A time
// that is not finite and positive gives 0 at the start, so no sprite is
// placed at an infinite or undefined point.
void AimAtGround(fire_flight_t& f, double dx, double dy, bool by_fall) {
    const double run = fire_speed * dx, rise = fire_speed * dy;
    // From height 10 along (0.6, -0.8), run is 12 and rise is -16, so k = -10 * 12 / -16 = 7.5
    // along x and d = 7.5 / 12 = 0.625 s; the check is 16 * 0.625 = 10, the whole fall.
    const double k = -double(f.start[1]) * run / rise;
    double d = k / run;
    // Straight down run is 0 and k / run would be 0 / 0. The fall alone still gives a time: from
    // height 10 at rise -20 it is 0.5 s, with k = 0 keeping x where it was.
    if (by_fall && !(run > 0)) d = -double(f.start[1]) / rise;
    // A start at height 0 gives d = 0 and a rising path from above the ground gives a negative d;
    // both fail d > 0 and take the branch with no flight.
    if (std::isfinite(d) && d > 0 && std::isfinite(k)) {
        f.duration = d;
        f.end[0] = float(f.start[0] + k);
        f.end[1] = 0;
        f.end[2] = f.start[2];
    } else {
        f.duration = 0;
        for (int i = 0; i < 3; ++i) f.end[i] = f.start[i];
    }
}

void Lowered(const float* p, float* out) {
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2] - 1;
}

// The trail and the end of the flight: false once the proxy's time is out.
bool Trail(fire_flight_t& f, const CEffect& owner, double dt, std::uint8_t depth_test) {
    // The proxy is stepped before any puff is made, so the puffs below appear at its new position,
    // and the step that ends the flight leaves none.
    if (!f.proxy || !spell::StepHeld(*f.proxy, owner, dt)) return false;
    // Counts crossings instead of making one puff per call, which keeps the trail's density
    // independent of the frame rate. A step of 0.05 s gives about two puffs, both at the same
    // point because the proxy moved only once.
    const std::int32_t puffs = IntervalCrossings(owner.time, dt, 0.025);
    for (std::int32_t i = 0; i < puffs; ++i) {
        CBillboard* puff = MakeSmoke1(f.proxy->position, f.color, (0.7f + 0.1f * Unit()) * f.size, nullptr, 0.4);
        if (puff) puff->depth_test = depth_test;
    }
    return true;
}

void Rect(const fire_flight_t& f, std::vector<effect_rect_t>& rects) {
    if (f.proxy) spell::AppendRect(rects, *f.proxy, 0.2f);
}

}  // namespace

// The proxy is in no manager, so this is where it is released. Copying is deleted in the header
// because two flights holding one proxy would delete it twice.
fire_flight_t::~fire_flight_t() { delete proxy; }

CBillboard* MakeSmoke1(const float* position, std::uint32_t color, float size, const float* drift,
                       double duration) {
    return MakeFireSmoke(position, color, size, drift, duration, flight_kind, 5);
}

CBillboard* MakeFireSmoke(const float* position, std::uint32_t color, float size, const float* drift,
                          double duration, std::int32_t kind, float spread) {
    const float s0 = (0.4f + 0.2f * Unit()) * size;
    CBillboard* puff =
        CVertexMgr::AdoptWithTexture(u"smoke", new CBillboard(Init(position, s0, s0, color), duration, kind));
    if (!puff) return nullptr;
    const double q = two_pi_f * Unit();
    const float r = spread * Unit();
    // The spread lies in the x-z plane and scales with the size, so a larger puff also travels
    // further; upward motion comes from the acceleration alone unless a drift adds some.
    float velocity[3] = {float(r * std::cos(q) * size), 0, float(r * std::sin(q) * size)};
    const float g = -1.3f - 0.3f * Unit();
    // Sideways, the acceleration is the velocity times a negative g, which brakes it. With g =
    // -1.5 a puff would stop after 1 / 1.5 = 0.67 s and then turn back, so the 0.4 s puffs of the
    // shots fade while still moving outward.
    const float acceleration[3] = {g * velocity[0], (1.5f + 0.5f * Unit()) * size, g * velocity[2]};
    // Added after the braking was worked out from the spread alone, so the drift carries the puff
    // at a constant rate and is not slowed.
    if (drift)
        for (int i = 0; i < 3; ++i) velocity[i] += drift[i];
    spell::Throw(*puff, velocity, acceleration, duration);
    const float grown[2] = {2.4f * s0, 2.4f * s0};
    Toward(puff->size_track, TrackLerp2, EaseLinear, grown);
    Fade(*puff, 0.2f, 0.6f);
    return puff;
}

// --- CFireShoot ---

CFireShoot::CFireShoot(const float* p, float a, float s, std::uint32_t c, float v, float f, float h, double t0)
    : CEffect(flight_kind, effect_group_ordinary, effect_group_ordinary, t0, 0) {
    // These defaults must come before the length below, which uses both: 0 and 0 become 20 units a
    // second for 1 s, a flight of 20 units.
    if (v == 0) v = float(fire_speed);
    if (f == 0) f = 1;
    Lowered(p, flight.start);
    // Facing 1 gives the angle 0 and facing -1 gives -pi, so the cosine turns the shot left while
    // the sine stays about 0 and the height is kept.
    const double y = (a - 1) * pi_f / 2;
    const double length = double(v) * f;
    flight.end[0] = float(flight.start[0] + length * std::cos(y));
    flight.end[1] = float(flight.start[1] + length * std::sin(y));
    flight.end[2] = flight.start[2];
    // Only the height of the end changes; the distance along x is still speed times time.
    if (h > 0) flight.end[1] = 0;
    flight.duration = f;
    flight.size = s;
    flight.color = c;
    const float raise[3] = {0, h, 0};
    Launch(flight, fire_color, path_t::arc, flight.end, raise, 1);
}

bool CFireShoot::Update(double dt) {
    // Also tests the effect's own clock, the same limit CollectRects uses, so a flight that is
    // over neither goes on nor reports a rectangle.
    if (!flight.proxy || time >= flight.duration) return false;
    return Trail(flight, *this, dt, 1);
}

void CFireShoot::CollectRects(std::vector<effect_rect_t>& rects) {
    if (time < flight.duration) Rect(flight, rects);
}

// --- CFireBall, CFireBreath2 ---

CFireBall::CFireBall(const float* p, float dx, float dy, float s, std::uint32_t c, double t0)
    : CEffect(flight_kind, effect_group_ordinary, effect_group_ordinary, t0, 0) {
    Lowered(p, flight.start);
    // A direction of (0, 0) makes both quotients below not a number; AimAtGround then yields a
    // flight of 0.
    const double length = std::hypot(double(dx), double(dy));
    AimAtGround(flight, dx / length, dy / length, false);
    flight.size = s;
    flight.color = c;
    Launch(flight, c, path_t::line, flight.end, nullptr, 0);
}

bool CFireBall::Update(double dt) { return Trail(flight, *this, dt, 0); }
void CFireBall::CollectRects(std::vector<effect_rect_t>& rects) { Rect(flight, rects); }

CFireBreath2::CFireBreath2(const float* p, float a, float b, float s, std::uint32_t c, double t0)
    : CEffect(flight_kind, effect_group_ordinary, effect_group_ordinary, t0, 0) {
    Lowered(p, flight.start);
    // For b = 0.25 q is -45 degrees, down to the right; a negative facing makes it 180 + 45 = 225
    // degrees, equally steep down to the left.
    double q = -pi_f * b;
    if (a < 0) q = pi_f - q;
    AimAtGround(flight, std::cos(q), std::sin(q), true);
    flight.size = s;
    flight.color = c;
    Launch(flight, c, path_t::line, flight.end, nullptr, 0);
}

bool CFireBreath2::Update(double dt) { return Trail(flight, *this, dt, 0); }
void CFireBreath2::CollectRects(std::vector<effect_rect_t>& rects) { Rect(flight, rects); }

// --- CRotateFireBall ---

CRotateFireBall::CRotateFireBall(const float* p, float w, float s, double t0)
    : CEffect(flight_kind, effect_group_ordinary, effect_group_ordinary, t0, 0) {
    // The centre is the given point itself, not lowered as in the other flights. The end is only
    // filled in; the path comes from the two blocks below.
    for (int i = 0; i < 3; ++i) flight.start[i] = flight.end[i] = p[i];
    flight.duration = 3;
    flight.size = s;
    flight.color = fire_color;
    const float turn = w >= 0 ? 1.0f : -1.0f;
    // The middle values are angles and the last ones radii. The size of w sets where the turn
    // begins and its sign the way round: w = 0.25 runs from 90 to 450 degrees, w = -0.25 from -90
    // to -450.
    const float from[3] = {0, float(two_pi_f * w), 0};
    const float to[3] = {0, float(two_pi_f * w + two_pi_f * turn), 5 * s};
    Launch(flight, fire_color, path_t::spiral, from, to, 0);
}

bool CRotateFireBall::Update(double dt) { return Trail(flight, *this, dt, 0); }
void CRotateFireBall::CollectRects(std::vector<effect_rect_t>& rects) { Rect(flight, rects); }

// --- CSpFire ---

CSpFire::CSpFire(const float* t, float s, float p, float l, double d)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot) {
    // The end is set first because the start is measured back from it.
    Lowered(t, flight.end);
    // (sin p, cos p, 0) is already of unit length.
    flight.start[0] = float(flight.end[0] + l * std::sin(double(p)));
    // The angle counts from the upright: p = 0 starts straight above the target, p = pi / 2 level
    // with it on the +x side.
    flight.start[1] = float(flight.end[1] + l * std::cos(double(p)));
    flight.start[2] = flight.end[2];
    flight.duration = d;
    flight.size = s;
    flight.color = fire_color;
    Launch(flight, fire_color, path_t::line, flight.end, nullptr, 0);
}

bool CSpFire::Update(double dt) { return Trail(flight, *this, dt, 0); }

CBillboard* MakeFireBurstBall(const float* position, std::uint32_t color, float angle, float length, float size,
                              double duration) {
    const float end[3] = {float(position[0] + length * std::cos(double(angle))),
                          float(position[1] + length * std::sin(double(angle))), position[2]};
    return Fly(position, size, color, color, duration, path_t::line, end, nullptr, 0);
}

// --- recipes ---

CFireShoot* SpawnFireShoot(const EffectRequest& r, std::uint32_t color, bool lob) {
    const float a = r.orientation[0];
    const float scale = r.scale[0];
    for (int i = 1; i <= 4; ++i) {
        // The angles are 22.5, 45, 67.5 and 90 degrees, each used once on either side of the axis.
        const double q = i * pi_f / 8;
        for (int j = 0; j < 2; ++j) {
            const float sign = j == 0 ? -1.0f : 1.0f;
            const float g = 2 + Unit();
            // The added 0.7 keeps even the 90 degree pair moving ahead. At 45 degrees with g = 2.5
            // and facing 1 the drift is about 3.5 forward and 1.8 up or down.
            const float drift[3] = {float((std::cos(q) + 0.7) * a * g), float(sign * std::sin(q) * g), 0};
            CBillboard* puff = MakeSmoke1(r.position, color, (0.3f + 0.1f * Unit()) * scale, drift, 0.4);
            if (puff) puff->depth_test = 0;
        }
    }
    const float h = lob ? r.param_b : 0;
    // A lob's time follows its height: h = 5 flies 0.5 s, which at speed 20 covers 10 units. A lob
    // with h = 0 gets f = 0, which the constructor turns into a straight flight of 1 s.
    const float f = lob ? h / 10 : r.param_b;
    return new CFireShoot(r.position, a, scale, color, r.param_a, f, h, r.start_time);
}

CFireShoot* SpawnRecipe96(const EffectRequest& r) {
    SpawnShineBurst(r.position, 0xC86432u, 2 * r.scale[0], 0xC83232u, 0.5, 0);
    return SpawnFireShoot(r, fire_color, false);
}

}  // namespace efEffect
