/*
 * Loads X-file meshes as field stages or effect meshes and keeps the state that the live maps
 * share. Load hands a FieldLoadContext through CModel::Attach to the material hook, then merges
 * what the hook gathered into the shared feature mask and water plane. The list of maps drives the
 * lifetime: joining an empty list resets the state, and the last destructor lets go of the shared
 * resources. FindFieldMap searches the same list, both to share effect meshes and to tell a first
 * load of a path from a repeat. Camera, light, fog, pass and pick calls are forwarded to other
 * code.
 */
#include "graphics/field_map.h"

#include <cmath>
#include <memory>
#include <utility>

#include "files/file_lookup.h"
#include "graphics/field_extend.h"
#include "graphics/field_render.h"
#include "graphics/mesh_files.h"
#include "graphics/skinning_pool.h"
#include "olib/graphic_state.h"
#include "olib/log_stream.h"
#include "platform/math.h"
#include "platform/text.h"

namespace graphics {

namespace {

namespace gpu = platform::gpu;
namespace math = platform::math;

field_shared_state_t shared_state;

void release_texture(D3DTexture*& texture) {
    if (texture) texture->Release();
    texture = nullptr;
}

// A copy of the extension's entries for the load to work on; textures gain
// a reference each, so neither copy releases the other's.
void copy_entries(const CXFileExtend& from, CXFileExtend& to) {
    to.entries.clear();
    to.entries.reserve(from.entries.size());
    for (const XFileExtendEntry& e : from.entries) {
        XFileExtendEntry& copy = to.entries.emplace_back();
        copy.kind = e.kind;
        copy.name = e.name;
        copy.blend = e.blend;
        copy.layer = e.layer;
        copy.flags = e.flags;
        copy.record.Assign(e.record);
    }
}

// Dividing only when the length is above 0 keeps a zero vector from turning into NaNs: (0, 3, 4)
// has length 5 and gives (0, 0.6, 0.8), while (0, 0, 0) comes back as zero.
vector3_t normalized_or_zero(vector3_t v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0 ? vector3_t{v.x / length, v.y / length, v.z / length} : vector3_t{0, 0, 0};
}

// The mean points of the new field's water surfaces (their heights summed
// as they are) and the direction of its highest water vertex; averaged
// with what an earlier field set, unless that left no normal.
void update_water_plane(const FieldLoadContext& context) {
    // The caller must have seen a count above 0, as the x and z sums are divided by it. With two
    // surfaces centred at x 4 and 6 the sum 10 gives a mean of 5.
    const float n = static_cast<float>(context.water_surface_count);
    const vector3_t a{context.water_sum_a.x / n, context.water_sum_a.y, context.water_sum_a.z / n};
    const vector3_t b{context.water_sum_b.x / n, context.water_sum_b.y, context.water_sum_b.z / n};
    const vector3_t v = normalized_or_zero(context.highest_water);
    field_water_plane_t& water = shared_state.water;
    const vector3_t& N = water.normal;
    if (N.x * N.x + N.y * N.y + N.z * N.z > 0) {
        // Halving old plus new weighs the latest field as much as the earlier ones together:
        // heights 0, 4 and then 6 give 2 and then 4.
        const auto mean = [](vector3_t& old, const vector3_t& fresh) {
            old = {(old.x + fresh.x) * 0.5f, (old.y + fresh.y) * 0.5f, (old.z + fresh.z) * 0.5f};
        };
        mean(water.a, a);
        mean(water.b, b);
        mean(water.normal, v);
    } else {
        water.a = a;
        water.b = b;
        water.normal = v;
    }
    const math::plane_t plane = math::plane_from_point_normal(water.b, water.normal);
    water.plane[0] = plane.a, water.plane[1] = plane.b, water.plane[2] = plane.c, water.plane[3] = plane.d;
}

}  // namespace

field_shared_state_t& FieldShared() { return shared_state; }

CFieldMap::CFieldMap() {
    // The reset overwrites the pointers without releasing them, which relies on the last map's
    // destructor having let go of the resources first.
    if (shared_state.maps.empty()) shared_state = field_shared_state_t{};
    shared_state.maps.push_back(this);
}

CFieldMap::~CFieldMap() {
    // The model goes while the map is still listed, and the map must be out of the list before the
    // test for the last one below.
    if (model) model->Release();
    model = nullptr;
    shared_state.maps.remove(this);
    if (!shared_state.maps.empty()) return;
    // The mask, pass flags and water plane stay until the next reset; only
    // what holds resources goes.
    DestroyShadowMap();
    DestroyFieldEffect();
    for (D3DTexture** t : {&shared_state.background_image, &shared_state.fur_texture,
                           &shared_state.reflection_target, &shared_state.under_water_target,
                           &shared_state.sky_texture, &shared_state.scene_target, &shared_state.glare_target,
                           &shared_state.glare_sum_target})
        release_texture(*t);
}

void CFieldMap::Release() {
    if (--reference_count <= 0) delete this;
}

// The hook works on a private copy of the entries, which goes back on success alone, so a failed
// load leaves the caller's extension as it was. The context lives on the stack and reaches the
// hook as an integer, so its address is good only until this call returns.
CModel* CFieldMap::Load(const char16_t* path, CXFileExtend* extension, ::FieldDefinition* definition,
                        const matrix_t* matrix, bool private_copy) {
    CXFileExtend work;
    if (extension) copy_entries(*extension, work);
    FieldLoadContext context;
    context.extension = extension ? &work : nullptr;
    context.definition = definition;

    const std::u16string grass = MakeGrassMeshName(path);
    if (FileExists(grass.c_str())) {
        // An object that was found already loaded needs a reference of its own here, because the
        // releaser below gives one back on every way out.
        if (D3DObject* loaded = FindD3DObject(grass.c_str())) {
            loaded->AddRef();
            context.sway = loaded;
        } else if (gpu::failed(CreateD3DObject(context.sway, grass.c_str(), 0)) || !context.sway) {
            return nullptr;
        }
    }
    const std::unique_ptr<D3DObject, D3DObjectReleaser> sway(context.sway);

    // This has to be asked before the old model is dropped and the new one attached: afterwards
    // this map could itself be found under the path, and a first load would look like a repeat.
    // Reloading the same path into this map therefore counts as a repeat.
    const bool loaded_before = FindFieldMap(path) != nullptr;
    if (model) model->Release();
    model = new CModel();
    if (gpu::failed(model->Attach(path, reinterpret_cast<std::uintptr_t>(&context), matrix, private_copy))) {
        model->Release();
        model = nullptr;
        return nullptr;
    }
    // A repeat skips this, or the water plane would be averaged with the same field once more.
    if (!loaded_before) {
        shared_state.feature_mask |= context.feature_bits | field_feature::every_load;
        if (context.water_surface_count > 0) update_water_plane(context);
    }
    if (extension) copy_entries(work, *extension);
    return model;
}

bool CFieldMap::LoadDefinition(::FieldDefinition* definition, const char16_t* path) {
    if (!FileExists(path)) return false;
    CFieldExtend loader(definition);
    return loader.LoadFile(path);
}

void CFieldMap::UpdateCamera(const ::FieldDefinition& definition) { ::CFieldMap::UpdateCamera(definition); }

void CFieldMap::UpdateAllModels(double step) { graphics::UpdateAllModels(this, step); }

void CFieldMap::RenderPasses(const ::FieldDefinition& definition, const rect32_t& target) {
    gpu::viewport_t viewport{};
    viewport.x = static_cast<std::uint32_t>(target.left);
    viewport.y = static_cast<std::uint32_t>(target.top);
    viewport.width = static_cast<std::uint32_t>(target.right - target.left);
    viewport.height = static_cast<std::uint32_t>(target.bottom - target.top);
    viewport.min_z = 0;
    viewport.max_z = 1;
    (void)RenderFieldPasses(nullptr, &definition, &viewport, this);
}

void CFieldMap::WalkMeshRayPick(const vector3_t& origin, const vector3_t& direction, std::int32_t option) {
    PickFieldWater(origin, direction, option);
}

CXFileExtend* LoadMeshExtensionText(const char16_t* path) {
    const std::u16string name = MakeExtendFileName(path);
    if (!FileExists(name.c_str())) return nullptr;
    auto* extension = new CXFileExtend();
    (void)extension->LoadFile(name.c_str());
    return extension;
}

void LoadEffectMesh(CFieldMap*& holder, const file_name_table_t& table, std::int32_t row, const char16_t* name,
                    bool no_sharing) {
    const std::u16string path = CreateFileName(table, row, name);
    // The old map goes first, so if this was its last reference it is no longer listed when the
    // path is looked up, and the same mesh is then loaded anew.
    if (holder) holder->Release();
    holder = nullptr;
    if (!no_sharing) {
        if (CFieldMap* found = FindFieldMap(path.c_str())) {
            found->AddRef();
            holder = found;
            return;
        }
    }
    auto* map = new CFieldMap();
    const std::unique_ptr<CXFileExtend> extension(LoadMeshExtensionText(path.c_str()));
    if (!map->Load(path.c_str(), extension.get(), nullptr, nullptr, false)) {
        map->Release();
        return;
    }
    holder = map;
}

CFieldMap* FindFieldMap(const char16_t* path) {
    for (CFieldMap* map : shared_state.maps) {
        // A map without a model object has no path to compare; that includes one whose load
        // failed, since Load then sets the model to null.
        if (!map->model || !map->model->object) continue;
        if (platform::text::compare_no_case(map->model->object->path, path) == 0) return map;
    }
    return nullptr;
}

bool SmoothFieldCamera(::FieldDefinition& definition, const orvik::graphic::raw_camera_t& target, double elapsed,
                       double unit) {
    return definition.ApproachCamera(target, elapsed, unit, ::FieldDefinition::field_speed_order);
}

bool SmoothFieldProjection(::FieldDefinition& definition, const FLDPERS& target, double elapsed, double unit) {
    return definition.ApproachPerspective(target, elapsed, unit);
}

void ApplyFieldLights(const ::FieldDefinition& definition) { ::CFieldMap::LoadMeshExtension(definition); }

void ApplyFieldAmbient(const ::FieldDefinition& definition) { definition.ApplyAmbient(); }

void ApplyFieldFog(const ::FieldDefinition& definition) { definition.ApplyFog(); }

void UpdateAllModels(CFieldMap* map, double step) {
    if (!map && !shared_state.maps.empty()) map = shared_state.maps.front();
    Global3DClock() += step;
    // Raised for the walk, so the models' skinning goes to the workers.
    ++SkinningNestingCounter();
    const std::vector<CModel*>& models = ModelList();
    for (std::size_t i = 0; i < models.size(); ++i)
        if (models[i]->flags & CModel::updated)
            (void)models[i]->UpdateFrames(step, reinterpret_cast<std::uintptr_t>(map));
    // Walks can nest: inside an outer walk the counter goes from 1 to 2 and back to 1, and the
    // queued skinning is flushed when the outermost walk brings it to 0.
    if (--SkinningNestingCounter() == 0) FlushPendingSkinUpdates();
    RecomputePassLayerMaxima();
}

namespace {

class field_map_maker_t final : public field_map_service_t {
public:
    ::CFieldMap* make_field_map() override { return new CFieldMap(); }
};

}  // namespace

void InstallFieldMapService() { FieldMapService.install(std::make_shared<field_map_maker_t>()); }

}  // namespace graphics
