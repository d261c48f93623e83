// The paper talismans of one character ("fuda"): thrown from the user to
// points around the target, where they turn into lightning strikes (id
// 447), a smoke blast (445) or a circle of hearts (446), or fly straight
// into the target (450).
//
// Each talisman effect keeps its talisman sprite to itself instead of
// handing it to a sprite manager: it advances the sprite in its own Update
// and draws it alone in its own Draw, with lighting off and the world
// transform (device and cached copy) the identity. Everything else it makes
// goes to the managers and the table as usual, and lives on after the
// effect. A talisman that cannot be made leaves the field null: the effect
// still moves, bursts and ends on time and draws nothing. Main thread only.
#pragma once

#include "effects/engine/effect.h"
#include "effects/engine/sprites.h"

namespace efEffect {

// A burst of lightning sparks of size k around `centre`: three pointed
// bolts of 0.4 s, each from centre + near k d through the midpoint to
// centre + far k d along its own random direction d. Draws per bolt: the
// direction (elevation, then azimuth), the jitter (1.8 + 0.4000001 u) k,
// the point count (4 to 7, from RandomIntRange); widths k, k / 2, k / 2.
// With a picture each bolt is textured with it. A bolt that cannot be made
// is skipped.
void SpawnSparkBurst(const float* centre, float k, float near, float far, const char16_t* picture = nullptr);

// The turn of ids 447 and 450 about the vertical from the request's x and z
// differences target - position: -pi/2 when |dx| >= |dz| and dx < 0, +pi/2
// when |dx| >= |dz| otherwise, pi when |dx| < |dz| and dz < 0, else 0 (also
// for NaN differences).
float TalismanFacing(const float* position, const float* target);

// A talisman that flies to a point above the target in the flight time,
// hangs there for the hold time spinning faster and faster among lightning
// sparks, and ends in three strikes to the ground with a blue glow.
class CDravelGourai final : public CEffect {
public:
    // Kind 2 in a free slot, clock 0; the talisman (a flat "fuda" quad, 0.33536586
    // size by size, turned by the facing) is made at once.
    CDravelGourai(const float* start, const float* end, float facing, double flight_time, double hold_time,
                  float size);
    ~CDravelGourai() override;

    // The point on the path at phase u (of the duration): S + (E - S) u / F
    // while u < F, else E.
    void PathPoint(double u, float* out) const;
    // Moves and turns the talisman; a burst of sparks per interval (0.02 s
    // in flight, 0.15 s holding) passed one frame behind, between t - 2 dt
    // and t - dt, each where the talisman was then; the arrival burst on
    // the update that crosses F x D; false at D.
    bool Update(double dt) override;
    // The talisman alone, unlit, world identity; true.
    bool Draw() override;

    double duration;        // D: flight + hold
    float flight_fraction;  // F: flight / D
    float start[3];
    float end[3];
    float size;
    float facing;
    CPrimitive* talisman = nullptr;  // owned
};

// A talisman that flies straight from the user to the target and vanishes.
class CDravelAttack final : public CEffect {
public:
    CDravelAttack(const float* start, const float* end, float facing, double duration, float size);
    ~CDravelAttack() override;
    // The talisman at S + (E - S) min(1, t / D); false at D.
    bool Update(double dt) override;
    bool Draw() override;

    double duration;
    float start[3];
    float end[3];
    float size;
    CPrimitive* talisman = nullptr;  // owned
};

// A talisman that flies spinning (three turns) to a point beside the
// target and bursts there into a ring of smoke and glow.
class CDravelHold final : public CEffect {
public:
    CDravelHold(const float* start, const float* end, float angle, double flight_time, double hold_time,
                float size);
    ~CDravelHold() override;
    // Moves and spins the camera-facing talisman; the arrival burst on the
    // update that crosses the flight time (all but the ring, the glow and
    // the first cue 0.8 of the hold later); false at flight + hold.
    bool Update(double dt) override;
    bool Draw() override;

    double duration;  // flight + hold
    double flight_time;
    double hold_time;
    float start[3];
    float end[3];
    float size;
    float angle;
    CBillboard* talisman = nullptr;  // owned
};

// A pink talisman of size 1 that flies spinning (three turns) to the edge
// of the heart circle.
class CDravelSexy final : public CEffect {
public:
    CDravelSexy(double duration, const float* start, const float* end);
    ~CDravelSexy() override;
    bool Update(double dt) override;
    bool Draw() override;

    double duration;
    float start[3];
    float end[3];
    float angle = 0;
    CBillboard* talisman = nullptr;  // owned
};

// Id 446: three pink talismans fly from P to the -x side of a circle of
// radius s, then the circle is traced twice (80 steps of pi / 20, one per
// 0.02 s from 0.3 s) by six hearts and a shine burst each.
void SpawnDravelSexy(const float* position, float scale);

}  // namespace efEffect
