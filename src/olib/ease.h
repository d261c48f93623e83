// The effect engine's easing curves for its parameter tracks: a progress t
// mapped to a value, returned in single precision. The title's item
// animations use the same functions, so both ease alike. The sine curves use
// pi and pi/2 as single-precision values widened to double, as the tracks
// were tuned with them (kept on purpose: sin(pi) is then not exactly 0).
// The root curves are meant for t >= 0; a negative t gives NaN.
#pragma once

float EaseOne(double t);         // 1
float EaseLinear(double t);      // t
float EaseSinQuarter(double t);  // sin(t * pi / 2)
float EaseSinHalf(double t);     // sin(t * pi)
float EaseSqrt(double t);        // t^(1/2)
float EaseRoot4(double t);       // t^(1/4), as two square roots
float EaseRoot8(double t);       // t^(1/8), as three square roots
float EaseRoot16(double t);      // t^(1/16), as four square roots
float EaseSquare(double t);      // t^2
float EaseCube(double t);        // t^3

// pi and pi/2 as the curves use them.
inline constexpr double ease_pi = static_cast<double>(3.14159265358979323846f);
inline constexpr double ease_half_pi = static_cast<double>(1.57079632679489661923f);
