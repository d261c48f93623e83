// Loading a whole X file as a frame hierarchy: the frames, their mesh
// containers (meshes on the device with materials, adjacency and skin
// information) and an animation controller over the frames' matrices.
//
// The caller owns the records: it makes every frame and mesh container
// through its allocator (so it can keep fields of its own after the common
// part), and it sees the data objects the standard templates do not cover
// through its user-data reader, in three places: at the top level of the
// file, as a child of a frame, and as a child of a mesh.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/gpu.h"
#include "platform/xfile.h"

namespace platform::xmesh {
struct material_t;
}

namespace platform::anim {
class controller_t;
}

namespace platform::mesh {

class mesh_t;
class skin_info_t;
using hr::result_t;

// A material as the file gives it: the colours, and the texture file name
// as written (empty when the material names none).
struct x_material_t {
    gpu::material_t material;
    std::string texture_filename;
};
// The decoded material as the loaders hand it on: specular and emissive
// opaque, no ambient colour.
x_material_t to_x_material(const xmesh::material_t& from);

struct mesh_container_t;

// The common part of a frame. Matrices start as identity.
struct frame_t {
    std::string name;
    math::matrix_t transformation = math::matrix_t::identity();
    mesh_container_t* mesh_container = nullptr;
    frame_t* sibling = nullptr;
    frame_t* first_child = nullptr;
};

// The common part of a mesh container. The loader fills nothing here: the
// allocator copies what it keeps from the arguments of
// `create_mesh_container`.
struct mesh_container_t {
    std::string name;
    std::shared_ptr<mesh_t> mesh;
    std::vector<x_material_t> materials;
    std::vector<std::uint32_t> adjacency;  // three per face
    std::shared_ptr<skin_info_t> skin_info;
    mesh_container_t* next = nullptr;
};

// Makes and destroys the records of a hierarchy.
class allocate_hierarchy_t {
public:
    virtual ~allocate_hierarchy_t() = default;
    virtual result_t create_frame(std::string_view name, frame_t*& out) = 0;
    // The mesh is loaded on the device; the adjacency has three entries per
    // face (0xFFFFFFFF where an edge has no neighbour); the skin information
    // is null for a mesh without skin weights.
    virtual result_t create_mesh_container(std::string_view name, const std::shared_ptr<mesh_t>& mesh,
                                           std::span<const x_material_t> materials,
                                           std::span<const std::uint32_t> adjacency,
                                           const std::shared_ptr<skin_info_t>& skin_info, mesh_container_t*& out) = 0;
    virtual result_t destroy_frame(frame_t* frame) = 0;
    virtual result_t destroy_mesh_container(mesh_container_t* container) = 0;
};

// Sees the data objects of the file that no standard template covers.
class load_user_data_t {
public:
    virtual ~load_user_data_t() = default;
    // `type` is the data object's template GUID, `data` its bytes as the
    // template lays them out.
    virtual result_t load_top_level_data(const xfile::guid_t& type, std::span<const std::uint8_t> data) = 0;
    virtual result_t load_frame_child_data(frame_t* frame, const xfile::guid_t& type,
                                           std::span<const std::uint8_t> data) = 0;
    virtual result_t load_mesh_child_data(mesh_container_t* container, const xfile::guid_t& type,
                                          std::span<const std::uint8_t> data) = 0;
};

// Loads the file's frames, meshes and animation. `options` are the mesh
// option bits of mesh.h for every mesh made. The controller is null when
// the file has no animation sets. On failure everything made so far is
// destroyed through the allocator, `root` is null and `error` says why.
// A mesh of more vertices than 16-bit indices reach is refused unless
// `options` asks for 32-bit indices.
//
// The file is read and decoded whole before the first record is made, so
// bad data fails without a call to the allocator. The first top-level frame
// (or top-level mesh, in an unnamed frame of its own) is the root, the
// others its siblings; children, siblings and the containers of a frame
// keep file order. A frame's user data come after its meshes and children,
// the top-level data in file order among the frames. A failing allocator
// or user-data call ends the load with its result: a reader that means to
// skip bad data answers S_OK.
//
// A mesh's vertices hold the position, then the normal, colour and texture
// coordinate sets the file gives, then its DeclData elements (which take the
// place of a part of the same usage and index); the mesh is made by format
// when one describes that layout, else by declaration. Its faces are sorted
// by attribute, so the mesh has its attribute table; the adjacency handed
// to the allocator is the sorted one. A mesh with skin weights gets skin
// information over the mesh's layout with the bones in file order.
//
// The controller has an output for every named frame's matrix, the sets in
// file order, two tracks (the first set on track 0, enabled with weight and
// speed 1; track 1 without a set and disabled) and room for 64 keyed
// events; it has been advanced by 0, so the frames hold the first pose.
[[nodiscard]] result_t load_mesh_hierarchy_from_x_in_memory(std::span<const std::uint8_t> file, std::uint32_t options,
                                                            gpu::device_t& device, allocate_hierarchy_t& allocator,
                                                            load_user_data_t* user_data, frame_t*& root,
                                                            std::shared_ptr<anim::controller_t>& controller,
                                                            std::string* error = nullptr);

// Destroys a hierarchy (frames, siblings, children and containers) through
// the allocator.
result_t frame_destroy(frame_t* root, allocate_hierarchy_t& allocator);
// The first frame of that exact name (frame, siblings, children), or null.
frame_t* frame_find(frame_t* root, std::string_view name);
// Registers every named frame's transformation matrix as an animation
// output of the controller.
result_t frame_register_named_matrices(frame_t* root, anim::controller_t& controller);

}  // namespace platform::mesh
