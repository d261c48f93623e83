// Bodies on collision meshes: placing, moving with wall slides and inner
// corners, falling, and the flood searches over the face adjacency that
// keep a move from scanning the whole mesh.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "graphics/collision_mesh.h"
#include "graphics/geometry_helpers.h"

namespace graphics {

namespace {

using platform::math::dot;
using platform::math::normalize;

// This is 2π rounded to single precision and then held as a double, so wrapped angles carry that
// small difference from the exact value.
constexpr double two_pi = 6.2831854820251465;
constexpr float outer_corner_nudge = 0.17f;
// A point's corner value must lie above this to count as an outer corner in MoveBody; negative
// values mark inner corners, and the small band between is treated as a straight joint.
constexpr float outer_corner_threshold = 0.001f;
// How far above its position a falling body still lands.
constexpr float landing_margin = 0.1f;

float3 flat(float3 v) { return {v.x, 0, v.z}; }
float squared_xz(const float3& a, const float3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}
float dot_xz(const float3& a, const float3& b) { return a.x * b.x + a.z * b.z; }
float squared_distance(const float3& a, const float3& b) { return platform::math::length_squared(a - b); }

// Clamped to at most 1, then to at least 0, in that order.
float clamp_unit(float t) {
    if (t > 1.0f) t = 1.0f;
    if (t < 0.0f) t = 0.0f;
    return t;
}
// A NaN parameter fails both comparisons, so a line pair without a usable closest point is
// rejected here, whereas clamp_unit lets NaN through.
bool in_unit(float t) { return t >= 0.0f && t <= 1.0f; }

// Brings an angle into the range from 0 up to but not including two_pi: -1 becomes about 5.283 and
// 7 about 0.717. The fmod also matters after the loop, since a tiny negative angle plus two_pi can
// round to two_pi itself, which must become 0.
double wrap_angle(double a) {
    while (a < 0) a += two_pi;
    return std::fmod(a, two_pi);
}

std::uint8_t colour_byte(float c) {
    if (c >= 1.0f) return 255;
    if (c <= 0.0f) return 0;
    return static_cast<std::uint8_t>(c * 255.0f + 0.5f);
}

// A floor whose material is pure red lets a falling body through; a face
// without a material is not red. Alpha is not looked at.
bool face_is_red(const CollisionMesh& mesh, std::int32_t face) {
    const platform::mesh::x_material_t* material = mesh.FaceMaterial(face);
    if (!material) return false;
    const auto& c = material->material.diffuse;
    // Comparing rounded bytes gives the test a small tolerance: a red of 0.999 becomes 255.245 and
    // is cut to 255, so it still counts as full.
    return colour_byte(c.r) == 255 && colour_byte(c.g) == 0 && colour_byte(c.b) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Working copies.

CollisionBodyWork CollisionBodyWork::CopyFrom(const CollisionBody& body) {
    CollisionBodyWork w;
    static_cast<CollisionBody&>(w) = body;
    // Bits 0x2 and 0x4 are dropped from the working copy only; the body loses them once WriteBack
    // copies the whole base part over it.
    w.flags &= ~0x6u;
    return w;
}

// Derives every move value from the current position and radius, so position must be set first and
// this must run again whenever a slide picks a new target. It does not move the body.
void CollisionBodyWork::PrepareMove(const float3& move_target) {
    squared_radius = radius * radius;
    target = move_target;
    delta = target - position;
    direction = normalize(delta);
    squared_length = delta.x * delta.x + delta.y * delta.y + delta.z * delta.z;
    length = std::sqrt(squared_length);
    // Only the horizontal length counts, because pruning works in XZ. A delta of (3, 5, 4) with
    // radius 0.5 gives 5 + 0.5 + 1 = 6.5, whatever the height difference.
    reach = std::sqrt(delta.x * delta.x + 0.0f + delta.z * delta.z) + radius + 1.0f;
}

// Copies the base part alone; target, delta, reach and the other move values stay behind in the
// working copy.
void CollisionBodyWork::WriteBack(CollisionBody& body) const { body = static_cast<const CollisionBody&>(*this); }

// ---------------------------------------------------------------------------
// Flood searches.

namespace {

// A short-lived view for the searches. The marks and the best distance live in the mesh itself, so
// two searches on one mesh must not overlap, and a fresh search needs both reset beforehand.
struct mesh_view_t {
    CollisionMesh& mesh;

    float3 corner(std::int32_t face, std::int32_t k) const {
        return mesh.positions[mesh.triangles[3 * face + k]];
    }
    std::uint16_t vertex(std::int32_t face, std::int32_t k) const { return mesh.triangles[3 * face + k]; }
    bool valid(std::int32_t face) const {
        return face >= 0 && static_cast<std::uint32_t>(face) < mesh.FaceCount();
    }
    // The face across edge k, or -1 at a boundary edge.
    std::int32_t across(std::int32_t face, std::int32_t k) const {
        // Any adjacency value at or above the face count means no neighbour, so no single marker
        // value is relied on.
        const std::uint32_t m = mesh.adjacency[3 * face + k];
        return m < mesh.FaceCount() ? static_cast<std::int32_t>(m) : -1;
    }
    bool face_marked(std::int32_t f) const { return mesh.search_marks[f / 8] & (1u << (f % 8)); }
    void mark_face(std::int32_t f) { mesh.search_marks[f / 8] |= 1u << (f % 8); }
    // Tests and sets the edge's mark; true when it was set already.
    bool take_edge(std::int32_t f, std::int32_t k) {
        // Each 32-bit word serves eight faces: the low byte holds their face marks and the next
        // three bytes the marks of edges 0, 1 and 2. Face 10, edge 1 uses word 1, bit 8 * 2 + 2 =
        // 18.
        const std::uint32_t bit = 1u << (8 * (k + 1) + f % 8);
        std::uint32_t& word = mesh.search_marks[f / 8];
        if (word & bit) return true;
        word |= bit;
        return false;
    }
    // Outside the reach of the move: the face's bounding circle lies
    // farther from the target than the move can matter.
    bool pruned(const CollisionBodyWork& w, std::int32_t f) const {
        // With a face radius of 2 and a reach of 6.5, the face is dropped once its centre is more
        // than 8.5 from the target in XZ, compared as 72.25 to avoid a square root.
        const float r = mesh.face_radii[f] + w.reach;
        return squared_xz(w.target, mesh.box_centres[f]) > r * r;
    }
    // The comparison is strict and uses squared distances, so on a tie the face found first is
    // kept. Callers set best_distance to FLT_MAX before an independent search.
    bool improves(float d2) const { return d2 < mesh.best_distance; }
};

// Depth first from `start`: each face is marked and, unless pruned,
// examined; then its edges 0, 1, 2 are handed to `edge` in order, and the
// face across an edge is flooded before the next edge when `edge` says so.
// An explicit stack keeps exactly the recursive order without its depth.
template <class FaceFn, class EdgeFn>
void flood(mesh_view_t& v, const CollisionBodyWork& w, std::int32_t start, FaceFn&& examine, EdgeFn&& edge) {
    // An invalid start face makes the flood do nothing, so the searches built on it return their
    // initial -1.
    if (!v.valid(start)) return;
    struct frame_t {
        std::int32_t face, next_edge;
    };
    std::vector<frame_t> stack;
    const auto enter = [&](std::int32_t f) {
        if (v.face_marked(f)) return;
        v.mark_face(f);
        // A pruned face is marked but never pushed, so the flood does not continue through it;
        // faces behind it are reached only by another route.
        if (v.pruned(w, f)) return;
        examine(f);
        stack.push_back({f, 0});
    };
    enter(start);
    while (!stack.empty()) {
        frame_t& top = stack.back();
        if (top.next_edge == 3) {
            stack.pop_back();
            continue;
        }
        // Face and edge are copied and the counter is advanced before enter runs, because its
        // push_back may reallocate the stack and leave `top` dangling.
        const std::int32_t f = top.face, k = top.next_edge++;
        if (!edge(f, k)) continue;
        const std::int32_t g = v.across(f, k);
        if (g >= 0) enter(g);
    }
}

bool vertical_hit(const CollisionMesh& mesh, std::int32_t face, const float3& point, float3& hit) {
    return platform::math::plane_intersect_line(mesh.face_planes[face], point, point + float3{0, 1.0f, 0}, hit);
}

}  // namespace

// Scans every face and touches neither marks nor best_distance, so it can serve a body that has no
// valid face to start a flood from. Returns -1 when no floor triangle holds the point in XZ.
std::int32_t CollisionMesh::FloorFaceBelow(const float3& point) const {
    std::int32_t result = -1;
    float best = FLT_MAX;
    const auto faces = static_cast<std::int32_t>(FaceCount());
    for (std::int32_t f = 0; f < faces; ++f) {
        if (!IsFloorFace(f)) continue;
        const float3 a = positions[triangles[3 * f]], b = positions[triangles[3 * f + 1]],
                     c = positions[triangles[3 * f + 2]];
        if (!PointInTriangleXZ(point, a, b, c)) continue;
        float3 hit;
        if (!vertical_hit(*this, f, point, hit)) continue;
        // The squared distance has no sign, so a floor above the point competes too: for a point
        // at height 2, a floor at 3 (distance 1) beats one at 0 (distance 4).
        const float d2 = squared_distance(point, hit);
        if (d2 < best) best = d2, result = f;
    }
    return result;
}

// The floods for the ground under the target: the floor faces whose plane
// meets the vertical line through it, nearest meeting point first; with
// `inside` only those whose triangle holds the target in XZ. The meeting
// point goes to `ground` when one is asked for.
std::int32_t CollisionMesh::SearchFloor(const CollisionBodyWork& work, std::int32_t face, bool inside, float3* ground) {
    // Marks and best_distance are not reset here; the caller does that, and a stale best_distance
    // would make closer-looking old results hide new ones.
    mesh_view_t v{*this};
    std::int32_t result = -1;
    flood(
        v, work, face,
        [&](std::int32_t f) {
            if (!IsFloorFace(f)) return;
            if (inside && !PointInTriangleXZ(work.target, v.corner(f, 0), v.corner(f, 1), v.corner(f, 2))) return;
            float3 hit;
            if (!vertical_hit(*this, f, work.target, hit)) return;
            const float d2 = squared_distance(work.target, hit);
            if (!v.improves(d2)) return;
            best_distance = d2, result = f;
            // Written only on an improvement, so a caller that fills `ground` beforehand keeps its
            // own value when the search finds nothing.
            if (ground) *ground = hit;
        },
        [](std::int32_t, std::int32_t) { return true; });
    return result;
}

std::int32_t CollisionMesh::SearchFloorFace(const CollisionBodyWork& work, std::int32_t face) {
    return SearchFloor(work, face, true, nullptr);
}

// Without the triangle test a floor's plane counts beyond its edges, so a target slightly outside
// the mesh still gets a height, though the face returned may not contain it.
std::int32_t CollisionMesh::SearchGroundPoint(float3& ground, const CollisionBodyWork& work, std::int32_t face) {
    return SearchFloor(work, face, false, &ground);
}

// Resets the marks and the best distance itself and starts at work.face, unlike SearchGroundPoint,
// which continues from whatever state the caller left.
std::int32_t CollisionMesh::FindGroundPoint(float3& ground, const CollisionBodyWork& work) {
    ClearSearchMarks();
    best_distance = FLT_MAX;
    return SearchGroundPoint(ground, work, work.face);
}

// Finds the closest point on the border edges after each is shifted by the radius along its edge
// normal. With no border edge it returns -1, leaves `point` alone and reports FLT_MAX.
std::int32_t CollisionMesh::NearestOutlinePoint(float3& point, float& squared_distance_out,
                                                const CollisionBodyWork& work) const {
    std::int32_t result = -1;
    float best = FLT_MAX;
    const auto faces = static_cast<std::int32_t>(FaceCount());
    for (std::int32_t f = 0; f < faces; ++f) {
        for (std::int32_t k = 0; k < 3; ++k) {
            if (adjacency[3 * f + k] < FaceCount()) continue;
            const float3 m = face_infos[f].edge_normals[k];
            const float3 a = positions[triangles[3 * f + k]] + work.radius * m;
            // Edge k runs from vertex k to vertex (k + 1) % 3, so edge 2 closes the triangle back
            // to vertex 0.
            const float3 b = positions[triangles[3 * f + (k + 1) % 3]] + work.radius * m;
            const float3 ab = b - a;
            // An edge of zero length gives 0/0 here; the NaN passes through the clamp and makes
            // the distance comparison below false, so such an edge is never chosen.
            const float t = clamp_unit(dot(work.position - a, ab) / platform::math::length_squared(ab));
            const float3 x = a + t * ab;
            const float d2 = squared_distance(work.position, x);
            if (d2 < best) best = d2, result = f, point = x;
        }
    }
    squared_distance_out = best;
    return result;
}

// Chooses between the floor triangle holding the position in XZ and the nearest point of the
// shifted outline, then pushes the result away from borders and inner corners. On failure it
// returns -1 and leaves `position` unwritten.
std::int32_t CollisionMesh::SnapToGround(float3& position, const CollisionBodyWork& work) const {
    const float3 p = work.position;
    const float3 low{p.x, p.y - work.height, p.z}, high{p.x, p.y + work.height, p.z};
    std::int32_t ground_face = -1;
    float ground_d2 = FLT_MAX;
    const auto faces = static_cast<std::int32_t>(FaceCount());
    for (std::int32_t f = 0; f < faces; ++f) {
        if (!IsFloorFace(f)) continue;
        if (!PointInTriangleXZ(p, positions[triangles[3 * f]], positions[triangles[3 * f + 1]],
                               positions[triangles[3 * f + 2]]))
            continue;
        float3 hit;
        if (!platform::math::plane_intersect_line(face_planes[f], low, high, hit)) continue;
        const float d2 = squared_distance(p, hit);
        // Only the face and distance are kept, not the meeting point, so a position over a floor
        // retains its own height here. PlaceBody gets the final height from the MoveBody call that
        // follows.
        if (d2 < ground_d2) ground_d2 = d2, ground_face = f;
    }

    float3 outline;
    float outline_d2 = FLT_MAX;
    const std::int32_t outline_face = NearestOutlinePoint(outline, outline_d2, work);
    float3 at = p;
    std::int32_t face = ground_face;
    // The outline wins ties and also when no floor was found. With the ground 0.5 away (0.25
    // squared) and the outline 0.4 away (0.16), the outline point and its face are taken.
    if (ground_face < 0 || (outline_face >= 0 && outline_d2 <= ground_d2)) {
        if (outline_face < 0) return -1;
        at = outline, face = outline_face;
    }

    // Closer than the radius to a border edge of its face: pushed in.
    const float r = work.radius;
    for (std::int32_t k = 0; k < 3; ++k) {
        if (adjacency[3 * face + k] < FaceCount()) continue;
        const float3 m = face_infos[face].edge_normals[k];
        // The segment from one radius along the normal back to the point is tested against the
        // shifted border line; a crossing means the point is too close. Since `at` is updated in
        // the loop, later edges work from the corrected point.
        const float3 p0 = flat(at + r * m), p1 = flat(at);
        const float3 q0 = flat(positions[triangles[3 * face + k]] + r * m);
        const float3 q1 = flat(positions[triangles[3 * face + (k + 1) % 3]] + r * m);
        float t = 0, s = 0;
        float3 x1, x2;
        ClosestPointsOfLines(&t, &s, p0, p1, q0, q1, &x1, &x2);
        // Dividing by the normal's y widens the limit on slopes: a radius of 0.4 with a normal y
        // of 0.8 gives 0.5, while level ground keeps 0.4.
        const float reach = r / face_infos[face].normal.y;
        if (in_unit(t) && in_unit(s) && reach * reach >= squared_distance(x1, x2)) at.x = x1.x, at.z = x1.z;
    }
    // Kept the radius away from the first inner corner it stands inside.
    for (std::size_t i = 0; i < point_infos.size(); ++i) {
        // A negative corner value marks an inner corner, the only kind that pushes the body away
        // here.
        if (!(point_infos[i].corner < 0)) continue;
        if (squared_distance(at, positions[i]) < r * r) {
            at = positions[i] + normalize(at - positions[i]) * r;
            break;
        }
    }
    position = at;
    return face;
}

std::int32_t CollisionMesh::SearchWallCrossing(std::int32_t& wall_face, const CollisionBodyWork& work,
                                               const float3& p0, const float3& p1, const float3& move_direction,
                                               std::int32_t face) {
    // The face callback is empty because all work happens on edges: shared edges pass the flood
    // on, and border edges are tested as walls but never crossed. The wall's face goes to
    // `wall_face`, its edge is the return value.
    mesh_view_t v{*this};
    std::int32_t result = -1;
    const float r = work.radius;
    const float3 p0_flat = flat(p0), p1_flat = flat(p1);
    flood(
        v, work, face, [](std::int32_t) {},
        [&](std::int32_t f, std::int32_t k) {
            if (v.take_edge(f, k)) return false;
            if (v.across(f, k) >= 0) return true;
            const float3 m = face_infos[f].edge_normals[k];
            // A move along the wall or away from it cannot run into it, so a body resting on the
            // shifted line may leave freely.
            if (dot(m, move_direction) >= 0) return false;
            const float3 a = v.corner(f, k), b = v.corner(f, (k + 1) % 3);
            float t = 0, s = 0;
            float3 x1, x2;
            ClosestPointsOfLines(&t, &s, p0_flat, p1_flat, flat(a + r * m), flat(b + r * m), &x1, &x2);
            if (!in_unit(t) || !in_unit(s)) return false;
            // Edges far above or below the move are another level's.
            const float move_height = p0.y + t * (p1.y - p0.y);
            const float edge_height = a.y + s * (b.y - a.y);
            const float dx = x1.x - x2.x, dy = move_height - edge_height, dz = x1.z - x2.z;
            const float d2 = dx * dx + dy * dy + dz * dz;
            const float reach = r / face_infos[f].normal.y;
            if (reach * reach >= d2 && v.improves(d2)) best_distance = d2, wall_face = f, result = k;
            return false;
        });
    return result;
}

std::int32_t CollisionMesh::SearchCornerContact(std::int32_t& corner_face, const CollisionBodyWork& work,
                                                const float3& p0, const float3& p1, std::int32_t face) {
    mesh_view_t v{*this};
    std::int32_t result = -1;
    const float3 d = p1 - p0;
    flood(
        v, work, face, [](std::int32_t) {},
        [&](std::int32_t f, std::int32_t k) {
            if (v.take_edge(f, k)) return false;
            const std::uint16_t vi = v.vertex(f, k);
            if (point_infos[vi].corner < 0) {
                const float3 corner = positions[vi];
                // A move without a horizontal part makes this 0/0; the NaN survives the clamp and
                // fails the radius test, so a standing or purely vertical move reports no corner.
                const float t = clamp_unit(dot_xz(corner - p0, d) / dot_xz(d, d));
                float3 x{p0.x + t * d.x, 0, p0.z + t * d.z};
                if (squared_xz(x, corner) < work.squared_radius) {
                    // Contact is decided in XZ, but the height along the move is then restored so
                    // that, of corners stacked on several levels, the one nearest in space wins.
                    x.y = p0.y + t * d.y;
                    const float d2 = squared_distance(x, corner);
                    if (v.improves(d2)) best_distance = d2, corner_face = f, result = k;
                }
            }
            return true;
        });
    return result;
}

// ---------------------------------------------------------------------------
// Moves.

std::int32_t CollisionMesh::MoveBody(CollisionBodyWork& work, const float3& displacement) {
    // The cast selects the other overload, which makes its own copy; only the base part of `work`
    // is updated, and its earlier prepared move values stay as they were.
    return MoveBody(static_cast<CollisionBody&>(work), displacement);
}

std::int32_t CollisionMesh::MoveBody(CollisionBody& body, const float3& displacement) {
    mesh_view_t v{*this};
    CollisionBodyWork w = CollisionBodyWork::CopyFrom(body);
    w.wall_face = w.wall_edge = -1;
    if (!v.valid(w.face)) {
        // A body without a valid face restarts at the centroid of the nearest floor, and the
        // displacement is applied from there. If no floor is found, the body is left unchanged.
        const std::int32_t f = FloorFaceBelow(w.position);
        if (f < 0) return -1;
        w.face = f;
        w.position = centroids[f];
    }
    w.PrepareMove(w.position + displacement);
    w.flags &= ~CollisionBody::airborne;

    // The original body's flag is read because the copy's was just cleared; the copy becomes
    // airborne again only if the landing test fails.
    if (body.flags & CollisionBody::airborne) {
        float3 ground;
        std::int32_t f = FloorFaceBelow(w.position);
        if (f >= 0)
            vertical_hit(*this, f, w.position, ground);
        else
            f = SnapToGround(ground, w);
        w.face = f;
        if (f < 0) {
            // Nothing under it: it keeps falling, and no ground point is made up.
            w.flags |= CollisionBody::airborne;
        } else {
            // Ground must lie between the target and just above the start. Falling from height 5
            // to 4, ground at 4.5 or 5.05 is a landing, while 5.2 or 3.9 is not.
            const bool lands = ground.y < w.position.y + landing_margin && ground.y >= w.target.y;
            if (!lands || face_is_red(*this, f)) w.flags |= CollisionBody::airborne;
            w.ground_point = ground;
        }
    }
    if (w.flags & CollisionBody::airborne) {
        // While airborne the body takes the full displacement, with no wall or corner checks.
        w.position = w.target;
        w.WriteBack(body);
        return body.face;
    }

    const std::int32_t current = w.face;
    const float r = w.radius;
    ClearSearchMarks();
    best_distance = FLT_MAX;
    const float3 d = normalize(w.target - w.position);
    const float3 h = normalize(flat(d));

    std::int32_t wall_face = -1;
    // The path starts one radius behind the body, so a body already on or slightly past the
    // shifted wall line still crosses it and is caught.
    const std::int32_t e = SearchWallCrossing(wall_face, w, w.position - r * d, w.target, h, current);
    if (e >= 0) {
        w.wall_face = wall_face;
        w.wall_edge = e;
        const std::uint16_t ia = v.vertex(wall_face, e), ib = v.vertex(wall_face, (e + 1) % 3);
        const float3 m = face_infos[wall_face].edge_normals[e];
        const float3 a = positions[ia] + r * m, b = positions[ib] + r * m;
        const float3 ab = b - a;
        // Left unclamped so that sliding past an end shows: on an edge from x = 0 to 4, a target
        // at x = 5 gives 1.25, which the corner loop below compares with the meeting point.
        const float t_target = dot_xz(w.target - a, ab) / dot_xz(ab, ab);
        const float3 c = a + t_target * ab;
        w.face = wall_face;
        w.position = c;
        // Stored before the slide is refined, so if the later ground search fails, the body stays
        // at this point on the wall line.
        w.WriteBack(body);

        // Sliding past a convex corner stops where the next border edge
        // would be met, a little past it along the outline.
        float3 next = c;
        for (const std::uint16_t j : {ia, ib}) {
            std::int32_t f2 = -1;
            const std::int32_t e2 = FindNextOutlineEdge(f2, wall_face, e, j);
            const CollisionPointInfo& info = point_infos[j];
            if (e2 < 0 || info.corner <= outer_corner_threshold) continue;
            const std::uint16_t u0 = v.vertex(f2, e2), u1 = v.vertex(f2, (e2 + 1) % 3);
            // The far end of the next border edge, the vertex not shared with the current one; its
            // line is needed to find where the two shifted edges meet.
            const std::uint16_t u = u0 == j ? u1 : u0;
            const float3 m2 = face_infos[f2].edge_normals[e2];
            float t1 = 0, s1 = 0;
            float3 x1, x2;
            ClosestPointsOfLines(&t1, &s1, flat(a), flat(b), flat(positions[j] + r * m2), flat(positions[u] + r * m2),
                                 &x1, &x2);
            // Vertex ia is the start of the edge and ib its end, so passing means a smaller
            // parameter at ia and a larger one at ib. With a meeting point at 1.1, a t_target of
            // 1.25 stops at ib's corner.
            const bool passed = j == ia ? t_target < t1 : t_target > t1;
            if (!passed) continue;
            next = {(x1.x + x2.x) / 2, a.y + t1 * (b.y - a.y), (x1.z + x2.z) / 2};
            if (dot(w.direction, info.direction_back) >= 0)
                next = next + outer_corner_nudge * info.direction_back;
            else if (dot(w.direction, info.direction_out) >= 0)
                next = next + outer_corner_nudge * info.direction_out;
            break;
        }
        // The searches measure from and prune around the target, so it must become the slide point
        // before looking for ground there.
        w.PrepareMove(next);
        ClearSearchMarks();
        best_distance = FLT_MAX;
        float3 ground = next;
        w.face = SearchGroundPoint(ground, w, w.face);
        w.position = w.ground_point = ground;
    } else if (v.valid(current)) {
        ClearSearchMarks();
        best_distance = FLT_MAX;
        std::int32_t corner_face = -1;
        const std::int32_t c = SearchCornerContact(corner_face, w, w.position, w.target, current);
        if (c >= 0) {
            const float3 corner = positions[v.vertex(corner_face, c)];
            const CollisionPointInfo& info = point_infos[v.vertex(corner_face, c)];
            // The body stays on the arc of its radius around the corner,
            // between the directions of the two edges' normals.
            double angle = AngleXZ(normalize(w.target - corner));
            const double angle_in = wrap_angle(info.angle_in);
            double angle_out = wrap_angle(info.angle_out);
            // An arc spanning angle 0 is unrolled: from 6.0 to 0.5 the end becomes about 6.783,
            // and an angle of 0.2 becomes about 6.483, which then lies inside it.
            if (angle_in > angle_out) {
                if (angle_out > angle) angle += two_pi;
                angle_out += two_pi;
            }
            if (angle < angle_in || angle > angle_out) {
                const double d_in = AngleDistance(angle, angle_in), d_out = AngleDistance(angle, angle_out);
                // Shifts the angle by a turn so it sits just outside the end that AngleDistance
                // finds nearer. For an arc from 0.2 to 1.5 and an angle of 6.0 nearer to 0.2, it
                // becomes about -0.283, giving a ratio of about -0.37.
                if (d_out > d_in) {
                    if (std::fabs(angle_in - angle) > std::fabs(angle_out - angle)) angle -= two_pi;
                } else if (std::fabs(angle_out - angle) > std::fabs(angle_in - angle)) {
                    angle += two_pi;
                }
            }
            const double clamped = angle < angle_in ? angle_in : angle > angle_out ? angle_out : angle;
            // Uses the unclamped angle, so a value below 0 or above 1 tells which end of the arc
            // was passed and thus which edge to slide along.
            const double ratio = (angle - angle_in) / (angle_out - angle_in);
            const float3 n{corner.x + r * static_cast<float>(std::cos(clamped)), corner.y,
                           corner.z + r * static_cast<float>(std::sin(clamped))};
            w.position = n;
            w.face = corner_face;
            w.WriteBack(body);

            float3 next = n;
            const float3* slide = nullptr;
            const float3* slide_normal = nullptr;
            if (ratio < 0 && dot(info.direction_back, w.direction) >= 0)
                slide = &info.direction_back, slide_normal = &info.normal_in;
            else if (ratio > 1.0 && dot(info.direction_out, w.direction) >= 0)
                slide = &info.direction_out, slide_normal = &info.normal_out;
            if (slide) {
                // The horizontal distance still to go is carried over along the slide direction,
                // then projected on the shifted edge line so the body keeps its radius from the
                // wall.
                const float dist = std::sqrt(squared_xz(n, w.target));
                const float3 q{n.x + dist * slide->x, n.y, n.z + dist * slide->z};
                const float3 e0 = corner + r * *slide_normal, e1 = e0 + *slide;
                const float3 e01 = e1 - e0;
                const float t2 = dot_xz(q - e0, e01) / dot_xz(e01, e01);
                next = e0 + t2 * e01;
            }
            w.PrepareMove(next);
            float3 ground = next;
            w.face = FindGroundPoint(ground, w);
            w.position = w.ground_point = ground;
        }
    }

    // A slide that found no ground ends here, with the body already stored at the wall line or on
    // the corner's arc.
    if (w.face < 0) return body.face;
    ClearSearchMarks();
    best_distance = FLT_MAX;
    // Settles the height at the prepared target, which after a slide is the adjusted point. A
    // triangle holding the target is preferred; otherwise the nearest floor plane is accepted.
    const std::int32_t f = SearchFloorFace(w, w.face);
    float3 ground = w.position;
    bool grounded = false;
    if (f >= 0) {
        w.face = f;
        grounded = vertical_hit(*this, f, w.target, ground);
    } else {
        ClearSearchMarks();
        best_distance = FLT_MAX;
        w.face = SearchGroundPoint(ground, w, w.face);
        grounded = w.face >= 0;
    }
    // No ground anywhere in reach: the face is lost but the body keeps its
    // place rather than taking a point nothing found.
    if (grounded) w.position = w.ground_point = ground;
    w.WriteBack(body);
    return body.face;
}

// Works on a copy and writes the body only at the end, so either failure leaves the caller's body
// unchanged.
std::int32_t CollisionMesh::PlaceBody(CollisionBody& body, const float3& position) {
    CollisionBodyWork w = CollisionBodyWork::CopyFrom(body);
    w.position = position;
    float3 snapped;
    const std::int32_t f = SnapToGround(snapped, w);
    if (f < 0) return -1;
    w.face = f;
    w.PrepareMove(snapped);
    ClearSearchMarks();
    best_distance = FLT_MAX;
    const std::int32_t f2 = SearchFloorFace(w, f);
    if (f2 >= 0) {
        w.position = snapped;
        w.face = f2;
    } else {
        w.position = centroids[f];
    }
    // The zero move applies MoveBody's checks to the chosen spot and sets the height, which
    // SnapToGround does not take from the floor.
    if (MoveBody(w, float3{0, 0, 0}) < 0) return -1;
    w.WriteBack(body);
    return w.face;
}

std::int32_t Collision_MoveBodyStepped(CollisionMesh* mesh, CollisionBody& body, const float3& displacement) {
    // Looked up again for every step, so with a null `mesh` each step uses whatever mesh is
    // current at that moment.
    const auto current = [mesh] { return mesh ? mesh : CurrentCollisionMesh(); };
    const float len = platform::math::length(displacement);
    const float3 d = normalize(displacement);
    const float step = body.radius * 0.9f;
    // A body without a positive radius has no step to split by: one move.
    if (!(step > 0) || step >= len) {
        CollisionMesh* m = current();
        return m ? m->MoveBody(body, displacement) : -1;
    }
    const float rem = static_cast<float>(std::fmod(static_cast<double>(len), static_cast<double>(step)));
    // With radius 10 and length 20 the step is 9, the remainder 2 and the count 2: two moves of 9,
    // then one of 2.
    const auto n = static_cast<std::int64_t>((len - rem) / step);
    for (std::int64_t i = 0; i < n; ++i) {
        CollisionMesh* m = current();
        // Steps already taken are not undone when the mesh disappears, so -1 here can come with a
        // body that has moved.
        if (!m) return -1;
        m->MoveBody(body, d * step);
    }
    CollisionMesh* m = current();
    // Runs even when the remainder is 0, and its result is the one returned; the results of the
    // earlier steps are not looked at.
    return m ? m->MoveBody(body, d * rem) : -1;
}

}  // namespace graphics
