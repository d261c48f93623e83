// The cockpits of the command phase, stepped on a fake step clock: bar
// images, previews of predicted hit points, the pulsing element icon and
// the bobbing head marker.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <utility>

#include "battle/hud/cockpit_viewers.h"
#include "battle/presentation/view_unit.h"
#include "battle_hud/still_unit.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "ui/widget/image_box.h"

namespace {

namespace HC = orvik::UI::HEAD_COCKPIT_VIEWER;
namespace LC = orvik::UI::LOWER_COCKPIT_VIEWER;
using platform::math::vector3_t;

// Expected phases below are computed from this same constant, so changing the step length does not
// make them stale.
constexpr double step_seconds = 1.0 / 59.0;
// Has to differ from zero, because requests for key 0 get no token.
constexpr gameid::UNIT_ID unit_key = 0x3100000B;

using battle_hud_test::still_unit_t;

// Holds the core and one still unit shared by the cockpits a test makes; time moves when a test
// calls step().
class CockpitTest : public olib_test::scene_test_t {
protected:
    // The cockpit registry is reached through a function and not owned by the fixture, so entries
    // left by another test would be found under the same unit key.
    void SetUp() override {
        scene_test_t::SetUp();
        LC::cockpit_registry().clear();
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        unit = std::make_shared<still_unit_t>(unit_key);
    }
    void TearDown() override {
        LC::cockpit_registry().clear();
        // Drained while the core still exists and after the registry has let go of its cockpits;
        // the reset on the next line leaves nothing to drain.
        core->suiciders().drain();
        core.reset();
        scene_test_t::TearDown();
    }
    // Walks the core's advancers once with a made-up elapsed time, so no real time has to pass.
    void step(double seconds = step_seconds) {
        orvik::inputter::state_t s;
        s.running = true;
        s.elapsed = seconds;
        core->advancers().walk_sorted(s);
    }
    // A registered cockpit at the hit points of a maximum of 100.
    std::shared_ptr<LC::lower_cockpit_viewer_t> registered(double hit_points, std::uint32_t flags = 0) {
        auto cockpit = LC::make_lower_cockpit_viewer(unit, flags, hit_points, 100.0, 2);
        LC::cockpit_entry(unit_key).cockpit = cockpit;
        // Registering is the assignment above plus this refresh. The refresh passes on a token
        // requested before the cockpit existed: the waiting pulse is expected on the cockpit with
        // no step in between.
        LC::refresh_cockpit(LC::cockpit_entry(unit_key));
        return cockpit;
    }

    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<orvik::Battle::Unit::unit_world_i> unit;
};

TEST(LowerBarImage, AFifthOrLessIsLowAndTheFlagsPickThePair) {
    struct row_t {
        std::uint32_t flags;
        double hit_points, maximum;
        std::int32_t image;
    };
    // In each pair the low image is one above the normal one, such as 409 and 410. 20 of 100 is
    // exactly a fifth and counts as low, 21 does not. 0x300 sets both flags and gives 405, so
    // 0x200 wins over 0x100. A maximum of 0 takes the normal image 409.
    const row_t rows[] = {{0, 20, 100, 410},     {0, 21, 100, 409},     {0x200, 20, 100, 405}, {0x200, 21, 100, 404},
                          {0x100, 20, 100, 412}, {0x100, 21, 100, 411}, {0, 0, 0, 409},        {0x300, 0, 50, 405}};
    for (const row_t& r : rows)
        EXPECT_EQ(LC::lower_bar_image(r.flags, r.hit_points, r.maximum), r.image)
            << r.flags << " " << r.hit_points << "/" << r.maximum;
    // The ratio is held within 0 to 1, and a maximum of 0 gives 0 instead of a division.
    EXPECT_EQ(LC::cockpit_ratio(5, 0), 0.0);
    EXPECT_EQ(LC::cockpit_ratio(150, 100), 1.0);
    EXPECT_EQ(LC::cockpit_ratio(-5, 100), 0.0);
}

TEST_F(CockpitTest, AMarkedUnitHasItsOwnFrameBarAndOffsetAndAnUnknownElementThePlainIcon) {
    const auto plain = LC::make_lower_cockpit_viewer(unit, 0, 21, 100, 3);
    EXPECT_EQ(plain->frame_image_id, 408);
    EXPECT_EQ(plain->bar_image_id, 409);
    // Element 3 has icon 53; element 7 below is unknown and falls back to 50.
    EXPECT_EQ(plain->icon_image_id, 53);
    EXPECT_EQ(plain->cockpit_frame->position.x, -75.0f);
    // Exact comparison holds because 21.0 / 100.0 rounds to the same double as the literal 0.21.
    EXPECT_EQ(plain->cockpit_bar->value, 0.21);
    EXPECT_EQ(plain->height_factor, -0.1f);
    const auto marked = LC::make_lower_cockpit_viewer(unit, 0x200, 20, 100, 7);
    EXPECT_EQ(marked->frame_image_id, 401);
    EXPECT_EQ(marked->bar_image_id, 405);
    EXPECT_EQ(marked->icon_image_id, 50);
    EXPECT_EQ(marked->cockpit_frame->position.x, -180.0f);
    EXPECT_EQ(marked->element_icon->position.x, -245.0f);
}

TEST_F(CockpitTest, APreviewOfTheCurrentRatioShowsNothingExtra) {
    const auto cockpit = registered(50);
    // The token has to stay in a variable, since a preview ends at the step after its token is
    // dropped. 50 of 100 equals the cockpit's own ratio, so there is a preview but no bars to draw
    // for it.
    const auto held = LC::request_preview(unit_key, 50, 100);
    ASSERT_TRUE(held);
    step();
    ASSERT_TRUE(cockpit->preview);
    EXPECT_FALSE(cockpit->preview->highlight_bar);
    EXPECT_FALSE(cockpit->preview->predicted_bar);
    EXPECT_FALSE(cockpit->preview->ko_mark);
}

TEST_F(CockpitTest, APredictedZeroBlinksTheKnockOutMarkFromItsFirstRefreshedStep) {
    const auto cockpit = registered(50);
    const auto held = LC::request_preview(unit_key, 0, 100);
    step();
    ASSERT_TRUE(cockpit->preview && cockpit->preview->ko_mark);
    const LC::preview_t& p = *cockpit->preview;
    EXPECT_EQ(p.predicted_bar->value, 0.0);
    // The highlight bar keeps the current 50 of 100 while the predicted bar beside it stands at
    // the new value.
    EXPECT_EQ(p.highlight_bar->value, 0.5);
    // (step, phase): the first refreshed step starts the blink at pi/4.
    for (int k = 1; k <= 4; ++k) {
        // The step before the loop was already the first refreshed one, so k = 1 checks it without
        // stepping again.
        if (k > 1) step();
        // At k = 1 the phase is pi/4 and the alpha about 0.854; each further step adds 8/59, about
        // 0.136, which gives about 0.898 at k = 2.
        const double phase = std::numbers::pi / 4 + 8.0 * step_seconds * (k - 1);
        EXPECT_NEAR(p.ko_mark->get_alpha(), 0.5 + 0.5 * std::sin(phase), 1e-12) << k;
        EXPECT_NEAR(p.highlight_bar->get_alpha(), 0.5 + 0.5 * std::sin(phase), 1e-12) << k;
    }
}

TEST_F(CockpitTest, TheLaterOfTwoPreviewsShowsAndTheEarlierAgainWhenItGoes) {
    const auto cockpit = registered(50);
    auto earlier = LC::request_preview(unit_key, 30, 100);
    auto later = LC::request_preview(unit_key, 10, 100);
    step();
    EXPECT_EQ(cockpit->preview->predicted_bar->value, 0.1);
    later.reset();
    step();
    EXPECT_EQ(cockpit->preview->predicted_bar->value, 0.3);
    EXPECT_FALSE(cockpit->preview->ko_mark);
    // Counted while the earlier preview still shows. It predicts 30, so it has no knock-out mark
    // and adds two bars, which is the difference expected below.
    const std::size_t children = cockpit->group->children().size();
    earlier.reset();
    step();
    EXPECT_FALSE(cockpit->preview);
    EXPECT_EQ(cockpit->group->children().size(), children - 2) << "the preview's bars leave the group";
    // The cockpit's own bar has to be fully opaque again once no preview is left.
    EXPECT_EQ(cockpit->cockpit_bar->get_alpha(), 1.0);
}

TEST_F(CockpitTest, RequestsWithoutACockpitWaitForOneAndKeyZeroGetsNothing) {
    EXPECT_FALSE(LC::request_pulse(0));
    EXPECT_FALSE(LC::request_preview(0, 1, 2));
    // Asked for before any cockpit is registered, so the token has to be kept under the unit's key
    // until one arrives.
    const auto pulse = LC::request_pulse(unit_key);
    EXPECT_EQ(LC::request_pulse(unit_key), pulse) << "a live token is shared";
    const auto cockpit = registered(50);
    ASSERT_TRUE(cockpit->pulse) << "registering hands over the held token";
}

TEST_F(CockpitTest, AHeldPulseEnlargesTheIconForTheFirstHalfOfEachSecond) {
    const auto cockpit = registered(50);
    auto pulse = LC::request_pulse(unit_key);
    // (seconds stepped, icon scale)
    const std::pair<double, float> rows[] = {{0.25, 7.5f}, {0.25, 7.5f}, {0.25, 5.0f}, {0.3, 7.5f}, {0.3, 7.5f}};
    // The running totals are 0.25, 0.5, 0.75, 1.05 and 1.35 s. Exactly half a second still counts
    // as the first half, 0.75 s is in the small half, and past one second the icon is large again.
    for (const auto& [seconds, scale] : rows) {
        step(seconds);
        EXPECT_EQ(cockpit->element_icon->scale.x, scale) << cockpit->pulse->timer;
    }
    // Dropping the last token ends the pulse at the next step, which also has to put the scale
    // back from 7.5 to 5.
    pulse.reset();
    step();
    EXPECT_FALSE(cockpit->pulse);
    EXPECT_EQ(cockpit->element_icon->scale.x, 5.0f);
}

TEST_F(CockpitTest, TheHeadMarkerBobsAndHidesWhileTheHiderLives) {
    const auto head = HC::show_head_cockpit(unit);
    // The starting height is the lowest point of the bob: 1.25 - 0.15 × |cos 0| = 1.1. It rises
    // towards 1.25 as the cosine nears zero.
    EXPECT_EQ(head->height_factor, 1.1f);
    for (int k = 1; k <= 3; ++k) {
        step();
        const auto expected =
            static_cast<float>(1.25 - std::fabs(std::cos(2.0 * step_seconds * k)) * static_cast<double>(0.15f));
        // Compared exactly, so the expected value widens 0.15f to double as written above; a plain
        // 0.15 could round differently.
        EXPECT_EQ(head->height_factor, expected) << k;
    }
    head->show({10.0f, 20.0f}, 1.0f, 0.5f);
    EXPECT_EQ(head->group->opacity(), 1.0);
    auto menu = std::make_shared<int>(0);
    // The hider does not own what it is given: resetting menu below is enough to end the hiding.
    HC::head_cockpit_hider() = menu;
    head->show({10.0f, 20.0f}, 1.0f, 0.5f);
    EXPECT_EQ(head->group->opacity(), 0.0);
    menu.reset();
    // The opacity is decided inside show(), so each change of the hider is followed by another
    // call before it is checked.
    head->show({10.0f, 20.0f}, 1.0f, 0.5f);
    EXPECT_EQ(head->group->opacity(), 1.0);
}

}  // namespace
