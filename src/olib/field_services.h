// What the engine core's 3D layer and camera need of the field map (the 3D
// stage) and its models, kept beneath the graphics layer that builds them:
// the field definition record with its camera and perspective approach,
// lights, ambient colour and fog; the field map's interface (passes, model
// animation, walk-mesh picking) with the process-wide field-pass hook and
// hit callback; placed models over mesh objects. The graphics layer installs
// the field map maker and derives the field map, mesh objects and models.
// Main thread only.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <functional>
#include <string>

#include "olib/graphic_state.h"
#include "olib/graphics_services.h"
#include "olib/service.h"

// The perspective block: vertical field of view (radians), aspect (width /
// height), near and far planes.
struct FLDPERS {
    float field_of_view = 0, aspect = 0, near_z = 0, far_z = 0;
    bool operator==(const FLDPERS&) const = default;
};

// A field definition as its text gives it (background, sky, glare, camera
// limits and speeds, perspective, lights, ambient colour, fog, shadows),
// and the working copy the camera moves. Angles are radians. Copied whole
// by assignment.
struct FieldDefinition {
    // The defaults: camera distance 80 at an elevation of 20 degrees, zoom
    // 80 to 240, elevation 20 to 40 degrees, azimuth a whole turn, field of
    // view pi/16 with near 1 and far 2000 at the configured screen's aspect,
    // every approach rate and the brightness factor 1, light 0 a grey
    // directional light (not on), opaque black ambient colour, no fog.
    FieldDefinition();

    std::u16string background_image;
    float background_image_values[2] = {1, 1};
    std::uint32_t background_color = 0;  // ARGB
    std::int32_t background_form = 0;    // 0 flat, 1 pipe, 2 sphere, 3 landscape
    float background_form_value = 0;
    std::u16string sky;
    float sky_dimensions[4] = {1000, 100, 1000, 9};  // the field map's own
    float sky_values[2] = {0, 0};
    std::int32_t glare_counts[2] = {0, 0};
    float glare_values[3] = {0, 0, 0};
    float shake_amplitude = 0;
    float camera_position_min[3];
    float camera_azimuth_min = 0;
    float camera_elevation_min = 0.3490658f;
    float camera_zoom_min = 80;
    float camera_position_max[3];
    float camera_azimuth_max = 6.2831855f;
    float camera_elevation_max = 0.6981317f;
    float camera_zoom_max = 240;
    float camera_rates[6];              // the camera speeds, one per camera field, in field order
    float look_at_offset[3] = {0, 0, 0};  // the camera offset
    float perspective_rates[4];         // one per perspective field
    orvik::graphic::raw_camera_t camera;  // camera point, yaw and pitch, distance
    FLDPERS perspective;

    struct light_slot_t {
        std::uint32_t enabled = 0;
        orvik::graphic::light_t light;
    };
    light_slot_t lights[8];
    std::uint32_t ambient = 0xFF000000u;  // colour word of render state 139
    std::uint32_t specular = 0;
    struct fog_t {
        std::uint32_t enable = 0, color = 0;  // "@fog" turns it on
        float start = 0, end = 0;
    };
    fog_t fog;
    float fog_reference = 0;
    float shadow_values[3] = {0, 0, 0.1f};
    float shadow_map_values[2] = {0, 0};
    float light_factor = 1.0f;  // the brightness factor: scales the lights' diffuse and ambient colours

    // Which of the six camera rates each camera field (x, y, z, yaw, pitch,
    // distance) moves by.
    using camera_rate_order_t = std::array<std::uint8_t, 6>;
    // The camera's own approach and the 3D layer's camera: rate i for field i.
    static constexpr camera_rate_order_t camera_field_order{0, 1, 2, 3, 4, 5};
    // The field map's smoothing (SmoothFieldCamera): the `@camera_speed`
    // factors are given for x, z, y, yaw, pitch, distance, so the second
    // moves z and the third y.
    static constexpr camera_rate_order_t field_speed_order{0, 2, 1, 3, 4, 5};

    // Moves the camera (perspective) block toward the target field by
    // field: with base step 0 every field takes its target; else a rate of
    // 1.0 or less jumps, and a larger rate r moves, for dt > 0, by
    // (target - current) / (float(r / (dt / base)) + 1). True while a field
    // that moved gradually is more than 0.01 from its target.
    bool ApproachCamera(const orvik::graphic::raw_camera_t& target, double dt, double base,
                        const camera_rate_order_t& order = camera_field_order);
    bool ApproachPerspective(const FLDPERS& target, double dt, double base);
    // Render state 139: the ambient colour, or, when the brightness factor
    // is not exactly 1, each 8-bit channel c as f = c / 255 * factor, 255
    // from f >= 1, 0 from f <= 0, else the integer part of f * 255 + 0.5.
    // The field map's ApplyFieldAmbient.
    void ApplyAmbient() const;
    // Render state 28 from fog on; when on, linear vertex fog over the range
    // (linear table fog when the device refuses vertex fog), the fog colour
    // and the start and end, which with a fog reference distance r sit
    // around the camera: max(0, distance - r + start) and likewise the end.
    // The field map's ApplyFieldFog.
    void ApplyFog() const;
};

// Called by the field before each of its passes with the pass number and the
// field's render flags; false at pass 32 (before the passes) skips the
// field's whole drawing. One registration at a time.
struct field_pass_hook_t {
    bool (*function)(void* context, std::int32_t pass, std::uint32_t flags) = nullptr;
    void* context = nullptr;
};
extern field_pass_hook_t FieldPassHook;

// Called by a walk-mesh ray walk for every face the ray meets, with the
// distance along the ray and the point; the caller sets it before the walk.
struct walk_mesh_hit_callback_t {
    void (*function)(void* context, float distance, const orvik::graphic::vector3_t& point) = nullptr;
    void* context = nullptr;
};
extern walk_mesh_hit_callback_t WalkMeshHitCallback;

// The field (stage) renderer, released through its own Release.
class CFieldMap {
public:
    virtual ~CFieldMap() = default;
    virtual void Release() { delete this; }

    // Draws the field's passes into the target rectangle, calling the
    // field-pass hook before each.
    virtual void RenderPasses(const FieldDefinition& definition, const rect32_t& target) = 0;
    // Advances the 3D animation clock and every animated model.
    virtual void UpdateAllModels(double step) = 0;
    // Walks the walk mesh along the ray, calling WalkMeshHitCallback.
    virtual void WalkMeshRayPick(const orvik::graphic::vector3_t& origin, const orvik::graphic::vector3_t& direction,
                                 std::int32_t option) = 0;

    // The definition's lights: lighting on when any slot is enabled, then
    // every enabled slot's light (colours times the light factor unless it
    // is exactly 1) and every slot's enable flag.
    static void LoadMeshExtension(const FieldDefinition& definition);
    // The view of the definition's camera: the eye is (0, 0, -distance)
    // turned about X by the pitch and about Y by the yaw, from the look-at
    // point; it looks at the look-at point plus the offset, up (0, 1, 0).
    // When the shake amplitude s is not 0, the looked-at point (not the
    // eye) moves on x, y and z, in that order, by a draw each between -|s|
    // and |s| from the effect random engine. The eye and the looked-at
    // point are kept in the device owner's camera.
    static void UpdateCamera(const FieldDefinition& definition);
};

// The graphics layer's field map maker. The null service makes none.
class field_map_service_t {
public:
    virtual ~field_map_service_t() = default;
    // An empty field map, released through its own Release; null when none
    // can be made.
    virtual CFieldMap* make_field_map() = 0;
};
class null_field_map_service_t : public field_map_service_t {
public:
    CFieldMap* make_field_map() override {
        orvik::service::report_null("field map", "make_field_map");
        return nullptr;
    }
};
extern orvik::service::slot_t<field_map_service_t> FieldMapService;

// The graphics layer's placed models (a mesh object placed in the scene),
// reached through the model service below.
namespace graphics {
class CModel;
}
using graphics::CModel;

// Called before (phase 1) and after (phase 0) a model's pieces of one pass,
// layer and mask are drawn, with the draw's context value and the hook's
// argument; in phase 1 a non-zero answer skips the model.
using model_draw_hook_t = std::int32_t (*)(CModel* model, std::int32_t phase, std::int32_t pass, std::int32_t layer,
                                           std::uint32_t mask, std::uintptr_t context, void* argument);

// What the engine core does with placed models. The null service keeps no
// model and selects no animation.
class model_service_t {
public:
    virtual ~model_service_t() = default;
    // The model's own count: one more, one less (deleted at 0).
    virtual void add_ref(CModel* model) = 0;
    virtual void release(CModel* model) = 0;
    virtual void set_draw_hook(CModel* model, model_draw_hook_t hook, void* argument) = 0;
    virtual bool has_animation_controller(CModel* model) = 0;
    // Chooses an animation set of the model's mesh object, blending from
    // the one before over `blend` seconds.
    virtual orvik::graphic::result_t set_animation(CModel* model, std::int32_t set, double blend) = 0;
    // The mesh object's name, empty when it has none.
    virtual std::u16string object_name(CModel* model) = 0;
};
class null_model_service_t : public model_service_t {
public:
    void add_ref(CModel*) override { said("add_ref"); }
    void release(CModel*) override { said("release"); }
    void set_draw_hook(CModel*, model_draw_hook_t, void*) override { said("set_draw_hook"); }
    bool has_animation_controller(CModel*) override {
        said("has_animation_controller");
        return false;
    }
    orvik::graphic::result_t set_animation(CModel*, std::int32_t, double) override {
        said("set_animation");
        return orvik::graphic::result_fail;
    }
    std::u16string object_name(CModel*) override {
        said("object_name");
        return {};
    }

private:
    static void said(const char* call) { orvik::service::report_null("models", call); }
};
extern orvik::service::slot_t<model_service_t> ModelService;
