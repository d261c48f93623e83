// The development view's model entries:
//   {"kind": "model", "file": "mesh\\figure.x", "animation": "walk"}
// The X file is placed as a model at the world's origin before a fixed
// camera and light, its animation set played from the start; the models are
// updated each frame as the field's model update does (skinning through the
// pool, flushed at the end), and drawn whole. Each event of the set that
// reaches the object's owner is logged as "event <kind> <value> in
// \"<set>\"" (a set's final key, which carries no event, as "final key in
// \"<set>\"").
#pragma once

namespace graphics {

void RegisterModelViewKind();

}  // namespace graphics
