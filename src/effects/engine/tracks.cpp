/*
 * Computes animated values of one to four floats from a base value, a clock and two parameter
 * blocks, plus conversions between colour bytes and fractions. A track turns the clock into a
 * progress value, usually by dividing by the duration, shapes it with the curve in its slot, and
 * writes the blend to out. The plain blends and the rate-driven tracks share two width templates,
 * while the flight, bounce and drift tracks work out their own phases. Progress is not clamped in
 * general, so a clock past the duration extrapolates, and TrackArc3 relies on that to keep
 * falling.
 */
#include "effects/engine/tracks.h"

#include <algorithm>
#include <cmath>

#include "olib/random.h"

namespace {

// Pi and its multiples rounded to single precision: the effects were tuned
// with these, so the angles are formed in double from the float constants
// on purpose.
constexpr double pi_f = static_cast<double>(3.14159265358979323846f);
constexpr double half_pi_f = static_cast<double>(1.57079632679489661923f);
constexpr double tracks_two_pi_f = static_cast<double>(6.28318530717958647692f);
constexpr double four_pi_f = static_cast<double>(12.5663706143591729538f);

// With k outside 0 to 1 this extrapolates along the same line instead of stopping at a or b. At k
// = 1 rounding can leave the result a hair off b, which is why TrackArc3 does its own sum in
// double.
constexpr float lerp(float a, float b, float k) { return a + (b - a) * k; }

template <int width>
void lerp_into(float* out, const float* from, const float* to, float k) {
    for (int i = 0; i < width; ++i) out[i] = lerp(from[i], to[i], k);
}

// With start 2, first 10, duration 2 and EaseLinear, t = 0.5 gives u = 0.25 and a value of 4; at t
// = 3 the same track has run on to 14. A duration of 0 at clock 0 makes u NaN, which passes
// through most curves into out.
template <int width>
bool lerp_track(float* out, const float* start, double t, double duration, track_curve_t curve,
                const float* first) {
    lerp_into<width>(out, start, first, curve.ease(t / duration));
    return true;
}

// The curve gets seconds rather than a fraction, so it shapes the distance covered: EaseLinear
// moves at the steady rate first, EaseSquare moves by first times t squared, and EaseOne is a
// fixed offset of first from the very start.
template <int width>
bool velocity_track(float* out, const float* start, double t, track_curve_t curve, const float* first) {
    const float c = curve.ease(t);
    for (int i = 0; i < width; ++i) out[i] = start[i] + c * first[i];
    return true;
}

}  // namespace

float EaseOne(double) { return 1.0f; }
float EaseLinear(double u) { return static_cast<float>(u); }
float EaseSinQuarter(double u) { return static_cast<float>(std::sin(u * half_pi_f)); }
float EaseSinHalf(double u) { return static_cast<float>(std::sin(u * pi_f)); }
float EaseAbsSin1(double u) { return static_cast<float>(std::fabs(std::sin(u * pi_f))); }
float EaseAbsSin2(double u) { return static_cast<float>(std::fabs(std::sin(u * tracks_two_pi_f))); }
float EaseAbsSin4(double u) { return static_cast<float>(std::fabs(std::sin(u * four_pi_f))); }
float EaseSqrt(double u) { return static_cast<float>(std::sqrt(u)); }
float EaseRoot4(double u) { return static_cast<float>(std::sqrt(std::sqrt(u))); }
float EaseRoot8(double u) { return static_cast<float>(std::sqrt(std::sqrt(std::sqrt(u)))); }
float EaseRoot16(double u) { return static_cast<float>(std::sqrt(std::sqrt(std::sqrt(std::sqrt(u))))); }
float EaseSquare(double u) { return static_cast<float>(u * u); }
float EaseCube(double u) { return static_cast<float>(u * u * u); }

// A call always consumes one random word, whatever u is, so adding or dropping a call shifts the
// sequence for everything else that draws from the engine.
float EaseRandomBlink(double u) { return (xorshift128_next() & 1u) != 0 ? 0.0f : static_cast<float>(u); }

bool TrackNone(float*, const float*, double, double, track_curve_t, const float*, const float*) { return true; }

bool TrackLerp1(float* out, const float* start, double t, double duration, track_curve_t curve, const float* first,
                const float*) {
    return lerp_track<1>(out, start, t, duration, curve, first);
}

bool TrackVelocity1(float* out, const float* start, double t, double, track_curve_t curve, const float* first,
                    const float*) {
    return velocity_track<1>(out, start, t, curve, first);
}

// With first 0.2 and second 0.7, u = 0.1 gives k = 0.5, u = 0.5 gives 1, and u = 0.85 gives 0.15 /
// 0.3 = 0.5 again. A first of 0 skips the attack, so its division is not reached for u from 0 up.
bool TrackFadeInOut(float* out, const float* start, double t, double duration, track_curve_t curve,
                    const float* first, const float* second) {
    const double u = t / duration;
    double k;
    if (u < first[0]) {
        k = u / first[0];
    } else if (u < second[0]) {
        k = 1.0;
    } else {
        k = (1.0 - u) / (1.0 - second[0]);
    }
    out[0] = curve.ease(k) * start[0];
    return true;
}

bool TrackLerp2(float* out, const float* start, double t, double duration, track_curve_t curve, const float* first,
                const float*) {
    return lerp_track<2>(out, start, t, duration, curve, first);
}

// Growth ends at u = 0.3 and the beating at u = 0.6, after four narrowings of the width. At u =
// 0.075, for example, s is 0.25 and beat is 0.125, whose sine is 1, so the width is about 0 while
// the height is a quarter of first[1]. From 0.6 on the beat stays at 1, where the sine is about 0,
// and the full size holds.
bool TrackFlapSize2(float* out, const float*, double t, double duration, track_curve_t, const float* first,
                    const float*) {
    const double u = t / duration;
    const float s = static_cast<float>(std::min(1.0, u * 10.0 / 3.0));
    out[0] = s * first[0];
    out[1] = s * first[1];
    const double beat = std::min(1.0, u * 5.0 / 3.0);
    out[0] = out[0] * static_cast<float>(1.0 - std::fabs(std::sin(beat * four_pi_f)));
    return true;
}

// Angle 0 gives (0, -radius) and a quarter turn gives (radius, 0). Angle and radius share one k,
// so unequal radii draw a spiral.
bool TrackOrbitOffset2(float* out, const float* start, double t, double duration, track_curve_t curve,
                       const float* first, const float*) {
    const float k = curve.ease(t / duration);
    const float angle = start[0] + (start[1] - start[0]) * k;
    const float radius = first[0] + (first[1] - first[0]) * k;
    out[0] = radius * std::sin(angle);
    out[1] = -radius * std::cos(angle);
    return true;
}

// The borders 0.15 and 0.6 are those of TrackDriftPath3, so the two have to change together to
// keep size and path in step. At u = 0.375 half of the sweep has been added to the base. The step
// to start at 0.6 is smooth only if base plus sweep is a multiple of pi.
bool TrackDriftSize2(float* out, const float* start, double t, double duration, track_curve_t, const float* first,
                     const float* second) {
    const double u = t / duration;
    if (u >= 0.6) {
        out[0] = start[0];
        out[1] = start[1];
        return true;
    }
    const float d = u < 0.15 ? second[0] : static_cast<float>(second[0] + (u - 0.15) / 0.45 * second[1]);
    lerp_into<2>(out, start, first, std::fabs(std::sin(d)));
    return true;
}

bool TrackLerp3(float* out, const float* start, double t, double duration, track_curve_t curve, const float* first,
                const float*) {
    return lerp_track<3>(out, start, t, duration, curve, first);
}

// With start 0, first 4, second -2 and s = 3 a component is 0 + 12 - 9 = 3.
bool TrackAccel3(float* out, const float* start, double t, double, track_curve_t curve, const float* first,
                 const float* second) {
    const float s = curve.ease(t);
    for (int i = 0; i < 3; ++i) out[i] = start[i] + first[i] * s + second[i] * 0.5f * s * s;
    return true;
}

bool TrackVelocity3(float* out, const float* start, double t, double, track_curve_t curve, const float* first,
                    const float*) {
    return velocity_track<3>(out, start, t, curve, first);
}

bool TrackArc3(float* out, const float* start, double t, double duration, track_curve_t, const float* first,
               const float* second) {
    const float u = static_cast<float>(t / duration);
    float mid[3], quarter[3];
    // Setting the two control points a quarter of the span either side of mid gives both halves
    // the same direction where they meet, so the path has no kink at the top.
    for (int i = 0; i < 3; ++i) {
        mid[i] = (start[i] + first[i]) * 0.5f + second[i];
        quarter[i] = (first[i] - start[i]) * 0.25f;
    }
    const bool first_half = u < 0.5f;
    // Remaps the current half to 0 to 1. With start and first at height 0 and a raise of 4, u =
    // 0.25 gives k = 0.5 and height 4 - 1 = 3. Past u = 1, k exceeds 1 and the second half's
    // parabola carries on: u = 1.25 gives k = 1.5 and height 4 - 9 = -5.
    const float k = first_half ? 2.0f * u : 2.0f * u - 1.0f;
    for (int i = 0; i < 3; ++i) {
        const float a = first_half ? start[i] : mid[i];
        const float b = first_half ? mid[i] : first[i];
        const float c = first_half ? mid[i] - quarter[i] : mid[i] + quarter[i];
        // Summed in double: the float points then cancel exactly at k = 1,
        // so a flight that ends on the ground plane ends at height 0 there.
        const double dk = k;
        out[i] = static_cast<float>(a + 2.0 * dk * (static_cast<double>(c) - a) +
                                    dk * dk * (static_cast<double>(b) - 2.0 * c + a));
    }
    // A NaN height also compares false, so such a flight ends rather than running on for good.
    return out[1] > 0.0f;
}

// Both branches give k = 0.7 and no lift at c = 0.5, so the hops join up. At c = 0.25 the piece is
// 35 % along at full height, at c = 0.75 it is 85 % along at half height. The loops also fill y,
// so the sine line has to come after them; first[1] is purely a hop height and the bounce ends at
// start's level.
bool TrackHop3(float* out, const float* start, double t, double duration, track_curve_t curve, const float* first,
               const float*) {
    const float c = curve.ease(t / duration);
    if (c < 0.5f) {
        const float k = 2.0f * c * 0.7f;
        for (int i = 0; i < 3; ++i) out[i] = start[i] + first[i] * k;
        out[1] = start[1] + static_cast<float>(std::sin(static_cast<double>(2.0f * c) * pi_f)) * first[1];
    } else {
        const float h = c - 0.5f;
        const float k = 2.0f * h * 0.3f + 0.7f;
        for (int i = 0; i < 3; ++i) out[i] = start[i] + first[i] * k;
        out[1] = start[1] + static_cast<float>(std::sin(static_cast<double>(2.0f * h) * pi_f)) * first[1] * 0.5f;
    }
    return true;
}

// The point lies at distance radius from start whatever the angles are, because flat shrinks the
// horizontal part as pitch lifts the point. Pitch 0 keeps it level with start.
bool TrackSpiral3(float* out, const float* start, double t, double duration, track_curve_t curve,
                  const float* first, const float* second) {
    const float c = curve.ease(t / duration);
    const float yaw = lerp(first[0], second[0], c);
    const float pitch = lerp(first[1], second[1], c);
    const float radius = lerp(first[2], second[2], c);
    const float flat = std::cos(pitch);
    out[0] = start[0] + radius * (std::cos(yaw) * flat);
    out[1] = start[1] + radius * std::sin(pitch);
    out[2] = start[2] + radius * (std::sin(yaw) * flat);
    return true;
}

// The angle follows the clock and not u, so the turning speed does not depend on the duration. The
// circle stands upright, and second[2] turns its plane about the y axis: at 0 it lies in x and y.
bool TrackOrbit3(float* out, const float* start, double t, double duration, track_curve_t curve, const float* first,
                 const float* second) {
    float centre[3];
    lerp_into<3>(centre, start, first, curve.ease(t / duration));
    const double a = second[0] * t;
    const float cos_a = static_cast<float>(std::cos(a));
    const float sin_a = static_cast<float>(std::sin(a));
    const float r = second[1];
    const float b = second[2];
    out[0] = centre[0] + r * (cos_a * std::cos(b));
    out[1] = centre[1] + r * sin_a;
    out[2] = centre[2] + r * (cos_a * std::sin(b));
    return true;
}

// Height peaks at first[1] for u = 0.5 and is back at start[1] for u = 1, while x and z arrive at
// first. Beyond that the absolute sine starts another hop.
bool TrackHopLerp3(float* out, const float* start, double t, double duration, track_curve_t, const float* first,
                   const float*) {
    const double u = t / duration;
    const float k = static_cast<float>(u);
    out[0] = lerp(start[0], first[0], k);
    out[2] = lerp(start[2], first[2], k);
    out[1] = start[1] + static_cast<float>(std::fabs(std::sin(u * pi_f))) * (first[1] - start[1]);
    return true;
}

// Freezing w outside the fall stops the sway there, and taking it at the borders keeps x from
// jumping. With duration 4, w is 0.6 up to t = 0.6, equals t until 2.4, then stays at 2.4.
bool TrackDriftPath3(float* out, const float* start, double t, double duration, track_curve_t curve,
                     const float* first, const float* second) {
    const double u = t / duration;
    double w;
    if (u < 0.15) {
        lerp_into<3>(out, start, first, static_cast<float>(std::sqrt(u / 0.15)));
        w = 0.15 * duration;
    } else if (u < 0.6) {
        lerp_into<3>(out, first, second, static_cast<float>(std::pow((u - 0.15) / 0.45, 1.5)));
        w = t;
    } else {
        for (int i = 0; i < 3; ++i) out[i] = second[i];
        w = 0.6 * duration;
    }
    // The seed shifts the sway's phase, so drifting pieces sway apart.
    out[0] = out[0] + static_cast<float>(0.3 * std::sin((curve.seed / 100.0 + w) * 4.0));
    return true;
}

// The weights add up to 1; at k = 0.5 they are 0.25, 0.5 and 0.25, so first pulls the path without
// lying on it.
bool TrackBezier3(float* out, const float* start, double t, double duration, track_curve_t curve,
                  const float* first, const float* second) {
    const float k = curve.ease(t / duration);
    const float a = (1 - k) * (1 - k), b = 2 * k * (1 - k), c = k * k;
    for (int i = 0; i < 3; ++i) out[i] = start[i] * a + first[i] * b + second[i] * c;
    return true;
}

bool TrackLerp4(float* out, const float* start, double t, double duration, track_curve_t curve, const float* first,
                const float*) {
    return lerp_track<4>(out, start, t, duration, curve, first);
}

bool TrackColorLerp(float* out, const float* start, double t, double duration, track_curve_t curve,
                    const float* first, const float*) {
    return lerp_track<4>(out, start, t, duration, curve, first);
}

bool TrackVelocity4(float* out, const float* start, double t, double, track_curve_t curve, const float* first,
                    const float*) {
    return velocity_track<4>(out, start, t, curve, first);
}

// The shift binds tighter than the mask. 0x80FF4000 gives red 1, green 64 / 255, blue 0 and alpha
// 128 / 255; alpha needs no mask because it is the top byte.
void ColorFloats(std::uint32_t argb, float* out) {
    out[0] = float(argb >> 16 & 0xFF) / 255.0f;
    out[1] = float(argb >> 8 & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

std::uint8_t ColorByte(float f) {
    if (!(f > 0.0f)) return 0;  // also NaN
    if (f >= 1.0f) return 255;
    // f is strictly between 0 and 1 here, so the sum stays below 256 and the cast cannot wrap; 0.5
    // gives 128.
    return static_cast<std::uint8_t>(static_cast<int>(f * 255.0f + 0.5f));
}
