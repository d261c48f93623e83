// Placed models: sharing objects and their draw records, which records are
// drawn, culling against the camera and fog, pass and layer walks, the
// global clock, the sorted draw's order and placements, cull reversal.
#include "graphics/model.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>

#include "app/d3d_application.h"
#include "graphics/skinning_pool.h"
#include "graphics_fixture.h"
#include "olib/graphics_services.h"
#include "olib/service.h"
#include "platform/mesh.h"

namespace {

namespace gpu = platform::gpu;
namespace math = platform::math;
using graphics::CModel;
using graphics::D3DObject;
using graphics::MeshDrawRecord;
using platform::math::matrix_t;
using platform::math::vector3_t;

// What the test material hook gives each material: pass, layer, mask.
struct material_setting_t {
    // By default a material lies on layer 0 of pass 1 and is drawn under any mask that has bit 0.
    std::int32_t pass = 1, layer = 0;
    std::uint32_t mask = 1;
};
// One row for each material, and a count of hook calls that shows how often records were built.
struct hook_table_t {
    std::vector<material_setting_t> settings;
    int calls = 0;
};

// The context is the number given to Attach, here the address of the test's table. A material
// without a row makes at() throw, so a table needs a row for each material that has faces.
graphics::hresult_t TableHook(CModel*, graphics::D3DObjFrame*, graphics::D3DObjMeshContainer*, MeshDrawRecord* record,
                              std::uintptr_t context) {
    auto* table = reinterpret_cast<hook_table_t*>(context);
    ++table->calls;
    const material_setting_t& s = table->settings.at(std::size_t(record->material));
    record->pass = s.pass;
    record->layer = s.layer;
    record->mask = s.mask;
    return gpu::ok;
}

// Every phase-1 call of the draw hook: the model and the layer drawn, and
// the world transform in place at that moment.
struct drawn_t {
    CModel* model;
    std::int32_t layer;
    float world_x;
};
// Global because the draw hook is a plain function; SetUp empties it before each test.
std::vector<drawn_t> hook_calls;
std::int32_t RecordingHook(CModel* model, std::int32_t phase, std::int32_t, std::int32_t layer, std::uint32_t,
                           std::uintptr_t, void*) {
    // The x of the world translation tells which placement was on the device. The answer 0 lets
    // the draw go on.
    if (phase == 1) hook_calls.push_back({model, layer, orvik::graphic::DeviceCache().world.m[3][0]});
    return 0;
}

// Gives each test a fixed camera, an open scene and TableHook as the material hook. A test builds
// objects with make_object, attaches models to them by name, and counts the draw calls that
// follow.
class ModelTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        hook_calls.clear();
        // The clock and the material hook are shared by the whole process, so they are set afresh
        // for each test.
        graphics::Global3DClock() = 0;
        graphics::SetMaterialHook(TableHook);
        // A camera at the origin looking down +z; near 1, far 100.
        shell::D3D_SetViewport({0, 0, 256, 256, 0, 1});
        shell::SetViewLookAt({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
        shell::SetProjectionFov(std::numbers::pi_v<float> / 4, 1, 1, 100);
        // Works on the viewport, view and projection set above, so it has to follow them.
        shell::UpdateCameraDerived();
        ASSERT_EQ(device().begin_scene(), gpu::ok);
    }
    void TearDown() override {
        (void)device().end_scene();
        // Gives back the fixture's own references. Models local to a test are gone by now and have
        // released theirs.
        for (D3DObject* o : objects_) o->Release();
        graphics::SetMaterialHook(nullptr);
        GraphicsTest::TearDown();
    }

    // An object by hand, registered as `name`: one frame with one
    // container whose mesh has a quad (two faces) per listed material, each
    // a unit square at z = 0; `materials` can exceed the quads, leaving
    // materials without faces.
    D3DObject* make_object(const char16_t* name, std::uint32_t quads, std::uint32_t materials) {
        // The new object's first reference belongs to objects_. Two models attached to it
        // therefore make a count of 3, and it outlives them both.
        auto* object = new D3DObject();
        objects_.push_back(object);
        auto* frame = new graphics::D3DObjFrame();
        auto* container = new graphics::D3DObjMeshContainer();
        frame->mesh_container = container;
        object->root_frame = frame;
        EXPECT_EQ(platform::mesh::create_mesh_fvf(quads * 2, quads * 4, platform::mesh::mesh_option::systemmem,
                                                  gpu::fvf::xyz, device(), container->mesh),
                  gpu::ok);
        auto& mesh = *container->mesh;
        std::vector<vector3_t> vertices;
        std::vector<std::uint16_t> indices;
        std::vector<std::uint32_t> attributes;
        for (std::uint32_t q = 0; q < quads; ++q) {
            // Quads stand two apart: quad 0 covers x 0 to 1 and quad 1 covers 2 to 3, so two quads
            // span 0 to 3.
            const float x = float(q) * 2;
            vertices.insert(vertices.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}, {x + 1, 1, 0}});
            // First vertex of this quad. Quad 1 starts at 4 and gets the faces 4 6 5 and 5 6 7.
            const auto b = std::uint16_t(q * 4);
            indices.insert(indices.end(), {b, std::uint16_t(b + 2), std::uint16_t(b + 1), std::uint16_t(b + 1),
                                           std::uint16_t(b + 2), std::uint16_t(b + 3)});
            // Both faces of a quad take its number as their material.
            attributes.insert(attributes.end(), {q, q});
        }
        void* p = nullptr;
        EXPECT_EQ(mesh.lock_vertex_buffer(0, p), gpu::ok);
        std::memcpy(p, vertices.data(), vertices.size() * sizeof(vector3_t));
        EXPECT_EQ(mesh.unlock_vertex_buffer(), gpu::ok);
        EXPECT_EQ(mesh.lock_index_buffer(0, p), gpu::ok);
        std::memcpy(p, indices.data(), indices.size() * 2);
        EXPECT_EQ(mesh.unlock_index_buffer(), gpu::ok);
        std::uint32_t* a = nullptr;
        EXPECT_EQ(mesh.lock_attribute_buffer(0, a), gpu::ok);
        std::copy(attributes.begin(), attributes.end(), a);
        EXPECT_EQ(mesh.unlock_attribute_buffer(), gpu::ok);
        EXPECT_EQ(mesh.optimize_attribute_sort(nullptr, nullptr, nullptr, nullptr), gpu::ok);
        // Done apart from the mesh, so the number of materials need not match the number of quads.
        container->materials.resize(materials);
        // Registering the name is what lets Attach find the object without a file on disk.
        EXPECT_EQ(object->SetName(name), gpu::ok);
        return object;
    }

    static matrix_t at(float x, float y, float z) { return math::translation(x, y, z); }
    // The device counts on without a reset, so tests compare the value before and after a draw.
    std::uint64_t draws() { return device().stats().draw_calls; }

    std::vector<D3DObject*> objects_;
};

// Objects are looked up by file name without directory or case: "fields\Box.X" and "other/box.x"
// both give the object registered as "box.x". The draw records hang on the object's container, so
// the second model finds them ready.
TEST_F(ModelTest, AStaticObjectIsSharedWithOneSetOfDrawRecords) {
    hook_table_t table{{{1, 0, 1}}};
    D3DObject* box = make_object(u"box.x", 1, 1);
    {
        CModel first, second;
        ASSERT_EQ(first.Attach(u"fields\\Box.X", reinterpret_cast<std::uintptr_t>(&table), nullptr, false), gpu::ok);
        ASSERT_EQ(second.Attach(u"other/box.x", reinterpret_cast<std::uintptr_t>(&table), nullptr, false), gpu::ok);
        EXPECT_EQ(first.object, box);
        EXPECT_EQ(second.object, box);
        // One reference is the fixture's, and each model holds one.
        EXPECT_EQ(box->reference_count, 3);
        EXPECT_EQ(table.calls, 1) << "the records are built once, by the first model";
        const auto* container = box->root_frame->container();
        EXPECT_EQ(container->draw_record_users, 1);
        ASSERT_EQ(container->draw_records.size(), 1u);
        // The two faces name six corners, but each vertex is listed once.
        EXPECT_EQ(container->draw_records[0].vertex_list, (std::vector<std::uint16_t>{0, 1, 2, 3}));
        const vector3_t c = container->draw_records[0].centre;
        EXPECT_FLOAT_EQ(c.x, 0.5f);
        EXPECT_FLOAT_EQ(c.y, 0.5f);
        ASSERT_TRUE(box->model_record);
        // Half the diagonal of a unit square, about 0.707.
        EXPECT_FLOAT_EQ(box->model_record->radius, std::sqrt(2.0f) / 2);
        // The only material lies on layer 0, which makes 0 the highest layer of pass 1.
        EXPECT_EQ(graphics::GetPassMaxLayer(1), 0);
        // A new attach releases the object it held.
        ASSERT_EQ(second.Attach(u"box.x", reinterpret_cast<std::uintptr_t>(&table), nullptr, false), gpu::ok);
        // The model gave back one reference and took another on the same object, so the count is
        // unchanged.
        EXPECT_EQ(box->reference_count, 3);
    }
    // Both models are gone, and the fixture's reference is left.
    EXPECT_EQ(box->reference_count, 1);
    EXPECT_EQ(graphics::GetPassMaxLayer(1), -1) << "the maxima follow the models that are left";
}

// Sets the mask before it fails, so the mask shows which records the build reached.
graphics::hresult_t FailOnSecond(CModel*, graphics::D3DObjFrame*, graphics::D3DObjMeshContainer*,
                                 MeshDrawRecord* record, std::uintptr_t) {
    record->mask = 1;
    return record->material == 1 ? gpu::e_fail : gpu::ok;
}

// An error from the hook is passed on by Attach, but the object stays attached with its bounds and
// destroy hook in place.
TEST_F(ModelTest, AFailingMaterialHookStopsTheBuildButTheModelStaysPlaced) {
    graphics::SetMaterialHook(FailOnSecond);
    D3DObject* box = make_object(u"box.x", 3, 3);
    CModel model;
    // FailOnSecond ignores its context, so 0 will do here; TableHook would need a table.
    EXPECT_EQ(model.Attach(u"box.x", 0, nullptr, false), gpu::e_fail);
    EXPECT_EQ(model.object, box);
    const auto& records = box->root_frame->container()->draw_records;
    EXPECT_EQ(records[1].mask, 1u);
    EXPECT_EQ(records[2].mask, 0u) << "the build stopped at the failing material";
    ASSERT_TRUE(box->model_record);
    // Three quads span x 0 to 5, so the middle is 2.5. Bounds taken only from the records that
    // were built would lie further left.
    EXPECT_FLOAT_EQ(box->model_record->centre.x, 2.5f) << "the bounds cover the whole mesh";
    EXPECT_NE(box->destroy_hook, nullptr);
}

// With row vectors the left matrix acts first. The object's scaling therefore comes before the
// attach matrix, and the move by 7 in Z is not doubled.
TEST_F(ModelTest, AnAttachMatrixFollowsTheObjectsBaseMatrix) {
    hook_table_t table{{{1, 0, 1}}};
    D3DObject* box = make_object(u"box.x", 1, 1);
    box->base_matrix = math::scaling(2, 2, 2);
    CModel model;
    const matrix_t attach = at(0, 0, 7);
    ASSERT_EQ(model.Attach(u"box.x", reinterpret_cast<std::uintptr_t>(&table), &attach, false), gpu::ok);
    EXPECT_EQ(model.base_matrix, math::scaling(2, 2, 2) * attach);
    EXPECT_EQ(model.SetMatrix(at(1, 0, 0)), box);
    EXPECT_EQ(box->world_matrix, model.base_matrix * at(1, 0, 0));
    // The frames still hold matrices made from the old world matrix; the flag marks them as due
    // for an update.
    EXPECT_TRUE(box->flags & D3DObject::frames_changed);
}

TEST_F(ModelTest, AFailedLoadLeavesTheModelDetached) {
    CModel model;
    EXPECT_TRUE(gpu::failed(model.Attach(u"models\\missing.x", 0, nullptr, false)));
    EXPECT_EQ(model.object, nullptr);
    EXPECT_FALSE(model.IsVisible());
    // A model without an object draws nothing and reports no error, so callers need not check for
    // one first.
    EXPECT_EQ(model.DrawPass(1, 0, ~0u, 0), gpu::ok);
}

TEST_F(ModelTest, WithoutAMaterialHookTheRecordsAreNeverDrawnAndTheLogSaysSo) {
    graphics::SetMaterialHook(nullptr);
    // Clears what has been reported so far, so that a report made by an earlier test cannot keep
    // this one out of the log.
    orvik::service::forget_reports();
    make_object(u"box.x", 1, 1);
    CModel model;
    // The placement is kept in the model, so it can be set before there is an object.
    model.SetMatrix(at(0, 0, 10));
    ASSERT_EQ(model.Attach(u"box.x", 0, nullptr, false), gpu::ok);
    const auto& record = model.object->root_frame->container()->draw_records.at(0);
    // Without the hook the mask stays 0, which shares no bit with any draw mask, not even ~0u.
    EXPECT_EQ(record.mask, 0u);
    EXPECT_EQ(record.pass, 1);
    const auto before = draws();
    EXPECT_EQ(graphics::DrawModelsOfPass(1, INT_MAX, ~0u, 0), 0);
    EXPECT_EQ(draws(), before);
    EXPECT_NE(log_utf8().find("Service not installed: material hook, call build draw records."), std::string::npos);
}

// A record is drawn when it has faces, lies on the pass asked for, shares a bit with the mask, and
// its layer is the one asked for or INT_MAX stands for all layers.
TEST_F(ModelTest, OnlyRecordsWithFacesAMaskBitThePassAndTheLayerAreDrawn) {
    // Material 0 is drawn; 1 has mask 0; 2 is on layer 1; 3 on pass 2; 4
    // has the right pass and mask but no faces.
    hook_table_t table{{{1, 0, 1}, {1, 0, 0}, {1, 1, 1}, {2, 0, 1}, {1, 0, 1}}};
    // Four quads for five materials, so material 4 has no faces.
    make_object(u"box.x", 4, 5);
    CModel model;
    model.SetMatrix(at(0, 0, 10));
    ASSERT_EQ(model.Attach(u"box.x", reinterpret_cast<std::uintptr_t>(&table), nullptr, false), gpu::ok);
    const auto& records = model.object->root_frame->container()->draw_records;
    ASSERT_EQ(records.size(), 5u);
    EXPECT_TRUE(records[4].vertex_list.empty());
    EXPECT_EQ(table.calls, 4) << "a record without vertices is not given to the hook";

    // Each row changes one condition. The mask of the second, 2, has no bit in common with the
    // materials' mask of 1; INT_MAX in the fourth adds material 2 on layer 1 to material 0.
    struct row_t {
        std::int32_t pass, layer;
        std::uint32_t mask;
        std::uint64_t expected;
    } rows[] = {
        {1, 0, ~0u, 1},       // material 0 only
        {1, 0, 2, 0},         // no shared mask bit
        {1, 1, ~0u, 1},       // material 2
        {1, INT_MAX, ~0u, 2}, // layers 0 and 1
        {2, 0, ~0u, 1},       // material 3
        {3, INT_MAX, ~0u, 0}, // nothing on pass 3
    };
    for (const row_t& row : rows) {
        const auto before = draws();
        EXPECT_EQ(model.DrawPass(row.pass, row.layer, row.mask, 0), gpu::ok);
        EXPECT_EQ(draws() - before, row.expected) << "pass " << row.pass << " layer " << row.layer;
    }
}

// A model is tested by its bounding sphere, here with a radius of about 0.707. At z 100.5 its
// front is at about 99.8, within the far distance of 100; at 102 the front is at about 101.3 and
// it is culled.
TEST_F(ModelTest, ModelsOutsideTheDepthRangeTheFogOrTheScreenAreCulled) {
    hook_table_t table{{{1, 0, 1}}};
    make_object(u"box.x", 1, 1);
    CModel model;
    ASSERT_EQ(model.Attach(u"box.x", reinterpret_cast<std::uintptr_t>(&table), nullptr, false), gpu::ok);
    auto fog = [&](bool on, float end) {
        std::uint32_t bits;
        // A render state is a 32-bit integer, so the fog end is passed as the bits of the float
        // and not as a rounded number.
        std::memcpy(&bits, &end, 4);
        device().set_render_state(gpu::rs::fogenable, on ? 1 : 0);
        device().set_render_state(gpu::rs::fogend, bits);
    };
    // The fog end counts only while fog is on: z 50 is hidden by a fog end of 20 with fog and
    // visible without.
    struct row_t {
        const char* what;
        vector3_t place;
        bool fog_on;
        float fog_end;
        bool visible;
    } rows[] = {
        {"ahead", {0, 0, 10}, false, 0, true},
        {"just past far", {0, 0, 102}, false, 0, false},
        {"touching far", {0, 0, 100.5f}, false, 0, true},
        {"behind the camera", {0, 0, -5}, false, 0, false},
        {"past the fog end", {0, 0, 50}, true, 20, false},
        {"before the fog end", {0, 0, 10}, true, 20, true},
        {"fog end with fog off", {0, 0, 50}, false, 20, true},
        {"far to the side", {500, 0, 10}, false, 0, false},
        {"far below", {0, -500, 10}, false, 0, false},
    };
    for (const row_t& row : rows) {
        fog(row.fog_on, row.fog_end);
        // One model is moved from row to row, so each result depends on its placement and the fog
        // alone.
        model.SetMatrix(at(row.place.x, row.place.y, row.place.z));
        EXPECT_EQ(model.IsVisible(), row.visible) << row.what;
        const auto before = draws();
        EXPECT_EQ(graphics::DrawModelsOfPass(1, INT_MAX, ~0u, 0), 0);
        // DrawModelsOfPass must apply the same test as IsVisible.
        EXPECT_EQ(draws() - before, row.visible ? 1u : 0u) << row.what;
    }
}

// The two materials lie on layers 0 and 2. Layer 1 is empty but is still walked, which is why
// three hook calls go with only two draws.
TEST_F(ModelTest, DrawModelsOfPassWalksTheLayersOfThePassInOrder) {
    hook_table_t table{{{1, 0, 1}, {1, 2, 1}}};
    make_object(u"box.x", 2, 2);
    CModel model, hidden;
    for (CModel* m : {&model, &hidden}) {
        m->SetMatrix(at(0, 0, 10));
        m->draw_hook = RecordingHook;
        ASSERT_EQ(m->Attach(u"box.x", reinterpret_cast<std::uintptr_t>(&table), nullptr, false), gpu::ok);
    }
    // The second model shares the object but is switched off, so it must reach neither the hook
    // nor the device.
    hidden.flags &= ~CModel::drawn;
    EXPECT_EQ(graphics::GetPassMaxLayer(1), 2);
    EXPECT_EQ(graphics::GetPassMaxLayer(0), -1);
    // A pass number outside the range is answered like an empty pass.
    EXPECT_EQ(graphics::GetPassMaxLayer(32), -1);

    // Pass 0 has no layer, so the walk ends before any model is asked.
    auto before = draws();
    EXPECT_EQ(graphics::DrawModelsOfPass(0, INT_MAX, ~0u, 0), 0);
    EXPECT_EQ(draws(), before);
    EXPECT_TRUE(hook_calls.empty()) << "a pass whose maximum is -1 reaches no model";

    before = draws();
    EXPECT_EQ(graphics::DrawModelsOfPass(1, INT_MAX, ~0u, 0), 0);
    EXPECT_EQ(draws() - before, 2u);
    ASSERT_EQ(hook_calls.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hook_calls[i].model, &model);
        EXPECT_EQ(hook_calls[i].layer, i);
    }
}

// The cull mode found on the device when the callback last ran.
std::uint32_t cull_seen = 0;
// Stands in for the draw of one record and reads the state that the draw would have used.
std::int32_t SeeCullMode(CModel*, graphics::D3DObjFrame*, graphics::D3DObjMeshContainer*, MeshDrawRecord*,
                         std::uintptr_t) {
    (void)shell::GetD3DDevice()->get_render_state(gpu::rs::cullmode, cull_seen);
    return 1;  // drawn here
}

// The flag changes the device's cull mode only while the model is drawn. Clockwise and
// counter-clockwise change places, none stays none, and the caller's setting is back afterwards.
TEST_F(ModelTest, ReversedCullingSwapsClockwiseAndCounterClockwiseOnly) {
    hook_table_t table{{{1, 0, 1}}};
    make_object(u"box.x", 1, 1);
    CModel model;
    model.SetMatrix(at(0, 0, 10));
    ASSERT_EQ(model.Attach(u"box.x", reinterpret_cast<std::uintptr_t>(&table), nullptr, false), gpu::ok);
    // Put straight into the record, which the attach has built by now.
    model.object->root_frame->container()->draw_records[0].draw_callback = SeeCullMode;
    const std::pair<std::uint32_t, std::uint32_t> rows[] = {
        {gpu::cull::cw, gpu::cull::ccw}, {gpu::cull::ccw, gpu::cull::cw}, {gpu::cull::none, gpu::cull::none}};
    for (auto [set, seen] : rows) {
        device().set_render_state(gpu::rs::cullmode, set);
        model.flags |= CModel::cull_reversed;
        const auto before = draws();
        EXPECT_EQ(model.DrawPass(1, 0, ~0u, 0), gpu::ok);
        EXPECT_EQ(draws(), before) << "a draw callback that returns non-zero replaces the draw";
        EXPECT_EQ(cull_seen, seen);
        std::uint32_t after = 0;
        (void)device().get_render_state(gpu::rs::cullmode, after);
        // The swapped mode must not leak into what is drawn next.
        EXPECT_EQ(after, set);
        model.flags &= ~CModel::cull_reversed;
        EXPECT_EQ(model.DrawPass(1, 0, ~0u, 0), gpu::ok);
        EXPECT_EQ(cull_seen, set);
    }
}

// All four models share one object, whose world matrix can hold only one placement at a time. The
// sorted draw has to set each model's own placement again before its piece, and the recorded x
// values show that it does.
TEST_F(ModelTest, TheSortedDrawGoesDeepestFirstEachPieceWithItsOwnPlacement) {
    hook_table_t table{{{1, 0, 1}}};
    make_object(u"box.x", 1, 1);
    // Shared by all four; near and far2 at the same depth keep list order.
    CModel near_model, far_model, far2_model, middle_model;
    const std::pair<CModel*, vector3_t> placements[] = {
        {&near_model, {-1, 0, 5}}, {&far_model, {1, 0, 40}}, {&far2_model, {-2, 0, 40}}, {&middle_model, {2, 0, 20}}};
    for (auto [m, p] : placements) {
        m->SetMatrix(at(p.x, p.y, p.z));
        m->draw_hook = RecordingHook;
        ASSERT_EQ(m->Attach(u"box.x", reinterpret_cast<std::uintptr_t>(&table), nullptr, false), gpu::ok);
    }
    // If the models did not share the object, the placements below would come out right without
    // any care in the draw.
    ASSERT_EQ(near_model.object, far_model.object);
    const auto before = draws();
    EXPECT_EQ(graphics::DrawModelsSorted(false, 1, INT_MAX, ~0u, 0), 0);
    EXPECT_EQ(draws() - before, 4u);
    ASSERT_EQ(hook_calls.size(), 4u);
    // Depth 40 comes first, then 20, then 5. The two at 40 keep the order in which the models were
    // attached.
    const std::pair<CModel*, float> expected[] = {{&far_model, 1}, {&far2_model, -2}, {&middle_model, 2}, {&near_model, -1}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(hook_calls[i].model, expected[i].first) << i;
        EXPECT_FLOAT_EQ(hook_calls[i].world_x, expected[i].second) << i;
    }
}

// Non-zero in phase 1 means that nothing is drawn; other phases get 0 and pass unchanged.
std::int32_t SkipEverything(CModel*, std::int32_t phase, std::int32_t, std::int32_t, std::uint32_t, std::uintptr_t,
                            void*) {
    return phase == 1;
}

TEST_F(ModelTest, ADrawHookThatAnswersNonZeroSkipsTheModelOrThePiece) {
    hook_table_t table{{{1, 0, 1}}};
    make_object(u"box.x", 1, 1);
    CModel model;
    model.SetMatrix(at(0, 0, 10));
    model.draw_hook = SkipEverything;
    ASSERT_EQ(model.Attach(u"box.x", reinterpret_cast<std::uintptr_t>(&table), nullptr, false), gpu::ok);
    // The count is taken once for both ways of drawing, DrawPass and the sorted draw, so neither
    // may add a call.
    const auto before = draws();
    EXPECT_EQ(model.DrawPass(1, 0, ~0u, 0), gpu::ok);
    EXPECT_EQ(graphics::DrawModelsSorted(true, 1, 0, ~0u, 0), 0);
    EXPECT_EQ(draws(), before);
}

}  // namespace

namespace {

// The scaled step of each update callback, emptied before each row.
std::vector<double> steps_seen;
graphics::hresult_t SeeStep(CModel*, graphics::D3DObjFrame*, graphics::D3DObjMeshContainer*, MeshDrawRecord*,
                            std::uintptr_t, double scaled_step) {
    steps_seen.push_back(scaled_step);
    return gpu::ok;
}

// On its own clock a model advances by step times speed. On the global clock it advances by the
// distance to that clock, but not below zero, and then takes over the global time even when that
// sets it back.
TEST_F(ModelTest, AModelOnTheGlobalClockNeverAdvancesBackwards) {
    hook_table_t table{{{1, 0, 1}, {1, 0, 0}}};
    make_object(u"box.x", 2, 2);
    CModel model;
    ASSERT_EQ(model.Attach(u"box.x", reinterpret_cast<std::uintptr_t>(&table), nullptr, false), gpu::ok);
    auto& records = model.object->root_frame->container()->draw_records;
    records[0].update_callback = SeeStep;
    records[1].update_callback = SeeStep;  // mask 0: shares no bit with the update mask
    // The speed scales the step given to the callbacks, so a distance of 2 on the global clock
    // arrives as 4.
    model.speed = 2;

    // The clock carries over, so the rows must stay in order. From 0, 0.5 × 2 gives 1; the global
    // 3 is then 2 ahead, giving 4; the global 1 lies behind, giving 0; and 1.25 is 0.25 ahead,
    // giving 0.5.
    struct row_t {
        bool global;
        double global_clock, step, clock_after, scaled_step;
    } rows[] = {
        {false, 0, 0.5, 1.0, 1.0},  // own clock: step × speed
        {true, 3, 0.5, 3.0, 4.0},   // 2 s behind the global clock: advance 2
        {true, 1, 0.5, 1.0, 0.0},   // ahead of it: advance 0, the clock follows the global one
        {true, 1.25, 9, 1.25, 0.5}, // the step itself is ignored
    };
    for (const row_t& row : rows) {
        steps_seen.clear();
        graphics::Global3DClock() = row.global_clock;
        model.flags = row.global ? (model.flags | CModel::follows_global_clock)
                                 : (model.flags & ~CModel::follows_global_clock);
        EXPECT_EQ(model.UpdateFrames(row.step, 0), gpu::ok);
        EXPECT_DOUBLE_EQ(model.clock, row.clock_after);
        // Both records have the callback, but the second has mask 0, so one call is right.
        ASSERT_EQ(steps_seen.size(), 1u);
        EXPECT_DOUBLE_EQ(steps_seen[0], row.scaled_step);
        // After the update the mask of the walk is back to all bits.
        EXPECT_EQ(graphics::CurrentModelWalk().update_mask, 0xFFFFFFFFu);
    }
}

TEST_F(ModelTest, TheBoundingBoxOfAHierarchyIsInWorldSpace) {
    D3DObject* box = make_object(u"box.x", 2, 2);  // x 0..3, y 0..1, z 0
    box->root_frame->transformation = at(10, 0, 5);
    // The frame was moved by hand, so its combined matrix must be worked out before the box can
    // use it.
    graphics::UpdateFrameMatrices(box->root_frame, matrix_t::identity());
    // An inverted box, so the first point replaces both corners. The function extends the box it
    // is given and does not clear it.
    vector3_t lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    ASSERT_EQ(graphics::ComputeBoundingBoxMesh(box->root_frame, lo, hi), gpu::ok);
    EXPECT_EQ(lo, (vector3_t{10, 0, 5}));
    // The mesh's far corner (3,1,0) moved by (10,0,5).
    EXPECT_EQ(hi, (vector3_t{13, 1, 5}));
    // Merged into what is given.
    lo = {-1, -1, -1};
    ASSERT_EQ(graphics::ComputeBoundingBoxMesh(box->root_frame, lo, hi), gpu::ok);
    // The corner that was passed in lies below the mesh, so it stays.
    EXPECT_EQ(lo, (vector3_t{-1, -1, -1}));
    EXPECT_EQ(log_utf8().find("ComputeBoundingBoxMesh: warning."), std::string::npos);
}

}  // namespace

namespace {

// A static text X file: one frame carrying a quad of two materials.
constexpr const char* quad_file = R"(xof 0303txt 0032
Frame Board {
 FrameTransformMatrix {
  1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0;;
 }
 Mesh Quad {
  4;
  0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;, 1.0; 1.0; 0.0;;
  2;
  3;0,2,1;, 3;1,2,3;;
  MeshMaterialList {
   2; 2; 0, 1;
   Material { 1.0; 1.0; 1.0; 1.0;; 1.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
   Material { 0.5; 0.5; 0.5; 1.0;; 1.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
  }
 }
}
)";

// Runs the same checks on objects loaded from real X files, which are written to disk first. That
// covers the loader, duplicates of animated objects, and the release of objects that no fixture
// list holds.
class ModelFileTest : public ModelTest {
protected:
    std::u16string write_text(const std::string& name, std::string_view text) {
        return write_file(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    std::u16string write_figure() {
        // Copies the animated figure from the test data directory, whose environment variable must
        // be set when the tests run.
        std::ifstream in(std::string(std::getenv("HALVORINE_TEST_DATA")) + "/figure.x", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that could not be opened reads as empty text, and this reports it here and not as
        // a puzzling load error later.
        EXPECT_FALSE(text.empty());
        return write_text("figure.x", text);
    }
};

// An object without an animation controller has no state of its own for each model, so models of
// the same file share it unless a copy is forced.
TEST_F(ModelFileTest, AStaticFileIsLoadedOnceAndSharedByItsModels) {
    hook_table_t table{{{1, 0, 1}, {1, 1, 1}}};
    const std::u16string path = write_text("board.x", quad_file);
    // Taken before the first attach, so the counts below include only what this test loads.
    const auto objects_before = graphics::LiveD3DObjectCount();
    {
        CModel first, second;
        ASSERT_EQ(first.Attach(path.c_str(), reinterpret_cast<std::uintptr_t>(&table), nullptr, false), gpu::ok);
        ASSERT_NE(first.object, nullptr);
        EXPECT_EQ(first.object->controller, nullptr);
        // There is no such file; the attach succeeds because the name matches, without directory
        // or case, an object that is already loaded.
        ASSERT_EQ(second.Attach(u"elsewhere\\BOARD.X", reinterpret_cast<std::uintptr_t>(&table), nullptr, false),
                  gpu::ok);
        EXPECT_EQ(second.object, first.object);
        EXPECT_EQ(graphics::LiveD3DObjectCount(), objects_before + 1);
        EXPECT_EQ(table.calls, 2) << "one record per material, built once";
        EXPECT_EQ(graphics::GetPassMaxLayer(1), 1);

        // Forced, even a static object gets its own copy.
        CModel own;
        // Attached after the hook count was checked, because its own copy builds records of its
        // own.
        ASSERT_EQ(own.Attach(path.c_str(), reinterpret_cast<std::uintptr_t>(&table), nullptr, true), gpu::ok);
        EXPECT_NE(own.object, first.object);

        first.SetMatrix(at(0, 0, 10));
        second.SetMatrix(at(0, 0, 20));
        // Kept out of the count below, which is to cover only the two sharing models.
        own.flags &= ~CModel::drawn;
        const auto before = draws();
        EXPECT_EQ(graphics::DrawModelsOfPass(1, INT_MAX, ~0u, 0), 0);
        // The quad's two materials lie on layers 0 and 1, so each model draws twice.
        EXPECT_EQ(draws() - before, 4u) << "two models, two layers of one piece each";
    }
    EXPECT_EQ(graphics::LiveD3DObjectCount(), objects_before) << "the last model released the object";
}

// Only its address matters: the test checks who holds the callback and never needs it to do
// anything.
void NoteEvent(const char*, D3DObject*, const void*, std::uintptr_t) {}

// An animated object carries its own controller and pose, so a second model gets a duplicate. The
// event callback and its argument belong to the first model's object and must not be copied.
TEST_F(ModelFileTest, AnAnimatedFileGivesEachModelItsOwnObject) {
    hook_table_t table{{{1, 0, 1}, {1, 0, 1}}};
    const std::u16string path = write_figure();
    CModel first, second;
    ASSERT_EQ(first.Attach(path.c_str(), reinterpret_cast<std::uintptr_t>(&table), nullptr, false), gpu::ok);
    ASSERT_NE(first.object, nullptr);
    ASSERT_NE(first.object->controller, nullptr);
    // Set before the second attach, as only then could the duplicate have picked it up.
    first.object->event_callback = NoteEvent;
    first.object->event_callback_argument = 7;
    ASSERT_EQ(second.Attach(path.c_str(), reinterpret_cast<std::uintptr_t>(&table), nullptr, false), gpu::ok);
    ASSERT_NE(second.object, nullptr);
    EXPECT_NE(second.object, first.object);
    EXPECT_NE(second.object->controller, first.object->controller);
    EXPECT_EQ(second.object->event_callback, nullptr);
    EXPECT_EQ(second.object->event_callback_argument, 0u);
    EXPECT_EQ(first.object->event_callback, NoteEvent);
    EXPECT_TRUE(second.object->model_record) << "a duplicate builds records of its own";

    // Skinned and updated, each draws.
    first.SetMatrix(at(0, 0, 10));
    second.SetMatrix(at(0, 0, 12));
    // Each model is advanced by itself, which works because neither the frames nor the controller
    // are shared.
    EXPECT_EQ(first.UpdateFrames(0.1, 0), gpu::ok);
    EXPECT_EQ(second.UpdateFrames(0.1, 0), gpu::ok);
    const auto before = draws();
    EXPECT_EQ(graphics::DrawModelsSorted(false, 1, 0, ~0u, 0), 0);
    // Two models with two pieces each.
    EXPECT_EQ(draws() - before, 4u);
}

TEST_F(ModelFileTest, SkinningQueuedDuringTheModelUpdateIsFlushedBeforeTheDraw) {
    hook_table_t table{{{1, 0, 1}, {1, 0, 1}}};
    const std::u16string path = write_figure();
    CModel model;
    ASSERT_EQ(model.Attach(path.c_str(), reinterpret_cast<std::uintptr_t>(&table), nullptr, false), gpu::ok);
    model.SetMatrix(at(0, 0, 10));
    auto& pool = graphics::MeshSkinningPool();
    // Raised by hand as a full update of all models would do it, so that UpdateFrames queues the
    // skin job and does not run it at once.
    ++graphics::SkinningNestingCounter();
    EXPECT_EQ(model.UpdateFrames(0.25, 0), gpu::ok);
    --graphics::SkinningNestingCounter();
    EXPECT_TRUE(pool.JobsPending()) << "the skinned container went to the workers";
    // The draw has to flush the queue first, or it would use vertices that the workers are still
    // writing.
    EXPECT_EQ(model.DrawPass(1, 0, ~0u, 0), gpu::ok);
    EXPECT_FALSE(pool.JobsPending());
}

// The release destroys the objects even though a model still refers to one. Each model's pointer
// has to be cleared at the same time, or its destructor would release an object that no longer
// exists.
TEST_F(ModelFileTest, TheDeviceReleaseLeavesModelsDetached) {
    hook_table_t table{{{1, 0, 1}, {1, 0, 1}}};
    const std::u16string path = write_text("board.x", quad_file);
    CModel model;
    ASSERT_EQ(model.Attach(path.c_str(), reinterpret_cast<std::uintptr_t>(&table), nullptr, false), gpu::ok);
    graphics::ReleaseAllD3DObjects();
    EXPECT_EQ(model.object, nullptr);
    // The count can be exactly zero because this test loads from a file and leaves objects_ empty.
    EXPECT_EQ(graphics::LiveD3DObjectCount(), 0u);
    EXPECT_FALSE(model.IsVisible());
}

}  // namespace
