// Field material drawing: which passes see a piece, the cull order of its
// draws, depth-only draws, animation frames, scrolling layers, facing, fur
// shells, the fade of see-through pieces and the water pick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "app/d3d_application.h"
#include "graphics/field_material.h"
#include "graphics/field_render.h"
#include "graphics/model.h"
#include "mesh_object_fixture.h"
#include "olib/field_services.h"

namespace {

namespace gpu = platform::gpu;
namespace mesh = platform::mesh;
namespace math = platform::math;
using graphics::CModel;
using graphics::D3DObject;
using graphics::D3DObjMeshContainer;
using graphics::FieldLoadContext;
using graphics::MeshDrawRecord;
using platform::math::matrix_t;
using platform::math::vector3_t;

// Records what the device held each time a piece's draw began: the states
// of the draw routine are read first (depth test), so a failure seam that
// never fails sees every draw.
struct draw_observer_t {
    // Filled only while a field effect exists. Entry 0 belongs to the piece's own draw, and the
    // entries after it belong to the shells in drawing order.
    std::vector<float> fur_alpha, fur_length;
    // One entry for each observed draw, copied from the application's world matrix and not read
    // back from the device, so observing never triggers another device read.
    std::vector<matrix_t> world;
};

// The fur technique of a fixture field effect: its shader is not what is
// looked at, only the values set for each shell.
constexpr const char* fur_effect = R"(effect 1
param float FurAlpha 0
param float FurLength 0
param bool FurEnable false
param bool MultiEnable false
param texture DecaleTex
param texture NormalMap
technique FurMap
pass P0
vertex
void main() { gl_Position = clip_position(vec4(a_position.xyz, 1.0)); }
end vertex
fragment
void main() { frag_colour = vec4(1.0, 1.0, 1.0, FurAlpha); }
end fragment
)";

// Fixture that attaches a small strip mesh as a field model and calls its records' draw routines
// directly. Tests change a record's mask, pass or extension between draws, then judge the outcome
// by draw counts, pixels, device states or the values noted by observe(). The scene opened in
// SetUp stays open until TearDown.
class FieldMaterialDrawTest : public MeshObjectTest {
protected:
    void SetUp() override {
        MeshObjectTest::SetUp();
        data_ = platform::text::utf8_to_utf16((home_ / "data").string()) + u"/";
        auto& d = device();
        ASSERT_EQ(d.begin_scene(), gpu::ok);
        d.set_render_state(gpu::rs::lighting, 0);
        // With the depth test off, draw order alone decides which triangle shows. Both triangles
        // of two_sided_mesh lie at z = 0.5, so the cull tests depend on this.
        d.set_render_state(gpu::rs::zenable, 0);
        d.set_render_state(gpu::rs::alphablendenable, 0);
        // Stage 0 passes the vertex colour through and ignores the texture, so a pixel read back
        // is exactly the colour of the triangle drawn last.
        d.set_texture_stage_state(0, gpu::tss::colorop, gpu::top::selectarg1);
        d.set_texture_stage_state(0, gpu::tss::colorarg1, gpu::ta::diffuse);
        d.set_texture_stage_state(0, gpu::tss::alphaop, gpu::top::selectarg1);
        d.set_texture_stage_state(0, gpu::tss::alphaarg1, gpu::ta::diffuse);
        // With three identity transforms a vertex position is already a clip position, which lets
        // two_sided_mesh give its corners in clip space. Going through the shell also sets the
        // application's copy of the world matrix.
        for (const std::uint32_t t : {gpu::ts::world, gpu::ts::view, gpu::ts::projection})
            shell::D3D_SetTransform(t, matrix_t::identity());
    }
    void TearDown() override {
        // The hook from observe() refers to a local of the test body, which is gone by now. It has
        // to be removed before anything below reads a device state.
        device().set_get_failure({});
        graphics::FieldShared().pass_flags = 0;
        if (holder_) {
            graphics::FieldShared().field_effect = nullptr;
            // The shared pointer is cleared first so that nothing reaches the effect through it.
            // End is called only when a test stopped with this effect still current; a completed
            // fur draw has already ended it.
            if (graphics::CurrentEffect() == holder_->effect) holder_->effect->End();
            holder_->effect->Release();
            holder_.reset();
        }
        // Models go before the objects they are attached to, and both go before the base fixture
        // takes the device down.
        for (CModel* m : models_) m->Release();
        for (D3DObject* o : objects_) o->Release();
        device().end_scene();
        MeshObjectTest::TearDown();
    }

    // The fixture's strip placed as "Tree.x" and attached with the text;
    // material 0 is face 0 of the strip (x + y ≤ 1 in the plane z = 0).
    CModel* attach(const std::string& text, std::vector<mesh::x_material_t> materials = {}) {
        // Without materials of its own a test gets two white textures. The pictures must be on
        // disk before Attach runs, because that is when they are loaded.
        if (materials.empty()) {
            for (const char* name : {"a.png", "b.png"})
                write_picture(name, 2, 2, [](std::uint32_t, std::uint32_t) { return 0xFFFFFFFFu; });
            materials = {material(1, "a.png"), material(0, "b.png")};
        }
        // The object carries the full path below the data folder as well as the bare name set
        // next. Attach then finds it by name, and the folder serves for textures loaded beside it.
        D3DObject* object = make_object(false, std::move(materials), nullptr, data_ + u"Tree.x");
        EXPECT_EQ(object->SetName(u"Tree.x"), gpu::ok);
        objects_.push_back(object);
        // Kept in a member because the context holds only a raw pointer to it. A second call
        // replaces it, so a test that attaches again drops the earlier parsed text.
        extension_ = std::make_unique<::CXFileExtend>();
        EXPECT_TRUE(extension_->Parse(text.data(), text.size())) << text;
        FieldLoadContext context{extension_.get()};
        auto* model = new CModel();
        models_.push_back(model);
        // The context travels as an integer and lives on this function's stack, so it is good only
        // for the duration of the call. Its feature bits are lost here; tests that need them build
        // their own context.
        EXPECT_EQ(model->Attach(u"Tree.x", reinterpret_cast<std::uintptr_t>(&context), nullptr,
                                false),
                  gpu::ok);
        return model;
    }
    static D3DObjMeshContainer& body(CModel* model) { return *model->object->root_frame->container(); }
    static MeshDrawRecord& piece(CModel* model, int i = 0) { return body(model).draw_records[std::size_t(i)]; }
    // A reference into the live record: a test that writes cull, depth_write or the alpha through
    // it changes what the next draw does.
    static ::MaterialExtendRecord& x(MeshDrawRecord& r) { return graphics::FieldExtension(&r)->record; }
    // Goes through the callback installed in the record and not through a fixed function, so a
    // test also covers the choice of routine made at attach time.
    std::int32_t draw(CModel* model, int i = 0) {
        MeshDrawRecord& r = piece(model, i);
        return r.draw_callback(model, model->object->root_frame, &body(model), &r, 0);
    }
    // A running total since the device started counting. Tests take it before and after a draw and
    // compare the difference.
    std::uint64_t draws() { return device().stats().draw_calls; }

    // Two triangles over the whole viewport in one subset: one facing the
    // camera (red), one turned away (green); the last one drawn shows.
    void two_sided_mesh(CModel* model) {
        struct vertex {
            float x, y, z;
            std::uint32_t colour;
        };
        // The corners (-1,-1), (-1,3) and (3,-1) span twice the viewport each way, so one triangle
        // covers all of it. The green one has the same corners with the last two swapped, which
        // reverses its winding. It comes second in the buffer, so without culling green would
        // show.
        const vertex v[6] = {{-1, -1, 0.5f, 0xFFFF0000u}, {-1, 3, 0.5f, 0xFFFF0000u}, {3, -1, 0.5f, 0xFFFF0000u},
                             {-1, -1, 0.5f, 0xFF00FF00u}, {3, -1, 0.5f, 0xFF00FF00u}, {-1, 3, 0.5f, 0xFF00FF00u}};
        std::shared_ptr<mesh::mesh_t> m;
        ASSERT_EQ(mesh::create_mesh_fvf(2, 6, mesh::mesh_option::systemmem, gpu::fvf::xyz | gpu::fvf::diffuse,
                                        device(), m),
                  gpu::ok);
        void* p = nullptr;
        ASSERT_EQ(m->lock_vertex_buffer(0, p), gpu::ok);
        std::memcpy(p, v, sizeof v);
        ASSERT_EQ(m->unlock_vertex_buffer(), gpu::ok);
        ASSERT_EQ(m->lock_index_buffer(0, p), gpu::ok);
        const std::uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
        std::memcpy(p, indices, sizeof indices);
        ASSERT_EQ(m->unlock_index_buffer(), gpu::ok);
        std::uint32_t* a = nullptr;
        ASSERT_EQ(m->lock_attribute_buffer(0, a), gpu::ok);
        // Both triangles belong to subset 0, so one subset draw submits both and only the cull
        // mode decides which one survives.
        a[0] = a[1] = 0;
        ASSERT_EQ(m->unlock_attribute_buffer(), gpu::ok);
        // Only the mesh is exchanged. The draw records made at attach time stay, and record 0 now
        // draws these two triangles.
        body(model).mesh = m;
    }

    // A field effect holding the fur technique, as the passes would make it.
    void make_field_effect() {
        const std::string text = fur_effect;
        // The loader takes a path, so the effect text has to be written out first.
        const std::u16string path = write_file("NormalMap.fx", std::vector<std::uint8_t>(text.begin(), text.end()));
        holder_ = std::make_unique<graphics::FieldEffect>();
        ASSERT_EQ(graphics::LoadEffect(&holder_->effect, path.c_str()), gpu::ok) << log_utf8();
        // Publishes the holder for the draw routines. The fixture keeps ownership, and TearDown
        // clears this pointer before releasing the effect.
        graphics::FieldShared().field_effect = holder_.get();
    }
    // Every draw routine reads the depth test first: note what the device
    // and the field effect hold then.
    void observe(draw_observer_t& seen) {
        // The hook is called on every device get and can make it fail. It returns false on both
        // paths, so each get goes on normally and the draw is not disturbed. It keeps a reference
        // to `seen`, so the caller must remove the hook before `seen` goes out of scope.
        device().set_get_failure([this, &seen](gpu::get_kind_t kind, std::uint32_t a, std::uint32_t) {
            if (kind != gpu::get_kind_t::render_state || a != gpu::rs::zenable) return false;
            if (holder_) {
                // The start value -1 is outside the range of the expected alphas and lengths, so a
                // parameter that could not be read stands out in the recorded list.
                float alpha = -1, length = -1;
                holder_->effect->effect->get_float("FurAlpha", alpha);
                holder_->effect->effect->get_float("FurLength", length);
                seen.fur_alpha.push_back(alpha);
                seen.fur_length.push_back(length);
            }
            seen.world.push_back(shell::GetD3DApplication()->world);
            return false;
        });
    }

    std::u16string data_;
    std::unique_ptr<::CXFileExtend> extension_;
    std::unique_ptr<graphics::FieldEffect> holder_;
    std::vector<CModel*> models_;
    std::vector<D3DObject*> objects_;
};

// The record's mask and the current pass flags together decide whether a piece is submitted. Each
// row sets both by hand and counts draw calls.
TEST_F(FieldMaterialDrawTest, EachPassSeesOnlyThePiecesMeantForIt) {
    CModel* model = attach("@texture a.png\n");
    struct row {
        std::uint32_t mask, pass_flags;
        bool drawn;
    };
    using namespace graphics::field_pass;
    const row rows[] = {
        {0x1, main, true},
        {0x1, reflection, true},
        {0x20, main, true},                // @reflect: in the scene
        {0x20, reflection, false},         // but not in its own image
        {0x20, under_water, false},
        {0x4000010, reflection, false},    // under-water @water
        {0x4000010, under_water, false},
        {0x4000010, main, true},
        {0x200, reflection, true},         // @reflect_caster 1: only in the reflection
        {0x200, main, false},
        {0x400, reflection, false},        // @reflect_caster 0: never in it
        {0x400, main, true},
    };
    for (const row& r : rows) {
        // Replaces the whole mask, so nothing the parser set at attach time affects the row.
        piece(model).mask = r.mask;
        graphics::FieldShared().pass_flags = r.pass_flags;
        const std::uint64_t before = draws();
        // A piece that is passed over also returns 1, so the return value cannot tell the two
        // cases apart. The draw counter does: in row 0x20 with the reflection pass it does not
        // move.
        EXPECT_EQ(draw(model), 1);
        EXPECT_EQ(draws() - before, r.drawn ? 1u : 0u) << std::hex << r.mask << " in " << r.pass_flags;
    }
}

// Two conditions can turn the winding: a reversed model and the reflection pass. For alpha pieces
// they cancel out, so one of them swaps the two cull modes and both together give the plain order
// again. An explicit single cull value ignores the reflection, while the two-draw values 12 and 13
// are also expected to turn.
TEST_F(FieldMaterialDrawTest, CullSettingsFollowTheReflectionAndTheReversedModel) {
    CModel* model = attach("@texture a.png\n");
    two_sided_mesh(model);
    constexpr std::uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u;
    constexpr std::int32_t unset = ::MaterialExtendRecord::not_specified;
    struct row {
        const char* what;
        std::int32_t cull, pass;
        bool reversed, reflection;
        std::uint32_t shows;      // the triangle drawn last
        std::uint32_t cull_after;  // the device's cull mode afterwards
    };
    // Trace of "alpha": the first draw culls clockwise faces and leaves green, the second culls
    // counter-clockwise faces and puts red over it, so red shows and ccw stays set. "ccw_cw
    // reversed" swaps its two modes, so it also ends on ccw and shows red, but then puts the
    // earlier mode back.
    const row rows[] = {
        // Alpha pieces are two-sided: back faces first, the second mode stays.
        {"alpha", unset, 9, false, false, red, gpu::cull::ccw},
        {"alpha reversed", unset, 9, true, false, green, gpu::cull::cw},
        {"alpha reflected", unset, 10, false, true, green, gpu::cull::cw},
        {"alpha3 reflected and reversed", unset, 11, true, true, red, gpu::cull::ccw},
        // "cw" turns with the model only; the cull mode is put back.
        {"cw", 2, 1, false, false, green, gpu::cull::none},
        {"cw reversed", 2, 1, true, false, red, gpu::cull::none},
        {"cw reflected", 2, 1, false, true, green, gpu::cull::none},
        {"cw_ccw", 12, 1, false, false, red, gpu::cull::none},
        {"cw_ccw reflected", 12, 1, false, true, green, gpu::cull::none},
        {"ccw_cw reversed", 13, 1, true, false, red, gpu::cull::none},
    };
    for (const row& r : rows) {
        clear(0xFF000000u);
        // Every row starts from none. A cull mode left by an alpha row would otherwise carry over
        // and make the check of the restored mode meaningless.
        device().set_render_state(gpu::rs::cullmode, gpu::cull::none);
        x(piece(model)).cull = r.cull;
        piece(model).pass = r.pass;
        // The model is shared by all rows, so the flag has to be cleared as well as set.
        model->flags = r.reversed ? (model->flags | CModel::cull_reversed) : (model->flags & ~CModel::cull_reversed);
        graphics::FieldShared().pass_flags = r.reflection ? graphics::field_pass::reflection : 0;
        EXPECT_EQ(draw(model), 1);
        // Both triangles cover the full viewport, so one pixel inside it is enough to tell which
        // was drawn last.
        EXPECT_EQ(pixel(32, 24), r.shows) << r.what;
        std::uint32_t cull = 0;
        device().get_render_state(gpu::rs::cullmode, cull);
        EXPECT_EQ(cull, r.cull_after) << r.what;
    }
}

// A depth-only draw is recognised here by two signs: the draw counter goes up while the pixel
// keeps its clear colour. The states used to hide the colour must be back afterwards.
TEST_F(FieldMaterialDrawTest, DepthOnlyDrawsLeaveTheColourAndCopyaDrawsOnceWithThem) {
    CModel* model = attach("@texture a.png\n");
    two_sided_mesh(model);
    auto& d = device();
    d.set_render_state(gpu::rs::alphablendenable, 1);
    // One and zero make a plain overwrite, under which a normal draw always changes the black
    // pixel. If the pixel stays black, the routine itself has held the colour back.
    d.set_render_state(gpu::rs::srcblend, gpu::blend::one);
    d.set_render_state(gpu::rs::destblend, gpu::blend::zero);
    d.set_render_state(gpu::rs::cullmode, gpu::cull::none);
    piece(model).pass = 2;  // copya: a depth draw before the colour
    struct row {
        std::int32_t depth_write;
        std::uint64_t draws;
        bool colour;
    };
    // An unspecified value behaves like 1: a depth draw and a colour draw, two in all. With the
    // value 2 only the depth draw remains, so the count is 1 and the pixel stays black.
    const row rows[] = {{::MaterialExtendRecord::not_specified, 2, true}, {1, 2, true}, {2, 1, false}};
    for (const row& r : rows) {
        clear(0xFF000000u);
        x(piece(model)).depth_write = r.depth_write;
        const std::uint64_t before = draws();
        EXPECT_EQ(draw(model), 1);
        EXPECT_EQ(draws() - before, r.draws) << r.depth_write;
        EXPECT_EQ(pixel(32, 24) != 0xFF000000u, r.colour) << r.depth_write;
        std::uint32_t src = 0, dest = 0, zwrite = 0;
        d.get_render_state(gpu::rs::srcblend, src);
        d.get_render_state(gpu::rs::destblend, dest);
        d.get_render_state(gpu::rs::zwriteenable, zwrite);
        // These states were set once before the loop, so a value leaked by one row would fail here
        // and also spoil the next row.
        EXPECT_EQ(src, gpu::blend::one);
        EXPECT_EQ(dest, gpu::blend::zero);
        EXPECT_EQ(zwrite, 1u);
    }
}

// Four frames over 2.0 time units give 0.5 to each, and the clock wraps at 2.0. Clock 1.99 is
// still frame 3, 2.0 is frame 0 again, and 2.6 leaves 0.6, which falls in frame 1.
TEST_F(FieldMaterialDrawTest, AnimationFramesFollowTheModelClock) {
    for (const char* name : {"tex012.png", "tex013.png", "tex014.png", "tex015.png"})
        write_picture(name, 2, 2, [](std::uint32_t, std::uint32_t) { return 0xFF808080u; });
    // Only the first frame is named. The other three come from counting on from its digits, so all
    // four pictures must exist before this line.
    CModel* model = attach("@texture tex012.png @anime 4 2.0\n", {material(1, "tex012.png"), material(0)});
    const auto& frames = x(piece(model)).animation_frames;
    ASSERT_EQ(frames.size(), 4u);
    const std::pair<double, int> rows[] = {{0, 0}, {0.49, 0}, {0.5, 1}, {1.0, 2}, {1.5, 3}, {1.99, 3}, {2.0, 0}, {2.6, 1}};
    for (const auto& [clock, frame] : rows) {
        model->clock = clock;
        EXPECT_EQ(draw(model), 1);
        // The draw leaves its texture bound at stage 0, so reading the binding afterwards shows
        // which frame was chosen.
        std::shared_ptr<gpu::texture_t> bound;
        device().get_texture(0, bound);
        ASSERT_NE(frames[std::size_t(frame)], nullptr);
        EXPECT_EQ(bound, frames[std::size_t(frame)]->texture) << clock;
    }
}

// The shift sits in the third row, where a two-dimensional texture coordinate transform keeps its
// translation. Only the fraction is kept, so the numbers stay small however long the clock runs.
TEST(FieldScrollMatrix, ShiftsByTheFractionOfSpeedTimesTime) {
    matrix_t m;
    struct row {
        float u, v;
        double t;
        float fu, fv;
    };
    // Speed 0.25 at time 5 gives 1.25, of which 0.25 remains. Speed 0.5 at time 3 gives 1.5, so
    // 0.5. At time -1 the result is -0.25 and not 0.75: the whole part is cut off toward zero and
    // the sign stays.
    const row rows[] = {{0.25f, 0, 1, 0.25f, 0}, {0.25f, 0, 5, 0.25f, 0}, {0.25f, 0.5f, 3, 0.75f, 0.5f},
                        {0.25f, 0, -1, -0.25f, 0}, {0.25f, 0, 0, 0, 0}};
    for (const row& r : rows) {
        graphics::MakeScrollMatrix(m, 0, r.u, r.v, false, r.t);
        matrix_t expected = matrix_t::identity();
        expected.m[2][0] = r.fu;
        expected.m[2][1] = r.fv;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_NEAR(m.m[i][j], expected.m[i][j], 1e-6f) << r.t;
    }
    // The second layer: scaled and turned by 3.6 degrees, shifted alike.
    graphics::MakeScrollMatrix(m, 1, 0.25f, 0, false, 1);
    const matrix_t turned = math::scaling(0.6f, 0.5f, 0) * math::rotation_z(0.0628319f);
    EXPECT_NEAR(m.m[0][0], turned.m[0][0], 1e-6f);
    EXPECT_NEAR(m.m[0][1], turned.m[0][1], 1e-6f);
    // The shift is the full 0.25 and not 0.25 times the layer's 0.6 scale, so it is put in after
    // scaling and turning.
    EXPECT_FLOAT_EQ(m.m[2][0], 0.25f);
    // The flag swaps the 0.6 scale for 0.98 and keeps the angle, which makes the first element
    // about 0.978.
    graphics::MakeScrollMatrix(m, 1, 0.25f, 0, true, 1);
    EXPECT_NEAR(m.m[0][0], 0.98f * std::cos(0.0628319f), 1e-6f);
}

// The piece is turned only for the duration of its draw, so the test needs the world matrix as it
// stood during the draw as well as the one left behind.
TEST_F(FieldMaterialDrawTest, FacingTurnsThePieceTowardTheCameraAndTheThirdValueAloneLeavesIt) {
    CModel* model = attach("@texture a.png\n");
    const matrix_t placed = math::translation(1, 2, 3);
    const float half_pi = std::numbers::pi_v<float> / 2;
    struct row {
        std::uint32_t mask;
        matrix_t rotation;
    };
    const row rows[] = {
        {0x40000, math::rotation_axis({0, 1, 0}, half_pi)},    // about the vertical by atan2(1, 0)
        {0x20000, math::rotation_axis({0, 0, -1}, -half_pi)},  // about up × d by asin(0) − π/2
        {0x80000, matrix_t::identity()},                       // no rotation is chosen: nothing turns
    };
    // The camera stands at the origin and looks along +x, so the view direction d is (1, 0, 0).
    // The cross product of up and d is then (0, 0, -1), the axis in the second row.
    shell::SetViewLookAt({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    for (const row& r : rows) {
        shell::D3D_SetTransform(gpu::ts::world, placed);
        piece(model).mask = 0x1 | r.mask;
        draw_observer_t seen;
        observe(seen);
        EXPECT_EQ(draw(model), 1);
        device().set_get_failure({});
        ASSERT_EQ(seen.world.size(), 1u);
        // The rotation comes first, so the piece turns about its own origin and its position stays
        // (1, 2, 3). In the other order the position itself would swing around the world origin.
        const matrix_t expected = r.rotation * placed;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_NEAR(seen.world[0].m[i][j], expected.m[i][j], 1e-5f) << std::hex << r.mask;
        // The placement is back afterwards, on the device and in the copy.
        matrix_t after;
        device().get_transform(gpu::ts::world, after);
        // Compared exactly, unlike the matrices above: the placement must be the saved one, not
        // one worked out again with rounding.
        EXPECT_EQ(after, placed);
        EXPECT_EQ(shell::GetD3DApplication()->world, placed);
    }
}

// Shell i of n gets alpha 1 - i / (2n) and length i / n of the given length. With 4 shells and
// length 2.0, shell 1 has 0.875 and 0.5, and shell 4 has 0.5 and 2.0.
TEST_F(FieldMaterialDrawTest, FurShellsGrowLongerAndFainter) {
    // Comes before the observer is installed because observe() reads the fur values only while the
    // holder exists.
    make_field_effect();
    CModel* model = attach("@texture a.png @fur 4 2.0\n");
    EXPECT_EQ(piece(model).mask & 0x400000u, 0x400000u);
    draw_observer_t seen;
    observe(seen);
    EXPECT_EQ(draw(model), 1);
    device().set_get_failure({});
    // The piece itself, then one draw per shell.
    ASSERT_EQ(seen.fur_alpha.size(), 5u);
    // Entry 0 was taken during the piece's own draw, before any shell values were set, so it is
    // left out.
    const std::vector<float> alpha(seen.fur_alpha.begin() + 1, seen.fur_alpha.end());
    const std::vector<float> length(seen.fur_length.begin() + 1, seen.fur_length.end());
    // All eight expected numbers can be held exactly in binary, so the vectors can be compared
    // without a tolerance.
    EXPECT_EQ(alpha, (std::vector<float>{0.875f, 0.75f, 0.625f, 0.5f}));
    EXPECT_EQ(length, (std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f}));
    // The wrapper's own technique number and the effect's current technique are kept separately,
    // so both are checked for agreement.
    EXPECT_EQ(holder_->technique, 3);
    EXPECT_EQ(holder_->effect->effect->current_technique(),
              std::uint32_t(holder_->effect->effect->find_technique("FurMap")));
    // The blend states are back and the effect is ended.
    std::uint32_t blend = 0, zwrite = 0;
    device().get_render_state(gpu::rs::alphablendenable, blend);
    device().get_render_state(gpu::rs::zwriteenable, zwrite);
    EXPECT_EQ(blend, 0u);
    EXPECT_EQ(zwrite, 1u);
    EXPECT_EQ(graphics::CurrentEffect(), nullptr);
}

// Each update moves the alpha one step down while the piece lies between the eye and the target,
// and one step up once it does not. Below 1.0 the record sits in the alpha pass 9; at 1.0 it
// returns to pass 1, where the opaque pieces go.
TEST_F(FieldMaterialDrawTest, ASeeThroughPieceFadesWhileItHidesTheTargetAndComesBack) {
    CModel* model = attach("@texture a.png @blend copy @trans 4.0 102\n");
    MeshDrawRecord& r = piece(model);
    ASSERT_EQ(r.update_callback, &graphics::FadeTransSurface);
    ASSERT_EQ(r.draw_callback, &graphics::DrawTransSurface);
    // One update with a time step of 0.1, returning the current alpha and the pass it leads to.
    // The record keeps the alpha between calls, so the order of the calls matters.
    const auto fade = [&] {
        EXPECT_EQ(r.update_callback(model, model->object->root_frame, &body(model), &r, 0, 0.1), 1);
        return std::pair{x(r).unused_float2, r.pass};
    };
    // The alpha is the top byte of a vertex colour. It is read from the mesh itself, which shows
    // that the fade reached the vertices and not just the record.
    const auto alpha_of = [&](std::uint32_t vertex) { return colours(*body(model).mesh)[vertex] >> 24; };

    // The strip's first face covers (0.25, 0.25) at z = 0.
    shell::SetViewLookAt({0.25f, 0.25f, -5}, {0.25f, 0.25f, 1}, {0, 1, 0});
    // With an identity world matrix the strip's own coordinates are world coordinates, so the view
    // points can be compared with it directly.
    shell::D3D_SetTransform(gpu::ts::world, matrix_t::identity());
    // The alpha falls by 0.2 a step from 1.0 and stops at 102 / 255 = 0.4. The repeated last row
    // shows that it holds there.
    const std::pair<float, int> hiding[] = {{0.8f, 9}, {0.6f, 9}, {0.4f, 9}, {0.4f, 9}};
    for (const auto& expected : hiding) {
        const auto [a, pass] = fade();
        EXPECT_NEAR(a, expected.first, 1e-6f);
        EXPECT_EQ(pass, expected.second);
    }
    EXPECT_EQ(alpha_of(0), 102u);  // 0.4 × 255
    EXPECT_EQ(alpha_of(3), 255u);  // not a vertex of the piece

    // At x = y = 5 the line from eye to target passes well beside the strip, so the fade reverses
    // from 0.4 without starting over.
    shell::SetViewLookAt({5, 5, -5}, {5, 5, 1}, {0, 1, 0});
    const std::pair<float, int> clear_view[] = {{0.6f, 9}, {0.8f, 9}, {1.0f, 1}, {1.0f, 1}};
    for (const auto& expected : clear_view) {
        const auto [a, pass] = fade();
        EXPECT_NEAR(a, expected.first, 1e-6f);
        EXPECT_EQ(pass, expected.second);
    }
    // Must be exactly 1, not merely close: adding steps of 0.2 can round to just below it.
    EXPECT_EQ(x(r).unused_float2, 1.0f);
    EXPECT_EQ(alpha_of(0), 255u);
}

// The see-through routine is installed whatever the alpha is, so the routine itself must choose
// between one draw and two.
TEST_F(FieldMaterialDrawTest, AnOpaqueSeeThroughPieceDrawsAsAnyOther) {
    CModel* model = attach("@texture a.png @trans\n");
    const std::uint64_t before = draws();
    EXPECT_EQ(draw(model), 1);
    EXPECT_EQ(draws() - before, 1u);
    // Faded: depth first, then the colour.
    x(piece(model)).unused_float2 = 0.5f;
    const std::uint64_t faded = draws();
    EXPECT_EQ(draw(model), 1);
    EXPECT_EQ(draws() - faded, 2u);
}

// The pick tests a segment and not an endless ray. Starting at z = -2, the strip at z = 0 lies at
// distance 2, so a segment of length 4 hits halfway, length 2 still hits, and length 1 falls
// short.
TEST_F(FieldMaterialDrawTest, AWaterPickWithinTheSegmentOnly) {
    CModel* model = attach("@texture a.png @water 0.06 0.02\n");
    MeshDrawRecord& water = piece(model);
    ASSERT_NE(water.mask & 0x10u, 0u);
    struct row {
        vector3_t origin, segment;
        bool hit;
    };
    const row rows[] = {
        {{0.25f, 0.25f, -2}, {0, 0, 4}, true},       // halfway along
        {{0.25f, 0.25f, -2}, {0, 0, 2}, true},       // at the very end
        {{0.25f, 0.25f, -2}, {0, 0, 1}, false},      // beyond the end
        {{0.25f, 0.25f, -2}, {0, 0, -4}, false},     // behind
        {{0.75f, 0.75f, -2}, {0, 0, 4}, false},      // the other face is not water
    };
    for (const row& r : rows) {
        graphics::FieldPickQuery query;
        query.origin = r.origin;
        query.segment = r.segment;
        // The caller owns this array, and the pick writes the corners of the struck triangle into
        // it.
        vector3_t triangle[3];
        query.triangle = triangle;
        // The return value runs opposite to query.hit: 0 for a hit and 1 for none.
        EXPECT_EQ(graphics::PickFieldSubset(model->object->root_frame, &body(model), &water, query), r.hit ? 0 : 1);
        EXPECT_EQ(query.hit, r.hit ? 1 : 0);
        if (!r.hit) continue;
        EXPECT_NEAR(query.point.x, 0.25f, 1e-6f);
        EXPECT_NEAR(query.point.y, 0.25f, 1e-6f);
        EXPECT_NEAR(query.point.z, 0, 1e-6f);
        EXPECT_EQ(triangle[1], (vector3_t{1, 0, 0}));
    }
    // A piece without @water is passed over.
    graphics::FieldPickQuery query;
    // This segment does cross face 1, so the geometry would allow a hit and only the missing water
    // bit turns it away.
    query.origin = {0.75f, 0.75f, -2};
    query.segment = {0, 0, 4};
    EXPECT_EQ(graphics::PickFieldSubset(model->object->root_frame, &body(model), &piece(model, 1), query), 1);
}

// The walk reports through a global callback pair, a function and a context pointer, and calls it
// only on a hit.
TEST_F(FieldMaterialDrawTest, TheWaterWalkReportsTheFirstHitOfTheLiveMaps) {
    auto* map = new graphics::CFieldMap();
    map->model = attach("@texture a.png @water 0.06 0.02\n");
    // The map needs a reference of its own, since the one in models_ is released by TearDown.
    map->model->AddRef();
    struct seen_t {
        int calls = 0;
        float distance = 0;
        vector3_t point;
    } seen;
    const auto previous = WalkMeshHitCallback;
    WalkMeshHitCallback = {[](void* c, float distance, const orvik::graphic::vector3_t& point) {
                               auto& s = *static_cast<seen_t*>(c);
                               ++s.calls;
                               s.distance = distance;
                               s.point = point;
                           },
                           &seen};
    map->WalkMeshRayPick({0.25f, 0.25f, -2}, {0, 0, 4}, 0);
    EXPECT_EQ(seen.calls, 1);
    // The distance is in world units from the origin of the segment, 2 from z = -2 to z = 0, and
    // not the fraction 0.5.
    EXPECT_FLOAT_EQ(seen.distance, 2);
    EXPECT_EQ(seen.point, (vector3_t{0.25f, 0.25f, 0}));
    // The segment ends at z = -1, short of the water, so the count must still be 1.
    map->WalkMeshRayPick({0.25f, 0.25f, -2}, {0, 0, 1}, 0);
    EXPECT_EQ(seen.calls, 1);
    // The pair points at the local `seen`, so the earlier value must be back before the test
    // returns.
    WalkMeshHitCallback = previous;
    map->Release();
}

}  // namespace
