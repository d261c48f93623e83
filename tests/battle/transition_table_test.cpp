/*
 * Raises numbered events on a battle state machine and checks which state class gets built, or
 * that the event is refused. The tables pair an event with a callable that enters the starting
 * state; the loops make a new machine, run that callable, raise the event and compare the class of
 * the pending state. All of them share the fixture's one machine, so a machine must be in place
 * before a state is entered, and the state entered before the event is raised. Only the last test
 * steps the machine after raising something, so elsewhere the built states are judged by class
 * alone.
 */
#include "battle/flow/transition_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "battle/command/command_states.h"
#include "battle/command/user_menu.h"
#include "battle/flow/event_payloads.h"
#include "battle/flow/flow_states.h"
#include "battle/flow/wait_states.h"
#include "battle/presentation/motion_states.h"
#include "battle_machine_fixture.h"
#include "ui/screens/change_config_state.h"
#include "ui/screens/change_name_state.h"
#include "ui/screens/choice_order_state.h"
#include "ui/screens/count_state.h"
#include "ui/screens/instruction_state.h"
#include "ui/screens/notice_state.h"
#include "ui/screens/yes_no_state.h"

namespace {

using namespace orvik;
using namespace orvik::Battle;
using battle_test::battle_machine_test_t;
using StateMachine::internal::state_machine_exception;
using StateMachine::internal::state_ptr_t;

// Adds to the shared battle fixture a way to name a starting state as data and two ways to raise
// an event: built_by expects a state to be built, refusal expects an exception.
class BattleTransitionTable : public battle_machine_test_t {
protected:
    using enter_t = std::function<void(BattleTransitionTable&)>;
    // Returns the entering as a callable instead of doing it, because a table is filled before the
    // loop makes the machine that its row will run on.
    template <typename T>
    static enter_t in() {
        // Captures nothing and takes the fixture as its argument, so it enters the state on
        // whatever machine the fixture holds when it is called.
        return [](BattleTransitionTable& t) {
            // States derived from base_team_turn_state_t are entered with a round parameter. The
            // choice is made at compile time, so only the matching call is instantiated for T.
            if constexpr (std::is_base_of_v<base_team_turn_state_t, T>)
                t.enter<T>(make_round_parameter());
            else
                t.enter<T>();
        };
    }

    // The turn states are made for a round or a unit; the others take any
    // argument.
    static Any::any_t argument_for(unsigned int event) {
        // Both bounds are included: 102 and 108 get a round parameter, 109 gets an empty value. A
        // turn event numbered outside this range would need its own case here.
        return event >= 102 && event <= 108 ? make_round_parameter() : Any::any_t();
    }

    // Raises the event in the current state and answers the class of the
    // state the transition built (made at once, entered at the next step).
    const std::type_info& built_by(unsigned int event) {
        // An exception for a refused event is not caught here, so a missing entry fails the test
        // instead of giving a wrong class. The returned type information lives as long as the
        // program and stays valid after the machine is replaced.
        machine->change_state(event, argument_for(event));
        return class_of(machine->pending_state());
    }

    // The message of the machine's exception for the event, or empty.
    std::string refusal(unsigned int event) {
        // Only the machine's own exception counts as a refusal; any other exception leaves this
        // method and fails the test.
        try {
            // The argument is empty whatever the event. The events passed here, 0, 110, 122 and
            // 302, all lie outside the range for which argument_for makes a round parameter.
            machine->change_state(event, Any::any_t());
        } catch (const state_machine_exception& e) {
            return e.what();
        }
        // Reached when the event was accepted, so comparing the result with the expected message
        // then fails.
        return {};
    }
};

// One expected transition. The target is held by reference because std::type_info cannot be
// copied.
struct row_t {
    unsigned int event;
    std::function<void(BattleTransitionTable&)> enter;
    // Used only in the failure message; nothing checks that it agrees with the state that enter
    // puts the machine in.
    const char* from;
    const std::type_info& to;
};

TEST_F(BattleTransitionTable, EveryRowBuildsItsState) {
    using T = BattleTransitionTable;
    // Wildcard rows are raised in a state that has no entry of its own.
    const row_t rows[] = {
        {1, T::in<begin_battle_state_t>(), "any", typeid(UI::notice_state_t)},
        {2, T::in<begin_battle_state_t>(), "any", typeid(UI::yes_no_state_t)},
        {3, T::in<begin_battle_state_t>(), "any", typeid(UI::yes_no_cancel_state_t)},
        {4, T::in<begin_battle_state_t>(), "any", typeid(UI::count_state_t)},
        {109, T::in<begin_battle_state_t>(), "any", typeid(end_battle_state_t)},
        {111, T::in<begin_battle_state_t>(), "any", typeid(active_motion_state_t)},
        {7, T::in<begin_battle_state_t>(), "any", typeid(UI::change_name_state_t)},
        {5, T::in<begin_battle_state_t>(), "any", typeid(wait_state_t)},
        {113, T::in<begin_battle_state_t>(), "any", typeid(adv_call_state_t)},
        {102, T::in<begin_battle_state_t>(), "begin battle", typeid(begin_both_turn_state_t)},
        {103, T::in<begin_both_turn_state_t>(), "begin turn", typeid(flow_control_state_t)},
        {104, T::in<flow_control_state_t>(), "flow control", typeid(begin_both_turn_state_t)},
        {108, T::in<flow_control_state_t>(), "flow control", typeid(end_both_turn_state_t)},
        {103, T::in<end_both_turn_state_t>(), "end turn", typeid(flow_control_state_t)},
        {102, T::in<end_both_turn_state_t>(), "end turn", typeid(begin_both_turn_state_t)},
        {105, T::in<begin_both_turn_state_t>(), "begin turn", typeid(input_players_state_t)},
        {106, T::in<begin_both_turn_state_t>(), "begin turn", typeid(compute_enemy_state_t)},
        {107, T::in<begin_both_turn_state_t>(), "begin turn", typeid(end_both_turn_state_t)},
        {110, T::in<compute_enemy_state_t>(), "enemy", typeid(move_motion_state_t)},
        {107, T::in<input_players_state_t>(), "player", typeid(end_both_turn_state_t)},
        {107, T::in<compute_enemy_state_t>(), "enemy", typeid(end_both_turn_state_t)},
        {0, T::in<end_battle_state_t>(), "end battle", typeid(UI::close_state_t)},
        {112, T::in<end_battle_state_t>(), "end battle", typeid(show_messages_state_t)},
        {114, T::in<input_players_state_t>(), "player", typeid(user_menu_state_t)},
        {115, T::in<input_players_state_t>(), "player", typeid(right_menu_state_t)},
        {111, T::in<input_players_state_t>(), "player", typeid(active_motion_state_t)},
        {110, T::in<input_players_state_t>(), "player", typeid(move_motion_state_t)},
        {301, T::in<input_players_state_t>(), "player", typeid(show_map_state_t)},
        {117, T::in<user_menu_state_t>(), "unit menu", typeid(choice_move_state_t)},
        {118, T::in<user_menu_state_t>(), "unit menu", typeid(choice_active_state_t)},
        {119, T::in<user_menu_state_t>(), "unit menu", typeid(choice_skill_state_t)},
        {120, T::in<user_menu_state_t>(), "unit menu", typeid(choice_supply_state_t)},
        {302, T::in<user_menu_state_t>(), "unit menu", typeid(detail_status_state_t)},
        {123, T::in<user_menu_state_t>(), "unit menu", typeid(choice_move2impact_state_t)},
        {124, T::in<user_menu_state_t>(), "unit menu", typeid(choice_moved2action_state_t)},
        {121, T::in<choice_active_state_t>(), "active", typeid(choice_valet_state_t)},
        {121, T::in<choice_skill_state_t>(), "skill", typeid(choice_valet_state_t)},
        {121, T::in<choice_supply_state_t>(), "supply", typeid(choice_valet_state_t)},
        {123, T::in<choice_active_state_t>(), "active", typeid(choice_move2impact_state_t)},
        {123, T::in<choice_skill_state_t>(), "skill", typeid(choice_move2impact_state_t)},
        {123, T::in<choice_supply_state_t>(), "supply", typeid(choice_move2impact_state_t)},
        {123, T::in<choice_valet_state_t>(), "valet", typeid(choice_move2impact_state_t)},
        {124, T::in<choice_active_state_t>(), "active", typeid(choice_moved2action_state_t)},
        {124, T::in<choice_skill_state_t>(), "skill", typeid(choice_moved2action_state_t)},
        {124, T::in<choice_supply_state_t>(), "supply", typeid(choice_moved2action_state_t)},
        {124, T::in<choice_valet_state_t>(), "valet", typeid(choice_moved2action_state_t)},
        {361, T::in<choice_valet_state_t>(), "valet", typeid(UI::choice_order_state_t)},
        {6, T::in<right_menu_state_t>(), "battle menu", typeid(UI::change_config_state_t)},
        {116, T::in<right_menu_state_t>(), "battle menu", typeid(show_dropped_items_state_t)},
        {302, T::in<right_menu_state_t>(), "battle menu", typeid(show_status_state_t)},
        {361, T::in<show_status_state_t>(), "status list", typeid(UI::choice_order_state_t)},
        {8, T::in<right_menu_state_t>(), "battle menu", typeid(UI::instruction_state_t)},
    };
    for (const row_t& row : rows) {
        // The row before left a built state pending, so each row needs a machine of its own.
        new_machine();
        row.enter(*this);
        // The comparison is for the exact class; a class derived from the expected one would fail.
        // For event 103 in "begin turn", a round parameter is passed and flow_control_state_t must
        // be pending.
        EXPECT_EQ(built_by(row.event), row.to) << "event " << row.event << " in " << row.from;
    }
}

// The events a dialog, a wait, a scenario call, a motion or the battle's
// end may be raised for over whatever runs.
TEST_F(BattleTransitionTable, WildcardEventsAreAcceptedInEveryKindOfState) {
    using T = BattleTransitionTable;
    const struct {
        const char* name;
        enter_t enter;
    } states[] = {
        {"flow", T::in<flow_control_state_t>()},   {"player", T::in<input_players_state_t>()},
        {"unit menu", T::in<user_menu_state_t>()}, {"list", T::in<show_status_state_t>()},
        {"motion", T::in<move_motion_state_t>()},  {"dialog", T::in<UI::notice_state_t>()},
        {"end", T::in<end_battle_state_t>()},
    };
    // None of these nine events lies in 102 to 108, so each is raised with an empty argument. With
    // the seven states above they give 63 pairs, among them 109 raised in the end state and 1
    // raised in a notice.
    const struct {
        unsigned int event;
        const std::type_info& to;
    } events[] = {
        {1, typeid(UI::notice_state_t)},      {2, typeid(UI::yes_no_state_t)}, {3, typeid(UI::yes_no_cancel_state_t)},
        {4, typeid(UI::count_state_t)},       {5, typeid(wait_state_t)},       {109, typeid(end_battle_state_t)},
        {111, typeid(active_motion_state_t)}, {113, typeid(adv_call_state_t)}, {7, typeid(UI::change_name_state_t)},
    };
    for (const auto& state : states) {
        for (const auto& event : events) {
            // Made in the inner loop, because the state pending from one event must not be there
            // when the next is raised.
            new_machine();
            state.enter(*this);
            EXPECT_EQ(built_by(event.event), event.to) << "event " << event.event << " in " << state.name;
        }
    }
}

TEST_F(BattleTransitionTable, EventsWithoutAnEntryAreRefused) {
    using T = BattleTransitionTable;
    const std::string refused = "Transition information for the pattern is not registered.";
    // Apart from 122, each event here is accepted from another state in EveryRowBuildsItsState, so
    // its refusal depends on the current state and not on an unknown number.
    const struct {
        unsigned int event;
        const char* name;
        enter_t enter;
    } cases[] = {
        // A move is played only for the player and the enemy turn.
        {110, "begin turn", T::in<begin_both_turn_state_t>()},
        {110, "flow control", T::in<flow_control_state_t>()},
        {110, "unit menu", T::in<user_menu_state_t>()},
        // Closing is the end state's alone.
        {0, "begin battle", T::in<begin_battle_state_t>()},
        {0, "flow control", T::in<flow_control_state_t>()},
        {0, "player", T::in<input_players_state_t>()},
        {0, "battle menu", T::in<right_menu_state_t>()},
        {0, "motion", T::in<active_motion_state_t>()},
        // 122 is not used; 302 only from the two menus.
        {122, "player", T::in<input_players_state_t>()},
        {302, "player", T::in<input_players_state_t>()},
    };
    for (const auto& c : cases) {
        new_machine();
        c.enter(*this);
        EXPECT_EQ(refusal(c.event), refused) << "event " << c.event << " in " << c.name;
        // A refusal must also leave nothing pending, or the next step would still change the
        // state.
        EXPECT_FALSE(machine->has_pending());
    }
}

// Both lead to the same class: the wildcard is replaced here to tell which
// entry the lookup took.
TEST_F(BattleTransitionTable, ActiveMotionOfThePlayerTakesItsOwnEntry) {
    // The void source type marks the wildcard entry. Pointing it at wait_state_t makes the two
    // possible results for 111 differ.
    machine->register_transition<void, wait_state_t>(
        111, [this](const Any::any_t& a) -> state_ptr_t { return make_state<wait_state_t>(machine->entity(), a); });
    enter<input_players_state_t>();
    EXPECT_EQ(built_by(111), typeid(active_motion_state_t));

    new_machine();
    // The new machine does not carry the replacement made above, so it is registered again.
    machine->register_transition<void, wait_state_t>(
        111, [this](const Any::any_t& a) -> state_ptr_t { return make_state<wait_state_t>(machine->entity(), a); });
    enter<compute_enemy_state_t>();
    // The enemy turn has no entry of its own for 111 and falls back to the wildcard. This also
    // shows that the replacement takes effect, without which the player's half would prove
    // nothing.
    EXPECT_EQ(built_by(111), typeid(wait_state_t));
}

TEST_F(BattleTransitionTable, TheBattleStartsInItsBeginState) {
    initialize_battle_machine(*machine);
    EXPECT_EQ(class_of(machine->pending_state()), typeid(begin_battle_state_t));
    // One step enters the begin state, whose entry already moves the machine on, so the begin
    // state is no longer current afterwards.
    step();
    EXPECT_EQ(class_of(machine->current_state()), typeid(begin_both_turn_state_t)) << "handed on at its entry";
    // Starting is allowed once per machine; a second call on the running one must throw.
    EXPECT_THROW(initialize_battle_machine(*machine), state_machine_exception);
}

}  // namespace
