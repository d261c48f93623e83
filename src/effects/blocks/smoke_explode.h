// Smoke, charge and explosion emitters and their makers.
//
// - CSmoke: a ring of smoke puffs that spreads from a point and rises,
//   emitted for 0.6 s.
// - CSmokeBall: a churning ball of grey smoke, 1 s at speed 1.
// - CConcentrate: thin light rays shooting out from a point.
// - CExplode: puffs of fire over a disc, a ball or a growing shell.
//
// Each is a logic effect (kind 16) that draws nothing itself: every update
// it hands the sprite managers one item per emission interval its clock
// crossed in the step, so a long step makes several at once. Each holds the
// pictures it uses from its constructor until it is deleted. Every random
// value is one draw of the effect random engine (olib/random.h), taken in
// the order the comments give, so a seeded engine replays an emitter
// exactly. Main thread only.
#pragma once

#include <cstdint>

#include "effects/blocks/destructors.h"
#include "effects/engine/effect.h"
#include "effects/engine/sprites.h"

namespace efEffect {

// How many multiples of `interval` the clock passed going from time - dt to
// time: trunc(time / interval) - trunc((time - dt) / interval). 0 for an
// interval of 0 (and for quotients too large to count).
std::int32_t IntervalCrossings(double time, double dt, double interval);

class CSmoke final : public CEffect {
public:
    static constexpr double emit_seconds = 0.6;

    // Registered (kind 16, reuse a free slot; update group 2 while
    // EffectSpawnGroup2 is set). position and velocity: 3 floats each;
    // velocity may be null. Holds "smoke".
    CSmoke(float size_factor, float start_radius, const float* position, float radius, std::uint32_t colour,
           const float* velocity, double interval);

    // Puffs for the crossings of the step, on a ring whose radius goes from
    // the start radius to the radius over 0.6 s; true while the clock is
    // below 0.6 s. Per puff: angle, two size factors, alpha, duration,
    // darkening.
    bool Update(double dt) override;

    ResourceHolder held;
    float position[3];
    float size_factor;         // C
    double interval;           // 0: no puffs
    float start_radius;        // A
    float radius;              // B
    std::uint32_t colour;
    std::uint32_t base_alpha;  // the colour's alpha byte
    std::uint8_t has_velocity;
    float velocity[3];
};

class CSmokeBall final : public CEffect {
public:
    // Registered like CSmoke; colours are RGB (alpha not read). Holds
    // "smoke_00".
    CSmokeBall(const float* position, std::uint32_t colour_a, std::uint32_t colour_b, double speed);

    // One cluster (SpawnSmokeTrio) per crossing of 0.02 / speed; true while
    // the clock is below 1 / speed.
    bool Update(double dt) override;
    // One cluster around the centre, in the colour the toggle picks (B
    // first), then flips the toggle. Draws: two direction angles, distance,
    // size, an engine word for the alpha, rise; then the trio's.
    void EmitCluster();

    ResourceHolder held;
    float position[3];
    std::uint32_t colour_a;
    std::uint32_t colour_b;
    double speed;
    std::uint8_t toggle = 0;  // 1: colour A next
};

class CConcentrate final : public CEffect {
public:
    // Registered like CSmoke. Holds "ball_03" and "ball_05".
    CConcentrate(float length, float width, const float* position, std::uint32_t colour, std::int32_t kind,
                 double duration, double interval);

    // One ray per crossing; true while the clock is below the duration.
    // Per ray: duration, angle, an engine word for the alpha, anchor
    // distance, width, start width, an engine word for the picture, length.
    bool Update(double dt) override;

    ResourceHolder held;
    double duration;
    double interval;  // 0: no rays
    float position[3];
    float length;
    float width;
    std::uint32_t colour;
    std::int32_t sprite_kind;
};

class CExplode final : public CEffect {
public:
    // End radius meaning "fill a disc (or ball) of the start radius".
    static constexpr float fill = 3.402823466e38f;

    // Registered like CSmoke. Interval 0.05 s when spherical, else 0.1 s.
    // Holds "explo_00".
    CExplode(float puff_size, float start_radius, const float* position, float end_radius, std::uint8_t spherical,
             std::uint32_t colour, std::int32_t group_mask, std::uint8_t depth_test, double duration);

    // A duration of 0 ends at once. Otherwise four puffs per crossing:
    // spread over the disc (ball) of the start radius when the end radius
    // is `fill` (draws: spread, then the direction), else on a shell whose
    // radius goes from start to end radius over the duration, each
    // crossing at its own time (draws: the direction, then a 0.8 to 1.2
    // jitter). True while no puff was made yet or the clock is below the
    // duration.
    bool Update(double dt) override;
    // One rising, growing puff at the point; counted even when the sprite
    // manager refuses it. Draws: an engine word for the alpha, rotation,
    // duration, rise, size.
    void SpawnPuff(const float* point);

    ResourceHolder held;
    double duration;
    float position[3];
    float puff_size;     // S
    float start_radius;  // A
    float end_radius;    // B, or fill
    std::uint8_t spherical;
    std::uint32_t colour;
    std::int32_t group_mask;
    std::uint32_t puff_count = 0;
    double interval;
    std::uint8_t depth_test;
};

// One smoke puff (kind 2, "smoke", depth tested) of half size 0.4 to 0.6
// times `size` that doubles and fades in and out over 0.7 to 0.9 s,
// drifting at the velocity when one is given. The sprite, or null when the
// manager refuses it. Draws: size, duration.
CBillboard* SpawnSmokeSprite(const float* position, std::uint32_t colour, float size, const float* velocity);

// Two smoke sprites a quarter of `size` above the point, the second
// smaller and beside the first, both with their clocks at `start`. One the
// manager refuses does not stop the other. True.
bool SpawnSmokePuff(const float* position, std::uint32_t colour, float size, const float* velocity, double start);

// Three "smoke_00" sprites (kind 2, no depth test) flying apart 120 degrees
// from each other, rising, growing and turning; alpha 0 until their first
// update. Durations are divided by `speed`. True.
bool SpawnSmokeTrio(const float* position, std::uint32_t colour, float size, const float* velocity, double start,
                    double speed);

// A CSmoke of `radius` a quarter of it above the point, puffs every
// 0.015 s, its clock at `start`. True.
bool SpawnSmoke140(const float* position, std::uint32_t colour, float radius, const float* velocity, double start);
// A CSmoke at the point, puffs every 0.012 s, its clock at 0.2 s. True.
bool SpawnSmoke578(const float* position, std::uint32_t colour, float radius);

// The cues "ef060" and "ef061", then a flat CExplode of puff size
// max(3, r / 2) spreading to radius r over min(0.8, r / 10) s, in every
// group, without depth test; each in its own colour.
CExplode* SpawnExplode489(const float* position, float radius);  // 0xFF969632
CExplode* SpawnExplode480(const float* position, float radius);  // 0xFFC85032
CExplode* SpawnExplode483(const float* position, float radius);  // 0xFF643296

// Effect id 4: a CSmokeBall (colours 0xF0F0F0 and 0xB4B4B4, speed 1), the
// cue "ef072", and a smoke screen between the point and the camera: for
// each of the steps i, three "smoke_00" puffs of kind 2 on a disc of
// radius 30 sqrt(i / steps) that faces the camera 10 units toward it,
// starting 0.5 + 0.005 i s late, drifting sideways and floating up. Draws
// per puff: angle, distance, an engine word for the alpha, width,
// rotation, duration, drift angle, speed, lift, turn. The registered ball.
CSmokeBall* SpawnSmokeBall(const float* position);
inline constexpr int smoke_screen_steps = 200;

// The dust where a unit lands, `size` its size value, velocity its own (or
// null): a puff of 2.5 size and the last third of a CSmoke ring of radius
// 1.25 size^1.25, both in update group 2 (EffectSpawnGroup2 is set for the
// calls and put back after). The ring, registered and owned by the table.
CSmoke* SpawnLandingDust(const float* point, float size, const float* velocity);

}  // namespace efEffect
