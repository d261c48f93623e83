// The effect engine in the development view (`--view NAME`): an entry of
// kind "effects" plays sound cues and shows one short-lived test effect in
// each listed layer, running the table's update and layer passes every
// frame, so that the passes, the layers' states and the cue guard can be
// watched in the running program.
//
// The entry: {"kind": "effects", "cues": [{"name": "ef064", "percent": 100,
// "delay": 0.5}, ...], "layers": [0, 2, ...], "seconds": 2}. The cues are
// issued together in the view's first frame ("percent" 0 to 1000, default
// 100; "delay" 0 to 60 seconds, default 0); each layer (0 to 15) gets a
// coloured quad living "seconds" (0.1 to 60, default 2). Once every test
// effect and delayed cue has ended, the view logs how often each cue name
// reached the sound layer ("cue ef064 played 2 times"), calls ClearEffects
// and logs "table empty" when the table and every kind count are empty.
#pragma once

namespace effects {

// Makes the kind known to the development view; the program's start-up
// calls it once.
void RegisterEffectsViewKind();

}  // namespace effects
