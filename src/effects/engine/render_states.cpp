#include "effects/engine/render_states.h"

#include <cmath>

#include "olib/device_guards.h"
#include "olib/graphics_services.h"

namespace {

namespace detail = orvik::graphic::detail;

// The device access of a saver's state.
template <saver_target_t Target>
auto access_of(std::uint32_t state) {
    if constexpr (Target == saver_target_t::render)
        return detail::render_state_access_t{state};
    else if constexpr (Target == saver_target_t::sampler)
        return detail::sampler_state_access_t{0, state};
    else
        return detail::texture_stage_state_access_t{0, state};
}

}  // namespace

// Restore what is held, read the old value, and only when that read
// succeeded hold the state and write the new value. The empty id itself is
// never held, so a saver cannot be mistaken for empty while it holds it.
template <saver_target_t Target>
void state_saver_t<Target>::Set(std::uint32_t state, std::uint32_t value) {
    Restore();
    std::uint32_t read = 0;
    const auto access = access_of<Target>(state);
    if (state == empty_saver_state || platform::gpu::failed(access.get(read))) return;
    state_ = state;
    old_ = read;
    access.set(value);
}

template <saver_target_t Target>
void state_saver_t<Target>::Restore() {
    if (state_ == empty_saver_state) return;
    const std::uint32_t state = state_;
    state_ = empty_saver_state;
    access_of<Target>(state).set(old_);
}

template class state_saver_t<saver_target_t::render>;
template class state_saver_t<saver_target_t::sampler>;
template class state_saver_t<saver_target_t::texture_stage>;

float ArcSin(float value) { return static_cast<float>(std::asin(static_cast<double>(value))); }

void LightSlot::Disable() {
    if (index < 0) return;
    platform::gpu::device_t* d = orvik::graphic::Device();
    if (!d) return;
    (void)d->light_enable(static_cast<std::uint32_t>(index), false);
    index = -1;
}
