// Temporary link stand-ins for the render-state savers, the screen context
// and the sound cues, until their own units are merged. Dropped at merge.
#include "effects/engine/render_states.h"
#include "effects/engine/screen_context.h"
#include "effects/engine/sound_cues.h"
#include "olib/graphics_services.h"

void RenderStateSaver::Set(std::uint32_t state, std::uint32_t value) {
    Restore();
    platform::gpu::device_t* d = orvik::graphic::Device();
    if (!d || platform::gpu::failed(d->get_render_state(state, old_))) return;
    state_ = state;
    d->set_render_state(state, value);
}

void RenderStateSaver::Restore() {
    if (state_ == empty_saver_state) return;
    if (platform::gpu::device_t* d = orvik::graphic::Device()) d->set_render_state(state_, old_);
    state_ = empty_saver_state;
}

void TextureStageStateSaver::Set(std::uint32_t state, std::uint32_t value) {
    Restore();
    platform::gpu::device_t* d = orvik::graphic::Device();
    if (!d || platform::gpu::failed(d->get_texture_stage_state(0, state, old_))) return;
    state_ = state;
    d->set_texture_stage_state(0, state, value);
}

void TextureStageStateSaver::Restore() {
    if (state_ == empty_saver_state) return;
    if (platform::gpu::device_t* d = orvik::graphic::Device()) d->set_texture_stage_state(0, state_, old_);
    state_ = empty_saver_state;
}

namespace ScreenContext {
bool RefreshFromDevice() {
    valid = 1;
    return true;
}
void ClearRefreshed() { valid = current = 0; }
void ReleaseHeldTexture() {}
}  // namespace ScreenContext

void CountDownEffectSounds(double) {}
void ClearEffectSounds() {}
