// Walkable ground: collision meshes (a field's "_way" mesh turned into
// per-face arrays that answer which face lies under a point, where a ray
// hits and where the walkable area ends), bodies moved over them (a disc
// with a height that follows the ground, slides along the border and keeps
// its radius from inner corners), the field's ground object and the blob
// shadows drawn on it.
//
// Y is up; "XZ" means x and z with y ignored. A face's corners A, B, C are
// its vertices in index order; edge k runs from corner k to corner
// (k + 1) mod 3. Every mesh sits in one process-wide list; the one loaded
// last is the current mesh, which callers that pass no mesh work on.
//
// No lock: loading, release and the body searches must not run on two
// threads at once (the searches write the mesh's marks); the ray queries
// only read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/mesh.h"
#include "platform/mesh_hierarchy.h"

using hresult_t = std::int32_t;

namespace graphics {

using float3 = platform::math::vector3_t;

struct CollisionFaceInfo {
    float3 normal{0, 0, 0};
    float3 edge_normals[3]{};  // horizontal, pointing into the face (for an upward face)
};

// Written only for vertices on the outline; zero elsewhere.
struct CollisionPointInfo {
    float corner = 0;  // > 0 convex corner, < 0 concave, 0 straight
    float angle_in = 0, angle_out = 0;
    float3 direction_back{0, 0, 0}, direction_out{0, 0, 0};
    float3 normal_in{0, 0, 0}, normal_out{0, 0, 0};
};

struct CollisionRayHit {
    float distance = 0;
    float3 point{0, 0, 0};
    std::int32_t face = -1;
};

// A body: a vertical disc standing on a collision mesh.
struct CollisionBody {
    static constexpr std::uint32_t airborne = 0x1;

    CollisionBody() = default;
    CollisionBody(const float3& at, float body_radius, float body_height)
        : position(at), radius(body_radius), height(body_height) {}

    float3 position{0, 0, 0};
    float3 ground_point{0, 0, 0};
    float radius = 0;
    float height = 0;
    std::int32_t face = -1;
    std::int32_t reserved[3] = {-1, -1, -1};
    std::int32_t wall_face = -1;
    std::int32_t wall_edge = -1;
    std::uint32_t flags = 0;
};

// A working copy: the persistent fields and the move being made.
struct CollisionBodyWork : CollisionBody {
    float squared_radius = 0;
    float3 target{0, 0, 0}, delta{0, 0, 0}, direction{0, 0, 0};
    float length = 0, squared_length = 0, reach = 0;

    // The persistent fields, flag bits 1 and 2 cleared, the move zero.
    static CollisionBodyWork CopyFrom(const CollisionBody& body);
    void PrepareMove(const float3& move_target);
    // Writes the persistent fields back.
    void WriteBack(CollisionBody& body) const;
};

class CollisionMesh {
public:
    CollisionMesh();   // appended to the mesh list, count 1
    ~CollisionMesh();  // leaves the list
    CollisionMesh(const CollisionMesh&) = delete;
    CollisionMesh& operator=(const CollisionMesh&) = delete;

    // Rebuilds every array from the mesh; the materials may be null.
    hresult_t SetCollisionFromMesh(platform::mesh::mesh_t& mesh, const platform::mesh::x_material_t* materials,
                                   std::uint32_t material_count);
    bool CreateFaceInfo();
    bool CreatePointInfo();
    // The next boundary edge at the vertex, turning from `face` across
    // shared edges; −1 (out face −1) when there is none.
    std::int32_t FindNextOutlineEdge(std::int32_t& out_face, std::int32_t face, std::int32_t skip_edge,
                                     std::uint16_t vertex) const;
    void ClearSearchMarks();
    // The nearest face the ray hits (lowest index on ties), −1 for none.
    std::int32_t RayHit(float3* hit, const float3& origin, const float3& direction) const;
    // Every face hit, nearest first.
    void RayHitAll(std::vector<CollisionRayHit>& out, const float3& origin, const float3& direction) const;

    // Floor faces: normal y above the ground threshold.
    bool IsFloorFace(std::int32_t face) const;
    std::uint32_t FaceCount() const { return static_cast<std::uint32_t>(triangles.size() / 3); }
    // The material of a face, or null when its attribute id has none (not
    // below the material count) or the face is out of range: such a face
    // counts as neither red nor of alpha 0.
    const platform::mesh::x_material_t* FaceMaterial(std::int32_t face) const;

    // Bodies.
    std::int32_t PlaceBody(CollisionBody& body, const float3& position);
    std::int32_t MoveBody(CollisionBody& body, const float3& displacement);
    std::int32_t MoveBody(CollisionBodyWork& work, const float3& displacement);
    std::int32_t FloorFaceBelow(const float3& point) const;
    std::int32_t SearchFloorFace(const CollisionBodyWork& work, std::int32_t face);
    std::int32_t SearchGroundPoint(float3& ground, const CollisionBodyWork& work, std::int32_t face);
    std::int32_t FindGroundPoint(float3& ground, const CollisionBodyWork& work);
    std::int32_t SearchFloor(const CollisionBodyWork& work, std::int32_t face, bool inside, float3* ground);
    std::int32_t NearestOutlinePoint(float3& point, float& squared_distance, const CollisionBodyWork& work) const;
    std::int32_t SnapToGround(float3& position, const CollisionBodyWork& work) const;
    std::int32_t SearchWallCrossing(std::int32_t& wall_face, const CollisionBodyWork& work, const float3& p0,
                                    const float3& p1, const float3& move_direction, std::int32_t face);
    std::int32_t SearchCornerContact(std::int32_t& corner_face, const CollisionBodyWork& work, const float3& p0,
                                     const float3& p1, std::int32_t face);

    // Blob shadows: the decal of the body on the faces around it; the
    // body's face or −1 when no floor lies under it.
    std::int32_t DrawShadow(CollisionBody& body, std::uint32_t colour, const float size[2], float yaw, float lift);

    std::int32_t reference_count = 1;
    std::u16string name;
    std::vector<platform::mesh::attribute_range_t> attribute_table;
    std::vector<platform::mesh::x_material_t> materials;
    std::vector<std::uint16_t> triangles;     // three per face
    std::vector<std::uint32_t> adjacency;     // three per face; not below the face count: a boundary edge
    std::vector<float3> positions;            // one per vertex
    std::vector<float3> vertex_normals;       // one per vertex
    std::vector<std::uint32_t> search_marks;  // faces 8w..8w+7: face bits in the low byte, edge bits above
    std::vector<float3> centroids;
    std::vector<float3> box_centres;
    std::vector<float> face_radii;
    std::vector<CollisionFaceInfo> face_infos;
    std::vector<platform::math::plane_t> face_planes;
    std::vector<CollisionPointInfo> point_infos;  // one per vertex
    std::vector<std::uint32_t> face_materials;    // attribute id per face
    float best_distance = 0;
};

// Loads the X file at `path` as the current mesh (one reference in *out).
hresult_t Collision_Load(CollisionMesh** out, const char16_t* path);
// One reference less; the references left. Null destroys every mesh.
std::uint32_t Collision_Release(CollisionMesh* mesh);
// The mesh loaded last (null when none).
CollisionMesh* CurrentCollisionMesh();
// Moves in steps of at most 0.9 × radius (null mesh: the current one).
std::int32_t Collision_MoveBodyStepped(CollisionMesh* mesh, CollisionBody& body, const float3& displacement);

}  // namespace graphics
