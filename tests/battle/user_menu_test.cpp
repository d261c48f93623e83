// The unit command menu on a running battle: the commands a unit gets and
// where the cursor starts, what choosing and cancelling answer, the valet's
// yes completing the action, a reopened move choice, the floating button
// taking a decision and letting go of the mouse when the menu ends.
#include "battle/command/user_menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/demo_program_fixture.h"
#include "battle/battle_machine_fixture.h"
#include "battle/battle_start.h"
#include "battle/battle_teardown.h"
#include "battle/command/choice_target.h"
#include "battle/command/command_hooks.h"
#include "battle/command/player_phase.h"
#include "battle/flow/event_payloads.h"
#include "battle/flow/flow_control.h"
#include "battle/hit_fixture.h"
#include "battle/logic/action_input.h"
#include "battle/logic/unit.h"
#include "battle/plain_battle.h"
#include "battle/system/system.h"
#include "battle_data/record_fixture.h"
#include "common/service_fakes.h"
#include "data/stock_items.h"
#include "data/terrain.h"
#include "data/unit.h"
#include "files/binvalue_json.h"
#include "files/bt_config.h"
#include "olib/draw_state.h"
#include "olib/input_info.h"
#include "olib/log_capture.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "olib/service.h"
#include "olib/shell_services.h"
#include "olib/unbuilt.h"
#include "platform/input.h"
#include "script/host_battle.h"
#include "ui/test_bridge.h"

namespace {

using namespace hit_test;
namespace Battle = orvik::Battle;
namespace UI = orvik::UI;
namespace Any = orvik::Any;
using device_t = orvik::input_info::device;
using state_ptr_t = orvik::StateMachine::internal::state_ptr_t;
using Battle::user_menu_state_t;
namespace command = Battle::user_command;

using labels_t = std::vector<std::int32_t>;

using battle_test::recording_machine_t;

// The shell's mouse capture as the button asks for it.
struct capture_shell_t : test_services::fake_shell_t {
    bool held = false;
    bool capture_mouse(bool capture) override {
        held = capture;
        return true;
    }
};

constexpr gameid::ITEM_ID potion = static_cast<gameid::ITEM_ID>(0x11000001);
constexpr gameid::SKILL_ID valet_call = static_cast<gameid::SKILL_ID>(0x2000101D);

// A running battle on a 6 x 6 plain with the hit world's units (the hero's
// basic attack reaches one enemy beside it), and a frozen machine on a
// battle bridge in which the menu is entered.
class UserMenuTest : public olib_test::scene_test_t {
public:
    void SetUp() override {
        scene_test_t::SetUp();
        orvik::service::forget_reports();
        orvik::unbuilt::forget_reports();
        bool started = false;
        files = battle_test::start_plain_battle(started);
        ASSERT_TRUE(started);
        w = std::make_unique<hit_world_t>();
        w->world.actives.push_back(skill_row(valet_call, cross_range, Info::Range::range_it));
        w->load();
        shell = std::make_shared<capture_shell_t>();
        ShellService.install(shell);
        DIApplication = CDIApplication();
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        bridge = orvik::pre_shared::make_shared<ui_test::test_bridge_t>();
        bridge->battle = true;
        new_machine();
        Battle::debug_mode() = 0;
    }
    void TearDown() override {
        menu.reset();
        machine->shutdown(true);
        machine.reset();
        bridge.reset();
        core.reset();
        Battle::move_history().clear();
        Battle::clear_reopener();
        Battle::debug_mode() = 0;
        w.reset();
        battle_test::end_test_battles();
        files.reset();
        ShellService.uninstall();
        DIApplication = CDIApplication();
        scene_test_t::TearDown();
    }

    void new_machine() {
        menu.reset();
        if (machine) machine->shutdown(true);
        machine = orvik::pre_shared::make_shared<recording_machine_t>(std::weak_ptr<UI::bridge_i>(bridge));
        bridge->attach(*core, machine, "Battle");
        Battle::register_transitions(*machine);
    }
    // Enters the menu for the unit on a fresh machine, as the root pushes it.
    void enter(const std::shared_ptr<Logic::unit_t>& unit) {
        new_machine();
        recording_machine_t* const owner = machine.get();
        machine->initialize<user_menu_state_t>(
            [owner](const Any::any_t& a) -> state_ptr_t {
                return Battle::make_state<user_menu_state_t>(owner->entity(), a);
            },
            Battle::make_event_argument(device_t::key, Any::any_t(unit)));
        step();
        menu = std::dynamic_pointer_cast<user_menu_state_t>(machine->current_state());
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
        menu->on_start(true, Battle::make_event_argument(device_t::key, inner));
    }

    labels_t labels() const {
        labels_t out;
        if (const auto m = menu->current_menu())
            for (const auto& item : m->items())
                if (item) out.push_back(item->user_value_1);
        return out;
    }
    std::int32_t cursor() const {
        const auto m = menu->current_menu();
        return m && m->pending_selection() ? m->pending_selection()->cell.row : -1;
    }
    // The requests made: "p117" for a push, "o" with the response answered
    // for a back (with nothing below, back is the change of event 0).
    std::string asked() const {
        std::string out;
        for (const auto& r : machine->requests) {
            const bool back = r.kind == 'o' || (r.kind == 'c' && r.event == 0);
            out += back ? 'o' : r.kind;
            if (!back) out += std::to_string(r.event);
            else out += std::to_string(static_cast<std::int32_t>(UI::param_response(r.param)));
            out += ' ';
        }
        return out;
    }
    void choose(std::int32_t label) {
        machine->requests.clear();
        const auto m = menu->current_menu();
        ASSERT_NE(m, nullptr);
        for (const auto& item : m->items())
            if (item && item->user_value_1 == label) return item->decide(-1);
        FAIL() << "no command " << label;
    }
    // A human carrying one potion.
    std::shared_ptr<Logic::human_t> human_with_items(Logic::cell_t cell) {
        const auto unit = w->world.add_human(hero, cell);
        (void)orvik::Data::stock().assign(potion, 1);
        auto record = battle_data_test::zero_record<Info::iteminf_t>();
        record.id = potion;
        EXPECT_EQ(unit->persistent().carried().push(record), 0u);
        return unit;
    }
    // The unit has moved and acted as often as it may this turn.
    static void use_up(Logic::unit_t& unit) {
        unit.turn_tallies().moves = unit.moves_per_turn();
        unit.turn_tallies().actions = unit.actions_per_turn();
    }

    std::unique_ptr<battle_data_test::record_fixture_t> files;
    std::unique_ptr<hit_world_t> w;
    std::shared_ptr<capture_shell_t> shell;
    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<recording_machine_t> machine;
    std::shared_ptr<user_menu_state_t> menu;
};

// --- the commands ---------------------------------------------------------------------

TEST_F(UserMenuTest, TheCommandsFollowTheKindOfUnitAndTheDebugMode) {
    const auto hero_unit = human_with_items({0, 0});
    const auto empty_handed = w->world.add_human(hero, {4, 4});
    const auto valet = w->world.add_valet(hero, {2, 2});
    const struct {
        const char* what;
        std::shared_ptr<Logic::unit_t> unit;
        bool debug;
        labels_t labels;
    } rows[] = {
        {"human", hero_unit, false, {command::move, command::attack, command::skill, command::supply, command::status,
                                     command::end_turn}},
        {"human, debug mode", hero_unit, true,
         {command::move, command::attack, command::skill, command::supply, command::active_list, command::status,
          command::end_turn}},
        {"human without items", empty_handed, false,
         {command::move, command::attack, command::skill, command::status, command::end_turn}},
        {"valet", valet, false, {command::move, command::attack, command::skill, command::valet, command::status,
                                 command::end_turn}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Battle::debug_mode() = row.debug ? 1 : 0;
        enter(row.unit);
        if (HasFatalFailure()) return;
        EXPECT_EQ(labels(), row.labels);
        EXPECT_EQ(machine->requests.size(), 0u);
    }
}

TEST_F(UserMenuTest, AUnitWithNothingLeftToDoStartsOnTheEndOfTheTurn) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    (void)w->world.add_enemy(foe, {1, 0});
    enter(hero_unit);
    if (HasFatalFailure()) return;
    EXPECT_EQ(cursor(), 0) << "a fresh unit starts on the move";
    const auto items = menu->current_menu()->items();
    EXPECT_EQ(items[0]->color, Battle::available_command_color());
    EXPECT_EQ(Battle::available_command_color(), 0xFF666666u);
    EXPECT_EQ(Battle::end_turn_command_color(), 0xFFBFFF00u);
    EXPECT_EQ(Battle::unavailable_command_color() & 0xFFFFFF00u, 0xFFFF9900u);

    use_up(*hero_unit);
    resume(Any::any_t());
    const labels_t shown = labels();
    ASSERT_EQ(shown.back(), command::end_turn);
    EXPECT_EQ(cursor(), static_cast<std::int32_t>(shown.size()) - 1);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(menu->current_menu()->items()[i]->color, Battle::unavailable_command_color()) << i;
    EXPECT_EQ(menu->current_menu()->items().back()->color, Battle::end_turn_command_color());
}

// The cursor comes back to the command chosen last, passing over an
// unavailable one.
TEST_F(UserMenuTest, TheCursorReturnsToTheChosenCommandOrTheNextAvailable) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    (void)w->world.add_enemy(foe, {1, 0});
    enter(hero_unit);
    if (HasFatalFailure()) return;
    choose(command::skill);
    EXPECT_EQ(asked(), "p119 ");
    resume(Any::any_t());
    EXPECT_EQ(cursor(), 2);
    choose(command::move);
    hero_unit->turn_tallies().moves = hero_unit->moves_per_turn();
    resume(Any::any_t());
    EXPECT_EQ(cursor(), 1) << "the move is refused now: the cursor goes on to the attack";
}

TEST_F(UserMenuTest, ChoosingACommandOpensItsScreenOrAnswersTheRoot) {
    const auto hero_unit = human_with_items({0, 0});
    (void)w->world.add_enemy(foe, {1, 0});
    enter(hero_unit);
    if (HasFatalFailure()) return;
    const struct {
        std::int32_t label;
        std::string asked;
    } rows[] = {
        {command::move, "p117 "},   {command::attack, "p123 "}, {command::skill, "p119 "},
        {command::supply, "p120 "}, {command::status, "p302 "}, {command::end_turn, "o32 "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        choose(row.label);
        EXPECT_EQ(asked(), row.asked);
        if (row.label == command::attack) {
            ASSERT_NE(menu->raw_action_input(), nullptr);
            EXPECT_EQ(menu->raw_action_input()->skill().first()->id, poke);
        }
    }
}

// Without an enemy beside it the attack is still listed, and choosing it
// shows why it is refused instead of opening the target choice.
TEST_F(UserMenuTest, ARefusedAttackShowsItsReason) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    hero_unit->turn_tallies().actions = hero_unit->actions_per_turn();
    enter(hero_unit);
    if (HasFatalFailure()) return;
    choose(command::attack);
    ASSERT_EQ(machine->requests.size(), 1u);
    EXPECT_EQ(machine->requests[0].event, 1u) << "the notice dialog";
    EXPECT_EQ(menu->raw_action_input()->kind(), Logic::action_input_t::kind_none);
}

// --- cancel, the header and the answers ----------------------------------------------------

TEST_F(UserMenuTest, CancelUndoesTheUnitsOwnMoveOnlyWhenItCannotMoveAnyMore) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    const auto other = w->world.add_human(foe, {3, 3});
    const struct {
        const char* what;
        bool moved_up;
        std::shared_ptr<Logic::unit_t> last_mover;
        std::int32_t response;
    } rows[] = {
        {"can move, own move", false, hero_unit, 48},
        {"cannot move, own move", true, hero_unit, 39},
        {"cannot move, another's move", true, other, 48},
        {"cannot move, no move", true, nullptr, 48},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Battle::move_history().clear();
        if (row.last_mover) Battle::move_history().push_back({row.last_mover});
        hero_unit->turn_tallies().moves = row.moved_up ? hero_unit->moves_per_turn() : 0;
        enter(hero_unit);
        if (HasFatalFailure()) return;
        machine->requests.clear();
        const auto m = menu->current_menu();
        ASSERT_TRUE(m && m->cancel_callback());
        m->cancel_callback()(-1);
        EXPECT_EQ(asked(), "o" + std::to_string(row.response) + " ");
    }
}

TEST_F(UserMenuTest, TheHeaderTakesTheOwnMoveBackAndReopensTheMoveChoice) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    enter(hero_unit);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(menu->header_click()) << "no move to take back";

    Battle::move_history().push_back({hero_unit});
    resume(Any::any_t());
    ASSERT_TRUE(menu->header_click());
    menu->header_click()(0);
    EXPECT_EQ(asked(), "o39 ");
    EXPECT_EQ(Battle::current_reopener().mode, Battle::reopener_t::mode_move_choice);
    EXPECT_EQ(Battle::current_reopener().unit, hero_unit);

    // The root took the move back; the menu reopens the move choice at once.
    Battle::move_history().clear();
    resume(Any::any_t());
    EXPECT_EQ(asked(), "p117 ");
}

// What a reopener of the unit makes the menu open at once.
TEST_F(UserMenuTest, AReopenerOpensItsScreenOrFallsThroughToTheMenu) {
    const std::shared_ptr<Logic::unit_t> hero_unit = w->world.add_human(hero, {0, 0});
    const std::shared_ptr<Logic::unit_t> no_attack = w->world.add_valet(foe, {3, 3});
    (void)w->world.add_enemy(foe, {1, 0});
    const struct {
        const char* what;
        std::shared_ptr<Logic::unit_t> unit;
        std::int32_t mode;
        gameid::SKILL_ID recorded;
        std::string asked;
    } rows[] = {
        {"after a move, with a basic attack", hero_unit, Battle::reopener_t::mode_after_move, 0, "p123 "},
        {"after a move, without a basic attack", no_attack, Battle::reopener_t::mode_after_move, 0, ""},
        {"the basic attack recorded", hero_unit, Battle::reopener_t::mode_selection, poke, "p123 "},
        {"an unknown skill recorded", hero_unit, Battle::reopener_t::mode_selection, blast, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto reopener = std::make_shared<Battle::reopener_t>(row.unit, row.mode);
        if (row.recorded != 0) reopener->selection = Logic::make_skill_use(row.recorded).skill;
        Battle::set_current_reopener(reopener);
        enter(row.unit);
        if (HasFatalFailure()) return;
        EXPECT_EQ(asked(), row.asked);
        EXPECT_EQ(menu->current_menu() != nullptr, row.asked.empty()) << "the menu shows when nothing opened";
    }
}

// After the move of a split attack the menu hands the recorded attack back
// to the input, and the choice after the move opens on it.
TEST_F(UserMenuTest, AnAttackRecordedBeforeItsMoveComesBackWithItsChoice) {
    const std::shared_ptr<Logic::unit_t> hero_unit = w->world.add_human(hero, {0, 0});
    (void)w->world.add_enemy(foe, {2, 0});
    auto captured = std::make_unique<Logic::captured_active_skill_t>();
    captured->actor = hero_unit;
    captured->skill = Logic::make_skill_use(poke).skill;
    captured->caption = orvik::shared_wstring_t(u"Poke");
    captured->cell = {2, 0};
    Battle::set_current_reopener(Battle::make_reopener_from_capture(std::move(captured)));
    enter(hero_unit);
    if (HasFatalFailure()) return;
    EXPECT_EQ(asked(), "p124 ");
    const std::shared_ptr<Logic::action_input_t> input = menu->action_input();
    ASSERT_NE(input, nullptr);
    ASSERT_NE(input->skill().record(), nullptr) << "the attack is the input's again";
    EXPECT_EQ(input->skill().record()->id, poke);
    EXPECT_EQ(input->caption().view(), u"Poke");
    ASSERT_NE(input->captured_skill(), nullptr);
    EXPECT_EQ(input->captured_skill()->cell, (Logic::cell_t{2, 0}));
}

TEST_F(UserMenuTest, TheValetsYesCompletesTheActionOnItsCell) {
    const auto valet = w->world.add_valet(hero, {2, 3});
    enter(valet);
    if (HasFatalFailure()) return;
    choose(command::valet);
    ASSERT_EQ(machine->requests.size(), 1u);
    EXPECT_EQ(machine->requests[0].event, 2u) << "the yes/no dialog";

    resume(Any::any_t(static_cast<UI::RESPONSE_ID>(37)));
    ASSERT_EQ(machine->requests.size(), 1u);
    EXPECT_EQ(asked().substr(0, 1), "o");
    const auto* pair = machine->requests[0].param.get_if<UI::result_pair_t>();
    ASSERT_NE(pair, nullptr);
    const auto* input = pair->second.get_if<std::shared_ptr<Logic::action_input_t>>();
    ASSERT_TRUE(input && *input);
    EXPECT_EQ((*input)->kind(), Logic::action_input_t::kind_skill);
    EXPECT_EQ((*input)->skill().first()->id, valet_call);
    EXPECT_EQ((*input)->target(), (Logic::cell_t{2, 3}));
}

TEST_F(UserMenuTest, AnUndoAnsweredAboveIsPassedDown) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    enter(hero_unit);
    if (HasFatalFailure()) return;
    resume(Any::any_t(Battle::player_response::undo_move));
    EXPECT_EQ(asked(), "o39 ");
}

// In a build without the console, the menu's step calls it on the acting
// unit's cell and the log says once that it is left out.
TEST_F(UserMenuTest, TheConsoleCallSaysOnceThatItIsNotBuilt) {
    if (Battle::debug_console_built()) GTEST_SKIP() << "this build lets the screens run the console";
    olib_test::log_capture_t log;
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    Battle::current_system()->set_acting_unit(hero_unit);
    enter(hero_unit);
    if (HasFatalFailure()) return;
    orvik::inputter::state_t input;
    for (int i = 0; i < 3; ++i) {
        input.input_accepted = true;
        menu->step_input(input);
    }
    const std::u16string text = log.debug_text();
    const std::u16string line = u"Not built yet: the debug console in this build (HALVORINE_DEBUG_CONSOLE is off).";
    const auto first = text.find(line);
    ASSERT_NE(first, std::u16string::npos);
    EXPECT_EQ(text.find(line, first + 1), std::u16string::npos);
    EXPECT_TRUE(machine->requests.empty());
    Battle::current_system()->clear_acting_unit();
}

// The hooks as later work installs them, counting what the menu asks.
struct counting_hooks_t final : Battle::command_hooks_i {
    int walks = 0, reaches = 0, linked = 0, grid_lines = 0;
    std::weak_ptr<const void> subscription;
    bool run_debug_console(UI::base_ui_state_t&, std::int32_t, Info::Terrain::grid_cell_t) override { return false; }
    std::shared_ptr<const void> show_walk_areas(Logic::action_input_t&) override { return ++walks, token(); }
    std::shared_ptr<const void> show_attack_reach(Logic::action_input_t&) override { return ++reaches, token(); }
    std::shared_ptr<const void> show_linked_abilities(Logic::unit_t&) override { return ++linked, token(); }
    std::shared_ptr<const void> grid_line_holder(std::int32_t kind) override {
        EXPECT_EQ(kind, 2) << "the map browsing kind";
        return ++grid_lines, token();
    }
    std::shared_ptr<const void> highlight_subscription() override {
        auto handle = token();
        subscription = handle;
        return handle;
    }
    static std::shared_ptr<const void> token() { return std::make_shared<int>(0); }
};

// Highlighting the move or the attack shows its range; the first of them
// also shows the linked abilities, once per menu. The grid lines come with
// the first entry, and the status command lets the highlight subscription go.
TEST_F(UserMenuTest, HighlightsShowRangesAndTheLinkedAbilitiesOnce) {
    const auto hooks = std::make_shared<counting_hooks_t>();
    Battle::CommandHooks.install(hooks);
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    enter(hero_unit);
    if (HasFatalFailure()) return Battle::CommandHooks.uninstall();
    EXPECT_EQ(hooks->grid_lines, 1);
    EXPECT_FALSE(hooks->subscription.expired());
    const auto items = menu->current_menu()->items();
    std::vector<std::shared_ptr<const void>> shown;
    items[0]->select(shown);
    items[1]->select(shown);
    items[0]->select(shown);
    items[2]->select(shown);  // the skills show nothing
    EXPECT_EQ(hooks->walks, 2);
    EXPECT_EQ(hooks->reaches, 1);
    EXPECT_EQ(hooks->linked, 1);
    EXPECT_EQ(shown.size(), 4u);
    EXPECT_FALSE(menu->turning());

    resume(Any::any_t());
    EXPECT_EQ(hooks->grid_lines, 1) << "only the first entry";
    choose(command::status);
    EXPECT_TRUE(hooks->subscription.expired());
    Battle::CommandHooks.uninstall();
}

// --- the floating button --------------------------------------------------------------------

class UserMenuButtonTest : public UserMenuTest {
protected:
    // The pointer at the design point (the viewport maps 1:1).
    void point_at(float x, float y) {
        auto cursor = orvik::input_info::cursor_registry().current();
        if (!cursor) cursor = kept = orvik::input_info::cursor_registry_get(4711);
        cursor->x = x;
        cursor->y = y;
        cursor->read_stamp = cursor->stale_stamp;
    }
    std::shared_ptr<orvik::input_info::input_inf_t::cursor_t> kept;
};

TEST_F(UserMenuButtonTest, AChoiceWithThePointerOnTheButtonIsTheButtons) {
    GameViewportRect = {};
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    enter(hero_unit);
    if (HasFatalFailure()) return;
    const auto button = menu->button();
    ASSERT_NE(button, nullptr);
    button->set_rect({100, 600, 134, 634});
    point_at(110, 610);
    DIApplication.keys[0x0D] = 0x80;  // Enter, newly down
    choose(command::end_turn);
    EXPECT_TRUE(machine->requests.empty()) << "the item did not act";
    EXPECT_EQ(button->key_mark(), Battle::floating_button_t::mark_key);

    // The button clicks at its next step: the system menu.
    orvik::inputter::state_t step;
    step.input_accepted = true;
    button->step(300, 300, DIApplication, step);
    EXPECT_EQ(asked(), "o47 ");

    // Away from the button the item acts.
    point_at(500, 500);
    choose(command::end_turn);
    EXPECT_EQ(asked(), "o32 ");
}

TEST_F(UserMenuButtonTest, LeavingWhileTheButtonIsHeldLetsTheMouseGo) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    enter(hero_unit);
    if (HasFatalFailure()) return;
    const auto button = menu->button();
    ASSERT_NE(button, nullptr);
    button->set_rect({100, 600, 134, 634});
    orvik::inputter::state_t step;
    step.input_accepted = true;
    button->step(110, 610, DIApplication, step);  // idle
    DIApplication.mouse.buttons[0] = 0x80;
    step.input_accepted = true;
    button->step(110, 610, DIApplication, step);
    ASSERT_TRUE(shell->held);
    ASSERT_TRUE(button->holds_pointer_request());

    menu->on_stop(false);
    EXPECT_FALSE(shell->held);
    EXPECT_FALSE(button->holds_pointer_request());
    EXPECT_EQ(menu->button(), nullptr);
    EXPECT_EQ(menu->walker(), nullptr);
    EXPECT_EQ(button->parent.lock(), nullptr) << "the button left the menu's frame";
}

// --- the pointer walk ----------------------------------------------------------------------

TEST(UserMenuWalker, TheWalkGoesRoundTheRecordsFromWhereThePointerIs) {
    Battle::virtual_pointer() = {true, -1.0f, -1.0f};
    user_menu_state_t::walker_t walker;
    walker.step(true, 5, 5);
    EXPECT_EQ(walker.index, -1) << "nothing to walk to";
    const int a = 0, b = 0;
    walker.put({&a, 0, 0, 10, 10, 8, 5});
    walker.put({&b, 20, 20, 30, 30, 25, 25});
    walker.put({&a, 0, 0, 12, 10, 9, 5});  // replaces the first
    ASSERT_EQ(walker.records.size(), 2u);

    walker.step(true, 5, 5);  // the pointer is on the first: forward to the second
    EXPECT_EQ(walker.index, 1);
    EXPECT_EQ(Battle::virtual_pointer().x, 25.0f);
    walker.step(true, 0, 0);  // from the last: round to the first
    EXPECT_EQ(walker.index, 0);
    EXPECT_EQ(Battle::virtual_pointer().x, 9.0f);
    walker.step(false, 0, 0);  // back from the first: the last
    EXPECT_EQ(walker.index, 1);

    Battle::virtual_pointer() = {true, -1.0f, -1.0f};  // unset: from the pointer's place
    walker.step(false, 50, 50);  // on nothing: backward goes to the last
    EXPECT_EQ(walker.index, 1);
    Battle::virtual_pointer() = {};
}

}  // namespace

// --- through the program's start-up and its keys -----------------------------------------------

namespace {

class UserMenuStartupTest : public DemoProgramTest {
protected:
    // The probe marks the devices as opened; later tests start without.
    void TearDown() override {
        DIApplication = CDIApplication();
        DemoProgramTest::TearDown();
    }
    void RunBattleFrames(const std::shared_ptr<input_service_t>& probe, int frames) {
        UsePlainBattleDrawing();
        graphics::RunProgramStartup();
        program::InstallProgramServices();
        InputService.install(probe);
        shell::shell_options_t options;
        options.frames = frames;
        options.frame_step = 1.0 / 15.0;
        EXPECT_EQ(shell::ShellMain(options), 0);
    }
};

// Frame by frame through the sample battle: at the first player turn the
// menu is read, walked with Down and Up, the pointer walked onto it with
// Tab (the virtual pointer moves), cancelled with Escape (the map
// opens, and Escape there brings the menu back), then Down to its last command and Enter
// end the turn. A key is held for one frame and let go the next.
struct menu_keys_probe_t final : null_input_service_t {
    enum phase_t { waiting, down, up, tab, escape, reopened, to_end, enter, ended };
    int frame = 0;
    bool started = false, aborted = false;
    phase_t phase = waiting;
    std::uint8_t held = 0;
    std::weak_ptr<user_menu_state_t> first_menu;
    labels_t shown;
    std::int32_t row_at_start = -1, row_after_down = -1, row_after_up = -1;
    bool menu_again = false;
    std::int32_t walked_to = -1;
    bool walked_right = false;
    std::uint32_t serial = 0;
    int settle = 0;
    int map_frames = 0;

    static std::shared_ptr<user_menu_state_t> current_menu() {
        Battle::system_t* const battle = Battle::current_system();
        if (!battle) return nullptr;
        auto menu = std::dynamic_pointer_cast<user_menu_state_t>(battle->state_machine().current_state());
        return menu && menu->current_menu() ? menu : nullptr;
    }
    static std::int32_t row(const user_menu_state_t& menu) {
        return menu.current_menu()->menu().GetSelectedCell().row;
    }
    void press(CDIApplication& input, std::uint8_t key) {
        input.keys[key] = 0x80;
        held = key;
    }

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        // As the real devices report themselves once opened.
        input.created = true;
        ++frame;
        if (held) {
            input.keys[held] = 0;
            held = 0;
            return;
        }
        if (frame == 2) {
            started = script_api::BTL_Initialize(1, 1, false, 0, false, false, 0);
            (void)script_api::BTL_Run();
            return;
        }
        if (!started || aborted || !Battle::current_system()) return;
        const auto menu = current_menu();
        // Started from the probe, the battle runs without a script frame, so
        // the shell draws no scene: the menu's frame is drawn here as the
        // scene's passes would draw it, and the toolkit then sees it on
        // screen and hands it the keys.
        if (menu) {
            orvik::draw::state_t prepare(orvik::transform::identity());
            menu->current_menu()->draw_unsorted(prepare);
            orvik::draw::state_t draw(orvik::transform::identity());
            menu->current_menu()->draw_sorted(draw);
        }
        switch (phase) {
        case waiting:
            // The menu takes the keys once it has been drawn in.
            if (!menu || ++settle < 10) return;
            first_menu = menu;
            for (const auto& item : menu->current_menu()->items()) shown.push_back(item->user_value_1);
            row_at_start = row(*menu);
            press(input, platform::input::vk::down);
            phase = down;
            return;
        case down:
            if (!menu) return;
            row_after_down = row(*menu);
            press(input, platform::input::vk::up);
            phase = up;
            return;
        case up:
            if (!menu) return;
            row_after_up = row(*menu);
            Battle::virtual_pointer() = {true, -1.0f, -1.0f};
            press(input, platform::input::vk::tab);
            phase = tab;
            return;
        case tab:
            if (!menu || !menu->walker()) return;
            walked_to = menu->walker()->index;
            if (walked_to == 0) walked_right = Battle::virtual_pointer().x == menu->walker()->records[0].x;
            Battle::virtual_pointer() = {};
            press(input, platform::input::vk::escape);
            phase = escape;
            return;
        case escape:
            if (!menu) {
                // The map is open: its cancel brings the menu back.
                if (++map_frames == 10) press(input, platform::input::vk::escape);
                return;
            }
            if (menu == first_menu.lock()) return;
            menu_again = true;
            phase = to_end;
            return;
        case to_end:
            if (!menu) return;
            if (row(*menu) + 1 < static_cast<std::int32_t>(shown.size())) {
                press(input, platform::input::vk::down);
                return;
            }
            serial = Battle::turn_serial();
            press(input, platform::input::vk::return_);
            phase = enter;
            return;
        case enter:
            if (Battle::turn_serial() == serial) return;
            phase = ended;
            aborted = script_api::BTL_Abort();
            return;
        default:
            return;
        }
    }
};

}  // namespace

TEST_F(UserMenuStartupTest, TheSampleHumansMenuAnswersTheKeys) {
    const auto probe = std::make_shared<menu_keys_probe_t>();
    RunBattleFrames(probe, 1500);
    ASSERT_TRUE(probe->started);
    EXPECT_EQ(probe->shown, (labels_t{command::move, command::attack, command::skill, command::status,
                                      command::end_turn}));
    EXPECT_EQ(probe->row_at_start, 0);
    EXPECT_EQ(probe->row_after_down, 1);
    EXPECT_EQ(probe->row_after_up, 0);
    EXPECT_EQ(probe->walked_to, 0) << "Tab walked the pointer onto the menu's frame";
    EXPECT_TRUE(probe->walked_right);
    EXPECT_TRUE(probe->menu_again) << "Escape opened the map, and the menu came back";
    EXPECT_EQ(probe->phase, menu_keys_probe_t::ended) << "Enter on the last command ended the turn";
    EXPECT_TRUE(probe->aborted);
}
