// Ball and cross sprite makers that many spells share: a glowing ball
// thrown upward with a colour fade, a ring of such balls, a flickering ball
// flying from one point to another, and a blinking cross with afterimages
// doing the same; and the blink curve other spells hand to their sprites.
//
// Each maker hands its sprites to their sprite managers (vertex_mgr.h),
// loads the texture ("ball_02" or "cross_00") and sets the tracks, and
// returns the last sprite it made, owned by its manager; null when the
// manager refused it (the sprite is deleted and nothing else is drawn or
// set). Random values come from the process-wide effect engine
// (olib/random.h), one draw each in the order the makers describe. Main
// thread only.
#pragma once

#include <cstdint>

class CBillboard;
class CBBAfter;

namespace efEffect {

// |sin(10 pi x)|: five blinks from 0 to 1 and back over 0 to 1. Like the
// engine's curves, computed in double precision with pi rounded to single
// precision, the result rounded to float.
float EaseAbsSin10(double x);

// A "ball_02" billboard of `kind` living `duration` seconds at `position`:
// half size s0 = (0.8 + 0.2 u) size, start rotation 2 pi u; thrown out in a
// direction q = 2 pi u at a spread r = 5 u with velocity V = (r cos q size,
// size, r sin q size), gravity factor g = -1.3 - 0.3 u and acceleration
// (g V.x, (7.5 + 4.5 u) size, g V.z), both scaled to the duration (the
// track is fed the age in seconds); growing linearly to 1.6 s0; its colour
// blending linearly from `start_color` to `end_color`, and its alpha
// fading in over the first 20 % and out from 60 % on. The draws for the
// motion are made only once the manager took the sprite.
CBillboard* SpawnBall568(const float* position, float size, std::uint32_t start_color, std::uint32_t end_color,
                         std::int32_t kind, double duration);

// Ten times: q = 2 pi u; at centre + (radius cos q, 0.6, radius sin q) a
// 1 s SpawnBall568 of kind 2 from 0x646464C8 to 0x32000000, then one of
// kind 5 from 0x1E6464C8 to 0x00000000. The last sprite made.
CBillboard* SpawnBallRing10(const float* centre, float radius, float size);

// A "ball_02" billboard of kind 5 with the depth test, half size `size`,
// flying from `start` to `end` (3 floats each) by the square root of the
// time fraction (a fast start and a slow arrival), and flickering at random
// while its alpha rises from 0 to that of `color`.
CBillboard* MakeBall(const float* start, float size, const float* end, std::uint32_t color, double duration);

// As MakeBall, but a "cross_00" sprite without the depth test that leaves
// an afterimage every 0.1 s (each living `duration`), its alpha blinking
// five times (EaseAbsSin10) between 0 and that of `color`.
CBBAfter* MakeCrossAfter(const float* start, float size, const float* end, std::uint32_t color, double duration);

}  // namespace efEffect
