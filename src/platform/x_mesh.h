// Meshes and frames of a loaded X file, decoded into plain data: what the
// system's mesh loader made of a `Mesh` data object (split vertices,
// triangles, materials, skin weights) and of a whole file (the frame tree,
// the user data the load callbacks receive). No device and no GPU types: the
// mesh objects build their buffers from this.
//
// Every count and index is checked against the data it refers to; data that
// contradicts itself is refused with `invalid_data` and a message naming the
// mesh and what is wrong. Nothing here logs, allocates past a small multiple
// of the input, or reads outside an object's data. Since every part of a
// vertex is copied to each vertex split from it, a mesh may hold at most 8
// texture coordinate sets (the device's limit), 64 declared vertex elements
// (the device's declaration length) and 16 weights on one file vertex (more
// than any exporter writes); more are refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/math.h"
#include "platform/xfile.h"

namespace platform::xmesh {

using hr::result_t;

// The system's code for mesh data that contradicts itself.
inline constexpr result_t invalid_data = static_cast<result_t>(0x88760B59u);

inline constexpr std::uint32_t no_neighbour = 0xFFFFFFFFu;

struct rgba_t {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const rgba_t&) const = default;
};
struct rgb_t {
    float r = 0, g = 0, b = 0;
    bool operator==(const rgb_t&) const = default;
};

struct material_t {
    std::string name;  // the `Material` object's name; empty when unnamed
    rgba_t diffuse;    // faceColor
    float power = 0;
    rgb_t specular;
    rgb_t emissive;
    std::string texture;  // the TextureFilename text as written; empty for none
    bool operator==(const material_t&) const = default;
};

// One vertex element of a DeclData: the declaration's type, method, usage
// and usage index, as the file gives them.
struct vertex_element_t {
    std::uint32_t type = 0, method = 0, usage = 0, usage_index = 0;
    bool operator==(const vertex_element_t&) const = default;
};

struct skin_header_t {
    std::uint16_t max_weights_per_vertex = 0, max_weights_per_face = 0, bones = 0;
    bool operator==(const skin_header_t&) const = default;
};

// One SkinWeights: the bone's frame name, the final vertices it moves (a
// file vertex that was split names every vertex made from it, each with the
// same weight) and the offset matrix.
struct bone_t {
    std::string name;
    std::vector<std::uint32_t> vertices;
    std::vector<float> weights;
    math::matrix_t offset = math::matrix_t::identity();
    bool operator==(const bone_t&) const = default;
};

// A child data object that is not a standard part of its parent, handed to
// the user-data callbacks: its type, name and data as the template lays it
// out.
struct user_data_t {
    xfile::guid_t type;
    std::string name;
    std::vector<std::uint8_t> data;
    bool operator==(const user_data_t&) const = default;
};

struct mesh_data_t {
    std::string name;

    // The final vertices, all arrays of one length (or empty when the mesh
    // has no such part). File vertex i is final vertex i; a file vertex used
    // with more than one normal gives further vertices after them, in the
    // order the face corners first use them.
    std::vector<math::vector3_t> positions;
    std::vector<math::vector3_t> normals;
    std::vector<std::uint32_t> colors;  // ARGB; vertices the file does not list are white
    std::vector<std::vector<math::vector2_t>> texcoords;  // one set per MeshTextureCoords
    // DeclData: the elements and `element_dwords` dwords of them per vertex.
    std::vector<vertex_element_t> elements;
    std::uint32_t element_dwords = 0;
    std::vector<std::uint32_t> element_data;
    // The file vertex each final vertex stands for, taken once more through
    // VertexDuplicationIndices when the file has them; adjacency is built
    // over these.
    std::vector<std::uint32_t> point_reps;

    // Three vertex indices per triangle; faces of more corners are split as
    // fans (0, k, k + 1). One attribute id (material index) per triangle.
    std::vector<std::uint32_t> indices;
    std::vector<std::uint32_t> attributes;

    // At least one: a mesh without a MeshMaterialList gets one white material.
    std::vector<material_t> materials;

    std::optional<skin_header_t> skin_header;
    std::vector<bone_t> bones;  // in file order

    std::vector<user_data_t> user_data;  // non-standard children, in file order

    std::size_t vertex_count() const { return positions.size(); }
    std::size_t triangle_count() const { return attributes.size(); }
    // 16-bit indices reach 65,536 vertices; the loader refuses larger meshes
    // rather than cut their indices.
    bool needs_32bit_indices() const { return vertex_count() > 65536; }
    // Three values per triangle, the triangle across edge (k, k + 1), or
    // `no_neighbour`: two triangles are neighbours when an edge of each joins
    // the same two point representatives.
    std::vector<std::uint32_t> adjacency() const;

    bool operator==(const mesh_data_t&) const = default;
};

struct frame_t {
    std::string name;
    math::matrix_t transform = math::matrix_t::identity();  // FrameTransformMatrix
    std::vector<mesh_data_t> meshes;                         // inline or referenced, in file order
    std::vector<frame_t> children;                           // in file order; a referenced frame is not placed again
    std::vector<user_data_t> user_data;                      // for the frame-child callback
    bool operator==(const frame_t&) const = default;
};

struct scene_t {
    // The top-level frames in file order: the first is the root, the others
    // its siblings. A top-level mesh is placed as the loader places it: in an
    // unnamed frame of its own with an identity transform, at its place among
    // the top-level frames.
    std::vector<frame_t> frames;
    // Top-level data objects that are no frame, mesh, material, header,
    // animation or tick rate, in file order, for the top-level callback.
    std::vector<user_data_t> user_data;
    std::optional<std::uint32_t> ticks_per_second;  // AnimTicksPerSecond
    bool operator==(const scene_t&) const = default;
};

// `mesh` must be a `Mesh` data object (std::invalid_argument otherwise). On
// failure `out` is left empty.
[[nodiscard]] result_t decode_mesh(const xfile::object_t& mesh, mesh_data_t& out, std::string& error);
// Animation sets are not read here. On failure `out` is left empty.
[[nodiscard]] result_t decode_scene(const xfile::document_t& doc, scene_t& out, std::string& error);

}  // namespace platform::xmesh
