/*
 * Leaves fading copies of a puppet behind it and bends the global time scale down and back for a
 * skill. The trail counts scaled step time and at each full interval makes one image, which joins
 * the scene's containers itself and so needs nothing from the trail afterwards. The slow-motion
 * node shares one factor with the scene core and moves it through its phases as two weakly watched
 * tokens expire. Whichever way that node ends, it goes through finish(), which acts once.
 */
#include "battle/presentation/after_images.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "battle/presentation/live_puppet.h"
#include "battle/presentation/snapshot.h"
#include "graphics/sprite.h"
#include "olib/advancer_detach.h"
#include "olib/layer_3d.h"

namespace orvik::Battle {

namespace {

// The factor falls to the target in 0.1 s and climbs back in 0.3 s.
constexpr double fall_seconds = 0.1;
constexpr double after_images_rise_seconds = 0.3;

// The colour the part was last drawn with: a sprite's own colour, which the
// drawing sets from the puppet's colour, brightness and alpha.
std::uint32_t drawn_colour(puppet::implement_t& live) {
    // A part that is no sprite, or has no current sprite, gets its colour put together instead:
    // colour 0xFF336699 with an alpha of 128 gives 0x80336699.
    if (auto* sprite = dynamic_cast<puppet::sprite_t*>(live.part()); sprite && sprite->current_sprite)
        return sprite->current_sprite->colour;
    return (live.colour() & 0x00FFFFFFu) | static_cast<std::uint32_t>(live.alpha()) << 24;
}

}  // namespace

// --- the trail ---

nachbild_t::nachbild_t(const std::shared_ptr<nachbild_t>& self, const std::shared_ptr<puppet::puppet_t>& puppet,
                       double rate)
    : UpdateV2::node_t(self), advancer::node_t(self), puppet_(puppet), rate_(rate) {
    UpdateV2::attach_to_advancer(*this);
}

// The accumulator goes back to 0 and the excess is dropped, so a long step makes one image, not
// several. At rate 1 with steps of 1/60 s, the fifth step reaches 0.083 and makes the image.
void nachbild_t::advance(const inputter::state_t& state) {
    if (!state.running) return;
    accumulator_ += state.input_elapsed * rate_;
    if (!(accumulator_ >= interval)) return;
    accumulator_ = 0;
    const std::shared_ptr<puppet::puppet_t> puppet = puppet_.lock();
    if (!puppet) {
        // The images made so far fade out by themselves.
        advancer::detach_node(*this);
        return;
    }
    // A puppet with no live part skips this image, and the next try comes a full interval later.
    if (auto live = std::dynamic_pointer_cast<puppet::implement_t>(puppet->live()); live && live->part())
        (void)pre_shared::make_shared<one_t>(*live, rate_);
}

// --- one image ---

nachbild_t::one_t::one_t(const std::shared_ptr<one_t>& self, puppet::implement_t& live, double rate)
    : UpdateV2::node_t(self),
      advancer::node_t(self),
      suicider::node_t(self),
      rate_(rate),
      snapshot_(pre_shared::make_shared<puppet::snapshot_ex>(live, *live.part(), drawn_colour(live))),
      opacity_(snapshot_->make_opacity(1.0)) {
    // The initialiser list makes opacity_ from snapshot_, so snapshot_ must stay declared first.
    // It also dereferences the part, which the trail checks beforehand.
    UpdateV2::attach_to_render(*snapshot_);
    UpdateV2::attach_to_advancer(*this);
    UpdateV2::attach_to_suicider(*this);
}

nachbild_t::one_t::~one_t() = default;

void nachbild_t::one_t::advance(const inputter::state_t& state) {
    if (!state.running || !opacity_) return;
    *opacity_ -= rate_ * state.input_elapsed;
    if (*opacity_ > 0.0) return;
    opacity_.reset();
    snapshot_.reset();
    // Leaving the suicider container may drop the last owner, so it comes last and no member is
    // used after it.
    advancer::detach_node(*this);
    suicide();
}

// --- slow motion ---

accelerator_t::accelerator_t(const std::shared_ptr<accelerator_t>& self, const std::shared_ptr<std::int32_t>& start,
                             const std::shared_ptr<std::int32_t>& hold, double target)
    : UpdateV2::node_t(self),
      advancer::node_t(self),
      suicider::node_t(self),
      start_(start),
      hold_(hold),
      factor_(std::make_shared<double>(1.0)),
      target_(std::isnan(target) ? 1.0 : std::clamp(target, 0.0, 1.0)) {
    // std::clamp would pass a NaN through, hence the separate test in the initialiser list.
    UpdateV2::attach_to_advancer(*this);
    UpdateV2::attach_to_suicider(*this);
}

accelerator_t::~accelerator_t() { finish(); }

void accelerator_t::advance(const inputter::state_t& state) {
    if (!state.running) return;
    const double step = state.input_elapsed;
    switch (phase_) {
        case 0:
            // A null start token counts as expired, so the slowdown then begins on the first
            // counted step.
            if (!start_.expired()) return;
            core::add_time_scale(factor_);
            phase_ = 1;
            [[fallthrough]];
        case 1:
            // With target 0.5 and steps of 0.02 s the factor goes 0.8, 0.6, then 0.5. If the hold
            // token has gone, the factor jumps to the target and starts rising within the same
            // step.
            if (!hold_.expired()) {
                *factor_ -= step / fall_seconds;
                if (*factor_ > target_) return;
            }
            *factor_ = target_;
            phase_ = 2;
            [[fallthrough]];
        case 2:
            if (!hold_.expired()) return;
            phase_ = 3;
            [[fallthrough]];
        case 3:
            *factor_ += step / after_images_rise_seconds;
            if (*factor_ < 1.0) return;
            *factor_ = 1.0;
            finish();
            [[fallthrough]];
        default:
            // Also reached on a counted step after finish() was called from outside the phases.
            advancer::detach_node(*this);
            (void)suicide();
    }
}

void accelerator_t::release() { finish(); }

void accelerator_t::on_suicide(bool drained) {
    if (drained) finish();
}

void accelerator_t::on_end(std::function<void()> callback) {
    if (ended_) {
        if (callback) callback();
        return;
    }
    end_callback_ = std::move(callback);
}

// The flag is set and the callback moved out before the call, so a callback that comes back into
// this node cannot run twice.
void accelerator_t::finish() {
    if (ended_) return;
    ended_ = true;
    factor_.reset();
    phase_ = 4;
    if (std::function<void()> callback = std::exchange(end_callback_, nullptr)) callback();
}

// --- the makers ---

namespace {

class makers_t final : public after_image_makers_t {
public:
    std::shared_ptr<nachbild_t> make_trail(const std::shared_ptr<puppet::puppet_t>& puppet, double rate) override {
        return pre_shared::make_shared<nachbild_t>(puppet, rate);
    }
    std::shared_ptr<accelerator_t> make_slow_motion(const std::shared_ptr<std::int32_t>& start,
                                                    const std::shared_ptr<std::int32_t>& hold,
                                                    double factor) override {
        return pre_shared::make_shared<accelerator_t>(start, hold, factor);
    }
};

null_after_image_makers_t null_makers;

}  // namespace

// null_makers is defined above the slot because objects of one source file are constructed in
// order.
service::slot_t<after_image_makers_t> AfterImageMakers("after-images and slow motion", null_makers);

std::shared_ptr<after_image_makers_t> make_after_image_makers() { return std::make_shared<makers_t>(); }

}  // namespace orvik::Battle
