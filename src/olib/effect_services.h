// What the engine core's 3D layer needs of the effect engine, kept beneath
// it: updating and drawing the registered effects by layer, their lights,
// the effect screen context, and the two process-wide words that steer which
// effects update and which draw group new effects join. The effect engine
// installs its service at start-up; the null service has no effects, so it
// advances, draws, lights and deletes nothing. Main thread only.
#pragma once

#include <cstdint>

#include "olib/service.h"

class CEffect;

// What a caller asks of the effect-id dispatcher: the effect id and where,
// how large and in which variant. The dispatcher only reads it.
struct EffectRequest {
    // 1 to 719 select a recipe; every other value the placeholder smoke.
    std::int32_t id = 0;
    // Initial clock of the main effect of the ids that take it: 0 starts
    // now, -d delays the start by d seconds.
    double start_time = 0;
    float position[3] = {0, 0, 0};  // world position, y up
    float target[3] = {0, 0, 0};    // end point of projectiles, beams, drains
    // Most recipes read only the first float, a yaw in radians.
    float orientation[3] = {0, 0, 0};
    // Callers store the same size factor in all three; recipes read the first.
    float scale[3] = {1, 1, 1};
    std::int32_t variant = 0;  // style or colour variant
    float param_a = 0;         // the recipe's first free parameter
    float param_b = 0;         // the recipe's second free parameter
};

class effect_service_t {
public:
    virtual ~effect_service_t() = default;
    // Advances every registered effect, the effect camera track, the recent
    // sound cues and the fading sounds by one step.
    virtual void update(double step) = 0;
    // Draws one layer of the registered effects with that layer's render
    // states, for the draw groups in the mask.
    virtual void draw_layer(std::int32_t layer, std::uint32_t groups) = 0;
    // Puts every registered effect light into a free device light slot.
    virtual void apply_lights() = 0;
    // Deletes every registered effect and what it holds.
    virtual void clear() = 0;
    // Reads the effect screen context from the device.
    virtual void refresh_screen_context() = 0;
    // Builds the effects of the request's id. Returns the main effect for
    // the ids that hand one over (the caller then owns it: it registers it
    // or deletes it), null for all others; their effects live in the table
    // and end by themselves.
    virtual CEffect* spawn_by_id(const EffectRequest& request) = 0;
    // The dust where a unit lands: a smoke puff and a spreading ring of
    // smoke at the point, sized by the unit's size value, drifting with its
    // velocity (null: none), running in update group 2 (real time); the
    // spawn group is put back as it was.
    virtual void landing_dust(const float* point, float size, const float* velocity) = 0;
};
class null_effect_service_t : public effect_service_t {
public:
    void update(double) override { said("update"); }
    void draw_layer(std::int32_t, std::uint32_t) override { said("draw_layer"); }
    void apply_lights() override { said("apply_lights"); }
    void clear() override { said("clear"); }
    void refresh_screen_context() override { said("refresh_screen_context"); }
    CEffect* spawn_by_id(const EffectRequest&) override {
        said("spawn_by_id");
        return nullptr;
    }
    void landing_dust(const float*, float, const float*) override { said("landing_dust"); }

private:
    static void said(const char* call) { orvik::service::report_null("effects", call); }
};
extern orvik::service::slot_t<effect_service_t> EffectService;

void UpdateEffects(double step);
void DrawEffectLayer(std::int32_t layer, std::uint32_t groups);
inline constexpr std::uint32_t all_effect_groups = 0xFFFFFFFFu;
void ApplyEffectLights();
void ClearEffects();
// The effect service's spawn_by_id and landing_dust.
CEffect* SpawnRequestedEffect(const EffectRequest& request);
void SpawnLandingDust(const float* point, float size, const float* velocity);

// Moves on each time ClearEffects runs. The service deletes every effect in
// the table then, also those whose owner keeps them, so an owner compares it
// to tell that its pointer went with them.
extern std::uint32_t EffectClearCount;

// While set, newly made effects join update group 2 (the real-time effects
// that run on under slow motion and modal screens).
extern std::uint8_t EffectSpawnGroup2;
// Which effects UpdateEffects advances (-1: all).
extern std::int32_t EffectUpdateMask;

// The effect screen context: fog, viewport and camera as the effects read
// them. Refresh reads them from the device; clearing both flag bytes marks
// it stale.
namespace ScreenContext {
extern std::uint8_t valid;
extern std::uint8_t current;
void Refresh();
// When valid, clears both flags.
void MarkStale();
}  // namespace ScreenContext

// The device's fog as the effects and the field passes read it. Two
// captures fill it:
// - the field passes' static Capture reads every fog state: whether it is
//   on, range fog, the mode (the table mode when one is set, else the
//   vertex mode), density, start and end, colour;
// - the effects' Capture reads FOGENABLE and, only when it is on,
//   RANGEFOGENABLE, the mode from FOGVERTEXMODE when range fog is 1 or else
//   from FOGTABLEMODE, FOGDENSITY for the exponential modes or FOGSTART and
//   FOGEND for the linear one, and FOGCOLOR, into the same fields; then
//   `enabled` is 1. A failed read (or no device) leaves the whole state
//   cleared: `enabled` 0 and no fog mode.
struct FogState {
    std::uint32_t enable = 0, range = 0, mode = 0;
    bool table = false;  // the mode is the table (pixel) mode
    float density = 0, start = 0, end = 0;
    std::uint32_t colour = 0;
    // The effects' capture: 1 when the fog is on and every read succeeded.
    std::uint8_t enabled = 0;
    // The render state the effects' capture read the mode from.
    std::uint32_t mode_state = 0;

    // Reads the engine core's device; all zero without one.
    static void Capture(FogState& state);
    // The effects' capture; returns `enabled`.
    std::uint8_t Capture();
    // The density for the exponential modes, the start for the linear one.
    float density_or_start() const { return mode == 3 /* LINEAR */ ? start : density; }
    // The colour with its alpha byte replaced by the fog factor f at the
    // view distance: e^-(distance density) for mode 1 (EXP),
    // e^-((distance density)^2) for mode 2 (EXP2), (end - distance) /
    // (end - start) for mode 3 (LINEAR); other modes give the colour
    // unchanged. The byte saturates: 0 for f below 0 and for NaN, 255 for f
    // of 1 or more (+inf too), else truncate(f * 255).
    static std::uint32_t AlphaAt(const FogState& fog, float distance, std::uint32_t colour);
};
