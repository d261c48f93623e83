/*
 * Drives one sprite by hand: the flags for playing and automatic drawing are kept clear and raised
 * just around the wrapper's own Advance and Draw calls. The constructor starts a pose, applies
 * scale and position, then attaches the node so that the advance and draw passes reach it. A pose
 * goes through play_pose, play_first_of and play_named, which falls back from one animation name
 * to the next. Without a sprite the methods that work on it return early.
 */
#include "ui/screens/sprite_wrapper.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "olib/device_guards.h"
#include "olib/shell_services.h"
#include "platform/format.h"
#include "platform/gpu.h"
#include "ui/screens/help_entries.h"

namespace orvik::UI {

namespace {

// Bits of the sprite's flag word the wrapper keeps to itself.
constexpr std::uint32_t drawing_flag = graphics::sprite_flag::auto_draw;
constexpr std::uint32_t playing_flag = graphics::sprite_flag::playing;

}  // namespace

// Each order holds all three names, so a sprite lacking the wanted animation still shows another.
// Pose 2 with two digits tries RUN_01, then STAND_01, then BASIC_01.
std::array<const char*, 3> sprite_wrapper_t::pose_names(std::int32_t pose) noexcept {
    if (pose == 1) return {"STAND", "RUN", "BASIC"};
    if (pose == 2) return {"RUN", "STAND", "BASIC"};
    return {"BASIC", "STAND", "RUN"};
}

std::string sprite_wrapper_t::animation_name(const char* name, bool two_digit) {
    char buffer[name_capacity];
    const platform::format_result_t r =
        platform::format_to(buffer, name_capacity, two_digit ? std::string_view("%s_01") : std::string_view("%s_1"),
                            name);
    // A cut name would start another animation than the one asked for.
    if (!r.ok()) return {};
    return std::string(buffer, r.length);
}

sprite_wrapper_t::sprite_wrapper_t(const std::shared_ptr<sprite_wrapper_t>& self,
                                   std::shared_ptr<graphics::ISprite> sprite, float x, float y, float factor,
                                   bool two_digit, std::int32_t pose)
    : UpdateV2::node_t(self),
      advancer::node_t(self),
      draw::node_t(self),
      sprite_(std::move(sprite)),
      x_(x * factor),
      y_(y * factor),
      scale_(std::max(static_cast<float>(DisplayScale * factor), min_scale)),
      two_digit_(two_digit) {
    (void)play_pose(pose);
    // Comes after play_pose because the start was given the sprite's own flags, which may include
    // automatic drawing; clearing them earlier would not cover what the start leaves set.
    if (sprite_) {
        sprite_->texture_filter = platform::gpu::texf::linear;
        sprite_->flags &= ~(playing_flag | drawing_flag);
        sprite_->scale = {scale_, scale_, scale_};
    }
    // A zero offset does the first placement from the stored position.
    move_by(0.0f, 0.0f);
    (void)UpdateV2::attach_to_advancer(*this);
    (void)UpdateV2::attach_to_draw(*this);
}

sprite_wrapper_t::~sprite_wrapper_t() = default;

bool sprite_wrapper_t::play_pose(std::int32_t pose) {
    const std::array<const char*, 3> names = pose_names(pose);
    return play_first_of(names[0], names[1], names[2]);
}

bool sprite_wrapper_t::play_first_of(const char* first, const char* second, const char* third) {
    if (!sprite_) return false;
    // Taken once before the tries, so a failed start cannot alter the flags the next name gets.
    const std::uint32_t flags = sprite_->flags | start_flags;
    const bool started = play_named(first, flags) || play_named(second, flags) || play_named(third, flags);
    // Only the wrapper's advance plays the sprite.
    sprite_->flags &= ~playing_flag;
    return started;
}

bool sprite_wrapper_t::play_named(const char* name, std::uint32_t flags) {
    if (!name || !sprite_ || !sprite_->data) return false;
    const std::string formatted = animation_name(name, two_digit_);
    if (formatted.empty()) return false;
    const graphics::SpriteAnimation* animation =
        sprite_->GetAnimation(formatted.c_str(), static_cast<std::int32_t>(formatted.size()));
    return animation && sprite_->StartAnimation(animation, flags, 0.0);
}

void sprite_wrapper_t::move_by(float dx, float dy) {
    if (!sprite_) return;
    // Offsets do not add up: with x_ at 100, calling move_by(5, 0) twice places the sprite at
    // design x 105 both times. The offset is not multiplied by the constructor's factor, unlike
    // the stored position.
    const screen_point_t at = design_to_screen(x_ + dx, y_ + dy);
    sprite_->position.x = at.x;
    sprite_->position.y = at.y;
}

void sprite_wrapper_t::advance(const inputter::state_t& state) {
    if (!sprite_) return;
    sprite_->flags |= playing_flag;
    (void)sprite_->Advance(state.elapsed);
    // Cleared whatever Advance left in the flags, and raised again on the next step.
    sprite_->flags &= ~playing_flag;
}

std::uint32_t sprite_wrapper_t::opacity_alpha(double opacity) noexcept {
    const double a = opacity * 255.0 + 0.5;
    // NaN compares false both ways and lands on 0.
    if (!(a > 0.0)) return 0;
    // The range is checked before the cast because converting a double that does not fit the
    // integer type is undefined. Opacity 0.5 gives 127.5 + 0.5 = 128; opacity 1 gives 255.5 and
    // stops here at 255.
    if (a >= 255.0) return 255;
    return static_cast<std::uint32_t>(a);
}

void sprite_wrapper_t::draw_sorted(const draw::state_t& state) {
    if (!sprite_) return;
    graphic::device_state_snapshot_t saved;
    // Replaces just the top byte and keeps the colour below it: 0xFF336699 at opacity 0.5 becomes
    // 0x80336699.
    sprite_->colour = (sprite_->colour & 0x00FFFFFFu) | (opacity_alpha(state.opacity) << 24);
    sprite_->flags |= drawing_flag;
    sprite_->Draw(true);
    sprite_->flags &= ~drawing_flag;
}

}  // namespace orvik::UI
