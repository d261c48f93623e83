// The development view's sprite entries:
//   {"kind": "sprite", "file": "gem", "animation": "sparkle", "x": 640, "y": 360}
//   {"kind": "sprite3d", "file": "gem3d", "animation": "rise", "x": 0, "y": 0, "z": 0}
// A 2D sprite is drawn at its screen point, a 3D one at its world point
// before a fixed camera. Each logs "\"<file>\" \"<animation>\" ended" when
// its animation ends.
#pragma once

namespace graphics {

void RegisterSpriteViewKinds();

}  // namespace graphics
