// What the mesh loader reads from an X file and its names before any device
// work: the material-name pre-pass, the texture and material names carried
// in a texture file name, the names of the files beside a mesh, and the
// game's three kinds of user data (top-level transform, animation event
// table, per-mesh material names).
//
// User data comes from files, so every decoder checks each read against the
// size of the data; data that does not fit gives a failure result that the
// loader logs and then ignores, never a read past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/math.h"
#include "platform/xfile.h"

namespace graphics {

// The type GUIDs of the game's own templates.
namespace mesh_tid {
platform::xfile::guid_t top_level_transform();  // nine floats
platform::xfile::guid_t event_table();          // set name, then an event table
platform::xfile::guid_t mesh_material_name();   // count, then packed names
}  // namespace mesh_tid

// The template text the pre-pass registers for the per-mesh names.
extern const std::string_view mesh_material_name_template;

// The result of the material-name pre-pass: entry 0 has the empty mesh name
// and holds the materials defined at the top level of the file; each Mesh
// adds an entry under its name.
struct MaterialNameList {
    struct entry_t {
        std::string mesh_name;
        std::vector<std::string> material_names;
    };
    std::vector<entry_t> entries;
};

// The pre-pass over a whole X file in memory (`AllocateHierarchy::
// LoadMaterialNames`). Entry 0 is appended once the file has been read;
// then every top-level object is visited in order and, recursively, the
// children of Frame, Mesh and MeshMaterialList objects:
// - a Mesh appends an entry named after it;
// - a Material, inline or referenced, appends its name to the last entry;
//   an unnamed one takes the name at the same position in entry 0 when
//   entry 0 holds at least as many names as the last entry now does.
// Referenced objects are never walked into (references may form cycles).
// A failure is logged as "AllocateHierarchy::LoadMaterialNames" with the
// result's name, ends the pre-pass and is returned; the list keeps what was
// filled so far (nothing, when the file could not be read).
platform::hr::result_t LoadMaterialNames(std::span<const std::uint8_t> file, MaterialNameList& list);

// The texture and material named by a material's texture file name.
struct MaterialTextureName {
    std::optional<std::u16string> texture_path;  // none: the material has no texture
    std::optional<std::string> material_name;    // none: no "#" in the name
};

// The file-name part of the texture file name is taken first. With a "#" in
// it, the text after the "#" without its extension names the material, and
// the texture file is the text before the "#" with that extension
// ("rock#wet.png" gives rock.png and wet); a name that begins with "#" gives
// only the material. The texture path is the object's path with its file
// name replaced; without an object path, the folder text is used the same
// way; without either, the bare file name. The texture file name is in the
// calling thread's ANSI code page. An empty path or folder counts as none.
MaterialTextureName SplitTextureFileName(std::string_view texture_file_name, std::u16string_view object_path,
                                         std::u16string_view folder);

// Mesh companion names. Paths are game paths ('\' or '/' separators).
// The path with its extension replaced by "txt" (added when it has none).
std::u16string MakeExtendFileName(std::u16string_view path);
// The path with "_grass" appended to its file name, before the extension.
std::u16string MakeGrassMeshName(std::u16string_view path);
// The drive and folder of a with the file name and extension of b.
std::u16string CombineFolderAndName(std::u16string_view a, std::u16string_view b);

// One event of an animation set: its time in the set's source ticks, its
// kind (0 a sound, whose value is the sound number in the file; other kinds
// go to the object's event callback) and its value.
struct AnimationEvent {
    std::uint32_t time = 0;
    std::uint32_t kind = 0;
    std::uint32_t value = 0;
};

// The events of one animation set, with the playback type that replaces the
// set's own (0 loop, 1 once, 2 ping-pong).
struct AnimationEventTable {
    std::uint32_t playback_type = 0;
    std::vector<AnimationEvent> events;
};

// Top-level transform: nine floats (scale X Y Z, rotation X Y Z in degrees,
// translation X Y Z) give Scaling × RotationY × RotationX × RotationZ ×
// Translation. Fewer than 36 bytes give D3DXFERR_BADVALUE and leave `base`.
platform::hr::result_t DecodeTopLevelTransform(std::span<const std::uint8_t> data, platform::math::matrix_t& base);

// Event table: a set name whose NUL must lie inside the data, then the
// playback type, the event count and count × {time, kind, value}, all
// inside the data; else D3DXFERR_BADVALUE and nothing is given.
platform::hr::result_t DecodeEventTable(std::span<const std::uint8_t> data, std::string& set_name,
                                        AnimationEventTable& table);

// Per-mesh material names: a count n, then NUL-terminated names packed one
// after another. Gives the first names, at most n, that lie wholly inside
// the data (a name without its NUL inside ends the list); the caller
// replaces its first min(names, materials) material names. Fewer than 4
// bytes give E_FAIL.
platform::hr::result_t DecodeMeshMaterialNames(std::span<const std::uint8_t> data, std::vector<std::string>& names);

}  // namespace graphics
