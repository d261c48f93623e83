/*
 * Forwards the engine core's effect calls to the functions that do the work, one call each, and
 * keeps no state of its own. InstallEffectEngine hands the shared EffectService slot a fresh
 * instance, and callers then reach the effect table through that slot alone.
 */
#include "effects/engine/effect_service.h"

#include <memory>

#include "effects/blocks/fades_lights.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/effect.h"
#include "effects/engine/screen_context.h"

void effect_engine_service_t::update(double step) { RunEffectUpdates(step); }

void effect_engine_service_t::draw_layer(std::int32_t layer, std::uint32_t groups) {
    RunEffectLayerDraw(layer, static_cast<std::int32_t>(groups));
}

void effect_engine_service_t::apply_lights() { RunApplyEffectLights(); }

void effect_engine_service_t::clear() { RunClearEffects(); }

void effect_engine_service_t::refresh_screen_context() { ScreenContext::RefreshFromDevice(); }

CEffect* effect_engine_service_t::spawn_by_id(const EffectRequest& request) { return SpawnEffectById(request); }

// The spawn's result is dropped, so the caller can't learn whether any dust appeared.
void effect_engine_service_t::landing_dust(const float* point, float size, const float* velocity) {
    (void)efEffect::SpawnLandingDust(point, size, velocity);
}

void InstallEffectEngine() { EffectService.install(std::make_shared<effect_engine_service_t>()); }
