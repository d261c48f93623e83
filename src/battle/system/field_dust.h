// The dust a unit raises on the battle field where it takes off or lands:
// a smoke puff and a spreading ring of smoke of the effect engine, chosen by
// the terrain kind of the cell. Main thread only.
#pragma once

#include <array>

#include "data/terrain.h"
#include "platform/math.h"

namespace orvik::Battle::Effect {

// The three size values of a dust: landing dust is (1, 1, 1), take-off dust
// (1, 0.75, 0.75).
using dust_sizes_t = std::array<float, 3>;
inline constexpr dust_sizes_t landing_dust_sizes{1.0f, 1.0f, 1.0f};
inline constexpr dust_sizes_t take_off_dust_sizes{1.0f, 0.75f, 0.75f};

// Whether a cell of the terrain kind raises dust: ground (land) and
// bridges do; water, cells without ground and the air do not.
bool raises_dust(Info::Terrain::TERRAIN_ID kind);

// Starts the dust of the terrain kind at the world point, through the
// effect service's landing dust (olib/effect_services.h), without drift.
// As with the effect requests, the three size values are carried and the
// first one sizes the effect. Nothing for a kind that raises no dust.
void spawn_dust(Info::Terrain::TERRAIN_ID kind, const platform::math::vector3_t& position, const dust_sizes_t& sizes);

}  // namespace orvik::Battle::Effect
