// Loading an X file as a hierarchy: the records the allocator makes and how
// they are linked, the user data in its three places, the device meshes with
// their attribute tables and skins, the controller's first pose, the same
// result from every form of the file, the 32-bit index refusal, and nothing
// left alive after a failure at any step.
#include "platform/mesh_hierarchy.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "common/xfile_writer.h"
#include "gpu_test_fixture.h"
#include "platform/animation.h"
#include "platform/mesh.h"
#include "platform/skin.h"

namespace gpu_test {
namespace {

namespace pm = platform::mesh;
namespace xf = platform::xfile;
using platform::hr::result_t;

// Adds nothing to the base. The recorder news and deletes frames as this exact type, so the
// static_cast in destroy_frame is valid just for pointers that create_frame handed out.
struct test_frame_t : pm::frame_t {};
struct test_container_t : pm::mesh_container_t {};

// One user-data call: where it came from and what it carried.
struct user_call_t {
    std::string place;  // "top", "frame <name>" or "mesh <name>"
    xf::guid_t type;
    std::vector<std::uint8_t> data;
};

// Makes plain records, keeps count of those alive, records the user data,
// and refuses the n-th call of either interface when asked.
class recorder_t : public pm::allocate_hierarchy_t, public pm::load_user_data_t {
public:
    // Compared with calls in refuse(). The count is already at least 1 at the first comparison, so
    // 0 never matches.
    int fail_at = 0;  // 1-based; 0 never
    // One sequence over both creators and the three user-data calls, refused ones included;
    // destroying does not count. After a complete load it is therefore the number of points at
    // which a load can be made to fail.
    int calls = 0;
    // Frames and containers share the set as untyped addresses. Records go in through the derived
    // pointer and come out through the base pointer, which match because the derived types add no
    // members and have a single base.
    std::set<void*> alive;
    // Grows over successive loads, since load() does not clear it. A test that loads more than
    // once and reads it has to clear it or replace the recorder.
    std::vector<user_call_t> user;

    // Refusal comes before the allocation, so a refused call has nothing to free and leaves out
    // untouched.
    result_t create_frame(std::string_view name, pm::frame_t*& out) override {
        if (refuse()) return platform::hr::e_outofmemory;
        auto* f = new test_frame_t;
        f->name = std::string(name);
        alive.insert(f);
        out = f;
        return platform::hr::s_ok;
    }
    // The materials and adjacency arrive as spans, which own nothing, so they are copied into the
    // record for the tests to read after the load. The mesh and skin are held by shared_ptr and
    // live at least as long as the container.
    result_t create_mesh_container(std::string_view name, const std::shared_ptr<pm::mesh_t>& mesh,
                                   std::span<const pm::x_material_t> materials, std::span<const std::uint32_t> adjacency,
                                   const std::shared_ptr<pm::skin_info_t>& skin_info,
                                   pm::mesh_container_t*& out) override {
        if (refuse()) return platform::hr::e_outofmemory;
        auto* c = new test_container_t;
        c->name = std::string(name);
        c->mesh = mesh;
        c->materials.assign(materials.begin(), materials.end());
        c->adjacency.assign(adjacency.begin(), adjacency.end());
        c->skin_info = skin_info;
        alive.insert(c);
        out = c;
        return platform::hr::s_ok;
    }
    // Erasing from alive before the delete gives the check: erase returns 0 for a record that is
    // already gone or was not made here, and the expectation reports it.
    result_t destroy_frame(pm::frame_t* frame) override {
        EXPECT_EQ(alive.erase(frame), 1u) << "destroyed twice or never made";
        delete static_cast<test_frame_t*>(frame);
        return platform::hr::s_ok;
    }
    result_t destroy_mesh_container(pm::mesh_container_t* container) override {
        EXPECT_EQ(alive.erase(container), 1u) << "destroyed twice or never made";
        delete static_cast<test_container_t*>(container);
        return platform::hr::s_ok;
    }
    result_t load_top_level_data(const xf::guid_t& type, std::span<const std::uint8_t> data) override {
        return record("top", type, data);
    }
    // The frame must still be alive here and already carry its name, because the recorded place is
    // built from it: data inside frame A is stored as "frame A".
    result_t load_frame_child_data(pm::frame_t* frame, const xf::guid_t& type,
                                   std::span<const std::uint8_t> data) override {
        EXPECT_TRUE(alive.count(frame));
        return record("frame " + frame->name, type, data);
    }
    result_t load_mesh_child_data(pm::mesh_container_t* container, const xf::guid_t& type,
                                  std::span<const std::uint8_t> data) override {
        EXPECT_TRUE(alive.count(container));
        return record("mesh " + container->name, type, data);
    }

private:
    // The increment comes first, so calls are numbered from 1. With fail_at 3, calls 1 and 2 pass,
    // call 3 is refused and call 4 would pass again: one refusal per recorder.
    bool refuse() { return ++calls == fail_at; }
    // Refuses with e_fail where the two creators use e_outofmemory, so a caller can tell which
    // kind of call stopped the load. The bytes are copied, as the span is just a view of the
    // loader's data.
    result_t record(std::string place, const xf::guid_t& type, std::span<const std::uint8_t> data) {
        if (refuse()) return platform::hr::e_fail;
        user.push_back({std::move(place), type, {data.begin(), data.end()}});
        return platform::hr::s_ok;
    }
};

// Falls back to the current directory when the variable is not set. Binary mode keeps line endings
// and non-text bytes as they are. A missing file is reported but not fatal here: the result is an
// empty string.
std::string read_fixture(const char* name) {
    const char* folder = std::getenv("HALVORINE_TEST_DATA");
    std::ifstream in(std::string(folder ? folder : ".") + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A view, not a copy, so the string must outlive its use. A temporary passed straight to load() is
// fine, as it lives until the full expression ends.
std::span<const std::uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

xf::guid_t guid(const char* text) { return *xf::parse_guid(text); }

// A vertex of the figure: position and normal.
struct figure_vertex_t {
    // Laid over the locked vertex buffer by a cast, so the order and the 24-byte size must match
    // the xyz and normal format that the test checks first.
    float x, y, z, nx, ny, nz;
};

// Holds one loaded hierarchy at a time. root is a raw pointer whose records go back through rec,
// so rec must remain the recorder that made them until destroy() has run.
class hierarchy_fixture : public gpu_fixture {
protected:
    // The hierarchy goes first, so its containers let go of their device meshes before the base
    // fixture takes its own state down.
    void TearDown() override {
        destroy();
        gpu_fixture::TearDown();
    }
    // Frees the earlier result and its message first, so root, controller and error speak for this
    // load alone. The recorder serves as allocator and as user-data loader, which puts both kinds
    // of call in one count.
    result_t load(std::string_view file, std::uint32_t options = pm::mesh_option::managed) {
        destroy();
        error.clear();
        return pm::load_mesh_hierarchy_from_x_in_memory(bytes(file), options, *device, rec, &rec, root, controller, &error);
    }
    // May be called repeatedly: a null root skips the freeing. The check on alive runs either way,
    // so it also catches records that a failed load left behind without giving a root.
    void destroy() {
        if (root) {
            EXPECT_EQ(pm::frame_destroy(root, rec), platform::hr::s_ok);
        }
        root = nullptr;
        controller.reset();
        EXPECT_TRUE(rec.alive.empty());
    }

    // Everything a load gives, as text: frames with matrices, containers
    // with their materials, vertex bytes, indices, attribute tables,
    // adjacency and bones, then the user data and the pose half a second in.
    std::string describe() {
        // Call once per load. The advance below moves the pose, so a second call would print other
        // matrices. Sixteen matrix values per frame and six significant digits make two loads
        // comparable as plain strings.
        std::ostringstream o;
        o.precision(6);
        describe(root, 0, o);
        for (const auto& u : rec.user) {
            o << "user " << u.place << " " << xf::guid_text(u.type);
            for (auto b : u.data) o << " " << int(b);
            o << "\n";
        }
        if (controller) {
            // Time is measured from the state the load left, so two descriptions agree here just
            // when both controllers start alike and hold the same keys.
            EXPECT_EQ(controller->advance_time(0.5, nullptr), platform::hr::s_ok);
            o << "after 0.5 s\n";
            describe(root, 0, o);
        }
        return o.str();
    }
    // Walks siblings in the loop and children by recursion. One more leading space per level keeps
    // a child from reading like a sibling in the text. A null frame prints nothing, which ends the
    // recursion.
    void describe(pm::frame_t* f, int depth, std::ostringstream& o) {
        for (; f; f = f->sibling) {
            o << std::string(depth, ' ') << "frame " << f->name;
            // Values under 1e-6 print as plain 0, so rounding residue and negative zero do not
            // make equal poses differ as text.
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) o << " " << (std::fabs(f->transformation.m[r][c]) < 1e-6f ? 0 : f->transformation.m[r][c]);
            o << "\n";
            for (auto* c = f->mesh_container; c; c = c->next) describe(*c, o);
            describe(f->first_child, depth + 1, o);
        }
    }
    void describe(pm::mesh_container_t& c, std::ostringstream& o) {
        pm::mesh_t& m = *c.mesh;
        o << "mesh " << c.name << " fvf " << m.fvf() << " vertices";
        void* p = nullptr;
        EXPECT_EQ(m.lock_vertex_buffer(lock::readonly, p), ok);
        // Prints the buffer byte by byte, so vertices must agree to the last bit, unlike the
        // rounded floats elsewhere. Six vertices of 24 bytes give 144 numbers.
        for (std::uint32_t i = 0; i < m.vertex_count() * m.vertex_size(); ++i) o << " " << int(static_cast<std::uint8_t*>(p)[i]);
        EXPECT_EQ(m.unlock_vertex_buffer(), ok);
        o << " indices";
        for (auto i : indices(m)) o << " " << i;
        o << " table";
        for (const auto& r : table(m))
            o << " " << r.attrib_id << ":" << r.face_start << "+" << r.face_count << "/" << r.vertex_start << "+" << r.vertex_count;
        o << " adjacency";
        for (auto a : c.adjacency) o << " " << a;
        for (const auto& mat : c.materials)
            o << " material " << mat.material.diffuse.r << "," << mat.material.diffuse.g << "," << mat.material.diffuse.b << ","
              << mat.material.diffuse.a << " " << mat.material.power << " " << mat.material.specular.r << " "
              << mat.material.emissive.b << " '" << mat.texture_filename << "'";
        if (c.skin_info)
            for (std::uint32_t b = 0; b < c.skin_info->num_bones(); ++b) {
                // The count sizes both arrays before bone_influence fills them; the two run in
                // parallel, v[i] the vertex and w[i] its weight.
                const std::uint32_t n = c.skin_info->num_bone_influences(b);
                std::vector<std::uint32_t> v(n);
                std::vector<float> w(n);
                EXPECT_EQ(c.skin_info->bone_influence(b, v.data(), w.data()), ok);
                o << " bone " << c.skin_info->bone_name(b) << " offset y " << c.skin_info->bone_offset_matrix(b)->m[3][1];
                for (std::uint32_t i = 0; i < n; ++i) o << " " << v[i] << "@" << w[i];
            }
        o << "\n";
    }
    static std::vector<std::uint32_t> indices(pm::mesh_t& m) {
        // The cast widens before the multiplication, so a large face count cannot wrap in 32 bits.
        std::vector<std::uint32_t> out(std::size_t(m.face_count()) * 3);
        void* p = nullptr;
        EXPECT_EQ(m.lock_index_buffer(lock::readonly, p), ok);
        // The index width follows the mesh's own options. Reading 16-bit indices as 32-bit ones
        // would join pairs of them and run past the end of the buffer.
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = m.options() & pm::mesh_option::bits32 ? static_cast<std::uint32_t*>(p)[i] : static_cast<std::uint16_t*>(p)[i];
        EXPECT_EQ(m.unlock_index_buffer(), ok);
        return out;
    }
    // Asks twice: a null array yields the count, then the sized array is filled. With no ranges
    // the second call is skipped, since an empty vector's data() may be null.
    static std::vector<pm::attribute_range_t> table(const pm::mesh_t& m) {
        std::uint32_t n = 0;
        EXPECT_EQ(m.attribute_table(nullptr, &n), ok);
        std::vector<pm::attribute_range_t> out(n);
        if (n) {
            EXPECT_EQ(m.attribute_table(out.data(), nullptr), ok);
        }
        return out;
    }

    recorder_t rec;
    pm::frame_t* root = nullptr;
    std::shared_ptr<platform::anim::controller_t> controller;
    std::string error;
};

TEST_F(hierarchy_fixture, SkinnedFigureLoadsWithFramesMeshSkinUserDataAndAnimation) {
    const std::string figure = read_fixture("figure.x");
    ASSERT_EQ(load(figure), platform::hr::s_ok) << error;

    // Figure > Hip > L_ARM, and the mesh Body on Figure.
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name, "Figure");
    EXPECT_EQ(root->sibling, nullptr);
    ASSERT_NE(root->first_child, nullptr);
    pm::frame_t* hip = root->first_child;
    EXPECT_EQ(hip->name, "Hip");
    EXPECT_EQ(hip->sibling, nullptr);
    ASSERT_NE(hip->first_child, nullptr);
    pm::frame_t* arm = hip->first_child;
    EXPECT_EQ(arm->name, "L_ARM");
    EXPECT_EQ(arm->first_child, nullptr);
    EXPECT_EQ(pm::frame_find(root, "L_ARM"), arm);
    EXPECT_EQ(pm::frame_find(root, "Arm"), nullptr);  // exact names only
    EXPECT_EQ(hip->mesh_container, nullptr);

    ASSERT_NE(root->mesh_container, nullptr);
    pm::mesh_container_t& body = *root->mesh_container;
    EXPECT_EQ(body.next, nullptr);
    EXPECT_EQ(body.name, "Body");
    ASSERT_EQ(body.materials.size(), 2u);
    EXPECT_FLOAT_EQ(body.materials[0].material.diffuse.r, 0.8f);
    EXPECT_FLOAT_EQ(body.materials[1].material.diffuse.b, 0.9f);
    EXPECT_FLOAT_EQ(body.materials[1].material.power, 8.0f);
    EXPECT_FLOAT_EQ(body.materials[1].material.specular.g, 0.2f);
    EXPECT_EQ(body.materials[0].texture_filename, "");

    pm::mesh_t& mesh = *body.mesh;
    EXPECT_EQ(mesh.fvf(), fvf::xyz | fvf::normal);
    EXPECT_EQ(mesh.vertex_count(), 6u);
    EXPECT_EQ(mesh.face_count(), 4u);
    EXPECT_FALSE(mesh.options() & pm::mesh_option::bits32);
    const auto ranges = table(mesh);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].attrib_id, 0u);
    EXPECT_EQ(ranges[0].face_count, 2u);
    EXPECT_EQ(ranges[1].attrib_id, 1u);
    // Range 1 starts where the two faces of range 0 end, so the four faces lie sorted by
    // attribute.
    EXPECT_EQ(ranges[1].face_start, 2u);
    EXPECT_EQ(indices(mesh), (std::vector<std::uint32_t>{0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5}));
    // The strip: each face meets the one before and after it, across the
    // edges the file's corners give.
    EXPECT_EQ(body.adjacency, (std::vector<std::uint32_t>{pm::no_neighbour, 1, pm::no_neighbour, 0, 2, pm::no_neighbour,
                                                          pm::no_neighbour, 3, 1, 2, pm::no_neighbour, pm::no_neighbour}));
    void* p = nullptr;
    ASSERT_EQ(mesh.lock_vertex_buffer(lock::readonly, p), ok);
    const auto* v = static_cast<const figure_vertex_t*>(p);
    EXPECT_FLOAT_EQ(v[5].x, 0.25f);
    EXPECT_FLOAT_EQ(v[5].y, 2.0f);
    EXPECT_FLOAT_EQ(v[5].nz, -1.0f);
    ASSERT_EQ(mesh.unlock_vertex_buffer(), ok);

    ASSERT_NE(body.skin_info, nullptr);
    pm::skin_info_t& skin = *body.skin_info;
    ASSERT_EQ(skin.num_bones(), 2u);
    EXPECT_STREQ(skin.bone_name(0), "Hip");
    EXPECT_STREQ(skin.bone_name(1), "L_ARM");
    EXPECT_EQ(skin.fvf(), mesh.fvf());
    // Row 3 holds the translation. The offset of -1 in y is the opposite of the arm frame's own
    // +1, checked further down.
    EXPECT_FLOAT_EQ(skin.bone_offset_matrix(1)->m[3][1], -1.0f);
    std::vector<std::uint32_t> vs(4);
    std::vector<float> ws(4);
    ASSERT_EQ(skin.num_bone_influences(1), 4u);
    ASSERT_EQ(skin.bone_influence(1, vs.data(), ws.data()), ok);
    EXPECT_EQ(vs, (std::vector<std::uint32_t>{2, 3, 4, 5}));
    EXPECT_FLOAT_EQ(ws[0], 0.5f);

    // The top-level transform and event table in file order, then the
    // material names as the mesh's child.
    ASSERT_EQ(rec.user.size(), 3u);
    EXPECT_EQ(rec.user[0].place, "top");
    EXPECT_EQ(rec.user[0].type, guid("DC2BED6E-02A4-41C5-98E9-A38269DE0459"));
    EXPECT_EQ(rec.user[0].data.size(), 9u * 4);
    EXPECT_EQ(rec.user[1].place, "top");
    EXPECT_EQ(rec.user[1].type, guid("46787183-A277-4CCB-B4FB-FA4ECA5676F6"));
    EXPECT_EQ(rec.user[1].data.size(), 5u + 4 + 4 + 2 * 12);  // "walk" and its NUL, playback, count, two events
    // The string constructor stops at the first NUL, so it takes just the leading name out of the
    // 37 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.user[1].data.data())), "walk");
    EXPECT_EQ(rec.user[2].place, "mesh Body");
    EXPECT_EQ(rec.user[2].type, guid("DC475F64-B932-4f21-95D2-9254B8D0157D"));
    // A little-endian 32-bit count of 2, then each name with its NUL: 4 + 5 + 4 = 13 bytes with no
    // padding.
    const std::vector<std::uint8_t> names{2, 0, 0, 0, 'b', 'o', 'd', 'y', 0, 'a', 'r', 'm', 0};
    EXPECT_EQ(rec.user[2].data, names);

    // "walk" on track 0, nothing on track 1; the arm at its first pose,
    // then a quarter second on, halfway to its 45 degrees about z.
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->animation_set_count(), 1u);
    ASSERT_NE(controller->animation_set(0), nullptr);
    EXPECT_EQ(controller->animation_set(0)->name(), "walk");
    EXPECT_EQ(controller->track_animation_set(0), controller->animation_set(0));
    EXPECT_EQ(controller->track_animation_set(1), nullptr);
    platform::anim::track_desc_t t0, t1;
    ASSERT_EQ(controller->track_desc(0, t0), platform::hr::s_ok);
    ASSERT_EQ(controller->track_desc(1, t1), platform::hr::s_ok);
    EXPECT_TRUE(t0.enable);
    EXPECT_FLOAT_EQ(t0.weight, 1.0f);
    EXPECT_FLOAT_EQ(t0.speed, 1.0f);
    EXPECT_FALSE(t1.enable);
    EXPECT_EQ(controller->max_tracks(), 2u);
    EXPECT_EQ(controller->max_outputs(), 3u);
    // Nothing has advanced the controller yet, so this pose comes from the load itself.
    EXPECT_FLOAT_EQ(arm->transformation.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(arm->transformation.m[3][1], 1.0f);
    ASSERT_EQ(controller->advance_time(0.25, nullptr), platform::hr::s_ok);
    // Half of 45 degrees is 22.5, or pi/8: cosine about 0.9239 and sine about 0.3827. The sine is
    // compared without its sign, so either direction of turn passes.
    const float quarter = std::cos(3.14159265f / 8);
    EXPECT_NEAR(arm->transformation.m[0][0], quarter, 1e-4f);
    EXPECT_NEAR(std::fabs(arm->transformation.m[0][1]), std::sin(3.14159265f / 8), 1e-4f);
    EXPECT_FLOAT_EQ(arm->transformation.m[3][1], 1.0f);
    // Frames the set does not animate keep the file's matrices.
    EXPECT_FLOAT_EQ(hip->transformation.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(hip->transformation.m[0][1], 0.0f);
}

TEST_F(hierarchy_fixture, EveryFormOfTheFigureLoadsTheSame) {
    const std::string text = read_fixture("figure.x");
    xf::templates_t templates;
    xf::document_t doc;
    std::string parse_error;
    ASSERT_EQ(xf::load(templates, bytes(text), doc, parse_error), platform::hr::s_ok) << parse_error;
    const std::vector<std::string> own{"ObjectTransform", "AnimationEvent", "AnimationEventTable", "MeshMaterialName"};
    const std::string binary = xfile_writer::to_binary(templates, doc, own, false);
    const std::string wide = xfile_writer::to_binary(templates, doc, own, true);

    ASSERT_EQ(load(text), platform::hr::s_ok) << error;
    const std::string expected = describe();
    // These two finds guard the comparison: without bones or an animated pose in the expected
    // text, equal descriptions would prove little.
    EXPECT_NE(expected.find("bone L_ARM"), std::string::npos);
    EXPECT_NE(expected.find("after 0.5 s"), std::string::npos);
    const struct {
        const char* form;
        std::string file;
    } forms[] = {{"binary", binary}, {"binary, 64-bit floats", wide}, {"compressed", xfile_writer::compress(binary)},
                 {"compressed text", xfile_writer::compress(text)}};
    for (const auto& f : forms) {
        // Otherwise the next description would list the earlier load's three user-data calls ahead
        // of its own and differ from the expected text.
        rec.user.clear();
        ASSERT_EQ(load(f.file), platform::hr::s_ok) << f.form << ": " << error;
        EXPECT_EQ(describe(), expected) << f.form;
    }
}

// A mesh of `vertices` vertices along x, with faces over every vertex.
std::string big_mesh(std::uint32_t vertices) {
    // Needs at least three vertices, because vertices - 3 below is unsigned and would wrap.
    std::string s = "xof 0303txt 0032\nMesh Big {\n" + std::to_string(vertices) + ";\n";
    char line[64];
    for (std::uint32_t i = 0; i < vertices; ++i) {
        std::snprintf(line, sizeof line, "%u.0;0.0;0.0;%s", i, i + 1 < vertices ? ",\n" : ";\n");
        s += line;
    }
    // Rounds up, so left-over vertices get a face too: 65,536 vertices give 21,846 faces, as
    // 21,845 would reach just 65,535 of them.
    const std::uint32_t faces = (vertices + 2) / 3;
    s += std::to_string(faces) + ";\n";
    for (std::uint32_t f = 0; f < faces; ++f) {
        // Pulls the last face back inside the range. For 65,537 vertices, face 21,845 would start
        // at 65,535 but starts at 65,534 and ends on 65,536, the last vertex.
        const std::uint32_t a = std::min(f * 3, vertices - 3);
        std::snprintf(line, sizeof line, "3;%u,%u,%u;%s", a, a + 1, a + 2, f + 1 < faces ? ",\n" : ";\n");
        s += line;
    }
    return s + "}\n";
}

TEST_F(hierarchy_fixture, MeshNeedingThirtyTwoBitIndicesIsRefusedUnlessAskedFor) {
    // 65,536 vertices still fit 16-bit indices.
    ASSERT_EQ(load(big_mesh(65536)), platform::hr::s_ok) << error;
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->mesh_container->mesh->options() & pm::mesh_option::bits32);
    EXPECT_EQ(indices(*root->mesh_container->mesh).back(), 65535u);

    // One vertex more makes the highest index 65,536, which is 2 to the 16th and no longer fits in
    // 16 bits.
    const std::string big = big_mesh(65537);
    EXPECT_EQ(load(big), invalid_call);
    EXPECT_EQ(root, nullptr);
    EXPECT_TRUE(rec.alive.empty());
    EXPECT_NE(error.find("\"Big\""), std::string::npos) << error;
    EXPECT_NE(error.find("65537"), std::string::npos) << error;
    EXPECT_NE(error.find("32-bit indices"), std::string::npos) << error;

    ASSERT_EQ(load(big, pm::mesh_option::managed | pm::mesh_option::bits32), platform::hr::s_ok) << error;
    ASSERT_NE(root, nullptr);
    // The top-level mesh sits in an unnamed frame of its own.
    EXPECT_EQ(root->name, "");
    pm::mesh_t& m = *root->mesh_container->mesh;
    EXPECT_TRUE(m.options() & pm::mesh_option::bits32);
    EXPECT_EQ(m.vertex_count(), 65537u);
    const auto idx = indices(m);
    EXPECT_EQ(std::vector<std::uint32_t>(idx.end() - 3, idx.end()), (std::vector<std::uint32_t>{65534, 65535, 65536}));
}

TEST_F(hierarchy_fixture, FailureAtAnyCallLeavesNothingAlive) {
    const std::string figure = read_fixture("figure.x");
    ASSERT_EQ(load(figure), platform::hr::s_ok) << error;
    // Valid as the total because the fixture is new for each test and has loaded once; a second
    // load would add to the same count.
    const int total = rec.calls;
    EXPECT_EQ(total, 3 + 1 + 3);  // three frames, one container, three user data
    // Must come before rec is replaced: a new recorder has an empty alive set and would report
    // these records as never made.
    destroy();
    for (int n = 1; n <= total; ++n) {
        // Restarts the count and empties the lists. Assigning keeps the object's address, and root
        // is null by now, so no record is orphaned.
        rec = recorder_t{};
        rec.fail_at = n;
        const result_t r = load(figure);
        // Either code may come back, depending on whether call n was a creator or a user-data
        // call.
        EXPECT_TRUE(r == platform::hr::e_outofmemory || r == platform::hr::e_fail) << "call " << n;
        EXPECT_EQ(root, nullptr) << "call " << n;
        EXPECT_EQ(controller, nullptr) << "call " << n;
        EXPECT_FALSE(error.empty()) << "call " << n;
        EXPECT_TRUE(rec.alive.empty()) << "call " << n << " left " << rec.alive.size();
    }
}

// Two top-level frames and a top-level mesh, children in file order, a
// frame's own data, and a mesh whose tangents only a declaration holds.
constexpr std::string_view static_file = R"(xof 0303txt 0032
template Marker { <6B0E8A52-0C41-4A5F-9C0B-3B9E3F2D7A11> DWORD value; }
Frame A {
 FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 5.0,0.0,0.0,1.0;; }
 Frame A1 { }
 Marker { 7; }
 Frame A2 { Frame A21 { } }
}
Frame B { }
Mesh Tangents {
 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;
 1; 3; 0, 1, 2;;
 DeclData { 1; 2; 0; 6; 0;; 9; 1065353216, 0, 0, 1065353216, 0, 0, 1065353216, 0, 0; }
}
)";

TEST_F(hierarchy_fixture, FramesLinkInFileOrderAndDeclarationMeshesKeepTheirElements) {
    ASSERT_EQ(load(static_file), platform::hr::s_ok) << error;
    // The file has no animation, so a successful load gives no controller.
    EXPECT_EQ(controller, nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name, "A");
    EXPECT_FLOAT_EQ(root->transformation.m[3][0], 5.0f);
    ASSERT_NE(root->first_child, nullptr);
    EXPECT_EQ(root->first_child->name, "A1");
    ASSERT_NE(root->first_child->sibling, nullptr);
    // The Marker between A1 and A2 in the file does not break the sibling chain.
    EXPECT_EQ(root->first_child->sibling->name, "A2");
    EXPECT_EQ(pm::frame_find(root, "A21"), root->first_child->sibling->first_child);
    ASSERT_NE(root->sibling, nullptr);
    EXPECT_EQ(root->sibling->name, "B");
    pm::frame_t* holder = root->sibling->sibling;
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->name, "");
    EXPECT_EQ(holder->sibling, nullptr);
    // One entry alone: the transform matrix and the mesh's DeclData are taken in by the loader and
    // not handed on as user data.
    ASSERT_EQ(rec.user.size(), 1u);
    EXPECT_EQ(rec.user[0].place, "frame A");
    EXPECT_EQ(rec.user[0].data, (std::vector<std::uint8_t>{7, 0, 0, 0}));

    ASSERT_NE(holder->mesh_container, nullptr);
    pm::mesh_t& m = *holder->mesh_container->mesh;
    EXPECT_EQ(holder->mesh_container->skin_info, nullptr);
    EXPECT_EQ(m.fvf(), 0u);  // no format holds a tangent
    vertex_element_t decl[max_decl_length];
    ASSERT_EQ(m.declaration(decl), ok);
    EXPECT_EQ(decl[1].usage, declusage::tangent);
    // The tangent follows the three position floats, 12 bytes, and with its own three floats makes
    // a vertex of six; hence the steps of 6 in the reads below.
    EXPECT_EQ(decl[1].offset, 12u);
    EXPECT_TRUE(is_decl_end(decl[2]));
    void* p = nullptr;
    ASSERT_EQ(m.lock_vertex_buffer(lock::readonly, p), ok);
    const auto* f = static_cast<const float*>(p);
    EXPECT_FLOAT_EQ(f[6 + 0], 1.0f);  // vertex 1's x
    EXPECT_FLOAT_EQ(f[6 + 3], 1.0f);  // and its tangent
    ASSERT_EQ(m.unlock_vertex_buffer(), ok);
}

TEST_F(hierarchy_fixture, BadFilesFailBeforeAnythingIsMade) {
    const struct {
        const char* what;
        std::string_view file;
    } cases[] = {
        {"not an X file", "hello"},
        {"a face past the vertices", "xof 0303txt 0032\nFrame F { Mesh M { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3; 0, 1, 9;; } }\n"},
        {"a bad key type", "xof 0303txt 0032\nFrame F { }\nAnimationSet S { Animation { { F } AnimationKey { 9; 1; 0; 3; 0.0, 0.0, 0.0;;; } } }\n"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(platform::hr::failed(load(c.file))) << c.what;
        EXPECT_EQ(root, nullptr) << c.what;
        EXPECT_EQ(controller, nullptr) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // Stricter than checking alive: a record made and then destroyed would still count. The
        // third case has a valid frame ahead of its bad key, so the load must find the error
        // before its first callback.
        EXPECT_EQ(rec.calls, 0) << c.what;
    }
}

}  // namespace
}  // namespace gpu_test
