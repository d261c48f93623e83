// One sprite animation on the 2D interface: the character figures of the
// unit preview and the camp's fusion screen. The wrapper takes the sprite
// out of the sprite layer's own playing (its playing flag stays clear
// outside the wrapper's advance and draw), advances it once per fixed step,
// draws it with the opacity of the draw pass, places it at design
// coordinates mapped into the letterbox and scales it with the display.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "graphics/sprite.h"
#include "olib/update_v2.h"

namespace orvik::UI {

class sprite_wrapper_t final : public advancer::node_t, public draw::node_t {
public:
    // The smallest drawing scale: the smallest normal float, so a factor of
    // 0 never makes a scale of 0.
    static constexpr float min_scale = 1.1754944e-38f;
    // Bounded as the animation names' buffer.
    static constexpr std::size_t name_capacity = 1024;
    // Flags of a started animation over the sprite's own: playing, loop and
    // kept fractions.
    static constexpr std::uint32_t start_flags = 0x40018u;

    // The names a pose tries, in order: 1 stands, 2 runs, any other shows
    // the basic animation.
    static std::array<const char*, 3> pose_names(std::int32_t pose) noexcept;
    // The name of an animation: "%s_01" with two digits, else "%s_1" (by
    // the checked formatter, within name_capacity); empty when it does
    // not fit.
    static std::string animation_name(const char* name, bool two_digit);

    // Made by pre_shared::make_shared<sprite_wrapper_t>(sprite, x, y,
    // factor, two_digit, pose). Stores the position times the factor and
    // the scale max(display scale × factor, min_scale), plays the pose,
    // filters the sprite linearly, places it and attaches to the current
    // advancer and draw containers ("Container not found." without them).
    // A null sprite makes a wrapper that shows nothing.
    sprite_wrapper_t(const std::shared_ptr<sprite_wrapper_t>& self, std::shared_ptr<graphics::ISprite> sprite,
                     float x, float y, float factor, bool two_digit, std::int32_t pose);
    ~sprite_wrapper_t() override;

    // The first animation the pose finds; true when one started.
    bool play_pose(std::int32_t pose);
    // Tries the names in order with the sprite's flags and start_flags;
    // true when one started. The playing flag is clear afterwards.
    bool play_first_of(const char* first, const char* second, const char* third);
    // Starts the formatted name with the flags; false for a null name, a
    // name the sprite has not or a sprite without data.
    bool play_named(const char* name, std::uint32_t flags);
    // Places the sprite at the screen point of position + offset; the
    // stored position stays.
    void move_by(float dx, float dy);

    // Advances the animation by the step with the playing flag set.
    void advance(const inputter::state_t& state) override;
    // The transforms of the draw tree are not the sprite's: it is drawn at
    // its own screen position.
    void draw_unsorted(const draw::state_t&) override {}
    // Draws the sprite with its alpha from the pass's opacity, device
    // states saved and restored.
    void draw_sorted(const draw::state_t& state) override;

    // The alpha byte of an opacity: opacity × 255 + 0.5, truncated and
    // clamped to 0..255.
    static std::uint32_t opacity_alpha(double opacity) noexcept;

    graphics::ISprite* sprite() const noexcept { return sprite_.get(); }
    float x() const noexcept { return x_; }
    float y() const noexcept { return y_; }
    float scale() const noexcept { return scale_; }
    bool two_digit() const noexcept { return two_digit_; }

private:
    std::shared_ptr<graphics::ISprite> sprite_;
    float x_ = 0, y_ = 0;
    float scale_ = min_scale;
    bool two_digit_ = false;
};

}  // namespace orvik::UI
