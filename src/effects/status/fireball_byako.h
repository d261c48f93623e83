// The item and throwing effects of fire, hearts, the frying pan and the
// white tiger:
//
// - CFireball: a shrinking ball of smoke with afterimages flying from the
//   user to the target and leaving puffs behind; SpawnFire655 throws it
//   with a flash and a puff burst and lights five fires along z through
//   the target when it lands (SpawnFire78 orange, SpawnFire79 blue).
// - SpawnHeart: a heart that pops at a point.
// - SpawnRecipe430, SpawnRotateHit430: hit sparks and a blue rotating hit.
// - CMorningShot: a frying pan falling 40 units onto a point, landing with
//   rings, scattering balls and slashes, and striking once more 0.12 s
//   later.
// - CByako: a glowing head racing from the user to the target, drawing a
//   ribbon (a beam of its own in the effect table, which outlives it) and
//   shedding falling sparks; SpawnByako714 and SpawnByako400 launch two
//   with slash rings and flashes at both ends.
//
// The three classes are logic effects (kind 16, registered by reuse) that
// draw nothing themselves; their sprites belong to the sprite managers.
// Random values are draws of the effect random engine in the order the
// comments give. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"

class CEffectBeam;

namespace efEffect {

class CFireball final : public CEffect {
public:
    // The ball: a "smoke" CBBAfter of kind 5 lasting the flight time, size
    // z, in the colour, moving linearly to the end while shrinking to
    // nothing, faded 0.1/1.0, an afterimage per 0.033 s lasting 0.3 s; then
    // the cues "ef064" and "ef063".
    CFireball(const float* start, const float* end, std::uint32_t colour, double flight_time, float size);
    // A MakeSmoke1 puff (colour, size (0.7 .. 0.8) z, 0.4 s) per 0.025 s
    // crossed, the k-th of the step at the phase (t - dt + 0.025 k) / D
    // along the flight, not clamped (the last puffs may lie a little past
    // the end). True while the clock is below the flight time.
    bool Update(double dt) override;

    double duration;
    float start[3];
    float end[3];
    float size;
    std::uint32_t colour;
};

class CMorningShot final : public CEffect {
public:
    static constexpr double fall_time = 0.5;
    static constexpr double second_impact = 0.12;  // after the landing

    // A "frypan" billboard of kind 0 lasting 0.5 s, size z, falling
    // linearly from 40 units above the point onto it.
    CMorningShot(const float* landing_point, float size);
    // With e = 5 z: on the update that crosses 0.5 s the landing (three
    // "circle_11" rings, two "circle_04" rings, a ball scatter, circle
    // rings, twelve slash sparks and seven cues); on the one that crosses
    // 0.62 s the scatter, rings and sparks again, and false. One long step
    // over both makes both and ends.
    bool Update(double dt) override;

    double duration = fall_time;
    float landing[3];
    float size;
};

class CByako final : public CEffect {
public:
    // Arrived false, no beam, the head at the start, no start delay.
    CByako(double point_duration, double flight_time, const float* start, const float* end, float size,
           std::int32_t variant);
    // The first update builds the beam ("beam_00", width 1.12 z, each
    // point lasting the point duration) with its "par01" head glow (4.2 z,
    // owned by the beam). The head moves linearly over the flight time; on
    // arrival it sits on the end and the glow fades out over the point
    // duration. A beam point at the head every update; a falling
    // "ball_02" spark per 1/45 s crossed (draws: duration, size, the
    // engine word for its alpha, angle, reach, fall). False on the update
    // that arrives: a flight time of 0, below 0 or NaN arrives on the
    // first.
    bool Update(double dt) override;

    bool arrived = false;
    double point_duration;
    double flight_time;
    float head[3];
    float start[3];
    float end[3];
    float size;
    std::int32_t variant;
    CEffectBeam* beam = nullptr;  // not owned: an effect of its own
};

// The colours of a fire recipe's variant: 1 orange, 4 yellow, 5 magenta,
// 7 blue, any other white.
struct fire_colours_t {
    std::uint32_t shine, shine_end, smoke, fire_smoke, fire_embers;
};
fire_colours_t FireColours(std::int32_t variant);

// The shine burst at P (size 2 s, 0.5 s), eight puffs thrown toward the
// target, the fireball of flight time d and size s, and after d five fires
// 7 apart along z through T, the centre one (4 s / 3, the only one with
// embers) first, the outer pairs 0.15 s and 0.3 s later; the cues "ef063",
// "ef064", "ef704", "ef703" after d. A target on P throws the puffs in a
// random direction alone.
void SpawnFire655(const float* position, const float* target, float scale, std::int32_t variant, double d);
void SpawnFire78(const float* position, const float* target, double d);  // scale 3, orange
void SpawnFire79(const float* position, const float* target, double d);  // scale 3, blue

// A "heart_01" of size (0.4 .. 0.6) s turned by -0.2 .. 0.2, growing threefold
// over 0.4 s, and a pink shine burst of 1.5 s.
void SpawnHeart(const float* position, float scale);

// SpawnRecipe13 at half the scale, turned at random; cue "ef014".
void SpawnRecipe430(const float* position, float scale);
// A CRotateHit of 0.3 s in 0xC86464C8; cues "ef810" and "ef061".
void SpawnRotateHit430(const float* position, float scale);

// Slash rings and flashes at P, two blue byakos of size 1.5 flying over d
// with points of 0.15 s, the cues "ef044", "ef082", "ef933", and the same
// rings and flashes at T after d.
void SpawnByako714(const float* position, const float* target, double d);
// Slash rings and flashes at P in the variant's colours, two byakos of
// size 1.2 with points of 0.3 s, the same cues.
void SpawnByako400(const float* position, const float* target, float scale, std::int32_t variant, double d);

}  // namespace efEffect
