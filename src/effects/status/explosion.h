// Heavy impacts: the great crush (a fire storm and an ice burst at the
// struck point, a diamond of thirteen breaking-ground pillars on a fixed
// 5-unit grid, eight lightning strikes between them and eight wide wind
// rings closing in), the large explosion (a dome of six scrolling flame
// layers, a ground glow, three flame bands, a flash with a shock ring and,
// for 0.75 s, pairs of wind rings, in one of five colour schemes), and the
// short fiery bursts and smoke puffs of the spark and explode ids. Random
// values are draws of the effect random engine in the order the comments
// give. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"
#include "olib/effect_services.h"

namespace efEffect {

// The colours of one explosion scheme: W colours the kind-2 wind rings, X
// the ground glow and the flash, Y (with its alpha replaced) the flame
// bands and the kind-5 wind rings; the dome layers take 0x7D000000,
// 0x64000000, Z3, X, Y and Z6.
struct explosion_scheme_t {
    std::uint32_t w, x, y, z3, z6;
};
// Schemes 1, 4, 5 and 7; any other value is the green scheme.
explosion_scheme_t ExplosionScheme(std::int32_t scheme);

class CExplosion final : public CEffect {
public:
    static constexpr double wind_period = 0.1;
    static constexpr double run_time = 0.75;

    // Kind 16 in a free slot; only stores its values.
    CExplosion(const float* centre, float size, std::uint8_t cue, float glow, std::int32_t scheme);
    // First update: six "effect06" dome layers (BuildBands, 16 by 16 over
    // 0.6 pi), a "circle_18" ground glow, three "effect09" flame bands
    // (draws per band: its rotation), with glow > 0 a "circle_11" flash and
    // a shock ring of alpha trunc(255 glow), with the cue flag "ef929b",
    // "ef078b" and "ef079". Every update: a wind pair per 0.1 s passed
    // (draws: duration, size). True while t < 0.75.
    bool Update(double dt) override;

    float centre[3];
    float size;
    std::uint8_t cue;
    float glow;
    std::int32_t scheme;
    std::uint8_t started = 0;
};

// The great crush at P; the request's scale is not read. The pillars load
// "crush_break" under that key, so all share one mesh; a pillar whose mesh
// does not load ends at its first update while the rest plays.
void SpawnCrush88(const float* position);
// A flat "circle_11" spread, two "ball_03" ground glows and an explosion of
// size s (scheme 1, full glow, cues on).
void SpawnCircle264(const float* position, float scale);
// Twenty "ball_02" sparks (ten of 0.28 to 0.42, ten of half that) flying
// out 1.2 to 1.8 x 1.4 r in random directions, each after up to 0.07 s.
// Draws per spark: size, distance, the direction's two angles, delay.
void SpawnExplosion285(const float* position, float radius);
// Twenty smoke puffs (MakeSmoke2, kind 5, spread 5, no depth test) of 0.8
// to 1.2 size, each with its clock at start - 0.4.
void SpawnRecipe285(const float* point, float size, double duration, double start);
// The fiery impacts: ball hit, ball sparks, (289: slash sparks), two
// "circle_11" rings, the spark burst, a ball of flames starting clear, and
// the cues "sb002", "sb005", "ef061" (289: then "ef060").
void SpawnExplode288(const float* position, float scale);
void SpawnExplode289(const float* position, float scale);
// Ids 285 and 286: the hit flashes, sparks, rings, smoke and spark burst of
// the request at its scale; 286 adds slash sparks and "ef060".
void SpawnBurst285(const EffectRequest& request);

}  // namespace efEffect
