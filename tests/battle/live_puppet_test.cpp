// The live puppet: its modifiers combined as they are held and released,
// the render parameter's resolution, its depth as the render sort value,
// its steps following the global time scale, and requests and modifiers
// that outlive it changing nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "battle/presentation/live_puppet.h"
#include "battle/presentation/puppet_control.h"
#include "common/service_fakes.h"
#include "olib/layer_3d.h"
#include "olib/transform.h"

namespace {

using namespace orvik;
using namespace orvik::puppet;

constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();

class LivePuppetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A view in which the screen depth is the world z.
        screen_.view = screen_.projection = platform::math::matrix_t::identity();
        // With identity matrices and a depth range of 0 to 1 the viewport changes nothing: depth =
        // 0 + z × (1 − 0), so a puppet at z 0.25 gets the sort value 0.25.
        screen_.viewport.min_z = 0;
        screen_.viewport.max_z = 1;
        state_.screen = &screen_;
    }
    void TearDown() override { test_services::uninstall_all_services(); }

    // A kind-less puppet: a part that plays nothing and draws nothing, so
    // what is seen is the live puppet's own work.
    std::shared_ptr<implement_t> make(float base_scale = 1.0f, float factor = 1.0f) {
        // The base scale and the factor multiply into the puppet's own scale, on which the held
        // scalings then work: make(1.5f, 2.0f) starts from 3.
        return implement_t::make(nullptr, 'A', shared_wstring_t(std::u16string_view(u"dummy")), base_scale, factor,
                                 false);
    }
    // One counted step of game time.
    static void step(implement_t& puppet, double seconds) {
        inputter::state_t state;
        // Without this flag advance leaves the clocks where they are, as the idle step of the
        // clock test shows.
        state.running = true;
        state.elapsed = state.input_elapsed = seconds;
        puppet.advance(state);
    }

    graphic::screen_context_t screen_;
    render::render_state_t state_;
};

// A factor counts while the test holds its handle and drops out on reset. Each change is followed
// by a prepare before the values are read, since the puppet combines the factors there. The
// product goes from 1 to 0.5 × 0 = 0, then to 0.5, then back to 1.
TEST_F(LivePuppetTest, OpacityHeldThenReleasedComesBackToTheRemainingProduct) {
    auto puppet = make();
    puppet->prepare(state_);
    EXPECT_EQ(puppet->alpha(), 255);

    auto half = puppet->add_opacity(0.5);
    auto fade = puppet->add_opacity(0.0);
    puppet->prepare(state_);
    EXPECT_EQ(puppet->alpha(), 0);
    EXPECT_FALSE(puppet->visible());

    fade.reset();
    puppet->prepare(state_);
    EXPECT_TRUE(puppet->visible());
    EXPECT_EQ(puppet->alpha(), 128);  // 255 × 0.5 rounded

    half.reset();
    puppet->prepare(state_);
    EXPECT_FLOAT_EQ(puppet->opacity(), 1.0f);
    EXPECT_EQ(puppet->alpha(), 255);
}

TEST_F(LivePuppetTest, OpacityZeroFromCreationIsNeverDrawn) {
    auto puppet = make();
    auto fade = puppet->add_opacity(0.0);
    const float before = puppet->sort_value();
    // The shifted view moves the screen depth 0.5 away from the world z, so a prepare that took
    // the depth in spite of the zero opacity would show in the sort value.
    screen_.view = platform::math::translation(0, 0, 0.5f);
    for (int i = 0; i < 3; ++i) puppet->prepare(state_);
    EXPECT_FALSE(puppet->visible());
    EXPECT_EQ(puppet->alpha(), 0);
    EXPECT_EQ(puppet->sort_value(), before) << "nothing was drawn, so the depth was never taken";
}

TEST_F(LivePuppetTest, ScalingsMultiplyAndReleasedOnesDropOut) {
    // The own scale is 1.5 × 2 = 3, and the held 2 and 0.5 cancel out. Once the half is released,
    // each axis takes its own remaining factor: 3 × 2 = 6 and 3 × 4 = 12.
    auto puppet = make(1.5f, 2.0f);
    auto twice = puppet->add_scaling();
    auto half = puppet->add_scaling();
    twice->set(2.0f, 2.0f);
    half->set(0.5f, 0.5f);
    puppet->prepare(state_);
    EXPECT_FLOAT_EQ(puppet->scale_x(), 3.0f);
    EXPECT_FLOAT_EQ(puppet->scale_y(), 3.0f);

    half.reset();
    twice->set(2.0f, 4.0f);
    puppet->prepare(state_);
    EXPECT_FLOAT_EQ(puppet->scale_x(), 6.0f);
    EXPECT_FLOAT_EQ(puppet->scale_y(), 12.0f);
}

// The puppet's scale is 2. An offset of 1 in y lifts it by 2 when scaled and by 1 when absolute;
// the later 0.5 in z gives 3 + 0.5 × 2 = 4 or 3.5. The base position itself is not multiplied, so
// x stays 1.
TEST_F(LivePuppetTest, ScaledOffsetsFollowTheScaleAbsoluteOnesDoNot) {
    struct case_t {
        bool absolute;
        float lift;
    } cases[] = {{false, 2.0f}, {true, 1.0f}};
    for (const case_t& c : cases) {
        auto puppet = make(2.0f, 1.0f);
        puppet->base_position = {1, 0, 3};
        auto offset = puppet->add_offset(c.absolute);
        offset->set({0, 1, 0});
        puppet->prepare(state_);
        EXPECT_FLOAT_EQ(puppet->final_position().y, c.lift) << c.absolute;
        EXPECT_FLOAT_EQ(puppet->final_position().x, 1.0f);

        offset.reset();
        auto other = puppet->add_offset(c.absolute);  // the total is recomputed without the released one
        other->set({0, 0, 0.5f});
        puppet->prepare(state_);
        EXPECT_FLOAT_EQ(puppet->final_position().y, 0.0f) << c.absolute;
        EXPECT_FLOAT_EQ(puppet->final_position().z, 3.0f + (c.absolute ? 0.5f : 1.0f)) << c.absolute;
    }
}

TEST_F(LivePuppetTest, ColourSourcesMultiplyChannelWiseAndPackAsArgb) {
    auto puppet = make();
    auto a = std::make_shared<colour_source_t>(colour_source_t{1.0f, 0.5f, 2.0f, 1.0f});
    auto b = std::make_shared<colour_source_t>(colour_source_t{0.5f, 1.0f, 0.0f, 0.5f});
    // Adding a source does not keep it in the product: once the test drops its pointer the factor
    // is gone, so a caller has to hold the source for as long as the tint should last.
    puppet->add_colour_source(a);
    puppet->add_colour_source(b);
    puppet->prepare(state_);
    // red 0.5, green 0.5, blue 0 (at or below 0), alpha 0.5: ×255 rounded.
    EXPECT_EQ(puppet->colour(), 0x80808000u);
    EXPECT_EQ(puppet->alpha(), 0x80);

    a.reset();
    b.reset();
    puppet->prepare(state_);
    EXPECT_EQ(puppet->colour(), 0xFFFFFFFFu) << "with none left the product is white";
}

// NaN means that a side gives no value. Without the switches the animation's bias wins and makes
// the parameter active: 0.3 against 0.7 gives 0.7. An own value alone resolves to 0.3 but stays
// inactive, and with neither side the result is an inactive 0.
TEST_F(LivePuppetTest, RenderParameterResolvesOwnAgainstAnimationPair) {
    const float nan_f = std::numeric_limits<float>::quiet_NaN();
    struct case_t {
        float own, animation;
        // With use_switch set, active_when_own decides whether the own value counts as active.
        // Adding force_own lets the own 0.3 win over the animation's 0.7, inactive in that row
        // because active_when_own is false.
        bool use_switch, active_when_own, force_own;
        bool active;
        float resolved;
        bool screen_record;
    } cases[] = {
        {nan_f, nan_f, false, false, false, false, 0.0f, false},
        {nan_f, 0.7f, false, false, false, true, 0.7f, true},
        {0.3f, nan_f, false, false, false, false, 0.3f, false},
        {0.3f, nan_f, true, true, false, true, 0.3f, true},
        {0.3f, 0.7f, false, false, false, true, 0.7f, true},
        {0.3f, 0.7f, true, false, true, false, 0.3f, false},
    };
    for (const case_t& c : cases) {
        auto puppet = make();
        puppet->set_render_param(c.own, false, c.active_when_own, c.use_switch, c.force_own);
        // The animation pair comes from the playing animation.
        const_cast<render_parameter_t&>(puppet->render_parameter()).animation_depth_bias = c.animation;
        // The direct write above passes by set_render_param, which does the marking, so the mark
        // is set by hand; prepare clears it again.
        const_cast<render_parameter_t&>(puppet->render_parameter()).changed = true;
        puppet->prepare(state_);
        const render_parameter_t& r = puppet->render_parameter();
        EXPECT_EQ(r.active, c.active) << c.own << " " << c.animation;
        EXPECT_FLOAT_EQ(r.resolved_depth_bias, c.resolved) << c.own << " " << c.animation;
        EXPECT_EQ(puppet->screen_record() != nullptr, c.screen_record) << c.own << " " << c.animation;
        EXPECT_FALSE(r.changed);
    }
}

TEST_F(LivePuppetTest, SetRenderParamMarksChangedOnlyWhenSomethingDiffers) {
    auto puppet = make();
    puppet->set_render_param(0.5f, true, false, true, false);
    // Clears the mark left by the first call; otherwise the repeat with the same five values could
    // not be seen to leave it alone.
    puppet->prepare(state_);
    puppet->set_render_param(0.5f, true, false, true, false);
    EXPECT_FALSE(puppet->render_parameter().changed);
    puppet->set_render_param(0.5f, false, false, true, false);
    EXPECT_TRUE(puppet->render_parameter().changed);
    puppet->prepare(state_);
    // Without the use-that-switch switch it is always marked.
    puppet->set_render_param(0.5f, false, false, false, false);
    puppet->prepare(state_);
    puppet->set_render_param(0.5f, false, false, false, false);
    EXPECT_TRUE(puppet->render_parameter().changed);
}

TEST_F(LivePuppetTest, TheScreenDepthIsTheRenderSortValueAndResortsOnChange) {
    auto puppet = make();
    puppet->base_position = {0, 0, 0.25f};
    // The counter's absolute value says nothing here, so the test compares it before and after a
    // prepare; a difference means a re-sort was asked for.
    const std::int32_t stamp = render::container_t::order_counter();
    puppet->prepare(state_);
    EXPECT_FLOAT_EQ(puppet->sort_value(), 0.25f);
    EXPECT_NE(render::container_t::order_counter(), stamp);

    const std::int32_t same = render::container_t::order_counter();
    puppet->prepare(state_);
    EXPECT_EQ(render::container_t::order_counter(), same) << "an unchanged depth does not re-sort";
}

// An animation of the puppet's own data that runs ten seconds without a
// native animation: its track's clock shows the speed it was stepped at.
class LivePuppetClockTest : public LivePuppetTest {
protected:
    // The record is filled before a puppet is made, because a new puppet plays STAND from it at
    // once. Ten seconds is far more than the steps add up to, so neither animation ends during a
    // test.
    void SetUp() override {
        LivePuppetTest::SetUp();
        data_ = get_shared();
        puppet_inf_t& record = data_->record('A', shared_wstring_t(std::u16string_view(u"clock")));
        for (const char* name : {"STAND", "FAST"}) {
            auto anime = std::make_shared<anime_inf_t>();
            anime_part_t part;
            part.flags = part_has_duration;
            part.set_duration(10.0);
            anime->source->parts->push_back(part);
            record.animations[upper_name(name)] = anime;
        }
    }
    std::shared_ptr<implement_t> make_clock() {
        return implement_t::make(nullptr, 'A', shared_wstring_t(std::u16string_view(u"clock")), 1.0f, 1.0f, false);
    }
    double clock(implement_t& puppet) {
        const track_t* track = puppet.playback().current_track();
        // No track gives -1, which the check for at least 0 tells apart from a track that has just
        // started.
        return track ? track->clock : -1.0;
    }
    std::shared_ptr<shared_t> data_;
};

TEST_F(LivePuppetClockTest, TheGlobalTimeScaleSpeedsAnimationsUnlessTheTrackHasItsOwn) {
    auto puppet = make_clock();
    const double start = clock(*puppet);
    ASSERT_GE(start, 0.0) << "STAND plays from the puppet's data";
    step(*puppet, 0.1);
    EXPECT_NEAR(clock(*puppet) - start, 0.1, 1e-9);

    // Held to the end of the test, so the step under the request's own speed also runs while the
    // global scale is 2 and shows that the own 1.0 replaces it: 0.1 s, not 0.2 s.
    auto twice = std::make_shared<double>(2.0);
    core::add_time_scale(twice);
    double before = clock(*puppet);
    step(*puppet, 0.1);
    EXPECT_NEAR(clock(*puppet) - before, 0.2, 1e-9) << "twice as fast";

    // A request with its own speed runs by that, whatever the scale.
    auto fast = puppet->play_animation("fast", nullptr, 5, true, 1.0);
    before = clock(*puppet);
    step(*puppet, 0.1);
    EXPECT_NEAR(clock(*puppet) - before, 0.1, 1e-9);

    // Steps that do not advance game time do nothing.
    before = clock(*puppet);
    inputter::state_t idle;
    idle.elapsed = 0.1;
    puppet->advance(idle);
    EXPECT_EQ(clock(*puppet), before);
}

TEST_F(LivePuppetClockTest, RequestsAndModifiersOutlivingThePuppetChangeNothing) {
    auto puppet = make_clock();
    auto opacity = puppet->add_opacity(0.0);
    auto offset = puppet->add_offset(false);
    auto scaling = puppet->add_scaling();
    auto request = puppet->play_animation("fast", nullptr, 5, true, nan_d);
    // Watches the puppet without owning it, so expired() proves that the reset below released the
    // last owner while the four handles are still held.
    const std::weak_ptr<implement_t> weak = puppet;
    puppet.reset();
    EXPECT_TRUE(weak.expired()) << "modifiers and requests do not keep the puppet alive";

    // Changed and released after the puppet has gone (clean under the
    // address sanitizer).
    *opacity = 1.0;
    offset->set({1, 2, 3});
    scaling->set(2.0f, 2.0f);
    request.reset();
    opacity.reset();
    offset.reset();
    scaling.reset();
}

}  // namespace
