// The plain X-file mesh load: the whole file's meshes merged into one.
#include <cstring>

#include "platform/mesh.h"
#include "platform/mesh_hierarchy.h"
#include "platform/x_mesh.h"

namespace platform::mesh {

namespace {

// A decoded mesh and where the frames above it place it.
struct placed_t {
    // Points into the decoded scene, so the scene must stay alive and unchanged while the list is
    // used.
    const xmesh::mesh_data_t* mesh;
    math::matrix_t world;
};

// Walks the tree depth first and appends one entry for each mesh, which fixes the order of
// vertices, faces and materials in the merged mesh.
void collect(const xmesh::frame_t& frame, const math::matrix_t& parent, std::vector<placed_t>& out) {
    // Row vectors: the frame's own transform first, then its parent's.
    const math::matrix_t world = frame.transform * parent;
    for (const auto& m : frame.meshes) out.push_back({&m, world});
    for (const auto& c : frame.children) collect(c, world, out);
}

constexpr std::uint32_t max_texcoord_sets = 8;

// Whether the object or anything inside it is a material list; references
// are passed over, their objects are reached where they stand.
bool holds_material_list(const xfile::object_t& object) {
    if (object.type() == xfile::tid::mesh_material_list()) return true;
    for (std::size_t i = 0; i < object.child_count(); ++i)
        if (!object.child_is_reference(i) && holds_material_list(object.child(i))) return true;
    return false;
}

}  // namespace

result_t load_mesh_from_x_in_memory(std::span<const std::uint8_t> file, std::uint32_t options, gpu::device_t& device,
                                    std::vector<x_material_t>& materials, std::shared_ptr<mesh_t>& out,
                                    std::string* error) {
    // Both outputs start empty, and out is set only when everything has succeeded. fail clears
    // materials again, because that list fills up along the way.
    out.reset();
    materials.clear();
    std::string message;
    const auto fail = [&](result_t r) {
        if (error) *error = message;
        materials.clear();
        return r;
    };

    xfile::templates_t templates;
    xfile::document_t doc;
    if (const result_t r = xfile::load(templates, file, doc, message); hr::failed(r)) return fail(r);
    xmesh::scene_t scene;
    if (const result_t r = xmesh::decode_scene(doc, scene, message); hr::failed(r)) return fail(r);

    // A file without any material list has no materials at all (every face
    // attribute 0); the decoder's default material stands in only beside
    // meshes that have their own.
    bool materials_listed = false;
    for (std::size_t i = 0; i < doc.count() && !materials_listed; ++i) materials_listed = holds_material_list(doc.object(i));

    std::vector<placed_t> placed;
    for (const auto& f : scene.frames) collect(f, math::matrix_t::identity(), placed);
    if (placed.empty()) {
        message = "the file holds no mesh";
        return fail(hr::e_fail);
    }

    // The merged layout: every part that any mesh has.
    std::uint64_t vertices = 0, faces = 0;
    // A part that one mesh has and another lacks is kept, and the write loop fills in a default
    // for the mesh without it.
    bool normals = false, colours = false;
    std::uint32_t sets = 0;
    for (const auto& p : placed) {
        vertices += p.mesh->vertex_count();
        faces += p.mesh->triangle_count();
        normals |= !p.mesh->normals.empty();
        colours |= !p.mesh->colors.empty();
        sets = std::max(sets, std::uint32_t(p.mesh->texcoords.size()));
    }
    // Further sets that a mesh gives are left out of the merged mesh.
    sets = std::min(sets, max_texcoord_sets);
    // Cutting the indices to 16 bits would scramble the mesh.
    if (vertices > 65536 && !(options & mesh_option::bits32)) {
        // The highest index for 65536 vertices is 65535, which still fits 16 bits, so only a
        // larger count is refused.
        message = "its " + std::to_string(vertices) + " vertices need 32-bit indices, and the load did not ask for them";
        return fail(gpu::invalid_call);
    }
    // The totals are 64-bit so that they can exceed this limit without wrapping; the casts to 32
    // bits below depend on the test.
    if (vertices > 0xFFFFFFFFu || faces > 0xFFFFFFFFu) {
        message = "the file holds more vertices or faces than a mesh can";
        return fail(gpu::invalid_call);
    }
    // The write loop has to follow the order this format lays out: position, normal, diffuse
    // colour, texture coordinates. With normals, colours and one set a vertex takes 12 + 12 + 4 +
    // 8 = 36 bytes.
    std::uint32_t fvf = gpu::fvf::xyz | (sets << gpu::fvf::texcount_shift);
    if (normals) fvf |= gpu::fvf::normal;
    if (colours) fvf |= gpu::fvf::diffuse;
    std::shared_ptr<mesh_t> mesh;
    if (const result_t r = create_mesh_fvf(std::uint32_t(faces), std::uint32_t(vertices), options, fvf, device, mesh);
        hr::failed(r)) {
        message = "the device did not make a mesh of " + std::to_string(vertices) + " vertices and " +
                  std::to_string(faces) + " faces";
        return fail(r);
    }

    void* vdata = nullptr;
    void* idata = nullptr;
    std::uint32_t* attributes = nullptr;
    result_t r = mesh->lock_vertex_buffer(0, vdata);
    if (hr::succeeded(r)) r = mesh->lock_index_buffer(0, idata);
    if (hr::succeeded(r)) r = mesh->lock_attribute_buffer(0, attributes);
    if (hr::failed(r)) {
        message = "the merged mesh's buffers did not lock";
        return fail(r);
    }
    const std::uint32_t size = mesh->vertex_size();
    auto* v = static_cast<std::uint8_t*>(vdata);
    // Count the vertices and faces written by earlier meshes. If the first mesh has 4 vertices and
    // 2 faces, index 0 of the second becomes 4, and its first index goes into slot 6.
    std::uint32_t base = 0, face = 0;
    for (const auto& p : placed) {
        const xmesh::mesh_data_t& m = *p.mesh;
        for (std::size_t i = 0; i < m.vertex_count(); ++i, v += size) {
            std::uint8_t* at = v;
            // The merged mesh has no frames, so each placement is baked into the vertices here.
            const math::vector3_t pos = math::transform_coord(m.positions[i], p.world);
            std::memcpy(at, &pos, 12);
            at += 12;
            if (normals) {
                // Normalized again because the matrix may scale; a mesh without normals gets zero
                // vectors.
                const math::vector3_t n =
                    m.normals.empty() ? math::vector3_t{0, 0, 0} : math::normalize(math::transform_normal(m.normals[i], p.world));
                std::memcpy(at, &n, 12);
                at += 12;
            }
            if (colours) {
                // Opaque white for a mesh without colours.
                const std::uint32_t c = m.colors.empty() ? 0xFFFFFFFFu : m.colors[i];
                std::memcpy(at, &c, 4);
                at += 4;
            }
            for (std::uint32_t s = 0; s < sets; ++s, at += 8) {
                const math::vector2_t t = s < m.texcoords.size() ? m.texcoords[s][i] : math::vector2_t{0, 0};
                std::memcpy(at, &t, 8);
            }
        }
        for (std::size_t i = 0; i < m.indices.size(); ++i) {
            const std::uint32_t index = base + m.indices[i];
            if (options & mesh_option::bits32)
                static_cast<std::uint32_t*>(idata)[face * 3 + i] = index;
            else
                static_cast<std::uint16_t*>(idata)[face * 3 + i] = std::uint16_t(index);
        }
        // Each mesh numbers its materials from 0, so its attributes are shifted past the materials
        // of earlier meshes: after a mesh with 2 materials, attribute 1 becomes 3. The value must
        // be taken before this mesh's own materials are appended.
        const auto first_material = std::uint32_t(materials.size());
        for (std::size_t f = 0; f < m.triangle_count(); ++f)
            attributes[face + f] = materials_listed ? first_material + m.attributes[f] : 0;
        if (materials_listed)
            for (const auto& mat : m.materials) materials.push_back(to_x_material(mat));
        base += std::uint32_t(m.vertex_count());
        face += std::uint32_t(m.triangle_count());
    }
    r = mesh->unlock_vertex_buffer();
    if (hr::succeeded(r)) r = mesh->unlock_index_buffer();
    if (hr::succeeded(r)) r = mesh->unlock_attribute_buffer();
    // The sort groups faces by attribute across the merged meshes, so it waits until the last of
    // them is written. No adjacency goes in or comes out.
    if (hr::succeeded(r)) r = mesh->optimize_attribute_sort(nullptr, nullptr, nullptr, nullptr);
    if (hr::failed(r)) {
        message = "the merged mesh could not be finished";
        return fail(r);
    }
    out = std::move(mesh);
    return hr::s_ok;
}

}  // namespace platform::mesh
