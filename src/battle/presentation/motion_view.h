// A motion in the development view (`--view NAME`): an entry of kind
// "motion" loads a field and its terrain as a battle does, stands two view
// units on it, plays an action's motion script from the first (the user) at
// the second (the sufferer), which the action pushes to another cell, and
// then walks the user along a path, so that the motion commands, the
// reactions and the unit mover can be watched in the running program.
//
// The entry: {"kind": "motion", "file": "mesh\\map\\field01.x",
// "definition": "mesh\\map\\field01_env.txt", "stage": 1, "action":
// 536870913, "after": 0.5,
// "user": {"key": 1, "race": 1, "cell": [3, 3], "direction": 1},
// "sufferer": {"key": 16777232, "race": 536871425, "cell": [4, 3],
// "direction": 3, "pushed_to": [5, 3], "collision_damage": 12},
// "walk": [[3, 3], [2, 3], [1, 3]]}. "stage" names the terrain record; the
// motion starts "after" seconds into the view with a relocation record of
// the sufferer made by hand: pushed to "pushed_to" and, with a
// "collision_damage", stopped against something there. "walk" lists the
// cells of the path from the user's cell on.
//
// It logs "attack <id> from #<user> at #<sufferer>", "attack ended" when the
// motion has ended with "#<sufferer> stands at <x>,<y>", the cell its puppet
// stands on then, and "walk ended at <x>,<y>" with the cell the user's
// puppet stands on when the walk has ended.
#pragma once

namespace orvik::Battle::View {

// Makes the kind known to the development view.
void RegisterMotionViewKind();

}  // namespace orvik::Battle::View
