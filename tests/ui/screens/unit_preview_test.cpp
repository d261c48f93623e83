/*
 * Tests how unit previews are placed, which of them follow the published selection, and when they
 * rebuild. The placement and mask tests call free functions and need no scene. The others publish
 * a race through the bridge's observables, then read each preview's key and remaining delay while
 * advancing the core's time by hand. The mode mask is shared state held by tokens, so a test that
 * pushes one affects each preview until the token goes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "olib/scene_fixture.h"
#include "olib/shell_services.h"
#include "ui/help_records.h"
#include "ui/observables.h"
#include "ui/screens/unit_preview.h"
#include "ui/test_bridge.h"

namespace {

using namespace orvik;
using namespace orvik::UI;
namespace up = orvik::UI::UNIT_PREVIEW;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// A preview's delay when no rebuild is waiting.
constexpr double infinite = std::numeric_limits<double>::infinity();

// Each triple is scale, x, y in that order. The remaining fields start out zeroed by the empty
// braces.
Info::actorinf_t actor_with(std::array<float, 3> every, std::array<float, 3> mode_2, std::array<float, 3> side) {
    Info::actorinf_t a{};
    a.kind = 'S';
    for (int i = 0; i < 3; ++i) {
        a.preview[i] = every[i];
        a.preview_mode_2[i] = mode_2[i];
        a.preview_side[i] = side[i];
    }
    return a;
}

TEST(UnitPreviewPlacement, EachModeTakesItsTripleAndTheDefaultsForNaN) {
    const Info::actorinf_t a = actor_with({2.0f, 30.0f, 40.0f}, {nan, nan, nan}, {-0.5f, 7.0f, nan});
    struct row_t {
        std::int32_t mode;
        up::placement_t expected;
    };
    // The side triple {-0.5, 7, NaN} covers three rules at once for modes 8 and 32: scale is -0.5
    // * |2| = -1, x is taken as given, and y falls back to the default 40. Mode 2 has only NaN, so
    // scale and y are the defaults and x is 30 turned into -30.
    const row_t rows[] = {
        {up::mode_16, {2.0f, 30.0f, 40.0f}},  // the default triple as it stands
        {up::mode_1, {2.0f, 30.0f, 40.0f}},
        {up::mode_2, {2.0f, -30.0f, 40.0f}},  // NaN x: the default x negated
        {up::mode_8, {-1.0f, 7.0f, 40.0f}},    // a negative scale: a share of |default|
        {up::mode_32, {-1.0f, 7.0f, 40.0f}},
    };
    for (const row_t& row : rows) {
        const up::placement_t p = up::actor_placement(a, row.mode);
        EXPECT_FLOAT_EQ(p.scale, row.expected.scale) << row.mode;
        EXPECT_FLOAT_EQ(p.x, row.expected.x) << row.mode;
        EXPECT_FLOAT_EQ(p.y, row.expected.y) << row.mode;
    }
}

TEST(UnitPreviewMasks, TheLastLiveTokensMaskRules) {
    EXPECT_EQ(up::top_mode_mask(), static_cast<std::uint32_t>(up::all_modes));
    auto outer = up::push_mode_mask(0x80000004u);
    {
        // The newer mask replaces the older one instead of being combined with it, and it ends
        // with this block.
        auto inner = up::push_mode_mask(0u);
        EXPECT_EQ(up::top_mode_mask(), 0u);
    }
    EXPECT_EQ(up::top_mode_mask(), 0x80000004u) << "the previous mask again";
    // With no token left the mask is all modes again, as at the start.
    outer.reset();
    EXPECT_EQ(up::top_mode_mask(), static_cast<std::uint32_t>(up::all_modes));
}

// A running scene with a current bridge whose observables the previews
// follow; no actor table, so every race draws the default actor, whose
// sprite file is missing: a rebuild runs but shows nothing.
class UnitPreviewTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        core = pre_shared::make_shared<olib_test::test_core_t>();
        bridge = pre_shared::make_shared<ui_test::test_bridge_t>();
        bridge->attach(*core, nullptr, "Test");
        // DIApplication is global: the old interval is kept so that TearDown can put it back, or
        // 0.2 would leak into later tests.
        repeat_before = DIApplication.repeat_interval;
        DIApplication.repeat_interval = 0.2;
    }
    void TearDown() override {
        DIApplication.repeat_interval = repeat_before;
        bridge.reset();
        core.reset();
        scene_test_t::TearDown();
    }
    void publish_race(std::uint32_t race) { bridge->observables()->publish(hot_inf_t(static_cast<gameid::RACE_ID>(race))); }
    // Passes the whole time in a single walk of the advancers, so a delay shorter than `seconds`
    // runs out in one call.
    void advance(double seconds) {
        inputter::state_t s;
        s.elapsed = seconds;
        core->advancers().walk_sorted(s);
    }
    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    double repeat_before = 0;
};

TEST_F(UnitPreviewTest, PreviewsAreSharedByModeAndNoneForTheNoModes) {
    EXPECT_FALSE(up::get_preview(0));
    EXPECT_FALSE(up::get_preview(up::all_modes));
    EXPECT_FALSE(make_help_for_id(0));
    EXPECT_FALSE(make_help_for_id(0x0FFFFFFF));
    // Held in a local so that the preview stays alive: the help lookup for id 16 must then return
    // this same object rather than a new one.
    const auto preview = up::get_preview(up::mode_16);
    ASSERT_TRUE(preview);
    EXPECT_EQ(make_help_for_id(16), preview);
    EXPECT_EQ(preview->draw::node_t::priority(), up::preview_t::draw_order);
    EXPECT_FALSE(up::current_sprite(up::mode_1)) << "no live preview of the mode";
}

TEST_F(UnitPreviewTest, ChangesWaitForTheRestUnlessMode16) {
    const auto list = up::get_preview(up::mode_1);
    const auto centre = up::get_preview(up::mode_16);
    publish_race(7);
    EXPECT_EQ(centre->key(), 7u);
    EXPECT_EQ(centre->delay(), infinite) << "mode 16 rebuilds at once";
    EXPECT_EQ(list->key(), 7u);
    EXPECT_DOUBLE_EQ(list->delay(), 0.3);
    // Scrolling on before the rest is over starts it again.
    advance(0.25);
    publish_race(8);
    EXPECT_DOUBLE_EQ(list->delay(), 0.3);
    advance(0.25);
    EXPECT_GT(list->delay(), 0.0);
    EXPECT_LT(list->delay(), 0.3);
    advance(0.1);
    EXPECT_EQ(list->delay(), infinite) << "rebuilt once resting";
    EXPECT_FALSE(list->sprite()) << "the default actor's sprite file is missing";
}

TEST_F(UnitPreviewTest, APushedMaskChoosesWhoFollowsAndWhen) {
    const auto side = up::get_preview(up::mode_4);
    const auto list = up::get_preview(up::mode_1);
    ASSERT_TRUE(side->fixed_images());
    EXPECT_EQ(side->fixed_images()->images.size(), 1u);
    {
        // 0x80000004 has bits 31 and 2 set: mode 4 passes the mask and mode 1 does not. The token
        // must be named, since a temporary would drop the mask before the publish.
        const auto token = up::push_mode_mask(0x80000004u);
        publish_race(5);
        EXPECT_EQ(side->key(), 5u);
        EXPECT_EQ(side->delay(), infinite) << "bit 31: at once";
        EXPECT_EQ(list->key(), 0u) << "mode 1 is masked out";
    }
    // The token is gone, so both modes follow again, and mode 4 without bit 31 waits like mode 1.
    publish_race(6);
    EXPECT_EQ(list->key(), 6u);
    EXPECT_DOUBLE_EQ(side->delay(), 0.3);

    // A valet the party does not hold changes nothing.
    hot_inf_t valet(static_cast<HOT_KIND>(6));
    valet.fields[hot_valet] = Any::any_t(Data::VALET_ID{0x35000F00});
    bridge->observables()->publish(valet);
    EXPECT_EQ(list->key(), 6u);

    // Mask 0 freezes every preview, but kind 0 still empties it.
    const auto freeze = up::push_mode_mask(0u);
    publish_race(9);
    EXPECT_EQ(list->key(), 6u);
    // A default-made record is kind 0. Both keys were 6 until here and drop to 0.
    bridge->observables()->publish(hot_inf_t());
    EXPECT_EQ(list->key(), 0u);
    EXPECT_EQ(side->key(), 0u);
}

}  // namespace
