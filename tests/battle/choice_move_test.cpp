// The move destination choice: the markers under the cursor, the ranges it
// shows, what deciding and cancelling answer, and the decided move handed
// on by the command menu.
#include "battle/command/choice_move.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "battle/command/command_hooks.h"
#include "battle/command/command_states.h"
#include "battle/command/screen_helpers.h"
#include "battle/command/user_menu.h"
#include "battle/command/walk_areas.h"
#include "battle/grid_states_fixture.h"
#include "battle/hud/cockpit_viewers.h"
#include "battle/logic/action_input.h"
#include "battle/logic/unit.h"

namespace {

using namespace grid_test;
using hit_test::foe;
using hit_test::hero;
namespace Terrain = orvik::Info::Terrain;
using Battle::choice_move_state_t;

// The own cell and the move area decide before the ground does. (1, 1) and (2, 1) lie in the first
// list, so the kind picks 451 to 454, and a cell with no terrain there gets the bridge's 453. The
// own cell (2, 2), a cell of the second list and one off the field all get 457, whatever their
// kind.
TEST(MoveMarkers, TheCellUnderTheCursorIsMarkedByItsKindInsideTheMoveArea) {
    // (2, 2) is in the first list on purpose: as it is also the own cell, its 457 shows that being
    // the unit's cell outweighs being in the area. (3, 1) stands in the second list alone, which
    // gives no marker by kind.
    const Battle::walk_areas_t areas{{{1, 1}, {2, 1}, {2, 2}}, {{3, 1}}, {}};
    const cell_t own{2, 2};
    const struct {
        cell_t cell;
        Terrain::TERRAIN_ID kind;
        std::int32_t marker;
    } rows[] = {
        {{1, 1}, Terrain::terrain_land, 451},  {{1, 1}, Terrain::terrain_water, 452},
        {{1, 1}, Terrain::terrain_bridge, 453}, {{2, 1}, Terrain::terrain_fly, 454},
        {{2, 1}, Terrain::terrain_none, 453},  {{2, 2}, Terrain::terrain_land, 457},
        {{3, 1}, Terrain::terrain_water, 457}, {{-1, 0}, Terrain::terrain_none, 457},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.cell.x << "," << row.cell.z << " kind " << row.kind);
        EXPECT_EQ(Battle::move_marker_id(areas, own, row.cell, row.kind), row.marker);
    }
    // The map marks by the kind alone, no ground as off the field.
    const std::int32_t map[] = {455, 451, 452, 453, 454, 455};
    // The kind's value is the index into the table, so the bound has to match its six entries.
    // Kinds 0 and 5 both give 455, a marker that the rows for the move area do not expect.
    for (Terrain::TERRAIN_ID kind = 0; kind < 6; ++kind) EXPECT_EQ(Battle::map_marker_id(kind), map[kind]) << kind;
}

// Puts the hero at (2, 2) and the foe at (5, 5), and opens the choice straight on the fixture's
// state machine. The tests read its answers from the recorded requests, the sounds and the action
// input it was given.
class ChoiceMoveTest : public grid_states_test_t {
protected:
    void SetUp() override {
        grid_states_test_t::SetUp();
        // A fatal failure in the base set-up returns from that function alone, so without this
        // check the lines below would run on a world that may not exist.
        if (HasFatalFailure()) return;
        hero_unit = w->world.add_human(hero, {2, 2});
        (void)w->world.add_enemy(foe, {5, 5});
    }
    void TearDown() override {
        // The fixture's reference goes first, so it does not keep the unit alive while the base
        // tears the battle down.
        hero_unit.reset();
        grid_states_test_t::TearDown();
    }

    // Two layers of wrapping: the inner any holds the shared input, and the pair around it adds
    // the device the request came from.
    static Any::any_t payload(const std::shared_ptr<Logic::action_input_t>& input, device_t device = device_t::key) {
        return Any::any_t(UI::result_pair_t(device, Any::any_t(input)));
    }
    // Each call makes a new input and keeps it in the fixture, so a test can read what the choice
    // wrote into that same object. Requests and sounds from the entry itself are cleared, and what
    // a test finds there comes from its own calls. A failed entry returns null for the caller to
    // assert on.
    std::shared_ptr<choice_move_state_t> open() {
        input = Logic::make_action_input(*hero_unit);
        auto choice = enter<choice_move_state_t>(payload(input));
        if (choice) {
            machine->requests.clear();
            sounds().clear();
        }
        return choice;
    }
    // A cell of the field the unit cannot move to (its own cell aside).
    std::optional<cell_t> cell_outside(const choice_move_state_t& choice) const {
        // The scan goes row by row over the 6 by 6 cells and takes the first hit. The own cell is
        // skipped because deciding on it cancels instead of being refused. An area covering the
        // whole field gives nullopt.
        const auto& area = choice.areas().area1;
        for (std::int32_t z = 0; z < 6; ++z)
            for (std::int32_t x = 0; x < 6; ++x) {
                const cell_t c{x, z};
                if (c != hero_unit->cell() && std::find(area.begin(), area.end(), c) == area.end()) return c;
            }
        return std::nullopt;
    }
    // Falls back to the unit's own cell when the area offers no other, and a decision there would
    // cancel rather than move.
    cell_t cell_inside(const choice_move_state_t& choice) const {
        for (const cell_t& c : choice.areas().area1)
            if (c != hero_unit->cell()) return c;
        return hero_unit->cell();
    }
    // The flag has to be set, as a decision whose input is no longer accepted is ignored; the last
    // row of the decision table relies on that.
    static orvik::inputter::state_t fresh_input() {
        orvik::inputter::state_t s;
        s.input_accepted = true;
        return s;
    }

    std::shared_ptr<Logic::human_t> hero_unit;
    std::shared_ptr<Logic::action_input_t> input;
};

TEST_F(ChoiceMoveTest, EnteringShowsTheRangesAndPutsTheCursorOnTheUnit) {
    const auto choice = open();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->unit(), hero_unit);
    ASSERT_FALSE(choice->areas().area1.empty());
    EXPECT_EQ(choice->cursor_cell(), hero_unit->cell());
    EXPECT_EQ(UI::Cursor::cursor_cell, hero_unit->cell());
    EXPECT_EQ(bridge->observables()->current().get_char(), static_cast<UI::CHAR_ID>(hero_unit->key()));
    // The unit's cockpit pulses its element icon while the choice is open.
    const std::weak_ptr<std::int32_t> pulse = UI::LOWER_COCKPIT_VIEWER::cockpit_entry(hero_unit->key()).pulse;
    EXPECT_FALSE(pulse.expired());

    step();
    const auto& calls = displays->calls;
    // The later calls are checked by their place after this one: first area, second area, outline.
    // The distance check below keeps first[1] and first[2] inside the recorded list.
    const auto first = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.what == "overlay around"; });
    ASSERT_NE(first, calls.end()) << "the move area, its own cell untinted";
    ASSERT_GE(calls.end() - first, 3);
    EXPECT_EQ(first->own, hero_unit->cell());
    EXPECT_EQ(first->cells, choice->areas().area1);
    EXPECT_EQ(first->argb, Battle::walk_area1_argb);
    EXPECT_FLOAT_EQ(first->alpha, 0.333333f);
    EXPECT_EQ(first[1].what, "overlay");
    EXPECT_EQ(first[1].argb, Battle::walk_area2_argb);
    EXPECT_EQ(first[2].what, "outline");

    // The marker under the cursor: a land cell of the area, then outside.
    const std::optional<cell_t> outside = cell_outside(*choice);
    ASSERT_TRUE(outside);
    displays->calls.clear();
    UI::Cursor::handles_t handles;
    // Three notices in a row give three markers in the same order: 451 for the cell in the area,
    // 457 for the one outside and 457 for the unit's own cell, although the unit stands on the
    // field like the others.
    choice->on_cursor_notice(cell_inside(*choice), handles);
    choice->on_cursor_notice(*outside, handles);
    choice->on_cursor_notice(hero_unit->cell(), handles);
    EXPECT_EQ(displays->markers(), (std::vector<std::int32_t>{451, 457, 457}));
    EXPECT_EQ(std::count_if(displays->calls.begin(), displays->calls.end(),
                            [](const auto& c) { return c.what == "cursor"; }),
              3)
        << "each raised over the cursor's cell";

    // Leaving hands the ranges and the grid lines to the battle's core,
    // which lets them go at its next frame without a draw between.
    std::vector<std::weak_ptr<const void>> shown(choice->kept_nodes().begin(), choice->kept_nodes().end());
    // With an empty list both loops below would pass without checking anything.
    ASSERT_FALSE(shown.empty());
    choice->on_stop(false);
    EXPECT_TRUE(choice->kept_nodes().empty());
    EXPECT_EQ(choice->cursor(), nullptr);
    // The choice has dropped its nodes by now, so their being alive shows that another owner took
    // them over. Freeing them in on_stop would break this.
    for (const auto& node : shown) EXPECT_FALSE(node.expired());
    core->frame(nullptr, false, orvik::core::core_t::step_seconds);
    core->frame(nullptr, false, orvik::core::core_t::step_seconds);
    for (const auto& node : shown) EXPECT_TRUE(node.expired());
    EXPECT_TRUE(pulse.expired());
}

// Each row opens a fresh choice, prepares the one condition it names and sends a single decision.
// It then compares the requests, the sounds, the input's kind and the reopener left behind.
TEST_F(ChoiceMoveTest, WhatADecisionAnswers) {
    enum what_t { own_cell, outside, inside, cannot_move, pad_over_overlay, consumed };
    const struct {
        const char* name;
        what_t what;
        std::string asked;
        std::vector<std::int32_t> sounds;
        std::int32_t kind;
        std::optional<std::int32_t> reopener_mode;
    } rows[] = {
        {"the own cell cancels", own_cell, "o ", {2}, Logic::action_input_t::kind_none,
         Battle::reopener_t::mode_selection},
        {"outside the area is refused and stays", outside, "", {-1}, Logic::action_input_t::kind_none, std::nullopt},
        {"a cell of the area moves", inside, "o ", {1}, Logic::action_input_t::kind_move,
         Battle::reopener_t::mode_after_move},
        {"a unit that cannot move gets the notice", cannot_move, "p1 ", {1}, Logic::action_input_t::kind_none,
         std::nullopt},
        {"a pad decision while the pad holds an overlay", pad_over_overlay, "", {}, Logic::action_input_t::kind_none,
         std::nullopt},
        {"an input already taken", consumed, "", {}, Logic::action_input_t::kind_none, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The reopener lives outside the choice and would survive from row to row. The first row
        // leaves one, and the second expects none.
        Battle::clear_reopener();
        // Using up the turn's moves before the choice opens is what makes the unit unable to move;
        // the other rows reset the tally to 0.
        hero_unit->turn_tallies().moves = row.what == cannot_move ? hero_unit->moves_per_turn() : 0;
        const auto choice = open();
        ASSERT_NE(choice, nullptr);
        cell_t cell = cell_inside(*choice);
        device_t device = device_t::key;
        orvik::inputter::state_t step_input = fresh_input();
        switch (row.what) {
        case own_cell:
            cell = hero_unit->cell();
            break;
        case outside:
            cell = *cell_outside(*choice);
            break;
        case pad_over_overlay:
            device = device_t::pad;
            ASSERT_NE(choice->cursor(), nullptr);
            // Set on the state reached through the cursor, and put back to 0 at the end of the row
            // so that the next one cannot inherit it.
            choice->cursor()->shared->overlay_keys[1] = 1;
            break;
        case consumed:
            step_input.input_accepted = false;
            break;
        default:
            break;
        }
        // Whether the cell can be picked is asked of the choice itself, so a row covers can_pick
        // and on_decide together.
        choice->on_decide(step_input, cell, choice->can_pick(cell), device);
        EXPECT_EQ(asked(), row.asked);
        EXPECT_EQ(sounds(), row.sounds);
        EXPECT_EQ(input->kind(), row.kind);
        if (row.kind == Logic::action_input_t::kind_move) EXPECT_EQ(input->target(), cell);
        EXPECT_EQ(Battle::has_current_reopener(), row.reopener_mode.has_value());
        if (row.reopener_mode) {
            EXPECT_EQ(Battle::current_reopener().mode, *row.reopener_mode);
            EXPECT_EQ(Battle::current_reopener().unit, hero_unit);
        }
        if (row.what == pad_over_overlay) choice->cursor()->shared->overlay_keys[1] = 0;
    }
}

TEST_F(ChoiceMoveTest, TheCancelGoesBackWithTheCursorOnTheUnit) {
    const auto choice = open();
    ASSERT_NE(choice, nullptr);
    // Moves the cursor off the unit first; otherwise the check that it ends on the unit's cell
    // would hold without the cancel doing anything.
    ASSERT_TRUE(choice->move_cursor_to({0, 0}));
    auto step_input = fresh_input();
    choice->on_cancel(step_input, device_t::key);
    // The cancel uses up the input, so a later handler in the same step does not act on it again.
    EXPECT_FALSE(step_input.input_accepted);
    EXPECT_EQ(asked(), "o ");
    EXPECT_EQ(sounds(), std::vector<std::int32_t>{UI::sound_request_cancel});
    EXPECT_EQ(UI::Cursor::cursor_cell, hero_unit->cell());
    EXPECT_EQ(Battle::current_reopener().mode, Battle::reopener_t::mode_selection);
}

// The menu opens the choice with its own action input; the decided move
// comes back in it and the menu hands it on down to the root at once.
TEST_F(ChoiceMoveTest, TheMenuForwardsTheDecidedMove) {
    const auto menu =
        enter<Battle::user_menu_state_t>(Battle::make_event_argument(device_t::key, Any::any_t(hero_unit)));
    ASSERT_NE(menu, nullptr);
    machine->requests.clear();
    const auto items = menu->current_menu()->items();
    for (const auto& item : items)
        if (item && item->user_value_1 == Battle::user_command::move) item->decide(-1);
    ASSERT_EQ(asked(), "p117 ");
    // Copied out, because the requests are cleared further down while the parameter is still
    // needed to build and start the choice.
    const Any::any_t pushed = machine->requests[0].param;

    // Built and started by hand from the menu's own parameter, so menu and choice exist side by
    // side and write to one action input.
    const auto choice = Battle::make_state<choice_move_state_t>(bridge, pushed);
    choice->on_start(false, pushed);
    ASSERT_EQ(choice->raw_action_input(), menu->raw_action_input()) << "the menu's own input";
    const cell_t destination = cell_inside(*choice);
    machine->requests.clear();
    auto step_input = fresh_input();
    choice->on_decide(step_input, destination, true, device_t::key);
    ASSERT_EQ(asked(), "o ");

    machine->requests.clear();
    // The true marks a return to the menu, where the first start of a state passes false. The
    // parameter brings just the device, so the menu must find the move in its own input.
    menu->on_start(true, Any::any_t(device_t::key));
    ASSERT_EQ(asked(), "o ");
    const auto handed = UI::any_to_shared_action_input(&machine->requests[0].param);
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(handed->kind(), Logic::action_input_t::kind_move);
    EXPECT_EQ(handed->target(), destination);
    choice->on_stop(false);
}

}  // namespace

namespace {

// The command menu's highlight of Move reaches the range display through
// the hooks the battle system installs.
TEST_F(ChoiceMoveTest, TheBattlesHooksShowTheMoveRange) {
    const auto input = Logic::make_action_input(*hero_unit);
    displays->calls.clear();
    // The request lasts as long as the returned handle, so it has to be held across the step for
    // the ranges to be drawn.
    std::shared_ptr<const void> shown = Battle::CommandHooks->show_walk_areas(*input);
    ASSERT_NE(shown, nullptr);
    step();
    ASSERT_FALSE(displays->calls.empty());
    EXPECT_EQ(displays->calls[0].what, "overlay around");
    EXPECT_EQ(displays->calls[0].own, hero_unit->cell());
    EXPECT_EQ(displays->calls[0].cells, Battle::walk_areas_of(*hero_unit).area1);
    // Taken before the reset, the weak pointer tells whether anything besides the handle still
    // owns the request.
    const std::weak_ptr<const void> weak = shown;
    shown.reset();
    EXPECT_TRUE(weak.expired()) << "the menu's handle alone keeps the request";
}

}  // namespace

