// Upward and forward strikes. The upper hits burst with a flash, a dust
// puff and a fountain of orange, purple or blue sparks, then raise a
// column of blooms (CTwinkleBom) from the point of impact while white
// streaks shoot out; the thrust opens cones, races rings and stabs spikes
// along its direction. The recipes of the same family lay impact rings
// with streaks, throw stones and strike lightning.
//
// The effects are logic effects (kind 16, placed in a free slot) that draw
// nothing themselves. Random values are draws of the effect random engine
// in the order the comments give. Main thread only.
#pragma once

#include <cstdint>

#include "effects/blocks/destructors.h"
#include "effects/engine/effect.h"
#include "olib/effect_services.h"

namespace efEffect {

class CLightningVolt;

class CUpperHitEx final : public CEffect {
public:
    // A "circle_11" flash, with the upward flag a dust smoke 0.2 s into
    // its run, 24 sparks thrown along x by the side (per spark: angle,
    // radius, size, an engine word for the alpha, duration, the
    // direction's two angles, speed, spread, lift) and five cues. Colour
    // flag 1 is orange, else purple.
    CUpperHitEx(const float* position, float side, float scale, std::uint8_t upward, std::uint8_t colour);
    // A bloom per 0.05 s crossed, climbing until u reaches 1 (then false);
    // streaks per 0.01 s crossed while t - dt < 0.25. True.
    bool Update(double dt) override;

    float position[3];
    float side;
    float scale;
    std::int32_t bursts = 0;
    std::uint8_t upward;
    std::uint8_t colour;
};

class CUpperHitEx2 final : public CEffect {
public:
    // As CUpperHitEx straight up, ten times as wide a flash, always a
    // smoke; the six cues with the cue flag. Colour flag 1 is blue, else
    // orange.
    CUpperHitEx2(const float* position, float scale, std::uint8_t cues, std::uint8_t colour);
    bool Update(double dt) override;

    float position[3];
    float scale;
    std::int32_t bursts = 0;
    std::uint8_t colour;
};

class CHitThrust2 final : public CEffect {
public:
    // Holds "ball_02", "explo_00", "circle_11", "effect06" and "effect09";
    // the cues "ef704" and "ef933".
    CHitThrust2(const float* position, const float* direction, float size, std::uint8_t blue);
    // The two opening cones once the clock passes 0.005 s, a racing ring
    // per 0.045 s crossed, a spike with its glow per 0.035 s crossed while
    // fewer than four were made before the update; true while t < 0.35,
    // false at once when a model cannot be built.
    bool Update(double dt) override;

    ResourceHolder held;
    float position[3];
    float direction[3];
    float size;
    std::uint32_t spikes = 0;
    std::uint8_t blue;
};

// The thrust step shared by the thrust effects at clock t: the two opening
// cones once the clock passes 0.005 s (a draw each for its turn), a racing
// ring per 0.045 s crossed (a draw for its rotation) whose far ring takes
// `ring_far` (RGB 0..255), a spike with its glow per 0.035 s crossed while
// fewer than four were made before the step (a draw for its rotation),
// counted in `spikes`. True while t < 0.35; false at once when a model
// cannot be built.
bool StepThrust(double time, double dt, const float* position, const float* direction, float size, bool blue,
                const float* ring_far, std::uint32_t& spikes);

// The recipes; each takes the request (P, the scale S, X = the first float
// of its orientation, A and B its free parameters) and returns what its id
// hands back.
CEffect* SpawnSmoke130(const EffectRequest& request);     // ids 130, 150; null
CEffect* SpawnRecipe132(const EffectRequest& request);    // id 132; null
CEffect* SpawnSmoke134(const EffectRequest& request);     // id 134; null
CEffect* SpawnSmoke135(const EffectRequest& request);     // ids 135, 152; null
// Ids 136, 153: the smokes and streaks of 135, a shine, four shock rings,
// trunc(A / 3) blooms (a request count) and the volt, which it returns.
CLightningVolt* SpawnLightningVolt136(const EffectRequest& request);
CEffect* SpawnLightningRun151(const EffectRequest& request);  // id 151; null

}  // namespace efEffect
