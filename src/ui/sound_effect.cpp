#include "ui/sound_effect.h"

#include "app/sound_front.h"
#include "olib/advancer_detach.h"

namespace orvik::UI {

namespace {

// Interface sounds play at the effect channel's own level, centred.
constexpr float full_factor = 1.0f;
constexpr float centre_pan = 0.0f;

}  // namespace

std::u16string_view sound_effect_t::sound_name(std::int32_t value) noexcept {
    if (value >= 0 && static_cast<std::size_t>(value) < sound_names.size()) return sound_names[value];
    return fallback_sound_name;
}

sound_effect_t::sound_effect_t(const std::shared_ptr<sound_effect_t>& self)
    : UpdateV2::node_t(self), advancer::node_t(self) {}

sound_effect_t::~sound_effect_t() { flush(); }

std::shared_ptr<UpdateV2::node_t> sound_effect_t::node() {
    return std::shared_ptr<UpdateV2::node_t>(weak_from_this());
}

std::shared_ptr<UpdateV2::node_t> sound_effect_t::node_if_alive() { return shared_from_this(); }

void sound_effect_t::request(std::int32_t value) {
    switch (value) {
    case sound_request_clear:
        if (queue_.empty()) return;
        queue_.clear();
        advancer::detach_node(*this);
        return;
    case sound_request_withdraw:
        if (queue_.size() >= 2) queue_.pop_back();
        return;
    case sound_request_none:
        return;
    default:
        break;
    }
    const bool first = queue_.empty();
    queue_.push_back(value);
    delay_ = batch_window_seconds;
    if (first && !UpdateV2::attach_to_advancer(*this) && !attached()) {
        // Without a scene nothing would ever step the player: the batch
        // would wait until the bridge dies. It plays now instead (the
        // attach has logged the missing container).
        flush();
    }
}

void sound_effect_t::advance(const inputter::state_t& state) {
    delay_ -= state.elapsed;
    if (delay_ > 0.0) return;
    advancer::detach_node(*this);
    flush();
}

void sound_effect_t::release() {
    advancer::detach_node(*this);
    flush();
}

void sound_effect_t::flush() {
    // Taken first: a sound that plays cannot reach back into this batch.
    std::vector<std::int32_t> batch;
    batch.swap(queue_);
    for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
        if (*it == sound_request_none) break;
        if (sound::play_se(sound_name(*it), full_factor, centre_pan)) break;
    }
}

}  // namespace orvik::UI
