#include "olib/effect_services.h"

#include <bit>

#include "olib/graphics_services.h"

namespace {
null_effect_service_t null_effects;
}  // namespace

orvik::service::slot_t<effect_service_t> EffectService("effects", null_effects);
std::uint8_t EffectSpawnGroup2 = 0;
std::int32_t EffectUpdateMask = -1;

void UpdateEffects(double step) { EffectService->update(step); }
void DrawEffectLayer(std::int32_t layer, std::uint32_t groups) { EffectService->draw_layer(layer, groups); }
void ApplyEffectLights() { EffectService->apply_lights(); }
void ClearEffects() { EffectService->clear(); }

namespace ScreenContext {

std::uint8_t valid = 0;
std::uint8_t current = 0;

void Refresh() { EffectService->refresh_screen_context(); }

void MarkStale() {
    if (valid) valid = current = 0;
}

}  // namespace ScreenContext

void FogState::Capture(FogState& state) {
    state = FogState{};
    platform::gpu::device_t* d = orvik::graphic::Device();
    if (!d) return;
    namespace rs = platform::gpu::rs;
    const auto read = [d](std::uint32_t s) {
        std::uint32_t v = 0;
        (void)d->get_render_state(s, v);
        return v;
    };
    state.enable = read(rs::fogenable);
    state.range = read(rs::rangefogenable);
    const std::uint32_t table = read(rs::fogtablemode);
    state.table = table != platform::gpu::fog::none;
    state.mode = state.table ? table : read(rs::fogvertexmode);
    state.density = std::bit_cast<float>(read(rs::fogdensity));
    state.start = std::bit_cast<float>(read(rs::fogstart));
    state.end = std::bit_cast<float>(read(rs::fogend));
    state.colour = read(rs::fogcolor);
}
