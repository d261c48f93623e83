// The field map: the 3D stage of a battle or a 3D effect. One X-file mesh
// placed as a model, its materials extended by the mesh's extension text
// and bound by the field material hook, lit, fogged and viewed by a field
// definition. Every live field map shares one process-wide state: the list
// of maps, the field textures, the feature mask that tells the passes which
// surface kinds the loaded fields hold, and the water plane. The state is
// reset when a map is made while none lives and released with the last.
//
// The engine core's 3D layer makes its maps through FieldMapService (the
// service this file's InstallFieldMapService puts in). Main thread only.
#pragma once

#include <cstdint>
#include <list>

#include "files/file_names.h"
#include "graphics/d3d_texture.h"
#include "graphics/field_load_context.h"
#include "graphics/model.h"
#include "graphics/xfile_extend.h"
#include "olib/field_services.h"

namespace graphics {

// Feature mask bits: surface kinds of the loaded fields (from the material
// hook's context) and the resources the passes want.
namespace field_feature {
inline constexpr std::uint32_t poket = 0x2, clip = 0x4, trans = 0x8, water = 0x10, reflect = 0x20, multi = 0x40,
                               bump = 0x80, normal_map = 0x100, cube_map = 0x800, grass = 0x200000, fur = 0x400000,
                               under_water = 0x4000000, background_image = 0x1000000, sky = 0x2000000,
                               glare = 0x8000000, shadow_map = 0x10000000 | 0x20000000;
// What every first load of a path adds.
inline constexpr std::uint32_t every_load = background_image | sky | glare | shadow_map;  // 0x3B000000
}  // namespace field_feature

class CFieldMap;

// The plane that the water surfaces of the loaded fields lie in.
struct field_water_plane_t {
    vector3_t a{0, 0, 0}, b{0, 0, 0}, normal{0, 0, 0};
    float plane[4] = {0, 0, 0, 0};  // a·x + b·y + c·z + d
};

struct ShadowMapObject;
struct FieldEffect;

// What all live field maps share. The render targets ("REFLECT", "UNDER",
// "SCENE", "GLARE"), the pictures, the shadow map and the field effect are
// made by the resource check of the passes (field_render.h) and kept while
// the settings, the back buffer and the feature mask leave them fitting.
struct field_shared_state_t {
    std::list<CFieldMap*> maps;  // in creation order
    D3DTexture* background_image = nullptr;
    D3DTexture* fur_texture = nullptr;
    D3DTexture* reflection_target = nullptr;
    D3DTexture* under_water_target = nullptr;
    D3DTexture* sky_texture = nullptr;
    D3DTexture* scene_target = nullptr;
    D3DTexture* glare_target = nullptr;
    D3DTexture* glare_sum_target = nullptr;  // the glare's quads added up, reduced
    ShadowMapObject* shadow_map = nullptr;
    FieldEffect* field_effect = nullptr;
    std::uint32_t base_size = 0;  // P of the last resource check
    std::uint32_t feature_mask = 0;
    std::uint32_t pass_flags = 0;
    field_water_plane_t water;
};
field_shared_state_t& FieldShared();

class CFieldMap : public ::CFieldMap {
public:
    // Count 1, no model; resets the shared state when no map lives, then
    // joins the list.
    CFieldMap();
    // Drops the model and leaves the list; the last map releases the shared
    // textures.
    ~CFieldMap() override;
    CFieldMap(const CFieldMap&) = delete;
    CFieldMap& operator=(const CFieldMap&) = delete;

    // The holders' count: the holder that brings it to 0 destroys the map.
    void AddRef() { ++reference_count; }
    void Release() override;

    // Places the X file as this map's model, its materials bound by the
    // field material hook with a FieldLoadContext of the extension and the
    // definition (the extension's entries as the load left them are copied
    // back). The "_grass" file beside the mesh, when present, is its sway
    // object; one that exists but does not load fails the load. The first
    // load of a path adds the context's feature bits and every_load to the
    // feature mask and, when it held water surfaces, updates the water
    // plane. The model, or null when nothing could be placed.
    CModel* Load(const char16_t* path, CXFileExtend* extension, ::FieldDefinition* definition,
                 const matrix_t* matrix, bool private_copy);

    // Reads the field definition text into the definition; false when the
    // file does not exist or does not parse.
    static bool LoadDefinition(::FieldDefinition* definition, const char16_t* path);
    // The view of the definition's camera (the engine core's camera).
    static void UpdateCamera(const ::FieldDefinition& definition);

    // The interface's model update: UpdateAllModels(this, step).
    void UpdateAllModels(double step) override;
    // The 3D layer's frame: the field's passes into the back buffer over
    // the target rectangle (RenderFieldPasses, field_render.h).
    void RenderPasses(const ::FieldDefinition& definition, const rect32_t& target) override;
    // The water pick: the segment from the origin against the `@water`
    // pieces (PickFieldWater, field_render.h).
    void WalkMeshRayPick(const vector3_t& origin, const vector3_t& direction, std::int32_t option) override;

    std::int32_t reference_count = 1;
    CModel* model = nullptr;  // one reference of the model's own count
};

// The extension text beside the mesh ("txt" for its extension), parsed
// whatever the result; null when there is none. The caller deletes it.
CXFileExtend* LoadMeshExtensionText(const char16_t* path);

// Loads the effect mesh named by the file table's row into the holder,
// which keeps one reference: the holder's old map is released; unless
// `no_sharing`, a live map of that path is shared; else a new map loads
// the mesh with its extension text. The holder is null on failure.
void LoadEffectMesh(CFieldMap*& holder, const file_name_table_t& table, std::int32_t row, const char16_t* name,
                    bool no_sharing);

// The first live map (in list order) whose model's object has the path,
// letter case aside; maps without a model are skipped.
CFieldMap* FindFieldMap(const char16_t* path);

// Moves the definition's current camera (projection) toward the target;
// true while a gradually moving value is still away from it. The engine
// core's approach rules; the camera's six factors are taken in the order
// x, z, y, yaw, pitch, distance (FieldDefinition::field_speed_order).
bool SmoothFieldCamera(::FieldDefinition& definition, const orvik::graphic::raw_camera_t& target, double elapsed,
                       double unit);
bool SmoothFieldProjection(::FieldDefinition& definition, const FLDPERS& target, double elapsed, double unit);

// Device state from the definition: lights, the ambient colour and the fog,
// each scaled or placed as the field asks. They are the engine core's
// (CFieldMap::LoadMeshExtension, FieldDefinition::ApplyAmbient and
// ApplyFog), which its 3D layer calls in this order before every frame's
// passes.
void ApplyFieldLights(const ::FieldDefinition& definition);
void ApplyFieldAmbient(const ::FieldDefinition& definition);
void ApplyFieldFog(const ::FieldDefinition& definition);

// The animation clock: advances every updated model by the step with the
// map (the first live map when null) as its context, its skinning queued
// to the pool and flushed when the walk ends, then the pass layer table.
void UpdateAllModels(CFieldMap* map, double step);

// Puts the field map maker into FieldMapService.
void InstallFieldMapService();

}  // namespace graphics
