// Mesh objects: one X file loaded as a hierarchy of frames that carry mesh
// containers (materials, textures, optional software skinning and vertex
// alpha), with an optional animation controller whose sets carry the file's
// timed events.
//
// Objects and containers are counted by hand, not atomically: only the main
// thread adds and drops references. The skinning workers read bone frames
// and write container meshes, never counts (see skinning_pool.h). Every
// live object and container is registered, so the device owner's release
// can destroy what is left.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/animation.h"
#include "platform/gpu.h"
#include "platform/mesh.h"
#include "platform/mesh_hierarchy.h"
#include "platform/skin.h"

namespace shell {
class DSSound;
}

namespace graphics {

using hresult_t = platform::gpu::result_t;
using platform::math::matrix_t;
using platform::math::vector3_t;
class D3DTexture;
class CModel;
class D3DObject;
struct D3DObjMeshContainer;
struct MeshDrawRecord;
struct AnimationEventTable;
struct MaterialNameList;

// A frame: the common record, then the count and the combined matrix
// (parent's combined × own transformation).
struct alignas(16) D3DObjFrame : platform::mesh::frame_t {
    std::int32_t reference_count = 1;
    matrix_t combined = matrix_t::identity();

    D3DObjFrame* sibling_frame() const { return static_cast<D3DObjFrame*>(sibling); }
    D3DObjFrame* child_frame() const { return static_cast<D3DObjFrame*>(first_child); }
    D3DObjMeshContainer* container() const;

    // A copy of the hierarchy under and beside this frame, containers
    // cloned; null when any part fails.
    static D3DObjFrame* Clone(const D3DObjFrame* frame);
};

struct D3DObjMeshContainer : platform::mesh::mesh_container_t {
    D3DObjMeshContainer();  // registered in the container list
    ~D3DObjMeshContainer();  // releases everything, leaves the list
    D3DObjMeshContainer(const D3DObjMeshContainer&) = delete;
    D3DObjMeshContainer& operator=(const D3DObjMeshContainer&) = delete;

    D3DObjMeshContainer* next_container() const { return static_cast<D3DObjMeshContainer*>(next); }

    // The file's materials, their textures (through the texture cache,
    // beside the object's path) and names.
    hresult_t SetupMaterials(const char16_t* object_path, std::span<const platform::mesh::x_material_t> materials);
    hresult_t SetMaterialNames(std::span<const std::string> names);
    hresult_t SetAlpha(std::int32_t alpha);
    // A copy of this container and the rest of its chain; null on failure.
    static D3DObjMeshContainer* Clone(const D3DObjMeshContainer* container);

    std::int32_t reference_count = 1;
    std::u16string folder;  // texture folder when the object has no path
    std::int32_t alpha = 255;
    std::vector<std::uint32_t> base_colours;  // per vertex, before alpha
    std::vector<std::optional<std::string>> material_names;  // one per material
    std::vector<D3DTexture*> textures;         // one reference each, null where none
    std::vector<D3DTexture*> extra_textures;   // one reference each; made with the draw records
    std::vector<std::int32_t> reserved_names;  // 1 where the texture file name begins with "@"
    std::vector<MeshDrawRecord> draw_records;  // one per material while users > 0
    std::int32_t draw_record_users = 0;
    std::shared_ptr<platform::mesh::mesh_t> source_mesh;  // skinned: the mesh as loaded
    std::vector<platform::mesh::attribute_range_t> attribute_table;  // skinned: read at creation
    std::vector<const matrix_t*> bone_matrices;  // the bone frames' combined matrices
};

// Callbacks of a model's draw records (see CModel).
using record_update_callback_t = hresult_t (*)(CModel* model, D3DObjFrame* frame, D3DObjMeshContainer* container,
                                              MeshDrawRecord* record, std::uintptr_t context, double scaled_step);
using record_draw_callback_t = std::int32_t (*)(CModel* model, D3DObjFrame* frame, D3DObjMeshContainer* container,
                                               MeshDrawRecord* record, std::uintptr_t context);

// What a draw record's extension is: owned, destroyed with the record.
class DrawRecordExtension {
public:
    virtual ~DrawRecordExtension() = default;
};

// One per material of a mesh container, shared by every model of the
// object; filled by the field map's material hook.
struct MeshDrawRecord {
    std::int32_t material = 0;
    std::int32_t pass = 1;
    std::int32_t layer = 0;
    std::uint32_t mask = 0;  // 0: never drawn
    std::vector<std::uint16_t> vertex_list;  // distinct vertices of the material's faces, ascending
    vector3_t centre{};
    record_update_callback_t update_callback = nullptr;
    record_draw_callback_t draw_callback = nullptr;
    std::unique_ptr<DrawRecordExtension> extension;
};

// Bounds and per-pass layer maxima of an object, made at its first model.
struct ModelBounds {
    static constexpr int pass_count = 32;
    vector3_t minimum{FLT_MAX, FLT_MAX, FLT_MAX};
    vector3_t maximum{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    vector3_t centre{};
    float radius = 0;
    std::int32_t max_layer[pass_count];
    std::uintptr_t hook_context = 0;
    ModelBounds() { std::fill(std::begin(max_layer), std::end(max_layer), -1); }
};

// An animation event as the object keeps it: a sound event (kind 0) holds
// its loaded sound (null without a sound device); the callback data of the
// event's key points at `kind`.
struct ObjectAnimationEvent {
    std::uint32_t time = 0;  // the set's source ticks
    std::int32_t kind = 0;
    std::int32_t value = 0;
    shell::DSSound* sound = nullptr;  // one reference
};
struct ObjectEventTable {
    std::uint32_t playback = 0;  // 0 loop, 1 once, 2 ping-pong
    std::vector<ObjectAnimationEvent> events;
};
// Drops the sounds' references (a sound the sound device already destroyed
// is left alone) and empties the tables.
void ReleaseEventSounds(ObjectEventTable& table);
void ReleaseEventTables(std::map<std::string, ObjectEventTable>& tables);

// Called for animation events that are not sounds: the set's name, the
// object, the event's callback data (null for a set's final key) and the
// argument given with the callback.
using animation_event_callback_t = void (*)(const char* set_name, D3DObject* object, const void* data,
                                            std::uintptr_t argument);

// The controller's callback handler, owned by its object: every event key
// that fires reaches the object's ResetAnimation.
class D3DObjectHandler : public platform::anim::callback_handler_t {
public:
    explicit D3DObjectHandler(D3DObject* object) : object_(object) {}
    platform::hr::result_t handle_callback(std::uint32_t track, void* data) override;

private:
    D3DObject* object_;
};

class alignas(16) D3DObject {
public:
    // Flag bits; the callers set `transform_changed` and the hold mode.
    static constexpr std::uint32_t transform_changed = 0x1, animation_changed = 0x2, frames_changed = 0x4,
                                   sets_with_events = 0x1000000, mode_mask = 0xF0000000u,
                                   hold_last_frame = 0x10000000u;

    D3DObject();  // count 1, flags 6, in the object list
    D3DObject(const D3DObject&) = delete;
    D3DObject& operator=(const D3DObject&) = delete;

    void AddRef() { ++reference_count; }
    // The count left; at 0 the object is destroyed and freed.
    std::int32_t Release();

    hresult_t LoadFile(const char16_t* path, std::uint32_t mesh_options);
    hresult_t SetName(const char16_t* name);
    D3DObject* Duplicate();
    hresult_t UpdateTransform(double step);
    hresult_t Render();

    hresult_t AdvanceAnimation(double step);
    hresult_t SetAnimation(std::int32_t set_index, double blend);
    std::int32_t FindAnimationSet(const char* name);
    double GetAnimationPeriod(std::int32_t set_index);
    void AddEventTable(const char* set_name, const AnimationEventTable& table);
    hresult_t AssignEvent();
    // An event key of a track fired (from the callback handler).
    hresult_t ResetAnimation(std::uint32_t track, void* data);
    bool hold_mode() const { return (flags & mode_mask) == hold_last_frame; }

    // Queues the container's skinning (or skins it at once outside a model
    // update).
    static hresult_t QueueSkinUpdate(D3DObject* object, D3DObjMeshContainer* container);

    std::int32_t reference_count = 1;
    std::uint32_t flags = 6;
    std::u16string name;  // empty until named
    bool named = false;
    std::u16string key;   // the name upper-cased: the registry key
    std::u16string path;  // empty until loaded
    std::shared_ptr<platform::anim::controller_t> controller;
    double animation_time = 0;
    std::int32_t current_track = 0;
    std::unordered_map<std::string, std::int32_t> set_index_map;
    std::int32_t track_owned[2] = {0, 0};
    vector3_t position{0, 0, 0};
    vector3_t scale{1, 1, 1};
    vector3_t rotation{0, 0, 0};
    std::unique_ptr<std::map<std::string, ObjectEventTable>> event_tables;
    std::unique_ptr<D3DObjectHandler> callback_handler;
    animation_event_callback_t event_callback = nullptr;
    std::uintptr_t event_callback_argument = 0;
    std::int32_t current_set_index = -1;
    double current_period = 0;
    D3DObjFrame* root_frame = nullptr;
    matrix_t base_matrix = matrix_t::identity();
    matrix_t world_matrix = matrix_t::identity();
    std::unique_ptr<ModelBounds> model_record;
    void (*destroy_hook)(D3DObject* object) = nullptr;

private:
    ~D3DObject();
    void Destroy();
    friend void ReleaseAllD3DObjects();
};

// Shared holders drop one reference when the last of them goes.
struct D3DObjectReleaser {
    void operator()(D3DObject* object) const {
        if (object) object->Release();
    }
};
using d3d_object_handle_t = std::shared_ptr<D3DObject>;

// Makes the frames and containers of one object's load: containers take
// their materials, textures and names (the pre-pass list when it has an
// entry of the right length; an empty list means no names), and skinned
// ones a copy of the mesh that receives the skinned vertices.
class AllocateHierarchy : public platform::mesh::allocate_hierarchy_t {
public:
    AllocateHierarchy(D3DObject* object, const MaterialNameList* names) : object_(object), names_(names) {}
    hresult_t create_frame(std::string_view name, platform::mesh::frame_t*& out) override;
    hresult_t create_mesh_container(std::string_view name, const std::shared_ptr<platform::mesh::mesh_t>& mesh,
                                    std::span<const platform::mesh::x_material_t> materials,
                                    std::span<const std::uint32_t> adjacency,
                                    const std::shared_ptr<platform::mesh::skin_info_t>& skin_info,
                                    platform::mesh::mesh_container_t*& out) override;
    hresult_t destroy_frame(platform::mesh::frame_t* frame) override;
    // Drops one reference; the container goes at 0.
    hresult_t destroy_mesh_container(platform::mesh::mesh_container_t* container) override;

private:
    D3DObject* object_;
    const MaterialNameList* names_;
};

// The game's user data in an object's file: the top-level transform and
// event tables, and per-mesh material names. Data that does not fit its
// size is logged and ignored; the load goes on.
class D3DObjLoadUserData : public platform::mesh::load_user_data_t {
public:
    explicit D3DObjLoadUserData(D3DObject* object) : object_(object) {}
    hresult_t load_top_level_data(const platform::xfile::guid_t& type, std::span<const std::uint8_t> data) override;
    hresult_t load_frame_child_data(platform::mesh::frame_t* frame, const platform::xfile::guid_t& type,
                                    std::span<const std::uint8_t> data) override;
    hresult_t load_mesh_child_data(platform::mesh::mesh_container_t* container, const platform::xfile::guid_t& type,
                                   std::span<const std::uint8_t> data) override;

private:
    D3DObject* object_;
};

// Drops one reference of every container of the hierarchy and frees the
// frames; what reaches 0 is destroyed.
void DestroyHierarchy(D3DObjFrame* frame);
// Drops one reference of every container of the chain.
void ReleaseContainerChain(D3DObjMeshContainer* container);

hresult_t CreateD3DObject(D3DObject*& out, const char16_t* path, std::uint32_t mesh_options);
// The first object registered under the name (case-insensitive); no
// reference is added.
D3DObject* FindD3DObject(const char16_t* name);
// Stops the skinning pool and destroys every object and container left.
void ReleaseAllD3DObjects();
std::size_t LiveD3DObjectCount();
std::size_t LiveMeshContainerCount();

// The mesh objects' skinning pool (skinning_pool.h), whose jobs skin
// containers; FlushPendingSkinUpdates flushes it when jobs are pending,
// before anything reads or replaces mesh data. Main thread only.
class skinning_pool_t;
skinning_pool_t& MeshSkinningPool();
void FlushPendingSkinUpdates();
// Before drawing: pending jobs are flushed, or, with none pending, the
// loader lock is passed once so that no worker is inside it.
void FlushSkinUpdatesOrPassLock();

// The mesh options of a load: the managed pool is never used, so managed
// buffers go to system memory (dynamic or write-only ones stay where the
// device puts them).
std::uint32_t AdjustMeshOptions(std::uint32_t options);
// The options of the one second attempt after running out of memory, with
// more buffers in system memory; none when they all are already.
std::optional<std::uint32_t> SecondAttemptMeshOptions(std::uint32_t options);

void UpdateFrameMatrices(D3DObjFrame* frame, const matrix_t& parent);
hresult_t SetFrameWorldTransform(D3DObjFrame* frame, D3DObjMeshContainer* container);
namespace D3DMesh {
hresult_t Draw(D3DObjFrame* frame);
}

hresult_t BindBoneMatrices(D3DObjFrame* root);
hresult_t SkinMeshContainer(D3DObjMeshContainer* container, std::vector<matrix_t>& bone_matrices);
hresult_t SkinMeshContainerNow(D3DObjMeshContainer* container);
bool SetHierarchyAlpha(D3DObjFrame* root, std::int32_t alpha);
D3DObjFrame* FindFrameByName(D3DObjFrame* frame, const char* text);
D3DObjMeshContainer* FindMeshContainerByName(D3DObjFrame* frame, const char* text);
std::int32_t FindVertexElement(const platform::mesh::mesh_t& mesh, std::uint8_t usage, std::uint8_t usage_index);
std::int32_t AppendVertexElement(platform::gpu::vertex_element_t* declaration,
                                 const platform::gpu::vertex_element_t& element);
hresult_t OverwriteVertexNormals(D3DObjMeshContainer* container, std::span<const std::uint16_t> vertices,
                                 const vector3_t& normal);

}  // namespace graphics
