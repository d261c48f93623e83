// The field's drawing: the passes of one frame (reflection, under-water,
// background, the scene by blend groups, glare), the shadow map and the
// field effect the passes and the materials draw with, and the routines
// each material piece is drawn through.
//
// Everything here works on the process-wide field state (FieldShared(),
// field_map.h): the pass flags tell the material routines which pass runs,
// the shadow map and the field effect are made by the resource check of the
// passes and dropped with the last field map. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "app/d3d_application.h"
#include "graphics/d3d_effect.h"
#include "graphics/d3d_texture.h"
#include "graphics/field_map.h"

namespace graphics {

// The pass flags (FieldShared().pass_flags).
namespace field_pass {
inline constexpr std::uint32_t main = 0, reflection = 0x20, under_water = 0x4000000, caster = 0x10000000,
                               receiver = 0x20000000;
inline constexpr std::uint32_t image = reflection | under_water;  // the passes that make the water images
inline constexpr std::uint32_t shadow = caster | receiver;
}  // namespace field_pass

// ---------------------------------------------------------------------------
// The passes (field_passes.cpp)

// One frame of the field: `target` is the render target's texture or null
// for the back buffer; a null definition runs no resource check and draws
// no background; a null viewport is the main target's whole size; a null
// map is the first live map. Always 0.
hresult_t RenderFieldPasses(D3DTexture* target, const ::FieldDefinition* definition,
                            const platform::gpu::viewport_t* viewport, CFieldMap* map);
// The resource check: sizes, targets, pictures, shadow map, field effect.
void SetupFieldResources(const ::FieldDefinition& definition, CFieldMap* map);
// Every model for the current pass flags; false when the draw hook ended it.
bool DrawFieldScene(CFieldMap* map);
// The draw hook between blend groups: the engine core's FieldPassHook,
// true when none is set.
bool CallFieldDrawHook(std::int32_t group, std::uint32_t flags, CFieldMap* map);
// Min and mag filter and anisotropy of every sampler from first to last.
void SetSamplerFilters(std::uint32_t first, std::uint32_t last, std::uint32_t min_filter, std::uint32_t mag_filter,
                       std::uint32_t anisotropy);
// The landscape form of the background.
void DrawLandscapeBackground(const platform::gpu::rect_t& rectangle, std::uint32_t colour, D3DTexture* texture,
                             const ::FieldDefinition& definition);
// P, the base size of the field's targets, for a back buffer of that size:
// 256 doubled while smaller than the smaller side.
std::uint32_t FieldBaseSize(std::uint32_t width, std::uint32_t height);
// D, the divisor of FieldReduce: 2 to that power, at least 1.
std::uint32_t FieldReduceDivisor();

// ---------------------------------------------------------------------------
// The shadow map and the field effect (field_shadow.cpp)

// The shadow map and its light camera; FieldShared().shadow_map while one
// exists.
struct ShadowMapObject {
    D3DTexture* target = nullptr;        // "SHADOWMAP"
    shell::D3DSurface* depth = nullptr;  // "SHADOWDEPTH"
    D3DEffect* effect = nullptr;         // "ShadowMap"
    float strength = 0.7f;
    float bias = 0.01f;
    platform::gpu::light_t light{};  // light 0 as the shadowed scene began
    vector3_t receiver_min{0, 0, 0}, receiver_max{0, 0, 0};
    matrix_t light_projection = matrix_t::identity();
    matrix_t light_view = matrix_t::identity();
    matrix_t view_copy = matrix_t::identity();
    matrix_t projection_copy = matrix_t::identity();
    matrix_t view_projection = matrix_t::identity();
    // What BeginShadowScene and BeginCasterPass saved.
    std::uint32_t saved_states[11] = {};
    bool states_saved = false;
    std::shared_ptr<platform::gpu::surface_t> saved_target, saved_depth;
    platform::gpu::viewport_t saved_viewport{};
    bool pass_saved = false;
};

// Makes FieldShared().shadow_map: the object, the "ShadowMap" effect, the
// targets of size × size, then the receiver bounds of the map's model. Any
// failure leaves none and clears the shadow feature bits.
hresult_t CreateShadowMap(std::uint32_t size, CFieldMap* map);
// R16F, else R32F, else the device's answer; "SHADOWMAP" and "SHADOWDEPTH".
hresult_t CreateShadowTargets(ShadowMapObject& shadow, std::uint32_t width, std::uint32_t height);
// Releases FieldShared().shadow_map and everything it holds.
void DestroyShadowMap();
// The receiver bounds from the model's receiving draw records.
void MeasureShadowReceivers(ShadowMapObject& shadow, CModel* model);

// The body of points the light camera must see: the view frustum (the
// inverse of view × projection) clipped by the box, and for each of its
// points the point where the ray along −light leaves the box.
std::vector<vector3_t> BuildShadowBody(const matrix_t& view_projection, const vector3_t& box_min,
                                       const vector3_t& box_max, const vector3_t& light_direction);
// The light camera (LiSPSM) for the eye, its normalised view direction,
// the normalised light direction and the body; a view parallel to the light
// gives the plain orthographic fit.
void FitLightCamera(const vector3_t& eye, const vector3_t& view_direction, const vector3_t& light_direction,
                    const std::vector<vector3_t>& body, matrix_t& light_view, matrix_t& light_projection);

// The shadow scene of FieldShared().shadow_map; E_FAIL without a shadow
// map (or without its target, for the passes).
hresult_t BeginShadowScene();
hresult_t EndShadowScene();
hresult_t BeginCasterPass();
hresult_t EndCasterPass();
hresult_t BeginReceiverPass();
hresult_t EndReceiverPass();
// The per-piece matrices of the shadow effect, from the device's world.
hresult_t SetShadowMeshParams(bool receiver_form, bool with_light_matrix);

// The field effect holder; FieldShared().field_effect while one exists.
struct FieldEffect {
    D3DEffect* effect = nullptr;  // "NormalMap", one reference
    std::int32_t technique = 4;
    std::uint32_t words[4] = {};  // words[2] width, words[3] height (the "Aspect" ratio)
    bool pass_begun = false;
};
// The technique names by id (0 "DefaultMap" ... 9 "WaterUnderMap").
extern const char* const FieldTechniqueNames[10];
// Makes FieldShared().field_effect with "NormalMap" (found or loaded);
// false (and none) on failure.
bool CreateFieldEffect();
void DestroyFieldEffect();

// One light as the field effect reads it ("LightObj" is eight of these).
struct PackedLight {
    std::uint32_t type = 0;
    float diffuse[4] = {}, specular[4] = {}, ambient[4] = {};
    float position[3] = {}, direction[3] = {};
    float range = 0, falloff = 0, attenuation[3] = {}, theta = 0, phi = 0;
};
static_assert(sizeof(PackedLight) == 104);
// The eight lights of the device for the current world transform.
void PackFieldLights(PackedLight (&out)[8]);

hresult_t SelectFieldTechnique(std::int32_t id);
void SetFieldCommonParams();
void SetFieldMaterialParams(D3DTexture* texture, D3DTexture* second, D3DTexture* reflection, D3DTexture* cube,
                            D3DTexture* under, float a, float b, float c, float d, double time);
hresult_t EndFieldEffect();

// ---------------------------------------------------------------------------
// The material routines (field_material_draw.cpp; DrawFieldMaterial,
// DrawPlainSubset, DrawTransSurface and FadeTransSurface are declared in
// field_material.h)

// The extension's depth, depth-write and cull settings around the subset
// draw.
void DrawSubsetWithStates(D3DObjMeshContainer* container, MeshDrawRecord* record, bool reflection_pass,
                          bool reversed);
// The texture matrix of one scrolling layer.
matrix_t& MakeScrollMatrix(matrix_t& out, std::int32_t layer, float u, float v, bool has_frames, double time);

// What a water pick asks and gets.
struct FieldPickQuery {
    std::int32_t hit = 0;
    vector3_t point{0, 0, 0};
    vector3_t origin{0, 0, 0};
    vector3_t segment{0, 0, 0};   // hits farther than one length are ignored
    vector3_t* triangle = nullptr;  // three corners, or null
};
// 0 on a hit (the walk stops), 1 to go on.
std::int32_t PickFieldSubset(D3DObjFrame* frame, D3DObjMeshContainer* container, MeshDrawRecord* record,
                             FieldPickQuery& query);
// The water-picking walk over every live map's model: the first `@water`
// piece the segment meets is reported through WalkMeshHitCallback.
void PickFieldWater(const vector3_t& origin, const vector3_t& segment, std::int32_t option);

}  // namespace graphics
