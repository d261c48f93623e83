// What the engine core's 3D layer needs of the effect engine, kept beneath
// it: updating and drawing the registered effects by layer, their lights,
// the effect screen context, and the two process-wide words that steer which
// effects update and which draw group new effects join. The effect engine
// installs its service at start-up; the null service has no effects, so it
// advances, draws, lights and deletes nothing. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// The background scene's particle stream, one record that exists before
// any scene and outlives it (GetSceneParticleSettings). Mode 0 falling
// flakes, 1 drifting lights, 2 rising embers, 3 fast streaks, any other no
// particles; the sprite names a texture of data category 19.
struct scene_particle_settings_t {
    std::int32_t mode = 4;
    float speed = 0;
    float size = 0;
    double density = 0;
    std::u16string sprite_name;
    float area_extent_x = 0, area_top = 0, area_extent_z = 0, area_base = 0;
};
extern scene_particle_settings_t SceneParticleSettings;
scene_particle_settings_t& GetSceneParticleSettings();

// The background scene's camera: it turns from `from` to `to` (yaw, pitch,
// roll in radians) over `duration` seconds; `time` is the turn's clock.
struct scene_camera_t {
    float from[3] = {0, 0, 0};
    float to[3] = {0, 0, 0};
    double duration = 0;
    double time = 0;
};
extern scene_camera_t SceneCamera;
// The scene's field of view in radians; 0 stands for 60 degrees.
extern float SceneFieldOfView;

// The scripts' degrees as the scene keeps them: radians, in single
// precision.
inline constexpr float scene_degrees_to_radians = 0.017453292f;
inline float SceneRadians(float degrees) { return degrees * scene_degrees_to_radians; }

// The background scene (at most one, CurrentScene), an effect of the
// effect engine. Without the effect engine there is no scene: it never
// exists, its flags are off and making one makes nothing.
class scene_service_t {
public:
    virtual ~scene_service_t() = default;
    virtual bool exists() = 0;
    // Its updating and drawing bytes; false without a scene.
    virtual bool active() = 0;
    virtual bool visible() = 0;
    // Nothing without a scene.
    virtual void set_active(bool active) = 0;
    virtual void set_visible(bool visible) = 0;
    // Deletes the scene when there is one.
    virtual void release() = 0;
    // Makes the scene when there is none, then loads the particle texture
    // the settings name and starts it (LoadParticleTexture), first running
    // it ahead when warm_up is set.
    virtual void exec(bool warm_up) = 0;
};
class null_scene_service_t : public scene_service_t {
public:
    bool exists() override { return said("exists"), false; }
    bool active() override { return said("active"), false; }
    bool visible() override { return said("visible"), false; }
    void set_active(bool) override { said("set_active"); }
    void set_visible(bool) override { said("set_visible"); }
    void release() override { said("release"); }
    void exec(bool) override { said("exec"); }

private:
    static void said(const char* call) { orvik::service::report_null("background scene", call); }
};
extern orvik::service::slot_t<scene_service_t> SceneService;

// The effect test scene: at most one effect-test process, held by one
// counted reference. Without the effect engine nothing is made: every
// question is false and every order does nothing.
class effect_test_service_t {
public:
    virtual ~effect_test_service_t() = default;
    // Replaces the current effect-test process by one loaded from the name
    // and the definition text; true on success.
    virtual bool create(std::u16string_view name, std::u16string_view definition) = 0;
    // Adds the mesh object of that name to the test field: position,
    // rotation and scale, three values each.
    virtual bool add_object(std::u16string_view name, const float (&values)[9]) = 0;
    // Starts the process's game object and brings the process on top with
    // its flags on; false without both.
    virtual bool begin() = 0;
    // Both the update and the draw flag; nothing without a process.
    virtual void set_enable(bool enable) = 0;
    // One update with no time step and one draw, captured into the scene
    // layer of the process's name; nothing without a process.
    virtual void capture() = 0;
    // Drops the held reference.
    virtual void release() = 0;
};
class null_effect_test_service_t : public effect_test_service_t {
public:
    bool create(std::u16string_view, std::u16string_view) override { return said("create"), false; }
    bool add_object(std::u16string_view, const float (&)[9]) override { return said("add_object"), false; }
    bool begin() override { return said("begin"), false; }
    void set_enable(bool) override { said("set_enable"); }
    void capture() override { said("capture"); }
    void release() override { said("release"); }

private:
    static void said(const char* call) { orvik::service::report_null("effect test", call); }
};
extern orvik::service::slot_t<effect_test_service_t> EffectTestService;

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
