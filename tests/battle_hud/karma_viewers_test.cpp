// The karma panel and the round label: their counts, fades and tokens on a
// fake step clock of 1/59 s.
#include "battle/hud/karma_viewers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "battle/hud/karma_state.h"
#include "battle_data/record_fixture.h"
#include "data/battle_texts.h"
#include "files/binvalue_json.h"
#include "files/bt_config.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"

namespace {

namespace UI = orvik::UI;
namespace KV = orvik::UI::KARMA_VIEWER;
namespace TV = orvik::UI::TURN_NO_VIEWER;

// In steps of this length a 0.15 s fade takes nine steps (8.85), and 60 steps are a little over a
// second.
constexpr double step_seconds = 1.0 / 59.0;

// Gives the battle text table the same set_needs_load member form as the config table, so that
// either can be passed to the fixture's reload.
struct bt_text_table_t {
    void set_needs_load() { orvik::Info::set_bt_text_needs_load(); }
};

class KarmaViewersTest : public olib_test::scene_test_t {
protected:
    // The shown karma outlives any one panel, so it is set to 0 before each test. The core comes
    // after the base fixture's set-up, and the viewers a test makes are advanced through it.
    void SetUp() override {
        scene_test_t::SetUp();
        records.reload(texts);
        records.put_bytes("btText", orvik::binvalue::json_to_document(nlohmann::json::parse(
                                        R"({"0": {"244": "Round %d"}})")));
        records.config(R"({"0": {"11": 30}})");
        records.reload(orvik::btConfig::table());
        KV::set_shown_karma(0);
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
    }
    // Queued removals are drained while the core still exists. The shown karma is then cleared so
    // that no count carries over into the next test.
    void TearDown() override {
        core->suiciders().drain();
        core.reset();
        KV::set_shown_karma(0);
        scene_test_t::TearDown();
    }
    // One call is one walk of the core's advancers, however long the time given: step(0.3) is a
    // single long step, not eighteen short ones.
    void step(double seconds = step_seconds) {
        orvik::inputter::state_t s;
        s.running = true;
        s.elapsed = seconds;
        core->advancers().walk_sorted(s);
    }
    // A label without text reads as an empty string, so a comparison with u"" does not tell a null
    // text from an empty one.
    static std::u16string label_text(const orvik::widget::font_text_t& label) {
        return label.text() ? *label.text() : std::u16string();
    }

    battle_data_test::record_fixture_t records;
    bt_text_table_t texts;
    std::shared_ptr<olib_test::test_core_t> core;
};

// The result tells whether the level changed. The step is the remaining distance times elapsed
// over 0.15^1.25 (about 0.0933): from 0.5 towards 1, 0.01 s adds 0.5 × 0.01 / 0.0933, about 0.054.
TEST(Approach, MovesByTheRateAndSnapsToItsTarget) {
    double level = 0.5;
    EXPECT_FALSE(UI::approach(0.15, 1.0, level, 0.0));
    EXPECT_EQ(level, 0.5);
    const double rate = std::pow(0.15, 1.25);
    EXPECT_TRUE(UI::approach(0.15, 1.0, level, 0.01));
    EXPECT_DOUBLE_EQ(level, 0.5 + 0.5 * 0.01 / rate);
    EXPECT_TRUE(UI::approach(0.15, 1.0, level, 10.0));
    EXPECT_EQ(level, 1.0) << "clamped";
    EXPECT_FALSE(UI::approach(0.15, 1.0, level, 0.01)) << "at its target";
    // So short a step moves the level by almost nothing, so only the snap can bring it to 1.0. The
    // snap still counts as a change.
    level = 0.99995;
    EXPECT_TRUE(UI::approach(0.15, 1.0, level, 1e-9));
    EXPECT_EQ(level, 1.0) << "within 0.0001";
}

// The panel shows the shown karma with glyph 11 after it and the tuned limit.
TEST_F(KarmaViewersTest, ThePanelShowsTheValueAndTheLimit) {
    // The shown value equals the target, so no count runs and the number is steady while the fade
    // is checked.
    KV::set_shown_karma(7);
    const auto token = KV::update_karma(7);
    const auto viewer = KV::current_karma_viewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->value_text->number()->number, 7u);
    EXPECT_EQ(viewer->value_text->number()->suffix, 11);
    EXPECT_EQ(viewer->limit_text->number()->number, 30u);
    EXPECT_EQ(viewer->limit_text->scale, 0.6f);
    EXPECT_EQ(viewer->group->priority(), KV::karma_order);
    EXPECT_EQ(viewer->group->opacity(), 0.0);
    step();
    // The fade level rises evenly and the opacity is its square root: one step gives 0.0169 / 0.15
    // = 0.113, so an opacity of about 0.336.
    EXPECT_DOUBLE_EQ(viewer->group->opacity(), std::sqrt(step_seconds / 0.15));
    // With the step above this makes eleven, 0.186 s in all, which is past the 0.15 s fade.
    for (int i = 0; i < 10; ++i) step();
    EXPECT_EQ(viewer->group->opacity(), 1.0);
}

// 10 to 11 at the least speed, 2/0.3 per second: 10.5 still shows 10 (halves
// to even), so 11 shows only once the exact value passes 10.5.
TEST_F(KarmaViewersTest, ASmallRiseCountsAtTheLeastSpeedAndRoundsHalvesToEven) {
    KV::set_shown_karma(10);
    const auto token = KV::update_karma(11);
    const auto viewer = KV::current_karma_viewer();
    step(0.075);  // 10 + 2 × 0.075 / 0.3 = 10.5
    EXPECT_EQ(KV::shown_karma_exact(), 10.5);
    EXPECT_EQ(KV::shown_karma(), 10);
    EXPECT_EQ(viewer->value_text->number()->number, 10u);
    step(0.001);
    EXPECT_EQ(KV::shown_karma(), 11);
    EXPECT_EQ(viewer->value_text->number()->number, 11u);
    // The count ends when the rounded value meets the target, so the exact value stays near 10.507
    // and is not pulled up to 11.
    const double reached = KV::shown_karma_exact();
    step();
    EXPECT_EQ(KV::shown_karma_exact(), reached) << "at the target the count stops";
}

// 500 down to 0: the first step takes 500 / 0.3 / 59 off; the count reaches
// 0 without passing it.
TEST_F(KarmaViewersTest, ALargeFallSlowsAsItClosesAndStopsAtTheTarget) {
    KV::set_shown_karma(500);
    const auto token = KV::update_karma(0);
    step();
    EXPECT_NEAR(500.0 - KV::shown_karma_exact(), 28.25, 0.01);
    // 500 - 28.25 is 471.75, which rounds to 472.
    EXPECT_EQ(KV::shown_karma(), 472);
    int steps = 1;
    // The loop watches the rounded value, and its bound keeps a count that stalls from hanging the
    // test.
    while (KV::shown_karma() != 0 && steps < 2000) {
        step();
        ++steps;
        ASSERT_GE(KV::shown_karma(), 0);
    }
    EXPECT_EQ(KV::shown_karma(), 0);
    EXPECT_LT(steps, 2000);
}

TEST_F(KarmaViewersTest, AJumpShowsTheValueAtOnceAndASecondCallRetargets) {
    KV::set_shown_karma(3);
    auto token = KV::update_karma(40, true);
    const auto viewer = KV::current_karma_viewer();
    EXPECT_EQ(KV::shown_karma(), 40);
    EXPECT_EQ(viewer->value_text->number()->number, 40u);
    step();
    EXPECT_EQ(KV::shown_karma_exact(), 40.0) << "no counting follows";

    // The earlier token is still held while this call runs, so the same viewer is given a new
    // target.
    token = KV::update_karma(50);
    step(0.3);
    const double reached = KV::shown_karma_exact();
    EXPECT_GT(reached, 40.0);
    const auto again = KV::update_karma(60);
    EXPECT_EQ(again, token) << "one token while it is held";
    EXPECT_EQ(KV::current_karma_viewer(), viewer);
    EXPECT_EQ(KV::shown_karma_exact(), reached) << "the count continues from where it was";
    EXPECT_EQ(viewer->target, 60);
}

// A dropped token: the panel counts, stays 0.66 s, fades over 0.15 s and
// removes itself; a later request starts from the value last shown.
TEST_F(KarmaViewersTest, ADroppedTokenStillCountsThenLingersAndFades) {
    KV::set_shown_karma(0);
    (void)KV::update_karma(2);
    // Held weakly, so that the test does not keep the panel alive and its expiry shows the
    // removal.
    std::weak_ptr<KV::karma_viewer_t> viewer = KV::current_karma_viewer();
    int steps = 0;
    // At 2/0.3 per second a step adds about 0.113, so the value passes 1.5 and rounds to 2 on the
    // 14th step. By then the fade-in is over too.
    while (KV::shown_karma() != 2) {
        step();
        ++steps;
        ASSERT_LT(steps, 100);
    }
    // 0.66 s of linger, then 0.15 s of fade (at most a step more each way).
    for (int i = 0; i < 38; ++i) step();
    // 38 steps are 0.644 s, still inside the linger.
    ASSERT_FALSE(viewer.expired());
    EXPECT_EQ(viewer.lock()->group->opacity(), 1.0);
    // Now 50 steps, 0.847 s, have passed since the count ended, just over the 0.81 s of linger and
    // fade.
    for (int i = 0; i < 12; ++i) step();
    EXPECT_TRUE(viewer.expired());
    EXPECT_EQ(KV::current_karma_viewer(), nullptr);
    EXPECT_EQ(KV::shown_karma(), 2);

    const auto token = KV::update_karma(2);
    EXPECT_EQ(KV::current_karma_viewer()->value_text->number()->number, 2u);
}

TEST_F(KarmaViewersTest, TheRoundLabelReadsText244ThroughTheCheckedFormatter) {
    auto token = TV::show_turn_number(2);
    const auto viewer = TV::current_turn_no_viewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(label_text(*viewer->label), u"Round 2");
    EXPECT_EQ(viewer->group->priority(), TV::turn_no_order);
    EXPECT_EQ(viewer->group->opacity(), 0.0);
    step();
    const double level = std::pow(0.15, 1.25);
    // Unlike the panel's even fade, the label's level moves by approach: the first step from 0
    // gives 0.0169 / 0.0933, about 0.18.
    EXPECT_NEAR(viewer->show_level, step_seconds / level, 1e-12);
    EXPECT_DOUBLE_EQ(viewer->group->opacity(), std::sqrt(viewer->show_level));

    records.put_bytes("btText", orvik::binvalue::json_to_document(nlohmann::json::parse(
                                    R"({"0": {"244": "Round %s"}})")));
    records.reload(texts);
    // A different round is needed here, since asking for round 2 again would keep the viewer and
    // its old text.
    token = TV::show_turn_number(5);
    EXPECT_EQ(label_text(*TV::current_turn_no_viewer()->label), u"") << "a pattern that does not fit shows nothing";
}

// Round 3 asked while 2 shows: the old viewer goes at once, a new one fades
// in; the same round again keeps the viewer.
TEST_F(KarmaViewersTest, AnotherRoundReplacesTheViewerAtOnce) {
    const auto token = TV::show_turn_number(2);
    std::weak_ptr<TV::turn_no_viewer_t> two = TV::current_turn_no_viewer();
    // Each step leaves about 0.818 of the distance, so the level comes within 0.0001 of 1 and
    // snaps after about 46 steps; 60 leave some room.
    for (int i = 0; i < 60; ++i) step();
    EXPECT_EQ(two.lock()->show_level, 1.0);
    EXPECT_EQ(TV::show_turn_number(2), token);
    EXPECT_EQ(TV::current_turn_no_viewer(), two.lock());

    // The token belongs to the label as a whole, not to one viewer, so it stays the same when the
    // viewer is replaced.
    EXPECT_EQ(TV::show_turn_number(3), token);
    EXPECT_TRUE(two.expired()) << "removed at once";
    const auto three = TV::current_turn_no_viewer();
    EXPECT_EQ(three->round_number, 3);
    EXPECT_EQ(three->show_level, 0.0);
}

// Its first step with the token already gone: it removes itself unseen. A
// shown label fades out once the token goes, and removes itself at 0.
TEST_F(KarmaViewersTest, TheRoundLabelGoesWithItsToken) {
    std::weak_ptr<TV::turn_no_viewer_t> unseen;
    {
        // The inner scope drops the token before any step has run, while the show level is still
        // 0.
        const auto token = TV::show_turn_number(1);
        unseen = TV::current_turn_no_viewer();
    }
    step();
    EXPECT_TRUE(unseen.expired());

    auto token = TV::show_turn_number(2);
    std::weak_ptr<TV::turn_no_viewer_t> viewer = TV::current_turn_no_viewer();
    for (int i = 0; i < 60; ++i) step();
    token.reset();
    // One step only starts the fade, so the viewer must still be there with its level below 1.
    step();
    ASSERT_FALSE(viewer.expired());
    EXPECT_LT(viewer.lock()->show_level, 1.0);
    for (int i = 0; i < 60 && !viewer.expired(); ++i) step();
    EXPECT_TRUE(viewer.expired());
}

// A live hide holder fades the label out while the token keeps it.
TEST_F(KarmaViewersTest, AHideHolderFadesTheLabel) {
    const auto token = TV::show_turn_number(2);
    for (int i = 0; i < 60; ++i) step();
    // Only the holder's lifetime matters, not the number in it. The call below asks for the same
    // round, so the viewer stays and the first token goes on keeping it.
    auto hide = std::make_shared<int>(0);
    (void)TV::show_turn_number(2, hide);
    const auto viewer = TV::current_turn_no_viewer();
    for (int i = 0; i < 60; ++i) step();
    EXPECT_EQ(viewer->hide_level, 1.0);
    EXPECT_EQ(viewer->group->opacity(), 0.0);
    // This releases the last strong reference. The viewer must not own the holder, or the label
    // would stay hidden.
    hide.reset();
    for (int i = 0; i < 60; ++i) step();
    EXPECT_EQ(viewer->hide_level, 0.0);
    EXPECT_EQ(viewer->group->opacity(), 1.0);
}

}  // namespace
