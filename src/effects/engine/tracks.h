// Easing curves and parameter tracks. Every animated value of an effect
// sprite (position, size, anchor, rotation, colour, alpha, texture
// rectangle) is recomputed each frame by a track: an interpolator that
// takes the base value, the sprite's clock and duration and the track's two
// parameter blocks, shaped by an easing curve. Plain functions: no state of
// their own, no allocation; EaseRandomBlink alone steps the process-wide
// effect random engine (olib/random.h). Main thread only, like that engine.
#pragma once

#include <cstdint>

// An easing curve: u is normally 0 to 1 (for velocity tracks the clock in
// seconds). The curves compute in double precision with pi rounded to single
// precision, as the effects were tuned with, and round the result to float.
using ease_curve_t = float (*)(double u);

float EaseOne(double u);          // 1
float EaseLinear(double u);       // u
float EaseSinQuarter(double u);   // sin(u pi / 2)
float EaseSinHalf(double u);      // sin(u pi)
float EaseAbsSin1(double u);      // |sin(u pi)|
float EaseAbsSin2(double u);      // |sin(2 u pi)|
float EaseAbsSin4(double u);      // |sin(4 u pi)|
float EaseSqrt(double u);         // u^(1/2); negative u gives NaN
float EaseRoot4(double u);        // u^(1/4), two square roots
float EaseRoot8(double u);        // u^(1/8), three square roots
float EaseRoot16(double u);       // u^(1/16), four square roots
float EaseSquare(double u);       // u^2
float EaseCube(double u);         // u^3
// A flicker: steps the effect random engine once and gives 0 when bit 0 of
// the new word is 1, else u. Sprites sharing it therefore flicker apart.
float EaseRandomBlink(double u);

// A track's curve slot: an easing curve, or for TrackDriftPath3 an integer
// seed that sets the phase of its sway. The two never share storage, so
// reading the one a track was not given is harmless (null, or seed 0).
struct track_curve_t {
    ease_curve_t ease = nullptr;
    std::int32_t seed = 0;

    track_curve_t() = default;
    // Implicit, so a curve can stand where a slot is expected.
    track_curve_t(ease_curve_t curve) : ease(curve) {}
    static track_curve_t Seed(std::int32_t value) {
        track_curve_t slot;
        slot.seed = value;
        return slot;
    }
};

// The interpolator contract. out: the current value (written); start: the
// base value (read only); t: the clock in seconds; duration: in seconds
// (u = t / duration where a track says so); curve: the track's slot; first,
// second: the track's parameter blocks, as wide as the value. The result
// says whether the track keeps running once the clock has passed the
// duration; only TrackArc3 ever returns false. The tracks that read the
// curve expect one to be set.
using interpolator_t = bool (*)(float* out, const float* start, double t, double duration, track_curve_t curve,
                                const float* first, const float* second);

// Writes nothing; the default of every track.
bool TrackNone(float* out, const float* start, double t, double duration, track_curve_t curve, const float* first,
               const float* second);

// Width 1. c = curve(u) unless said otherwise; lerp(a, b, k) = a + (b - a) k.
// lerp(start, first, c).
bool TrackLerp1(float* out, const float* start, double t, double duration, track_curve_t curve, const float* first,
                const float* second);
// start + curve(t) first, t in seconds: first is a rate per second.
bool TrackVelocity1(float* out, const float* start, double t, double duration, track_curve_t curve,
                    const float* first, const float* second);
// curve(k) start, k the envelope: u / first while u < first (attack), 1
// while u < second (hold), then (1 - u) / (1 - second) (release).
bool TrackFadeInOut(float* out, const float* start, double t, double duration, track_curve_t curve,
                    const float* first, const float* second);

// Width 2.
// lerp(start, first, c) per component.
bool TrackLerp2(float* out, const float* start, double t, double duration, track_curve_t curve, const float* first,
                const float* second);
// Wing beats: s = min(1, 10u/3); out = s first, and x narrows by
// |sin(min(1, 5u/3) 4 pi)|. Start and curve are not read.
bool TrackFlapSize2(float* out, const float* start, double t, double duration, track_curve_t curve,
                    const float* first, const float* second);
// Companion of TrackDriftPath3: first is the target, second (angle base,
// angle sweep). From u = 0.6 on the value is start; before, lerp(start,
// first, |sin d|) with d the base until u = 0.15, then swept over the middle
// phase. The curve is not read.
bool TrackDriftSize2(float* out, const float* start, double t, double duration, track_curve_t curve,
                     const float* first, const float* second);
// An anchor offset on a circle: with k = curve(u) the angle runs from
// start[0] to start[1] and the radius from first[0] to first[1]; out =
// (radius sin angle, -radius cos angle).
bool TrackOrbitOffset2(float* out, const float* start, double t, double duration, track_curve_t curve,
                       const float* first, const float* second);

// Width 3.
// lerp(start, first, c) per component.
bool TrackLerp3(float* out, const float* start, double t, double duration, track_curve_t curve, const float* first,
                const float* second);
// s = curve(t), t in seconds: start + first s + second s^2 / 2 (first a
// velocity, second an acceleration).
bool TrackAccel3(float* out, const float* start, double t, double duration, track_curve_t curve, const float* first,
                 const float* second);
// start + curve(t) first, t in seconds.
bool TrackVelocity3(float* out, const float* start, double t, double duration, track_curve_t curve,
                    const float* first, const float* second);
// A lobbed flight from start to first through the midpoint raised by
// second: two quadratic Bezier halves. The curve is not read. True while the
// height is above 0, so a position track that keeps running past the
// duration flies on until it reaches the ground plane.
bool TrackArc3(float* out, const float* start, double t, double duration, track_curve_t curve, const float* first,
               const float* second);
// A bounce over the offset first: 70 % of the way in a hop of height
// first.y, the rest in a hop of half that height; c = curve(u).
bool TrackHop3(float* out, const float* start, double t, double duration, track_curve_t curve, const float* first,
               const float* second);
// Spherical offset around start: yaw, pitch and radius each lerp(first,
// second, c) in x, y and z.
bool TrackSpiral3(float* out, const float* start, double t, double duration, track_curve_t curve,
                  const float* first, const float* second);
// Around the centre lerp(start, first, c): angle second.x t (t in seconds),
// radius second.y, azimuth second.z.
bool TrackOrbit3(float* out, const float* start, double t, double duration, track_curve_t curve, const float* first,
                 const float* second);
// Linear in u toward first, with y lifted by |sin(u pi)| (first.y -
// start.y). The curve is not read.
bool TrackHopLerp3(float* out, const float* start, double t, double duration, track_curve_t curve,
                   const float* first, const float* second);
// A drifting fall: to the waypoint first by the square root of u / 0.15,
// then to the rest point second by ((u - 0.15) / 0.45)^1.5, resting from
// u = 0.6 on; x sways by 0.3 sin((seed / 100 + w) 4), w the clock frozen at
// the phase borders. The curve slot holds the seed.
bool TrackDriftPath3(float* out, const float* start, double t, double duration, track_curve_t curve,
                     const float* first, const float* second);
// The quadratic curve from start through the control point first to the
// end point second: with k = curve(u), start (1 - k)^2 + first 2 k (1 - k)
// + second k^2.
bool TrackBezier3(float* out, const float* start, double t, double duration, track_curve_t curve,
                  const float* first, const float* second);

// Width 4.
// lerp(start, first, c) per component.
bool TrackLerp4(float* out, const float* start, double t, double duration, track_curve_t curve, const float* first,
                const float* second);
// The same as TrackLerp4, for colours (red, green, blue, alpha in 0..1).
bool TrackColorLerp(float* out, const float* start, double t, double duration, track_curve_t curve,
                    const float* first, const float* second);
// start + curve(t) first, t in seconds.
bool TrackVelocity4(float* out, const float* start, double t, double duration, track_curve_t curve,
                    const float* first, const float* second);

// A parameter track for a value of `width` floats (1 to 4).
template <int width>
struct parameter_track_t {
    static_assert(width >= 1 && width <= 4, "a track drives 1 to 4 floats");
    interpolator_t interpolator = TrackNone;
    track_curve_t curve;
    float first[width] = {};
    float second[width] = {};
};

// Runs the track's interpolator on its own slot and blocks, for effects
// that keep tracks outside a sprite; returns the interpolator's result.
template <int width>
bool EvaluateTrack(float* out, const float* start, double t, double duration, const parameter_track_t<width>& track) {
    return track.interpolator(out, start, t, duration, track.curve, track.first, track.second);
}

// A colour or alpha fraction as a byte: 255 from 1 up, 0 from 0 down and for
// NaN, else f * 255 rounded half up. Tracks may yield non-finite values (a
// zero duration or hold span), which must never reach a float-to-integer
// cast.
std::uint8_t ColorByte(float f);
// An ARGB colour as the four fractions a colour track runs on: red, green,
// blue, alpha, each byte / 255.
void ColorFloats(std::uint32_t argb, float* out);
