// Process-wide values of the engine core and of the later subsystems whose
// start values are fixed at start-up: the random seeds drawn once per run,
// the effect draw ranges, the walk-mesh and terrain thresholds, the two
// interface palettes and the tag patterns of text measurement. The program's
// start-up list gives them their values before anything else runs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "olib/color.h"

namespace orvik::globals {

// Each drawn once per run from its own random identifier.
struct random_seeds_t {
    std::uint32_t battle = 0;        // the battle system
    std::uint64_t pulse = 0;         // the battle's pulse effects and the presentation
    std::uint64_t multi_hit = 0;     // the battle logic's multi-hit sequences
    std::uint32_t voice = 0;         // the voice player's choice of variant
    std::uint64_t units = 0;         // the battle units' draws (held, carried and dropped items, abilities)
};
random_seeds_t& RandomSeeds();
// The five seeds, then the effect engine's whole state, each from one
// identifier.
void DrawRandomSeeds();

// The effect catalogue's uniform floats stay below 1.0.
inline constexpr float effect_float_low = 0.0f, effect_float_high = 0.99999994f;
inline constexpr double effect_double_low = 0.0, effect_double_high = 1.0;

// A walk-mesh face is ground only when its normal's upward part is above
// this: the cosine of the single-precision pi/2, a little below 0.
float GroundThreshold();
// A terrain face whose normal's upward part is not above this is too steep:
// the cosine of 70 degrees.
float TerrainSlopeThreshold();

// Hue-saturation-lightness to a packed colour: each channel clamped to
// 0..1, × 255, + 0.5, truncated; alpha in the top byte.
std::uint32_t color_to_argb(const color::hsla_t& hsla);

using palette_t = std::array<std::uint32_t, 15>;
// The interface text palettes: 0 the default one (bright texts for dark
// frames), 1 the light text palette (dark texts for the light balloon).
palette_t BuildInterfacePalette(int which);
const palette_t& InterfacePalette(int which);
void InitInterfacePalettes();

// The patterns text measurement strips: colour tags go, symbol tags count
// as two characters.
inline constexpr std::u16string_view colour_tag_pattern = u"\\[[0-9a-zA-Z]*\\]";
inline constexpr std::u16string_view symbol_tag_pattern = u"\\{[0-9a-zA-Z]*\\}";
std::u16string StripMeasureTags(std::u16string_view text);

}  // namespace orvik::globals
