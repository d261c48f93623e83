// The capture rings (two counter-turning ring columns with motes and
// streaks raining in), the resonance's seven pulses of rings, the element
// strikes in a row, the quick triple flash of circles and the slash hit.
// Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"

namespace efEffect {

class CHokaku final : public CEffect {
public:
    // Kind 16 in a free slot. `spin` turns the rings, radians per second.
    CHokaku(const float* position, std::uint32_t color, float spin, double duration, float size);
    // A ring every 0.1 s; false once the clock reaches the duration.
    bool Update(double dt) override;

    double duration;
    float position[3];
    float size;
    std::uint32_t color;
    float spin;
};

// The capture colour of a variant 1 to 7; grey for any other.
std::uint32_t CaptureColor(std::int32_t variant);
// Sixty falling motes and incoming streaks 0.01 s apart from `delay` on.
void SpawnBall587(const float* position, std::uint32_t color, float size, double delay);

// The resonance colour of an index 0 to 6.
std::uint32_t ResonanceColor(std::int32_t index);

class CResonance final : public CEffect {
public:
    // Kind 16, registered by kind, clock 0.
    CResonance(const float* position, float scale);
    // A pulse every 0.09 s; false after the seventh.
    bool Update(double dt) override;

    float position[3];
    float scale;
    std::int32_t color_index = 0;
};

// The element's strike at the point with power x after `delay`: 1 fire, 2
// light, 3 wind, 4 thunder, 6 earth, 7 ice; false (nothing made) for any
// other element.
bool SpawnElementStrike(std::int32_t element, const float* point, float power, double delay);
// The light strike: three balls 0.09 s apart, each with "ef105".
void MakeRecipe(const float* point, float power, double delay);
// One, three or seven strikes of the element in a row along x, at least 4
// apart, with their cues. Nothing for an element or level outside the
// tables, or a power that is not a number.
void SpawnRecipe593(const float* position, std::int32_t element, float power, std::int32_t level);

// Three quick flashes of circles.
void SpawnCircle579(const float* position, float size);
// The slash hit: rings, slashes, a slash ring and a lightning run after
// `delay` + 0.1.
void SpawnSlash584(const float* position, float size, double delay);

}  // namespace efEffect
