// The battle-like scene of the development view's 3D entries: a plain core
// with the 3D layer, a field and its walkable ground loaded as a battle
// loads them, its containers current while the scene lives, stepped and
// drawn as a battle's scene is.
//
// An entry names the field with "file" (the .x mesh) and "definition" (its
// environment text).
#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "graphics/development_view.h"
#include "olib/layer_3d.h"

namespace orvik::Collision {
class collision_t;
}

namespace orvik::puppet {

class view_scene_t {
public:
    view_scene_t();
    ~view_scene_t();
    view_scene_t(const view_scene_t&) = delete;
    view_scene_t& operator=(const view_scene_t&) = delete;

    // Loads the entry's field into the layer; false (logged) when it
    // cannot.
    bool load(const nlohmann::json& entry, const graphics::view_log_t& log);

    core::core_t& core() const noexcept;
    core::has_3d_t& layer() const noexcept { return *layer_; }
    // The field's walkable ground; null before a load.
    const std::shared_ptr<Collision::collision_t>& ground() const noexcept { return ground_; }

    // The scene's step: every advancer node (puppets, runners, trails, the
    // slow motion) over the seconds.
    void step(double seconds);
    // The 3D layer's own draw; nothing without a field.
    void draw();

private:
    class core_holder_t;
    std::shared_ptr<core_holder_t> core_;
    std::unique_ptr<core::has_3d_t> layer_;
    std::shared_ptr<Collision::collision_t> ground_;
};

}  // namespace orvik::puppet
