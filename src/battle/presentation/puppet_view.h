// The live puppets in the development view (`--view NAME`): an entry of kind
// "puppets" loads a field as a battle does and stands a live puppet on it,
// advanced by the scene's advancer container and drawn by its render
// container, so that requests, one-shots and their follow-ups can be
// watched in the running program.
//
// The entry: {"kind": "puppets", "file": "mesh\\map\\field01.x",
// "definition": "mesh\\map\\field01_env.txt", "puppet": "FIGURE",
// "puppet_kind": "M", "scale": 1, "one_shot": "WAVE", "after": 1}. The
// puppet stands at the camera's look-at point and is requested "STAND"
// (looping) in the first frame; "after" seconds later (0 to 60, default 1)
// it plays "one_shot" once. It logs "<name> requested STAND", "<name> plays
// <one_shot> once" (or "<name> cannot play <one_shot>") and, when the top
// request plays again after the one-shot, "<name> back to STAND".
#pragma once

namespace orvik::puppet {

// Makes the kind known to the development view.
void RegisterPuppetViewKind();

}  // namespace orvik::puppet
