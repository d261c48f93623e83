// The camp's shared panels found or made per kind, the tweens and the
// shared records inside event parameters.
#include "camp/camp_viewers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using namespace orvik::UI;

TEST(CampViewers, ConsecutiveAsksShareOnePanelUntilAnotherKindIsNewest) {
    // Each panel stays in a local because the stacks do not keep it alive; one that nobody holds
    // could not be found by the next ask.
    const auto help = get_camp_viewer<help_viewer_for_camp_t>();
    EXPECT_EQ(get_camp_viewer<help_viewer_for_camp_t>(), help);
    EXPECT_TRUE(help->shown());  // up as soon as it is made
    // A sum of zero stands for all three flags being off.
    EXPECT_EQ(help->flags().shift_left + help->flags().show_held_count + help->flags().show_slot_mark, 0);

    const auto status = get_camp_viewer<detail_status_viewer_for_camp_from_status_t>();
    EXPECT_TRUE(status->shown());
    // Never read again, but it must stay alive here: it is the newest panel of the status stack
    // and so hides the older status panel from the lookup.
    const auto items = get_camp_viewer<detail_status_viewer_for_camp_from_items_t>();
    EXPECT_EQ(find_camp_viewer<detail_status_viewer_for_camp_from_status_t>(), nullptr);
    // The older panel still lives, but is not the newest: a new one.
    const auto again = get_camp_viewer<detail_status_viewer_for_camp_from_status_t>();
    EXPECT_NE(again, status);
    EXPECT_EQ(find_camp_viewer<detail_status_viewer_for_camp_from_status_t>(), again);

    // Replace panels share the status stack and start with nothing told.
    const auto replace = get_camp_viewer<replace_status_viewer_from_items_t>();
    EXPECT_EQ(find_camp_viewer<detail_status_viewer_for_camp_from_status_t>(), nullptr);
    EXPECT_EQ(replace->unit, 0);
    EXPECT_EQ(replace->slot, -1);
    EXPECT_EQ(replace->item, 0);
}

TEST(CampViewers, ARegistryOfExpiredPanelsIsEmpty) {
    // The returned pointer is dropped at once, so the panel dies with this statement and the
    // lookup meets only an expired entry.
    get_camp_viewer<help_viewer_for_camp_t>();
    EXPECT_EQ(find_camp_viewer<help_viewer_for_camp_t>(), nullptr);
    EXPECT_TRUE(help_panel_stack().empty());
}

TEST(CampViewers, SynthesizedPanelsShareOneTokenWhileAnyLives) {
    const auto first = make_camp_viewer<detail_status_viewer_for_synthesized_t>();
    const auto second = make_camp_viewer<detail_status_viewer_for_synthesized_t>();
    // Checked first, since the token is dereferenced below.
    ASSERT_NE(first->suppression(), nullptr);
    EXPECT_EQ(first->suppression(), second->suppression());
    EXPECT_EQ(*first->suppression(), 0);
    EXPECT_EQ(suppress_status_areas(), first->suppression()) << "one token for every holder";
}

TEST(CampTween, DurationsAreAlwaysPositiveAndTheValueFollowsProgress) {
    // NaN is listed apart from zero and negatives because it fails every ordered comparison, so a
    // plain test for zero or less would let it through.
    for (const double seconds : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        tween_t<double> tween;
        tween.set(4.0, seconds);
        // The smallest positive normal double, so the duration never reaches zero.
        EXPECT_EQ(tween.duration, 2.2250738585072014e-308) << seconds;
    }
    tween_t<float> tween;
    tween.set(2.0f, 1.0);
    tween.set(6.0f, 2.0);  // from the previous target
    EXPECT_EQ(tween.start, 2.0f);
    EXPECT_EQ(tween.value(), 2.0f);
    // One of two seconds is half way: 2 + (6 - 2) * 0.5 = 4.
    tween.advance(1.0);
    EXPECT_FLOAT_EQ(tween.value(), 4.0f);
    tween_t<float2_t> pair;
    pair.set({2.0f, 4.0f}, 1.0);
    pair.advance(0.5);
    EXPECT_EQ(pair.value(), (float2_t {1.0f, 2.0f}));
    // The new start is the old target {2, 4}, not the value {1, 2} reached so far, so the tween
    // jumps to its end at once.
    pair.set({2.0f, 4.0f}, 1.0);
    EXPECT_EQ(pair.value(), (float2_t {2.0f, 4.0f}));  // start = target
}

struct record_a_t {
    int value = 0;
};
struct record_b_t {};

TEST(CampAnyAsShared, OnlyTheRequestedRecordInsideADevicePair) {
    const auto a = std::make_shared<record_a_t>();
    const orvik::Any::any_t param = result_pair_t {orvik::input_info::device {1}, a};
    EXPECT_EQ(any_as_shared<record_a_t>(param), a);
    EXPECT_EQ(any_as_shared<record_b_t>(param), nullptr);
    // The right record type, but without the device pair around it.
    EXPECT_EQ(any_as_shared<record_a_t>(orvik::Any::any_t {a}), nullptr);
    EXPECT_EQ(any_as_shared<record_a_t>(orvik::Any::any_t {}), nullptr);
}

}  // namespace
