/*
 * Gives the engine core its access to the effect engine and the device's fog. Each service slot is
 * constructed with a null service, and the free functions forward to whatever service
 * EffectService holds. The fog code is separate from the slots: a capture copies render states
 * from the device into a FogState, and AlphaAt later turns that copy and a distance into an alpha
 * byte without touching the device.
 */
#include "olib/effect_services.h"

#include <bit>
#include <cmath>

#include "olib/graphics_services.h"

namespace {
// Defined ahead of the slots that take them, because objects in one source file are initialised in
// order of definition.
null_effect_service_t null_effects;
null_scene_service_t null_scene;
null_effect_test_service_t null_effect_test;
}  // namespace

orvik::service::slot_t<effect_service_t> EffectService("effects", null_effects);
orvik::service::slot_t<scene_service_t> SceneService("background scene", null_scene);
orvik::service::slot_t<effect_test_service_t> EffectTestService("effect test", null_effect_test);

scene_particle_settings_t SceneParticleSettings;
scene_particle_settings_t& GetSceneParticleSettings() { return SceneParticleSettings; }
scene_camera_t SceneCamera;
float SceneFieldOfView = 0;
std::uint8_t EffectSpawnGroup2 = 0;
std::int32_t EffectUpdateMask = -1;

void UpdateEffects(double step) { EffectService->update(step); }
void DrawEffectLayer(std::int32_t layer, std::uint32_t groups) { EffectService->draw_layer(layer, groups); }
void ApplyEffectLights() { EffectService->apply_lights(); }
std::uint32_t EffectClearCount = 0;

void ClearEffects() {
    // Counted before the service deletes anything, so code that runs during the deletion already
    // sees the new number.
    ++EffectClearCount;
    EffectService->clear();
}
CEffect* SpawnRequestedEffect(const EffectRequest& request) { return EffectService->spawn_by_id(request); }
void SpawnLandingDust(const float* point, float size, const float* velocity) {
    EffectService->landing_dust(point, size, velocity);
}

namespace ScreenContext {

std::uint8_t valid = 0;
std::uint8_t current = 0;

void Refresh() { EffectService->refresh_screen_context(); }

void MarkStale() {
    // When valid is already 0, current is left as it is.
    if (valid) valid = current = 0;
}

}  // namespace ScreenContext

void FogState::Capture(FogState& state) {
    state = FogState{};
    platform::gpu::device_t* d = orvik::graphic::Device();
    if (!d) return;
    namespace rs = platform::gpu::rs;
    const auto read = [d](std::uint32_t s) {
        // Starts at 0, so a read that fails without writing a value counts as 0.
        std::uint32_t v = 0;
        (void)d->get_render_state(s, v);
        return v;
    };
    state.enable = read(rs::fogenable);
    state.range = read(rs::rangefogenable);
    const std::uint32_t table = read(rs::fogtablemode);
    state.table = table != platform::gpu::fog::none;
    // A table mode that is set takes precedence; the vertex mode is read only when there is none.
    state.mode = state.table ? table : read(rs::fogvertexmode);
    // Render states are 32-bit words, and the float ones carry the float's bit pattern, so the
    // bits are reinterpreted, not converted: 0x3F800000 is 1.0.
    state.density = std::bit_cast<float>(read(rs::fogdensity));
    state.start = std::bit_cast<float>(read(rs::fogstart));
    state.end = std::bit_cast<float>(read(rs::fogend));
    state.colour = read(rs::fogcolor);
}

std::uint8_t FogState::Capture() {
    namespace gpu = platform::gpu;
    namespace rs = gpu::rs;
    *this = FogState{};
    gpu::device_t* d = orvik::graphic::Device();
    if (!d) return 0;
    // Each read either succeeds or clears the whole capture: a half-read
    // state must not give a fog factor.
    const auto read = [this, d](std::uint32_t state, std::uint32_t& value) {
        if (!gpu::failed(d->get_render_state(state, value))) return true;
        *this = FogState{};
        return false;
    };
    // With fog off the remaining fields stay at the zeros set above, and no further state is read.
    if (!read(rs::fogenable, enable) || !enable) return 0;
    if (!read(rs::rangefogenable, range)) return 0;
    mode_state = range == 1 ? rs::fogvertexmode : rs::fogtablemode;
    // Records which state the mode came from, even if that mode turns out to be none; the static
    // capture sets it only for a table mode in use.
    table = mode_state == rs::fogtablemode;
    if (!read(mode_state, mode)) return 0;
    std::uint32_t bits = 0;
    // Reads just the parameters the mode uses. A mode that is none of these three skips them, yet
    // the capture still succeeds with enabled 1.
    if (mode == gpu::fog::exp || mode == gpu::fog::exp2) {
        if (!read(rs::fogdensity, bits)) return 0;
        density = std::bit_cast<float>(bits);
    } else if (mode == gpu::fog::linear) {
        if (!read(rs::fogstart, bits)) return 0;
        start = std::bit_cast<float>(bits);
        if (!read(rs::fogend, bits)) return 0;
        end = std::bit_cast<float>(bits);
    }
    if (!read(rs::fogcolor, colour)) return 0;
    // Set only after the last read, so 1 means the whole capture is complete.
    enabled = 1;
    return enabled;
}

namespace {

// A fog factor as a byte, saturating: NaN and anything below 0 give 0, 1 and
// more (+inf too) give 255, the rest is truncated, so no value reaches an
// undefined conversion.
std::uint32_t fog_byte(float f) {
    if (!(f > 0)) return 0;
    if (f >= 1) return 255;
    return static_cast<std::uint32_t>(f * 255.0f);
}

}  // namespace

std::uint32_t FogState::AlphaAt(const FogState& fog, float distance, std::uint32_t colour) {
    float f = 0;
    // Only the mode decides here; enable and enabled are not looked at. A cleared state has mode 0
    // and returns the colour unchanged.
    switch (fog.mode) {
        // Density 0.1 at distance 10 gives e^-1, about 0.368, which becomes alpha 93.
        case platform::gpu::fog::exp: f = std::exp(-(distance * fog.density)); break;
        case platform::gpu::fog::exp2: {
            const float x = distance * fog.density;
            f = std::exp(-(x * x));
            break;
        }
        // Equal start and end make a wall: +inf before it, -inf behind it,
        // NaN on it, which the byte turns into 255, 0 and 0.
        case platform::gpu::fog::linear: f = (fog.end - distance) / (fog.end - fog.start); break;
        default: return colour;
    }
    return (colour & 0x00FFFFFFu) | fog_byte(f) << 24;
}
