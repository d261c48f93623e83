/*
 * Finds the nearest hit of a ray on the faces of one attribute subset, and fetches the three
 * corner positions of a face. Both functions read the mesh's own buffers: read_lock_t holds the
 * vertex and index buffers for the scope, corner_indices turns a face into vertex numbers, and
 * position turns those into points.
 */
#include <cstring>

#include "platform/mesh.h"

namespace platform::mesh {

namespace {

// The three indices of a face from the locked index data.
void corner_indices(const mesh_t& mesh, const void* indices, std::uint32_t face, std::uint32_t (&out)[3]) {
    for (std::uint32_t i = 0; i < 3; ++i) {
        // Corner 1 of face 2 is entry 7.
        const std::size_t at = std::size_t(face) * 3 + i;
        out[i] = mesh.options() & mesh_option::bits32 ? static_cast<const std::uint32_t*>(indices)[at]
                                                      : static_cast<const std::uint16_t*>(indices)[at];
    }
}

// Takes the first 12 bytes of the vertex as its position, so the layout must begin with one. The
// callers check index against the vertex count first.
math::vector3_t position(const mesh_t& mesh, const void* vertices, std::uint32_t index) {
    math::vector3_t p;
    std::memcpy(&p, static_cast<const std::uint8_t*>(vertices) + std::size_t(index) * mesh.vertex_size(), sizeof p);
    return p;
}

// Both buffers locked read-only for the scope; `ok` false when either lock
// failed (nothing stays locked then).
struct read_lock_t {
    explicit read_lock_t(mesh_t& m) : mesh(m) {
        if (gpu::failed(mesh.lock_vertex_buffer(gpu::lock::readonly, vertices))) return;
        if (gpu::failed(mesh.lock_index_buffer(gpu::lock::readonly, indices))) {
            mesh.unlock_vertex_buffer();
            return;
        }
        ok = true;
    }
    // Does nothing unless both locks were taken, as the constructor has already undone a
    // half-finished pair.
    ~read_lock_t() {
        if (!ok) return;
        mesh.unlock_index_buffer();
        mesh.unlock_vertex_buffer();
    }
    mesh_t& mesh;
    void* vertices = nullptr;
    void* indices = nullptr;
    bool ok = false;
};

}  // namespace

result_t intersect_subset(mesh_t& mesh, std::uint32_t attrib_id, const math::vector3_t& origin,
                          const math::vector3_t& direction, subset_hit_t& out) {
    out = {};
    std::uint32_t* attributes = nullptr;
    if (gpu::failed(mesh.lock_attribute_buffer(gpu::lock::readonly, attributes))) return gpu::invalid_call;
    read_lock_t lock(mesh);
    if (!lock.ok) {
        // read_lock_t does not cover the attribute buffer, so each way out from here has to unlock
        // it by hand.
        mesh.unlock_attribute_buffer();
        return gpu::invalid_call;
    }
    for (std::uint32_t f = 0; f < mesh.face_count(); ++f) {
        if (attributes[f] != attrib_id) continue;
        std::uint32_t index[3];
        corner_indices(mesh, lock.indices, f, index);
        if (index[0] >= mesh.vertex_count() || index[1] >= mesh.vertex_count() || index[2] >= mesh.vertex_count())
            continue;
        float t = 0, u = 0, v = 0;
        if (!math::intersect_triangle(position(mesh, lock.vertices, index[0]), position(mesh, lock.vertices, index[1]),
                                      position(mesh, lock.vertices, index[2]), origin, direction, t, u, v))
            continue;
        // On equal distance the earlier face stays. A ray that hits nothing still returns gpu::ok,
        // with out as reset at the start.
        if (out.hit && t >= out.distance) continue;
        out = {true, f, u, v, t};
    }
    mesh.unlock_attribute_buffer();
    return gpu::ok;
}

result_t face_corners(mesh_t& mesh, std::uint32_t face, math::vector3_t (&corners)[3]) {
    if (face >= mesh.face_count()) return gpu::invalid_call;
    read_lock_t lock(mesh);
    if (!lock.ok) return gpu::invalid_call;
    std::uint32_t index[3];
    corner_indices(mesh, lock.indices, face, index);
    for (int i = 0; i < 3; ++i) {
        // Corners before the bad index have been written already, so the caller must not use the
        // array on failure.
        if (index[i] >= mesh.vertex_count()) return gpu::invalid_call;
        corners[i] = position(mesh, lock.vertices, index[i]);
    }
    return gpu::ok;
}

}  // namespace platform::mesh
