// The soft blob shadow a puppet casts onto the battle field's ground. It
// stands under the puppet, or under its attach points (the feet of a model,
// say), fades and grows with the puppet's scale and the battle's shadow
// strength, and hands its polygon to one ground projector that every puppet
// shadow shares (`Collision::shadow_t`, graphics/collision_ground.h), which
// the 3D layer's shadow pass draws. Main thread only.
//
// The live puppet owns its shadow and feeds it after every drawing: first
// its alpha (`take_alpha`), then, when that alpha is not 0, its final
// position and scale (`update`).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/presentation/live_puppet.h"
#include "graphics/collision_ground.h"
#include "graphics/collision_mesh.h"
#include "olib/pre_shared.h"

namespace orvik::puppet {

class implement_t::shadow_t : public pre_shared::enable_pre_shared_from_this<shadow_t>, public virtual virtual_t {
public:
    using locaters_t = std::vector<std::unique_ptr<locater_t>>;

    // The polygon is a ground body of this radius and height under the
    // centre.
    static constexpr float polygon_radius = 2.0f;
    static constexpr float polygon_height = 4.0f;
    // A centre taken from attach points never goes below this height.
    static constexpr float lowest_attached_centre = 1.0f;
    // The growth with the scale (cube root of scale × size) stops here.
    static constexpr float largest_growth = 1.5f;
    // A shadow whose alpha is this or less is not queued.
    static constexpr std::uint32_t faint_alpha = 8;

    // A shadow on the ground for the shared projector of that ground (made
    // when none lives); `attach` is null when the puppet has no attach
    // points. The offset's y is not used.
    shadow_t(const std::shared_ptr<shadow_t>& self, const math_vector3_t& offset, std::unique_ptr<locaters_t> attach,
             float strength, const std::shared_ptr<Collision::collision_t>& ground, float size);
    // Takes back what it queued on the projector and has not been drawn yet.
    ~shadow_t() override;
    shadow_t(const shadow_t&) = delete;
    shadow_t& operator=(const shadow_t&) = delete;

    // The puppet's alpha after a drawing: the colour and the number of
    // passes follow it.
    void take_alpha(std::int32_t alpha);
    // The puppet's final position and scale x: moves the centre, refits the
    // alpha factor when the scale changed, rebuilds the polygon when either
    // changed, and queues the polygon once per projector generation.
    void update(const math_vector3_t& position, float scale);

    // --- state read by the tests ---
    const std::shared_ptr<Collision::shadow_t>& projector() const noexcept { return projector_; }
    std::size_t attach_count() const noexcept { return attach_ ? attach_->size() : 0; }
    float strength() const noexcept { return strength_; }
    float size() const noexcept { return size_; }
    float alpha_factor() const noexcept { return alpha_factor_; }
    std::uint32_t colour() const noexcept { return colour_; }
    std::int32_t passes() const noexcept { return passes_; }
    // The projector generation in which it last queued its polygon.
    std::int32_t last_generation() const noexcept { return last_generation_; }
    const math_vector3_t& centre() const noexcept { return centre_; }
    const graphics::CollisionBody& polygon() const noexcept { return polygon_; }

private:
    // a := integer part of alpha input × factor (at least 0); as many
    // passes as it takes to reach a with alphas of at most 255.
    void recolour();
    math_vector3_t attached_centre(const math_vector3_t& position);

    std::shared_ptr<Collision::shadow_t> projector_;
    std::unique_ptr<locaters_t> attach_;
    float strength_;
    std::int32_t alpha_input_ = 0;
    float alpha_factor_ = 1.0f;
    std::uint32_t colour_ = 0x00FFFFFFu;  // ARGB, white
    std::int32_t passes_ = 1;
    // Not a number until the first update, so that it builds the polygon.
    math_vector3_t centre_;
    math_vector3_t offset_;
    bool has_offset_;
    float last_scale_;
    float size_;
    std::int32_t last_generation_;
    graphics::CollisionBody polygon_{{0, 0, 0}, polygon_radius, polygon_height};
};

// The ground projector every puppet shadow shares: the live one when it
// lives, has its picture and stands on that ground; otherwise a new one with
// the picture "battle\shadow", added to the current 3D layer's shadow list
// (without one "Container not found." is logged and it is never drawn).
std::shared_ptr<Collision::shadow_t> shared_shadow_projector(const std::shared_ptr<Collision::collision_t>& ground);

}  // namespace orvik::puppet
