// Skin information: the bones of a skinned mesh, each with its name, its
// offset matrix and the vertices it moves with their weights, and the
// software skinning that moves a copy of the vertices by the bones.
//
// Threads: update_skinned_mesh only reads the skin, so several threads may
// skin with one skin at once while nobody changes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mesh.h"

namespace platform::mesh {

class skin_info_t;

// A skin for `vertices` vertices of the format or declaration and `bones`
// bones, every bone without name or influences and with an identity
// offset. invalid_call for a format or declaration with no position.
result_t create_skin_info_fvf(std::uint32_t vertices, std::uint32_t fvf, std::uint32_t bones,
                              std::shared_ptr<skin_info_t>& out);
result_t create_skin_info(std::uint32_t vertices, const vertex_element_t* declaration, std::uint32_t bones,
                          std::shared_ptr<skin_info_t>& out);

class skin_info_t {
public:
    std::uint32_t num_bones() const { return std::uint32_t(bones_.size()); }

    // invalid_call for a bone past the last.
    result_t set_bone_name(std::uint32_t bone, const std::string& name);
    // Null for a bone past the last or one without a name.
    const char* bone_name(std::uint32_t bone) const;
    result_t set_bone_offset_matrix(std::uint32_t bone, const gpu::matrix_t& offset);
    // Null for a bone past the last.
    const gpu::matrix_t* bone_offset_matrix(std::uint32_t bone) const;

    // Replaces the vertices the bone moves and their weights. invalid_call
    // for a bone past the last, or a vertex past the skin's vertex count.
    result_t set_bone_influence(std::uint32_t bone, std::uint32_t count, const std::uint32_t* vertices,
                                const float* weights);
    // Copies them into arrays of num_bone_influences(bone) entries.
    result_t bone_influence(std::uint32_t bone, std::uint32_t* vertices, float* weights) const;
    std::uint32_t num_bone_influences(std::uint32_t bone) const;
    // The most bones moving one vertex.
    result_t max_vertex_influences(std::uint32_t& out) const;

    // The vertex layout the skinning reads and writes. invalid_call for one
    // without a position.
    result_t set_fvf(std::uint32_t fvf);
    result_t set_declaration(const vertex_element_t* declaration);
    std::uint32_t fvf() const { return fvf_; }  // 0 when the declaration has none
    result_t declaration(vertex_element_t* out) const;

    result_t clone(std::shared_ptr<skin_info_t>& out) const;

    // Every destination vertex becomes its source vertex; then the position
    // (and the normal, when the layout has one, renormalised) of each vertex
    // that bones move is the weighted sum of it moved by each of its bones.
    // Normals move by `bone_inverse_transposes`, or without them by the
    // inverse transposes of the bone transforms. A vertex no bone moves
    // keeps its source position. Source and destination may be the same.
    result_t update_skinned_mesh(const gpu::matrix_t* bone_transforms, const gpu::matrix_t* bone_inverse_transposes,
                                 const void* src_vertices, void* dst_vertices) const;

private:
    friend result_t create_skin_info_fvf(std::uint32_t, std::uint32_t, std::uint32_t, std::shared_ptr<skin_info_t>&);
    friend result_t create_skin_info(std::uint32_t, const vertex_element_t*, std::uint32_t,
                                     std::shared_ptr<skin_info_t>&);
    skin_info_t() = default;
    struct bone_t {
        std::string name;
        bool named = false;
        gpu::matrix_t offset = gpu::matrix_t::identity();
        std::vector<std::uint32_t> vertices;
        std::vector<float> weights;
    };
    struct influence_t {
        std::uint32_t bone;
        float weight;
    };
    // Bones by vertex: influences_[first_[v] .. first_[v + 1]).
    void index_influences();

    std::uint32_t vertices_ = 0, fvf_ = 0, vertex_size_ = 0;
    std::vector<vertex_element_t> elements_;  // end element included
    int position_ = -1, normal_ = -1;         // byte offsets, -1 absent
    std::vector<bone_t> bones_;
    std::vector<std::uint32_t> first_;
    std::vector<influence_t> influences_;
};

}  // namespace platform::mesh
