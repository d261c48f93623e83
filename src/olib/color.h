// Colour conversions: red-green-blue and hue-saturation-lightness (hue in
// radians, 0 to 2π), four floats with alpha last; and packed 32-bit colour
// words (alpha in the top byte, then red, green, blue).
#pragma once

#include <cstdint>

namespace orvik::color {

struct rgba_t {
    float r = 0, g = 0, b = 0, a = 0;
};
struct hsla_t {
    float h = 0, s = 0, l = 0, a = 0;
};

// Red, green and blue are clamped to 0..1 first; grey gives hue and
// saturation 0.
hsla_t clamp_and_hsv(const rgba_t& rgba);
hsla_t clamp_and_hsv(float r, float g, float b, float a);
rgba_t hsl_to_rgb(const hsla_t& hsla);

}  // namespace orvik::color

namespace orvik::graphic {

// Each channel × 255, truncated, only its low 8 bits kept (no clamping: a
// value outside 0..1 wraps).
std::uint32_t color4_to_argb(const color::rgba_t& rgba);
// Red, green and blue each × alpha / 255, rounded down; alpha kept.
std::uint32_t premultiply_argb(std::uint32_t argb);

}  // namespace orvik::graphic
