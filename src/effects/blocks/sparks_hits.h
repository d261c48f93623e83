// Spark, slash and hit makers: the impact vocabulary of the effects. Each
// maker throws out a handful of short-lived sprites at a point when
// something is hit, cut or charged, hands them to their sprite managers
// (vertex_mgr.h) and returns; none keeps state.
//
// Common rules unless a maker says otherwise: every sprite starts at the
// given position (3 floats) with anchor (0, 0), rotation 0 and the whole
// picture, goes to kind 5 and is drawn without the depth test. "Alpha p/q"
// is a TrackFadeInOut alpha with attack p and release q, linear. A delay d
// sets a sprite's clock to -d. Colours are ARGB; a colour called RGB has
// its alpha replaced.
//
// Random values u are single draws of random_float over (0, 1) from the
// process-wide effect engine (olib/random.h), taken for each sprite in the
// order its description lists them, before the sprite is made; a random
// direction is d = (cos a cos b, sin a, cos a sin b) from a = 2 pi u, then
// b = 2 pi u. A seeded engine therefore replays a maker exactly, and a
// sprite a manager refuses (it is deleted, the others are still made) does
// not shift the draws of the next one.
//
// Counts are plain ints: a count of 0 or below makes nothing. Capping a
// count that comes from request data is the dispatcher's business.
// Main thread only.
#pragma once

#include <cstdint>

class CBillboard;

namespace efEffect {

// --- Single sparks: the sprite, or null when its manager refused it.

// A "spark_ball" billboard (the first quarter of the sheet) with the given
// rotation, growing from 0.7 (width, height) to (width, height) and its
// anchor sliding from (0, 0) to (0, drift), both by the square root; alpha
// 0.1/0.8.
CBillboard* SpawnSparkBall(const float* position, std::uint32_t color, double duration, float width, float height,
                           float rotation, float drift);
// A "spark_ball" billboard (the first quarter upside down) with the given
// rotation and anchor (0, anchor), shrinking from (width, height) to 0.4 of
// it by the square root while its anchor moves to (0, 0.4) by the square;
// alpha 0.2/0.9.
CBillboard* SpawnSparkGather(const float* position, std::uint32_t color, float width, float height,
                             float rotation, float anchor, double duration);
// A "ball_03" world quad of kind 2 with the depth test, its top edge along
// `direction` (3 floats) and its face toward the camera, growing from 0.7
// (width, height) to (width, height) and moving `distance` along the
// direction, both by the square root; alpha 0.1/0.8.
CBillboard* MakeBallSparkPlane(const float* position, std::uint32_t color, float width, float height,
                               const float* direction, float distance, double duration);

// --- Glow bursts.

// Three billboards of `duration`, each blending linearly from its own
// colour to `fade_color` (no alpha track), delayed by `delay`:
// "shine_00" of half size 0.6 size with alpha 0xC8, "shine_00" of 1.4 size
// turned by 0.1 with alpha 0x64, "ball_03" of 0.4 size with alpha 0xF0,
// each in `rgb` with that alpha.
void SpawnShineBurst(const float* position, std::uint32_t rgb, float size, std::uint32_t fade_color,
                     double duration, double delay);
// Sixteen "ball_03" billboards (per ball: duration 0.35 + 0.15 u, half
// size 0.2 + 0.3 u, m = (0.6 + 0.6 u) size, a random direction d) thrown
// out with velocity 2.5 m d + (0, 1.8 size, 0) under gravity (0, -20, 0)
// (the square root of the age as the track's time), alpha 0.2/0.8, delayed
// by `delay`; then SpawnShineBurst(position, 0xC86432, size, 0x00C83232,
// 0.2, delay).
void SpawnBallBurst16(const float* position, std::uint32_t color, float size, double delay);
// Sixteen "ball_03" billboards (per ball: duration 0.25 + 0.1 u, half size
// (0.05 + 0.07 u) c with c the size held to 1.5 .. 4.5, m = (0.6 + 0.6 u)
// size, a random direction d) thrown out with velocity 3 m d + (0, 3 size,
// 0) under gravity -(33 - max(0, 10 (4 - size))) (so -3 at size 1, -33
// from size 4 up), alpha 0.2/0.8, no delay.
void SpawnBallScatter16(const float* position, std::uint32_t color, float size);

// --- Streak fans: world quads stretched along their motion (axis = the
// direction of motion, orientation mode 1, facing the camera), of duration
// 0.35 time_scale, moving linearly from the position to position - (1.2 +
// 0.6 u) reach * direction while their size changes linearly, each turned
// by a random rotation and delayed by 0.05 time_scale u + delay.
// Draws per streak, in order: the delay u; the direction (r = 2 pi u, or
// the two angles of a random direction); the length factor L = (0.8 +
// 0.4 u) reach, or W = (1.4 + 0.7 u) thickness then the length (0.4 +
// 0.2 u); the travel factor (1.2 + 0.6 u); the rotation 2 pi u (the first
// two makers reuse r instead).

// `count` "hit2" streaks flying out flat on the ground, direction (sin r,
// 0, cos r): half width 0.21 L thickness -> 0.07 L thickness, half length
// 0 -> L; alpha 0/0.7.
void SpawnSlashHit(const float* position, std::uint32_t color, float reach, std::int32_t count, float thickness,
                   double time_scale, double delay);
// As SpawnSlashHit in the upright plane, direction (sin r, cos r, 0).
void SpawnSlashSparks(const float* position, std::uint32_t color, float reach, std::int32_t count,
                      float thickness, double time_scale, double delay);
// Twelve "hit2" streaks in random directions: half width W -> W / 3, half
// length 0 -> (0.4 + 0.2 u) reach; alpha 0/0.8.
void SpawnSlashRing12(const float* position, std::uint32_t color, float thickness, float reach,
                      double time_scale, double delay);
// `count` "ball_03" streaks in random directions: half width 0.5 W ->
// 0.5 W / 3, half length 0 -> 1.7 (0.4 + 0.2 u) reach; alpha 0/0.8.
void SpawnBallSparks(const float* position, std::uint32_t color, float thickness, float reach,
                     std::int32_t count, double time_scale, double delay);

// --- Impact flashes.

// Billboards of 0.2 s with the given rotation, delayed by `delay`, with
// B = 1 + 0.3 (aspect - 1) for an aspect above 1, else 1: a "ball_03"
// flash in flash_color from (0.3 size aspect, 0) to (0, 5 size) (linear,
// alpha 0.1/0.7); then, in glow_color, growing from 0 by the square root
// (alpha 0/0.7): "ball_02" to 0.4 size (B, aspect), "ball_02" to 0.9 size
// (B, aspect), "hit1" to 1.2 size (B, aspect). With `slashes` not 0, two
// "hit2" billboards i = 0, 1 in glow_color with its alpha halved, anchor
// (0, 2.5 + 0.5 i), half size (w, 0) -> (w / 3, 1.5 size) linear with
// w = 0.3 size aspect, alpha 0/0.7, delayed by 0.05 i + delay.
void SpawnHitSpark(const float* position, std::uint32_t flash_color, float size, float rotation,
                   std::uint32_t glow_color, float aspect, std::uint8_t slashes, double delay);
// Three slashed hit sparks in a row across the screen: D is the direction
// at angle rotation - 2 pi / 5 in the upright plane that faces the camera
// (the camera's view direction kept by the device owner, its height
// dropped), h = 0.6 size; at position - h D of size 1.1 size, at position
// of 0.8 size delayed 0.025 s, at position + h D of 0.6 size delayed
// 0.05 s, each with first_color as flash, second_color as glow and aspect
// 1. Returns 0.025, the delay callers give to what they make after it. A
// camera looking straight down counts as looking along +z.
double SpawnHitSparkTriple(const float* position, std::uint32_t first_color, float size, float rotation,
                           std::uint32_t second_color);
// Three 0.2 s billboards in `color`, growing from 0 by the square root,
// alpha 0/0.7, delayed by `delay`: "ball_02" to 0.4 size, "ball_02" to
// 0.9 size, "hit1" to 1.2 size.
void SpawnBallHit(const float* position, std::uint32_t color, float size, double delay);
// The orange hit: a slashed hit spark (0xA0C85032 flash, 0xDCC85032 glow,
// aspect 1.2), eight ball sparks (0x8CC86432, thickness 0.15, reach
// 1.1 size, time scale 0.6) and twelve slash sparks (0xF0C85032, reach
// 1.2 size, thickness 0.5, time scale 0.8), all delayed by `delay`.
void SpawnHitCombo167(const float* position, float size, float rotation, double delay);
// The blue hit: as SpawnHitCombo167 with 0x8C5A5AE6 and 0xC85A5AE6 (aspect
// 1.0), ball sparks 0x8C6464C8 and slash sparks 0xF03232C8, no delay.
void SpawnHitCombo171(const float* position, float size, float rotation);

// --- Ground rings (spreading billboards growing by the square root, kind
// 5, in `color` with its alpha halved).

// Two shine bursts (0xC86432 fading to 0x00C83232 over 0.2 s, of size
// 1.5 size shine_scale and 2 size shine_scale); then `count` "circle_11"
// rings of 0.3 s and size 1.5 size, the i-th delayed by 0.05 i + delay;
// then `count` "circle_30" rings of 0.3 s and size 2.8 size, likewise.
void SpawnCircleRings(const float* position, std::uint32_t color, float size, std::int32_t count,
                      float shine_scale, double delay);
// Two "circle_11" rings of 0.4 s and size 1.5 size, the i-th delayed by
// 0.05 i + delay.
void SpawnCircleRingPair(const float* position, std::uint32_t color, float size, double delay);

}  // namespace efEffect
