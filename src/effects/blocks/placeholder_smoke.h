// The placeholder smoke: a column of grey smoke clusters that stands in for
// an effect id without a recipe, so a missing effect still shows where it
// was asked for.
#pragma once

#include <cstdint>

#include "effects/blocks/field_layouts.h"

namespace efEffect {

// A smoke effect (kind 16, drawing nothing itself) in the layout the trap
// effects share: held pictures, position (the foot), scale, colour,
// visibility; then its rate. Built unregistered. While its visibility is 0
// its clock runs on and the crossings of that time are lost.
class CSmokeTest final : public CTrapEffect {
public:
    // Colour 0x80808080, visibility 255, rate 1; no pictures held yet.
    CSmokeTest(const float* position, float scale);

    // Nothing while the visibility is 0; otherwise one cluster
    // (SpawnSmokeTrio at the rate) per crossing of 0.06 s / rate, in the
    // colour's RGB with alpha floor(colour alpha x visibility / 255). Draws
    // per cluster: elevation, azimuth, distance, size, rise. True until the
    // lifetime has passed; always true with no lifetime.
    bool Update(double dt) override;

    double rate = 1.0;
    // Seconds after which the smoke ends by itself; 0: it runs until its
    // owner deletes it.
    double lifetime = 0;
};

// How long a placeholder puffs before it ends by itself.
inline constexpr double placeholder_smoke_seconds = 1.0;

// One CSmokeTest at the position and scale, holding "smoke_00", registered
// (kinds other than 1 and 2 reuse a free slot) and ending by itself after
// placeholder_smoke_seconds, so a caller that keeps nothing leaks nothing.
// The effect, owned by the table.
CSmokeTest* SpawnPlaceholderSmoke(const float* position, float scale);

}  // namespace efEffect
