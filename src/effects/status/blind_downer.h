// The failed item, blindness, the downers, the spider web, the strong
// poison's smoke spiral and the ring stacks at a unit's feet.
//
// - CBatFailItem: grey or coloured smoke billows from the unit for 1.2 s.
// - CBatBlind: ten bursts of dark smoke, the first on its first update,
//   then at most one per update for each 0.1 s its clock passes.
// - CDowner: 60 thin streaks rain down through the unit, one per 0.015 s.
// - SpawnRecipe93: five spider webs flash open around the unit.
// - SpawnDriftSmoke: one puff that drifts out, is braked and rises.
// - SpawnBatPoison94: a double spiral of smoke winding in on the unit in the
//   plane facing the camera; SpawnBatPoison707 its cues alone.
// - SpawnCircle388, 634, 644: three rings at the unit's feet that swirl in
//   and shrink, shrink late, or pulse.
//
// The classes are logic effects (kind 16, registered in a free slot) that
// draw nothing themselves. Every random value is one draw of the effect
// random engine in the order the comments give. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"
#include "effects/engine/tracks.h"

class CBillboard;

namespace efEffect {

// 1 while u < 0.2, falling linearly to 0 at 0.6, then 0.
float EaseHoldFall(double u);
// 0 while u < 0.65, then (u - 0.65) / 0.35.
float EaseLateRise65(double u);
// 0 while u < 0.3, then (u - 0.3) / 0.7.
float EaseLateRise30(double u);
// 0 while u < 0.2; sin(pi (u - 0.2) / 0.4) while u < 0.6 (up and back
// down); sin(pi / 2 (u - 0.6) / 0.2) while u < 0.8 (up again); 1 after.
float EaseDoublePulse(double u);
// A swirl about the base point: k = curve(t / duration), radius k x
// first[0], angle first[1] + k x first[2]; position base + (r sin a, 0,
// r cos a). Always true.
bool TrackSwirl3(float* out, const float* start, double t, double duration, track_curve_t curve, const float* first,
                 const float* second);

class CBatFailItem final : public CEffect {
public:
    static constexpr double puff_period = 0.02;
    static constexpr double lifetime = 1.2;

    // Centre P, size a, height factor h, the smoke's colour.
    CBatFailItem(const float* centre, float size, float height, std::uint32_t color);

    // The cues "ef072", "ef103" and "ef098" on the update passing 0.01 s;
    // a smoke trio per 0.02 s passed (draws: two direction angles, the
    // distance, the size, the fall, then the trio's); true while the clock
    // is below 1.2 s.
    bool Update(double dt) override;

    float centre[3];
    float size;
    float height;
    std::uint32_t color;
};

class CBatBlind final : public CEffect {
public:
    static constexpr std::int32_t burst_total = 10;
    static constexpr double burst_period = 0.1;

    CBatBlind(const float* centre, float size, std::uint32_t color);

    // A burst on the first update (whatever its step) and on each later
    // update whose step passes a multiple of 0.1 s, one at most per update;
    // false on the update of the tenth.
    bool Update(double dt) override;

    float centre[3];
    float size;
    std::uint32_t color;
    std::int32_t bursts = 0;
};

class CDowner final : public CEffect {
public:
    static constexpr std::int32_t streak_total = 60;
    static constexpr double streak_period = 0.015;

    // Centre P, height unit A, radius B, the streaks' colour; plays "ef064"
    // and "ef098".
    CDowner(const float* centre, float height_unit, float radius, std::uint32_t color);

    // Streaks made from now on fall through the new centre.
    void SetPosition(const float* position) override;
    // A streak per 0.015 s passed (draws: width, radius factor, angle,
    // start height, end depth), stopping at once with the 60th (false).
    bool Update(double dt) override;

    float centre[3];
    float height_unit;
    float radius;
    std::uint32_t color;
    std::int32_t streaks = 0;
};

// Ids 39 and 355, 40 and 356: a CDowner (P, 3, s + 1) in 0xC8C83232 and
// 0xC8C86432.
CDowner* SpawnDowner39(const float* position, float scale);
CDowner* SpawnDowner40(const float* position, float scale);
// Id 391: forty blue "cross_01" sparkles appearing lower and lower over
// 0.8 s, then a CDowner in 0xC86464C8.
CDowner* SpawnDowner391(const float* position, float scale);

// Five "s_spiderweb" webs 0.07 s apart, growing to (0.8 to 1.2) x 1.5 s;
// "ef044" with the first, third and fifth, "ef048" at once.
void SpawnRecipe93(const float* position, float scale);

// One "smoke_00" puff of the kind at Q, (0.4 to 0.6) x S across, its clock
// at `start`: it drifts out by up to F x S, is braked back and rises
// faster and faster over D, doubling and more. The sprite, or null when no
// manager takes it.
CBillboard* SpawnDriftSmoke(const float* point, std::uint32_t color, float size, float spread, std::int32_t kind,
                            double duration, double start);

// 200 steps of four drift puffs (two dark of kind 2, two violet of kind 5,
// at P + o and P - o) winding in from radius L through the angle W, the
// i-th delayed by T x i / 200; the spiral lies in the plane facing the
// camera.
void SpawnBatPoison94(const float* position, float scale, float reach, float turn, double spiral_time);
// Id 707: the strong poison's cues.
void SpawnBatPoison707(const float* position, float scale);

// Ids 388, 634 and 644: three flat rings at P.y + 0.25 i s.
void SpawnCircle388(const float* position, float scale);
void SpawnCircle634(const float* position, float scale);
void SpawnCircle644(const float* position, float scale);

}  // namespace efEffect
