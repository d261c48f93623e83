// The sword finishers: the pillar of light (an upright scrolling beam with
// three glows, six flaring bands and a ring of rising smoke), the whirl of
// smoke (two arms spiralling twice round the point, opened by circle
// flashes, a rotate attack and six shock rings), the four-armed smoke
// spiral in the plane of the screen, the skill hit with two smoke columns
// and the thunder form of the rotate attack with thirty short lightning
// runs. Random values are draws of the effect random engine in the order
// the comments give. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"

namespace efEffect {

class CSwordSkill04 final : public CEffect {
public:
    // Registers in a free slot, builds the "beam_02" beam standing on the
    // point (its texture scrolling 5 V a second) and three "ball_02" glows
    // of m, 1.2 m and 1.44 m, all of a second, and plays its cues.
    CSwordSkill04(const float* position, float size);
    // Per 0.1 s crossed an "effect09" band of 0.4 s widening and sinking
    // (draw: rotation; a band that cannot be built is dropped, but counts);
    // false at once with the sixth. Then a smoke puff per 0.01 s crossed
    // (draws: r0, angle, radius, then the puff's). True otherwise.
    bool Update(double dt) override;

    double duration = 1.0;
    float position[3];
    float size;
    std::uint32_t rings = 0;
};

// Built in place by SpawnSwordSkill05: registers in a free slot with the
// defaults below and no position yet.
class CSwordSkill05 final : public CEffect {
public:
    CSwordSkill05();
    // Per 0.01 / k s crossed (none when that is 0) two "smoke_00" puffs on
    // opposite arms at the step's own angle 2 pi k p and radius (0.5 +
    // 0.5 p) R, p = steps x interval / D. True while t < D.
    bool Update(double dt) override;

    double duration = 1.0;
    float position[3] = {0, 0, 0};
    float radius = 0;
    float puff_size = 0;
    float turns = 2.0f;
    std::uint32_t steps = 0;
};

// The whirl recipe: circle flashes, a rotate attack, the whirl (R = s,
// puffs of 0.2 s), six shock rings 0.2 s apart and the cues.
void SpawnSwordSkill05(const float* position, float scale);
// Four smoke arms in the plane of the screen sweeping half a turn (the
// sense by the sign of cos a) out to 2 s, with a triple hit spark, ball
// sparks and a slash hit after it.
void SpawnRecipe605(const float* position, float scale, float angle);
// A skill hit and two smoke columns s / 8 above the point that emit for
// the last 0.4 s of their emission time.
void SpawnSmoke61(const float* position, float size);
// Blue circle flashes, a blue rotate attack, a thunder ball and thirty
// "thunder_00" lightning runs out to 2 s (draws per run: duration,
// jitter, width, two directions and the bend between them, start delay).
void SpawnEffectThunder(const float* position, float scale);

}  // namespace efEffect
