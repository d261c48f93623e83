// The pillar-of-light skills and the directional spark bursts.
//
// - CPeradiSkill7: a beam 40 units tall on the point, three flat glows,
//   four bolts striking down around it and nine ring bands rising 0.1 s
//   apart; orange (variant 0) or blue, optionally held back by a delay
//   that a ground glow marks.
// - CHoumeizan: a wider blue beam with its glows and bolts; then for 0.4 s
//   ring bands and ground glows every 0.08 s and, every 0.02 s, lightning
//   strokes thrown from the centre across the plane that faces the camera
//   with flickering balls flying outward.
// - The spark bursts (144, 308, 321): three streaks shooting through the
//   point along an angle on the screen, shock rings, hit flashes, a ring of
//   slashes, circle flashes with the ring flag and a follow-up (a smoke
//   spiral, ice shards or short lightning runs) when its length is above 0.
//
// The classes are logic effects (kind 16) that register themselves and draw
// nothing; the recipes keep nothing. Random values are draws of the effect
// random engine in the order the comments give. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"

namespace efEffect {

// The angle (and side) that stands for "no angle": the largest float.
inline constexpr float spark_no_angle = 3.4028235e38f;

class CPeradiSkill7 final : public CEffect {
public:
    // Registers and builds, held back `delay` seconds and all without the
    // depth test: the upright beam ("beam_02" orange, "beam_00" blue)
    // widening by EaseTrapezoid70 to s / 4, three "ball_02" glows of s,
    // 1.2 s and 1.44 s, four bolts from 40 up down to the ground at s / 4
    // round the point, the six cues; with a delay above 0 a ground glow of
    // delay + 1 s that is not held back.
    CPeradiSkill7(const float* position, std::uint8_t variant, double delay, float size);
    // The circle flashes when the clock crosses 0.01; a ring band per 0.1 s
    // crossed (draw: its rotation), false at once with the ninth (a band
    // that could not be built counts).
    bool Update(double dt) override;

    double duration = 1.3;
    float position[3];
    float size;
    std::uint8_t variant;
    std::int32_t rings = 0;
    std::uint8_t depth_test = 0;
};

class CHoumeizan final : public CEffect {
public:
    // Registers and builds the "beam_00" beam widening to s / 2, three glows
    // of s, 1.4 s and 1.96 s, four bolts at 0.4 s round the point, the
    // fixed-size circle flashes and seven cues.
    CHoumeizan(const float* position, float size);
    // Per 0.08 s crossed a ring band (draw: rotation) and a "circle_19"
    // ground glow; per 0.02 s crossed a step (draws: R, the angle from the
    // second record, two stroke widths, then size and distance of six
    // balls): two strokes from the centre across the plane facing the
    // camera and six balls flying out; false at once with the 20th step.
    bool Update(double dt) override;

    double duration = 1.0;
    float position[3];
    float size;
    std::int32_t steps = 0;
};

// The spark bursts; angles in degrees, normalised once and mirrored by a
// negative side (KnifeAngle204). `a` stretches the streaks, `b` > 0 adds
// the follow-up.
void SpawnSpark144(const float* position, std::uint8_t cue_flag, float scale, float angle, float side, float a,
                   float b, std::uint8_t ring_flag, std::uint8_t blue_flag);
void SpawnSpark308(const float* position, std::uint8_t cue_flag, float scale, float angle, float side, float a,
                   float b, std::uint8_t ring_flag);
// SpawnSpark321 is declared with the skill entries (effects/catalogue/
// skill_entries.h), where the arrow's impact finds it.

// Two "circle_11" flashes of `size` in the colour, the second `gap` later,
// and one white "circle_04" of `white_size`, all 0.4 s from `delay` on.
void PillarCircleFlashes(const float* position, float size, std::uint32_t colour, float white_size, double delay,
                         double gap);

// SpawnSpark144 with the blue flag clear: 199 plain, 200 with cues and a
// spiral of 1.5 S, 201 stretched three times with rings and a spiral of 2 S.
void SpawnRecipe199(const float* position, float scale, float angle, float side);
void SpawnRecipe200(const float* position, float scale, float angle, float side);
void SpawnRecipe201(const float* position, float scale, float angle, float side);

// A smoke spiral in the plane of the screen: four arms a quarter turn apart
// reaching out to `b` while sweeping half a turn, 160 puffs of 0.3 S from
// `delay` on; theta (radians) picks the sweep's sense.
void SpawnRecipe656(const float* position, std::uint32_t colour, float scale, float theta, float b, double delay);
// Twelve "ice_01" shards flying out in the world's x-y plane (draws per
// shard: size, duration, rotation, the angle from the second record,
// reach, delay).
void SpawnIce657(const float* position, float scale, double delay);
// A yellow spark burst (321 with rings, no angle, b = 2 S), then twice a
// ball scatter, circle rings and slash sparks; cues "sb005", "sb002",
// "sb006".
void SpawnRecipe712(const float* position, float scale);

}  // namespace efEffect
