#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "menus/title_process.h"
#include "olib/ease.h"

namespace menus {

namespace {

// The there-and-back curves ride on a triangle wave, rounded to float first
// (kept on purpose: the curves were tuned on the rounded wave).
double triangle(double t) { return static_cast<float>(2.0 * std::min(t, 1.0 - t)); }

float sine_in_out(double t) { return static_cast<float>((std::cos((1.0 - t) * ease_pi) + 1.0) * 0.5); }
float constant_one(double) { return 1.0f; }
float fourth_power(double t) {
    const double s = t * t;
    return static_cast<float>(s * s);
}
float triangle_linear(double t) { return static_cast<float>(triangle(t)); }
float sine_pulse(double t) { return static_cast<float>((std::cos((2.0 * t - 1.0) * ease_pi) + 1.0) * 0.5); }
float triangle_sqrt(double t) { return EaseSqrt(triangle(t)); }
float triangle_root4(double t) { return EaseRoot4(triangle(t)); }
float triangle_root8(double t) { return EaseRoot8(triangle(t)); }
float triangle_root16(double t) { return EaseRoot16(triangle(t)); }
float triangle_square(double t) { return EaseSquare(triangle(t)); }
float triangle_cube(double t) { return EaseCube(triangle(t)); }
float triangle_fourth_power(double t) { return fourth_power(triangle(t)); }

using curve_t = float (*)(double);
// Curves 0 to 11 run once from start to end, 12 to 22 there and back.
constexpr std::array<curve_t, title_easing_count> curves = {
    EaseOne,         EaseLinear,      EaseSinQuarter,  sine_in_out,     EaseSqrt,
    EaseRoot4,       EaseRoot8,       EaseRoot16,      constant_one,    EaseSquare,
    EaseCube,        fourth_power,    triangle_linear, EaseSinHalf,     sine_pulse,
    triangle_sqrt,   triangle_root4,  triangle_root8,  triangle_root16, constant_one,
    triangle_square, triangle_cube,   triangle_fourth_power,
};

}  // namespace

float TitleEasing(std::uint32_t index, double t) {
    // The animation reader drops records naming no curve: an index out of
    // range here is a programming error.
    if (index >= curves.size()) throw std::out_of_range("TitleEasing: curve " + std::to_string(index));
    return curves[index](t);
}

}  // namespace menus
