// The sway node of a battle actor: floats its puppet up and down on a slow
// sine of random speed and, told to land, settles it on the ground, then
// leaves its suicider container.
#pragma once

#include <cstdint>
#include <memory>

#include "olib/pre_shared.h"
#include "olib/puppet.h"
#include "olib/update_v2.h"

namespace orvik::Battle::Actor {

struct ground_t {
    float grid_x = 0.0f, grid_y = 0.0f;
    std::int32_t level = 0;
};

class waft_t : public virtual virtual_t, public noncopyable {
public:
    virtual void land(const ground_t& ground) = 0;
};

// Puts the puppet at the ground position: on the terrain under its current
// grid position, raised by the level's height over the reference height.
void place_puppet(puppet::puppet_t& puppet, const ground_t& ground);

namespace internal {

inline constexpr double full_turn = 6.2831854820251465;

class waft_t : public advancer::node_t, public Actor::waft_t, public suicider::node_t {
public:
    waft_t(const std::shared_ptr<waft_t>& owner, const std::shared_ptr<puppet::puppet_t>& puppet,
           const ground_t& ground, std::int32_t amplitude);

    void advance(const inputter::state_t& state) override;
    void land(const ground_t& ground) override;

    std::weak_ptr<puppet::puppet_t> puppet;
    std::shared_ptr<puppet::height_holder_t> height_holder;
    double phase = 0.0, phase_speed = 1.0;
    double offset, offset_speed = 1.0, offset_target, low_point;
    double swing = 0.0, swing_speed = 1.0;
    double* swing_target;
    bool landing = false;
    ground_t ground;
};

std::shared_ptr<waft_t> make_waft(const std::shared_ptr<puppet::puppet_t>& puppet, const ground_t& ground,
                                  std::int32_t amplitude);

}  // namespace internal
}  // namespace orvik::Battle::Actor
