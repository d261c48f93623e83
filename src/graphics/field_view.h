// The development view's field entries:
//   {"kind": "field", "file": "mesh\\map\\field01.x", "definition": "mesh\\map\\field01_env.txt"}
// A scene core with a 3D layer replaces its field as a battle does: the
// layer asks the field map service for its map, the definition text is read
// into the layer's environment and the X file is loaded with its extension
// text. Logs "\"<file>\" loaded, feature mask 0x<mask>"; each frame the
// field's models are updated and the field drawn through the layer's map.
#pragma once

namespace graphics {

void RegisterFieldViewKind();

}  // namespace graphics
