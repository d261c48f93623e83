// Mesh objects: construction, the object and container registries, names,
// transforms and the release of everything at device release.
#include "graphics/d3d_object.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "app/d3d_application.h"
#include "graphics/d3d_texture.h"
#include "graphics/skinning_pool.h"
#include "platform/animation.h"
#include "platform/mesh.h"

namespace graphics {

namespace {

namespace gpu = platform::gpu;
namespace math = platform::math;

// The object-list lock: the object list, the name registry and the
// container list. Recursive, since destroying an object destroys its
// containers under it.
std::recursive_mutex& ObjectListLock() {
    // Built on first use, so an object or container constructed during static initialisation still
    // finds a ready lock. The lists below work the same way.
    static std::recursive_mutex lock;
    return lock;
}
std::vector<D3DObject*>& ObjectList() {
    static std::vector<D3DObject*> list;
    return list;
}
// Holds plain pointers and no references. Several objects may share a key, hence the multimap.
std::unordered_multimap<std::u16string, D3DObject*>& NameRegistry() {
    static std::unordered_multimap<std::u16string, D3DObject*> registry;
    return registry;
}
std::vector<D3DObjMeshContainer*>& ContainerList() {
    static std::vector<D3DObjMeshContainer*> list;
    return list;
}

// The caller holds the object-list lock. The pointer is compared because other objects may sit
// under the same key, and one erase is enough since SetName registers an object at most once. An
// unnamed object has an empty key, which is never registered, so nothing is erased.
void Unregister(D3DObject* object) {
    auto& registry = NameRegistry();
    auto [first, last] = registry.equal_range(object->key);
    for (auto i = first; i != last; ++i)
        if (i->second == object) {
            registry.erase(i);
            return;
        }
}

}  // namespace

// --- frames and containers ---

D3DObjMeshContainer* D3DObjFrame::container() const { return static_cast<D3DObjMeshContainer*>(mesh_container); }

D3DObjMeshContainer::D3DObjMeshContainer() {
    std::lock_guard guard(ObjectListLock());
    ContainerList().push_back(this);
}

D3DObjMeshContainer::~D3DObjMeshContainer() {
    for (D3DTexture*& texture : textures)
        if (texture) std::exchange(texture, nullptr)->Release();
    for (D3DTexture*& texture : extra_textures)
        if (texture) std::exchange(texture, nullptr)->Release();
    std::lock_guard guard(ObjectListLock());
    std::erase(ContainerList(), this);
}

void ReleaseContainerChain(D3DObjMeshContainer* container) {
    while (container) {
        // Read before the delete, which would take the link with it.
        D3DObjMeshContainer* following = container->next_container();
        if (--container->reference_count <= 0) delete container;
        container = following;
    }
}

void DestroyHierarchy(D3DObjFrame* frame) {
    // As a load's failure does: through the loader, with the allocator's
    // destroy calls.
    AllocateHierarchy allocator(nullptr, nullptr);
    (void)platform::mesh::frame_destroy(frame, allocator);
}

// --- objects ---

D3DObject::D3DObject() {
    std::lock_guard guard(ObjectListLock());
    ObjectList().push_back(this);
}

// Cleans up nothing in the registries: Destroy must run before the delete, or the object list and
// name registry keep a dangling pointer.
D3DObject::~D3DObject() = default;

std::int32_t D3DObject::Release() {
    const std::int32_t left = --reference_count;
    if (left <= 0) {
        Destroy();
        delete this;
        return 0;
    }
    return left;
}

void D3DObject::Destroy() {
    std::lock_guard guard(ObjectListLock());
    // Runs first, while frames, controller and name are still intact for the hook to read. The
    // exchange clears the pointer so the hook cannot run twice.
    if (destroy_hook) std::exchange(destroy_hook, nullptr)(this);
    if (root_frame && --root_frame->reference_count <= 0) DestroyHierarchy(root_frame);
    root_frame = nullptr;
    // Dropped before the event tables, because the callback data of its event keys points into
    // them.
    controller.reset();
    path.clear();
    set_index_map.clear();
    if (event_tables) ReleaseEventTables(*event_tables);
    event_tables.reset();
    callback_handler.reset();
    model_record.reset();
    // Needs the key, so it must come before key is cleared.
    Unregister(this);
    name.clear();
    named = false;
    key.clear();
    std::erase(ObjectList(), this);
}

hresult_t D3DObject::SetName(const char16_t* new_name) {
    if (!new_name) return gpu::e_outofmemory;
    name = new_name;
    named = true;
    std::u16string new_key = ToUpperPath(new_name);
    // Renaming "tree" to "Tree" changes name but leaves the key "TREE" and the registry entry
    // alone. When the key does differ, the old entry has to go before key is overwritten, as
    // Unregister looks it up by that key. An empty name sets named but is not registered.
    if (new_key != key) {
        std::lock_guard guard(ObjectListLock());
        Unregister(this);
        key = std::move(new_key);
        if (!key.empty()) NameRegistry().emplace(key, this);
    }
    return gpu::ok;
}

D3DObject* FindD3DObject(const char16_t* name) {
    if (!name) return nullptr;
    std::lock_guard guard(ObjectListLock());
    const auto found = NameRegistry().find(ToUpperPath(name));
    return found == NameRegistry().end() ? nullptr : found->second;
}

void ReleaseAllD3DObjects() {
    // No worker may be inside a container while it goes.
    StopProcessSkinningPool();
    std::lock_guard guard(ObjectListLock());
    NameRegistry().clear();
    while (!ObjectList().empty()) {
        D3DObject* object = ObjectList().back();
        // Runs whatever reference_count says. It also takes the object off the list, which is what
        // ends this loop.
        object->Destroy();
        delete object;
    }
    while (!ContainerList().empty()) delete ContainerList().back();
}

std::size_t LiveD3DObjectCount() {
    std::lock_guard guard(ObjectListLock());
    return ObjectList().size();
}

std::size_t LiveMeshContainerCount() {
    std::lock_guard guard(ObjectListLock());
    return ContainerList().size();
}

// --- transforms ---

void UpdateFrameMatrices(D3DObjFrame* frame, const matrix_t& parent) {
    for (; frame; frame = frame->sibling_frame()) {
        // Set before descending, since the children multiply by it. Siblings all use the same
        // parent; only children recurse, so stack depth follows the depth of the tree.
        frame->combined = frame->transformation * parent;
        if (D3DObjFrame* child = frame->child_frame()) UpdateFrameMatrices(child, frame->combined);
    }
}

hresult_t D3DObject::UpdateTransform(double step) {
    // A step of 0 still poses the object while animation_changed is set. A new object with a
    // controller starts at flags 6, goes to 4 here, and reaches 0 once the frame matrices are
    // rebuilt.
    if (controller && (step > 0 || (flags & animation_changed))) {
        (void)AdvanceAnimation(step);
        flags = (flags & ~animation_changed) | frames_changed;
    }
    if (flags & transform_changed) {
        // The leftmost factor applies first, so the position is not scaled: with an identity base,
        // no rotation, scale 2 and position x 10, a vertex at x 3 lands at 16.
        world_matrix = base_matrix * math::scaling(scale.x, scale.y, scale.z) * math::rotation_y(rotation.y) *
                       math::rotation_x(rotation.x) * math::rotation_z(rotation.z) *
                       math::translation(position.x, position.y, position.z);
        flags = (flags & ~transform_changed) | frames_changed;
    }
    if (flags & frames_changed) {
        UpdateFrameMatrices(root_frame, world_matrix);
        flags &= ~frames_changed;
    }
    return gpu::ok;
}

hresult_t SetFrameWorldTransform(D3DObjFrame* frame, D3DObjMeshContainer* container) {
    // A skinned container's vertices are already in world space.
    const matrix_t world = container && container->skin_info ? matrix_t::identity() : frame->combined;
    // The application's copy is updated even when there is no device and the call returns e_fail.
    if (shell::D3DApplication* owner = shell::GetD3DApplication()) owner->world = world;
    gpu::device_t* device = shell::GetD3DDevice();
    return device ? device->set_transform(gpu::ts::world, world) : gpu::e_fail;
}

}  // namespace graphics
