// Hit and skill effects thrown out from the point of impact: the poison
// bubbles streaming along a direction, the white starburst of the thrusts,
// the ice thrust, the ring of light pillars, blood splashes and drops, and
// the first character skill's burst ended by three flat flashes sweeping
// sideways. Random values are draws of the effect random engine in the
// order the comments give. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"
#include "platform/math.h"

namespace efEffect {

class CHitThrust2;

class CBubblePoison final : public CEffect {
public:
    // Registers; turns (0, 1, 0) onto the unit direction D: about (0, 1, 0)
    // x D by the arcsine of its length, pi less that when D points down,
    // and about (-1, 0, 0) when D lies along the y axis (so (0, -1, 0) is a
    // half turn about it). Cues "ef807z", "ef703", "ef061".
    CBubblePoison(const float* position, const float* direction, float scale, std::uint32_t colour);
    // Ten "bubble_00" bubbles (kind 2, 0.7 s, four frames held on the last)
    // per 0.1 s crossed, each thrown out to position + (k w + D) m, w a unit
    // circle across D (draws per bubble: size, angle, k, m); true while the
    // clock is below 1.
    bool Update(double dt) override;

    float position[3];
    float direction[3];
    float scale;
    std::uint32_t colour;
    platform::math::matrix_t turn;
};

class CMirelSkill1 final : public CEffect {
public:
    // Registers.
    CMirelSkill1(const float* position, float width, std::uint32_t colour, float rotation);
    // A "ball_03" flash of 0.2 s stretching sideways to W per 0.04 s
    // crossed (a refused one counts); false at once with the third.
    bool Update(double dt) override;

    float position[3];
    float width;
    std::uint32_t colour;
    float rotation;
    std::int32_t flashes = 0;
};

// Ids 137 and 144's first layer: 24 white spark-ball streaks of q = 0.35 s
// (draws per streak: duration, length, tilt, width, an engine word for the
// alpha, reach, delay); cues "ef061", "sb006".
void SpawnRecipe137(const EffectRequest& request);
// Id 138: twelve "ice_01" splinters flying out in the upright x-y plane,
// the cues, the starburst and a blue thrust along (X, 0, 0) of 0.5 s,
// which it returns.
CHitThrust2* SpawnHitThrust2138(const EffectRequest& request);
// Id 141: twenty twisting "ball_02" pillars rising from one scale below P,
// 0.05 s apart, and two "ball_03" glows; cue "ef104".
void SpawnBall141(const EffectRequest& request);
// A "blood_00" splash of 2.8 f (f = b / 3) and 24 drops around it, 0.28 s
// later and 0.02 s apart; cues "ef098", "sb022", "sb023".
void SpawnBlood26(const float* position, float size);
// One "blood_01" splash of 2.8 s / 3; cue "se089".
void SpawnBlood467(const float* position, float scale);
// Id 540: two "hit1" flashes, a ball burst and a flash sweep of width 70.
void SpawnMirelSkill1(const float* position);
// Flag 0: a ball burst, three "circle_30" spread sprites, a slash hit, 32
// "ball_02" sparks and a flash sweep of width W, which it returns. Flag 1
// (ids 610 and 611) takes the yellow colours and a spark burst of 0.5 size
// without streaks in place of the circles and the slash hit.
CMirelSkill1* SpawnMirelBurst(const float* position, std::uint8_t flag, float size, float width, float rotation);
// Ids 541 and 545: a scale of 0 counts as 6 (541) and 12 (545).
CMirelSkill1* SpawnRecipe541(const float* position, std::uint8_t flag, float scale);
CMirelSkill1* SpawnCircle545(const float* position, std::uint8_t flag, float scale);

}  // namespace efEffect
