// Meshes: a vertex buffer, an index buffer and one attribute (material
// number) per face, described by format bits or a vertex declaration, with
// the attribute table that groups the faces of each attribute for drawing.
// Skin information lives in skin.h.
//
// Threads: creating a mesh, cloning it and locking its buffers are safe on
// any thread (the GPU layer allows buffers to be made and locked anywhere);
// one mesh is used by one thread at a time. draw_subset draws, and so runs
// on the main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/gpu.h"

namespace platform::mesh {

using gpu::result_t;
using gpu::vertex_element_t;

// Creation options: where the buffers live and how they are used.
namespace mesh_option {
constexpr std::uint32_t bits32 = 0x1, donotclip = 0x2, points = 0x4, rtpatches = 0x8, npatches = 0x4000,
                        vb_systemmem = 0x10, vb_managed = 0x20, vb_writeonly = 0x40, vb_dynamic = 0x80,
                        vb_softwareprocessing = 0x8000, ib_systemmem = 0x100, ib_managed = 0x200,
                        ib_writeonly = 0x400, ib_dynamic = 0x800, ib_softwareprocessing = 0x10000,
                        use_hw_only = 0x2000;
constexpr std::uint32_t systemmem = 0x110, managed = 0x220, writeonly = 0x440, dynamic = 0x880,
                        softwareprocessing = 0x18000;
}  // namespace mesh_option

// Faces [face_start, face_start + face_count) carry `attrib_id` and use the
// vertices [vertex_start, vertex_start + vertex_count).
struct attribute_range_t {
    std::uint32_t attrib_id = 0, face_start = 0, face_count = 0, vertex_start = 0, vertex_count = 0;
};

// An adjacency entry with no neighbour across that edge.
constexpr std::uint32_t no_neighbour = 0xFFFFFFFFu;

class mesh_t;

// A mesh of `faces` triangles over `vertices` vertices, all zero. Without
// mesh_option::bits32 the indices are 16-bit, and more than 65,536
// vertices (indices 0 to 65,535) is refused with invalid_call: 16-bit
// indices cannot address them. invalid_call also for no faces or vertices and for a format or
// declaration that the device cannot take.
result_t create_mesh_fvf(std::uint32_t faces, std::uint32_t vertices, std::uint32_t options, std::uint32_t fvf,
                         gpu::device_t& device, std::shared_ptr<mesh_t>& out);
result_t create_mesh(std::uint32_t faces, std::uint32_t vertices, std::uint32_t options,
                     const vertex_element_t* declaration, gpu::device_t& device, std::shared_ptr<mesh_t>& out);

class mesh_t {
public:
    // The format bits, or 0 when the declaration has no format equal to it.
    std::uint32_t fvf() const { return fvf_; }
    // The declaration, end element included, into `out` (max_decl_length).
    result_t declaration(vertex_element_t* out) const;
    std::uint32_t options() const { return options_; }
    std::uint32_t vertex_count() const { return vertices_; }
    std::uint32_t face_count() const { return faces_; }
    std::uint32_t vertex_size() const { return vertex_size_; }
    gpu::device_t& device() const { return *device_; }

    // The whole buffer, locked until its unlock (one lock at a time).
    result_t lock_vertex_buffer(std::uint32_t flags, void*& data);
    result_t unlock_vertex_buffer();
    result_t lock_index_buffer(std::uint32_t flags, void*& data);
    result_t unlock_index_buffer();
    // One attribute per face.
    result_t lock_attribute_buffer(std::uint32_t flags, std::uint32_t*& data);
    result_t unlock_attribute_buffer();
    const std::shared_ptr<gpu::vertex_buffer_t>& vertex_buffer() const { return vertex_buffer_; }
    const std::shared_ptr<gpu::index_buffer_t>& index_buffer() const { return index_buffer_; }

    // With `ranges` null, the number of entries into `count`; else every
    // entry into `ranges` (room for the count) and the count into `count`
    // when it is not null.
    result_t attribute_table(attribute_range_t* ranges, std::uint32_t* count) const;
    // Replaces the table. invalid_call for a range outside the mesh.
    result_t set_attribute_table(const attribute_range_t* ranges, std::uint32_t count);

    // Sorts the faces by attribute, keeping their order within an
    // attribute, and builds the attribute table with each attribute's
    // vertex range. Every output may be null. `adjacency_out` is the
    // adjacency (three per face) after the sort, from `adjacency_in` or,
    // without it, from generate_adjacency(0). `face_remap_out[new]` is the
    // face's old number. Vertices stay where they are, so
    // `vertex_remap_out` is the identity.
    result_t optimize_attribute_sort(const std::uint32_t* adjacency_in, std::uint32_t* adjacency_out,
                                     std::uint32_t* face_remap_out, std::uint32_t* vertex_remap_out);
    // Three entries per face: the face across edge (v0 v1), (v1 v2) and
    // (v2 v0), or no_neighbour. Vertices whose positions differ by at most
    // `epsilon` in each coordinate count as one.
    result_t generate_adjacency(float epsilon, std::uint32_t* adjacency) const;

    // A copy in another layout and other options. Each element of the new
    // layout takes the element of the same usage and index (floats widened
    // or narrowed, other types copied when equal); the rest is zero.
    // Indices, attributes and the attribute table are copied.
    result_t clone_mesh_fvf(std::uint32_t options, std::uint32_t fvf, gpu::device_t& device,
                            std::shared_ptr<mesh_t>& out) const;
    result_t clone_mesh(std::uint32_t options, const vertex_element_t* declaration, gpu::device_t& device,
                        std::shared_ptr<mesh_t>& out) const;

    // Sets the stream, the indices and the format or declaration on the
    // device, then draws the faces of attribute `attrib_id`: the table's
    // range for it, or without a table each run of faces carrying it. Main
    // thread only.
    result_t draw_subset(std::uint32_t attrib_id);

private:
    friend result_t create_mesh_fvf(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, gpu::device_t&,
                                    std::shared_ptr<mesh_t>&);
    friend result_t create_mesh(std::uint32_t, std::uint32_t, std::uint32_t, const vertex_element_t*,
                                gpu::device_t&, std::shared_ptr<mesh_t>&);
    // Both creations: `fvf` 0 takes the declaration.
    static result_t make(std::uint32_t faces, std::uint32_t vertices, std::uint32_t options, std::uint32_t fvf,
                         const vertex_element_t* declaration, gpu::device_t& device, std::shared_ptr<mesh_t>& out);
    mesh_t() = default;
    // Indices of face f, read from the locked or unlocked index data.
    void face_indices(const void* indices, std::uint32_t f, std::uint32_t out[3]) const;
    result_t draw_range(std::uint32_t face_start, std::uint32_t face_count);

    gpu::device_t* device_ = nullptr;  // outlives its meshes
    std::uint32_t options_ = 0, fvf_ = 0, faces_ = 0, vertices_ = 0, vertex_size_ = 0;
    std::vector<vertex_element_t> elements_;  // end element included
    std::shared_ptr<gpu::vertex_declaration_t> gpu_declaration_;
    std::shared_ptr<gpu::vertex_buffer_t> vertex_buffer_;
    std::shared_ptr<gpu::index_buffer_t> index_buffer_;
    std::vector<std::uint32_t> attributes_;
    bool attributes_locked_ = false;
    std::vector<attribute_range_t> table_;
};

}  // namespace platform::mesh

namespace platform::mesh {

struct x_material_t;

// Every mesh of an X file as one mesh, as the plain (non-hierarchy) mesh
// loader makes it: each mesh's vertices are placed by the transforms of the
// frames above it (normals turned and normalised), the meshes follow in file
// order (a frame's meshes, then its children), their materials are appended
// in that order and each face's attribute id moves past the materials of
// the meshes before it. The vertices hold the position, then a normal, a
// colour and texture coordinate sets when any mesh has them (zero, white
// and zero for a mesh that lacks them); DeclData elements are not kept. The
// faces are sorted by attribute, so the mesh has its attribute table. A
// file with no material list anywhere gives no materials (every face
// attribute 0); otherwise a mesh without one has one white material. More
// vertices than 16-bit indices reach is refused with invalid_call unless
// `options` asks for 32-bit indices; a file without meshes is e_fail. On
// failure `out` is null, `materials` empty and `error` says why.
[[nodiscard]] result_t load_mesh_from_x_in_memory(std::span<const std::uint8_t> file, std::uint32_t options,
                                                  gpu::device_t& device, std::vector<x_material_t>& materials,
                                                  std::shared_ptr<mesh_t>& out, std::string* error = nullptr);

}  // namespace platform::mesh

// Picking against a mesh (mesh_intersect.cpp).
namespace platform::mesh {

// The nearest face of attribute `attrib_id` that the ray from `origin`
// along `direction` meets (from either side, t ≥ 0, any length), by the
// positions in the first three floats of each vertex.
struct subset_hit_t {
    bool hit = false;
    std::uint32_t face = 0;
    float u = 0, v = 0;    // the point is math::barycentric(corner 0, 1, 2, u, v)
    float distance = 0;    // in units of `direction`
};
// ok with `out` filled (hit false when no face is met); invalid_call when a
// buffer of the mesh is locked already.
result_t intersect_subset(mesh_t& mesh, std::uint32_t attrib_id, const math::vector3_t& origin,
                          const math::vector3_t& direction, subset_hit_t& out);
// The three vertex indices of face `face` and their positions.
result_t face_corners(mesh_t& mesh, std::uint32_t face, math::vector3_t (&corners)[3]);

}  // namespace platform::mesh
