// The difficulty screens in a running camp: the root of start 204 for a new
// and a continued game, and the change screen opened from the camp menu;
// their rows, marks, questions, notices and returns.
#include "camp/difficulty_states.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/hud/battle_messages.h"
#include "battle_data/record_fixture.h"
#include "camp/camp_menu.h"
#include "camp/camp_screen_fixture.h"
#include "camp/camp_states.h"
#include "data/battle_texts.h"
#include "data/money_and_difficulty.h"
#include "files/binvalue_json.h"
#include "ui/observables.h"
#include "ui/screens/notice_state.h"
#include "ui/screens/yes_no_state.h"

namespace {

namespace Camp = orvik::Camp;
namespace UI = orvik::UI;
namespace Info = orvik::Info;
using device_t = orvik::input_info::device;

constexpr std::uint32_t white = 0xFFFFFFFFu;
constexpr std::uint32_t green = 0xFFBFFF00u;

class DifficultyTest : public camp_test::CampScreenTest {
protected:
    void SetUp() override {
        CampScreenTest::SetUp();
        for (const auto& [id, text] : std::vector<std::pair<std::int32_t, const char*>>{
                 {59, "Back"}, {66, "Choose how hard"}, {67, "Difficulty"}, {165, "Start at %s?"},
                 {166, "Change to %s?"}, {167, "Started at %s."}, {168, "Now %s."}})
            texts->add(id, text);
        std::vector<Info::difficultyinf_t> records;
        for (const Info::DIFFICULTY_ID d : {-2, -1, 0, 1}) {
            auto r = battle_data_test::zero_record<Info::difficultyinf_t>();
            r.id = d;
            records.push_back(r);
        }
        data = std::make_unique<battle_data_test::record_fixture_t>();
        data->put("btDifficulty", records);
        data->reload(Info::difficulty_table());
        data->put_bytes("btText", orvik::binvalue::json_to_document(nlohmann::json::parse(
                                     R"({"10": {"1": "Hard", "0": "Normal", "-1": "Easy", "-2": "Gentle"}})")));
        Info::set_bt_text_needs_load();
        orvik::Data::reset_money_and_difficulty();
        SetScriptVar("ContinueFlag", 0);
    }
    void TearDown() override {
        UI::forget_posted_messages();
        orvik::Data::reset_money_and_difficulty();
        EraseScriptVar("ContinueFlag");
        Info::set_bt_text_needs_load();
        data.reset();
        CampScreenTest::TearDown();
    }

    // The question or notice on top, or empty.
    static std::u16string question() {
        const auto dialog = current<UI::yes_no_state_t>();
        if (!dialog || !dialog->menu_open()) return {};
        const auto* pair = dialog->param().get_if<UI::result_pair_t>();
        const auto* p = pair ? pair->second.get_if<UI::yes_no_param_t>() : nullptr;
        return p ? std::u16string(p->question.view()) : u"?";
    }
    static std::u16string notice() {
        const auto dialog = current<UI::notice_state_t>();
        if (!dialog) return {};
        const auto* pair = dialog->param().get_if<UI::result_pair_t>();
        const auto* p = pair ? pair->second.get_if<UI::notice_param_t>() : nullptr;
        return p && !p->lines.empty() ? std::u16string(p->lines[0].view()) : u"?";
    }
    // Frames until a dialog of that kind is up (at most 10).
    template <typename D>
    std::shared_ptr<D> dialog() {
        for (int i = 0; i < 10 && !(current<D>() && current<D>()->menu_open() && !machine().has_pending()); ++i)
            frame();
        return current<D>();
    }
    template <typename D>
    void answer(UI::RESPONSE_ID response) {
        const auto up = dialog<D>();
        ASSERT_TRUE(up);
        up->back_with_response(response, device_t::key);
        frame();
    }

    std::unique_ptr<battle_data_test::record_fixture_t> data;
};

// A new game's root: every difficulty with a record, none marked, no back
// row, the message line up; "normal", the current one, is asked with 165
// and confirmed with 167, and the camp ends after the notice without
// touching "Result".
TEST_F(DifficultyTest, ANewGamesRootAsksEvenForTheCurrentOneAndEndsTheCamp) {
    ASSERT_TRUE(show(Camp::start_difficulty));
    auto root = until<Camp::root_difficulty_state_t>();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->mode(), 1);
    EXPECT_EQ(labels(*root), (std::vector<std::u16string>{u"Hard", u"Normal", u"Easy", u"Gentle"}));
    EXPECT_EQ(colors(*root), std::vector<std::uint32_t>(4, white));
    ASSERT_EQ(UI::posted_message_lines().size(), 1u);
    EXPECT_EQ(std::u16string(UI::posted_message_lines()[0].view()), u"Choose how hard");

    decide(*root, 1);
    ASSERT_TRUE(dialog<UI::yes_no_state_t>());
    EXPECT_EQ(question(), u"Start at Normal?");
    answer<UI::yes_no_state_t>(UI::response_no);
    ASSERT_EQ(until<Camp::root_difficulty_state_t>(), root) << "a no rebuilds the list";
    EXPECT_EQ(labels(*root).size(), 4u);

    decide(*root, 2);
    EXPECT_EQ((dialog<UI::yes_no_state_t>(), question()), u"Start at Easy?");
    answer<UI::yes_no_state_t>(Camp::response_difficulty_yes);
    ASSERT_TRUE(dialog<UI::notice_state_t>());
    EXPECT_EQ(notice(), u"Started at Easy.");
    EXPECT_EQ(orvik::Data::difficulty(), -1);
    root.reset();  // the camp lasts while a screen lives
    answer<UI::notice_state_t>(UI::notice_param_t::default_response);
    EXPECT_TRUE(until_closed());
    EXPECT_EQ(GetScriptVar("Result"), 7);
}

// The change screen, and the root of a continued game, mark the current
// difficulty: choosing it returns at once, unasked; another asks 166 and
// confirms with 168. A row's highlight publishes its difficulty.
TEST_F(DifficultyTest, TheCurrentDifficultyIsMarkedAndReturnsAtOnce) {
    orvik::Data::set_difficulty(1);
    ASSERT_TRUE(show(Camp::start_camp_menu));
    const auto menu = until<Camp::camp_menu_state_t>();
    ASSERT_TRUE(menu);
    decide(*menu, Camp::camp_menu_state_t::difficulty);
    auto screen = until<Camp::change_difficulty_state_t>();
    ASSERT_TRUE(screen);
    EXPECT_EQ(labels(*screen), (std::vector<std::u16string>{u"Hard", u"Normal", u"Easy", u"Gentle", u"Back"}));
    EXPECT_EQ(colors(*screen)[0], green);
    EXPECT_EQ(colors(*screen)[1], white);
    std::vector<std::shared_ptr<const void>> payloads;
    screen->current_menu()->items()[2]->select_callback(payloads);
    ASSERT_TRUE(screen->observables());
    EXPECT_EQ(screen->observables()->current().kind, Camp::hot_kind_difficulty);
    const auto* d = screen->observables()->current().fields.at(UI::hot_difficulty).get_if<std::int32_t>();
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, -1);

    decide(*screen, 0);
    EXPECT_EQ(until<Camp::camp_menu_state_t>(), menu) << "the marked row goes back";
    EXPECT_EQ(orvik::Data::difficulty(), 1);

    decide(*menu, Camp::camp_menu_state_t::difficulty);
    screen = until<Camp::change_difficulty_state_t>();
    ASSERT_TRUE(screen);
    decide(*screen, 3);
    EXPECT_EQ((dialog<UI::yes_no_state_t>(), question()), u"Change to Gentle?");
    answer<UI::yes_no_state_t>(Camp::response_difficulty_yes);
    EXPECT_EQ((dialog<UI::notice_state_t>(), notice()), u"Now Gentle.");
    EXPECT_EQ(orvik::Data::difficulty(), -2);
    answer<UI::notice_state_t>(UI::notice_param_t::default_response);
    EXPECT_EQ(until<Camp::camp_menu_state_t>(), menu) << "the notice's close returns";

    // A continued game's root marks the current one too.
    SetScriptVar("ContinueFlag", 1);
    ASSERT_TRUE(show(Camp::start_difficulty));
    auto root = until<Camp::root_difficulty_state_t>();
    ASSERT_TRUE(root);
    EXPECT_EQ(colors(*root), (std::vector<std::uint32_t>{white, white, white, green}));
    decide(*root, 3);
    root.reset();
    screen.reset();
    EXPECT_TRUE(until_closed()) << "back from the root ends the camp";
    EXPECT_EQ(orvik::Data::difficulty(), -2);
}

// The templates come from data: one that does not fit its name gives an
// empty question through the checked formatter.
TEST_F(DifficultyTest, ATemplateThatDoesNotFitTheNameAsksNothingReadable) {
    texts->add(165, "Start at %d?");
    ASSERT_TRUE(show(Camp::start_difficulty));
    const auto root = until<Camp::root_difficulty_state_t>();
    ASSERT_TRUE(root);
    decide(*root, 0);
    EXPECT_EQ((dialog<UI::yes_no_state_t>(), question()), u"");
}

}  // namespace
