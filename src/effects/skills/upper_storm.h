// The power-ups and the fire tornado: the upper (flat rings flaring every
// 0.05 s and a fountain of 60 sparks, in one colour or, black on layer 5,
// in a cycling rainbow), the fire storm (shock rings, a climbing spiral of
// flame wisps, ground smoke and six fire bursts throwing embers), the god
// power (rings gathering along a direction, then a thrust, motes and three
// expanding rings) and the rising smoke puff they share. Random values are
// draws of the effect random engine in the order the comments give. Main
// thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"
#include "olib/effect_services.h"

class CBillboard;

namespace efEffect {

// The rainbow of black uppers on layer 5: 0xc83232, 0xc86432, 0x969632,
// 0x32c832, 0x5fbeff, 0x3232c8, 0x643296.
inline constexpr std::uint32_t upper_rainbow[7] = {0xC83232u, 0xC86432u, 0x969632u, 0x32C832u,
                                                   0x5FBEFFu, 0x3232C8u, 0x643296u};

// The two rainbow counters, one for every upper's rings and one for every
// upper's sparks. Process-wide on purpose (a kept quirk): two black uppers
// alive at once continue one sequence. Tests reset them.
struct upper_rainbow_counters_t {
    std::int32_t ring = 0;
    std::int32_t spark = 0;
};
upper_rainbow_counters_t& UpperRainbowCounters();

class CUpper final : public CEffect {
public:
    // Registers in a free slot; a height factor of 0 is taken as 1. With
    // cues, plays "ef064", "ef109" and "ef802" at once. Everything it makes
    // is of `layer` (5 or 2).
    CUpper(const float* position, float size, std::uint32_t colour, float factor, bool with_cues,
           std::int32_t layer);
    // Copies the point: later rings and sparks start there.
    void SetPosition(const float* position) override;
    // Per 0.05 s crossed an "effect09" band of 0.3 s flaring up and
    // flattening (draw: rotation); per 0.005 s crossed a "ball_02" spark
    // streaking up (draws: d, q, angle, u); false at once with the 60th
    // spark.
    bool Update(double dt) override;

    float position[3];
    float size;
    std::uint32_t colour;
    std::int32_t sparks = 0;
    float factor;
    std::int32_t layer;
};

// One rising "smoke_00" puff of kind 5: half size k = (0.4 + 0.2 u) size,
// rising by `rise` over the duration while growing to (2.4 k, 2.4 k
// height_factor), fading in to 0.2 and out from 0.6. Null when refused.
CBillboard* SpawnSmoke255(const float* position, std::uint32_t colour, double duration, float size, float rise,
                          float height_factor);

// A fire burst of the storm: a "ball_05" flame standing on the point that
// shoots up to `height` while narrowing from 2 width, and eight "ball_02"
// embers thrown up under gravity -30 (draws per ember: size, an engine
// word for the alpha, duration, direction, speed, a, b).
void SpawnStormFlame(const float* point, bool blue, float width, float height, double duration);

class CFireStorm final : public CEffect {
public:
    // Registers in a free slot; R = 6 s, H = 12 s, N = trunc(36 s).
    CFireStorm(const float* position, bool blue, float size);
    // Three shock rings and the cues on the first update; five wisp steps
    // per 0.02 s crossed up to N (draws: l, g); three smoke puffs per 0.02 s
    // crossed (draws: r0, angle, r, then the puff's); a burst per 0.1 s
    // crossed up to six (draws: angle, r, width, height). True while t <
    // N x 0.02 / 5 + 0.4.
    bool Update(double dt) override;

    float position[3];
    float size;
    float radius;
    float height;
    std::int32_t wisp_steps = 0;
    std::int32_t wisp_steps_total;
    std::int32_t bursts = 0;
    bool blue;
    bool started = false;
};

class CGodPower final : public CEffect {
public:
    // Registers in a free slot, normalises the direction and builds its
    // `rings` gathering rings at once, 0.15 s apart (a ring that cannot be
    // built is dropped); D = 0.15 rings.
    CGodPower(const float* position, const float* direction, std::int32_t rings, float size);
    // Nothing while t < D; on the step that crosses D a blue thrust and
    // the release cues; from then on a mote per 0.02 s crossed up to 24 and
    // a release ring per 0.1 s crossed up to 3; false once both are made.
    bool Update(double dt) override;

    double gather_time;
    float position[3];
    float direction[3];
    float size;
    std::int32_t motes = 0;
    std::int32_t rings = 0;
};

// The god power's motes, in the order they are shot.
inline constexpr std::uint32_t god_power_motes[12] = {0x64FFFFFFu, 0x6464FA14u, 0x6432C832u, 0x646464C8u,
                                                      0x643232C8u, 0x64643296u, 0x64969632u, 0x64C86432u,
                                                      0x64C85032u, 0x64C83232u, 0x64C86496u, 0x64FFFFFFu};

// The upper recipes.
void SpawnUpper45(const float* position, float scale);
// Three pairs 0.3 s apart: a black and an orange upper on layer 2.
void SpawnUpper460(const float* position, float scale);
// As SpawnUpper460 at height factor 0.3 with a red second upper.
void SpawnUpper708(const float* position, float scale);
// An orange fire storm of size scale / 7 at the request position.
CFireStorm* SpawnFireStorm(const EffectRequest& request);

}  // namespace efEffect
