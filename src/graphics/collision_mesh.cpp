// Collision meshes: the mesh list and current mesh, loading and release,
// the per-face arrays, the outline and the ray queries.
#include "graphics/collision_mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <span>

#include "app/d3d_application.h"
#include "files/binvalue.h"
#include "files/debug_print.h"
#include "files/hresult_name.h"
#include "graphics/d3d_object.h"
#include "graphics/field_material.h"
#include "graphics/geometry_helpers.h"
#include "olib/log_stream.h"
#include "olib/program_globals.h"

namespace graphics {

namespace gpu = platform::gpu;
namespace math = platform::math;

namespace {

// Every mesh alive, in the order made; the last one loaded is current.
std::vector<CollisionMesh*>& MeshList() {
    // Created on first use, so a mesh made during static initialisation finds it ready. The
    // constructor and destructor of the mesh keep it up to date.
    static std::vector<CollisionMesh*> list;
    return list;
}
// A plain pointer that owns nothing. A successful load sets it; releasing the current mesh moves
// it to the last mesh left in the list, or to null.
CollisionMesh* current_mesh = nullptr;
// Set on entry by each operation and never restored, so a failure deep in
// a build is reported by the load under the name of the step that failed.
// The names end in ": " and the lines' pattern adds another: the doubled
// separator is the log's text as it has always been, kept on purpose.
const char* operation_name = "";

void LogCollision(const char* message) { DebugPrintf("Collision: %s: %s", operation_name, message); }

// One 32-bit word serves eight faces: its low byte holds their face marks and the next three bytes
// their marks for edges 0, 1 and 2. Edge 1 of face 19 is bit 8 * 2 + 3 = 19 of word 2, while the
// face mark used by the shadow walk is bit 3 of that word.
bool EdgeMarked(const std::vector<std::uint32_t>& marks, std::uint32_t face, std::uint32_t edge) {
    return (marks[face / 8] >> (8 * (edge + 1) + face % 8)) & 1u;
}
void MarkEdge(std::vector<std::uint32_t>& marks, std::uint32_t face, std::uint32_t edge) {
    marks[face / 8] |= 1u << (8 * (edge + 1) + face % 8);
}

float3 Horizontal(float3 v) { return {v.x, 0, v.z}; }

// The angle of an edge normal in XZ, in [0, 2π).
float NormalAngle(const float3& n) { return static_cast<float>(AngleXZ(n)); }

// The corner value at an outline vertex: positive at a convex corner,
// negative at a concave one; where the outline doubles back on itself (dot
// 0 but the normals turn away) the normals' dot.
float CornerValue(const float3& normal_out, const float3& direction_back, const float3& previous_edge_normal) {
    // Take an upward face with corners (0,0,0), (0,0,1), (1,0,1). At the second corner the way
    // back is (0,0,-1) and the next edge's normal is (0,0,-1), so the value is 1: convex.
    float corner = math::dot(normal_out, direction_back);
    // On a straight outline the dot is 0 and the normals agree, so the value stays 0. Where the
    // outline turns right back the normals are opposite and the value becomes -1.
    if (corner == 0) {
        const float turn = math::dot(previous_edge_normal, normal_out);
        if (turn < 0) corner = turn;
    }
    return corner;
}


// The float3 of element (usage, 0) of every vertex.
hresult_t ReadVertexElement(platform::mesh::mesh_t& mesh, std::uint8_t usage, std::vector<float3>& out) {
    // The element must be stored as three floats, since its bytes are copied without a look at the
    // declared type.
    const std::int32_t offset = FindVertexElement(mesh, usage, 0);
    if (offset < 0) return gpu::e_fail;
    void* data = nullptr;
    if (const hresult_t hr = mesh.lock_vertex_buffer(gpu::lock::readonly, data); gpu::failed(hr)) return hr;
    out.resize(mesh.vertex_count());
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The vertex size is the stride, so other elements between the wanted ones are stepped over.
    // The output index equals the vertex index, which the triangles rely on.
    for (std::uint32_t v = 0; v < mesh.vertex_count(); ++v)
        std::memcpy(&out[v], bytes + std::size_t(v) * mesh.vertex_size() + offset, sizeof(float3));
    return mesh.unlock_vertex_buffer();
}

}  // namespace

CollisionMesh::CollisionMesh() { MeshList().push_back(this); }

// Takes the mesh off the list but leaves current_mesh alone; Collision_Release looks after that.
CollisionMesh::~CollisionMesh() {
    auto& list = MeshList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

CollisionMesh* CurrentCollisionMesh() { return current_mesh; }

// Reads the file, builds a system-memory mesh from it and derives the collision arrays. On failure
// the new mesh is deleted, the output stays null and the current mesh remains the one from before.
hresult_t Collision_Load(CollisionMesh** out, const char16_t* path) {
    operation_name = "Collision_Load: ";
    if (out) *out = nullptr;
    auto* mesh = new (std::nothrow) CollisionMesh();
    if (!mesh) {
        LogCollision("out of memory.");
        return gpu::e_outofmemory;
    }
    // A null path gives empty file data and so takes the same failure branch as an unreadable
    // file.
    const file_data_t file = path ? orvik::LoadFile(path) : file_data_t{};
    if (!file) {
        const std::u16string message = u"loading error. " + std::u16string(path ? path : u"");
        DebugPrintW(u"Collision: %S: %s", operation_name, message.c_str());
        delete mesh;
        return gpu::e_fail;
    }
    std::vector<platform::mesh::x_material_t> materials;
    std::shared_ptr<platform::mesh::mesh_t> loaded;
    gpu::device_t* device = shell::GetD3DDevice();
    // Starts as a failure, so a missing device ends in the common error branch below.
    hresult_t hr = gpu::invalid_call;
    if (device)
        hr = platform::mesh::load_mesh_from_x_in_memory(std::span<const std::uint8_t>(file.data.get(), file.size),
                                                        platform::mesh::mesh_option::systemmem, *device, materials,
                                                        loaded);
    if (!gpu::failed(hr))
        hr = mesh->SetCollisionFromMesh(*loaded, materials.empty() ? nullptr : materials.data(),
                                        static_cast<std::uint32_t>(materials.size()));
    if (gpu::failed(hr)) {
        delete mesh;
        DebugPrintf("Collision: %s: %s", operation_name, HResultName(hr));
        return hr;
    }
    // The path cannot be null here, because a null one has already failed as an empty file.
    mesh->name = path;
    current_mesh = mesh;
    if (out) *out = mesh;
    return hr;
}

std::uint32_t Collision_Release(CollisionMesh* mesh) {
    auto& list = MeshList();
    // Null means every mesh, whatever its reference count. Each destructor removes its own entry,
    // which is what shortens the list and ends the loop.
    if (!mesh) {
        while (!list.empty()) delete list.back();
        current_mesh = nullptr;
        return 0;
    }
    // With other holders left, just the count drops and the rest is returned: 3 becomes 2. A count
    // of 1 or less falls through to the delete.
    if (mesh->reference_count >= 2) return static_cast<std::uint32_t>(--mesh->reference_count);
    delete mesh;
    if (current_mesh == mesh) current_mesh = list.empty() ? nullptr : list.back();
    return 0;
}

// Fills the arrays in order of need: indices, adjacency, positions and normals first, then the
// face data, then the outline data. An error return leaves the arrays partly filled, so the mesh
// must not be used after one; Collision_Load deletes it.
hresult_t CollisionMesh::SetCollisionFromMesh(platform::mesh::mesh_t& mesh, const platform::mesh::x_material_t* from,
                                              std::uint32_t material_count) {
    operation_name = "SetCollisionFromMesh: ";
    attribute_table.clear();
    materials.clear();
    triangles.clear();
    adjacency.clear();
    positions.clear();
    vertex_normals.clear();
    search_marks.clear();
    centroids.clear();
    box_centres.clear();
    face_radii.clear();
    face_infos.clear();
    face_planes.clear();
    point_infos.clear();
    face_materials.clear();

    const auto failed = [](hresult_t hr) {
        if (gpu::failed(hr)) LogCollision(HResultName(hr));
        return gpu::failed(hr);
    };
    const std::uint32_t vertices = mesh.vertex_count(), faces = mesh.face_count();
    std::uint32_t ranges = 0;
    // Asked twice: once for the number of ranges, then for the ranges themselves. With no ranges
    // the table stays empty and the faces keep material 0.
    if (hresult_t hr = mesh.attribute_table(nullptr, &ranges); failed(hr)) return hr;
    if (ranges != 0) {
        attribute_table.resize(ranges);
        if (hresult_t hr = mesh.attribute_table(attribute_table.data(), &ranges); failed(hr)) return hr;
    }
    if (vertices == 0 || faces == 0) {
        LogCollision("invalid mesh-data.");
        return gpu::e_fail;
    }
    // The triangles are kept as 16-bit indices: a mesh they cannot address
    // is refused rather than read wrongly.
    if ((mesh.options() & platform::mesh::mesh_option::bits32) || vertices > 65536) {
        LogCollision(HResultName(gpu::invalid_call));
        return gpu::invalid_call;
    }
    if (from && material_count != 0) materials.assign(from, from + material_count);

    void* data = nullptr;
    if (hresult_t hr = mesh.lock_index_buffer(gpu::lock::readonly, data); failed(hr)) return hr;
    triangles.resize(std::size_t(faces) * 3);
    std::memcpy(triangles.data(), data, triangles.size() * sizeof(std::uint16_t));
    if (hresult_t hr = mesh.unlock_index_buffer(); failed(hr)) return hr;

    adjacency.resize(std::size_t(faces) * 3);
    // Three entries a face, entry k for the edge from corner k to corner k + 1. The outline walk
    // and the shadow walk both take any value from the face count up as an open edge.
    if (hresult_t hr = mesh.generate_adjacency(0.0f, adjacency.data()); failed(hr)) return hr;
    // Rounded up to whole words of eight faces: 19 faces need 3 words.
    search_marks.assign((faces + 7) / 8, 0);
    if (hresult_t hr = ReadVertexElement(mesh, gpu::declusage::position, positions); failed(hr)) return hr;

    std::shared_ptr<platform::mesh::mesh_t> clone;
    // The normals are computed on a clone that has room for them, so the source need not carry
    // any. The clone keeps the vertex order, so normal i belongs to position i.
    hresult_t hr = mesh.clone_mesh_fvf(mesh.options(), mesh.fvf() | gpu::fvf::normal, mesh.device(), clone);
    // Each step runs only if the one before succeeded, and the clone is dropped before the shared
    // result is checked.
    if (!gpu::failed(hr)) hr = ComputeVertexNormals(*clone);
    if (!gpu::failed(hr)) hr = ReadVertexElement(*clone, gpu::declusage::normal, vertex_normals);
    clone.reset();
    if (failed(hr)) return hr;

    // The order matters: the outline data is built from the edge normals that CreateFaceInfo
    // writes.
    if (!CreateFaceInfo() || !CreatePointInfo()) return gpu::e_fail;
    return gpu::ok;
}

bool CollisionMesh::CreateFaceInfo() {
    operation_name = "CreateFaceInfo: ";
    // A mesh without materials is refused here, so a load without any fails as a whole.
    if (triangles.empty() || positions.empty() || materials.empty()) {
        LogCollision("error.");
        return false;
    }
    const std::uint32_t faces = FaceCount();
    // Faces that no range covers keep material 0.
    face_materials.assign(faces, 0);
    for (const auto& range : attribute_table) {
        if (range.attrib_id == 0xFFFFFFFFu) continue;
        // The sum is made in 64 bits so it cannot wrap, and is cut at the face count: start 10 and
        // count 20 in a mesh of 24 faces cover faces 10 to 23.
        const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(range.face_start) + range.face_count, faces);
        for (std::uint64_t f = range.face_start; f < end; ++f) face_materials[f] = range.attrib_id;
    }
    centroids.resize(faces);
    box_centres.resize(faces);
    face_radii.resize(faces);
    face_infos.resize(faces);
    face_planes.resize(faces);
    for (std::uint32_t f = 0; f < faces; ++f) {
        const float3 p[3] = {positions[triangles[f * 3]], positions[triangles[f * 3 + 1]],
                             positions[triangles[f * 3 + 2]]};
        centroids[f] = (p[0] + p[1] + p[2]) * (1.0f / 3.0f);
        const float3 lo{std::min({p[0].x, p[1].x, p[2].x}), std::min({p[0].y, p[1].y, p[2].y}),
                        std::min({p[0].z, p[1].z, p[2].z})};
        const float3 hi{std::max({p[0].x, p[1].x, p[2].x}), std::max({p[0].y, p[1].y, p[2].y}),
                        std::max({p[0].z, p[1].z, p[2].z})};
        box_centres[f] = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
        const float dx = lo.x - hi.x, dz = lo.z - hi.z;
        // Half the diagonal of the face's box in XZ: a box of 6 by 8 gives 5. A circle of this
        // radius round the box centre holds the whole face seen from above.
        face_radii[f] = static_cast<float>(0.5 * std::sqrt(static_cast<double>(dx * dx + dz * dz)));
        CollisionFaceInfo& info = face_infos[f];
        // The corner order decides the side: (0,0,0), (0,0,1), (1,0,1) gives (0,1,0), an upward
        // face. IsFloorFace depends on this sign.
        info.normal = math::normalize(math::cross(math::normalize(p[0] - p[1]), math::normalize(p[1] - p[2])));
        for (int k = 0; k < 3; ++k) {
            const float3 e = math::normalize(p[k] - p[(k + 1) % 3]);
            // The edge turned by a quarter in XZ; for an upward face it points towards the inside.
            // Dropping the height shortens a sloping edge, hence the second normalize.
            info.edge_normals[k] = math::normalize(float3{-e.z, 0, e.x});
        }
        face_planes[f] = math::plane_from_points(p[0], p[1], p[2]);
    }
    return true;
}

// Follows each outline once and stores, for its vertices, the normals, angles and directions of
// the edges coming in and going out. A vertex takes its incoming half from the outgoing half of
// the vertex before it, so the outgoing half must be written first.
bool CollisionMesh::CreatePointInfo() {
    operation_name = "CreatePointInfo: ";
    const std::size_t faces = FaceCount();
    if (positions.empty() || triangles.empty() || adjacency.size() != faces * 3 || face_infos.size() != faces) {
        LogCollision("error.");
        return false;
    }
    point_infos.assign(positions.size(), CollisionPointInfo{});
    // Whole words are cleared, since the edge marks used here share them with the face marks.
    search_marks.assign((faces + 7) / 8, 0);
    const auto corner = [&](std::int32_t f, std::int32_t k) { return triangles[std::size_t(f) * 3 + k]; };
    for (std::uint32_t f = 0; f < faces; ++f)
        for (std::uint32_t k = 0; k < 3; ++k) {
            // A loop starts at an open edge that no earlier loop has passed.
            if (adjacency[f * 3 + k] < faces || EdgeMarked(search_marks, f, k)) continue;
            MarkEdge(search_marks, f, k);
            // The loop starts at corner k and runs along edge k.
            const std::uint16_t s = corner(f, k), first_next = corner(f, (k + 1) % 3);
            const float3& start_normal = face_infos[f].edge_normals[k];
            CollisionPointInfo& start = point_infos[s];
            // Only the outgoing half is known yet; the incoming half of the start is filled in
            // after the loop.
            start.angle_out = NormalAngle(start_normal);
            start.normal_out = start_normal;
            start.direction_out = math::normalize(Horizontal(positions[first_next] - positions[s]));

            std::uint16_t cur = first_next, prev = s;
            std::int32_t face = std::int32_t(f), edge = std::int32_t(k);
            bool ran_out = false;
            for (;;) {
                std::int32_t g = -1;
                const std::int32_t e = FindNextOutlineEdge(g, face, edge, cur);
                if (e < 0) {
                    ran_out = true;
                    break;
                }
                // Meeting a marked edge ends the loop, normally because it is the starting edge
                // again.
                if (EdgeMarked(search_marks, g, e)) break;
                MarkEdge(search_marks, g, e);
                // The far end of the found edge, whichever way round its face lists it.
                const std::uint16_t next = corner(g, e) == cur ? corner(g, (e + 1) % 3) : corner(g, e);
                const CollisionPointInfo& p = point_infos[prev];
                CollisionPointInfo& q = point_infos[cur];
                const float3& out_normal = face_infos[g].edge_normals[e];
                q.angle_in = p.angle_out;
                q.angle_out = NormalAngle(out_normal);
                q.normal_in = p.normal_out;
                q.normal_out = out_normal;
                q.direction_back = math::normalize(Horizontal(-p.direction_out));
                q.direction_out = math::normalize(Horizontal(positions[next] - positions[cur]));
                // face and edge still name the previous outline edge here; they advance only at
                // the end of the pass.
                q.corner = CornerValue(q.normal_out, q.direction_back, face_infos[face].edge_normals[edge]);
                prev = cur;
                cur = next;
                face = g;
                edge = e;
            }
            // Both cases are only warnings: the start is still closed with the last vertex
            // reached, and the function still returns true.
            if (cur != s) LogCollision("warning: The outline is not going around.");
            if (ran_out) LogCollision("warning: The outline has run out.");

            const CollisionPointInfo& last = point_infos[prev];
            CollisionPointInfo& closing = point_infos[s];
            closing.angle_in = last.angle_out;
            closing.normal_in = last.normal_out;
            closing.direction_back = math::normalize(Horizontal(-last.direction_out));
            closing.corner = CornerValue(start_normal, closing.direction_back, face_infos[face].edge_normals[edge]);
        }
    return true;
}

// Turns round the vertex from face to face. In each face it takes the edge at the vertex other
// than the one it came by; an open edge is the answer, and a shared one leads into the neighbour,
// where that same edge is then skipped.
std::int32_t CollisionMesh::FindNextOutlineEdge(std::int32_t& out_face, std::int32_t face, std::int32_t skip_edge,
                                                std::uint16_t vertex) const {
    const std::size_t faces = FaceCount();
    out_face = -1;
    if (face < 0 || std::size_t(face) >= faces) return -1;
    std::int32_t start = -1, current = face;
    // The walk is fixed by (face, skip edge): once more visits than such
    // pairs have been made it is going round a loop that misses its start
    // (adjacency that is not symmetric), and it can never succeed.
    for (std::size_t visits = 0; visits <= faces * 3; ++visits) {
        // Back at the first face means the faces close all the way round the vertex, so it has no
        // other open edge.
        if (current == start) return -1;
        bool crossed = false;
        for (std::int32_t k = 0; k < 3 && !crossed; ++k) {
            if (k == skip_edge) continue;
            const std::size_t at = std::size_t(current) * 3;
            if (triangles[at + k] != vertex && triangles[at + (k + 1) % 3] != vertex) continue;
            const std::uint32_t m = adjacency[at + k];
            if (m >= faces) {
                out_face = current;
                return k;
            }
            // Finds which of the neighbour's edges leads back here, as that is the one to skip
            // next.
            for (std::int32_t j = 0; j < 3; ++j)
                if (adjacency[std::size_t(m) * 3 + j] == std::uint32_t(current)) {
                    if (start < 0) start = current;
                    current = std::int32_t(m);
                    skip_edge = j;
                    crossed = true;
                    break;
                }
        }
        if (!crossed) return -1;
    }
    return -1;
}

// Clears face and edge marks together, as both live in the same words.
void CollisionMesh::ClearSearchMarks() { std::fill(search_marks.begin(), search_marks.end(), 0u); }

// Tests every face in turn. The hit pointer may be null, and is left untouched when nothing is
// hit.
std::int32_t CollisionMesh::RayHit(float3* hit, const float3& origin, const float3& direction) const {
    if (triangles.empty() || positions.empty()) return -1;
    float best = FLT_MAX;
    std::int32_t result = -1;
    for (std::uint32_t f = 0; f < FaceCount(); ++f) {
        const float3 &a = positions[triangles[f * 3]], &b = positions[triangles[f * 3 + 1]],
                     &c = positions[triangles[f * 3 + 2]];
        float u = 0, v = 0, distance = 0;
        // The comparison is strict, so of two faces at the same distance the lower index wins.
        if (!math::intersect_triangle(a, b, c, origin, direction, distance, u, v) || !(distance < best)) continue;
        best = distance;
        result = std::int32_t(f);
        // u weighs the second corner, v the third and the rest goes to the first: u = 0.25 and v =
        // 0.5 give a quarter of a, a quarter of b and half of c.
        if (hit) *hit = a + (b - a) * u + (c - a) * v;
    }
    return result;
}

void CollisionMesh::RayHitAll(std::vector<CollisionRayHit>& out, const float3& origin, const float3& direction) const {
    out.clear();
    if (triangles.empty() || positions.empty()) return;
    struct found_t {
        float distance, v, u;
        std::int32_t face;
    };
    std::vector<found_t> found;
    for (std::uint32_t f = 0; f < FaceCount(); ++f) {
        float u = 0, v = 0, distance = 0;
        const std::uint16_t* corner = &triangles[std::size_t(f) * 3];
        if (math::intersect_triangle(positions[corner[0]], positions[corner[1]], positions[corner[2]], origin,
                                     direction, distance, u, v))
            found.push_back({distance, v, u, std::int32_t(f)});
    }
    // Faces at equal distance, such as two hit on their shared edge, come out in no fixed order.
    std::sort(found.begin(), found.end(), [](const found_t& x, const found_t& y) { return x.distance < y.distance; });
    for (const found_t& h : found) {
        const float3 &a = positions[triangles[h.face * 3]], &b = positions[triangles[h.face * 3 + 1]],
                     &c = positions[triangles[h.face * 3 + 2]];
        out.push_back({h.distance, a + (b - a) * h.u + (c - a) * h.v, h.face});
    }
}

// An index out of range counts as no floor, so a -1 from a search can be passed straight in. The
// comparison is strict: at a threshold of 0.5, slopes under 60 degrees are floor.
bool CollisionMesh::IsFloorFace(std::int32_t face) const {
    return face >= 0 && std::size_t(face) < face_infos.size() &&
           face_infos[face].normal.y > orvik::globals::GroundThreshold();
}

const platform::mesh::x_material_t* CollisionMesh::FaceMaterial(std::int32_t face) const {
    if (face < 0 || std::size_t(face) >= face_materials.size()) return nullptr;
    const std::uint32_t id = face_materials[face];
    // The id may exceed the materials loaded, so callers must expect null even for a valid face.
    return id < materials.size() ? &materials[id] : nullptr;
}

}  // namespace graphics
