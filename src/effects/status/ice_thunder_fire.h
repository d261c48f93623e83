// The item and trap strikes of ice, thunder and fire:
//
// - SpawnIce48: a cluster of nine ice crystals shooting up, glowing,
//   throwing crosses and shattering, the centre one last; SpawnRecipe50
//   stacks five clusters into a tower.
// - SpawnLightningVolt412: bolts down from 40 units above every cell of a
//   grid or a diamond, each cell with a ground flash and a thunder ball;
//   SpawnRecipe51 and SpawnRecipe53 are its two cue variants.
// - SpawnFire46, SpawnFire711: a fire, orange or blue; SpawnFire710 closes
//   five fire rings and winds three smoke spirals up around the point
//   before its fire lights.
// - SpawnCrush718: the 13-pillar crush diamond at scale 8.
//
// The recipes keep nothing; crystals, rings, bolts and fires belong to the
// effect table, their sprites to the sprite managers. Random values are
// draws of the effect random engine in the order the comments give. Main
// thread only.
#pragma once

#include <cstdint>

#include "effects/engine/tracks.h"

namespace efEffect {

// Nine crystals of height 24 S at the centre and eight points R from it
// (the crystal of point i lasts 0.8 - 0.01 i s), leaning by the lean
// factor away from the centre and turned by b about the vertical, with
// their winds (a above 0), glows and crosses, all `delay` seconds late;
// the cues "ef376", "ef051" after the delay and "ef095", "ef376" 0.8 s
// later. Draws per point: the crystal's (radius, sides, its texture
// drift), then its companions'. Returns 0.8, the shatter delay.
double SpawnIce48(const float* centre, float crystal_size, float wind_size, float lean_turn, float lean_factor,
                  float layout_radius, double delay);
// Five clusters 4 units apart upward, each 0.1 s after the one below, with
// wind pairs of their own.
void SpawnRecipe50(const float* centre, float scale, double delay);

// Bolts, flash and thunder ball on every cell (i, j) from -(n - 1) to
// n - 1 (only |i| + |j| <= n - 1 with the diamond flag), g apart; n below
// 1 makes nothing. Three bolts a cell with the diamond flag, else two. The
// flash's alpha follows n: 180, 128, 96, 64, 48, 32 for 1 to 6 (6's from
// there on).
void SpawnLightningVolt412(const float* centre, std::int32_t grid_radius, float size, std::uint8_t blue,
                           std::uint8_t diamond, float ball_factor, float spacing, std::uint8_t centre_ball,
                           double delay);
void SpawnRecipe51(const float* centre, std::int32_t grid_radius, float size, std::uint8_t diamond);
void SpawnRecipe53(const float* centre, std::int32_t grid_radius, float size, std::uint8_t diamond);
// The largest grid radius whose flash has an alpha.
inline constexpr std::int32_t lightning_grid_radius_max = 6;

void SpawnFire46(const float* centre);
void SpawnFire711(const float* centre);
void SpawnFire710(const float* centre, float scale);

void SpawnCrush718(const float* centre);

// One and a half turns around the base while rising: with k = curve(t /
// D)^2 and q = first[0] + 3 pi k, (base.x + first[1] sin q, base.y +
// first[2] k, base.z + first[1] cos q); first holds (start angle, radius,
// rise). Always true.
bool TrackSpiralRise3(float* out, const float* start, double t, double duration, track_curve_t curve,
                      const float* first, const float* second);

}  // namespace efEffect
