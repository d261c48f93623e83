// A field's walkable ground as one object: the "<field>_way" collision mesh
// with its horizontal extent and top height, the ray queries of the terrain
// code, and the blob shadows that bodies cast on it. A shadow object sits on
// the 3D layer's shadow list; bodies queue requests on it during a frame and
// the layer's shadow pass draws them once per pass, each as a small decal
// projected onto the collision faces around the body.
//
// The world-transform helpers the shadow pass uses are the engine core's
// SetWorldTransform and WorldTransformSaver (olib/graphics_services.h,
// olib/device_guards.h).
#pragma once

#include <cfloat>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "graphics/collision_mesh.h"
#include "olib/expire.h"
#include "olib/ground_ray.h"
#include "olib/graphic_state.h"
#include "olib/layer_3d.h"
#include "olib/pre_shared.h"
#include "olib/update_v2.h"

namespace orvik::Collision {

using float3 = graphics::float3;

// The error line of a field whose way mesh cannot be loaded.
inline constexpr const char* source_path = "olib\\odlCollision";
inline constexpr int line_loading_failure = 84;

// One ray hit of intersect_all.
struct intersection_t {
    std::int32_t face = -1;
    float3 point{0, 0, 0};
    float distance = 0;
};

class collision_t : public pre_shared::enable_pre_shared_from_this<collision_t>,
                    public virtual virtual_t,
                    public core::ground_source_i {
public:
    // Loads "<name>_way" from the field folder; a null name makes a ground
    // without a mesh. The third argument is not used. The new ground becomes
    // the one the engine core's ground rays meet (olib/ground_ray.h).
    collision_t(const std::shared_ptr<collision_t>& owner, const char16_t* name, int unused = 0);
    ~collision_t() override;
    collision_t(const collision_t&) = delete;
    collision_t& operator=(const collision_t&) = delete;

    // Every face the ray hits, nearest first, as [first, last). The span
    // lives in one of eight slots of the calling thread and stays valid for
    // that thread's next 7 calls; other threads have slots of their own.
    void intersect_all(std::pair<const intersection_t*, const intersection_t*>& out, const float3& origin,
                       const float3& direction) const;
    // The nearest face the ray meets and its three vertices.
    bool ray_triangle(const float3& origin, const float3& direction, float3 (&triangle)[3]) const override;

    graphics::CollisionMesh* mesh = nullptr;  // one reference held; null when loading failed
    float min_x = 0, min_z = 0;
    float max_x = FLT_MIN, max_z = FLT_MIN;
    float top_y = 1000.0f;
};

// out := normalize(to − from).
void normalize_direction(float3& out, const float3& from, const float3& to);

class shadow_t : public core::SHADOW::shadow_t, public expire_t, public virtual UpdateV2::node_t {
public:
    struct request_t {
        graphics::CollisionBody* body = nullptr;
        std::uint32_t colour = 0;  // ARGB
    };

    // Loads the shadow picture through the texture cache.
    shadow_t(const std::shared_ptr<shadow_t>& owner, const char16_t* texture_name,
             std::weak_ptr<collision_t> ground);

    // The ground is gone.
    bool expired() const;
    bool is_expired() const override { return expired(); }
    // Draws the queued requests once per pass, then empties the queue.
    void draw(const render::render_state_t& state) override;
    // Puts the body on the ground at the position with the radius; a body
    // with no floor under the position keeps its place.
    void place(graphics::CollisionBody& body, const float3& position, float radius);

    std::weak_ptr<collision_t> collision;
    std::shared_ptr<graphic::file_texture_t> texture;
    std::int32_t last_pass = -1;
    std::int32_t last_draw = -1;  // the draw counter of that pass
    // Callers append directly and compare frame_counter with the value they
    // saw last to queue one request a frame.
    std::vector<request_t> requests;
    std::int32_t frame_counter = -1;  // counts every draw
};

}  // namespace orvik::Collision
