// The hit cross, the kyper swirl with its green streaks, the whirlwind of
// stacked swirls and climbing wind rings, and the curse rain: black drops
// falling slanted onto a wide disc, each spreading ripples, droplets and
// dark ring flashes where it lands.
//
// Every random value is one draw of the effect random engine in the order
// the comments give. The recipes keep nothing; what they make lives on in
// the effect table and the sprite managers. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"

namespace efEffect {

// Twelve hits 5 and 10 units round P (the offsets do not scale) in three
// waves 0.1 s apart, each a slashed hit spark, eight ball sparks and a
// circle ring of size s; then "ef044", "sb001", "sb022" and "ef703".
void SpawnRecipe401(const float* position, float scale);

// Thirty "kyper0" cells of kind 2 (depth test on) swooping from high up
// near C down past the ground and out, each lasting (0.8 + 0.4 u) f and
// starting between x and x + 0.6 s. Draws per cell: duration (a double),
// size, rotation, an integer word for the cell, direction, start radius,
// start height, control radius, end radius, end height, turn, delay (a
// double).
void SpawnRecipe404(const float* centre, float size, float spread, float height, double duration_factor,
                    double delay);

// Thirty green "ball_03" streaks of kind 5 shooting up and out from a ring
// of radius about w round C, lying along their flight. Draws per streak:
// size, radius factor, angle, rise, delay (a double).
void SpawnBall405(const float* centre, float size, float spread, double delay);

// Three kyper swirls stacked upward, a climbing column of forty spinning
// "wind_00" rings 1.1 s + 3.3 high, the whirlwind of SpawnRecipe35 and
// "ef073", "ef810", "ef098", "ef703" after 0.2 s.
void SpawnWind466(const float* position, float scale);

// One drop landing at Q after a seconds, having fallen H along the
// direction (cos e, sin e, 0), b seconds late: a black "hit2" streak, six
// ripples, four droplets and four ring flashes, all but the streak
// starting as it lands. Draws: width, length; per ripple its size,
// rotation, rate and a word; the droplets' lift and size; per droplet its
// two angles, offset, size, alpha, duration (a double) and two speeds.
void SpawnCurseDrop(const float* landing, float fall, float size, float angle, double fall_time, double delay);

class CCurseRain final : public CEffect {
public:
    static constexpr double drops_per_second = 350;
    static constexpr std::int32_t drop_count = 700;
    static constexpr float radius = 22;

    // Registered (kind 16, a free slot), no start delay.
    CCurseRain(const float* position, float size);

    // One drop per 1/350 s boundary that the step passed (draws: angle,
    // distance), onto the disc of radius 22 round the position; false in
    // the update that makes the 700th.
    bool Update(double dt) override;

    float position[3];
    float size;
    std::int32_t drops = 0;
};

// Id 422: the rain at P of size s, with "ef940" at once, "ef077" at 0, 1
// and 2 s, "ef807z" every half second from 0.75 s and eighty splashes
// ("ef703", "ef704" in turn) scattered over 0.75 to 2.75 s (draws: a
// double each).
CCurseRain* SpawnCurseRain(const float* position, float scale);

}  // namespace efEffect
