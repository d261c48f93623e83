// Puppet snapshots: the frozen copy of a sprite with its own serial, the
// alpha from the tint and the weakly held opacity factors, the depth as the
// render sort value; the offset and scaling requests that take their effect
// away when dropped; and the model render hook's inverted-colour state,
// kept from the begin of a pass to the next call.
#include "battle/presentation/snapshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "battle/presentation/live_puppet.h"
#include "common/service_fakes.h"
#include "graphics/model.h"
#include "graphics/sprite_fixture.h"
#include "olib/device_fixture.h"
#include "olib/transform.h"

namespace {

using namespace orvik;
using namespace orvik::puppet;
namespace gpu = platform::gpu;

// A kind-less live puppet: it draws nothing itself, so what is seen is the
// part given to the snapshot and the puppet's layout.
std::shared_ptr<implement_t> kindless(float base_scale = 1.0f) {
    return implement_t::make(nullptr, 'A', shared_wstring_t(std::u16string_view(u"dummy")), base_scale, 1.0f, false);
}

class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A view in which the screen depth is the world z.
        screen_.view = screen_.projection = platform::math::matrix_t::identity();
        screen_.viewport.min_z = 0;
        screen_.viewport.max_z = 1;
        state_.screen = &screen_;
    }
    void TearDown() override { test_services::uninstall_all_services(); }

    // Ten patterns of 100 ms.
    sprite_t part_{sprite_fixture::sprite_of(sprite_fixture::file({{"walk", "s100p1-10"}})), 0};
    std::shared_ptr<implement_t> live_ = kindless(2.0f);
    graphic::screen_context_t screen_;
    render::render_state_t state_;
};

TEST_F(SnapshotTest, TheCopyIsFrozenOnItsFrameWithASerialOfItsOwn) {
    ASSERT_TRUE(part_.play("walk", false));
    for (int i = 0; i < 4; ++i) part_.advance(0.1);
    part_.final_mirror = true;
    live_->base_position = {1, 2, 0.25f};
    live_->prepare(state_);
    graphics::ISprite& source = *part_.current_sprite;
    const std::int32_t pattern = source.current_pattern;

    auto snapshot = pre_shared::make_shared<snapshot_ex>(*live_, part_, 0xFF102030u);
    graphics::ISprite* copy = snapshot->sprite();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &source);
    EXPECT_GT(copy->serial, source.serial) << "a new sprite serial";
    EXPECT_EQ(copy->data, source.data) << "the file data is shared, not loaded again";
    EXPECT_EQ(copy->current_pattern, pattern);
    EXPECT_EQ(copy->flags & (graphics::sprite_flag::playing | graphics::sprite_flag::auto_draw), 0u);
    EXPECT_EQ(copy->colour, 0xFF102030u);
    EXPECT_TRUE(snapshot->mirrored());
    EXPECT_EQ(snapshot->place().y, 2.0f);
    EXPECT_EQ(snapshot->scale()[0], 2.0f);
    EXPECT_EQ(snapshot->depth(), 1.0f) << "not computed before the first draw";

    // The puppet moves on; the copy does not, even when advanced.
    for (int i = 0; i < 3; ++i) part_.advance(0.1);
    (void)copy->Advance(0.3);
    EXPECT_NE(source.current_pattern, pattern);
    EXPECT_EQ(copy->current_pattern, pattern);

    // Drawing places the copy where the puppet was and sorts it by its depth.
    live_->base_position = {5, 5, 0.75f};
    const std::int32_t order = render::container_t::order_counter();
    snapshot->prepare(state_);
    EXPECT_EQ(copy->position.x, 1.0f);
    EXPECT_EQ(copy->scale.y, 2.0f);
    EXPECT_EQ(copy->scale.z, 1.0f);
    EXPECT_TRUE(copy->flags & graphics::sprite_flag::mirror_x);
    EXPECT_FLOAT_EQ(snapshot->depth(), 0.25f);
    EXPECT_NE(render::container_t::order_counter(), order) << "a new depth re-sorts the render containers";
    const std::int32_t sorted = render::container_t::order_counter();
    snapshot->prepare(state_);
    EXPECT_EQ(render::container_t::order_counter(), sorted) << "the same depth leaves the order alone";
}

TEST_F(SnapshotTest, TheAlphaIsTheTintAlphaTimesTheLiveFactors) {
    struct case_t {
        const char* what;
        std::uint32_t tint;
        std::vector<double> kept, dropped;
        std::int32_t alpha;
    } cases[] = {
        {"two halves", 0xFF336699u, {0.5, 0.5}, {}, 64},
        {"no factor", 0xFF336699u, {}, {}, 255},
        {"every factor dropped", 0xC0336699u, {}, {0.5, 0.0}, 0xC0},
        {"one dropped, one kept", 0xFF336699u, {0.5}, {0.0}, 128},
        {"a factor of 0", 0xFF336699u, {0.0, 2.0}, {}, 0},
        {"above 1 is clamped", 0x80336699u, {4.0}, {}, 255},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        auto snapshot = pre_shared::make_shared<snapshot_ex>(*live_, part_, c.tint);
        std::vector<std::shared_ptr<double>> kept;
        for (const double value : c.kept) kept.push_back(snapshot->make_opacity(value));
        {
            std::vector<std::shared_ptr<double>> dropped;
            std::vector<std::weak_ptr<double>> weak;
            for (const double value : c.dropped) weak.push_back(dropped.emplace_back(std::make_shared<double>(value)));
            snapshot->attach_opacities(weak);
        }
        snapshot->prepare(state_);
        EXPECT_EQ(snapshot->alpha(), c.alpha);
        const std::uint32_t colour = snapshot->sprite()->colour;
        EXPECT_EQ(colour >> 24, static_cast<std::uint32_t>(c.alpha));
        EXPECT_EQ(colour & 0x00FFFFFFu, c.tint & 0x00FFFFFFu);
        EXPECT_EQ(snapshot->live_opacities().size(), c.kept.size()) << "the dropped factors are gone";
    }
}

TEST_F(SnapshotTest, FactorsAreHeldOnlyWeakly) {
    auto snapshot = pre_shared::make_shared<snapshot_ex>(*live_, part_, 0xFFFFFFFFu);
    auto outside = std::make_shared<double>(0.25);
    snapshot->attach_opacity(outside);
    snapshot->attach_opacity(std::weak_ptr<double>());
    auto own = snapshot->make_opacity(0.5);
    EXPECT_DOUBLE_EQ(snapshot->opacity_product(), 0.125);
    EXPECT_EQ(outside.use_count(), 1) << "the snapshot keeps no factor alive";
    outside.reset();
    EXPECT_DOUBLE_EQ(snapshot->opacity_product(), 0.5);
    *own = 0.0;
    snapshot->prepare(state_);
    EXPECT_EQ(snapshot->alpha(), 0);
}

TEST_F(SnapshotTest, APartWithoutASpriteCopiesNothingAndDrawsNothing) {
    sprite_t empty(nullptr, 0);
    const std::size_t sprites = graphics::SpriteCount();
    auto snapshot = pre_shared::make_shared<snapshot_ex>(*live_, empty, 0xFFFFFFFFu);
    EXPECT_EQ(snapshot->sprite(), nullptr);
    EXPECT_EQ(graphics::SpriteCount(), sprites) << "no sprite object was made";
    snapshot->prepare(state_);
    EXPECT_EQ(snapshot->alpha(), 255);
    for (const std::int32_t pass : {0, 2, 4, 7, 8}) {
        state_.pass = pass;
        snapshot->render(state_);
    }
    EXPECT_EQ(graphics::SpriteCount(), sprites);
}

TEST_F(SnapshotTest, TheDrawNodeIsTheSnapshotWhileItLives) {
    auto snapshot = pre_shared::make_shared<snapshot_ex>(*live_, part_, 0xFFFFFFFFu);
    auto renders = std::make_shared<render::container_t>();
    std::weak_ptr<render::node_t> node = snapshot->draw_node();
    ASSERT_FALSE(node.expired());
    ASSERT_TRUE(render::container_t::attach(renders, *node.lock()));
    EXPECT_EQ(renders->size(), 1u);
    std::weak_ptr<snapshot_t> as_interface = snapshot->snapshot_t::weak_from_this();
    EXPECT_EQ(as_interface.lock().get(), static_cast<snapshot_t*>(snapshot.get()));
    snapshot.reset();
    EXPECT_TRUE(node.expired()) << "the container does not keep it";
    EXPECT_TRUE(as_interface.expired());
}

// Dropping a request must take its effect away at the next layout, even
// though the puppet only recomputes a total when told.
TEST(PuppetRequestRelease, ADroppedOffsetOrScalingIsUndoneAtTheNextLayout) {
    graphic::screen_context_t screen;
    screen.view = screen.projection = platform::math::matrix_t::identity();
    render::render_state_t state;
    state.screen = &screen;
    for (const bool absolute : {true, false}) {
        SCOPED_TRACE(absolute ? "absolute" : "scaled");
        auto puppet = kindless();
        auto offset = puppet->add_offset(absolute);
        offset->set({3, 0, 0});
        puppet->prepare(state);
        EXPECT_FLOAT_EQ(puppet->final_position().x, 3.0f);
        offset.reset();
        puppet->prepare(state);
        EXPECT_FLOAT_EQ(puppet->final_position().x, 0.0f);
    }
    auto puppet = kindless(1.5f);
    auto scaling = puppet->add_scaling();
    scaling->set(2.0f, 3.0f);
    puppet->prepare(state);
    EXPECT_FLOAT_EQ(puppet->scale_y(), 4.5f);
    scaling.reset();
    puppet->prepare(state);
    EXPECT_FLOAT_EQ(puppet->scale_x(), 1.5f);
    EXPECT_FLOAT_EQ(puppet->scale_y(), 1.5f);

    // A request that outlives its puppet changes nothing when dropped.
    auto orphan = puppet->add_offset(true);
    orphan->set({1, 1, 1});
    puppet.reset();
    orphan.reset();
}

// The mesh renderer calls the hook before (phase 1) and after (phase 0) each
// pass of a model puppet.
class ModelRenderHookTest : public olib_test::device_test_t {
protected:
    void SetUp() override {
        device_test_t::SetUp();
        model_ = new graphics::CModel();
        model_->draw_hook_argument = live_.get();
        part_ = std::make_unique<model_t>(model_, 0, false);
        device->set_texture_stage_state(0, gpu::tss::colorop, gpu::top::modulate);
    }
    void TearDown() override {
        part_.reset();
        live_.reset();
        device_test_t::TearDown();
    }
    std::int32_t call(std::int32_t phase, std::int32_t pass) {
        return model_->draw_hook(model_, phase, pass, 0, 0, 0, model_->draw_hook_argument);
    }

    std::shared_ptr<implement_t> live_ = kindless();
    graphics::CModel* model_ = nullptr;
    std::unique_ptr<model_t> part_;
};

TEST_F(ModelRenderHookTest, AnInvertedPuppetIsDrawnInvertedFromTheBeginOfAPassToTheNextCall) {
    ASSERT_NE(model_->draw_hook, nullptr) << "the model part registers the hook";
    auto inverted = live_->add_invert(true);
    std::vector<std::uint32_t> seen_by_draw_hook;
    live_->model_draw_hook = [&] { seen_by_draw_hook.push_back(stage_state(0, gpu::tss::colorop)); };

    for (const std::int32_t pass : {1, 2, 3, 8, 9, 10, 11}) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(call(1, pass), 0) << "the model is never skipped";
        EXPECT_EQ(stage_state(0, gpu::tss::colorop), gpu::top::subtract);
        EXPECT_EQ(ShaderSwitch, 0);
        EXPECT_EQ(call(0, pass), 0);
        EXPECT_EQ(stage_state(0, gpu::tss::colorop), gpu::top::modulate) << "the end puts the state back";
        EXPECT_EQ(ShaderSwitch, 1);
    }
    ASSERT_EQ(seen_by_draw_hook.size(), 14u);
    EXPECT_EQ(seen_by_draw_hook[1], gpu::top::subtract) << "the drawing hook runs before the state is put back";

    // A begin without its end: the next begin puts the state back first.
    call(1, 2);
    call(1, 5);
    EXPECT_EQ(stage_state(0, gpu::tss::colorop), gpu::top::modulate) << "passes 4 to 7 open nothing";
    for (const std::int32_t pass : {0, 4, 5, 6, 7, 12}) {
        call(1, pass);
        EXPECT_EQ(stage_state(0, gpu::tss::colorop), gpu::top::modulate) << pass;
        call(0, pass);
    }

    // Not inverted: nothing changes in any pass.
    inverted.reset();
    call(1, 2);
    EXPECT_EQ(stage_state(0, gpu::tss::colorop), gpu::top::modulate);
    call(0, 2);
}

TEST_F(ModelRenderHookTest, APuppetThatGoesMidPassPutsTheStateBack) {
    auto inverted = live_->add_invert(true);
    call(1, 9);
    EXPECT_EQ(stage_state(0, gpu::tss::colorop), gpu::top::subtract);
    part_.reset();  // the part lets go of the model first, as the live puppet does
    live_.reset();
    EXPECT_EQ(stage_state(0, gpu::tss::colorop), gpu::top::modulate);
    EXPECT_EQ(ShaderSwitch, 1);
}

}  // namespace
