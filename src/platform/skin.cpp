// Skin information and software skinning.
#include "platform/skin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::mesh {

namespace {

using namespace gpu;

// Where the skinning reads the position and the normal, from the elements.
bool find_parts(const std::vector<vertex_element_t>& elements, int& position, int& normal) {
    // Only stream 0 and usage index 0 count. A position or normal of another type is passed over,
    // and -1 then marks it absent; when several match, the last one wins.
    position = normal = -1;
    for (const auto& e : elements) {
        if (is_decl_end(e)) break;
        if (e.stream != 0 || e.usage_index != 0) continue;
        if (e.usage == declusage::position && (e.type == decltype_::float3 || e.type == decltype_::float4))
            position = e.offset;
        if (e.usage == declusage::normal && e.type == decltype_::float3) normal = e.offset;
    }
    return position >= 0;
}

// The elements of a declaration up to and with its end; empty without one.
std::vector<vertex_element_t> copy_declaration(const vertex_element_t* declaration) {
    std::vector<vertex_element_t> out;
    if (!declaration) return out;
    // The search is bounded, so an array without an end element within max_decl_length gives an
    // empty result, which set_declaration rejects.
    for (std::size_t i = 0; i < max_decl_length; ++i) {
        out.push_back(declaration[i]);
        if (is_decl_end(declaration[i])) return out;
    }
    return {};
}

// Copies three floats bytewise, since an offset inside a vertex buffer need not be aligned for a
// float.
vector3_t read3(const std::uint8_t* at) {
    vector3_t v;
    std::memcpy(&v, at, 12);
    return v;
}

void write3(std::uint8_t* at, vector3_t v) { std::memcpy(at, &v, 12); }

// The inverse transpose of the matrix's upper 3x3, for normals.
matrix_t inverse_transpose(const matrix_t& m) {
    matrix_t inv;
    if (!math::inverse(m, inv)) return m;  // a flat bone: keep its own direction
    // The inverse is taken of the whole 4x4; for an affine matrix the transpose moves its
    // translation into the fourth column, out of the upper 3x3. A scale of 2 along x thus becomes
    // 0.5 for normals, which keeps them perpendicular to the stretched surface.
    return math::transpose(inv);
}

}  // namespace

result_t create_skin_info(std::uint32_t vertices, const vertex_element_t* declaration, std::uint32_t bones,
                          std::shared_ptr<skin_info_t>& out) {
    out.reset();
    // The constructor is private, so make_shared cannot reach it, while this friend function can.
    std::shared_ptr<skin_info_t> s(new skin_info_t());
    s->vertices_ = vertices;
    if (result_t r = s->set_declaration(declaration); r != ok) return r;
    s->bones_.resize(bones);
    // Even without influences the index needs its vertices + 1 zeros, because update_skinned_mesh
    // and max_vertex_influences read first_ for every vertex.
    s->index_influences();
    out = std::move(s);
    return ok;
}

result_t create_skin_info_fvf(std::uint32_t vertices, std::uint32_t fvf, std::uint32_t bones,
                              std::shared_ptr<skin_info_t>& out) {
    out.reset();
    vertex_element_t elements[max_decl_length];
    if (declaration_from_fvf(fvf, elements) != ok) return invalid_call;
    return create_skin_info(vertices, elements, bones, out);
}

result_t skin_info_t::set_bone_name(std::uint32_t bone, const std::string& name) {
    if (bone >= bones_.size()) return invalid_call;
    bones_[bone].name = name;
    // A flag of its own keeps an empty name apart from no name: bone_name gives "" for the first
    // and null for the second.
    bones_[bone].named = true;
    return ok;
}

const char* skin_info_t::bone_name(std::uint32_t bone) const {
    if (bone >= bones_.size() || !bones_[bone].named) return nullptr;
    return bones_[bone].name.c_str();
}

// The offset is only stored here. update_skinned_mesh does not read it, so a caller who wants it
// applied must multiply it into the bone transforms.
result_t skin_info_t::set_bone_offset_matrix(std::uint32_t bone, const matrix_t& offset) {
    if (bone >= bones_.size()) return invalid_call;
    bones_[bone].offset = offset;
    return ok;
}

const matrix_t* skin_info_t::bone_offset_matrix(std::uint32_t bone) const {
    return bone < bones_.size() ? &bones_[bone].offset : nullptr;
}

// Everything is checked before the bone changes, so a failed call leaves its old influences in
// place. A count of 0 clears them and allows null arrays. Each success rebuilds the index over all
// bones.
result_t skin_info_t::set_bone_influence(std::uint32_t bone, std::uint32_t count, const std::uint32_t* vertices,
                                         const float* weights) {
    if (bone >= bones_.size() || (count > 0 && (!vertices || !weights))) return invalid_call;
    // A vertex past the end would be written past the destination buffer.
    for (std::uint32_t i = 0; i < count; ++i)
        if (vertices[i] >= vertices_) return invalid_call;
    bones_[bone].vertices.assign(vertices, vertices + count);
    bones_[bone].weights.assign(weights, weights + count);
    index_influences();
    return ok;
}

result_t skin_info_t::bone_influence(std::uint32_t bone, std::uint32_t* vertices, float* weights) const {
    if (bone >= bones_.size()) return invalid_call;
    const auto& b = bones_[bone];
    if (!b.vertices.empty() && (!vertices || !weights)) return invalid_call;
    std::copy(b.vertices.begin(), b.vertices.end(), vertices);
    std::copy(b.weights.begin(), b.weights.end(), weights);
    return ok;
}

std::uint32_t skin_info_t::num_bone_influences(std::uint32_t bone) const {
    return bone < bones_.size() ? std::uint32_t(bones_[bone].vertices.size()) : 0;
}

result_t skin_info_t::max_vertex_influences(std::uint32_t& out) const {
    out = 0;
    // The difference of neighbouring starts is the number of influences on v; a vertex listed
    // twice by one bone counts twice.
    for (std::uint32_t v = 0; v < vertices_; ++v) out = std::max(out, first_[v + 1] - first_[v]);
    return ok;
}

result_t skin_info_t::set_fvf(std::uint32_t fvf) {
    vertex_element_t elements[max_decl_length];
    if (declaration_from_fvf(fvf, elements) != ok) return invalid_call;
    return set_declaration(elements);
}

// The new layout is worked out in locals first, so a rejected declaration leaves the old one in
// use. A declaration with no matching fvf is still accepted, with fvf_ set to 0.
result_t skin_info_t::set_declaration(const vertex_element_t* declaration) {
    auto elements = copy_declaration(declaration);
    int position = -1, normal = -1;
    if (elements.empty() || !find_parts(elements, position, normal)) return invalid_call;
    std::uint32_t fvf = 0;
    if (fvf_from_declaration(elements.data(), fvf) != ok) fvf = 0;
    elements_ = std::move(elements);
    fvf_ = fvf;
    position_ = position;
    normal_ = normal;
    vertex_size_ = decl_vertex_size(elements_.data(), 0);
    return ok;
}

// The array needs room for the end element too, max_decl_length entries at most.
result_t skin_info_t::declaration(vertex_element_t* out) const {
    if (!out) return invalid_call;
    std::copy(elements_.begin(), elements_.end(), out);
    return ok;
}

result_t skin_info_t::clone(std::shared_ptr<skin_info_t>& out) const {
    out.reset(new skin_info_t(*this));
    return ok;
}

// A counting sort by vertex. With 3 vertices, bone 0 moving 0 and 2 and bone 1 moving 2, the
// counts 0,1,0,2 add up to the starts 0,1,1,3: vertex 1 has no entries and vertex 2 has entries 1
// and 2. It must run after any change to the bones' vertices or weights.
void skin_info_t::index_influences() {
    first_.assign(std::size_t(vertices_) + 1, 0);
    for (const auto& b : bones_)
        for (std::uint32_t v : b.vertices) ++first_[v + 1];
    for (std::uint32_t v = 0; v < vertices_; ++v) first_[v + 1] += first_[v];
    influences_.resize(first_[vertices_]);
    // Write positions are kept in a copy, because first_ must still hold the starts afterwards.
    std::vector<std::uint32_t> next(first_.begin(), first_.end() - 1);
    for (std::uint32_t bone = 0; bone < bones_.size(); ++bone) {
        const auto& b = bones_[bone];
        for (std::size_t i = 0; i < b.vertices.size(); ++i) influences_[next[b.vertices[i]]++] = {bone, b.weights[i]};
    }
}

result_t skin_info_t::update_skinned_mesh(const matrix_t* bone_transforms, const matrix_t* bone_inverse_transposes,
                                          const void* src_vertices, void* dst_vertices) const {
    if (!src_vertices || !dst_vertices || (!bone_transforms && !bones_.empty())) return invalid_call;
    const auto* src = static_cast<const std::uint8_t*>(src_vertices);
    auto* dst = static_cast<std::uint8_t*>(dst_vertices);
    // Skinning in place needs no copy, and memcpy must not be given overlapping ranges, so the two
    // buffers are either the same or fully apart.
    if (src != dst) std::memcpy(dst, src, std::size_t(vertices_) * vertex_size_);
    std::vector<matrix_t> computed;
    const matrix_t* normals = bone_inverse_transposes;
    // Computed once per bone rather than per vertex, and skipped when the layout has no normal;
    // normals may then stay null, as it is never read.
    if (normal_ >= 0 && !normals) {
        computed.reserve(bones_.size());
        for (std::size_t b = 0; b < bones_.size(); ++b) computed.push_back(inverse_transpose(bone_transforms[b]));
        normals = computed.data();
    }
    for (std::uint32_t v = 0; v < vertices_; ++v) {
        if (first_[v] == first_[v + 1]) continue;
        const std::uint8_t* from = src + std::size_t(v) * vertex_size_;
        std::uint8_t* to = dst + std::size_t(v) * vertex_size_;
        // Read before writing: the destination may be the source.
        const vector3_t p = read3(from + position_);
        const vector3_t n = normal_ >= 0 ? read3(from + normal_) : vector3_t{};
        vector3_t position{}, normal{};
        // Weights are used as given and not scaled to a sum of 1. With p.x = 2, a bone that shifts
        // x by 4 at weight 0.75 and a still bone at 0.25 give 0.75 * 6 + 0.25 * 2 = 5.
        for (std::uint32_t i = first_[v]; i < first_[v + 1]; ++i) {
            const auto& [bone, weight] = influences_[i];
            const matrix_t& m = bone_transforms[bone];
            position = position + weight * vector3_t{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                                                     p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                                                     p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
            if (normal_ >= 0) normal = normal + weight * math::transform_normal(n, normals[bone]);
        }
        // Writes three floats, so the fourth of a float4 position keeps its source value.
        write3(to + position_, position);
        if (normal_ >= 0) {
            const float len = math::length(normal);
            // Opposed normals can cancel to zero length; the zero vector is then written as it is
            // instead of dividing by zero.
            write3(to + normal_, len > 0 ? normal * (1.0f / len) : normal);
        }
    }
    return ok;
}

}  // namespace platform::mesh
