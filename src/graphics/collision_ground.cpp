/*
 * Owns a field's ground mesh, answers ray queries against it, and paints blob shadows onto its
 * faces. The ground object loads the mesh and measures it; the shadow object holds it weakly, so
 * once the ground is gone nothing is drawn or placed. A draw hands the queued requests to the
 * mesh, which starts at the body's face and spreads over neighbouring faces, sending a small fan
 * of triangles for those the shadow may touch. That walk and the floor search in place use the
 * same search marks inside the mesh, so the marks are cleared before either begins.
 */
#include "graphics/collision_ground.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "files/file_names.h"
#include "graphics/geometry_helpers.h"
#include "olib/device_guards.h"
#include "olib/graphics_services.h"
#include "olib/log_stream.h"
#include "platform/format.h"
#include "platform/gpu.h"

namespace orvik::Collision {

namespace math = platform::math;
namespace gpu = platform::gpu;

collision_t::collision_t(const std::shared_ptr<collision_t>& owner, const char16_t* name, int) {
    set_weak_this(owner);
    // The aliased pointer shares the owner's count but points at the ground_source_i base. It is
    // registered before the name is looked at, so a ground without a mesh is registered too, and
    // ray_triangle answers false for it.
    core::register_ground_source(std::shared_ptr<const core::ground_source_i>(owner, this));
    if (!name) return;
    char16_t way[256] = {};
    (void)platform::format_to(way, 256, u"%s_way", name);
    const char16_t* path = CreateFileName(DataFileNames, 21, static_cast<const char16_t*>(way));
    graphics::CollisionMesh* loaded = nullptr;
    if (graphics::Collision_Load(&loaded, path) >= 0 && loaded) {
        mesh = loaded;
    } else {
        // A failed load does not stop construction: the object lives on with a null mesh.
        LOG::log() << source_path << u"(" << line_loading_failure << u"): error: " << u"collision loading failure \""
                   << way << u"\"" << LOG::endl;
    }
    if (!mesh || mesh->positions.empty()) return;
    // Both corners start from a real vertex, so a field lying wholly at negative coordinates still
    // gets its true maxima.
    float3 low = mesh->positions.front(), high = low;
    for (const float3& p : mesh->positions) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    min_x = low.x, max_x = high.x;
    min_z = low.z, max_z = high.z;
    top_y = high.y;
}

collision_t::~collision_t() {
    if (mesh) graphics::Collision_Release(mesh);
    this->weak_this_.reset();
}

void collision_t::intersect_all(std::pair<const intersection_t*, const intersection_t*>& out, const float3& origin,
                                const float3& direction) const {
    struct slot_t {
        std::vector<graphics::CollisionRayHit> hits;
        std::vector<intersection_t> results;
    };
    // Per thread, so a query on another thread never overwrites the span a
    // caller is still reading; the ninth call of a thread reuses its first slot.
    thread_local std::array<slot_t, 8> ring;
    thread_local std::uint32_t counter = 0;
    // The counter may wrap: 2^32 is a multiple of 8, so the slots keep their turn order.
    slot_t& slot = ring[counter++ % ring.size()];

    slot.hits.clear();
    if (mesh) {
        mesh->RayHitAll(slot.hits, origin, direction);
        std::stable_sort(slot.hits.begin(), slot.hits.end(),
                         [](const auto& a, const auto& b) { return a.distance < b.distance; });
    }
    slot.results.clear();
    slot.results.reserve(slot.hits.size());
    // The mesh's hit record holds distance, point, face; this one wants face, point, distance.
    for (const auto& hit : slot.hits) slot.results.push_back(intersection_t{hit.face, hit.point, hit.distance});
    // With no hits both pointers are equal, so a loop from first to last does not run.
    out = {slot.results.data(), slot.results.data() + slot.results.size()};
}

bool collision_t::ray_triangle(const float3& origin, const float3& direction, float3 (&triangle)[3]) const {
    if (!mesh) return false;
    const std::int32_t face = mesh->RayHit(nullptr, origin, direction);
    if (face < 0) return false;
    // A face owns three consecutive indices: face 5 uses entries 15, 16 and 17. The output stays
    // untouched on a miss.
    for (int i = 0; i < 3; ++i) triangle[i] = mesh->positions[mesh->triangles[std::size_t(face) * 3 + std::size_t(i)]];
    return true;
}

void normalize_direction(float3& out, const float3& from, const float3& to) { out = math::normalize(to - from); }

// --- shadows ---

shadow_t::shadow_t(const std::shared_ptr<shadow_t>& owner, const char16_t* texture_name,
                   std::weak_ptr<collision_t> ground)
    : UpdateV2::node_t(owner),
      core::SHADOW::shadow_t(owner),
      collision(std::move(ground)),
      texture(std::make_shared<graphic::file_texture_t>(shared_wstring_t(texture_name), 1)) {
    texture->load();
}

bool shadow_t::expired() const { return collision.expired(); }

void shadow_t::draw(const render::render_state_t& state) {
    // Runs on the early returns too, so a request lives for one call at most and its raw body
    // pointer is not kept past it. Being declared first, it is destroyed after the state guards
    // below.
    struct finish_t {
        shadow_t& self;
        ~finish_t() {
            self.requests.clear();
            ptr_container::bump(self.frame_counter);
        }
    } finish{*this};
    // Once per pass of a draw: the 3D layer gives every frame's shadow pass
    // the same number, so the draw's counter tells a new frame.
    if (requests.empty() || (state.pass == last_pass && state.draw_counter == last_draw)) return;
    // An empty call returns before this point, so requests queued later in the same pass are still
    // drawn.
    last_pass = state.pass;
    last_draw = state.draw_counter;
    const std::shared_ptr<collision_t> ground = collision.lock();
    if (!ground || !ground->mesh) return;

    graphic::render_state_guard_t depth(gpu::rs::zenable, 1);
    // Shadows are tested against depth but do not write it, so overlapping decals do not hide one
    // another.
    graphic::render_state_guard_t depth_write(gpu::rs::zwriteenable, 0);
    graphic::sampler_state_guard_t mip(0, gpu::samp::mipfilter, gpu::texf::none);
    // The faces drawn usually reach past the decal square; clamping repeats the picture's border
    // there instead of tiling more shadows.
    graphic::sampler_state_guard_t address_u(0, gpu::samp::addressu, gpu::taddress::clamp);
    graphic::sampler_state_guard_t address_v(0, gpu::samp::addressv, gpu::taddress::clamp);
    WorldTransformSaver world;
    graphic::stream_source_guard_t stream;
    graphic::texture_guard_t stage0;
    gpu::device_t* device = graphic::Device();
    if (stage0.read() && device && texture->texture) device->set_texture(0, texture->texture->device_texture());

    const float size[2] = {1.0f, 1.0f};
    for (const request_t& request : requests)
        if (request.body) ground->mesh->DrawShadow(*request.body, request.colour, size, 0.0f, 0.1f);
}

// Works on a copy and writes it back only when MoveBody accepts it. On any other way out the body
// has its new radius and is otherwise unchanged.
void shadow_t::place(graphics::CollisionBody& body, const float3& position, float radius) {
    body.radius = radius;
    const std::shared_ptr<collision_t> ground = collision.lock();
    if (!ground || !ground->mesh) return;
    graphics::CollisionMesh& mesh = *ground->mesh;
    auto work = graphics::CollisionBodyWork::CopyFrom(body);
    work.position = position;
    const std::int32_t face = mesh.FloorFaceBelow(position);
    if (face == -1) return;
    work.face = face;
    work.PrepareMove(position);
    // The marks and the best distance live in the mesh and may be left over from earlier walks, so
    // both are reset before the search.
    mesh.ClearSearchMarks();
    mesh.best_distance = FLT_MAX;
    const std::int32_t floor = mesh.SearchFloorFace(work, face);
    if (floor != -1) {
        work.position = position;
        work.face = floor;
    } else {
        // The search found no floor for the position, so the body goes to the middle of the face
        // below it.
        work.position = mesh.centroids[static_cast<std::size_t>(face)];
    }
    if (mesh.MoveBody(work, float3{0, 0, 0}) != -1) work.WriteBack(body);
}

}  // namespace orvik::Collision

namespace graphics {

namespace {

namespace math = platform::math;
namespace gpu = platform::gpu;

// The working record of one decal.
struct CollisionShadowDecal {
    CollisionBodyWork body;
    float reach = 0;
    math::matrix_t world_to_decal = math::matrix_t::identity();
    float u_scale = 0, v_scale = 0;
    float lift = 0;
    std::uint32_t colour = 0;
    std::uint32_t alpha = 0;

    void Init(const CollisionBody& source, std::uint32_t argb, const float size[2], float decal_lift) {
        body = CollisionBodyWork::CopyFrom(source);
        // The larger side counts, with one unit to spare: sizes of 1 and a radius of 2 give a
        // reach of 3.
        reach = std::max(size[0], size[1]) * body.radius + 1.0f;
        colour = argb;
        alpha = argb >> 24;
        lift = decal_lift;
    }
    // The body's position maps to (0.5, 0.5). With sizes of 1, a radius of 2 and no yaw both
    // scales are 0.25, so a point 2 units along +x gets u = 1 and one 2 units along +z gets v = 0.
    math::vector2_t uv(const float3& p) const {
        const float3 d = math::transform_coord(p, world_to_decal);
        return {d.x * u_scale + 0.5f, 0.5f - d.z * v_scale};
    }
};

// The member order must match decal_fvf: position, diffuse colour, one pair of texture
// coordinates.
struct decal_vertex_t {
    float3 position;
    std::uint32_t diffuse;
    float u, v;
};
constexpr std::uint32_t decal_fvf = gpu::fvf::xyz | gpu::fvf::diffuse | gpu::fvf::tex1;

// A face whose attribute id names no material has no alpha of 0.
bool TransparentFace(const CollisionMesh& mesh, std::int32_t face) {
    const auto* material = mesh.FaceMaterial(face);
    return material && material->material.diffuse.a == 0.0f;
}

// The parameter of the point of segment [a, b] nearest to p, in [0, 1].
float NearestOnSegment(const float3& p, const float3& a, const float3& b) {
    const float3 ab = b - a;
    const float squared = math::length_squared(ab);
    // A segment of no length would divide zero by zero; its start is the answer.
    if (squared == 0.0f) return 0.0f;
    return std::clamp(math::dot(p - a, ab) / squared, 0.0f, 1.0f);
}


// Whether the edge from a to b may touch the decal square [0, 1] × [0, 1]:
// its u range and its v range both meet [0, 1] (ends included). A face is
// drawn when one of its edges may; the ranges of a face's long edge cover
// its inside, so a body standing in the middle of a wide face keeps its
// shadow there.
bool EdgeMeetsDecal(math::vector2_t a, math::vector2_t b) {
    // This may say yes to an edge that misses: from (-1, 0.5) to (0.5, 2) both ranges meet [0, 1],
    // yet the line passes the corner outside. That costs a needless draw, not a wrong picture.
    const auto meets = [](float p, float q) { return std::min(p, q) <= 1.0f && std::max(p, q) >= 0.0f; };
    return meets(a.x, b.x) && meets(a.y, b.y);
}

// Flood fill over the adjacency. A face is marked before it is tested, so it is handled once per
// walk and the recursion ends even where faces form a ring.
void DrawShadowFace(CollisionMesh& mesh, const CollisionShadowDecal& decal, std::int32_t face, const float3& centre) {
    const std::uint32_t f = static_cast<std::uint32_t>(face);
    std::uint32_t& marks = mesh.search_marks[f / 8];
    const std::uint32_t bit = 1u << (f % 8);
    if (marks & bit) return;
    marks |= bit;
    const float3& at = decal.body.position;
    const float3& box = mesh.box_centres[f];
    const float dx = box.x - at.x, dz = box.z - at.z;
    // A flat test in XZ that ignores height: a face radius of 5 and a reach of 3 keep faces whose
    // box centre lies within 8 units. A face beyond that also stops the walk in its direction.
    const float limit = mesh.face_radii[f] + decal.reach;
    if (dx * dx + dz * dz > limit * limit) return;

    const std::uint16_t* corner = &mesh.triangles[std::size_t(f) * 3];
    // Transparent or untouched faces are not drawn, but the walk still passes through them to
    // their neighbours.
    if (!TransparentFace(mesh, face)) {
        gpu::device_t* device = orvik::graphic::Device();
        const float3 p[3] = {mesh.positions[corner[0]], mesh.positions[corner[1]], mesh.positions[corner[2]]};
        const float3 n[3] = {mesh.vertex_normals[corner[0]], mesh.vertex_normals[corner[1]],
                             mesh.vertex_normals[corner[2]]};
        const math::vector2_t uv[3] = {decal.uv(p[0]), decal.uv(p[1]), decal.uv(p[2])};
        bool touched = false;
        for (int k = 0; k < 3; ++k) {
            const int j = (k + 1) % 3;
            if (EdgeMeetsDecal(uv[k], uv[j])) touched = true;
        }
        if (device && touched) {
            device->set_fvf(decal_fvf);
            const float lift = decal.lift;
            const float3& normal = mesh.face_infos[f].normal;
            // Entries 0, 2 and 4 are the corners, 1, 3 and 5 the edge points nearest the body, and
            // 6 the centre. The extra points put vertices near the body, where the per-vertex fade
            // needs them on a wide face.
            float3 v[7];
            for (int k = 0; k < 3; ++k) {
                const int j = (k + 1) % 3;
                v[2 * k] = p[k] + n[k] * lift;
                const float t = NearestOnSegment(at, p[k], p[j]);
                // Lifting along blended vertex normals, not the face normal, moves an edge alike
                // for two faces that share its vertices, so no gap opens between them.
                v[2 * k + 1] = p[k] + (p[j] - p[k]) * t + (n[k] + (n[j] - n[k]) * t) * lift;
            }
            // The centre: under the body when it stands over the face, else
            // the nearest point of the spokes from the centroid to the corners.
            if (PointInTriangleXZ(at, p[0], p[1], p[2])) {
                float u = 0, w = 0, distance = 0;
                // The ray starts one unit above the body, so a body on the face or slightly below
                // it still hits. A face higher than that is missed, and the vertical line through
                // the body meets its plane instead.
                if (math::intersect_triangle(p[0], p[1], p[2], at + float3{0, 1.0f, 0}, float3{0, -1.0f, 0}, distance, u, w)) {
                    const float3 point = p[0] + (p[1] - p[0]) * u + (p[2] - p[0]) * w;
                    const float3 lifted = n[0] + (n[1] - n[0]) * u + (n[2] - n[0]) * w;
                    v[6] = point + lifted * lift;
                } else {
                    float3 point = at;
                    (void)math::plane_intersect_line(mesh.face_planes[f], at, at + float3{0, 1.0f, 0}, point);
                    v[6] = point + normal * lift;
                }
            } else {
                const float3& middle = mesh.centroids[f];
                float best = FLT_MAX;
                for (int k = 0; k < 3; ++k) {
                    const float t = NearestOnSegment(at, middle, p[k]);
                    const float3 point = middle + (p[k] - middle) * t;
                    const float squared = math::length_squared(at - point);
                    if (squared <= best) {
                        best = squared;
                        v[6] = point + (normal + (n[k] - normal) * t) * lift;
                    }
                }
            }
            decal_vertex_t vertices[7];
            const float squared_reach = decal.reach * decal.reach;
            for (int i = 0; i < 7; ++i) {
                const math::vector2_t tex = decal.uv(v[i]);
                const float q = math::length_squared(v[i] - centre) / squared_reach;
                // Full strength up to q = 2, then a linear fade to nothing at q = 3. With q = 2.5
                // the factor is 0.5, so an alpha of 200 becomes 100.
                const float factor = q <= 2.0f ? 1.0f : q < 3.0f ? 3.0f - q : 0.0f;
                const auto alpha = static_cast<std::uint32_t>(static_cast<float>(decal.alpha) * factor);
                vertices[i] = {v[i], alpha << 24 | (decal.colour & 0x00FFFFFFu), tex.x, tex.y};
            }
            static constexpr std::uint16_t fan[18] = {6, 0, 1, 6, 1, 2, 6, 2, 3, 6, 3, 4, 6, 4, 5, 6, 5, 0};
            (void)device->draw_indexed_primitive_up(gpu::pt::trianglelist, 0, 7, 6, fan, gpu::fmt::index16, vertices,
                                                    sizeof(decal_vertex_t));
        }
    }
    const std::uint32_t faces = mesh.FaceCount();
    for (int k = 0; k < 3; ++k) {
        const std::uint32_t next = mesh.adjacency[std::size_t(f) * 3 + std::size_t(k)];
        // An open edge holds an index past the last face, so this comparison also ends the walk at
        // the border.
        if (next < faces) DrawShadowFace(mesh, decal, static_cast<std::int32_t>(next), centre);
    }
}

}  // namespace

std::int32_t CollisionMesh::DrawShadow(CollisionBody& body, std::uint32_t colour, const float size[2], float yaw,
                                       float lift) {
    // A body without a valid face is first moved, for the caller too, to the centroid of the floor
    // face below it. With no such face nothing is drawn and the result is -1.
    if (body.face < 0 || static_cast<std::uint32_t>(body.face) >= FaceCount()) {
        auto work = CollisionBodyWork::CopyFrom(body);
        const std::int32_t face = FloorFaceBelow(work.position);
        if (face == -1) return -1;
        work.position = centroids[static_cast<std::size_t>(face)];
        work.face = face;
        work.WriteBack(body);
    }
    CollisionShadowDecal decal;
    decal.Init(body, colour, size, lift);
    const float3& at = body.position;
    decal.world_to_decal = math::translation(-at.x, -at.y, -at.z) * math::rotation_y(-yaw);
    // The picture spans twice the radius times the size, so the radius and both sizes must not be
    // zero.
    const float half = 1.0f / (2.0f * body.radius);
    decal.u_scale = half / size[0];
    decal.v_scale = half / size[1];
    // Marks left by an earlier walk would make the fill skip faces, or stop at the first one.
    ClearSearchMarks();
    DrawShadowFace(*this, decal, body.face, at);
    return body.face;
}

}  // namespace graphics
