// The drains: glowing orbs that burst upward from a start point, curve
// over and home in on an end point, each dragging a tapering ribbon trail
// with a glowing head and shedding motes that drop away under it (CDrain
// and its six recipes); and a column of soft rising motes over a point
// (SpawnBall83). Random values are draws of the effect random engine in
// the order the comments give. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"
#include "olib/effect_services.h"

class CEffectBeam;

namespace efEffect {

class CDrain final : public CEffect {
public:
    // Registers (kind 16) and draws two angles a and b for the launch
    // direction (cos a cos b, sin a, cos a sin b) with its height made
    // |height| + 2 + 2 size, normalised. Blue or magenta colours.
    CDrain(const float* start, const float* end, float orb_size, bool blue);
    ~CDrain() override = default;
    // m = speed factor x t. The first update makes the trail (a beam that
    // owns the "par01" head glow). The orb moves by its velocity x 60 dt
    // while farther than 60 dt from the target, else arrives: the glow
    // fades out over the last fade time of a duration m + fade time. A
    // trail point per 1/60 and a mote per 1/45 (draws: duration, size,
    // angle, radius, drop) for the boundaries crossed since the last
    // update's m. False on the update that arrives.
    bool Update(double dt) override;

    bool arrived = false;
    double fade_time = 0.3;
    float head[3];
    float target[3];
    float launch[3];
    float orb_size;
    CEffectBeam* beam = nullptr;  // not owned: the trail is an effect of its own
    double speed_factor = 1.0;
    std::uint32_t beam_colour, glow_colour, mote_colour;
};

// The green colours (beam, glow, motes) that SpawnDrain565 sets.
void SetDrainGreen(CDrain& drain);

// Three orbs of 0.3 scale, 0.1 s apart after the delay, each with "ef048"
// at its start; then the closing cues.
void SpawnDrain315(const float* start, const float* end, float scale);  // blue; "ef104"
void SpawnDrain72(const float* start, const float* end, float scale);   // magenta; "ef104"
// Blue, magenta and green; "ef098" and "ef103" after the delay.
void SpawnDrain81(const float* start, const float* end, float scale, double delay);
void SpawnDrain82(const float* start, const float* end, float scale, double delay);
void SpawnDrain565(const float* start, const float* end, float scale, double delay);
// Six magenta orbs of 0.15 S at twice the clock, from the request position
// moved by (A X, B, 0) to the request position; "ef098" and "ef103".
void SpawnDrain155(const EffectRequest& request);

// 120 motes over a disc of radius `scale` at the position, of the layer,
// 0.01 s apart, rising for 1 s (per mote: angle, radius, width, rise); the
// colour's alpha a becomes trunc(0.6 floor(a a / 255)). Cue "ef077b".
void SpawnBall83(const float* position, std::uint32_t colour, float scale, std::int32_t layer);
void SpawnRecipe314(const float* position, float scale);

}  // namespace efEffect
