// The battle's system menu in a running battle: which entries it lists for
// the difficulty, what each one opens, how the answers of its questions and
// of the screens it opened pass back to the root, and the displays it keeps
// while it lives.
#include "battle/command/system_menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/battle_machine_fixture.h"
#include "battle/battle_start.h"
#include "battle/battle_start_tables.h"
#include "battle/battle_teardown.h"
#include "battle/command/player_phase.h"
#include "battle/command/screen_helpers.h"
#include "battle/flow/event_payloads.h"
#include "battle/flow/flow_control.h"
#include "battle/hud/battle_messages.h"
#include "battle/hud/cockpit_viewers.h"
#include "battle/hud/karma_viewers.h"
#include "battle/system/system.h"
#include "battle_data/record_fixture.h"
#include "data/battle_texts.h"
#include "data/money_and_difficulty.h"
#include "data/unit_records.h"
#include "files/binvalue_json.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "olib/unbuilt.h"
#include "ui/observables.h"
#include "ui/screens/dialog_params.h"
#include "ui/test_bridge.h"

namespace {

namespace Battle = orvik::Battle;
namespace Info = orvik::Info;
namespace UI = orvik::UI;
namespace Any = orvik::Any;
using device_t = orvik::input_info::device;
using state_ptr_t = orvik::StateMachine::internal::state_ptr_t;
using battle_test::recording_machine_t;
using Battle::right_menu_state_t;
namespace entry = Battle::system_menu_entry;

// A running battle of stage 1 at a difficulty whose record has the given
// flags; battle texts for the captions, questions and the stage's name; a
// frozen recording machine on a test bridge.
class SystemMenuTest : public olib_test::scene_test_t {
public:
    void SetUp() override {
        scene_test_t::SetUp();
        orvik::unbuilt::forget_reports();
        UI::forget_posted_messages();
        files = std::make_unique<battle_data_test::record_fixture_t>();
        battle_test::put_battle_start_tables(*files);
        files->put_bytes("btText", orvik::binvalue::json_to_document(nlohmann::json::parse(R"json({
            "0": {"64": "Status", "105": "Dropped", "106": "Restart", "75": "Escape", "91": "Win now",
                  "123": "How to play", "68": "Options", "184": "Start again?", "185": "Run?",
                  "183": "Win?", "15": "Yes", "16": "No"},
            "2": {"1": "The first field"}})json")));
        Info::set_bt_text_needs_load();
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        bridge = orvik::pre_shared::make_shared<ui_test::test_bridge_t>();
        bridge->battle = true;
    }
    void TearDown() override {
        menu.reset();
        if (machine) machine->shutdown(true);
        machine.reset();
        bridge.reset();
        core.reset();
        battle_test::end_test_battles();
        UI::forget_posted_messages();
        Info::set_bt_text_needs_load();
        orvik::Data::set_difficulty(0);
        files.reset();
        scene_test_t::TearDown();
    }

    // Starts the battle at difficulty 1, whose record has the flags.
    void start_battle(std::uint32_t flags) {
        std::vector<Info::difficultyinf_t> records;
        for (const Info::DIFFICULTY_ID id : {0, 1}) {
            auto d = battle_data_test::zero_record<Info::difficultyinf_t>();
            d.id = id;
            d.flags = id == 1 ? flags : 0;
            records.push_back(d);
        }
        files->put("btDifficulty", records);
        files->reload(Info::difficulty_table());
        orvik::Data::set_difficulty(1);
        Battle::InstallBattleSystem();
        ASSERT_TRUE(Battle::start_battle(1, 1, false, 0, false, false, 0));
    }

    // Opens the menu on a fresh machine, as the root pushes it.
    void open() {
        menu.reset();
        if (machine) machine->shutdown(true);
        machine = orvik::pre_shared::make_shared<recording_machine_t>(std::weak_ptr<UI::bridge_i>(bridge));
        bridge->attach(*core, machine, "Battle");
        Battle::register_transitions(*machine);
        recording_machine_t* const owner = machine.get();
        machine->initialize<right_menu_state_t>(
            [owner](const Any::any_t& a) -> state_ptr_t {
                return Battle::make_state<right_menu_state_t>(owner->entity(), a);
            },
            Any::any_t(device_t::key));
        step();
        menu = std::dynamic_pointer_cast<right_menu_state_t>(machine->current_state());
        ASSERT_NE(menu, nullptr);
    }
    void step() {
        orvik::inputter::state_t s;
        s.running = true;
        s.elapsed = orvik::core::core_t::step_seconds;
        core->advancers().walk_sorted(s);
    }
    // The menu resumed with what a screen above it answered.
    void resume(const Any::any_t& inner) {
        machine->requests.clear();
        menu->on_start(true, Battle::make_event_argument(device_t::pad, inner));
    }

    std::vector<std::int32_t> entries() const {
        std::vector<std::int32_t> out;
        if (const auto m = menu->current_menu())
            for (const auto& item : m->items())
                if (item) out.push_back(item->user_value_1);
        return out;
    }
    void choose(std::int32_t id) {
        machine->requests.clear();
        const auto m = menu->current_menu();
        ASSERT_NE(m, nullptr);
        for (const auto& item : m->items())
            if (item && item->user_value_1 == id) return item->decide(0);
        FAIL() << "no entry " << id;
    }
    // The requests made: "p302" for a push, "o43" for a back with its
    // response (with nothing below, back is the change of event 0).
    std::string asked() const {
        std::string out;
        for (const auto& r : machine->requests) {
            const bool back = r.kind == 'o' || (r.kind == 'c' && r.event == 0);
            out += back ? "o" + std::to_string(static_cast<std::int32_t>(UI::param_response(r.param)))
                        : r.kind + std::to_string(r.event);
            out += ' ';
        }
        return out;
    }
    const Any::any_t& inner(std::size_t index) const {
        return machine->requests.at(index).param.get_if<UI::result_pair_t>()->second;
    }

    std::unique_ptr<battle_data_test::record_fixture_t> files;
    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<recording_machine_t> machine;
    std::shared_ptr<right_menu_state_t> menu;
};

using ids = std::vector<std::int32_t>;

// Escaping is not allowed here: with the difficulty's flag bit 0 clear the
// menu has exactly five entries; with it set the immediate victory joins
// before the instructions. The captions are the battle texts.
TEST_F(SystemMenuTest, EntriesFollowTheDifficulty) {
    const struct {
        std::uint32_t flags;
        ids expected;
    } cases[] = {
        {0x00, {entry::status, entry::dropped_items, entry::restart, entry::instructions, entry::options}},
        {0x02, {entry::status, entry::dropped_items, entry::restart, entry::instructions, entry::options}},
        {0x01,
         {entry::status, entry::dropped_items, entry::restart, entry::victory, entry::instructions, entry::options}},
    };
    for (const auto& c : cases) {
        start_battle(c.flags);
        open();
        EXPECT_EQ(entries(), c.expected) << c.flags;
        EXPECT_EQ(right_menu_state_t::shown_entries(), c.expected) << c.flags;
        EXPECT_EQ(std::u16string(menu->current_menu()->items()[2]->text.wide().view()), u"Restart");
        battle_test::end_test_battles();
    }
    EXPECT_EQ(right_menu_state_t::shown_entries(), (ids{64, 105, 106, 123, 68})) << "no battle runs";
}

// Each entry opens its screen or question; the questions' yes answers and
// the responses 32 to 35 go back to the root at once, as does a unit key;
// no keeps the menu with its entries and its displays as they were.
TEST_F(SystemMenuTest, EntriesOpenTheirScreensAndAnswersPassBack) {
    start_battle(0x01);
    open();
    const struct {
        std::int32_t entry;
        std::string asked;
    } opens[] = {{entry::status, "p302 "}, {entry::dropped_items, "p116 "}, {entry::instructions, "p8 "},
                 {entry::options, "p6 "}, {entry::restart, "p2 "}};
    for (const auto& o : opens) {
        choose(o.entry);
        EXPECT_EQ(asked(), o.asked) << o.entry;
    }
    const auto* instructions = [&] {
        choose(entry::instructions);
        return inner(0).get_if<bool>();
    }();
    ASSERT_NE(instructions, nullptr);
    EXPECT_TRUE(*instructions);

    const struct {
        std::int32_t entry;
        std::u16string question;
        std::int32_t yes;
    } questions[] = {{entry::restart, u"Start again?", 43}, {entry::victory, u"Win?", 33}};
    for (const auto& q : questions) {
        choose(q.entry);
        ASSERT_EQ(asked(), "p2 ");
        const auto* param = inner(0).get_if<UI::yes_no_param_t>();
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(std::u16string(param->question.view()), q.question);
        EXPECT_EQ(static_cast<std::int32_t>(param->yes_response), q.yes);
        EXPECT_EQ(param->no_response, UI::response_no);
        EXPECT_EQ(std::u16string(param->yes_text.view()), u"Yes");
        EXPECT_EQ(std::u16string(param->no_text.view()), u"No");
    }

    const std::size_t aids = menu->display_aids().size();
    resume(Any::any_t(UI::response_no));
    EXPECT_EQ(asked(), "");
    EXPECT_EQ(entries().size(), 6u);
    EXPECT_EQ(menu->display_aids().size(), aids) << "resuming builds no display aid again";

    for (const std::int32_t response : {32, 33, 34, 35, 43}) {
        resume(Any::any_t(static_cast<UI::RESPONSE_ID>(response)));
        EXPECT_EQ(asked(), "o" + std::to_string(response) + " ") << response;
    }
    resume(Any::any_t(static_cast<UI::CHAR_ID>(7)));
    ASSERT_EQ(machine->requests.size(), 1u);
    EXPECT_EQ(UI::pair_to_char_id(&machine->requests[0].param), static_cast<UI::CHAR_ID>(7));
    EXPECT_EQ(UI::param_device(machine->requests[0].param), static_cast<std::int32_t>(device_t::pad));
}

// While the menu lives it posts the stage's name, shows the turn number
// and the difficulty panel and keeps the head cockpit collapsed; once it
// has gone all of it is released, and opening it again posts the name
// again.
TEST_F(SystemMenuTest, DisplaysLiveExactlyAsLongAsTheMenu) {
    start_battle(0x00);
    EXPECT_TRUE(UI::HEAD_COCKPIT_VIEWER::head_cockpit_hider().expired());
    for (int round = 0; round < 2; ++round) {
        open();
        EXPECT_FALSE(UI::HEAD_COCKPIT_VIEWER::head_cockpit_hider().expired()) << round;
        EXPECT_EQ(UI::posted_message_lines().size(), 1u) << round;
        if (!UI::posted_message_lines().empty())
            EXPECT_EQ(std::u16string(UI::posted_message_lines()[0].view()), u"The first field");
        EXPECT_NE(UI::TURN_NO_VIEWER::current_turn_no_viewer(), nullptr);
        EXPECT_EQ(menu->panels().size(), 1u);
        // Another holder of the token shares it.
        const std::shared_ptr<int> other = Battle::head_cockpit_token();
        menu->on_stop(false);
        EXPECT_TRUE(menu->display_aids().empty());
        EXPECT_TRUE(menu->panels().empty());
        EXPECT_FALSE(UI::HEAD_COCKPIT_VIEWER::head_cockpit_hider().expired()) << "the other share lives";
        EXPECT_TRUE(UI::posted_message_lines().empty()) << round;
        // Let the paused machine forget the exited menu before it reopens.
        menu.reset();
        machine->shutdown(true);
        machine.reset();
    }
    EXPECT_TRUE(UI::HEAD_COCKPIT_VIEWER::head_cockpit_hider().expired());
}

}  // namespace
