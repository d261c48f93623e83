// Mesh frames and containers: the loader's callbacks, materials and their
// textures, bone binding, software skinning, vertex alpha, the vertex
// declaration helpers, name searches and cloning.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "app/settings.h"
#include "files/hresult_name.h"
#include "graphics/d3d_object.h"
#include "graphics/d3d_texture.h"
#include "graphics/mesh_files.h"
#include "graphics/skinning_pool.h"
#include "olib/log_stream.h"
#include "platform/mesh.h"
#include "platform/skin.h"

namespace graphics {

namespace gpu = platform::gpu;
namespace mesh = platform::mesh;

namespace {

void LogFailure(const char* operation, hresult_t hr) { DebugPrintf("%s: %s", operation, HResultName(hr)); }

// Folds just a to z and passes every other character unchanged, so a name compares the same
// whatever the locale.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The sizes are compared first because the three-iterator std::equal reads b for as long as a
// lasts and would run past a shorter b.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiUpper(x) == AsciiUpper(y); });
}

// The size test keeps the subtraction from wrapping when the suffix is longer than the name. "arm"
// matches "LeftArm" but not "Army"; an empty suffix matches every name.
bool EndsWithNoCase(std::string_view name, std::string_view suffix) {
    return name.size() >= suffix.size() && EqualNoCase(name.substr(name.size() - suffix.size()), suffix);
}

// A copy of the mesh in its own layout: by declaration where pixel
// shaders 2.0 run, else by format bits.
hresult_t CloneInSameLayout(const mesh::mesh_t& source, std::shared_ptr<mesh::mesh_t>& out) {
    if (IsPixelShader2Usable()) {
        gpu::vertex_element_t declaration[gpu::max_decl_length];
        const hresult_t hr = source.declaration(declaration);
        if (gpu::failed(hr)) return hr;
        return source.clone_mesh(source.options(), declaration, source.device(), out);
    }
    return source.clone_mesh_fvf(source.options(), source.fvf(), source.device(), out);
}

// Asks twice: the null call yields the count, the second fills a table of that size. A count of
// zero skips the second call and leaves the table empty. The container's mesh must already be set.
hresult_t ReadAttributeTable(D3DObjMeshContainer& container) {
    std::uint32_t count = 0;
    hresult_t hr = container.mesh->attribute_table(nullptr, &count);
    if (gpu::failed(hr)) return hr;
    container.attribute_table.assign(count, {});
    return count ? container.mesh->attribute_table(container.attribute_table.data(), &count) : gpu::ok;
}

// Exact names, as the bones are named in the file.
D3DObjFrame* FindFrameExact(D3DObjFrame* frame, std::string_view name) {
    // Tries a frame, then its whole subtree, then the next sibling, so the first match in that
    // order wins when names repeat. Siblings are walked by the loop, which keeps recursion as deep
    // as the tree and no deeper.
    for (; frame; frame = frame->sibling_frame()) {
        if (frame->name == name) return frame;
        if (D3DObjFrame* found = FindFrameExact(frame->child_frame(), name)) return found;
    }
    return nullptr;
}

// Walks from `frame` while `root` stays fixed, so a bone is found wherever it sits in the
// hierarchy, not just below the container that uses it. The first bone without a frame stops the
// walk with e_fail.
hresult_t BindContainers(D3DObjFrame* root, D3DObjFrame* frame) {
    for (; frame; frame = frame->sibling_frame()) {
        for (D3DObjMeshContainer* c = frame->container(); c; c = c->next_container()) {
            if (!c->skin_info) continue;
            const std::uint32_t bones = c->skin_info->num_bones();
            c->bone_matrices.assign(bones, nullptr);
            for (std::uint32_t i = 0; i < bones; ++i) {
                const char* bone = c->skin_info->bone_name(i);
                D3DObjFrame* found = bone ? FindFrameExact(root, bone) : nullptr;
                if (!found) return gpu::e_fail;
                // Stores the address of the frame's matrix, not a copy. Later changes to
                // `combined` are seen without binding again, but the frames must outlive the
                // container's use of these pointers.
                c->bone_matrices[i] = &found->combined;
            }
        }
        if (const hresult_t hr = BindContainers(root, frame->child_frame()); gpu::failed(hr)) return hr;
    }
    return gpu::ok;
}

// Needs a locked buffer and an offset that is not negative. With 36-byte vertices and the colour
// at 32, vertex 2 is at byte 2 * 36 + 32 = 104. The index is widened before it is multiplied.
std::uint32_t* VertexColour(std::uint8_t* vertices, std::uint32_t vertex_size, std::int32_t offset,
                            std::uint32_t index) {
    return reinterpret_cast<std::uint32_t*>(vertices + std::size_t(index) * vertex_size + std::size_t(offset));
}

}  // namespace

// --- the loader's callbacks ---

hresult_t AllocateHierarchy::create_frame(std::string_view name, mesh::frame_t*& out) {
    // Cleared first, so a failed allocation leaves the caller a null frame beside the error code.
    // On success the caller owns the frame and gives it back through destroy_frame.
    out = nullptr;
    auto* frame = new (std::nothrow) D3DObjFrame();
    if (!frame) return gpu::e_outofmemory;
    frame->name = name;
    out = frame;
    return gpu::ok;
}

// The cast is unchecked: the frame must have been made as a D3DObjFrame, as create_frame does.
hresult_t AllocateHierarchy::destroy_frame(mesh::frame_t* frame) {
    delete static_cast<D3DObjFrame*>(frame);
    return gpu::ok;
}

// Gives up one reference and deletes the container with the last one, so other holders keep
// theirs. Null is accepted.
hresult_t AllocateHierarchy::destroy_mesh_container(mesh::mesh_container_t* container) {
    auto* c = static_cast<D3DObjMeshContainer*>(container);
    if (c && --c->reference_count <= 0) delete c;
    return gpu::ok;
}

// Each stage runs only while `hr` is good, so a failure anywhere falls through to the one cleanup
// at the end and `out` stays null. Materials come first because the name list is checked against
// their count.
hresult_t AllocateHierarchy::create_mesh_container(std::string_view name, const std::shared_ptr<mesh::mesh_t>& mesh_,
                                                   std::span<const mesh::x_material_t> materials,
                                                   std::span<const std::uint32_t> adjacency,
                                                   const std::shared_ptr<mesh::skin_info_t>& skin_info,
                                                   mesh::mesh_container_t*& out) {
    out = nullptr;
    // Only plain meshes are taken.
    hresult_t hr = mesh_ ? gpu::ok : gpu::e_fail;
    D3DObjMeshContainer* c = nullptr;
    if (!gpu::failed(hr)) {
        c = new (std::nothrow) D3DObjMeshContainer();
        if (!c) hr = gpu::e_outofmemory;
    }
    if (!gpu::failed(hr)) {
        c->name = name;
        const std::u16string* path = object_ && !object_->path.empty() ? &object_->path : nullptr;
        hr = c->SetupMaterials(path ? path->c_str() : nullptr, materials);
    }
    // Kept as the format has it: a list of the right length replaces every
    // name, so unnamed materials there blank the names from "#".
    if (!gpu::failed(hr) && names_ && !names_->entries.empty()) {
        // Takes the first entry whose mesh name matches without regard to ASCII case, or else the
        // first entry of the list. It is applied only when the counts agree: two names for a mesh
        // of three materials change nothing.
        const auto& entries = names_->entries;
        auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const MaterialNameList::entry_t& e) { return EqualNoCase(e.mesh_name, c->name); });
        if (entry == entries.end()) entry = entries.begin();
        if (entry->material_names.size() == c->materials.size()) hr = c->SetMaterialNames(entry->material_names);
    }
    if (!gpu::failed(hr)) {
        c->adjacency.assign(adjacency.begin(), adjacency.end());
        c->mesh = mesh_;
        if (skin_info) {
            c->skin_info = skin_info;
            c->source_mesh = mesh_;
            // The skinned vertices go to a copy, so the loaded ones stay.
            c->mesh.reset();
            // A format of zero means the layout cannot be expressed as format bits, so the clone
            // goes by declaration instead. Here the mesh itself decides, not the shader support
            // that CloneInSameLayout asks about.
            if (mesh_->fvf()) {
                hr = mesh_->clone_mesh_fvf(mesh_->options(), mesh_->fvf(), mesh_->device(), c->mesh);
            } else {
                gpu::vertex_element_t declaration[gpu::max_decl_length];
                hr = mesh_->declaration(declaration);
                if (!gpu::failed(hr)) hr = mesh_->clone_mesh(mesh_->options(), declaration, mesh_->device(), c->mesh);
            }
            if (!gpu::failed(hr)) hr = ReadAttributeTable(*c);
        }
    }
    // `c` is still null if the mesh was missing or the allocation failed, and deleting null does
    // nothing. Otherwise the delete drops whatever the earlier stages had put in.
    if (gpu::failed(hr)) {
        LogFailure("AllocateHierarchy::CreateMeshContainer", hr);
        delete c;
        return hr;
    }
    out = c;
    return gpu::ok;
}

// Data that fails to decode is logged and ok is still returned, so the load goes on. Types other
// than these two are passed over.
hresult_t D3DObjLoadUserData::load_top_level_data(const platform::xfile::guid_t& type,
                                                  std::span<const std::uint8_t> data) {
    if (type == mesh_tid::top_level_transform()) {
        const hresult_t hr = DecodeTopLevelTransform(data, object_->base_matrix);
        if (gpu::failed(hr)) LogFailure("D3DObjLoadUserData::LoadTopLevelData", hr);
    } else if (type == mesh_tid::event_table()) {
        std::string set_name;
        AnimationEventTable table;
        // Decoded into locals, so the object receives a table only after the whole datum has been
        // read.
        const hresult_t hr = DecodeEventTable(data, set_name, table);
        if (gpu::failed(hr)) LogFailure("D3DObjLoadUserData::LoadTopLevelData", hr);
        else object_->AddEventTable(set_name.c_str(), table);
    }
    return gpu::ok;
}

hresult_t D3DObjLoadUserData::load_frame_child_data(mesh::frame_t*, const platform::xfile::guid_t&,
                                                    std::span<const std::uint8_t>) {
    return gpu::ok;
}

// Names that do not fit their data are logged and the rest of the load goes
// on: one bad datum should not lose the whole model.
hresult_t D3DObjLoadUserData::load_mesh_child_data(mesh::mesh_container_t* container,
                                                   const platform::xfile::guid_t& type,
                                                   std::span<const std::uint8_t> data) {
    // The container must be one that create_mesh_container made, since the cast below is
    // unchecked. Other kinds of data are ignored without a log entry.
    if (!container || type != mesh_tid::mesh_material_name()) return gpu::ok;
    std::vector<std::string> names;
    hresult_t hr = DecodeMeshMaterialNames(data, names);
    if (!gpu::failed(hr)) hr = static_cast<D3DObjMeshContainer*>(container)->SetMaterialNames(names);
    if (gpu::failed(hr)) LogFailure("D3DObjLoadUserData::LoadMeshChildData", hr);
    return gpu::ok;
}

// --- materials ---

hresult_t D3DObjMeshContainer::SetupMaterials(const char16_t* object_path,
                                              std::span<const mesh::x_material_t> source) {
    // Materials, names, textures and reserved flags are parallel arrays with one slot per
    // material. All are sized here before the loop, so a `continue` leaves its slot at the empty
    // defaults.
    const std::size_t count = source.size();
    materials.assign(source.begin(), source.end());
    material_names.assign(count, std::nullopt);
    // The old references are given up before `assign` overwrites the pointers; afterwards nothing
    // would be left to release them through.
    for (D3DTexture*& texture : textures)
        if (texture) std::exchange(texture, nullptr)->Release();
    textures.assign(count, nullptr);
    reserved_names.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        mesh::x_material_t& m = materials[i];
        m.material.ambient = m.material.diffuse;
        // Moves the file name out, so the stored material no longer carries it; from here on the
        // texture pointer and the material name stand in for it.
        const std::string file_name = std::exchange(m.texture_filename, {});
        if (file_name.empty()) continue;
        const MaterialTextureName split =
            SplitTextureFileName(file_name, object_path ? std::u16string_view(object_path) : std::u16string_view(), folder);
        // Set before the path check and the load, so a material keeps its name even when it has no
        // texture or the texture fails to load.
        material_names[i] = split.material_name;
        if (!split.texture_path) continue;
        D3DTexture* texture = nullptr;
        const hresult_t hr =
            LoadTexture(split.texture_path->c_str(), &texture, 0, 0, gpu::fmt::unknown, gpu::pool::managed);
        // A missing texture does not fail the mesh: the slot stays null. A texture handed back
        // along with a failure still holds a reference, which is dropped here.
        if (gpu::failed(hr)) {
            if (texture) texture->Release();
            continue;
        }
        // The slot takes over the reference from LoadTexture, so there is no AddRef.
        textures[i] = texture;
        if (texture->source_path) {
            const char16_t* file = FileNamePart(texture->source_path->c_str());
            if (file && file[0] == u'@') reserved_names[i] = 1;
        }
    }
    return gpu::ok;
}

// Sets as many names as both sides have. Five names for three materials set three and drop two;
// two names leave the third material's name as it was.
hresult_t D3DObjMeshContainer::SetMaterialNames(std::span<const std::string> names) {
    const std::size_t n = std::min(names.size(), material_names.size());
    for (std::size_t i = 0; i < n; ++i) material_names[i] = names[i];
    return gpu::ok;
}

// --- bones and skinning ---

hresult_t BindBoneMatrices(D3DObjFrame* root) { return BindContainers(root, root); }

// Computes the pose afresh from source_mesh into mesh on each call, so errors do not build up from
// pose to pose. `matrices` is the caller's scratch space, and calls running at the same time need
// one each.
hresult_t SkinMeshContainer(D3DObjMeshContainer* c, std::vector<matrix_t>& matrices) {
    if (!c || !c->skin_info || !c->source_mesh || !c->mesh) return gpu::e_fail;
    const mesh::skin_info_t& skin = *c->skin_info;
    const std::uint32_t bones = skin.num_bones();
    // A clone is not bound until its object binds it.
    if (c->bone_matrices.size() < bones) return gpu::e_fail;
    // Grows and never shrinks, with 64 to spare: 40 bones on an empty vector make 104 entries, so
    // a later container of up to 104 bones needs no new allocation.
    if (matrices.size() < bones) matrices.resize(std::size_t(bones) + 64);
    for (std::uint32_t i = 0; i < bones; ++i) {
        const matrix_t* offset = skin.bone_offset_matrix(i);
        // The order matters: the offset matrix first brings a vertex into the bone's space, then
        // the frame's combined matrix places it in the pose. A bone without an offset matrix uses
        // the identity.
        matrices[i] = (offset ? *offset : matrix_t::identity()) * *c->bone_matrices[i];
    }
    void* source = nullptr;
    void* target = nullptr;
    hresult_t hr = c->source_mesh->lock_vertex_buffer(gpu::lock::readonly, source);
    if (gpu::failed(hr)) return hr;
    // Discard is valid only for dynamic vertex buffers, so a static mesh is locked without it.
    const std::uint32_t flags = (c->mesh->options() & mesh::mesh_option::vb_dynamic) ? gpu::lock::discard : 0;
    // No early return on failure here, because the source buffer is already locked and must be
    // unlocked below either way.
    hr = c->mesh->lock_vertex_buffer(flags, target);
    if (!gpu::failed(hr)) {
        hr = skin.update_skinned_mesh(matrices.data(), nullptr, source, target);
        (void)c->mesh->unlock_vertex_buffer();
    }
    (void)c->source_mesh->unlock_vertex_buffer();
    return hr;
}

hresult_t SkinMeshContainerNow(D3DObjMeshContainer* container) {
    // Pending updates finish first, so that no worker is skinning this container at the same time.
    // This happens even when the container turns out to be null or unskinned.
    FlushPendingSkinUpdates();
    if (!container || !container->skin_info) return gpu::ok;
    // The matrix buffer is kept between calls to save allocations. Being shared by all callers, it
    // needs the lock until skinning is done.
    static std::mutex lock;
    static std::vector<matrix_t> matrices;
    std::lock_guard guard(lock);
    return SkinMeshContainer(container, matrices);
}

// --- vertex alpha ---

hresult_t D3DObjMeshContainer::SetAlpha(std::int32_t a) {
    const bool skinned = skin_info && source_mesh;
    // Workers read the source mesh and write the container's mesh: both
    // change here.
    if (skinned) FlushPendingSkinUpdates();
    // A reference to the member itself, so assigning to it below replaces the container's own
    // mesh. For a skinned container the colours go to the source mesh, which skinning reads.
    std::shared_ptr<mesh::mesh_t>& colour_mesh = skinned ? source_mesh : mesh;
    if (!colour_mesh || !mesh) return gpu::e_fail;
    std::int32_t offset = FindVertexElement(*colour_mesh, gpu::declusage::color, 0);
    if (offset < 0) {
        const bool by_declaration = IsPixelShader2Usable();
        gpu::vertex_element_t declaration[gpu::max_decl_length];
        std::uint32_t fvf = 0;
        std::shared_ptr<mesh::mesh_t> coloured;
        hresult_t hr;
        if (by_declaration) {
            hr = colour_mesh->declaration(declaration);
            if (gpu::failed(hr)) return hr;
            // The offset of 0 is a placeholder; AppendVertexElement works out the real one. After
            // a position, a normal and one texture coordinate pair (12 + 12 + 8 bytes) the colour
            // lands at 32.
            AppendVertexElement(declaration, {0, 0, gpu::decltype_::d3dcolor, gpu::declmethod::default_,
                                              gpu::declusage::color, 0});
            hr = colour_mesh->clone_mesh(colour_mesh->options(), declaration, colour_mesh->device(), coloured);
        } else {
            fvf = colour_mesh->fvf() | gpu::fvf::diffuse;
            hr = colour_mesh->clone_mesh_fvf(colour_mesh->options(), fvf, colour_mesh->device(), coloured);
        }
        if (gpu::failed(hr)) return hr;
        // Skinning reads one mesh and writes the other by the skin info's layout, so all three
        // must gain the colour together. The new target keeps the old target's options, which
        // decide how SkinMeshContainer locks it.
        if (skinned) {
            hr = by_declaration ? skin_info->set_declaration(declaration) : skin_info->set_fvf(fvf);
            if (gpu::failed(hr)) return hr;
            std::shared_ptr<mesh::mesh_t> target;
            hr = by_declaration ? coloured->clone_mesh(mesh->options(), declaration, coloured->device(), target)
                                : coloured->clone_mesh_fvf(mesh->options(), fvf, coloured->device(), target);
            if (gpu::failed(hr)) return hr;
            mesh = std::move(target);
        }
        colour_mesh = std::move(coloured);
        offset = FindVertexElement(*colour_mesh, gpu::declusage::color, 0);
        if (offset < 0) return gpu::e_fail;
        void* data = nullptr;
        hr = colour_mesh->lock_vertex_buffer(0, data);
        if (gpu::failed(hr)) return hr;
        const std::uint32_t n = colour_mesh->vertex_count(), size = colour_mesh->vertex_size();
        // The added channel starts as opaque white, and base_colours records the same value, so
        // the scaling below has a known base.
        for (std::uint32_t v = 0; v < n; ++v)
            *VertexColour(static_cast<std::uint8_t*>(data), size, offset, v) = 0xFFFFFFFFu;
        (void)colour_mesh->unlock_vertex_buffer();
        base_colours.assign(n, 0xFFFFFFFFu);
    }
    const std::int32_t c = std::clamp(a, 0, 255);
    if (a == alpha) {
        alpha = c;
        return gpu::ok;
    }
    void* data = nullptr;
    const hresult_t hr = colour_mesh->lock_vertex_buffer(0, data);
    if (gpu::failed(hr)) return hr;
    auto* bytes = static_cast<std::uint8_t*>(data);
    const std::uint32_t n = colour_mesh->vertex_count(), size = colour_mesh->vertex_size();
    // The base is captured before the first scaling, and later calls start from it. Scaling the
    // buffer's own values would compound: setting 128 and then 64 would give 32 instead of 64.
    if (base_colours.size() != n) {
        base_colours.resize(n);
        for (std::uint32_t v = 0; v < n; ++v) base_colours[v] = *VertexColour(bytes, size, offset, v);
    }
    // Scales the base alpha and keeps the colour bits. Base 0x80336699 with c = 100 gives 128 *
    // 100 / 255 = 50, so 0x32336699 is written. The largest product, 255 * 255, fits easily.
    for (std::uint32_t v = 0; v < n; ++v) {
        const std::uint32_t base = base_colours[v];
        *VertexColour(bytes, size, offset, v) = ((base >> 24) * std::uint32_t(c) / 255) << 24 | (base & 0xFFFFFFu);
    }
    (void)colour_mesh->unlock_vertex_buffer();
    // Recorded only after the vertices are written, so a failed lock leaves the old value and the
    // same request is tried again next time.
    alpha = c;
    return gpu::ok;
}

// Stops at the first failure, and containers already visited keep the new alpha. A null frame
// counts as success.
bool SetHierarchyAlpha(D3DObjFrame* frame, std::int32_t a) {
    for (; frame; frame = frame->sibling_frame()) {
        for (D3DObjMeshContainer* c = frame->container(); c; c = c->next_container())
            if (gpu::failed(c->SetAlpha(a))) return false;
        if (!SetHierarchyAlpha(frame->child_frame(), a)) return false;
    }
    return true;
}

// --- vertex declarations ---

std::int32_t FindVertexElement(const mesh::mesh_t& m, std::uint8_t usage, std::uint8_t usage_index) {
    // Returns a byte offset within the vertex, or -1 both when the element is absent and when the
    // declaration cannot be read.
    gpu::vertex_element_t declaration[gpu::max_decl_length];
    if (gpu::failed(m.declaration(declaration))) return -1;
    for (std::size_t i = 0; i < gpu::max_decl_length && !gpu::is_decl_end(declaration[i]); ++i)
        if (declaration[i].usage == usage && declaration[i].usage_index == usage_index) return declaration[i].offset;
    return -1;
}

// `declaration` must have room for max_decl_length entries. The result is 0 whether or not the
// element was added, so a caller that depends on it has to look it up afterwards, as SetAlpha
// does. An element already present is left alone.
std::int32_t AppendVertexElement(gpu::vertex_element_t* declaration, const gpu::vertex_element_t& element) {
    std::size_t end = 0;
    for (; end < gpu::max_decl_length && !gpu::is_decl_end(declaration[end]); ++end)
        if (declaration[end].usage == element.usage && declaration[end].usage_index == element.usage_index) return 0;
    // No room for the element and a new end: the declaration stays whole.
    if (end + 1 >= gpu::max_decl_length) return 0;
    // The caller's offset is ignored; the element goes right after the last byte stream 0 uses.
    // The end marker then moves one slot on, as the element has taken its place.
    gpu::vertex_element_t added = element;
    added.offset = std::uint16_t(gpu::decl_vertex_size(declaration, 0));
    declaration[end] = added;
    declaration[end + 1] = gpu::decl_end();
    return 0;
}

// Changes only the container's current mesh; a skinned container's source_mesh keeps its own
// normals. Fails if the layout has no normal.
hresult_t OverwriteVertexNormals(D3DObjMeshContainer* container, std::span<const std::uint16_t> vertices,
                                 const vector3_t& normal) {
    if (!container || !container->mesh) return gpu::e_fail;
    mesh::mesh_t& m = *container->mesh;
    const std::int32_t offset = FindVertexElement(m, gpu::declusage::normal, 0);
    if (offset < 0) return gpu::e_fail;
    void* data = nullptr;
    const hresult_t hr = m.lock_vertex_buffer(0, data);
    if (gpu::failed(hr)) return hr;
    const float values[3] = {normal.x, normal.y, normal.z};
    // An index past the mesh is skipped rather than written past the buffer.
    for (std::uint16_t v : vertices)
        if (v < m.vertex_count())
            std::memcpy(static_cast<std::uint8_t*>(data) + std::size_t(v) * m.vertex_size() + std::size_t(offset),
                        values, sizeof values);
    (void)m.unlock_vertex_buffer();
    return gpu::ok;
}

// --- name searches ---

D3DObjFrame* FindFrameByName(D3DObjFrame* frame, const char* text) {
    // Matches the end of the name without regard to ASCII case, so a prefix in the file does not
    // matter. Siblings and their subtrees are searched before this frame's own children, unlike in
    // FindFrameExact, so the order decides between several matches.
    if (!frame || !text) return nullptr;
    if (EndsWithNoCase(frame->name, text)) return frame;
    if (D3DObjFrame* found = FindFrameByName(frame->sibling_frame(), text)) return found;
    return FindFrameByName(frame->child_frame(), text);
}

// Uses the same ending match and frame order as FindFrameByName, but tries every container of a
// frame before moving on.
D3DObjMeshContainer* FindMeshContainerByName(D3DObjFrame* frame, const char* text) {
    if (!frame || !text) return nullptr;
    for (D3DObjMeshContainer* c = frame->container(); c; c = c->next_container())
        if (EndsWithNoCase(c->name, text)) return c;
    if (D3DObjMeshContainer* found = FindMeshContainerByName(frame->sibling_frame(), text)) return found;
    return FindMeshContainerByName(frame->child_frame(), text);
}

// --- cloning ---

D3DObjMeshContainer* D3DObjMeshContainer::Clone(const D3DObjMeshContainer* container) {
    // `tail` points at the link to fill next, so the copies keep the source order. Each copy is
    // linked before it is filled, and releasing `head` on failure therefore frees the unfinished
    // one too.
    mesh::mesh_container_t* head = nullptr;
    mesh::mesh_container_t** tail = &head;
    for (const D3DObjMeshContainer* s = container; s; s = s->next_container()) {
        auto* c = new (std::nothrow) D3DObjMeshContainer();
        if (!c) {
            ReleaseContainerChain(static_cast<D3DObjMeshContainer*>(head));
            return nullptr;
        }
        *tail = c;
        tail = &c->next;
        c->name = s->name;
        c->folder = s->folder;
        hresult_t hr = s->mesh ? CloneInSameLayout(*s->mesh, c->mesh) : gpu::ok;
        if (!gpu::failed(hr) && s->source_mesh) hr = CloneInSameLayout(*s->source_mesh, c->source_mesh);
        // The clone needs its own skin info, because SetAlpha changes its layout in place.
        if (!gpu::failed(hr) && s->skin_info) hr = s->skin_info->clone(c->skin_info);
        if (!gpu::failed(hr) && s->skin_info && c->mesh) hr = ReadAttributeTable(*c);
        if (gpu::failed(hr)) {
            ReleaseContainerChain(static_cast<D3DObjMeshContainer*>(head));
            return nullptr;
        }
        // bone_matrices is not copied, since its pointers lead into the source hierarchy's frames.
        // BindBoneMatrices has to run on the new root before the clone can be skinned.
        c->materials = s->materials;
        c->material_names = s->material_names;
        // Textures are shared, one more reference each.
        c->textures = s->textures;
        c->extra_textures = s->extra_textures;
        for (D3DTexture* t : c->textures)
            if (t) t->AddRef();
        for (D3DTexture* t : c->extra_textures)
            if (t) t->AddRef();
        c->reserved_names = s->reserved_names;
        c->adjacency = s->adjacency;
        // Alpha and base colours go together: the cloned vertices may already be faded, and
        // without the base the next SetAlpha would take the faded values as the original ones.
        c->alpha = s->alpha;
        c->base_colours = s->base_colours;
    }
    return static_cast<D3DObjMeshContainer*>(head);
}

// Copies the frame with its children and also its following siblings, so cloning a frame below the
// root brings along the rest of its level.
D3DObjFrame* D3DObjFrame::Clone(const D3DObjFrame* frame) {
    if (!frame) return nullptr;
    auto* f = new (std::nothrow) D3DObjFrame();
    if (!f) return nullptr;
    f->name = frame->name;
    f->transformation = frame->transformation;
    f->combined = frame->combined;
    // A null result for a part that exists in the source means that its copy failed. The remaining
    // parts are then skipped, and DestroyHierarchy frees what was attached so far.
    bool whole = true;
    if (frame->container()) {
        f->mesh_container = D3DObjMeshContainer::Clone(frame->container());
        whole = f->mesh_container != nullptr;
    }
    if (whole && frame->sibling_frame()) {
        f->sibling = Clone(frame->sibling_frame());
        whole = f->sibling != nullptr;
    }
    if (whole && frame->child_frame()) {
        f->first_child = Clone(frame->child_frame());
        whole = f->first_child != nullptr;
    }
    if (!whole) {
        DestroyHierarchy(f);
        return nullptr;
    }
    return f;
}

}  // namespace graphics
