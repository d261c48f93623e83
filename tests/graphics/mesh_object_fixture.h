// Mesh objects made by hand: a strip of four vertices skinned by two bones
// (Hip moves vertices 0 and 1, L_ARM vertices 2 and 3) under a root frame,
// built through the loader's own allocator so containers are made as a
// load makes them.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "files/hresult_name.h"
#include "graphics/d3d_object.h"
#include "graphics/d3d_texture.h"
#include "graphics/graphics_fixture.h"
#include "graphics/mesh_files.h"
#include "graphics/skinning_pool.h"
#include "olib/log_stream.h"
#include "platform/mesh.h"
#include "platform/skin.h"

// Tests call make_object for a complete, bound and updated object, read its meshes back with
// vertices and colours, and look for logged failures in debug_lines. The lower builders,
// strip_mesh and strip_skin, also serve tests that need only a part.
class MeshObjectTest : public GraphicsTest {
protected:
    // Laid out as strip_fvf lays out a vertex, position at byte 0 and normal at byte 12, because
    // vertices are copied as raw bytes. A change to one needs the same change to the other.
    struct vertex_t {
        float x, y, z, nx, ny, nz;
    };
    static constexpr std::uint32_t strip_fvf = platform::gpu::fvf::xyz | platform::gpu::fvf::normal;

    void SetUp() override {
        GraphicsTest::SetUp();
        // The log keeps this lambda, and the lambda keeps the fixture's address, so TearDown has
        // to take it out before the fixture goes.
        orvik::LOG::set_debug_output([this](std::u16string_view line) { debug_lines += platform::text::utf16_to_utf8(std::u16string(line)); });
    }
    void TearDown() override {
        orvik::LOG::set_debug_output({});
        // Objects that a stopped test left behind are released here, before the base fixture is
        // torn down.
        graphics::ReleaseAllD3DObjects();
        // An ASSERT that fails between raising and lowering the nesting leaves it raised, and the
        // next test would then queue its skin jobs.
        graphics::MeshSkinningPool().nesting = 0;
        GraphicsTest::TearDown();
    }

    // Builds two faces that share the edge between vertices 1 and 2, each with its own material
    // number. With a format other than strip_fvf the normals are written only if it has them.
    std::shared_ptr<platform::mesh::mesh_t> strip_mesh(std::uint32_t fvf = strip_fvf) {
        std::shared_ptr<platform::mesh::mesh_t> m;
        EXPECT_EQ(platform::mesh::create_mesh_fvf(2, 4, platform::mesh::mesh_option::systemmem, fvf, device(), m),
                  platform::gpu::ok);
        // EXPECT does not stop the function, so a mesh that could not be made is handed back as
        // null instead of being locked.
        if (!m) return m;
        void* p = nullptr;
        EXPECT_EQ(m->lock_vertex_buffer(0, p), platform::gpu::ok);
        const std::uint32_t size = m->vertex_size();
        for (std::uint32_t v = 0; v < 4; ++v) {
            // v % 2 is x and v / 2 is y: vertex 2 stands at (0,1), vertex 3 at (1,1).
            const vertex_t vx{float(v % 2), float(v / 2), 0, 0, 0, -1};
            // The step from vertex to vertex is the mesh's own size, since a mesh with positions
            // only has 12 bytes a vertex and not 24.
            std::memcpy(static_cast<std::uint8_t*>(p) + v * size, &vx, sizeof(float) * 3);
            if (fvf & platform::gpu::fvf::normal)
                std::memcpy(static_cast<std::uint8_t*>(p) + v * size + 12, &vx.nx, sizeof(float) * 3);
        }
        EXPECT_EQ(m->unlock_vertex_buffer(), platform::gpu::ok);
        EXPECT_EQ(m->lock_index_buffer(0, p), platform::gpu::ok);
        const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        std::memcpy(p, indices, sizeof indices);
        EXPECT_EQ(m->unlock_index_buffer(), platform::gpu::ok);
        std::uint32_t* a = nullptr;
        EXPECT_EQ(m->lock_attribute_buffer(0, a), platform::gpu::ok);
        a[0] = 0;
        a[1] = 1;
        EXPECT_EQ(m->unlock_attribute_buffer(), platform::gpu::ok);
        // Comes last because it orders the faces by the attributes written just above.
        EXPECT_EQ(m->optimize_attribute_sort(nullptr, nullptr, nullptr, nullptr), platform::gpu::ok);
        return m;
    }

    // Each vertex follows one bone with weight 1, so nothing is blended and the skinned places can
    // be worked out by hand. The bone names must be exactly those of the frames in make_object, or
    // the bind fails.
    std::shared_ptr<platform::mesh::skin_info_t> strip_skin() {
        std::shared_ptr<platform::mesh::skin_info_t> skin;
        EXPECT_EQ(platform::mesh::create_skin_info_fvf(4, strip_fvf, 2, skin), platform::gpu::ok);
        const std::uint32_t hip[2] = {0, 1}, arm[2] = {2, 3};
        const float weights[2] = {1, 1};
        EXPECT_EQ(skin->set_bone_name(0, "Hip"), platform::gpu::ok);
        EXPECT_EQ(skin->set_bone_name(1, "L_ARM"), platform::gpu::ok);
        EXPECT_EQ(skin->set_bone_influence(0, 2, hip, weights), platform::gpu::ok);
        EXPECT_EQ(skin->set_bone_influence(1, 2, arm, weights), platform::gpu::ok);
        return skin;
    }

    static platform::mesh::x_material_t material(float r, std::string texture = {}) {
        platform::mesh::x_material_t m;
        m.material.diffuse = {r, 0.5f, 0.25f, 1};
        m.texture_filename = std::move(texture);
        return m;
    }

    // Root "Figure" with child "Hip" whose child is "L_ARM"; the container
    // "Body" sits on the root.
    graphics::D3DObject* make_object(bool skinned, std::vector<platform::mesh::x_material_t> materials = {},
                                     const graphics::MaterialNameList* names = nullptr,
                                     const std::u16string& path = u"fields\\Tree.x") {
        // The strip's faces use materials 0 and 1, so the default is two materials, told apart by
        // their red.
        if (materials.empty()) materials = {material(1), material(0)};
        auto* object = new graphics::D3DObject();
        // Set before the allocator gets the object, so that it is there when the materials are
        // read.
        object->path = path;
        graphics::AllocateHierarchy allocator(object, names);
        platform::mesh::frame_t *root = nullptr, *hip = nullptr, *arm = nullptr;
        EXPECT_EQ(allocator.create_frame("Figure", root), platform::gpu::ok);
        EXPECT_EQ(allocator.create_frame("Hip", hip), platform::gpu::ok);
        EXPECT_EQ(allocator.create_frame("L_ARM", arm), platform::gpu::ok);
        root->first_child = hip;
        hip->first_child = arm;
        // The skin has no offset to undo this step, so skinning raises vertices 2 and 3 by one.
        arm->transformation = platform::math::translation(0, 1, 0);
        platform::mesh::mesh_container_t* c = nullptr;
        // Three edges for each of two faces, all marked as having no neighbour.
        const std::vector<std::uint32_t> adjacency(6, platform::mesh::no_neighbour);
        EXPECT_EQ(allocator.create_mesh_container("Body", strip_mesh(), materials, adjacency,
                                                  skinned ? strip_skin() : nullptr, c),
                  platform::gpu::ok);
        root->mesh_container = c;
        object->root_frame = static_cast<graphics::D3DObjFrame*>(root);
        // Binding searches the whole tree by name, so it comes after the frames are linked. The
        // update then fills the combined matrices that the bones point to.
        EXPECT_EQ(graphics::BindBoneMatrices(object->root_frame), platform::gpu::ok);
        object->flags |= graphics::D3DObject::transform_changed;
        EXPECT_EQ(object->UpdateTransform(0), platform::gpu::ok);
        // The caller owns the one reference and gives it back with Release.
        return object;
    }

    // The narrow "%s: %s" failure line of an operation.
    static std::string failure_line(const char* operation, platform::gpu::result_t hr) {
        return std::string(operation) + ": " + HResultName(hr);
    }
    bool debug_logged(const char* operation, platform::gpu::result_t hr) const {
        // debug_lines grows through the whole test, so a line logged by any earlier step is found
        // as well.
        return debug_lines.find(failure_line(operation, hr)) != std::string::npos;
    }
    std::string debug_lines;

    template <typename T = vertex_t>
    static std::vector<T> vertices(platform::mesh::mesh_t& m) {
        // The list starts zeroed and takes the smaller of the two vertex sizes. A vertex that
        // gained a colour loses its extra bytes here, and one without a normal leaves the normal
        // at zero.
        std::vector<T> out(m.vertex_count());
        void* p = nullptr;
        EXPECT_EQ(m.lock_vertex_buffer(platform::gpu::lock::readonly, p), platform::gpu::ok);
        for (std::uint32_t v = 0; v < m.vertex_count(); ++v)
            std::memcpy(&out[v], static_cast<std::uint8_t*>(p) + v * m.vertex_size(), std::min<std::size_t>(sizeof(T), m.vertex_size()));
        EXPECT_EQ(m.unlock_vertex_buffer(), platform::gpu::ok);
        return out;
    }
    // The colour of every vertex (the mesh must have one).
    static std::vector<std::uint32_t> colours(platform::mesh::mesh_t& m) {
        const std::int32_t offset = graphics::FindVertexElement(m, platform::gpu::declusage::color, 0);
        EXPECT_GE(offset, 0);
        std::vector<std::uint32_t> out;
        void* p = nullptr;
        EXPECT_EQ(m.lock_vertex_buffer(platform::gpu::lock::readonly, p), platform::gpu::ok);
        // Without a colour element the offset is negative; the loop is then skipped and the list
        // comes back empty.
        for (std::uint32_t v = 0; offset >= 0 && v < m.vertex_count(); ++v) {
            std::uint32_t c;
            std::memcpy(&c, static_cast<std::uint8_t*>(p) + v * m.vertex_size() + offset, 4);
            out.push_back(c);
        }
        EXPECT_EQ(m.unlock_vertex_buffer(), platform::gpu::ok);
        return out;
    }
};
