#include "effects/engine/render_states.h"

#include <cmath>

#include "olib/device_guards.h"
#include "olib/graphics_services.h"

namespace {

namespace detail = orvik::graphic::detail;

// The shared steps of the three savers over one state's read and write:
// restore what is held, read the old value, and only when that read
// succeeded hold the state and write the new value. The empty id itself is
// never held, so a saver cannot be mistaken for empty while it holds it.
template <typename Access>
void set_state(Access access, std::uint32_t& held, std::uint32_t& old, std::uint32_t state, std::uint32_t value) {
    std::uint32_t read = 0;
    if (state == empty_saver_state || platform::gpu::failed(access.get(read))) return;
    held = state;
    old = read;
    access.set(value);
}

}  // namespace

void RenderStateSaver::Set(std::uint32_t state, std::uint32_t value) {
    Restore();
    set_state(detail::render_state_access_t{state}, state_, old_, state, value);
}

void RenderStateSaver::Restore() {
    if (state_ == empty_saver_state) return;
    const std::uint32_t state = state_;
    state_ = empty_saver_state;
    detail::render_state_access_t{state}.set(old_);
}

void SamplerStateSaver::Set(std::uint32_t state, std::uint32_t value) {
    Restore();
    set_state(detail::sampler_state_access_t{0, state}, state_, old_, state, value);
}

void SamplerStateSaver::Restore() {
    if (state_ == empty_saver_state) return;
    const std::uint32_t state = state_;
    state_ = empty_saver_state;
    detail::sampler_state_access_t{0, state}.set(old_);
}

void TextureStageStateSaver::Set(std::uint32_t state, std::uint32_t value) {
    Restore();
    set_state(detail::texture_stage_state_access_t{0, state}, state_, old_, state, value);
}

void TextureStageStateSaver::Restore() {
    if (state_ == empty_saver_state) return;
    const std::uint32_t state = state_;
    state_ = empty_saver_state;
    detail::texture_stage_state_access_t{0, state}.set(old_);
}

float ArcSin(float value) { return static_cast<float>(std::asin(static_cast<double>(value))); }

void LightSlot::Disable() {
    if (index < 0) return;
    platform::gpu::device_t* d = orvik::graphic::Device();
    if (!d) return;
    (void)d->light_enable(static_cast<std::uint32_t>(index), false);
    index = -1;
}
