#include "battle/presentation/snapshot.h"

#include <algorithm>
#include <cmath>

#include "battle/presentation/live_puppet.h"
#include "graphics/sprite.h"
#include "olib/transform.h"

namespace orvik::puppet {

namespace {

// The copy of the part's sprite, frozen on the frame it shows now. Made
// through the part's own copy, so the sprite's state is copied in one
// place; the new object has a serial number of its own.
std::shared_ptr<graphics::ISprite> frozen_copy(holder_t& part) {
    std::vector<std::shared_ptr<graphics::ISprite>> copies;
    part.copy_sprites(copies);
    if (copies.empty() || !copies.front()) return nullptr;
    std::shared_ptr<graphics::ISprite> copy = std::move(copies.front());
    // Stopped where it was: neither the frame tick's sprite list nor a
    // player step moves it on.
    copy->flags &= ~(graphics::sprite_flag::auto_draw | graphics::sprite_flag::playing);
    copy->total_time = copy->list_time = copy->step_time = 0;
    return copy;
}

}  // namespace

snapshot_ex::snapshot_ex(const std::shared_ptr<snapshot_ex>& self, const implement_t& live, holder_t& part,
                         std::uint32_t tint)
    : UpdateV2::node_t(self),
      render::node_t(self, 1.0f),
      sprite_(frozen_copy(part)),
      tint_(tint),
      place_(live.final_position()),
      mirrored_(part.final_mirror) {
    pre_shared::enable_pre_shared_from_this<snapshot_t>::set_weak_this(std::shared_ptr<snapshot_t>(self, this));
    scale_[0] = live.scale_x();
    scale_[1] = live.scale_y();
    if (sprite_) sprite_->colour = tint_;
}

snapshot_ex::~snapshot_ex() = default;

std::weak_ptr<render::node_t> snapshot_ex::draw_node() { return shared_from_this_as<render::node_t>(); }

void snapshot_ex::attach_opacities(const std::vector<std::weak_ptr<double>>& factors) {
    factors_.insert(factors_.end(), factors.begin(), factors.end());
}

void snapshot_ex::attach_opacity(const std::weak_ptr<double>& factor) {
    if (!factor.expired()) factors_.push_back(factor);
}

std::shared_ptr<double> snapshot_ex::make_opacity(double value) {
    auto factor = std::make_shared<double>(value);
    factors_.push_back(factor);
    return factor;
}

double snapshot_ex::opacity_product() {
    double product = 1.0;
    std::erase_if(factors_, [&](const std::weak_ptr<double>& weak) {
        const std::shared_ptr<double> factor = weak.lock();
        if (!factor) return true;
        product *= *factor;
        return false;
    });
    return product;
}

std::vector<std::shared_ptr<double>> snapshot_ex::live_opacities() {
    std::vector<std::shared_ptr<double>> live;
    std::erase_if(factors_, [&](const std::weak_ptr<double>& weak) {
        std::shared_ptr<double> factor = weak.lock();
        if (!factor) return true;
        live.push_back(std::move(factor));
        return false;
    });
    return live;
}

void snapshot_ex::prepare(const render::render_state_t& state) {
    // 1. The alpha: the tint's, faded by the factors.
    const double faded = static_cast<double>(tint_ >> 24) * opacity_product() + 0.5;
    // A NaN factor draws nothing rather than an undefined alpha.
    alpha_ = std::isnan(faded) ? 0 : static_cast<std::int32_t>(std::clamp(faded, 0.0, 255.0));

    // 2. The copy where and as it was.
    if (sprite_) {
        sprite_->position = {place_.x, place_.y, place_.z};
        sprite_->scale = {scale_[0], scale_[1], 1.0f};
        sprite_->colour = (tint_ & 0x00FFFFFFu) | static_cast<std::uint32_t>(alpha_) << 24;
        if (mirrored_) {
            sprite_->flags |= graphics::sprite_flag::mirror_x;
        } else {
            sprite_->flags &= ~graphics::sprite_flag::mirror_x;
        }
    }

    // 3. The depth on screen; a new one re-sorts the render containers.
    const graphic::screen_context_t& screen = state.screen ? *state.screen : graphic::view_context().screen;
    const math_vector3_t projected = platform::math::transform_coord(place_, screen.view * screen.projection);
    const float depth = screen.viewport.min_z + projected.z * (screen.viewport.max_z - screen.viewport.min_z);
    if (depth != sort_value()) set_sort_value(depth);
}

void snapshot_ex::render(const render::render_state_t& state) {
    if (!sprite_ || alpha_ == 0) return;
    render_callback_param_t pass;
    pass.pass_kind = state.pass;
    pass.pass_data = &state;
    sprite_pass_source_t source;
    source.sprite = sprite_.get();
    source.cache = &cache_;
    source.position = place_;
    draw_sprite_pass(pass, alpha_, source);
}

}  // namespace orvik::puppet
