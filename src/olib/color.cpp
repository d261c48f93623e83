/*
 * Converts colours between RGB and HSL floats, and packs or premultiplies ARGB words. hsl_to_rgb
 * reads all three channels from the one curve in hue_channel, with the hue shifted by a third of a
 * turn for red and blue. Alpha passes through the float conversions unclamped.
 */
#include "olib/color.h"

#include <algorithm>
#include <cmath>

#include "olib/normalize_angle.h"

namespace orvik::color {

namespace {
constexpr float pi = 3.14159265f;
constexpr float two_pi = 6.2831855f;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The channel climbs from p to q over the first sixth of the circle, holds q until π, falls back
// over the next sixth and then stays at p. For pure red, p is 0 and q is 1: red is read at 2π/3
// and gets 1, green at 0 and gets 0.
float hue_channel(float p, float q, float t) {
    t = Battle::normalize_angle(t, two_pi);
    if (t < pi / 3) return p + (q - p) * t / (pi / 3);
    if (t < pi) return q;
    if (t < 4 * pi / 3) return p + (q - p) * (4 * pi / 3 - t) / (pi / 3);
    return p;
}
}  // namespace

hsla_t clamp_and_hsv(float r, float g, float b, float a) { return clamp_and_hsv(rgba_t{r, g, b, a}); }

hsla_t clamp_and_hsv(const rgba_t& in) {
    const float r = clamp01(in.r), g = clamp01(in.g), b = clamp01(in.b);
    const float max = std::max({r, g, b}), min = std::min({r, g, b});
    hsla_t out;
    out.a = in.a;
    out.l = (max + min) * 0.5f;
    // Grey must leave here, because d would be 0 and is a divisor below.
    if (max == min) return out;
    const float d = max - min;
    out.s = out.l <= 0.5f ? d / (max + min) : d / (2 - (max + min));
    const float rc = (max - r) / d, gc = (max - g) / d, bc = (max - b) / d;
    float h;
    // h counts sixths of a turn: (1, 0.5, 0) gives 0.5, which is π/6, while (1, 0, 0.5) gives -0.5
    // and needs the wrap below.
    if (r >= max)
        h = bc - gc;
    else if (g >= max)
        h = 2 + rc - bc;
    else
        h = 4 + gc - rc;
    out.h = Battle::normalize_angle(h * pi / 3, two_pi);
    return out;
}

rgba_t hsl_to_rgb(const hsla_t& in) {
    rgba_t out;
    out.a = in.a;
    if (in.s <= 0) {
        out.r = out.g = out.b = clamp01(in.l);
        return out;
    }
    const float s = std::min(in.s, 1.0f), l = clamp01(in.l);
    const float q = l <= 0.5f ? l * (1 + s) : l + s - l * s;
    const float p = 2 * l - q;
    out.r = hue_channel(p, q, in.h + 2 * pi / 3);
    out.g = hue_channel(p, q, in.h);
    out.b = hue_channel(p, q, in.h - 2 * pi / 3);
    return out;
}

}  // namespace orvik::color

namespace orvik::graphic {

std::uint32_t color4_to_argb(const color::rgba_t& c) {
    // Through a signed 64-bit value so a negative or large channel wraps
    // instead of being undefined.
    const auto byte = [](float v) -> std::uint32_t {
        const float scaled = v * 255.0f;
        // Written as a negation so that NaN also gives 0. In range, 0.5 gives 127, and 1.1 gives
        // 280, whose low byte is 24.
        if (!(std::fabs(scaled) < 9.2e18f)) return 0;
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(scaled)) & 0xFFu;
    };
    return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

std::uint32_t premultiply_argb(std::uint32_t argb) {
    const std::uint32_t a = argb >> 24;
    const auto mul = [a](std::uint32_t channel) { return channel * a / 255; };
    return (a << 24) | mul((argb >> 16) & 0xFF) << 16 | mul((argb >> 8) & 0xFF) << 8 | mul(argb & 0xFF);
}

}  // namespace orvik::graphic
