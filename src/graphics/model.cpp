// Placed models: attaching objects, draw records, bounds, pass layer
// maxima, updates, culling and drawing.
#include "graphics/model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "app/d3d_application.h"
#include "files/hresult_name.h"
#include "graphics/d3d_texture.h"
#include "graphics/skinning_pool.h"
#include "olib/graphics_services.h"
#include "olib/log_stream.h"
#include "olib/service.h"
#include "platform/math.h"

namespace graphics {

namespace {

namespace gpu = platform::gpu;
namespace math = platform::math;
constexpr int pass_count = ModelBounds::pass_count;

// Starts null and is set by SetMaterialHook. While it is null, BuildDrawRecords still creates
// records but reports the absence for each record that has vertices, and those records keep the
// settings they were created with.
material_hook_t material_hook = nullptr;

// The list holds plain pointers and owns nothing: the CModel constructor adds an entry and the
// destructor removes it. Being a function static, it exists as soon as the first model is
// constructed, even during static initialisation.
std::vector<CModel*>& Models() {
    static std::vector<CModel*> list;
    return list;
}
std::int32_t (&PassMaxima())[pass_count] {
    // -1 means that no layer is in use, which differs from layer 0. The 32 values are written out
    // because C++ fills any left out with 0, so a larger pass_count needs more of them here.
    static std::int32_t maxima[pass_count] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                              -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    return maxima;
}

// Guards the indexing of the max_layer arrays, since a record's pass is a plain number that the
// arrays' bounds do not limit.
bool valid_pass(std::int32_t pass) { return pass >= 0 && pass < pass_count; }

const matrix_t& CurrentWorld() { return orvik::graphic::DeviceCache().world; }

// Calls `visit` for every container of the hierarchy: a frame, its
// siblings, then each one's children. A failing visit ends the walk.
template <class Visit>
hresult_t ForEachContainer(D3DObjFrame* frame, Visit&& visit) {
    // A null frame gives ok. Siblings are looped over and only children recurse, so the stack
    // grows with the depth of the tree and not with its width. Called on a frame inside the tree,
    // this also covers the siblings that follow it.
    for (; frame; frame = frame->sibling_frame()) {
        for (D3DObjMeshContainer* c = frame->container(); c; c = c->next_container()) {
            const hresult_t hr = visit(frame, c);
            if (gpu::failed(hr)) return hr;
        }
        // Depth first: a frame's whole subtree is finished before its next sibling. The same
        // visitor object is handed down, so state it captures carries through the entire walk.
        const hresult_t hr = ForEachContainer(frame->child_frame(), visit);
        if (gpu::failed(hr)) return hr;
    }
    return gpu::ok;
}

// Byte offset of the position in a vertex, or -1 when the layout has none
// the code can read (three floats in stream 0).
int PositionOffset(const platform::mesh::mesh_t& mesh) {
    gpu::vertex_element_t elements[gpu::max_decl_length];
    if (gpu::failed(mesh.declaration(elements))) return -1;
    for (const auto& e : elements) {
        if (gpu::is_decl_end(e)) break;
        // A four-float position is accepted too, because its first three floats are x, y and z and
        // ReadPositions copies just those.
        if (e.stream == 0 && e.usage == gpu::declusage::position && e.usage_index == 0 &&
            (e.type == gpu::decltype_::float3 || e.type == gpu::decltype_::float4))
            return e.offset;
    }
    return -1;
}

// Reads the positions of the mesh's vertices (all, or those listed).
hresult_t ReadPositions(platform::mesh::mesh_t& mesh, std::vector<vector3_t>& out) {
    const int offset = PositionOffset(mesh);
    if (offset < 0) return gpu::invalid_call;
    void* data = nullptr;
    const hresult_t hr = mesh.lock_vertex_buffer(gpu::lock::readonly, data);
    if (gpu::failed(hr)) return hr;
    // The result has one entry per mesh vertex, in buffer order, so a number from an index buffer
    // or a vertex_list indexes it directly.
    out.resize(mesh.vertex_count());
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::uint32_t v = 0; v < mesh.vertex_count(); ++v)
        std::memcpy(&out[v], bytes + std::size_t(v) * mesh.vertex_size() + offset, sizeof(vector3_t));
    return mesh.unlock_vertex_buffer();
}

// Widens the box one axis at a time. A box that starts inverted, with minimum FLT_MAX and maximum
// -FLT_MAX, takes the first point as both corners; if it is still inverted afterwards, no point
// was merged.
void Merge(vector3_t& minimum, vector3_t& maximum, const vector3_t& p) {
    minimum = {std::min(minimum.x, p.x), std::min(minimum.y, p.y), std::min(minimum.z, p.z)};
    maximum = {std::max(maximum.x, p.x), std::max(maximum.y, p.y), std::max(maximum.z, p.z)};
}

// The distinct vertices of the faces of every range of the attribute,
// ascending. Indices beyond 16 bits cannot be listed and are left out.
hresult_t CollectVertices(platform::mesh::mesh_t& mesh, std::span<const platform::mesh::attribute_range_t> table,
                          std::uint32_t attribute, std::vector<std::uint16_t>& out) {
    out.clear();
    void* data = nullptr;
    const hresult_t hr = mesh.lock_index_buffer(gpu::lock::readonly, data);
    if (gpu::failed(hr)) return hr;
    // The index width is a property of the mesh, and reading with the wrong one would pair up or
    // split indices.
    const bool wide = (mesh.options() & platform::mesh::mesh_option::bits32) != 0;
    for (const auto& range : table) {
        if (range.attrib_id != attribute) continue;
        // Faces are triangles, so a range with face_start 2 and face_count 3 covers indices 6 to
        // 14. The end is cut to the mesh's face count so that a table reaching too far does not
        // read past the buffer.
        const std::uint32_t end = std::min(range.face_start + range.face_count, mesh.face_count());
        for (std::uint32_t i = range.face_start * 3; i < end * 3; ++i) {
            const std::uint32_t index =
                wide ? static_cast<const std::uint32_t*>(data)[i] : static_cast<const std::uint16_t*>(data)[i];
            if (index <= 0xFFFF && index < mesh.vertex_count()) out.push_back(std::uint16_t(index));
        }
    }
    (void)mesh.unlock_index_buffer();
    // Neighbouring faces repeat their shared vertices, and unique drops only adjacent equals, so
    // the sort must come first. Faces (0,1,2) and (2,1,3) give 0, 1, 2, 3.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return gpu::ok;
}

// Material i and its texture on stage 0; a failing texture is logged and
// drawing goes on.
void SetMaterialAndTexture(gpu::device_t& device, D3DObjMeshContainer* c, std::uint32_t i) {
    if (i < c->materials.size()) (void)device.set_material(c->materials[i].material);
    // A material without a texture sets null on stage 0, so the texture of the previous draw is
    // not carried over. For an index past the materials, the device keeps its current material.
    D3DTexture* texture = i < c->textures.size() ? c->textures[i] : nullptr;
    const hresult_t t = device.set_texture(0, texture ? texture->texture : nullptr);
    if (gpu::failed(t)) DebugPrintf("%s: %s", "D3D_SetTexture", HResultName(t));
}

// Whether a record takes part in the current walk's drawing.
bool Drawable(const MeshDrawRecord& r, const model_walk_t& walk) {
    // The layer must match exactly, so a request for INT_MAX, meaning all layers, has to be turned
    // into single layers before the walk. Mask 0 on either side excludes the record.
    return !r.vertex_list.empty() && (r.mask & walk.mask) != 0 && r.layer == walk.layer && r.pass == walk.pass;
}

// Frees the draw records of one user of each container, and the bounds.
void FreeDrawRecords(D3DObject* object) {
    (void)ForEachContainer(object->root_frame, [](D3DObjFrame*, D3DObjMeshContainer* c) {
        // Containers can be shared between objects, so the records go with the last user. The test
        // for a positive count covers containers without a mesh, which BuildDrawRecords passes
        // over without counting.
        if (c->draw_record_users > 0 && --c->draw_record_users == 0) c->draw_records.clear();
        return gpu::ok;
    });
    object->model_record.reset();
}

// The object's own maxima from its records; the global ones raised to them.
void RecomputeObjectMaxima(D3DObject* object) {
    ModelBounds& bounds = *object->model_record;
    // The maxima are rebuilt from -1 rather than raised, so a layer no longer used by a record
    // disappears. The object must have a model_record here.
    std::fill(std::begin(bounds.max_layer), std::end(bounds.max_layer), -1);
    (void)ForEachContainer(object->root_frame, [&](D3DObjFrame*, D3DObjMeshContainer* c) {
        for (const MeshDrawRecord& r : c->draw_records)
            if (valid_pass(r.pass)) bounds.max_layer[r.pass] = std::max(bounds.max_layer[r.pass], r.layer);
        return gpu::ok;
    });
}

// Builds (or, for a container already built, shares) the draw records of
// every container and extends the object's bounds.
hresult_t BuildDrawRecords(CModel* model, D3DObject* object) {
    return ForEachContainer(object->root_frame, [&](D3DObjFrame* frame, D3DObjMeshContainer* c) -> hresult_t {
        if (!c->mesh) return gpu::ok;
        // The material hook may rebuild the container's mesh in a new vertex
        // layout; the faces and positions read here stay those of the held one.
        const std::shared_ptr<platform::mesh::mesh_t> held = c->mesh;
        platform::mesh::mesh_t& mesh = *held;
        // The first user fills the shared records. Later users skip that work but still go on to
        // widen their own object's bounds and layer maxima, which are kept per object.
        const bool first_user = ++c->draw_record_users == 1;
        if (first_user) {
            if (c->attribute_table.empty()) {
                std::uint32_t count = 0;
                if (!gpu::failed(mesh.attribute_table(nullptr, &count)) && count > 0) {
                    c->attribute_table.resize(count);
                    (void)mesh.attribute_table(c->attribute_table.data(), &count);
                }
            }
            // The extra textures: one empty slot per material.
            if (c->extra_textures.size() < c->materials.size()) c->extra_textures.resize(c->materials.size(), nullptr);
            // One record per material: the position in this vector is at once the material number,
            // the attribute id looked up by CollectVertices and the subset number given to
            // draw_subset.
            if (c->draw_records.empty()) c->draw_records.resize(c->materials.size());
        }
        if (!object->model_record) return gpu::e_fail;
        ModelBounds& bounds = *object->model_record;

        (void)SetFrameWorldTransform(frame, c);
        (void)SkinMeshContainerNow(c);
        std::vector<vector3_t> positions;
        // These points go through CurrentWorld, so the frame must be placed before they are
        // merged. A mesh whose positions cannot be read adds nothing to the bounds but still gets
        // its records.
        if (!gpu::failed(ReadPositions(mesh, positions)))
            for (const vector3_t& p : positions) Merge(bounds.minimum, bounds.maximum, math::transform_coord(p, CurrentWorld()));

        if (first_user) {
            for (std::size_t i = 0; i < c->draw_records.size(); ++i) {
                MeshDrawRecord& r = c->draw_records[i];
                r.material = std::int32_t(i);
                (void)CollectVertices(mesh, c->attribute_table, std::uint32_t(i), r.vertex_list);
                // A material that no face uses keeps an empty list. It is never shown to the hook,
                // and Drawable later rejects it.
                if (r.vertex_list.empty()) continue;
                vector3_t lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
                for (std::uint16_t v : r.vertex_list)
                    if (v < positions.size()) Merge(lo, hi, positions[v]);
                // The centre is in the mesh's own space, unlike the object's bounds, and
                // DrawModelsSorted transforms it when it needs a depth. Corners at x 2 and 6 give
                // 4. The test skips a box that received no position.
                if (lo.x <= hi.x) r.centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
                if (!material_hook) {
                    orvik::service::report_null("material hook", "build draw records");
                    continue;
                }
                // This function does not set the record's pass, layer, mask or callbacks, so the
                // hook is the place to fill them in. It must run before the maxima below are
                // taken. A failure ends the build for the remaining containers.
                const hresult_t hr = material_hook(model, frame, c, &r, bounds.hook_context);
                if (gpu::failed(hr)) return hr;
            }
        }
        for (const MeshDrawRecord& r : c->draw_records)
            if (valid_pass(r.pass)) bounds.max_layer[r.pass] = std::max(bounds.max_layer[r.pass], r.layer);
        return gpu::ok;
    });
}

// The device release destroys objects whatever their counts: a model still
// placing one is left detached rather than holding a freed object.
void DestroyHook(D3DObject* object) {
    // The records are freed first, while the frame tree can still be walked. Clearing the pointers
    // afterwards means a later Detach finds null and does not release the destroyed object again.
    FreeDrawRecords(object);
    for (CModel* model : Models())
        if (model->object == object) model->object = nullptr;
}

// Reverses CW and CCW culling while it lives; other modes stay.
class CullReversal {
public:
    CullReversal(gpu::device_t* device, bool active) {
        // On any early return device_ stays null, and the destructor then leaves the render state
        // alone.
        if (!device || !active || gpu::failed(device->get_render_state(gpu::rs::cullmode, old_))) return;
        std::uint32_t reversed = old_;
        if (old_ == gpu::cull::cw) reversed = gpu::cull::ccw;
        else if (old_ == gpu::cull::ccw) reversed = gpu::cull::cw;
        if (reversed == old_) return;
        // Remembered only when the mode really changes: with CW set, CCW is written now and CW
        // again at the end of the scope.
        device_ = device;
        (void)device_->set_render_state(gpu::rs::cullmode, reversed);
    }
    ~CullReversal() {
        if (device_) (void)device_->set_render_state(gpu::rs::cullmode, old_);
    }
    CullReversal(const CullReversal&) = delete;
    CullReversal& operator=(const CullReversal&) = delete;

private:
    gpu::device_t* device_ = nullptr;
    std::uint32_t old_ = 0;
};

// Render states travel as 32-bit integers even when they hold a float. Copying the bytes
// reinterprets them without converting: 0x3F800000 gives 1.0, where a cast would give 1065353216.
float AsFloat(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

// --- process-wide state ---

void SetMaterialHook(material_hook_t hook) { material_hook = hook; }
material_hook_t GetMaterialHook() { return material_hook; }

// One walk state is shared by updating and drawing. DrawFrames and Drawable read their pass, layer
// and mask from it, so the caller must fill it first, and a draw started from inside a callback
// overwrites it.
model_walk_t& CurrentModelWalk() {
    static model_walk_t walk;
    return walk;
}
const std::vector<CModel*>& ModelList() { return Models(); }
double& Global3DClock() {
    static double clock = 0;
    return clock;
}
std::int32_t& SkinningNestingCounter() { return MeshSkinningPool().nesting; }

// Starts again from -1 because a maximum can fall when a model goes: objects with maxima 2 and 5
// give 5, and 2 once the second is gone. Models without an object or records are passed over.
void RecomputePassLayerMaxima() {
    auto& global = PassMaxima();
    std::fill(std::begin(global), std::end(global), -1);
    for (CModel* model : Models()) {
        if (!model->object || !model->object->model_record) continue;
        RecomputeObjectMaxima(model->object);
        const auto& own = model->object->model_record->max_layer;
        for (int p = 0; p < pass_count; ++p) global[p] = std::max(global[p], own[p]);
    }
}

// The -1 for an invalid or unused pass makes the callers' loops from layer 0 run zero times.
std::int32_t GetPassMaxLayer(std::int32_t pass) { return valid_pass(pass) ? PassMaxima()[pass] : -1; }

// --- models ---

CModel::CModel() { Models().push_back(this); }

// The count is copied to a local because the members are gone after the delete. The model must
// therefore have been created with new, and the caller must not touch it after a result of 0.
std::int32_t CModel::Release() {
    const std::int32_t left = --use_count;
    if (left <= 0) delete this;
    return left < 0 ? 0 : left;
}

// The maxima are recomputed last, once the object is let go and the model has left the list, so
// its layers no longer count.
CModel::~CModel() {
    Detach();
    std::erase(Models(), this);
    RecomputePassLayerMaxima();
}

void CModel::Detach() {
    // The member is cleared before the release, so anything that runs while the object is being
    // destroyed already sees this model as empty.
    D3DObject* held = std::exchange(object, nullptr);
    if (!held) return;
    // The last reference of an object nobody hooked: its records go here.
    if (held->reference_count == 1 && !held->destroy_hook && held->model_record) FreeDrawRecords(held);
    held->Release();
}

// The base matrix is applied first, then the model's placement. The method is const because what
// it changes lives in the object, which several static models may share; each must call this again
// before its frames are used.
void CModel::PlaceObject() const {
    if (!object) return;
    object->world_matrix = base_matrix * model_matrix;
    UpdateFrameMatrices(object->root_frame, object->world_matrix);
}

hresult_t CModel::Attach(const char16_t* path, std::uintptr_t context, const matrix_t* attach_matrix,
                         bool force_duplicate) {
    // The old object goes before anything can fail, so a null path or a failed load leaves the
    // model empty. A failure while building the records is different: it is returned, but the new
    // object stays attached.
    Detach();
    FlushSkinUpdatesOrPassLock();
    if (!path) return gpu::e_fail;

    D3DObject* attached = nullptr;
    if (D3DObject* found = FindD3DObject(FileNamePart(path))) {
        // An object without animation can be shared by adding a reference, since models differ
        // only in placement and PlaceObject restores that before drawing.
        if (!force_duplicate && !found->controller) {
            found->AddRef();
            attached = found;
        } else {
            // Every animated model keeps its own animation state.
            attached = found->Duplicate();
            if (!attached) return gpu::e_fail;
            attached->event_callback = nullptr;
            attached->event_callback_argument = 0;
        }
    } else {
        const hresult_t hr = CreateD3DObject(attached, path, platform::mesh::mesh_option::systemmem);
        if (gpu::failed(hr)) return hr;
        if (!attached) return gpu::e_fail;
    }
    object = attached;
    base_matrix = attach_matrix ? attached->base_matrix * *attach_matrix : attached->base_matrix;

    hresult_t result = gpu::ok;
    // A shared object already has its records and bounds, so this part is skipped and the context
    // given here is not stored.
    if (!attached->model_record) {
        // A step of 0 poses the frames at the current time without moving the animation on.
        if (attached->controller) (void)attached->AdvanceAnimation(0);
        // Building under an identity placement keeps the bounds in the object's own space, so
        // IsVisible can apply any model's matrices to them.
        attached->world_matrix = matrix_t::identity();
        UpdateFrameMatrices(attached->root_frame, attached->world_matrix);
        attached->model_record = std::make_unique<ModelBounds>();
        ModelBounds& bounds = *attached->model_record;
        bounds.hook_context = context;
        result = BuildDrawRecords(this, attached);
        RecomputePassLayerMaxima();
        if (bounds.minimum.x <= bounds.maximum.x) {
            const vector3_t& lo = bounds.minimum;
            const vector3_t& hi = bounds.maximum;
            bounds.centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
            // The radius is half the box's diagonal: a box of 2 by 2 by 1 has a diagonal of 3 and
            // gives 1.5.
            bounds.radius = math::length(vector3_t{hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}) / 2;
        }
        attached->destroy_hook = DestroyHook;
    }
    return result;
}

D3DObject* CModel::SetMatrix(const matrix_t& matrix) {
    model_matrix = matrix;
    if (object) {
        object->world_matrix = base_matrix * model_matrix;
        // The frame matrices are not recomputed here; the flag marks them as out of date, and
        // PlaceObject brings them up to date.
        object->flags |= D3DObject::frames_changed;
    }
    return object;
}

hresult_t CModel::UpdateFrames(double step, std::uintptr_t context) {
    if (!object) return gpu::ok;
    double advance = step;
    if (flags & follows_global_clock) {
        // Never backwards: a model ahead of the global clock waits for it.
        advance = std::max(0.0, Global3DClock() - clock);
        clock = Global3DClock();
    } else {
        clock += step * speed;
    }
    (void)object->AdvanceAnimation(advance);
    PlaceObject();

    model_walk_t& walk = CurrentModelWalk();
    walk.context = context;
    // With all bits set, only records whose own mask is 0 miss their update callback.
    walk.update_mask = 0xFFFFFFFFu;
    walk.scaled_step = advance * speed;
    // The walk stays with the object it began with, even if a callback gives the model another. No
    // reference is added, so a callback must not drop the last one.
    D3DObject* held = object;
    return ForEachContainer(held->root_frame, [&](D3DObjFrame* frame, D3DObjMeshContainer* c) -> hresult_t {
        hresult_t hr = D3DObject::QueueSkinUpdate(held, c);
        if (gpu::failed(hr)) return hr;
        // The frame is placed at most once per container, and not at all when no record has a
        // callback to run.
        bool placed = false;
        for (MeshDrawRecord& r : c->draw_records) {
            if (r.vertex_list.empty() || !r.update_callback || !(r.mask & walk.update_mask)) continue;
            if (!placed) {
                (void)SetFrameWorldTransform(frame, c);
                placed = true;
            }
            hr = r.update_callback(this, frame, c, &r, walk.context, walk.scaled_step);
            if (gpu::failed(hr)) return hr;
        }
        return gpu::ok;
    });
}

bool CModel::IsVisible() const {
    const shell::D3DApplication* owner = shell::GetD3DApplication();
    // A true result therefore also guarantees an object with a model_record, which DrawPass and
    // DrawModelsSorted rely on without testing again.
    if (!object || !object->model_record || !owner) return false;
    const ModelBounds& bounds = *object->model_record;
    const matrix_t world = base_matrix * model_matrix;
    const vector3_t p = math::transform_coord(math::transform_coord(bounds.centre, world), owner->view);
    const float r = bounds.radius;
    const float near_z = owner->near_z, far_z = owner->far_z;
    // In view space the sphere covers depths p.z - r to p.z + r; it is rejected when that span
    // lies wholly before the near plane or beyond the far one.
    if (near_z > p.z + r || p.z - r > far_z) return false;

    if (const gpu::device_t* device = owner->device.get()) {
        std::uint32_t fog = 0, fog_end = 0;
        if (!gpu::failed(device->get_render_state(gpu::rs::fogenable, fog)) && fog &&
            !gpu::failed(device->get_render_state(gpu::rs::fogend, fog_end)) && AsFloat(fog_end) < p.z - r)
            return false;
    }

    // The margins are projected points, so they carry the viewport's half
    // size as well: kept as it is, the test stays generous at the edges.
    const float k = 1 + std::fabs(owner->projection_pixel_scale) / 2;
    // The point lies right of and below the view axis, so both projected values are positive, and
    // it uses the sphere's nearest depth, where it looks largest. With a centred 800-pixel view
    // and a 50-pixel extent, margin.x is 450 and screen.x may run from -450 to 1250.
    const vector3_t margin = math::project({r * k, -r * k, std::clamp(p.z - r, near_z, far_z)}, owner->viewport,
                                           &owner->projection, nullptr, nullptr);
    const vector3_t screen =
        math::project({p.x, p.y, std::clamp(p.z, near_z, far_z)}, owner->viewport, &owner->projection, nullptr, nullptr);
    float width = float(owner->present_parameters.back_buffer_width);
    float height = float(owner->present_parameters.back_buffer_height);
    if (width == 0 || height == 0) width = float(owner->viewport.width), height = float(owner->viewport.height);
    return -margin.x < screen.x && screen.x < width + margin.x && -margin.y < screen.y && screen.y < height + margin.y;
}

hresult_t CModel::DrawFrames(D3DObjFrame* frame) {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return gpu::e_fail;
    const model_walk_t& walk = CurrentModelWalk();
    return ForEachContainer(frame, [&](D3DObjFrame* f, D3DObjMeshContainer* c) -> hresult_t {
        bool placed = false;
        for (std::size_t i = 0; i < c->draw_records.size(); ++i) {
            MeshDrawRecord& r = c->draw_records[i];
            if (!Drawable(r, walk) || !c->mesh) continue;
            if (!placed) {
                (void)SetFrameWorldTransform(f, c);
                placed = true;
            }
            // A callback that returns true has dealt with the record, so the standard material,
            // texture and subset draw are skipped.
            if (r.draw_callback && r.draw_callback(this, f, c, &r, walk.context)) continue;
            SetMaterialAndTexture(*device, c, std::uint32_t(i));
            const hresult_t hr = c->mesh->draw_subset(std::uint32_t(i));
            if (gpu::failed(hr)) return hr;
        }
        return gpu::ok;
    });
}

hresult_t CModel::DrawPass(std::int32_t pass, std::int32_t layer, std::uint32_t mask, std::uintptr_t context) {
    if (!IsVisible()) return gpu::ok;
    model_walk_t& walk = CurrentModelWalk();
    walk.pass = pass;
    walk.layer = layer;
    walk.mask = mask;
    walk.context = context;
    PlaceObject();
    FlushSkinUpdatesOrPassLock();
    // A draw hook that returns true replaces the drawing altogether, and the closing call with 0
    // is then not made.
    if (draw_hook && draw_hook(this, 1, pass, layer, mask, context, draw_hook_argument)) return gpu::ok;

    hresult_t hr = gpu::ok;
    {
        // The inner scope ends the reversal, so the previous cull mode is back before the closing
        // hook call.
        CullReversal reversal(shell::GetD3DDevice(), (flags & cull_reversed) != 0);
        if (layer == INT_MAX) {
            const std::int32_t top = valid_pass(pass) ? object->model_record->max_layer[pass] : -1;
            for (std::int32_t l = 0; l <= top && !gpu::failed(hr); ++l) {
                // Drawable compares with the walk's layer, so it has to be set for each turn. The
                // first failing layer ends the loop.
                walk.layer = l;
                hr = DrawFrames(object->root_frame);
            }
        } else {
            hr = DrawFrames(object->root_frame);
        }
    }
    if (draw_hook) (void)draw_hook(this, 0, pass, layer, mask, context, draw_hook_argument);
    return hr;
}

std::int32_t DrawModelsOfPass(std::int32_t pass, std::int32_t layer, std::uint32_t mask, std::uintptr_t context) {
    FlushSkinUpdatesOrPassLock();
    const std::int32_t first = layer == INT_MAX ? 0 : layer;
    const std::int32_t last = layer == INT_MAX ? GetPassMaxLayer(pass) : layer;
    // Layers form the outer loop, so layer 0 of all the models is drawn before layer 1 of any.
    // Models are reached by index because a hook that creates one may reallocate the list, which
    // would invalidate an iterator.
    for (std::int32_t l = first; l <= last; ++l)
        for (std::size_t i = 0; i < Models().size(); ++i)
            if (CModel* model = Models()[i]; model->flags & CModel::drawn) (void)model->DrawPass(pass, l, mask, context);
    return 0;
}

namespace {
// One record waiting to be drawn, with its depth in view space. The pointers own nothing, so
// models, containers and record vectors must stay in place until the layer has been drawn.
struct piece_t {
    float depth;
    CModel* model;
    D3DObjFrame* frame;
    D3DObjMeshContainer* container;
    MeshDrawRecord* record;
};
}  // namespace

std::int32_t DrawModelsSorted(bool, std::int32_t pass, std::int32_t layer, std::uint32_t mask, std::uintptr_t context) {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return 0;
    matrix_t view = matrix_t::identity();
    (void)device->get_transform(gpu::ts::view, view);
    FlushSkinUpdatesOrPassLock();
    model_walk_t& walk = CurrentModelWalk();
    walk.pass = pass;
    walk.mask = mask;
    walk.context = context;

    const std::int32_t first = layer == INT_MAX ? 0 : layer;
    const std::int32_t last = layer == INT_MAX ? GetPassMaxLayer(pass) : layer;
    std::vector<piece_t> pieces;
    for (std::int32_t l = first; l <= last; ++l) {
        walk.layer = l;
        // Sorting happens within one layer, so a near piece of layer 0 is still drawn before a far
        // piece of layer 1.
        pieces.clear();
        for (CModel* model : Models()) {
            if (!(model->flags & CModel::drawn) || !model->IsVisible()) continue;
            model->PlaceObject();
            (void)ForEachContainer(model->object->root_frame, [&](D3DObjFrame* f, D3DObjMeshContainer* c) {
                bool placed = false;
                for (MeshDrawRecord& r : c->draw_records) {
                    if (!Drawable(r, walk)) continue;
                    if (!placed) {
                        (void)SetFrameWorldTransform(f, c);
                        placed = true;
                    }
                    // CurrentWorld belongs to the container placed last, so the depth has to be
                    // taken now, before the walk moves on.
                    const vector3_t at = math::transform_coord(math::transform_coord(r.centre, CurrentWorld()), view);
                    pieces.push_back({at.z, model, f, c, &r});
                }
                return gpu::ok;
            });
        }
        // Farthest first, so nearer pieces are drawn over what lies behind them: depths 3, 10 and
        // 7 are drawn as 10, 7, 3. Equal depths keep the order of the model list.
        std::stable_sort(pieces.begin(), pieces.end(),
                         [](const piece_t& a, const piece_t& b) { return a.depth > b.depth; });
        for (const piece_t& piece : pieces) {
            CModel* model = piece.model;
            // Models sharing one object each draw with their own placement.
            model->PlaceObject();
            // Sorting mixes the containers, so the transform set while collecting no longer
            // applies and is set again for each piece.
            if (gpu::failed(SetFrameWorldTransform(piece.frame, piece.container))) return 0;
            const MeshDrawRecord& r = *piece.record;
            if (model->draw_hook &&
                model->draw_hook(model, 1, r.pass, r.layer, r.mask, context, model->draw_hook_argument))
                continue;
            hresult_t hr = gpu::ok;
            if (!r.draw_callback || !r.draw_callback(model, piece.frame, piece.container, piece.record, context)) {
                SetMaterialAndTexture(*device, piece.container, std::uint32_t(r.material));
                hr = piece.container->mesh ? piece.container->mesh->draw_subset(std::uint32_t(r.material)) : gpu::e_fail;
            }
            // The closing call is made even when the draw failed, so a hook that let the drawing
            // go ahead can undo what it set up; the failure is acted on afterwards.
            if (model->draw_hook) (void)model->draw_hook(model, 0, r.pass, r.layer, r.mask, context, model->draw_hook_argument);
            if (gpu::failed(hr)) return 0;
        }
    }
    return 0;
}

// The given minimum and maximum are widened, not reset, so the caller chooses the starting box,
// and values already in them remain part of the result.
hresult_t ComputeBoundingBoxMesh(D3DObjFrame* frame, vector3_t& minimum, vector3_t& maximum) {
    FlushSkinUpdatesOrPassLock();
    return ForEachContainer(frame, [&](D3DObjFrame* f, D3DObjMeshContainer* c) -> hresult_t {
        if (!c->mesh) return gpu::ok;
        std::vector<vector3_t> positions;
        const hresult_t read = ReadPositions(*c->mesh, positions);
        if (gpu::failed(read)) return read;
        vector3_t lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
        for (const vector3_t& p : positions) Merge(lo, hi, p);
        const hresult_t placed = SetFrameWorldTransform(f, c);
        const hresult_t skinned = SkinMeshContainerNow(c);
        // The box is then merged without a transform, and the walk carries on; a failure to read
        // positions, by contrast, ends it.
        if (gpu::failed(placed) || gpu::failed(skinned)) {
            DebugPrintf("ComputeBoundingBoxMesh: warning.");
            Merge(minimum, maximum, lo);
            Merge(minimum, maximum, hi);
        } else {
            // Only the two corners are carried over, as the box was always
            // computed: a rotated frame gives a box that may not hold it all.
            Merge(minimum, maximum, math::transform_coord(lo, CurrentWorld()));
            Merge(minimum, maximum, math::transform_coord(hi, CurrentWorld()));
        }
        return gpu::ok;
    });
}

}  // namespace graphics
