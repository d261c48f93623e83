/*
 * Turns the bytes of an X file into a linked tree of frames and mesh containers, with an animation
 * controller driving the frames' matrices. Parsing and decoding come first; builder_t then walks
 * the decoded scene, builds device meshes and skin information, and has the caller's allocator
 * make the records. Each record is linked into the tree before anything below it is made, so one
 * frame_destroy from the root undoes a failed load. visit_frames is the shared walk behind
 * destroying, finding, counting and registering frames. The controller is set up last, because it
 * needs the finished tree.
 */
#include "platform/mesh_hierarchy.h"

#include <cstring>
#include <vector>

#include "platform/animation.h"
#include "platform/mesh.h"
#include "platform/skin.h"
#include "platform/x_mesh.h"

namespace platform::mesh {

// Specular and emissive take only red, green and blue from the decoder and get alpha 1, while
// diffuse keeps its own alpha. Ambient is not written here.
x_material_t to_x_material(const xmesh::material_t& from) {
    x_material_t to;
    to.material.diffuse = {from.diffuse.r, from.diffuse.g, from.diffuse.b, from.diffuse.a};
    to.material.power = from.power;
    to.material.specular = {from.specular.r, from.specular.g, from.specular.b, 1};
    to.material.emissive = {from.emissive.r, from.emissive.g, from.emissive.b, 1};
    to.texture_filename = from.texture;
    return to;
}

namespace {

// Each record goes into the tree as soon as it is made, so that on failure
// one frame_destroy from the root reaches everything made so far.
class builder_t {
public:
    // Keeps references, so the device, allocator and error text must outlive the builder. With a
    // null user_data, user data objects count as accepted.
    builder_t(std::uint32_t options, gpu::device_t& device, allocate_hierarchy_t& allocator,
              load_user_data_t* user_data, std::string& error)
        : options_(options), device_(device), allocator_(allocator), user_data_(user_data), error_(error) {}

    // Makes the record of `frame` alone: the caller links it into the tree
    // before fill_frame makes what it holds.
    result_t make_frame(const xmesh::frame_t& frame, frame_t*& out) {
        out = nullptr;
        frame_t* made = nullptr;
        // Success without a record counts as a failure too, since the caller would dereference it;
        // hr::e_fail then stands in for the missing error code.
        result_t r = allocator_.create_frame(frame.name, made);
        if (hr::failed(r) || !made) {
            error_ = "the allocator did not make frame \"" + frame.name + "\"";
            return hr::failed(r) ? r : hr::e_fail;
        }
        // Name and matrix are set whatever the allocator stored. The link fields are written only
        // where there is something to link, so the allocator has to hand them over null, as the
        // defaults of frame_t do.
        made->name = frame.name;
        made->transformation = frame.transform;
        out = made;
        return hr::s_ok;
    }

    // Works depth first: meshes with their user data, then children with everything below them,
    // then the frame's own user data. The recursion goes as deep as the file nests its frames.
    result_t fill_frame(const xmesh::frame_t& frame, frame_t& out) {
        // Points at the pointer to fill next: first the frame's mesh_container, then the next
        // field of the container just linked. This appends in file order with no special case for
        // the first one.
        mesh_container_t** tail = &out.mesh_container;
        for (const auto& m : frame.meshes) {
            mesh_container_t* container = nullptr;
            if (const result_t r = make_container(m, container); hr::failed(r)) return r;
            *tail = container;
            tail = &container->next;
            for (const auto& u : m.user_data)
                if (const result_t r = user_result(
                        user_data_ ? user_data_->load_mesh_child_data(container, u.type, u.data) : hr::s_ok,
                        "mesh \"" + m.name + "\"", u);
                    hr::failed(r))
                    return r;
        }
        frame_t** link = &out.first_child;
        for (const auto& c : frame.children) {
            frame_t* child = nullptr;
            if (const result_t r = make_frame(c, child); hr::failed(r)) return r;
            *link = child;
            // The child is already attached when it is filled, so a failure deep inside it still
            // leaves a path to its records from the root.
            link = &child->sibling;
            if (const result_t r = fill_frame(c, *child); hr::failed(r)) return r;
        }
        for (const auto& u : frame.user_data)
            if (const result_t r = user_result(user_data_ ? user_data_->load_frame_child_data(&out, u.type, u.data) : hr::s_ok,
                                               "frame \"" + frame.name + "\"", u);
                hr::failed(r))
                return r;
        return hr::s_ok;
    }

    result_t top_level(const xmesh::user_data_t& u) {
        return user_result(user_data_ ? user_data_->load_top_level_data(u.type, u.data) : hr::s_ok, "the file", u);
    }

private:
    result_t user_result(result_t r, const std::string& where, const xmesh::user_data_t& u) {
        if (hr::failed(r))
            error_ = "the user data " + xfile::guid_text(u.type) + (u.name.empty() ? "" : " \"" + u.name + "\"") + " of " +
                     where + " was refused";
        return r;
    }

    // Where one vertex element's bytes come from.
    enum class source_t { position, normal, color, texcoord, decl_data };
    // One element of the vertex being built, paired with the place its bytes come from. layout
    // fills a list of these and write_vertices replays it for each vertex.
    struct part_t {
        vertex_element_t element;
        source_t source;
        std::uint32_t index;  // the texture coordinate set, or the first dword in the DeclData of a vertex
    };

    result_t refuse(const xmesh::mesh_data_t& m, const std::string& why, result_t r) {
        error_ = "mesh \"" + m.name + "\": " + why;
        return r;
    }

    // The standard parts in the order a format lays them out, then the
    // DeclData elements; an element the DeclData gives takes the place of a
    // standard part of the same usage and index.
    result_t layout(const xmesh::mesh_data_t& m, std::vector<part_t>& parts) {
        std::vector<part_t> declared;
        // Counts the dwords of one vertex's DeclData assigned so far. With a float3 followed by a
        // d3dcolor, the first starts at dword 0, the second at dword 3, and the count ends at 4.
        std::uint32_t dword = 0;
        for (const auto& e : m.elements) {
            // These fields are cast to a single byte below; without the test 0x100 would become 0
            // and pass for a different element.
            if (e.method > 0xFF || e.usage > 0xFF || e.usage_index > 0xFF)
                return refuse(m, "a vertex element has a method, usage or index the device does not know", gpu::invalid_call);
            vertex_element_t v{0, 0, std::uint8_t(e.type), std::uint8_t(e.method), std::uint8_t(e.usage),
                               std::uint8_t(e.usage_index)};
            declared.push_back({v, source_t::decl_data, dword});
            dword += gpu::decl_type_size(v.type) / 4;
        }
        // Adds a standard part unless the DeclData has one of the same usage and index. The
        // declared element is not moved into the gap; it stays after the standard parts.
        const auto add = [&](std::uint8_t type, std::uint8_t usage, std::uint8_t index, source_t source,
                             std::uint32_t n) {
            for (const auto& d : declared)
                if (d.element.usage == usage && d.element.usage_index == index) return;
            parts.push_back({{0, 0, type, gpu::declmethod::default_, usage, index}, source, n});
        };
        namespace dt = gpu::decltype_;
        namespace du = gpu::declusage;
        add(dt::float3, du::position, 0, source_t::position, 0);
        if (!m.normals.empty()) add(dt::float3, du::normal, 0, source_t::normal, 0);
        if (!m.colors.empty()) add(dt::d3dcolor, du::color, 0, source_t::color, 0);
        for (std::uint32_t k = 0; k < m.texcoords.size(); ++k)
            add(dt::float2, du::texcoord, std::uint8_t(k), source_t::texcoord, k);
        parts.insert(parts.end(), declared.begin(), declared.end());
        // The extra one is the end marker that make_mesh appends.
        if (parts.size() + 1 > gpu::max_decl_length)
            return refuse(m, "its vertices have " + std::to_string(parts.size()) + " elements, more than a declaration holds",
                          gpu::invalid_call);
        // Offsets are given out only now, since a replaced part must leave no gap. Position,
        // normal, colour and one texture coordinate set get 0, 12, 24 and 28, for a vertex of 36
        // bytes.
        std::uint16_t offset = 0;
        for (auto& p : parts) {
            p.element.offset = offset;
            offset = std::uint16_t(offset + gpu::decl_type_size(p.element.type));
        }
        return hr::s_ok;
    }

    // size must be the stride of a mesh made from these same parts: the offsets come from layout,
    // the step between vertices from the mesh.
    static void write_vertices(const xmesh::mesh_data_t& m, const std::vector<part_t>& parts, std::uint32_t size,
                               std::uint8_t* out) {
        for (std::size_t v = 0; v < m.vertex_count(); ++v, out += size)
            for (const auto& p : parts) {
                std::uint8_t* at = out + p.element.offset;
                switch (p.source) {
                case source_t::position: std::memcpy(at, &m.positions[v], 12); break;
                case source_t::normal: std::memcpy(at, &m.normals[v], 12); break;
                case source_t::color: std::memcpy(at, &m.colors[v], 4); break;
                case source_t::texcoord: std::memcpy(at, &m.texcoords[p.index][v], 8); break;
                case source_t::decl_data:
                    // element_data is one flat run of dwords. With 4 per vertex, the element at
                    // dword 3 of vertex 2 is read from entry 11.
                    std::memcpy(at, &m.element_data[v * m.element_dwords + p.index],
                                gpu::decl_type_size(p.element.type));
                    break;
                }
            }
    }

    // Creates the device mesh, fills its vertex, index and attribute buffers in turn, then sorts
    // the faces by attribute. adjacency receives the neighbours for the sorted face order, not for
    // the order in the file.
    result_t make_mesh(const xmesh::mesh_data_t& m, std::shared_ptr<mesh_t>& mesh, std::vector<std::uint32_t>& adjacency) {
        const auto vertices = std::uint32_t(m.vertex_count()), faces = std::uint32_t(m.triangle_count());
        // Cutting the indices to 16 bits would draw a scramble of the mesh.
        if (m.needs_32bit_indices() && !(options_ & mesh_option::bits32))
            return refuse(m, "its " + std::to_string(vertices) +
                                 " vertices need 32-bit indices, and the load did not ask for them",
                          gpu::invalid_call);
        std::vector<part_t> parts;
        if (const result_t r = layout(m, parts); hr::failed(r)) return r;
        std::vector<vertex_element_t> decl;
        for (const auto& p : parts) decl.push_back(p.element);
        decl.push_back(gpu::decl_end());
        std::uint32_t fvf = 0;
        result_t r = gpu::fvf_from_declaration(decl.data(), fvf) == gpu::ok
                         ? create_mesh_fvf(faces, vertices, options_, fvf, device_, mesh)
                         : create_mesh(faces, vertices, options_, decl.data(), device_, mesh);
        if (hr::failed(r))
            return refuse(m, "the device did not make a mesh of " + std::to_string(vertices) + " vertices and " +
                                 std::to_string(faces) + " faces",
                          r);

        void* data = nullptr;
        if (r = mesh->lock_vertex_buffer(0, data); hr::failed(r)) return refuse(m, "its vertex buffer did not lock", r);
        write_vertices(m, parts, mesh->vertex_size(), static_cast<std::uint8_t*>(data));
        if (r = mesh->unlock_vertex_buffer(); hr::failed(r)) return refuse(m, "its vertex buffer did not unlock", r);

        if (r = mesh->lock_index_buffer(0, data); hr::failed(r)) return refuse(m, "its index buffer did not lock", r);
        if (options_ & mesh_option::bits32) {
            std::memcpy(data, m.indices.data(), m.indices.size() * 4);
        } else {
            // Narrowing relies on the test at the top of this method, which refuses a mesh that
            // needs wider indices when bits32 is absent.
            auto* i16 = static_cast<std::uint16_t*>(data);
            for (std::size_t i = 0; i < m.indices.size(); ++i) i16[i] = std::uint16_t(m.indices[i]);
        }
        if (r = mesh->unlock_index_buffer(); hr::failed(r)) return refuse(m, "its index buffer did not unlock", r);

        std::uint32_t* attributes = nullptr;
        if (r = mesh->lock_attribute_buffer(0, attributes); hr::failed(r))
            return refuse(m, "its attribute buffer did not lock", r);
        std::copy(m.attributes.begin(), m.attributes.end(), attributes);
        if (r = mesh->unlock_attribute_buffer(); hr::failed(r)) return refuse(m, "its attribute buffer did not unlock", r);

        const std::vector<std::uint32_t> decoded = m.adjacency();
        // The sort writes through a bare pointer, so the vector gets its full size beforehand.
        adjacency.assign(decoded.size(), no_neighbour);
        if (r = mesh->optimize_attribute_sort(decoded.data(), adjacency.data(), nullptr, nullptr); hr::failed(r))
            return refuse(m, "its faces could not be sorted by material", r);
        return hr::s_ok;
    }

    // The sort keeps every vertex where it is, so the bones' vertex numbers
    // hold for the sorted mesh.
    result_t make_skin(const xmesh::mesh_data_t& m, const mesh_t& mesh, std::shared_ptr<skin_info_t>& skin) {
        const auto bones = std::uint32_t(m.bones.size());
        result_t r;
        // The skin needs the same vertex layout as the mesh, so it follows the mesh: its format
        // when that is nonzero, otherwise its declaration.
        if (mesh.fvf() != 0) {
            r = create_skin_info_fvf(mesh.vertex_count(), mesh.fvf(), bones, skin);
        } else {
            vertex_element_t decl[gpu::max_decl_length];
            r = mesh.declaration(decl);
            if (hr::succeeded(r)) r = create_skin_info(mesh.vertex_count(), decl, bones, skin);
        }
        if (hr::failed(r)) return refuse(m, "its skin information could not be made", r);
        // Each setter runs only if the one before it succeeded, so the message names the first
        // bone that failed.
        for (std::uint32_t b = 0; b < bones; ++b) {
            const auto& bone = m.bones[b];
            r = skin->set_bone_name(b, bone.name);
            if (hr::succeeded(r)) r = skin->set_bone_offset_matrix(b, bone.offset);
            if (hr::succeeded(r))
                r = skin->set_bone_influence(b, std::uint32_t(bone.vertices.size()), bone.vertices.data(),
                                             bone.weights.data());
            if (hr::failed(r)) return refuse(m, "bone \"" + bone.name + "\" does not fit its vertices", r);
        }
        return hr::s_ok;
    }

    // The allocator is called last, once mesh, skin and materials are complete. An earlier failure
    // leaves no record to destroy, since the shared pointers release what was made.
    result_t make_container(const xmesh::mesh_data_t& m, mesh_container_t*& out) {
        std::shared_ptr<mesh_t> mesh;
        std::vector<std::uint32_t> adjacency;
        if (const result_t r = make_mesh(m, mesh, adjacency); hr::failed(r)) return r;
        std::shared_ptr<skin_info_t> skin;
        if (!m.bones.empty())
            if (const result_t r = make_skin(m, *mesh, skin); hr::failed(r)) return r;
        std::vector<x_material_t> materials;
        materials.reserve(m.materials.size());
        for (const auto& mat : m.materials) materials.push_back(to_x_material(mat));
        mesh_container_t* made = nullptr;
        const result_t r = allocator_.create_mesh_container(m.name, mesh, materials, adjacency, skin, made);
        if (hr::failed(r) || !made) {
            error_ = "the allocator did not make the container of mesh \"" + m.name + "\"";
            return hr::failed(r) ? r : hr::e_fail;
        }
        out = made;
        return hr::s_ok;
    }

    std::uint32_t options_;
    gpu::device_t& device_;
    allocate_hierarchy_t& allocator_;
    load_user_data_t* user_data_;
    std::string& error_;
};

// Every frame of the hierarchy, the frame, then its siblings, then its
// children, until `visit` answers false; an explicit stack, since sibling
// chains may be long. `visit` may destroy the frame it is given.
template <class F>
void visit_frames(frame_t* root, F&& visit) {
    // With root A, its sibling B, A's child C and B's child D, the stack gives A, B, D, C:
    // children of the last sibling come first.
    std::vector<frame_t*> stack;
    if (root) stack.push_back(root);
    while (!stack.empty()) {
        // Both links are read and stacked before visit runs, so a visit that destroys the frame
        // does not cut off the rest of the walk.
        frame_t* f = stack.back();
        stack.pop_back();
        // The sibling goes on top, so the whole sibling chain comes before
        // the children.
        if (f->first_child) stack.push_back(f->first_child);
        if (f->sibling) stack.push_back(f->sibling);
        if (!visit(*f)) return;
    }
}

// Whether a top-level object reaches the top-level callback: the scene's
// user data are exactly the objects it keeps for it.
bool is_top_level_data(const xfile::guid_t& t) {
    namespace tid = xfile::tid;
    // This has to agree with what decode_scene puts in the scene's user data. The loading loop
    // takes one entry for each object accepted here, so a type judged differently would pair later
    // objects with the wrong data.
    return !(t == tid::frame() || t == tid::mesh() || t == tid::anim_ticks_per_second() || t == tid::animation_set() ||
             t == tid::animation() || t == tid::material() || t == tid::header());
}

// Uses the same test for a name as frame_register_named_matrices, so the count given to the
// controller matches the frames registered with it.
std::uint32_t count_named_frames(frame_t* root) {
    std::uint32_t n = 0;
    visit_frames(root, [&](frame_t& f) {
        if (!f.name.empty()) ++n;
        return true;
    });
    return n;
}

constexpr std::uint32_t controller_tracks = 2;
// Room for the keyed cross-fades of both tracks many times over.
constexpr std::uint32_t controller_events = 64;

result_t make_controller(const std::vector<std::shared_ptr<anim::keyframed_set_t>>& sets, frame_t* root,
                         std::shared_ptr<anim::controller_t>& out, std::string& error) {
    // sets must not be empty, since front() is taken below; the loader calls this only when there
    // is at least one. A null root gives a count of 0.
    auto c = std::make_shared<anim::controller_t>(count_named_frames(root), std::uint32_t(sets.size()),
                                                  controller_tracks, controller_events);
    // From here each step is skipped once one has failed, so r still holds the first failure at
    // the end.
    result_t r = frame_register_named_matrices(root, *c);
    for (std::size_t i = 0; i < sets.size() && hr::succeeded(r); ++i) r = c->register_animation_set(sets[i]);
    if (hr::succeeded(r)) r = c->set_track_animation_set(0, sets.front());
    if (hr::succeeded(r)) r = c->set_track_enable(0, true);
    if (hr::succeeded(r)) r = c->set_track_weight(0, 1);
    if (hr::succeeded(r)) r = c->set_track_speed(0, 1);
    if (hr::succeeded(r)) r = c->set_track_enable(1, false);
    // The frames show the first pose before the first real step.
    if (hr::succeeded(r)) r = c->advance_time(0, nullptr);
    if (hr::failed(r)) {
        error = "the animation controller could not be set up";
        return r;
    }
    out = std::move(c);
    return hr::s_ok;
}

}  // namespace

// Runs in three stages: parse and decode, build the tree in file order, then set up the
// controller. root is set only at the end, so the caller never gets a partly built tree.
result_t load_mesh_hierarchy_from_x_in_memory(std::span<const std::uint8_t> file, std::uint32_t options,
                                              gpu::device_t& device, allocate_hierarchy_t& allocator,
                                              load_user_data_t* user_data, frame_t*& root,
                                              std::shared_ptr<anim::controller_t>& controller, std::string* error) {
    root = nullptr;
    controller.reset();
    std::string message;
    // On success this is not called, and the caller's error string keeps its old contents.
    const auto fail = [&](result_t r) {
        if (error) *error = message;
        return r;
    };

    // Everything the file holds is read and checked before the first record
    // is made.
    xfile::templates_t templates;
    xfile::document_t doc;
    if (const result_t r = xfile::load(templates, file, doc, message); hr::failed(r)) return fail(r);
    xmesh::scene_t scene;
    if (const result_t r = xmesh::decode_scene(doc, scene, message); hr::failed(r)) return fail(r);
    std::vector<std::shared_ptr<anim::keyframed_set_t>> sets;
    if (const result_t r = anim::load_animation_sets(doc, sets, message); hr::failed(r)) return fail(r);

    builder_t builder(options, device, allocator, user_data, message);
    frame_t* made_root = nullptr;
    frame_t** link = &made_root;
    // Separate cursors into the scene's two lists, while i runs over the document. A file with a
    // frame, a user data object and a bare mesh takes frames[0], user_data[0] and frames[1].
    std::size_t next_frame = 0, next_data = 0;
    result_t r = hr::s_ok;
    // The top-level frames and data in file order, as the scene keeps them.
    for (std::size_t i = 0; i < doc.count() && hr::succeeded(r); ++i) {
        const xfile::guid_t& t = doc.object(i).type();
        if (t == xfile::tid::frame() || t == xfile::tid::mesh()) {
            const xmesh::frame_t& f = scene.frames.at(next_frame++);
            frame_t* made = nullptr;
            r = builder.make_frame(f, made);
            if (hr::failed(r)) break;
            *link = made;
            link = &made->sibling;
            r = builder.fill_frame(f, *made);
        } else if (is_top_level_data(t)) {
            r = builder.top_level(scene.user_data.at(next_data++));
        }
    }
    // Waits for the whole tree, since the controller is given the addresses of the frames'
    // matrices.
    if (hr::succeeded(r) && !sets.empty()) r = make_controller(sets, made_root, controller, message);
    // The outcome of the cleanup is dropped so that the caller gets the result that ended the
    // load. made_root may still be null here, which frame_destroy accepts.
    if (hr::failed(r)) {
        controller.reset();
        (void)frame_destroy(made_root, allocator);
        return fail(r);
    }
    root = made_root;
    return hr::s_ok;
}

// Carries on past a failing destroy call so that the remaining records still reach the allocator,
// and returns the first failure. A null root gives success.
result_t frame_destroy(frame_t* root, allocate_hierarchy_t& allocator) {
    result_t first = hr::s_ok;
    const auto keep = [&](result_t r) {
        if (hr::failed(r) && hr::succeeded(first)) first = r;
    };
    visit_frames(root, [&](frame_t& f) {
        // next is read first, as the container may be gone after the call. The frame goes after
        // its containers, because its mesh_container field is the way to them.
        for (mesh_container_t* c = f.mesh_container; c;) {
            mesh_container_t* next = c->next;
            keep(allocator.destroy_mesh_container(c));
            c = next;
        }
        keep(allocator.destroy_frame(&f));
        return true;
    });
    return first;
}

// With duplicate names the order of visit_frames decides, so a sibling of the root wins over a
// child of it. An empty name matches the first unnamed frame.
frame_t* frame_find(frame_t* root, std::string_view name) {
    frame_t* found = nullptr;
    visit_frames(root, [&](frame_t& f) {
        if (f.name == name) found = &f;
        return !found;
    });
    return found;
}

// Hands over the address of each matrix, not a copy, so the frames must stay alive while the
// controller can write to them. The walk stops at the first failure and leaves earlier outputs
// registered.
result_t frame_register_named_matrices(frame_t* root, anim::controller_t& controller) {
    result_t r = hr::s_ok;
    visit_frames(root, [&](frame_t& f) {
        if (!f.name.empty()) r = controller.register_animation_output(f.name, &f.transformation);
        return hr::succeeded(r);
    });
    return r;
}

}  // namespace platform::mesh
