// Ice needle 2, thrust 3 and the lightning run: a row of ice spikes that
// burst from the ground one after another along a direction and shatter
// when they end (CIceNeedle2); a thrust impact along a direction, two
// cones opening backward, rings racing forward and four spikes, in an
// orange or a blue colour set (CHitThrust3); and the recipes that wrap the
// thrust in spread planes, a spark burst and a lightning volt burst.
// Random values are draws of the effect random engine in the order the
// comments give. Main thread only.
#pragma once

#include <cstdint>

#include "effects/blocks/destructors.h"
#include "effects/engine/effect.h"

namespace efEffect {

// The horizontal unit vector (sin a, 0, cos a) of a ground angle.
void DirectionOfAngle(float angle, float* out);

class CIceNeedle2 final : public CEffect {
public:
    // Registers (kind 5) and holds "ice_00", "cross_00" and "wind_00".
    CIceNeedle2(const float* position, const float* direction, std::int32_t count, float size);
    ~CIceNeedle2() override = default;
    // Spike g (1.5 size g along the direction, 0.3 up) for each interval
    // boundary crossed while fewer than n are made: two "ice_00" blades
    // (per blade: a word for 3 or 4 segments, the rectangle's two targets)
    // aged t - g I that shatter at their end, two glows, then twice (e,
    // two winds and a "circle_04" plane delayed 0.08 k, k the boundary's
    // index in this update) and "ef051". From t >= L on "ef095" and
    // "ef376" every update; true while t < (n - 1) I + L.
    bool Update(double dt) override;

    double spike_duration = 0.5;
    double spike_interval = 0.05;
    ResourceHolder held;
    float position[3];
    float direction[3];
    float size;
    std::int32_t spikes_made = 0;
    std::int32_t count;
};

class CHitThrust3 final : public CEffect {
public:
    // Registers (kind 16) and holds "ball_02", "explo_00", "circle_11",
    // "effect06" and "effect09"; no cue of its own.
    CHitThrust3(const float* position, const float* direction, bool blue, float size);
    ~CHitThrust3() override = default;
    // The thrust's cones, racing rings and spikes (StepThrust), the rings
    // running out to (255, 100, 70) orange or (30, 145, 255) blue.
    bool Update(double dt) override;

    ResourceHolder held;
    float position[3];
    float direction[3];
    float size;
    std::uint32_t spikes_made = 0;
    bool blue;
};

// 24 spark balls at the position (per spark: duration, length, width,
// tilt, an engine word for the alpha, reach, delay), white over a colour
// of 0, else the colour's RGB.
void SpawnRecipe255(const float* position, std::uint32_t colour, float scale);
// An orange thrust of 0.5 scale delayed by d, "ef704" and "ef044" after d.
CHitThrust3* SpawnHitThrust390(const float* position, float scale, const float* direction, double delay);
CHitThrust3* SpawnHitThrust189(const float* position, float scale, float angle);
// Two "circle_11" planes 0.08 s apart and a "circle_04" plane facing the
// direction, a white spark burst and a blue thrust of 0.5 scale; four cues.
CHitThrust3* SpawnHitThrust3647(const float* position, const float* direction, float scale);
CHitThrust3* SpawnHitThrust191(const float* position, float scale, float angle);
// A registered volt burst (width 0.3 S, length 2 S, heading the angle),
// then SpawnHitThrust3647 along the angle.
void SpawnLightningRun233(const float* position, float scale, float angle);

}  // namespace efEffect
