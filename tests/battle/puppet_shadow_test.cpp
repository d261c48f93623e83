// Puppet shadows: the alpha, passes and queueing that follow the puppet's
// alpha, scale and the battle's strength; the centre under the attach
// points; the shared ground projector; and the live puppet feeding its
// shadow. On a flat way mesh and a white shadow picture written into the
// test's program folder, with the headless device open.
#include "battle/presentation/puppet_shadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/demo_program_fixture.h"
#include "battle/presentation/puppet_control.h"
#include "battle/presentation/puppet_parts.h"
#include "battle/presentation/view_unit.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/system.h"
#include "common/service_fakes.h"
#include "files/file_names.h"
#include "graphics/d3d_object.h"
#include "graphics/graphics_fixture.h"
#include "graphics/model.h"
#include "olib/device_guards.h"
#include "olib/graphics_services.h"
#include "olib/battle_entry.h"
#include "olib/layer_3d.h"
#include "olib/log_capture.h"
#include "olib/puppet.h"

namespace {

using namespace orvik;
using namespace orvik::puppet;
namespace gpu = platform::gpu;
namespace math = platform::math;
using shadow_t = implement_t::shadow_t;
using graphics::float3;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// One floor square of 40 by 40 around the origin at height 0.
constexpr const char* flat_way = R"(xof 0303txt 0032
Mesh Way {
 4;
 -20.0; 0.0; -20.0;, -20.0; 0.0; 20.0;, 20.0; 0.0; -20.0;, 20.0; 0.0; 20.0;;
 2;
 3;0,1,2;, 3;2,1,3;;
 MeshMaterialList {
  1; 2; 0, 0;
  Material { 0.5; 0.5; 0.5; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
 }
}
)";

// A model whose two feet stand apart under its body, on a unit quad.
constexpr const char* strider_x = R"(xof 0303txt 0032
Frame Body {
 FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,2.0,0.0,1.0;; }
 Frame FootL {
  FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, -1.0,-2.0,0.5,1.0;; }
 }
 Frame FootR {
  FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 3.0,-2.0,-1.5,1.0;; }
 }
 Mesh Quad {
  4;
  0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;, 1.0; 1.0; 0.0;;
  2;
  3;0,2,1;, 3;1,2,3;;
  MeshMaterialList {
   1; 2; 0, 0;
   Material { 1.0; 1.0; 1.0; 1.0;; 1.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
  }
 }
}
)";

std::size_t queued(const shadow_t& shadow) {
    std::size_t n = 0;
    for (const auto& request : shadow.projector()->requests)
        if (request.body == &shadow.polygon()) ++n;
    return n;
}

class PuppetShadowTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        program_ = home_ / "program";
        std::filesystem::create_directories(program_ / "mesh" / "map");
        std::filesystem::create_directories(program_ / "bmp" / "battle");
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = program_;
        SetFileNameRoots(roots);
        std::ofstream(program_ / "mesh" / "map" / "flat_way.x") << flat_way;
        std::ofstream(program_ / "mesh" / "STRIDER.x") << strider_x;
        // The picture "battle\shadow": white, opaque in the middle and clear
        // at the rim, which the decal's clamped corners repeat.
        write_picture("shadow.png", 8, 8, [](std::uint32_t x, std::uint32_t y) {
            return x >= 2 && x <= 5 && y >= 2 && y <= 5 ? 0xFFFFFFFFu : 0x00FFFFFFu;
        });
        std::filesystem::copy_file(home_ / "data" / "shadow.png", program_ / "bmp" / "battle" / "shadow.png");
        ground_ = pre_shared::make_shared<Collision::collision_t>(u"flat");
        ASSERT_NE(ground_->mesh, nullptr);
        // A view in which the screen depth is the world z.
        screen_.view = screen_.projection = math::matrix_t::identity();
        screen_.viewport.min_z = 0;
        screen_.viewport.max_z = 1;
        state_.screen = &screen_;
    }
    void TearDown() override {
        ground_.reset();
        graphics::Collision_Release(nullptr);
        SetFileNameRoots(DefaultFileNameRoots());
        test_services::uninstall_all_services();
        GraphicsTest::TearDown();
    }

    std::shared_ptr<shadow_t> shadow(float strength, float size, std::unique_ptr<shadow_t::locaters_t> attach = {},
                                     const math::vector3_t& offset = {0, 0, 0}) {
        return pre_shared::make_shared<shadow_t>(offset, std::move(attach), strength, ground_, size);
    }
    static std::shared_ptr<implement_t> live(char kind, const char16_t* name, float base_scale = 1.0f) {
        return implement_t::make(nullptr, kind, shared_wstring_t(std::u16string_view(name)), base_scale, 1.0f, false);
    }

    std::filesystem::path program_;
    std::shared_ptr<Collision::collision_t> ground_;
    graphic::screen_context_t screen_;
    render::render_state_t state_;
};

TEST_F(PuppetShadowTest, AlphaAndPassesFollowScaleSizeAndStrength) {
    struct row_t {
        float strength, scale, size;
        std::int32_t alpha;
        float factor;
        std::uint32_t shadow_alpha;
        std::int32_t passes;
        std::size_t queued;
    } rows[] = {
        // Scale 8 and size 1: cube root 2, capped at 1.5.
        {30, 8, 1, 255, 0.45f, 114, 1, 1},
        {30, 1, 1, 255, 0.30f, 76, 1, 1},
        {30, 1, 0.125f, 255, 0.15f, 38, 1, 1},
        // From 255 on the polygon is drawn more than once.
        {100, 1, 1, 255, 1.0f, 127, 2, 2},
        {100, 8, 1, 255, 1.5f, 191, 2, 2},
        {300, 8, 1, 255, 4.5f, 229, 5, 5},
        // Faded: 21 × 0.45 gives 9, 19 × 0.45 only 8, which is not queued.
        {30, 8, 1, 21, 0.45f, 9, 1, 1},
        {30, 8, 1, 19, 0.45f, 8, 1, 0},
        // A broken strength gives no shadow rather than a wild one.
        {nan_f, 8, 1, 255, nan_f, 0, 1, 0},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(testing::Message() << "strength " << row.strength << " scale " << row.scale << " size "
                                        << row.size << " alpha " << row.alpha);
        auto made = shadow(row.strength, row.size);
        made->take_alpha(row.alpha);
        made->update({0, 0, 0}, row.scale);
        if (std::isnan(row.factor)) {
            EXPECT_TRUE(std::isnan(made->alpha_factor()));
        } else {
            EXPECT_NEAR(made->alpha_factor(), row.factor, 1e-6f);
        }
        EXPECT_EQ(made->colour() >> 24, row.shadow_alpha);
        EXPECT_EQ(made->colour() & 0x00FFFFFFu, 0x00FFFFFFu) << "white: the shadow pass takes it away";
        EXPECT_EQ(made->passes(), row.passes);
        EXPECT_EQ(queued(*made), row.queued);
    }
}

TEST_F(PuppetShadowTest, QueuedOncePerProjectorGenerationAndTakenBackWhenGone) {
    auto made = shadow(30, 1);
    auto& projector = *made->projector();
    made->take_alpha(255);
    made->update({1, 0, 1}, 8);
    made->update({1, 0, 1}, 8);
    made->update({2, 0, 1}, 8);
    EXPECT_EQ(queued(*made), 1u) << "one request in one generation, wherever the puppet went";
    EXPECT_EQ(made->polygon().position.x, 2.0f) << "the polygon is rebuilt for the new centre";

    // The 3D layer's shadow pass draws the queue and starts a generation.
    render::render_state_t pass;
    pass.pass = 1;
    pass.draw_counter = 1;
    ASSERT_EQ(device().begin_scene(), gpu::ok);
    projector.draw(pass);
    ASSERT_EQ(device().end_scene(), gpu::ok);
    EXPECT_EQ(queued(*made), 0u);
    made->update({2, 0, 1}, 8);
    EXPECT_EQ(queued(*made), 1u) << "queued again in the new generation";

    // A shadow that goes before the drawing takes its request along, so
    // the projector never draws a freed polygon.
    auto other = shadow(30, 1);
    other->take_alpha(255);
    other->update({-2, 0, 1}, 8);
    EXPECT_EQ(projector.requests.size(), 2u);
    other.reset();
    ASSERT_EQ(projector.requests.size(), 1u);
    EXPECT_EQ(projector.requests[0].body, &made->polygon());
}

TEST_F(PuppetShadowTest, TheCentreStandsUnderTheAttachPointsNeverBelowOne) {
    auto owner = std::make_shared<int>(0);
    struct row_t {
        const char* what;
        std::vector<float3> points;
        float3 position;
        float3 offset;
        float3 centre;
    } rows[] = {
        {"none", {}, {3, 0.5f, 4}, {0, 0, 0}, {3, 0.5f, 4}},
        {"none, offset", {}, {3, 0.5f, 4}, {1, 9, -1}, {4, 0.5f, 3}},
        {"one", {{2, 0.2f, 5}}, {3, 0.5f, 4}, {0, 0, 0}, {2, 1, 5}},
        {"two feet", {{1, 0, 1}, {3, 0, 5}}, {9, 0.5f, 9}, {0, 0, 0}, {2, 1, 3}},
        {"two feet, high", {{1, 0, 1}, {3, 0, 5}}, {9, 2.5f, 9}, {0, 0, 0}, {2, 2.5f, 3}},
        {"two feet, offset", {{1, 0, 1}, {3, 0, 5}}, {9, 0.5f, 9}, {0.5f, 3, 0.5f}, {2.5f, 1, 3.5f}},
        {"three", {{0, 0, 0}, {4, 0, 0}, {2, 3, 6}}, {9, 0.5f, 9}, {0, 0, 0}, {2, 1, 2}},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<graphics::D3DObjFrame> frames(row.points.size());
        std::unique_ptr<shadow_t::locaters_t> attach;
        if (!row.points.empty()) attach = std::make_unique<shadow_t::locaters_t>();
        for (std::size_t i = 0; i < row.points.size(); ++i) {
            frames[i].combined = math::translation(row.points[i].x, row.points[i].y, row.points[i].z);
            attach->push_back(std::make_unique<model_t::locater_t>(owner, &frames[i]));
        }
        auto made = shadow(30, 1, std::move(attach), row.offset);
        made->take_alpha(255);
        made->update(row.position, 1);
        EXPECT_NEAR(made->centre().x, row.centre.x, 1e-5f);
        EXPECT_NEAR(made->centre().y, row.centre.y, 1e-5f);
        EXPECT_NEAR(made->centre().z, row.centre.z, 1e-5f);
        EXPECT_EQ(made->polygon().radius, shadow_t::polygon_radius);
        EXPECT_GE(made->polygon().face, 0) << "the polygon lies on the ground under the centre";
        EXPECT_NEAR(made->polygon().position.y, 0.0f, 1e-5f);
    }
}

TEST_F(PuppetShadowTest, AShadowOffTheGroundIsQueuedButLiesOnNoFace) {
    auto made = shadow(30, 1);
    made->take_alpha(255);
    made->update({0, 0, 0}, 1);
    ASSERT_GE(made->polygon().face, 0);
    made->update({50, 0, 50}, 1);
    EXPECT_EQ(made->polygon().face, -1) << "not left behind where the ground was";
    EXPECT_EQ(made->polygon().position, (float3{50, 0, 50}));
}

TEST_F(PuppetShadowTest, NoGroundMeshOrNoSizeGivesNoShadow) {
    auto puppet = live('A', u"dummy");
    const auto meshless = pre_shared::make_shared<Collision::collision_t>(nullptr);
    struct row_t {
        const char* what;
        std::shared_ptr<Collision::collision_t> ground;
        float size;
    } rows[] = {
        {"no ground", nullptr, 1},
        {"a ground without a mesh", meshless, 1},
        {"size 0", ground_, 0},
        {"negative size", ground_, -1},
        {"size not a number", ground_, nan_f},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        implement_t::make_shadow(*puppet, {0, 0, 0}, ground_, 1, 30);
        ASSERT_NE(puppet->shadow(), nullptr);
        implement_t::make_shadow(*puppet, {0, 0, 0}, row.ground, row.size, 30);
        EXPECT_EQ(puppet->shadow(), nullptr) << "the earlier shadow is dropped too";
    }
}

TEST_F(PuppetShadowTest, TheLivePuppetFeedsItsShadowAfterEachDrawing) {
    auto puppet = live('A', u"dummy", 8.0f);
    implement_t::make_shadow(*puppet, {0, 0, 0}, ground_, 1, 30);
    shadow_t* made = puppet->shadow();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->attach_count(), 0u);
    puppet->base_position = {1, 0.5f, 2};
    puppet->prepare(state_);
    EXPECT_EQ(made->colour() >> 24, 114u) << "strength 30, scale 8, size 1 at alpha 255";
    EXPECT_EQ(made->passes(), 1);
    EXPECT_EQ(queued(*made), 1u);
    EXPECT_EQ(made->centre(), (float3{1, 0.5f, 2}));

    // Fading out: the alpha of 0 reaches the shadow, which stays where it
    // was and queues nothing more.
    made->projector()->requests.clear();
    made->projector()->frame_counter += 1;
    auto fade = puppet->add_opacity(0.0);
    puppet->base_position = {5, 0.5f, 5};
    puppet->prepare(state_);
    EXPECT_EQ(made->colour() >> 24, 0u);
    EXPECT_EQ(queued(*made), 0u);
    EXPECT_EQ(made->centre(), (float3{1, 0.5f, 2}));
}

TEST_F(PuppetShadowTest, AModelsFeetFromItsRecordCentreTheShadowBetweenThem) {
    auto puppet = live('M', u"STRIDER");
    auto* part = dynamic_cast<model_t*>(puppet->part());
    ASSERT_TRUE(part && part->model) << "the test's model loads";
    // Index 1 names a frame the mesh lacks; 7 and -2 name no attach point.
    puppet_inf_t& record = *puppet->record();
    record.attach_names = {shared_string_t("FootL"), shared_string_t("Hand"), shared_string_t("FootR")};
    record.shadow_attach = {0, 1, 7, -2, 2};
    implement_t::make_shadow(*puppet, {0, 0, 0}, ground_, 1, 30);
    shadow_t* made = puppet->shadow();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->attach_count(), 2u);

    puppet->base_position = {4, 0.25f, -3};
    puppet->prepare(state_);
    graphics::D3DObjFrame* root = part->model->object->root_frame;
    const math::matrix_t& left = graphics::FindFrameByName(root, "FootL")->combined;
    const math::matrix_t& right = graphics::FindFrameByName(root, "FootR")->combined;
    const float3 l = math::transform_coord({0, 0, 0}, left), r = math::transform_coord({0, 0, 0}, right);
    ASSERT_GT(std::fabs(l.x - r.x) + std::fabs(l.z - r.z), 1.0f) << "the feet stand apart";
    EXPECT_NEAR(made->centre().x, (l.x + r.x) / 2, 1e-4f);
    EXPECT_NEAR(made->centre().z, (l.z + r.z) / 2, 1e-4f);
    EXPECT_EQ(made->centre().y, 1.0f) << "at the puppet's height, never below 1";
    // Put back while the puppet still holds the shared data.
    record.attach_names.clear();
    record.shadow_attach.clear();
}

TEST_F(PuppetShadowTest, ShadowsShareOneProjectorOnTheLayersShadowList) {
    {
        olib_test::log_capture_t log;
        auto lone = shadow(30, 1);
        EXPECT_NE(log.debug_text().find(u"olib\\oclUpdateV2(285): error: Container not found."), std::u16string::npos)
            << "no 3D layer lives, so the projector is on no list";
    }
    auto layer = pre_shared::make_shared<core::has_3d_t::implement_t>(0);
    olib_test::log_capture_t log;
    auto first = shadow(30, 1);
    auto second = shadow(30, 1);
    EXPECT_EQ(first->projector(), second->projector());
    EXPECT_EQ(log.debug_text().find(u"Container not found."), std::u16string::npos);
    ASSERT_TRUE(first->projector()->texture->texture) << "the picture \"battle\\shadow\" loads";
    ASSERT_EQ(layer->shadows().size(), 1u);
    EXPECT_EQ(layer->shadows()[0].lock().get(),
              static_cast<core::SHADOW::shadow_t*>(first->projector().get()));

    // Another ground gets a projector of its own.
    std::ofstream(program_ / "mesh" / "map" / "other_way.x") << flat_way;
    auto other_ground = pre_shared::make_shared<Collision::collision_t>(u"other");
    auto elsewhere = pre_shared::make_shared<shadow_t>(math::vector3_t{0, 0, 0}, nullptr, 30.0f, other_ground, 1.0f);
    EXPECT_NE(elsewhere->projector(), first->projector());

    // When every shadow of a projector has gone, the next one makes anew.
    // The old one is freed, so the heap may hand its address to the new
    // one: watch the old one go instead of comparing addresses.
    const std::weak_ptr<Collision::shadow_t> old = first->projector();
    elsewhere.reset();
    first.reset();
    second.reset();
    EXPECT_TRUE(old.expired());
    auto next = shadow(30, 1);
    EXPECT_TRUE(next->projector());
}

// The shadow pass draws with the plain blend preset 6, which takes the
// source colour away from the ground by its alpha: the white picture
// darkens the ground under the shadow and leaves it elsewhere.
TEST_F(PuppetShadowTest, TheShadowPassDarkensTheGroundUnderTheShadow) {
    auto made = shadow(100, 1);
    made->take_alpha(255);
    made->update({0, 0, 0}, 1);
    ASSERT_EQ(queued(*made), 2u) << "255 is drawn as two passes of 127";

    auto& d = device();
    graphic::set_view(math::look_at_lh({0, 50, 0}, {0, 0, 0}, {0, 0, 1}));
    graphic::set_projection(math::ortho_lh(16 * 1280.0f / 720.0f, 16, 1.0f, 100.0f));
    d.set_render_state(gpu::rs::lighting, 0);
    d.set_render_state(gpu::rs::cullmode, gpu::cull::none);
    ASSERT_EQ(d.begin_scene(), gpu::ok);
    clear(0xFFFFFFFFu);
    {
        graphic::render_state_guard_t blend_on(gpu::rs::alphablendenable, 1);
        graphic::blend_guard_t plain(6);
        render::render_state_t pass;
        pass.pass = 1;
        pass.draw_counter = 1;
        made->projector()->draw(pass);
    }
    ASSERT_EQ(d.end_scene(), gpu::ok);
    const std::uint32_t under = pixel(640, 360) & 0xFFu;
    const std::uint32_t far = pixel(640 + 300, 360) & 0xFFu;
    EXPECT_LT(under, 0x40u) << "the ground under the shadow is dark";
    EXPECT_EQ(far, 0xFFu) << "beyond the polygon the ground is untouched";
}

// Through the program's own start-up over the sample game: a record puppet
// made while the sample battle runs gets a shadow on the battle's ground,
// whose projector is on the battle's shadow list, and the shadow queues its
// polygon in every frame the battle draws.
struct shadow_probe_t final : null_input_service_t {
    int polls = 0;
    bool made = false, ran = false, shadowed = false, on_battle_ground = false, on_battle_list = false;
    bool on_a_face = false, ended = false;
    float strength = 0;
    std::uint32_t alpha = 0;
    std::int32_t generations_drawn = 0, generations_queued = 0;
    // The sample humans' view units, and those whose puppet has a shadow.
    std::size_t humans = 0, humans_shadowed = 0;
    std::shared_ptr<puppet::puppet_t> handle;
    std::int32_t seen_generation = 0;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (!orvik::graphic::Device() || ended) return;
        ++polls;
        if (polls == 1) return start();
        implement_t* live = live_of(handle.get());
        shadow_t* shadow = live ? live->shadow() : nullptr;
        if (shadow && shadow->projector()->frame_counter != seen_generation) {
            // A generation was drawn since the last look; the shadow queued
            // in it when its last generation is the one before the current.
            seen_generation = shadow->projector()->frame_counter;
            ++generations_drawn;
            if (shadow->last_generation() == seen_generation - 1) ++generations_queued;
            on_a_face = shadow->polygon().face >= 0;
            alpha = shadow->colour() >> 24;
        }
        if (polls == 8) {
            handle.reset();
            (void)Battle::abort_battle();
            ended = true;
        }
    }
    void start() {
        made = Battle::start_battle(1, 1, false, 0, false, false, 0);
        ran = Battle::run_battle();
        // As the scripts show a battle they run.
        Battle::set_battle_visible(true);
        Battle::system_t* const system = Battle::current_system();
        const auto& terrain = Info::current_terrain();
        if (!system || !terrain) return;
        // The sample actors give every human a shadow of size 1.
        for (Logic::human_t* human : Logic::list_human_units()) {
            ++humans;
            const Battle::View::unit_t* view = Battle::View::find_unit(human->key());
            const implement_t* unit_live = view ? live_of(view->raw_puppet()) : nullptr;
            if (unit_live && unit_live->shadow()) ++humans_shadowed;
        }
        puppet_record_t record;
        record.kind = 'M';
        record.name = "FIGURE";
        record.size = record.scale = record.shadow = 1.0f;
        handle = puppet::make_effect_puppet(record, terrain->intersect_ray(2.5f, 2.5f, 0.0f), 1.0f, 0.0f);
        implement_t* live = live_of(handle.get());
        shadow_t* shadow = live ? live->shadow() : nullptr;
        if (!shadow) return;
        shadowed = true;
        strength = shadow->strength();
        on_battle_ground = system->collision() && shadow->projector()->collision.lock() == system->collision();
        if (const auto* list = system->layer_container())
            for (const auto& entry : *list)
                if (entry.lock().get() == static_cast<core::SHADOW::shadow_t*>(shadow->projector().get()))
                    on_battle_list = true;
        seen_generation = shadow->projector()->frame_counter;
    }
};

using PuppetShadowStartupTest = DemoProgramTest;

TEST_F(PuppetShadowStartupTest, ARecordPuppetInTheSampleBattleCastsItsShadowOnTheField) {
    const auto probe = RunProgramWithProbe<shadow_probe_t>(12);
    ASSERT_TRUE(probe->made);
    ASSERT_TRUE(probe->ran);
    ASSERT_TRUE(probe->shadowed) << "the battle keeps shadows and its start-up gives them";
    EXPECT_EQ(probe->strength, 30.0f);
    EXPECT_TRUE(probe->on_battle_ground);
    EXPECT_TRUE(probe->on_battle_list);
    EXPECT_TRUE(probe->ended);
    EXPECT_GT(probe->generations_drawn, 0) << "the battle's shadow pass drew the projector";
    EXPECT_EQ(probe->generations_queued, probe->generations_drawn) << "queued in every drawn generation";
    EXPECT_TRUE(probe->on_a_face) << "the polygon lies on the sample field's ground";
    EXPECT_EQ(probe->alpha, 76u) << "strength 30, size 1 at scale 1, alpha 255";
    EXPECT_GT(probe->humans, 0u);
    EXPECT_EQ(probe->humans_shadowed, probe->humans) << "the sample battle's units cast shadows";
}

}  // namespace
