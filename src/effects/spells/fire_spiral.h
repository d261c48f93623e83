// The fire spiral closing in on a target (with its final blaze, wind
// swirls, rings and charge-up), the three rings of fires after it, the
// white tiger's thirty spots and strikes, and the swirls of wind pictures.
// Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/tracks.h"

namespace efEffect {

// Two floats: with T = second[0] x duration, lerp(start, (first[0],
// first[1]), curve(t / T)) before T, then lerp((first[0], first[1]),
// (second[1], second[1]), curve((t - T) / (duration - T))).
bool TrackSize2Then(float* out, const float* start, double t, double duration, track_curve_t curve,
                    const float* first, const float* second);
// One float: lerp(start, first[0], curve(min(t, f duration) / (f
// duration))) with f = second[0].
bool TrackLerp1Hold(float* out, const float* start, double t, double duration, track_curve_t curve,
                    const float* first, const float* second);

// The spiral of fires at `speed` (1 or 2: every delay divided by it).
void SpawnConcentrate428(const float* position, float scale, float speed);
// The spiral at speed 2, then three rings of eight fires.
void SpawnFire663(const float* position, float scale);
// Thirty glowing spots, each struck by the white tiger and exploding.
void SpawnByako429(const float* position, float scale);
// `count` swirls of "wind_00" 0.05 s apart in the colour; the third sprite
// of each only for a growth above 0.
void SpawnWind441(const float* position, std::uint32_t color, float size, std::int32_t count, float growth);
// Three such swirls as world-space quads.
void SpawnWind443(const float* position, float size, float growth);

}  // namespace efEffect
