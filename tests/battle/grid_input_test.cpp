// The base of the grid screens: which unit a crowded cell answers, the
// cycle ring and its input, what a cursor move publishes, the enemies'
// united ranges and the terrain overlay.
#include "battle/command/grid_input.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "battle/command/walk_areas.h"
#include "battle/grid_states_fixture.h"
#include "battle/logic/unit.h"
#include "olib/shell_services.h"
#include "ui/observables.h"

namespace {

using namespace grid_test;
using hit_test::foe;
using hit_test::hero;
using cells_t = std::vector<cell_t>;

// A grid screen whose cycling cells the test sets; decisions do nothing.
class probe_state_t : public Battle::base_grid_input_state_t {
public:
    // The probe adds no setup of its own: it passes the bridge and argument through to the base,
    // so what the tests see is the base's behaviour.
    probe_state_t(const std::shared_ptr<probe_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                  const Any::any_t& argument)
        : base_grid_input_state_t(self, std::move(bridge), argument, nullptr, nullptr) {}

    // Tests may replace this list while the screen is running. The cycling test calls
    // drop_cycle_ring() after doing so, so that the next cycling step works from the new cells.
    cells_t cells;
    cells_t cycle_cells() override { return cells; }
    void on_decide(const orvik::inputter::state_t&, const cell_t&, bool, device_t) override {}
    void on_cancel(const orvik::inputter::state_t&, device_t) override {}
};

// Adds to the grid fixture only what these tests share: entering a probe and giving it one input.
class GridInputTest : public grid_states_test_t {
protected:
    // Each call goes through enter(), which replaces the machine, so a probe from an earlier call
    // is no longer its current screen. The result can be null, which is why the tests assert it
    // before use.
    std::shared_ptr<probe_state_t> enter_probe() { return enter<probe_state_t>(Any::any_t(device_t::key)); }
    // One step of the grid's input; answers whether it consumed the input.
    bool input_step(probe_state_t& probe) {
        // input_accepted starts true, meaning nobody has taken the input yet, and a screen that
        // uses the input clears it. The answer is therefore the flag inverted.
        orvik::inputter::state_t input;
        input.input_accepted = true;
        probe.input(input);
        return !input.input_accepted;
    }
};

// --- which unit a cell answers --------------------------------------------------------------

TEST_F(GridInputTest, TwoUnitsOnACellAnswerByThePickRule) {
    // player and enemy share (1, 1), so only the rule can separate them. other_player stands alone
    // on (2, 2), which the terrain rows need.
    const auto player = w->world.add_human(hero, {1, 1});
    const auto enemy = w->world.add_enemy(foe, {1, 1});
    const auto other_player = w->world.add_human(hero, {2, 2});
    // Only the enemy gets a down state, which gives the 0x40 and 0x20 rows a lower and a higher
    // value to choose from.
    enemy->set_down_state(1);
    auto& field = battle().terrain();
    // Cells are stored row by row, so (x, z) is at x + width * z; on the 6 wide plain (2, 2) is
    // index 14. Only this cell turns to water, leaving player on land.
    field.cells[static_cast<std::size_t>(2 + field.width * 2)] = orvik::Info::Terrain::terrain_water;

    using rule_t = Battle::pick_rule_t;
    // In each row whose rule decides, the expected unit is listed second, so a pick that merely
    // returned the first unit would fail. The first two rows swap the same pair to show that list
    // order does not matter there.
    const struct {
        const char* what;
        std::vector<Logic::unit_t*> units;
        std::optional<rule_t> rule;
        Logic::unit_t* expected;
    } rows[] = {
        {"no rule: the lower ordering key", {enemy.get(), player.get()}, std::nullopt, player.get()},
        {"no rule, the other order", {player.get(), enemy.get()}, std::nullopt, player.get()},
        {"0x40: the lower down state", {enemy.get(), player.get()}, rule_t{0x40, 0}, player.get()},
        {"0x20: the higher down state", {player.get(), enemy.get()}, rule_t{0x20, 0}, enemy.get()},
        {"0x04: the context's team", {enemy.get(), player.get()}, rule_t{0x04, 0}, player.get()},
        {"0x02: another team", {player.get(), enemy.get()}, rule_t{0x02, 0}, enemy.get()},
        {"0x20 of the second byte: water is higher", {player.get(), other_player.get()}, rule_t{0, 0x20},
         other_player.get()},
        {"0x10 of the second byte: land is lower", {other_player.get(), player.get()}, rule_t{0, 0x10}, player.get()},
        {"a rule that does not decide: the earlier", {player.get(), other_player.get()}, rule_t{0x04, 0},
         player.get()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A null pointer stands for no rule. Otherwise the pointer looks into the row itself,
        // which outlives the call.
        const rule_t* rule = row.rule ? &*row.rule : nullptr;
        // player is the context unit, whose team the 0x04 and 0x02 rows compare against. In the
        // last row both units are humans, so 0x04 cannot tell them apart and the first listed
        // stays.
        EXPECT_EQ(Battle::pick_unit(row.units, rule, player.get(), &field), row.expected);
    }
    // The charge decides last.
    other_player->charge = 50.0;
    // player is listed first, yet the charge of 50 carries other_player past it, so the charge is
    // weighed before list position.
    EXPECT_EQ(Battle::pick_unit({player.get(), other_player.get()}, nullptr, nullptr, &field), other_player.get());
    // An empty list answers null instead of failing, so callers have to expect it.
    EXPECT_EQ(Battle::pick_unit({}, nullptr, nullptr, &field), nullptr);
}

// --- the cycle ring -----------------------------------------------------------------------------

TEST(GridCycleRing, OffTheRingBothDirectionsGoToTheNearestRingCell) {
    // The repeated (4, 4) is dropped, leaving (4, 4) to (1, 3) to (2, 2) and back to (4, 4). Each
    // distinct cell has one link, and both ends wrap.
    const Battle::cycle_ring_t ring = Battle::make_cycle_ring({{4, 4}, {1, 3}, {2, 2}, {4, 4}});
    ASSERT_EQ(ring.next.size(), 3u) << "a repeated cell keeps its first place";
    EXPECT_EQ(Battle::cycle_target(ring, {4, 4}, true), (cell_t{1, 3}));
    EXPECT_EQ(Battle::cycle_target(ring, {2, 2}, true), (cell_t{4, 4}));
    EXPECT_EQ(Battle::cycle_target(ring, {4, 4}, false), (cell_t{2, 2}));
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward);
        // By straight distance (2, 2) beats (1, 3), 8 against 10 squared. Counted in steps both
        // lie 4 away and the tie falls to (2, 2) too, so this check holds under either measure.
        EXPECT_EQ(Battle::cycle_target(ring, {0, 0}, forward), (cell_t{2, 2}));
        // (1, 3) and (2, 2) lie equally far from (1, 2): the first in cell
        // order wins.
        EXPECT_EQ(Battle::cycle_target(ring, {1, 2}, forward), (cell_t{2, 2}));
    }
    EXPECT_FALSE(Battle::cycle_target(Battle::make_cycle_ring({}), {0, 0}, true));
}

// Each row writes raw device state. A timer of -1.0 means the key or button fires now, while a
// positive one is still waiting for its repeat. Mouse buttons count only on the press, which is
// why the row that also sets previous_mouse gives 0.
TEST(GridCycleInput, TheButtonsAndKeysChooseTheDirection) {
    const struct {
        const char* what;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*set)(CDIApplication&);
        // 1 asks for the next unit, -1 for the previous one and 0 for no cycling.
        std::int32_t direction;
    } rows[] = {
        {"nothing", [](CDIApplication&) {}, 0},
        {"mouse button 5", [](CDIApplication& in) { in.mouse.buttons[4] = 0x80; }, 1},
        {"mouse button 4", [](CDIApplication& in) { in.mouse.buttons[3] = 0x80; }, -1},
        {"mouse button 4 held on", [](CDIApplication& in) { in.mouse.buttons[3] = in.previous_mouse.buttons[3] = 0x80; },
         0},
        {"Tab fired", [](CDIApplication& in) { in.key_timers[0x09] = -1.0; }, 1},
        {"Tab held between repeats", [](CDIApplication& in) { in.key_timers[0x09] = 1.0; }, 0},
        {"Shift+Tab", [](CDIApplication& in) { in.key_timers[0x09] = -1.0, in.keys[0xA1] = 0x80; }, -1},
        {"pad button 3", [](CDIApplication& in) { in.pad_timers[3] = -1.0; }, 1},
        {"pad button 3 with 2",
         [](CDIApplication& in) { in.pad_timers[3] = -1.0, in.pad.joy.buttons[2] = 0x80; }, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh object for each row keeps one row's buttons and timers out of the next.
        CDIApplication in;
        row.set(in);
        EXPECT_EQ(Battle::cycle_direction(in), row.direction);
    }
}

// Tab moves the cursor from a cell off the ring to the nearest unit; with
// one unit in the list the jump stays on its cell and still sounds.
TEST_F(GridInputTest, CyclingJumpsConsumesTheInputAndSounds) {
    const auto probe = enter_probe();
    ASSERT_NE(probe, nullptr);
    ASSERT_NE(probe->cursor(), nullptr);
    // (0, 0) is not in the list set below, so the first jump has to search for the nearest cell:
    // (2, 1) is 3 steps away, (4, 4) is 8.
    ASSERT_TRUE(probe->move_cursor_to({0, 0}));
    probe->cells = {{4, 4}, {2, 1}};
    sounds().clear();

    EXPECT_FALSE(input_step(*probe)) << "no key, nothing happens";
    // The timer is set once and stays at -1.0, so Tab counts as fired in every later step of this
    // test.
    DIApplication.key_timers[0x09] = -1.0;
    DIApplication.keys[0xA0] = 0x80;  // Shift: the previous unit, still the nearest
    EXPECT_TRUE(input_step(*probe));
    EXPECT_EQ(probe->cursor_cell(), (cell_t{2, 1}));
    // The shared cursor cell must follow the probe's own cursor.
    EXPECT_EQ(orvik::UI::Cursor::cursor_cell, (cell_t{2, 1}));
    EXPECT_EQ(sounds(), std::vector<std::int32_t>{UI::sound_request_decide});
    // Now the cursor is on the ring, so without Shift the jump follows the link from (2, 1), the
    // last cell, round to (4, 4).
    DIApplication.keys[0xA0] = 0;
    EXPECT_TRUE(input_step(*probe));
    EXPECT_EQ(probe->cursor_cell(), (cell_t{4, 4}));

    // A consumed input is left alone.
    orvik::inputter::state_t taken;
    // Tab still counts as fired here, so only the cleared flag keeps the cursor from jumping back
    // to (2, 1).
    taken.input_accepted = false;
    probe->input(taken);
    EXPECT_EQ(probe->cursor_cell(), (cell_t{4, 4}));

    probe->cells = {{3, 3}};
    // Without this the ring built from the two earlier cells could still answer.
    probe->drop_cycle_ring();
    ASSERT_TRUE(probe->move_cursor_to({3, 3}));
    sounds().clear();
    EXPECT_TRUE(input_step(*probe));
    EXPECT_EQ(probe->cursor_cell(), (cell_t{3, 3}));
    EXPECT_EQ(sounds(), std::vector<std::int32_t>{UI::sound_request_decide});
}

// --- what a cursor move tells ---------------------------------------------------------------------

TEST_F(GridInputTest, ACursorMovePublishesTheUnitOrNothingAndTheTerrainKind) {
    const auto player = w->world.add_human(hero, {1, 1});
    const auto valet = w->world.add_valet(hero, {3, 3});
    // The key links the valet to the player, and the marker is expected through this link when the
    // cursor is on the master's cell.
    valet->master_key = player->key();
    const auto probe = enter_probe();
    ASSERT_NE(probe, nullptr);
    UI::observables_t& values = *bridge->observables();
    ASSERT_TRUE(values.is_enabled());
    auto& field = battle().terrain();
    field.cells[static_cast<std::size_t>(4 + field.width * 4)] = orvik::Info::Terrain::terrain_water;

    UI::Cursor::handles_t handles;
    // Entering the screen may already have asked for drawing, so the record is emptied before the
    // move under test.
    displays->calls.clear();
    // The notice is sent directly, without moving the cursor, so the results depend only on the
    // cell given.
    probe->on_cursor_notice({1, 1}, handles);
    EXPECT_EQ(values.current().kind, 3);
    EXPECT_EQ(values.current().get_char(), static_cast<UI::CHAR_ID>(player->key()));
    ASSERT_EQ(displays->calls.size(), 1u) << "the marker of the human's valet";
    EXPECT_EQ(displays->calls[0].what, "valet");
    EXPECT_EQ(displays->calls[0].image, static_cast<std::int32_t>(valet->key()));
    EXPECT_EQ(probe->display_nodes().size(), 1u);

    probe->on_cursor_notice({4, 4}, handles);
    // The kind stays 3 on an empty cell; only the character changes to 0.
    EXPECT_EQ(values.current().kind, 3);
    EXPECT_EQ(values.current().get_char(), UI::CHAR_ID{0}) << "nothing highlighted";
    EXPECT_EQ(values.value_entry(Battle::base_grid_input_state_t::terrain_observable_key).get(),
              orvik::Info::Terrain::terrain_water);
    EXPECT_TRUE(probe->display_nodes().empty()) << "the valet marker went with the move";

    // A cell off the field, and a state that has left, answer nothing.
    probe->on_cursor_notice({-3, 9}, handles);
    EXPECT_EQ(probe->unit_at({-3, 9}), nullptr);
    EXPECT_EQ(probe->field_object_at({-3, 9}), nullptr);
    // Off the field the terrain value falls back to 0, so the water from the previous move does
    // not linger.
    EXPECT_EQ(values.value_entry(Battle::base_grid_input_state_t::terrain_observable_key).get(), 0);
    EXPECT_EQ(probe->unit_at({1, 1}), player.get());
    // The same lookup found the player one line earlier, so the null that follows comes from
    // stopping the screen and not from the cell.
    probe->on_stop(false);
    EXPECT_EQ(probe->unit_at({1, 1}), nullptr);
    EXPECT_EQ(probe->cursor(), nullptr);
}

// --- the overlays --------------------------------------------------------------------------------

// A cell that one enemy reaches as area 1 and another only as area 3 is
// drawn once, as area 1.
TEST(GridEnemyRanges, EachCellIsDrawnOnceInItsStrongestArea) {
    // (1, 1), (2, 1) and (4, 1) are area 1 in one of the two lists and weaker in the other, so all
    // three end in area 1. (3, 1) is area 2 against 3 and becomes 2, while (5, 1) and (0, 2) occur
    // once and keep their area.
    const Battle::walk_areas_t a{{{1, 1}, {2, 1}}, {{3, 1}}, {{4, 1}}};
    const Battle::walk_areas_t b{{{4, 1}}, {{2, 1}, {5, 1}}, {{1, 1}, {3, 1}, {0, 2}}};
    const Battle::walk_areas_t united = Battle::unite_walk_areas({a, b});
    EXPECT_EQ(united.area1, (cells_t{{1, 1}, {2, 1}, {4, 1}}));
    EXPECT_EQ(united.area2, (cells_t{{3, 1}, {5, 1}}));
    EXPECT_EQ(united.area3, (cells_t{{0, 2}}));
}

TEST_F(GridInputTest, TheOverlayKeysShowTheTerrainAndTheEnemyRanges) {
    (void)w->world.add_enemy(foe, {4, 4});
    // The enemy added before this gives the second overlay a range to draw.
    const auto probe = enter_probe();
    ASSERT_NE(probe, nullptr);
    displays->calls.clear();
    UI::Cursor::handles_t terrain_handles;
    probe->add_first_overlay(terrain_handles);
    ASSERT_EQ(terrain_handles.size(), 1u);
    // The draw request is checked only after a step has run the advancers.
    step();
    ASSERT_EQ(displays->calls.size(), 1u);
    EXPECT_EQ(displays->calls[0].what, "terrain");
    EXPECT_FLOAT_EQ(displays->calls[0].alpha, 0.333333f);

    displays->calls.clear();
    UI::Cursor::handles_t range_handles;
    probe->add_second_overlay(range_handles);
    ASSERT_EQ(range_handles.size(), 1u);
    step();
    // Checked in order: opaque green cells, opaque red cells, then the outline. Further requests
    // are allowed, so only the first three are fixed.
    ASSERT_GE(displays->calls.size(), 3u);
    EXPECT_EQ(displays->calls[0].what, "overlay") << "no own cell for the enemies' ranges";
    EXPECT_EQ(displays->calls[0].argb, 0xFF00FF00u);
    EXPECT_FALSE(displays->calls[0].cells.empty());
    EXPECT_EQ(displays->calls[1].argb, 0xFFFF0000u);
    EXPECT_EQ(displays->calls[2].what, "outline");
}

}  // namespace
