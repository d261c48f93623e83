// The world end (light gathers into a point, flames rise from it, three
// rings sweep in and a blinding streak bursts before the picture fades out
// and back), the cure column and the pentagram. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"

namespace efEffect {

class CWorldEnd final : public CEffect {
public:
    // Kind 16 in a free slot; cues "ef075" and "ef104". Colour A lights
    // the motes, flames, rings and streaks; colour B is the fade's.
    CWorldEnd(const float* position, float scale, std::uint32_t color_a, std::uint32_t color_b);
    // Adds the step to the clock once more, so the effect's own clock runs
    // twice the real rate; a moment X is reached in the step where the
    // clock is at least X and the clock less twice the step is below it.
    // False once the clock reaches 6.5 (3.25 real seconds).
    bool Update(double dt) override;

    std::int32_t phase = 0;
    double length = 3.0;
    float position[3];
    float scale;
    std::uint32_t color_a;
    std::uint32_t color_b;
};

// The rising wind column and helix of sparkles, ended by two status cures.
void SpawnCureBadStatus421(const float* position, float scale);
// A magic circle with pillars of light along a five-pointed star and a
// spiral.
void SpawnUpper423(const float* position, float scale);

}  // namespace efEffect
