// Heavy strikes and dark effects, and the recipes that lay crush pillars and
// charge rings out on the ground:
//
// - CDarkMagic: dark and violet motes drawn in from all around into a
//   swelling glow; when its time is up a ring flashes, a black hole opens at
//   the point and, with a hole count, small black holes open one after
//   another on a disc around it that faces the camera.
// - SpawnCircle659: a ring of slashes, repeated ground circles and a cloud
//   of sparks.
// - SpawnFatalHit (with CFatalHit): flashes, a slash ring and three quick
//   X-shaped flashes.
// - SpawnRecipe456: charge rings on a diamond of cells; SpawnRotateHit55
//   adds a rotating hit.
// - SpawnCrush410, SpawnCrush411, SpawnCrush56: diamonds of 5, 13 or 25
//   crush pillars bursting from the ground.
//
// The effects are logic effects (kind 16, in a free slot) that draw nothing
// themselves; their sprites belong to the sprite managers. Random values
// are draws of the effect random engine in the order the comments give.
// Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"

namespace efEffect {

class CDarkMagic final : public CEffect {
public:
    // Four glows growing from 0.3 D on and sixty motes flying into the
    // centre one after another (draws per mote: width, the direction's two
    // angles, distance); the cues "ef075" (90 %) and "ef109", with the
    // grand flag also "ef104".
    CDarkMagic(const float* centre, std::uint8_t burst_cues, std::int32_t hole_count, std::uint8_t grand,
               double duration, float size);
    // True until the clock reaches the duration; then, in that update, the
    // burst (the flash ring, the small black holes on the disc facing the
    // camera, with the grand flag a spreading circle, the large black hole,
    // the cues) and false. Draws per small hole: size, angle, distance.
    bool Update(double dt) override;

    double duration;
    float centre[3];
    float size;
    std::uint8_t burst_cues;
    std::int32_t hole_count;
    std::uint8_t grand;
};

class CFatalHit final : public CEffect {
public:
    // Registered (kind 16, a free slot); SpawnFatalHit fills the fields.
    CFatalHit();
    // A pair of crossed flashes for every multiple of 0.04 s the step
    // passed; false once the third pair is made.
    bool Update(double dt) override;

    float centre[3] = {0, 0, 0};
    float flash_length = 0;
    std::uint32_t flash_colour = 0;
    float rotation_offset = -0.1f;
    float thickness = 1.0f;
    std::int32_t pairs = 0;
};

// Ids 345 to 347 and 459 build the dark magic; these build the rest.
void SpawnCircle659(const float* centre, float scale);
// Draws: the slash ring's, none of its own.
void SpawnFatalHit(const float* centre, float scale, std::uint32_t colour);
// Charge rings on the diamond of radius n (cells 5 scale / 10 apart), the
// rows along z starting 0.02 s apart after the delay base. n below 1 makes
// none.
void SpawnRecipe456(const float* centre, std::int32_t radius, float scale, double delay_base);
void SpawnRotateHit55(const float* centre, float scale);

// The crush diamonds; every pillar loads "crush_break" under its key (one
// that does not load ends its pillar at its first update).
void SpawnCrush411(const float* centre, float scale);
void SpawnCrush56(const float* centre, float scale);
// SpawnCrush410 is declared with the callers that reach it
// (effects/catalogue/late_spell_calls.h).

}  // namespace efEffect
