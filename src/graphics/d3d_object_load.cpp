// Mesh objects: loading an X file, creating, duplicating and drawing
// objects, and the join with the skinning pool.
#include <utility>

#include "app/d3d_application.h"
#include "app/ds_sound.h"
#include "files/binvalue.h"
#include "files/hresult_name.h"
#include "graphics/d3d_object.h"
#include "graphics/d3d_texture.h"
#include "graphics/mesh_files.h"
#include "graphics/skinning_pool.h"
#include "olib/log_stream.h"
#include "platform/animation.h"
#include "platform/mesh.h"
#include "platform/mesh_hierarchy.h"

namespace graphics {

namespace gpu = platform::gpu;
namespace option = platform::mesh::mesh_option;

namespace {

// The pool hands containers back as untyped const pointers, so the cast restores the type that
// QueueSkinUpdate put in. Any other pointer type queued to this pool would be misread here, and
// the const_cast is needed because skinning takes a mutable container.
hresult_t SkinJob(const void* container, std::vector<matrix_t>& matrices) {
    return SkinMeshContainer(const_cast<D3DObjMeshContainer*>(static_cast<const D3DObjMeshContainer*>(container)),
                             matrices);
}
hresult_t SkinJobNow(const void* container) {
    return SkinMeshContainerNow(const_cast<D3DObjMeshContainer*>(static_cast<const D3DObjMeshContainer*>(container)));
}

void D3dObjectLoadLogFailure(const char* operation, hresult_t hr) { DebugPrintf("%s: %s", operation, HResultName(hr)); }

// Either code makes LoadFile try once more with other buffer options; any other failure is final.
bool OutOfMemory(hresult_t hr) { return hr == gpu::out_of_video_memory || hr == gpu::e_outofmemory; }

}  // namespace

skinning_pool_t& MeshSkinningPool() { return SkinningPool({SkinJob, SkinJobNow}); }

// Render runs this before every draw. Unlike FlushPendingSkinUpdates, which does nothing when no
// jobs are pending, it passes the loader lock in that case.
void FlushSkinUpdatesOrPassLock() {
    skinning_pool_t& pool = MeshSkinningPool();
    if (pool.JobsPending())
        pool.FlushSkinUpdates();
    else
        pool.PassLoaderLock();
}

void FlushPendingSkinUpdates() {
    skinning_pool_t& pool = MeshSkinningPool();
    if (pool.JobsPending()) pool.FlushSkinUpdates();
}

// A reference is taken only when the pool is nested, the container has skin info and an owner was
// given; otherwise the keeper goes in empty and the caller must keep the container alive.
hresult_t D3DObject::QueueSkinUpdate(D3DObject* object, D3DObjMeshContainer* container) {
    skinning_pool_t& pool = MeshSkinningPool();
    const bool skinned = container && container->skin_info;
    // The keeper holds one object reference until the pool drops it on the
    // main thread.
    std::shared_ptr<void> keeper;
    // AddRef comes before the shared_ptr is built, so the releaser always has a reference to give
    // back, even if building the shared_ptr throws and runs the deleter at once.
    if (pool.nesting > 0 && skinned && object) {
        object->AddRef();
        keeper = std::shared_ptr<D3DObject>(object, D3DObjectReleaser{});
    }
    return pool.QueueSkinUpdate(container, skinned, std::move(keeper));
}

// Replaces the managed bits, treating vertex and index buffers separately. A write-only or dynamic
// buffer just loses its managed bit, while any other moves to system memory. For example,
// vb_managed | ib_managed | ib_dynamic becomes vb_systemmem | ib_dynamic.
std::uint32_t AdjustMeshOptions(std::uint32_t options) {
    if (options & option::vb_managed) {
        options &= ~option::vb_managed;
        if (!(options & (option::vb_writeonly | option::vb_dynamic))) options |= option::vb_systemmem;
    }
    if (options & option::ib_managed) {
        options &= ~option::ib_managed;
        if (!(options & (option::ib_writeonly | option::ib_dynamic))) options |= option::ib_systemmem;
    }
    return options;
}

// Picks options for a retry after running out of memory. If vertices are not yet in system memory,
// both buffers go there; if only the indices are not, they follow. With both already there a retry
// would repeat the same request, so nullopt tells LoadFile to keep the first error.
std::optional<std::uint32_t> SecondAttemptMeshOptions(std::uint32_t options) {
    if (!(options & option::vb_systemmem)) return options | option::vb_systemmem | option::ib_systemmem;
    if (!(options & option::ib_systemmem)) return options | option::ib_systemmem;
    return std::nullopt;
}

// Pending skin jobs are flushed before anything in the object changes. The result starts as
// e_fail, which is what a null path, an unreadable file or an absent device returns. The frame
// tree and controller are replaced only after the hierarchy has loaded.
hresult_t D3DObject::LoadFile(const char16_t* file_path, std::uint32_t mesh_options) {
    FlushPendingSkinUpdates();
    hresult_t hr = gpu::e_fail;
    const file_data_t file = file_path ? orvik::LoadFile(file_path) : file_data_t{};
    gpu::device_t* device = shell::GetD3DDevice();
    if (file && device) {
        path = file_path;
        const std::span<const std::uint8_t> bytes(file.data.get(), file.size);
        // The allocator keeps a pointer to these names, so they must outlive both load attempts. A
        // failure to read them is ignored and does not stop the load.
        MaterialNameList names;
        (void)LoadMaterialNames(bytes, names);
        AllocateHierarchy allocator(this, &names);
        D3DObjLoadUserData user_data(this);
        std::uint32_t options = AdjustMeshOptions(mesh_options);
        platform::mesh::frame_t* root = nullptr;
        std::shared_ptr<platform::anim::controller_t> loaded_controller;
        hr = platform::mesh::load_mesh_hierarchy_from_x_in_memory(bytes, options, *device, allocator, &user_data,
                                                                   root, loaded_controller);
        if (OutOfMemory(hr))
            if (const auto retry = SecondAttemptMeshOptions(options))
                hr = platform::mesh::load_mesh_hierarchy_from_x_in_memory(bytes, *retry, *device, allocator,
                                                                           &user_data, root, loaded_controller);
        if (!gpu::failed(hr)) {
            // The downcast relies on AllocateHierarchy having made every frame as a D3DObjFrame.
            root_frame = static_cast<D3DObjFrame*>(root);
            controller = std::move(loaded_controller);
            hr = BindBoneMatrices(root_frame);
        }
        // A name that was set earlier survives a load; only an unnamed object takes the file name.
        if (!gpu::failed(hr) && !named) hr = SetName(FileNamePart(file_path));
    }
    if (gpu::failed(hr)) LogObjectFailure(hr, NameOrNill(file_path));
    return hr;
}

// The out pointer stays null unless every step succeeds, so a caller never sees a half-loaded
// object. Events are assigned only when the file brought an animation controller.
hresult_t CreateD3DObject(D3DObject*& out, const char16_t* path, std::uint32_t mesh_options) {
    out = nullptr;
    auto* object = new (std::nothrow) D3DObject();
    if (!object) return gpu::e_outofmemory;
    hresult_t hr = object->LoadFile(path, mesh_options);
    if (!gpu::failed(hr) && object->controller) hr = object->AssignEvent();
    if (gpu::failed(hr)) {
        LogObjectFailure(hr, NameOrNill(path));
        object->Release();
        return hr;
    }
    out = object;
    return hr;
}

// Builds an independent object: frames, controller and event tables are cloned, while event sounds
// are shared by reference. Any failure releases the partly built copy and returns null, so the
// caller gets either a complete object or nothing.
D3DObject* D3DObject::Duplicate() {
    auto* copy = new (std::nothrow) D3DObject();
    if (!copy) {
        D3dObjectLoadLogFailure("D3DObject::Duplicate", gpu::e_outofmemory);
        return nullptr;
    }
    FlushPendingSkinUpdates();
    hresult_t hr = gpu::ok;
    copy->flags = flags;
    if (named) hr = copy->SetName(name.c_str());
    copy->path = path;
    if (!gpu::failed(hr) && root_frame) {
        copy->root_frame = D3DObjFrame::Clone(root_frame);
        hr = copy->root_frame ? BindBoneMatrices(copy->root_frame) : gpu::e_outofmemory;
    }
    if (!gpu::failed(hr) && controller) {
        // The clone keeps the same limits for outputs, sets, tracks and events, so whatever fitted
        // the original fits the copy.
        hr = controller->clone(controller->max_outputs(), controller->max_sets(), controller->max_tracks(),
                               controller->max_events(), copy->controller);
        // The cloned controller must be tied to the copy's own frame matrices by name, or its
        // animation would not move the copied frames.
        if (!gpu::failed(hr) && copy->root_frame)
            hr = platform::mesh::frame_register_named_matrices(copy->root_frame, *copy->controller);
        // The copy starts still: its owner chooses what it plays.
        for (std::uint32_t t = 0; !gpu::failed(hr) && t < copy->controller->max_tracks(); ++t)
            hr = copy->controller->set_track_enable(t, false);
    }
    if (gpu::failed(hr)) {
        D3dObjectLoadLogFailure("D3DObject::Duplicate", hr);
        copy->Release();
        return nullptr;
    }
    if (event_tables) {
        // Copying the map copies the sound pointers as they are, so each one needs its own AddRef
        // to balance the release made for the copy.
        copy->event_tables = std::make_unique<std::map<std::string, ObjectEventTable>>(*event_tables);
        for (auto& [set, table] : *copy->event_tables)
            for (ObjectAnimationEvent& e : table.events)
                if (e.sound) e.sound->AddRef();
        // The cloned sets' event keys point into this object's tables, which
        // may go first: the copy's sets are made again over its own tables
        // (from their compressed data, so the poses stay the same).
        if (copy->controller && (flags & sets_with_events)) hr = copy->AssignEvent();
        if (gpu::failed(hr)) {
            D3dObjectLoadLogFailure("D3DObject::Duplicate", hr);
            copy->Release();
            return nullptr;
        }
    }
    copy->flags = flags;
    copy->animation_time = animation_time;
    copy->current_track = current_track;
    // Track ownership is not inherited, in keeping with the tracks that were disabled above.
    copy->track_owned[0] = copy->track_owned[1] = 0;
    copy->position = position;
    copy->scale = scale;
    copy->rotation = rotation;
    copy->callback_handler.reset();
    // The handler is built anew because it is bound to one object; the event callback and its
    // argument below are copied unchanged, so both objects report to the same receiver.
    if (callback_handler) copy->callback_handler = std::make_unique<D3DObjectHandler>(copy);
    copy->event_callback = event_callback;
    copy->event_callback_argument = event_callback_argument;
    copy->current_set_index = current_set_index;
    copy->current_period = current_period;
    copy->base_matrix = base_matrix;
    copy->world_matrix = world_matrix;
    return copy;
}

hresult_t D3DObject::Render() {
    FlushSkinUpdatesOrPassLock();
    const hresult_t hr = D3DMesh::Draw(root_frame);
    if (gpu::failed(hr)) D3dObjectLoadLogFailure("D3DObject::Render", hr);
    return hr;
}

namespace D3DMesh {

namespace {
// Binding a null texture clears the one left by the previous subset. When the id has no material,
// the device keeps the last material set. A failed set_material is ignored, but a failed
// set_texture stops the draw.
hresult_t DrawSubset(gpu::device_t& device, D3DObjMeshContainer& c, std::uint32_t id) {
    // An attribute without a material of its own is drawn untextured.
    const bool has_material = id < c.materials.size();
    if (has_material) (void)device.set_material(c.materials[id].material);
    D3DTexture* texture = has_material && id < c.textures.size() ? c.textures[id] : nullptr;
    const hresult_t hr = device.set_texture(0, texture ? texture->texture : nullptr);
    if (gpu::failed(hr)) {
        D3dObjectLoadLogFailure("D3D_SetTexture", hr);
        return hr;
    }
    return c.mesh->draw_subset(id);
}

// Skinned meshes draw the ids listed in their attribute table, so a table holding ids 0 and 2
// draws just those two. Other meshes draw one subset per material, and with no materials they draw
// nothing and still succeed.
hresult_t DrawContainer(gpu::device_t& device, D3DObjFrame* frame, D3DObjMeshContainer& c) {
    if (!c.mesh) return gpu::e_fail;
    hresult_t hr = SetFrameWorldTransform(frame, &c);
    if (!gpu::failed(hr)) hr = SkinMeshContainerNow(&c);
    if (c.skin_info) {
        for (std::size_t i = 0; !gpu::failed(hr) && i < c.attribute_table.size(); ++i)
            hr = DrawSubset(device, c, c.attribute_table[i].attrib_id);
    } else {
        for (std::uint32_t m = 0; !gpu::failed(hr) && m < c.materials.size(); ++m) hr = DrawSubset(device, c, m);
    }
    return hr;
}
}  // namespace

// Draws this frame's containers, then its siblings, then its children: for A with sibling C and
// child B the order is A, C, B. A null frame ends the recursion with success, so an object without
// frames renders as ok even when there is no device. The first failure stops the whole walk.
hresult_t Draw(D3DObjFrame* frame) {
    if (!frame) return gpu::ok;
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return gpu::e_fail;
    for (D3DObjMeshContainer* c = frame->container(); c; c = c->next_container()) {
        const hresult_t hr = DrawContainer(*device, frame, *c);
        if (gpu::failed(hr)) {
            D3dObjectLoadLogFailure("D3DMesh::Draw", hr);
            return hr;
        }
    }
    if (const hresult_t hr = Draw(frame->sibling_frame()); gpu::failed(hr)) return hr;
    return Draw(frame->child_frame());
}

}  // namespace D3DMesh

}  // namespace graphics
