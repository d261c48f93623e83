// The vortex flash and the dot spheres: three recipes that build their
// whole picture at once from sprites and ring models, with no effect of
// their own, and the track and curve only they use. Every sprite goes to
// the sprite batcher; a refused one is skipped (no texture, no tracks) and
// the recipe goes on. Random values are drawn in the order the recipes
// list them. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/tracks.h"

namespace efEffect {

// A charging vortex at P with alpha a (0 to 255) and scale b: ten flat
// "effect06" rings (from 2 b to 4 b) shrinking into P, 0.1 s apart; six
// arms of fifty "smoke" puffs (kind 2) spiralling up TrackVortex3 to the
// axis at height 5 b, 0.02 s apart; with `crosses` a rising cone of 25
// "cross_01" crosses from 0.4 s on and the cues "ef112", "ef098"; last the
// cues "ef048", "ef075", "ef077". Colours from a: rings (a 80 / 255) << 24
// | 0x6464c8 on top and (a 120 / 255) << 24 | 0x3232c8 below, puffs (a 120
// / 255) << 24 | 0xf0f0f0 turning toward grey (K = 0 at a = 0: black).
void SpawnFlash661(const float* position, std::int32_t alpha, float scale, bool crosses);

// A sphere of "ball_02" dots of radius S about P filling from its south
// pole up over 0.4 s (30 rings of 6 dots, each ending at 1.6 s), then three
// randomly blinking "circle_11" discs; cues "ef048", "ef075b" now and
// "ef228", "ef109b" after 0.4 s. Colour by variant: 1 0xe6c83232, 2
// 0xff3232c8, 3 0xa064f064, 4 0xa0969632, 5 0xf0643296, 6 0xb4c86432,
// otherwise 0xa0ffffff.
void SpawnBall128(const float* position, std::int32_t variant, float scale);

// A ring of 60 "ball_02" dots of radius S about P turned toward the camera
// (the screen context's yaw, pitch and roll), then three blinking
// "circle_11" discs; 0.6 s, no cue. Colours as SpawnBall128's, 7 as 2,
// otherwise 0xa06464c8.
void SpawnBall671(const float* position, std::int32_t variant, float scale);

// The vortex path, first = (a0, r0, h0), second not read: with c =
// curve(t / duration), r = r0 (1 - c^(1/4)) and angle a0 + 4 pi c^2, out =
// start + (sin(angle) r, c^3 h0, cos(angle) r). At c = 1 it is start + (0,
// h0, 0): on the axis after two whole turns. True.
bool TrackVortex3(float* out, const float* start, double t, double duration, track_curve_t curve,
                  const float* first, const float* second);

// Steps the effect random engine once: 1 when bit 0 of the new word is 0,
// else 0; u is not read, so sprites sharing it blink apart, every frame.
float EaseRandomOnOff(double u);

}  // namespace efEffect
