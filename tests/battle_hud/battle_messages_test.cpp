// The message bar's lines and fades, the message window's pages, and the
// music and field inversion objects, on a fake step clock of 1/64 s (exact
// in binary, so that 1.25 s and 0.3 s fall on known steps).
#include "battle/hud/battle_messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "battle/hud/invert_field.h"
#include "battle/hud/show_messages.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "script/script_vars.h"
#include "ui/widget/font_text.h"

namespace {

namespace UI = orvik::UI;
using orvik::shared_wstring_t;

constexpr double step_seconds = 1.0 / 64.0;
// 1.25 s and the 0.3 s fade-out (19.2 steps, so it ends on the 20th).
constexpr int line_steps = 80;
constexpr int fade_out_steps = 20;

class BattleMessagesTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
    }
    void TearDown() override {
        UI::forget_posted_messages();
        core->suiciders().drain();
        core.reset();
        scene_test_t::TearDown();
    }
    void steps(int n) {
        orvik::inputter::state_t s;
        s.running = true;
        s.elapsed = step_seconds;
        for (int i = 0; i < n; ++i) core->advancers().walk_sorted(s);
    }
    static std::u16string shown() {
        const auto bar = UI::current_message_bar();
        return bar && bar->current_list && bar->text->text() ? *bar->text->text() : u"(none)";
    }
    static double alpha() {
        const auto bar = UI::current_message_bar();
        return bar ? bar->root->opacity() : -1.0;
    }

    std::shared_ptr<olib_test::test_core_t> core;
};

// Two timed lines 1.25 s each, no fade between, the bar gone 0.3 s after
// the second; a post with neither text nor function queues nothing.
TEST_F(BattleMessagesTest, TimedLinesShowInTurnThenTheBarFadesAndEnds) {
    EXPECT_EQ(UI::post_message(false, shared_wstring_t()), nullptr);
    UI::post_message_timed(shared_wstring_t(u"one"));
    UI::post_message_timed(shared_wstring_t(u"two"));
    steps(1);
    EXPECT_EQ(shown(), u"one");
    EXPECT_DOUBLE_EQ(alpha(), 4.0 * step_seconds) << "fading in";
    steps(line_steps - 1);
    EXPECT_EQ(shown(), u"one");
    EXPECT_EQ(alpha(), 1.0);
    steps(1);
    EXPECT_EQ(shown(), u"two");
    EXPECT_EQ(alpha(), 1.0) << "no fade between the lines";
    steps(line_steps);
    EXPECT_EQ(shown(), u"(none)");
    EXPECT_LT(alpha(), 1.0);
    steps(fade_out_steps - 2);
    ASSERT_TRUE(UI::current_message_bar());
    EXPECT_GT(alpha(), 0.0);
    steps(1);
    EXPECT_FALSE(UI::current_message_bar()) << "ended 0.3 s after the second line";
}

// A held line stays while its token lives; one released before it comes up
// is never shown, but its function still runs when it reaches the front.
// A post while the bar fades out turns the fade around.
TEST_F(BattleMessagesTest, HeldLinesFollowTheirTokens) {
    std::shared_ptr<void> first;
    UI::post_message_keep(first, shared_wstring_t(u"first"));
    int shows = 0;
    std::shared_ptr<void> skipped = UI::post_message(false, shared_wstring_t(u"skipped"), [&shows] { ++shows; });
    std::vector<std::shared_ptr<const void>> handles;
    UI::post_message_append(handles, shared_wstring_t(u"third"));
    ASSERT_EQ(handles.size(), 1u);
    skipped.reset();
    steps(200);
    EXPECT_EQ(shown(), u"first") << "held as long as the token lives";
    EXPECT_EQ(shows, 0);
    first.reset();
    steps(1);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(shown(), u"third");
    handles.clear();
    steps(3);
    EXPECT_EQ(shown(), u"(none)");
    const double fading = alpha();
    EXPECT_LT(fading, 1.0);
    UI::post_message_timed(shared_wstring_t(u"again"));
    steps(1);
    EXPECT_EQ(shown(), u"again");
    EXPECT_GT(alpha(), fading) << "fading in again from where it was";
    EXPECT_EQ(shows, 1);
}

TEST(MessagePageSize, FollowsTheMeasuresAndTheScale) {
    struct case_t {
        std::vector<std::pair<float, bool>> measures;
        double scale;
        float width, height;
    } cases[] = {
        {{}, 1.0, 21.0f, 0.0f},
        {{{10.0f, false}}, 1.0, 96.0f, 13.8f},
        {{{10.0f, true}, {4.0f, false}}, 1.0, 116.0f, 37.8f},
        {{{10.0f, false}}, 2.0, 96.0f, 9.0f},  // k at most 1.5
        {{{0.5f, false}}, 1.0, 21.0f, 13.8f},  // at least one unit wide
    };
    for (const case_t& c : cases) {
        const UI::page_size_t size = UI::message_page_size(c.measures, c.scale);
        EXPECT_FLOAT_EQ(size.width, c.width) << c.measures.size() << " lines at " << c.scale;
        EXPECT_FLOAT_EQ(size.height, c.height) << c.measures.size() << " lines at " << c.scale;
    }
}

// One page on screen at a time: shown, it calls on_done(false); a page let
// go before it showed calls on_done(true); a "+" line is centred without
// its "+".
TEST_F(BattleMessagesTest, PagesShowOneAtATime) {
    std::vector<std::string> calls;
    auto first = UI::show_messages({{shared_wstring_t(u"+Victory"), 1}, {shared_wstring_t(u"left"), 0}},
                                   [&calls](bool skipped) { calls.push_back(skipped ? "first skipped" : "first"); });
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
    ASSERT_EQ(first->widgets.size(), 4u) << "the frame, its corner node and two lines";
    const auto centred = std::static_pointer_cast<orvik::widget::font_text_t>(first->widgets[2]);
    const auto left = std::static_pointer_cast<orvik::widget::font_text_t>(first->widgets[3]);
    ASSERT_TRUE(centred->text());
    EXPECT_EQ(*centred->text(), u"Victory");
    EXPECT_EQ(centred->get_align_x(), 0);
    EXPECT_GT(centred->get_position().x, 0.0f);
    EXPECT_TRUE(centred->weight);
    EXPECT_EQ(*left->text(), u"left");
    EXPECT_EQ(left->get_align_x(), -1);
    EXPECT_EQ(left->get_position().x, 0.0f);
    EXPECT_EQ(left->get_position().y - centred->get_position().y, 24.0f);

    auto second = UI::show_messages({{shared_wstring_t(u"second"), 0}},
                                    [&calls](bool skipped) { calls.push_back(skipped ? "second skipped" : "second"); });
    auto third = UI::show_messages({{shared_wstring_t(u"third"), 0}},
                                   [&calls](bool skipped) { calls.push_back(skipped ? "third skipped" : "third"); });
    EXPECT_EQ(calls.size(), 1u) << "queued behind the first";
    second.reset();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second skipped"}));
    first.reset();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second skipped", "third"}));
    EXPECT_FALSE(third->widgets.empty());
    third.reset();
    EXPECT_EQ(calls.size(), 3u);
}

// The music stops 0.3 s after the object is made and the one playing then
// comes back when it goes, also when it goes sooner; music 0 comes back as
// nothing.
TEST_F(BattleMessagesTest, AutoMusicSilencesWhileItLives) {
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early ? "gone within 0.3 s" : "gone after the stop");
        SetScriptVar("MusicNo", 7);
        auto music = UI::make_auto_music();
        EXPECT_EQ(music->music_number, 7);
        steps(early ? 3 : 20);
        EXPECT_EQ(GetScriptVar("MusicNo"), early ? 7 : 0);
        music.reset();
        EXPECT_EQ(GetScriptVar("MusicNo"), 7) << "the music played again";
        steps(30);
        EXPECT_EQ(GetScriptVar("MusicNo"), 7) << "and not stopped once more";
    }
    SetScriptVar("MusicNo", 0);
    auto silent = UI::make_auto_music();
    silent.reset();
    EXPECT_EQ(GetScriptVar("MusicNo"), 0);
    EraseScriptVar("MusicNo");
}

// The inversion waits for what it was given; without a battle it takes
// nothing, counts as done and stops advancing.
TEST_F(BattleMessagesTest, TheInversionWaitsAndWithoutABattleHoldsNothing) {
    auto field = UI::make_invert_field();
    auto pending = std::make_shared<int>(0);
    field->wait_for.push_back(pending);
    steps(3);
    EXPECT_TRUE(field->effects.empty());
    EXPECT_TRUE(field->attached());
    pending.reset();
    steps(1);
    ASSERT_EQ(field->effects.size(), 1u);
    EXPECT_EQ(field->effects[0], nullptr);
    EXPECT_FALSE(field->attached()) << "no longer advancing";
}

}  // namespace
