// Hit and charge-up effects: the reppa burst, the wind gust that flies from
// the user to the target, the circle hit, the gathering family and the
// glowing ground discs with an explosion.
//
// - CReppa: glow discs, a ball burst, rings, slash hits and 32 motes at one
//   point, all made on its first update once its start delay is over.
// - SpawnWind64: a flat spinning "wind_00" disc sliding from one point to
//   another.
// - SpawnCircle63 (SpawnRecipe608): a gust to the target, and on its
//   arrival a hit of flashes, sparks, slashes, shines and rings there (or
//   the spark burst of id 468 with the spark flag).
// - SpawnConcentrate456, SpawnConcentrate387, SpawnRecipe87: sprites drawn
//   inward, a ball burst, rings, motes and streak flashes.
// - SpawnConcentrateSlash, SpawnRecipe491: gathering slash bursts.
// - SpawnRecipe719, SpawnKnifeSkill705, SpawnRecipe704: knife circles and
//   flurries with lightning runs or a grid of charge rings.
// - SpawnCircle77: ground discs over an explosion.
//
// "A start delay x" sets the sprite's or effect's clock to -x. Random
// values are draws of the effect random engine in the order the comments
// give. Nothing here hands an effect back to a caller. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"

namespace efEffect {

class CReppa final : public CEffect {
public:
    // Kind 16 with the default masks, its clock at -start_delay.
    CReppa(const float* position, float size, double start_delay);
    // The whole burst on the first update (the engine holds the update back
    // until the delay is over) and false: the effect ends in that update,
    // its sprites live on. Draws: the ball burst's, the slash hit's, then
    // per mote elevation, azimuth, distance, size, start delay.
    bool Update(double dt) override;

    float position[3];
    float size;
};

// One "wind_00" quad of kind 5 lying flat (axis up, orientation mode 0),
// z by z, turning from pi three whole turns to -5 pi while it slides from
// `from` to `to` over `duration`, its anchor held at (0, -0.5), faded
// 0.1/0.9, without the depth test. A duration of 0 ends it as soon as its
// delay is over, before any track runs.
void SpawnWind64(const float* from, const float* to, std::uint32_t colour, float size, double duration,
                 double start_delay);

// The gust from P to T taking `delay` seconds, then the hit at T after that
// delay: blue (0x8C5A5AE6 / 0xC85A5AE6) or magenta (0x8CC86496 /
// 0xC8C86496), or with `spark` the spark burst of id 468 of size z instead.
// Draws, without the spark flag: the hit spark's rotation, then the
// pieces' own.
void SpawnCircle63(const float* from, const float* target, float size, std::uint8_t blue, std::uint8_t spark,
                   double delay);
// SpawnCircle63, blue, with the scale (5 when it is 0).
void SpawnRecipe608(const float* from, const float* target, float scale, std::uint8_t spark, double delay);

// The "thunder_00" lightning runs of 7, the knife circle of 7 turned
// 0.027415568 rad and "ef153".
void SpawnRecipe719(const float* position);
// 24 knife strikes of size 8, 0.03 s apart, with sparks, in 0xC8C83232.
void SpawnKnifeSkill705(const float* position);

// With `twice`, the rings, motes and streaks are made twice at the lower
// alphas (0x4B, 0x5A) and the streaks are 10 s instead of 7.5 s long;
// `upright` makes the streaks grow upward instead of sideways. Draws: the
// ray effect's (later), the ball burst's, then the motes'.
void SpawnConcentrate456(const float* position, float scale, std::uint8_t twice, std::uint8_t upright);
// SpawnConcentrate456 single and lying, with the scale (7 when it is 0).
void SpawnRecipe87(const float* position, float scale);
// A wider gathering with slash sparks, then SpawnConcentrate456 doubled; the
// scale 7 when it is 0. `upright` is handed to the last step (id 615).
void SpawnConcentrate387(const float* position, float scale, std::uint8_t upright = 0);

// Glow discs, two ray effects and sixteen "hit2" streaks shooting out in
// the upright x-y plane, all after `delay`. Draws per streak: m, angle,
// length, travel, start delay.
void SpawnConcentrateSlash(const float* position, float scale, double delay);
// Eight SpawnConcentrateSlash bursts 0.1 s apart; "ef026" at 95 % and, with
// the cue flag, "ef300", both at once.
void SpawnRecipe491(const float* position, float scale, std::uint8_t cue_flag);

// The knife circle of 0.6 s turned pi/2, nine charge rings on a 3 x 3 grid
// 0.5 s apart (rows along z starting 0.18, 0.2 and 0.22 s late), a
// rotating hit held back 0.2 s and its cues after 0.2 s.
void SpawnRecipe704(const float* position, float scale);

// The colour of SpawnCircle77's discs by variant: 1, 4, 5 and 7 have their
// own, any other is green (0x6464FA14).
std::uint32_t Circle77Colour(std::int32_t variant);
// Three flat ground discs and an explosion of size s with scheme `variant`
// (cues on, full glow), all after `delay`.
void SpawnCircle77(const float* position, std::int32_t variant, float scale, double delay);

}  // namespace efEffect
