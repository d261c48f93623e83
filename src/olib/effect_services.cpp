#include "olib/effect_services.h"

std::function<void(double)> UpdateEffectsHook;
std::function<void(std::int32_t, std::uint32_t)> DrawEffectLayerHook;
std::function<void()> ApplyEffectLightsHook;
std::function<void()> ClearEffectsHook;
std::uint8_t EffectSpawnGroupFlag = 0;
std::int32_t EffectUpdateMask = -1;

void UpdateEffects(double step) {
    if (UpdateEffectsHook) UpdateEffectsHook(step);
}

void DrawEffectLayer(std::int32_t layer, std::uint32_t groups) {
    if (DrawEffectLayerHook) DrawEffectLayerHook(layer, groups);
}

void ApplyEffectLights() {
    if (ApplyEffectLightsHook) ApplyEffectLightsHook();
}

void ClearEffects() {
    if (ClearEffectsHook) ClearEffectsHook();
}

namespace ScreenContext {

std::uint8_t valid = 0;
std::uint8_t current = 0;
std::function<void()> RefreshHook;

void Refresh() {
    if (RefreshHook) RefreshHook();
}

void MarkStale() {
    if (valid) valid = current = 0;
}

}  // namespace ScreenContext
