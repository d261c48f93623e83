/*
 * Drives the battle's state machine step by step and checks which state is current afterwards,
 * what argument reached it and what was logged. A test enters, pushes or reserves a state by its
 * number, calls step() to let the machine act, and only then looks at current_state(). Arguments
 * pair an input device with a payload, and several tests pass null payloads to reach the early
 * ways out. The last test steps nothing and reads states fresh from their constructors.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "battle/command/command_states.h"
#include "battle/command/user_menu.h"
#include "battle/flow/event_payloads.h"
#include "battle/flow/flow_states.h"
#include "battle/presentation/motion_states.h"
#include "battle_machine_fixture.h"
#include "battle_unit_fixture.h"
#include "olib/log_capture.h"

namespace {

using namespace orvik;
using namespace orvik::Battle;
using battle_test::battle_machine_test_t;
using StateMachine::internal::state_ptr_t;
using device_t = input_info::device;

class BattleStates : public battle_machine_test_t {
public:
    // How often the log says that the state is not built yet.
    std::size_t not_built_lines(const std::string& name) const {
        const std::u16string text = log.debug_text();
        std::u16string line = u"Not built yet: ";
        // Widens the name char by char, which is right only for ASCII names. The closing full stop
        // keeps a name from matching a longer one that begins with it.
        line.append(name.begin(), name.end());
        line += u".";
        std::size_t n = 0;
        // The search goes on one character past each hit, so every report is counted and a
        // repeated one shows as 2.
        for (std::size_t at = text.find(line); at != std::u16string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }

    olib_test::log_capture_t log;
};

TEST_F(BattleStates, TheBeginStateHandsTheFirstRoundToATurnStart) {
    initialize_battle_machine(*machine);
    step();
    const auto turn = std::dynamic_pointer_cast<begin_both_turn_state_t>(machine->current_state());
    ASSERT_NE(turn, nullptr);
    EXPECT_EQ(turn->subject().mode, turn_subject_t::round);
    EXPECT_EQ(not_built_lines("orvik::Battle::begin_battle_state_t"), 0u);
}

TEST_F(BattleStates, AMotionWithoutOutputPopsBackToTheStateBelow) {
    const auto turn = enter<compute_enemy_state_t>();
    // Two entries, both null: the list is not empty, yet it holds no output to play.
    const std::vector<std::shared_ptr<Logic::active_output_t>> outputs(2);
    machine->push_state(111, make_event_argument(device_t::pad, outputs));
    step();
    EXPECT_EQ(machine->current_state(), turn);
    // The current state is not counted on the stack, so after the pop the size is 0 although the
    // turn state is running.
    EXPECT_EQ(machine->stack_size(), 0u);
    // Resumed with an empty argument.
    EXPECT_TRUE(turn->param().empty());

    // The single-output motion gets a null pointer and must also give back the same turn object,
    // not a new one.
    machine->push_state(110, make_event_argument(device_t::key, std::shared_ptr<Logic::move_output_t>()));
    step();
    EXPECT_EQ(machine->current_state(), turn);
}

TEST_F(BattleStates, AMotionWithNothingBelowStaysAndSaysWhy) {
    // Making the motion the machine's first state leaves nothing beneath it to pop to.
    machine->initialize<move_motion_state_t>(
        [this](const Any::any_t& a) -> state_ptr_t { return make_state<move_motion_state_t>(machine->entity(), a); });
    step();
    EXPECT_EQ(class_of(machine->current_state()), typeid(move_motion_state_t));
    // The failed pop must not leave a change reserved for a later step.
    EXPECT_FALSE(machine->has_pending());
    EXPECT_NE(log.debug_text().find(u"The state stack is empty"), std::u16string::npos);
}

// The root of the player's turn opens the unit menu; its end-turn command
// goes back with response 32, and the root ends the turn with its unit.
TEST_F(BattleStates, ThePlayersTurnEndsThroughTheUnitMenuWithItsUnit) {
    battle_unit_test::unit_world_t world;
    world.races.push_back(battle_unit_test::race_record(1));
    world.load();
    const auto hero = world.add_human(1, {0, 0});
    enter<begin_both_turn_state_t>(make_round_parameter());
    flow_control_state_t::param_t<Logic::player_t> param;
    param.unit = hero;
    machine->change_state(105, make_event_argument(device_t::key, param));
    // The limit of 10 steps turns a machine that never gets there into a failed assertion instead
    // of an endless loop.
    for (int n = 0; n < 10 && class_of(machine->current_state()) != typeid(user_menu_state_t); ++n) step();
    const auto menu = std::dynamic_pointer_cast<user_menu_state_t>(machine->current_state());
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->current_menu(), nullptr);
    const auto& items = menu->current_menu()->items();
    ASSERT_FALSE(items.empty());
    ASSERT_EQ(items.back()->user_value_1, user_command::end_turn);
    // Decides the item directly, without any input device.
    items.back()->decide(-1);
    for (int n = 0; n < 10 && class_of(machine->current_state()) != typeid(end_both_turn_state_t); ++n) step();
    const state_ptr_t end = machine->current_state();
    EXPECT_EQ(class_of(end), typeid(end_both_turn_state_t));
    const auto* argument = end->param().get_if<event_argument_t>();
    ASSERT_NE(argument, nullptr);
    EXPECT_EQ(argument->first, device_t::none) << "a key's choice in the menu";
    const auto* unit = argument->second.get_if<std::shared_ptr<Logic::unit_t>>();
    ASSERT_NE(unit, nullptr);
    // Compares addresses: the end state must get the very unit the turn began with, not an equal
    // one.
    EXPECT_EQ(unit->get(), hero.get());
    EXPECT_EQ(not_built_lines("orvik::Battle::input_players_state_t"), 0u);
    new_machine();  // the states let the unit go before its world
}

TEST_F(BattleStates, CommandScreensKeepWhatTheirConstructorsSet) {
    const Any::any_t argument = make_event_argument(device_t::key, Any::any_t(42));

    const auto unit_menu = make_state<user_menu_state_t>(bridge, argument);
    EXPECT_EQ(unit_menu->context_unit(), nullptr);
    EXPECT_TRUE(unit_menu->battle_cancel_button());
    EXPECT_TRUE(unit_menu->shows_turn_marker());

    const auto battle_menu = make_state<right_menu_state_t>(bridge, argument);
    EXPECT_TRUE(battle_menu->battle_cancel_button());
    EXPECT_FALSE(battle_menu->shows_turn_marker());
}

}  // namespace
