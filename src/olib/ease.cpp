/*
 * Evaluates the curves in double and narrows to float only on return. Nothing is stored between
 * calls, and t is not clamped.
 */
#include "olib/ease.h"

#include <cmath>

float EaseOne(double) { return 1.0f; }
float EaseLinear(double t) { return static_cast<float>(t); }
float EaseSinQuarter(double t) { return static_cast<float>(std::sin(t * ease_half_pi)); }
float EaseSinHalf(double t) { return static_cast<float>(std::sin(t * ease_pi)); }
float EaseSqrt(double t) { return static_cast<float>(std::sqrt(t)); }
float EaseRoot4(double t) { return static_cast<float>(std::sqrt(std::sqrt(t))); }
float EaseRoot8(double t) { return static_cast<float>(std::sqrt(std::sqrt(std::sqrt(t)))); }
// Each nested root halves the exponent: 65536 goes to 256, 16, 4 and then 2.
float EaseRoot16(double t) { return static_cast<float>(std::sqrt(std::sqrt(std::sqrt(std::sqrt(t))))); }
float EaseSquare(double t) { return static_cast<float>(t * t); }
float EaseCube(double t) { return static_cast<float>(t * t * t); }
