// What the engine core's 3D layer needs of the effect engine, kept beneath
// it: updating and drawing the registered effects by layer, their lights,
// the effect screen context, and the two process-wide words that steer which
// effects update and which draw group new effects join. The effect engine
// installs the hooks; an empty hook does nothing. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

// Advances every registered effect, the effect camera track, the recent
// sound cues and the fading sounds by one step.
extern std::function<void(double step)> UpdateEffectsHook;
void UpdateEffects(double step);

// Draws one layer of the registered effects with that layer's render
// states, for the draw groups in the mask.
extern std::function<void(std::int32_t layer, std::uint32_t groups)> DrawEffectLayerHook;
void DrawEffectLayer(std::int32_t layer, std::uint32_t groups);
inline constexpr std::uint32_t all_effect_groups = 0xFFFFFFFFu;

// Puts every registered effect light into a free device light slot.
extern std::function<void()> ApplyEffectLightsHook;
void ApplyEffectLights();

// Deletes every registered effect and what it holds.
extern std::function<void()> ClearEffectsHook;
void ClearEffects();

// While set, newly made effects join draw group 2.
extern std::uint8_t EffectSpawnGroupFlag;
// Which effects UpdateEffects advances (-1: all).
extern std::int32_t EffectUpdateMask;

// The effect screen context: fog, viewport and camera as the effects read
// them. Refresh reads them from the device; clearing both flag bytes marks
// it stale.
namespace ScreenContext {
extern std::uint8_t valid;
extern std::uint8_t current;
extern std::function<void()> RefreshHook;
void Refresh();
// When valid, clears both flags.
void MarkStale();
}  // namespace ScreenContext
