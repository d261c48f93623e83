#include "olib/effect_services.h"

namespace {
null_effect_service_t null_effects;
}  // namespace

orvik::service::slot_t<effect_service_t> EffectService("effects", null_effects);
std::uint8_t EffectSpawnGroupFlag = 0;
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
