// The knife skill effects: the knife flash (three thin streaks that shoot
// out along a line and vanish) wrapped in recipes of glowing circles, ball
// bursts, slash sparks and scattered motes, and the rotate blow (a spinning
// double ring with shock rings, a smoke column, a rising column of wind
// gusts and a fountain of spark streaks). Random values are draws of the
// effect random engine in the order the comments give. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"

namespace efEffect {

class CKnifeSkill final : public CEffect {
public:
    // Registers; a streak starts length / 20 x thickness high.
    CKnifeSkill(const float* position, float length, std::uint32_t colour, float rotation, float thickness);
    // A "ball_03" streak of 0.2 s per 0.04 s crossed, stretching to the
    // length as it thins to nothing; false at once with the third.
    bool Update(double dt) override;

    float position[3];
    float length;
    std::uint32_t colour;
    float rotation;
    float thickness;
    std::int32_t count = 0;
};

class CRotateBlow final : public CEffect {
public:
    // Registers and builds two spinning "effect01" rings, two shock rings
    // of 8 s (the second 0.05 s later) and a smoke column already 0.2 s in.
    CRotateBlow(const float* position, bool blue, double duration, float spark_size, float scale);
    // From the first step on, a white gust per 0.025 s crossed climbing
    // 2 b over the duration (draws: rotation, an engine word for the alpha,
    // duration, end size); while t - dt < D / 2 a spark streak per 0.01 s
    // crossed (draws: duration, f, q, width, an engine word for the alpha,
    // one for the tilt's sign, reach). True while t < D - 0.3.
    bool Update(double dt) override;

    double duration;
    float position[3];
    float spark_size;
    float scale;
    std::uint32_t colour;
    bool blue;
};

// The recipes of the knife ids; colours carry the alpha the pieces divide.
void SpawnKnifeSkill157(const float* position, std::uint32_t colour, float scale);
void SpawnRecipe203(const float* position, float scale);
CKnifeSkill* SpawnKnifeSkill435(const float* position, std::uint32_t colour, float scale, float knife_length,
                                float knife_rotation);
CKnifeSkill* SpawnCircle65(const float* position, std::uint32_t colour, float scale, float knife_rotation);
// The angle in degrees: below 0 it gets 360 added, then with side < 0 it
// becomes 360 less it; the knife turns by it in radians.
float KnifeAngle204(float degrees, float side);
CKnifeSkill* SpawnRecipe204(const float* position, float scale, float degrees, float side);
CKnifeSkill* SpawnRecipe703(const float* position, float scale, float degrees, float side);
void SpawnCircle637(const float* position, float scale, double delay);
void SpawnCircle706(const float* position, float scale);
void SpawnCircle159(const float* position, float scale);
void SpawnRotateBlow205(const float* position, float scale);

}  // namespace efEffect
