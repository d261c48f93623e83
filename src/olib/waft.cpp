/*
 * Works out a puppet's height over time and puts the puppet on the terrain before and after that
 * motion. make_waft builds the node, attaches it to the advancer and suicider containers and
 * places the puppet. From then on advance moves offset and swing towards their targets and writes
 * sine times swing plus offset to the height holder. land changes targets and speeds alone; the
 * descent runs in the advance calls that follow, and the last of them places the puppet at level 0
 * and calls suicide().
 */
#include "olib/waft.h"

#include <algorithm>
#include <cmath>

#include "olib/random.h"

namespace orvik::Battle::Actor {

void place_puppet(puppet::puppet_t& puppet, const ground_t& ground) {
    puppet::implement_i* impl = puppet.implement();
    const auto& terrain = Info::current_terrain();
    if (!impl || !terrain) return;
    const vector3_t g = world_to_grid(impl->position());
    const vector3_t p3 = terrain->intersect_ray(g.x, g.y, 0.0f);
    if (ground.level == 0) {
        impl->set_position(p3);
        return;
    }
    const vector3_t p1 = terrain->point_at_height(ground.grid_x, ground.grid_y,
                                                  static_cast<float>(ground.level) * terrain->level_height);
    const vector3_t p2 = terrain->point_at_height(ground.grid_x, ground.grid_y, terrain->reference);
    // Just the difference in y between the two points is taken, so the puppet keeps the x and z
    // where the ray met the terrain.
    impl->set_position({p3.x, p3.y + p1.y - p2.y, p3.z});
}

namespace internal {

namespace {

random_t& sway_random() {
    static random_t engine;
    return engine;
}

void place(const std::weak_ptr<puppet::puppet_t>& weak, const ground_t& ground) {
    if (auto p = weak.lock()) place_puppet(*p, ground);
}

}  // namespace

// With amplitude 10, offset climbs from -10 to 10. swing follows offset through swing_target, so
// it stays 0 until offset passes 0 and then grows to 10. swing_target points at a member of this
// same object, which holds because the node cannot be copied.
waft_t::waft_t(const std::shared_ptr<waft_t>& owner, const std::shared_ptr<puppet::puppet_t>& puppet,
               const ground_t& ground, std::int32_t amplitude)
    : UpdateV2::node_t(owner),
      advancer::node_t(owner),
      suicider::node_t(owner),
      puppet(puppet),
      offset(-static_cast<double>(amplitude)),
      offset_target(static_cast<double>(amplitude)),
      low_point(-static_cast<double>(amplitude)),
      swing_target(&offset),
      ground(ground) {
    if (puppet && puppet->implement()) height_holder = puppet->implement()->height_holder(1);
}

void waft_t::advance(const inputter::state_t& state) {
    const double dt = state.input_elapsed;
    if (!state.running || !(dt > 0.0)) return;

    bool offset_done = false;
    if (offset < offset_target) {
        // Clamping with min and max makes offset land exactly on its target, which the equality
        // test below relies on.
        offset = std::min(offset_target, offset + offset_speed * dt);
    } else if (offset > offset_target) {
        offset = std::max(offset_target, offset - offset_speed * dt);
    }
    offset_done = offset == offset_target && landing;

    const double target = swing_target ? *swing_target : 0.0;
    bool swing_done = false;
    if (!landing) {
        if (swing < target) swing = std::min(target, swing + swing_speed * dt);
    } else {
        if (swing > target) swing = std::max(target, swing - swing_speed * dt);
        swing_done = swing <= target;
    }

    phase += phase_speed * dt;
    if (phase >= full_turn) {
        // Subtracting the turn keeps the remainder, so the sine does not jump when the speed is
        // drawn anew.
        phase -= full_turn;
        phase_speed = sway_random().uniform(0.8, 1.2);
    }

    if (height_holder) {
        const float height = static_cast<float>(std::sin(phase) * swing + offset);
        if (height != height_holder->value) {
            height_holder->value = height;
            height_holder->update();
        }
    }

    if (offset_done && swing_done) {
        place(puppet, {ground.grid_x, ground.grid_y, 0});
        suicide();
    }
}

void waft_t::land(const ground_t& where) {
    ground = where;
    // A second call changes the landing place but must not triple the speeds again.
    if (landing) return;
    landing = true;
    swing_target = nullptr;
    phase_speed *= 3.0;
    offset_target = low_point;
    swing_speed *= 3.0;
    // swing_speed is already tripled here. With low_point -10, offset 10 and swing 10 the quotient
    // is 20 / 3.33 = 6, so offset falls at 18. The 0.1 floors avoid a division by zero when swing
    // is 0 and keep the speed above 0.
    offset_speed = std::max(0.1, std::fabs(low_point - offset) / std::max(0.1, std::fabs(swing) / swing_speed)) * 3.0;
}

std::shared_ptr<waft_t> make_waft(const std::shared_ptr<puppet::puppet_t>& puppet, const ground_t& ground,
                                  std::int32_t amplitude) {
    auto node = pre_shared::make_shared<waft_t>(puppet, ground, amplitude);
    UpdateV2::attach_to_advancer(*node);
    UpdateV2::attach_to_suicider(*node);
    place(puppet, ground);
    return node;
}

}  // namespace internal
}  // namespace orvik::Battle::Actor
