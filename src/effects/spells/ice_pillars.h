// The ice spells made of crystals and their companions: a single pillar,
// a row of pillars marching along a direction (CIce), a cluster of five or
// nine pillars, ice spears dropping from above and a pair of round ice
// balls. All but the row are recipes that keep nothing. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/effect_resources.h"

namespace efEffect {

// One upright pillar of scale s (0.8 s, 4 s wide, 24 s long) with its
// companions and the cues "ef376", "ef051", "ef095", "ef376"; the crystal,
// or null when its mesh failed.
CEffectModel* SpawnIce487(const float* position, float scale);

class CIce final : public CEffect {
public:
    // Kind 16 in a free slot, clock 0; holds "ice_00", "cross_00",
    // "wind_00" and plays "ef376" and "ef051".
    CIce(const float* position, const float* axis, float scale);
    ~CIce() override;
    // A row of three pillars every 0.01 s, six in all, row k 5 k units
    // along the axis and 0, 5 and -5 units to the side (not scaled). Once
    // all six stand and 0.8 s have passed, the end cues and false.
    bool Update(double dt) override;

    EffectResources resources;
    float position[3];
    float axis[3];
    float side[3];
    float scale;
    std::uint32_t row_count = 0;
};

// A row heading along (sin a, 0, cos a).
CIce* SpawnIce534(const float* position, float angle, float scale);

// The centre and four diagonal pillars (count 5) or those and four more
// (count 9), leaning outward; "ef806" after 0.8 s when the flag is set.
void SpawnIce336(const float* position, std::int32_t count, float scale, std::int32_t extra_cue);

// Five five-sided spears dropping from 14 to 20 units above and landing at
// half their time, their companions starting then. The second argument is
// not read.
void SpawnIce650(const float* position, std::int32_t unused, float size, std::int32_t extra_cue);

// Two round ice balls with balls and heal crosses round them.
void SpawnIce669(const float* position, float scale);

}  // namespace efEffect
