// The flying fire projectiles: a shot that flies straight or in a lob
// (CFireShoot), fireballs that fly along a direction down to the ground
// (CFireBall; CFireBreath2 takes the direction as an angle), a fireball
// spiralling outward (CRotateFireBall) and the falling fireball of the
// special fire (CSpFire). Each flies an invisible proxy billboard (never
// drawn, no texture) along its path; a "smoke" CBBAfter with afterimages
// flies the same path and shrinks, and a smoke puff is left at the proxy
// every crossed 0.025 s. The effect ends when its flight time is over.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/engine/effect.h"
#include "effects/engine/sprites.h"
#include "olib/effect_services.h"

namespace efEffect {

// The flight the five share: its time, end points, size, colour and the
// proxy that flies it (owned).
struct fire_flight_t {
    fire_flight_t() = default;
    ~fire_flight_t();
    fire_flight_t(const fire_flight_t&) = delete;
    fire_flight_t& operator=(const fire_flight_t&) = delete;

    double duration = 0;
    float start[3] = {0, 0, 0};
    float end[3] = {0, 0, 0};
    float size = 0;
    std::uint32_t color = 0;
    CBillboard* proxy = nullptr;
};

// A shot from P lowered by 1 in z along x (facing a: +1 right, -1 left),
// v units a second for f seconds (v 0 is 20, f 0 is 1); with an arc height
// h above 0 it lobs through a midpoint raised by h and lands at height 0.
// Kind 5, left unregistered for the dispatcher's caller; its puffs keep the
// depth test. Cues "ef064", "ef063".
class CFireShoot final : public CEffect {
public:
    CFireShoot(const float* position, float facing, float size, std::uint32_t color, float speed, float flight,
               float arc, double start);
    bool Update(double dt) override;
    // The proxy's rectangle, 20 % cut from every side, while in flight.
    void CollectRects(std::vector<effect_rect_t>& rects) override;
    fire_flight_t flight;
};

// A fireball from P lowered by 1 in z along the direction (dx, dy) at 20
// units a second until it meets the ground plane y = 0. A direction that
// never meets the ground ahead (level, rising, or straight down from above
// the ground, where the flight time works out infinite, not a number or
// negative) gives a flight of 0 that ends at the first update. Kind 5,
// unregistered.
class CFireBall final : public CEffect {
public:
    CFireBall(const float* position, float dx, float dy, float size, std::uint32_t color, double start);
    bool Update(double dt) override;
    void CollectRects(std::vector<effect_rect_t>& rects) override;
    fire_flight_t flight;
};

// CFireBall along the angle q = -pi b (mirrored to pi - q for a negative
// facing); a flight not heading right takes its time from the fall alone.
// Kind 5, unregistered.
class CFireBreath2 final : public CEffect {
public:
    CFireBreath2(const float* position, float facing, float angle, float size, std::uint32_t color, double start);
    bool Update(double dt) override;
    void CollectRects(std::vector<effect_rect_t>& rects) override;
    fire_flight_t flight;
};

// A fireball making one turn in the upright x-y plane around P over 3 s,
// its radius growing to 5 S; a negative spin turns the other way. Kind 5,
// unregistered.
class CRotateFireBall final : public CEffect {
public:
    CRotateFireBall(const float* position, float spin, float size, double start);
    bool Update(double dt) override;
    void CollectRects(std::vector<effect_rect_t>& rects) override;
    fire_flight_t flight;
};

// A fireball falling onto T lowered by 1 in z from the distance L along
// (sin p, cos p, 0), over d seconds. Kind 16, registered (a free slot
// reused); reports no rectangle.
class CSpFire final : public CEffect {
public:
    CSpFire(const float* target, float size, float angle, float distance, double flight_time);
    bool Update(double dt) override;
    fire_flight_t flight;
};

// A smoke puff at Q: "smoke", half size (0.4 + 0.2 u) S growing 2.4 times,
// spreading out, braking and rising over d (TrackAccel3 on its age), with
// the drift (3 floats, or null) added to its start velocity; fades in to
// 0.2, out from 0.6; depth test on. Null when the batcher refused it.
CBillboard* MakeSmoke1(const float* position, std::uint32_t color, float size, const float* drift, double duration);
// The puff MakeSmoke1 and the breath puff share: of `kind`, spreading by
// `spread` u (5 for MakeSmoke1).
CBillboard* MakeFireSmoke(const float* position, std::uint32_t color, float size, const float* drift,
                          double duration, std::int32_t kind, float spread);

// A flying fireball from P toward E = P + (L cos q, L sin q, 0) over d: an
// invisible proxy (kind 5, not in any manager) and its visible shrinking
// "smoke" CBBAfter, depth test off. Returns the proxy, which the caller
// owns and steps.
CBillboard* MakeFireBurstBall(const float* position, std::uint32_t color, float angle, float length, float size,
                              double duration);

// Eight puffs fanning out ahead of the request position (a = the first
// float of the request's orientation), then a CFireShoot from there at the
// request's scale in colour c: v = param A, and for a lob h = param B and
// f = h / 10, else f = param B and h = 0; its clock starts at the request's
// start time. Returns the shot, unregistered.
CFireShoot* SpawnFireShoot(const EffectRequest& request, std::uint32_t color, bool lob);
// A shine burst (0xc86432 to 0xc83232, 2 scale, 0.5 s), then a straight
// shot in 0xc8c85032. Returns the shot.
CFireShoot* SpawnRecipe96(const EffectRequest& request);

}  // namespace efEffect
