// The development view's field entries:
//   {"kind": "field", "file": "mesh\\map\\field01.x", "definition": "mesh\\map\\field01_env.txt"}
// A scene core with a 3D layer replaces its field as a battle does: the
// layer asks the field map service for its map, the definition text is read
// into the layer's environment and the X file is loaded with its extension
// text. Logs "\"<file>\" loaded, feature mask 0x<mask>"; each frame the
// field's models are updated and the field drawn through the layer's map.
#pragma once

#include <string>

#include "olib/layer_3d.h"

namespace graphics {

void RegisterFieldViewKind();

// What loading a field into a 3D layer's new field gave.
struct field_load_t {
    bool definition_read = false;  // false: the definition kept its defaults
    CModel* model = nullptr;       // the field map's model; null when none was placed
};

// Loads a field as the battle and the development view both do: the
// definition text into the layer's environment (its defaults when the path
// is empty or the text cannot be read), then the X file with its extension
// text as the model of the layer's field map. An empty field path, or a
// layer without a field map, places nothing. The model stays the map's;
// a caller that keeps it takes its own reference.
field_load_t LoadFieldInto(orvik::core::field_work_t& work, const std::u16string& definition_path,
                           const std::u16string& field_path);

}  // namespace graphics
