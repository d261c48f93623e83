// X files from arbitrary bytes in any form, decoded into meshes and frames;
// every decoded index is checked against what it indexes, so a decoder that
// lets a bad count through stops here rather than in the mesh objects.
#include <cstdint>
#include <string>

#include "platform/x_mesh.h"

namespace {

namespace xm = platform::xmesh;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void check_mesh(const xm::mesh_data_t& m) {
    const std::size_t n = m.vertex_count();
    check(m.point_reps.size() == n && (m.normals.empty() || m.normals.size() == n) && (m.colors.empty() || m.colors.size() == n));
    for (const auto& set : m.texcoords) check(set.size() == n);
    check(m.element_data.size() == n * m.element_dwords);
    check(m.indices.size() == m.attributes.size() * 3 && !m.materials.empty());
    for (std::uint32_t i : m.indices) check(i < n);
    for (std::uint32_t a : m.attributes) check(a < m.materials.size());
    for (const auto& b : m.bones) {
        check(b.vertices.size() == b.weights.size());
        for (std::uint32_t v : b.vertices) check(v < n);
    }
    const auto adjacency = m.adjacency();
    check(adjacency.size() == m.indices.size());
    for (std::uint32_t f : adjacency) check(f == xm::no_neighbour || f < m.triangle_count());
}

void check_frame(const xm::frame_t& f) {
    for (const auto& m : f.meshes) check_mesh(m);
    for (const auto& c : f.children) check_frame(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace xf = platform::xfile;
    xf::templates_t templates;
    xf::document_t doc;
    std::string error;
    if (platform::hr::failed(xf::load(templates, {data, size}, doc, error))) return 0;
    xm::scene_t scene;
    if (platform::hr::failed(xm::decode_scene(doc, scene, error))) return 0;
    for (const auto& f : scene.frames) check_frame(f);
    return 0;
}
