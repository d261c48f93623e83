// The live puppets in the development view (`--view NAME`): an entry of kind
// "puppets" loads a field and its walkable ground as a battle does and
// stands live puppets on it, advanced by the scene's advancer container and
// drawn by its render container, so that requests, one-shots, shadows,
// trails and slow motion can be watched in the running program.
//
// The entry: {"kind": "puppets", "file": "mesh\\map\\field01.x",
// "definition": "mesh\\map\\field01_env.txt", "puppets": [{"puppet":
// "FIGURE", "puppet_kind": "M", "scale": 1, "x": -3, "z": 0, "one_shot":
// "WAVE", "after": 1, "shadow": 1, "trail": {"after": 3, "rate": 1, "slow":
// 0.5, "hold": 2, "sway": 2}}]}. Each puppet stands at the camera's look-at
// point moved by (x, 0, z) and is requested "STAND" (looping) in the first
// frame; "after" seconds later (0 to 60, default 1) it plays "one_shot"
// once. A "shadow" size above 0 gives it a blob shadow on the ground at the
// battle's starting strength. A "trail" starts, "after" seconds into the
// view, an after-image trail at "rate" under slow motion towards "slow",
// held for "hold" seconds while the puppet sways "sway" units to each side;
// the trail ends when the time scale is back to 1.
//
// It logs "<name> requested STAND", "<name> plays <one_shot> once" (or
// "<name> cannot play <one_shot>"), "<name> back to STAND" when the top
// request plays again after the one-shot, "<name> shadow alpha <a>" after
// the first drawing that gave the shadow an alpha, "<name> leaves a trail at
// rate <r> under slow motion <s>" and "time scale back to 1".
#pragma once

namespace orvik::puppet {

// Makes the kind known to the development view.
void RegisterPuppetViewKind();

}  // namespace orvik::puppet
