// The effect engine's side of the engine core's effect seam
// (olib/effect_services.h): the 3D layer's update, layer draws, lights,
// clearing and screen-context refresh run the effect table's passes.
// InstallEffectEngine (effects/engine/effect.h) puts it in the slot at
// start-up.
#pragma once

#include <cstdint>

#include "olib/effect_services.h"

class effect_engine_service_t final : public effect_service_t {
public:
    // RunEffectUpdates.
    void update(double step) override;
    // RunEffectLayerDraw; the groups are the draw mask's bits.
    void draw_layer(std::int32_t layer, std::uint32_t groups) override;
    // RunApplyEffectLights (effects/blocks/fades_lights.h).
    void apply_lights() override;
    // RunClearEffects.
    void clear() override;
    // ScreenContext::RefreshFromDevice.
    void refresh_screen_context() override;
    // SpawnEffectById (effects/catalogue/dispatcher.h).
    CEffect* spawn_by_id(const EffectRequest& request) override;
    // efEffect::SpawnLandingDust.
    void landing_dust(const float* point, float size, const float* velocity) override;
};
