// The effect engine in the development view (`--view NAME`): an entry of
// kind "effects" plays sound cues and shows one short-lived test effect in
// each listed layer, running the table's update and layer passes every
// frame, so that the passes, the layers' states and the cue guard can be
// watched in the running program.
//
// The entry: {"kind": "effects", "cues": [{"name": "ef064", "percent": 100,
// "delay": 0.5}, ...], "layers": [0, 2, ...], "seconds": 2, "fade": {...},
// "light": {...}}. The cues are issued together in the view's first frame
// ("percent" 0 to 1000, default 100; "delay" 0 to 60 seconds, default 0);
// each layer (0 to 15) gets a coloured quad living "seconds" (0.1 to 60,
// default 2). The optional "fade" makes a screen fade in the first frame:
// {"colour": "C0FFFFFF" (ARGB, its alpha the peak), "seconds": 1.5,
// "attack": 0.333, "release": 0.666} (the defaults; 0.1 to 60 seconds,
// attack and release fractions 0 to 1, attack first). The optional "light"
// makes an effect light shining on a lit wall behind the quads:
// {"position": [0, 1.5, -1] (within 1000), "colour": "FFFFD8A0",
// "radius": 6 (0 to 1000), "fade_in": 0.3, "hold": 1, "fade_out": 0.5 (0
// to 60 seconds)}. The optional "sprites" makes billboards of one effect
// picture in the first frame, living as long as the test effects, in a grid
// in front of them: {"texture": "ball_03", "count": 257 (1 to 4096)}; the
// first frame that draws them logs the indexed draws that took ("257
// sprites in 2 draws"). The optional "ring" makes a turning ring model
// (layer 5) fading in and out over "seconds": {"segments": 24 (3 to 256),
// "top_radius": 1.2, "bottom_radius": 0.8 (0 to 100), "top": "FF60C0FF",
// "bottom": "2060C0FF" (ARGB, ramped from the top ring to the bottom one)}.
// The optional "spawn" lists effect ids (up to 64 whole numbers) spawned
// in the second frame through the engine core's effect entry, as the battle
// spawns them, in front of the test quads at scale 1; it logs "spawned ids
// 1 2 999 (1 placeholder)", counting the ids that have no recipe.
// Once every test effect, fade, light and delayed cue has ended, the view
// logs how often each cue name reached the sound layer
// ("cue ef064 played 2 times"), the device slot the light held ("the light
// lit device slot 1", or "the light reached no device slot"), calls
// ClearEffects and logs "table empty" when the table and every kind count
// are empty. An entry with a "sequence" spawns effect ids one at a time
// instead (effects_sequence.h).
#pragma once

namespace effects {

// Makes the kind known to the development view; the program's start-up
// calls it once.
void RegisterEffectsViewKind();

}  // namespace effects
