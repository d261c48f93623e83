// Hit recipes and hit palettes: fixed combinations of the spark, slash and
// ring makers (sparks_hits.h, spread_rings.h) that the dispatcher runs for
// its hit, cut and blood ids, and the palettes that turn a palette number
// (1 to 6) into a hit's colours. None keeps state: each builds its sprites
// and returns. Random values are draws from the effect engine in the order
// written, so a seeded engine replays a recipe. Main thread only.
#pragma once

#include <cstdint>

#include "olib/effect_services.h"

namespace efEffect {

// Spray colours by palette number; any number outside 1..5 gives the
// default (0xC8C86432, 0x00C86432), and for the second glow outside 1..6
// (0x00C85032): 6 has a row of its own only there.
std::uint32_t PickSprayColor(std::int32_t palette);
std::uint32_t PickSprayGlow1(std::int32_t palette);
std::uint32_t PickSprayGlow2(std::int32_t palette);

// Four colours by palette number (1 to 6, any other the default row),
// each written through its pointer unless it is null.
void PickHitColors292(std::int32_t palette, std::uint32_t* c1, std::uint32_t* c2, std::uint32_t* c3,
                      std::uint32_t* c4);
void PickHitColors297(std::int32_t palette, std::uint32_t* c1, std::uint32_t* c2, std::uint32_t* c3,
                      std::uint32_t* c4);
void PickHitColors300(std::int32_t palette, std::uint32_t* c1, std::uint32_t* c2, std::uint32_t* c3,
                      std::uint32_t* c4);

// Sixteen "ball_03" balls as SpawnBallBurst16's with half size 0.25 +
// 0.25 u and no delay, SpawnShineBurst(position, glow, size, glow_fade,
// 0.2, 0), then the cue "sb002" up to size 3, "sb000" above.
void SpawnBallSpray295(const float* position, std::uint32_t color, float size, std::uint32_t glow,
                       std::uint32_t glow_fade);
// Ids 290 and 294: the ball spray in the spray colours of palette A.
void SpawnRecipe290(const EffectRequest& request);
// Ids 12 and 161: ball scatter, two circle rings and upright slash sparks.
void SpawnRecipe12(const float* position, float size);
// Ids 18 and 163: a slash ring, two shine bursts and upright slash sparks.
void SpawnRecipe18(const float* position, float size);
// Id 160: ball scatter at 1.5 size and one circle ring.
void SpawnRecipe160(const float* position, float size);
// Id 162: a slash ring and two shine bursts.
void SpawnRecipe162(const float* position, float size);
// Id 166: the orange slashed hit spark and eight ball sparks.
void SpawnRecipe166(const float* position, float size, float rotation);
// Id 170: the blue slashed hit spark and four ball sparks.
void SpawnRecipe170(const float* position, float size, float rotation);
// A directed hit flash of four kind-5 billboards of 0.2 s, delayed by
// `delay`: colours by palette B, angle A in degrees (plus 360 when
// negative, mirrored to 360 - a when the orientation's first float is
// negative), size the request's scale.
void SpawnRecipe154(const EffectRequest& request, double delay);
// Id 291: SpawnRecipe154 and the cue "sb024".
void SpawnRecipe291(const EffectRequest& request);
// Two "hit2" slashes i = 0, 1 (L = 1.5 size, w = 0.2 L thickness): half
// size (w / 3, L), anchor (0, -2 - 0.1 i), delayed 0.02 i, widening to (w,
// 0.1 L) as they collapse toward their far end; alpha 0.1/0.9.
void SpawnSlashPair(const float* position, float size, float rotation, float thickness, double duration);
// Ids 596 and 597: a cross of slash pairs in the upright plane that faces
// the camera, ball sparks, circle rings and shine bursts, all but the
// slashes delayed 0.2 s. A camera looking along z (no turn to build) uses
// no rotation.
void SpawnRecipe596(const float* position, float size, float angle);
// Ids 173 and 174: twelve "blood_00" splashes from a 4 x 4 sheet (one
// splash per row); 174 alternates the rows and adds a larger splash at the
// centre.
void SpawnBlood173(const float* position, float size);
void SpawnBlood174(const float* position, float size);

}  // namespace efEffect
