// The target choice: the cursor's snapping to the best target, the pick
// rule of a selection, the half unit at a move's destination, the split of
// a choice that needs a move and the choice after it.
#include "battle/command/choice_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/settings.h"
#include "battle/command/command_states.h"
#include "battle/command/half_unit.h"
#include "battle/command/screen_helpers.h"
#include "battle/hud/cockpit_viewers.h"
#include "battle/grid_states_fixture.h"
#include "battle/logic/action_input.h"
#include "battle/logic/unit.h"
#include "battle/presentation/view_unit.h"
#include "battle/system/system.h"

namespace {

using namespace grid_test;
using hit_test::foe;
using hit_test::hero;
using Battle::snap_t;
using reach_t = Logic::impactable_with_move_and_effect_t;
namespace Info = orvik::Info;

// A reach of the test's own making for a unit on (5, 5): the impact cells
// and the plans as given, each plan covering the cells listed.
reach_t reach_of(Logic::cell_list_t impact, std::vector<std::pair<cell_t, Logic::impact_plan_t>> plans) {
    // The impact cells are sorted here, so a row may list them in whatever order reads best. The
    // unit's cell (5, 5) is the same as the own cell the snapping test passes.
    reach_t reach(Logic::move_action_area_t{}, cell_t{5, 5});
    std::sort(impact.begin(), impact.end());
    reach.impact_cells = std::move(impact);
    for (auto& [target, plan] : plans) reach.plans.emplace(target, std::move(plan));
    return reach;
}

// The third field is 0 in each plan made here, so a row's outcome rests on the destination, the
// score and the covered cells.
Logic::impact_plan_t plan(cell_t destination, std::int32_t score, Logic::cell_list_t cells) {
    return Logic::impact_plan_t{destination, score, 0, std::move(cells)};
}

// The rules apply in turn, each one settling what the former left equal: score, distance from the
// unit to the destination, distance from the target to the cursor, then the direction of the
// destination and of the target, and last the order of the plans. For example, with equal scores
// the destination (5, 6) beats (5, 7), being one cell from (5, 5) instead of two.
TEST(SnapTarget, TheBestPlanCoveringTheCellWins) {
    const cell_t own{5, 5};
    const cell_t cursor{8, 8};
    // Each row but the one about the one-cell range passes this id, so the range is not what
    // separates their results.
    const Info::RANGE_ID area = 0x32000010;
    const struct {
        const char* name;
        reach_t reach;
        cell_t cell;
        bool auto_correct;
        Info::RANGE_ID range;
        // The flag and the cell are separate answers. A snap can move the cell and still be
        // invalid, as when the sole covering plan aims at (7, 8) but the impact cells hold just
        // (1, 1): the result is false with (7, 8).
        snap_t expected;
    } rows[] = {
        {"an impact cell stands without correction", reach_of({{8, 8}}, {}), cursor, false, area, {true, cursor}},
        {"without correction nothing else is valid",
         reach_of({{7, 8}}, {{{7, 8}, plan(own, 1, {cursor})}}), cursor, false, area, {false, cursor}},
        {"the one-cell range is never corrected",
         reach_of({{7, 8}}, {{{7, 8}, plan(own, 1, {cursor})}}), cursor, true, Info::Range::range_it,
         {false, cursor}},
        {"a higher score wins",
         reach_of({{7, 8}, {8, 7}}, {{{7, 8}, plan(own, 1, {cursor})}, {{8, 7}, plan(own, 2, {cursor})}}), cursor,
         true, area, {true, {8, 7}}},
        {"then the nearer destination",
         reach_of({{7, 8}, {8, 7}},
                  {{{7, 8}, plan({5, 7}, 1, {cursor})}, {{8, 7}, plan({5, 6}, 1, {cursor})}}),
         cursor, true, area, {true, {8, 7}}},
        {"then the target nearer the cell",
         reach_of({{6, 8}, {8, 7}}, {{{6, 8}, plan(own, 1, {cursor})}, {{8, 7}, plan(own, 1, {cursor})}}), cursor,
         true, area, {true, {8, 7}}},
        {"then a destination toward negative x beats one toward positive x",
         reach_of({{7, 8}, {8, 7}},
                  {{{7, 8}, plan({6, 5}, 1, {cursor})}, {{8, 7}, plan({4, 5}, 1, {cursor})}}),
         cursor, true, area, {true, {8, 7}}},
        {"then a target toward negative x beats one toward positive x",
         reach_of({{7, 8}, {9, 8}}, {{{7, 8}, plan(own, 1, {cursor})}, {{9, 8}, plan(own, 1, {cursor})}}), cursor,
         true, area, {true, {7, 8}}},
        {"a full tie keeps the earlier plan",
         reach_of({{8, 7}, {8, 9}}, {{{8, 7}, plan(own, 1, {cursor})}, {{8, 9}, plan(own, 1, {cursor})}}), cursor,
         true, area, {true, {8, 7}}},
        {"a plan scoring below 0 never wins",
         reach_of({{7, 8}}, {{{7, 8}, plan(own, -1, {cursor})}}), cursor, true, area, {false, cursor}},
        {"a plan aimed at no impact cell only counts before one that is",
         reach_of({{9, 8}}, {{{7, 8}, plan(own, 5, {cursor})}, {{9, 8}, plan(own, 1, {cursor})}}), cursor, true, area,
         {true, {9, 8}}},
        {"alone it moves the cell but the snap stays invalid",
         reach_of({{1, 1}}, {{{7, 8}, plan(own, 5, {cursor})}}), cursor, true, area, {false, {7, 8}}},
        {"plans that do not cover the cell are left out",
         reach_of({{7, 8}}, {{{7, 8}, plan(own, 5, {{1, 1}})}}), cursor, true, area, {false, cursor}},
        {"no impact cells at all", reach_of({}, {{{7, 8}, plan(own, 5, {cursor})}}), cursor, true, area,
         {false, cursor}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An invalid result without a covering plan must hand back the cursor's cell unchanged,
        // which is why the whole snap is compared and not the flag alone.
        EXPECT_EQ(Battle::snap_target(row.reach, row.cell, own, row.range, row.auto_correct), row.expected);
    }

    // The whole-field range takes a cell of the third cells as it stands.
    reach_t field = reach_of({{1, 1}}, {});
    // (8, 8) is no impact cell here and no plan covers it, so a valid snap can come from the third
    // cells alone.
    field.third_cells = {cursor};
    EXPECT_EQ(Battle::snap_target(field, cursor, own, Info::Range::range_infinity, true), (snap_t{true, cursor}));
    // (2, 2) is in neither list, so even the whole-field range with correction on refuses it and
    // leaves the cell where it was.
    EXPECT_EQ(Battle::snap_target(field, {2, 2}, own, Info::Range::range_infinity, true),
              (snap_t{false, cell_t{2, 2}}));
    // Without impact cells the third cells no longer help: the same cursor that was valid above is
    // now refused.
    field.impact_cells.clear();
    EXPECT_EQ(Battle::snap_target(field, cursor, own, Info::Range::range_infinity, true), (snap_t{false, cursor}));
}

// Rows added as extras are listed without entering the run, so a rule read from the run would have
// nothing to go on. It has to come from the first listed row, here 0x44 and 0x20, while the second
// row's 0x02 plays no part.
TEST(SelectionPickRule, AListOnlySelectionGivesItsFirstRowNeverTheEmptyRun) {
    Info::Active::activeinf_t first{};
    first.target[0] = 0x44;
    first.target[1] = 0x20;
    Info::Active::activeinf_t second{};
    second.target[0] = 0x02;
    Logic::skill_set_t listed;
    listed.add_extra(first);
    listed.add_extra(second);
    // Guards the premise: if extras did enter the run, the test would no longer cover the
    // list-only case.
    ASSERT_TRUE(listed.run().empty());
    const std::optional<Battle::pick_rule_t> rule = Battle::selection_pick_rule(listed);
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->first, 0x44);
    EXPECT_EQ(rule->second, 0x20);
    EXPECT_FALSE(Battle::selection_pick_rule(Logic::skill_set_t{})) << "no rows: no rule";
}

// Sets the hero at (2, 2) and the foe at (2, 4), two cells apart, with the cursor's correction off
// so that a cell is judged as it stands. Tests that need other places move the units before
// opening the choice.
class ChoiceTargetTest : public grid_states_test_t {
protected:
    void SetUp() override {
        grid_states_test_t::SetUp();
        if (HasFatalFailure()) return;
        hero_unit = w->world.add_human(hero, {2, 2});
        foe_unit = w->world.add_enemy(foe, {2, 4});
        ::ProcessSettings().BtlAutoCorrect = 0;
    }
    // The correction setting belongs to the whole process, so it goes back to its default here or
    // later tests would run without correction. This also happens when the set-up stopped early,
    // where resetting the empty unit pointers does nothing.
    void TearDown() override {
        ::ProcessSettings().BtlAutoCorrect = ::battle_option_default::auto_correct;
        hero_unit.reset();
        foe_unit.reset();
        grid_states_test_t::TearDown();
    }
    static Any::any_t payload(const std::shared_ptr<Logic::action_input_t>& input, device_t device = device_t::key) {
        return Any::any_t(UI::result_pair_t(device, Any::any_t(input)));
    }
    // Gives a new input on each call, so the choice before a move and the one after it do not
    // share state. The skill is checked with EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    std::shared_ptr<Logic::action_input_t> poke_input() {
        auto made = Logic::make_action_input(*hero_unit);
        EXPECT_TRUE(made->set_skill(Logic::make_skill_use(hit_test::poke)));
        return made;
    }
    // Works for either target state. The input is kept in the fixture for later checks, and
    // whatever the entry itself requested or sounded is cleared, so the tests count from a clean
    // start.
    template <class S>
    std::shared_ptr<S> open(const std::shared_ptr<Logic::action_input_t>& with) {
        input = with;
        auto choice = enter<S>(payload(input));
        if (choice) {
            machine->requests.clear();
            sounds().clear();
        }
        return choice;
    }
    static orvik::inputter::state_t fresh_input() {
        orvik::inputter::state_t s;
        s.input_accepted = true;
        return s;
    }

    std::shared_ptr<Logic::human_t> hero_unit;
    std::shared_ptr<Logic::enemy_t> foe_unit;
    std::shared_ptr<Logic::action_input_t> input;
};

// The foe two cells south: the poke reaches it only after a step.
TEST_F(ChoiceTargetTest, ACellThatNeedsAMoveSplitsTheChoiceAndTheSecondStateFinishesIt) {
    const auto choice = open<Battle::choice_move2impact_state_t>(poke_input());
    ASSERT_NE(choice, nullptr);
    const cell_t target = foe_unit->cell();
    // The plan tells where the hero would have to stand to hit the foe; the move decided below
    // must go to exactly this destination.
    const Logic::impact_plan_t* reached = choice->reach().plan_of(target);
    ASSERT_NE(reached, nullptr);
    // If the plan kept the hero on its own cell, the decision would need no move and the split
    // would not be tested.
    ASSERT_NE(reached->destination, hero_unit->cell());
    EXPECT_TRUE(choice->can_pick(target));
    EXPECT_FALSE(choice->can_pick({5, 0})) << "no correction: only impact cells";

    // The cursor on the foe shows the hero where it would stand.
    UI::Cursor::handles_t handles;
    // The preview follows the plan of the noticed cell: the foe's plan has another destination, so
    // a copy appears, and the next notice, on the hero's own cell, takes it away.
    choice->on_cursor_notice(target, handles);
    EXPECT_NE(choice->destination_preview(), nullptr);
    choice->on_cursor_notice(hero_unit->cell(), handles);
    EXPECT_EQ(choice->destination_preview(), nullptr) << "no move, no copy";

    auto refused = fresh_input();
    // A refused decision sounds but asks for nothing, so the choice stays open and the same object
    // can take the valid decision below.
    choice->on_decide(refused, {5, 0}, false, device_t::key);
    EXPECT_EQ(sounds(), std::vector<std::int32_t>{UI::sound_request_refused});
    EXPECT_EQ(asked(), "");
    sounds().clear();

    auto step_input = fresh_input();
    // The decision is divided in two. The input carries the walk alone, as a move to the plan's
    // destination, while the skill and the target cell wait in the reopener for the choice after
    // the move.
    choice->on_decide(step_input, target, true, device_t::key);
    EXPECT_EQ(sounds(), std::vector<std::int32_t>{UI::sound_request_decide});
    EXPECT_EQ(asked(), "o ");
    EXPECT_EQ(input->kind(), Logic::action_input_t::kind_move);
    EXPECT_EQ(input->target(), reached->destination);
    EXPECT_EQ(input->captured_skill(), nullptr);
    ASSERT_TRUE(Battle::has_current_reopener());
    // A reference to the current reopener, not a copy. It is read until the second choice opens
    // and must not be used once that choice's decision has cleared the reopener.
    const Battle::reopener_t& reopener = Battle::current_reopener();
    EXPECT_EQ(reopener.mode, Battle::reopener_t::mode_selection);
    ASSERT_NE(reopener.captured, nullptr);
    EXPECT_EQ(reopener.captured->cell, target);
    EXPECT_EQ(reopener.unit, hero_unit);
    ASSERT_NE(reopener.selection.record(), nullptr);
    EXPECT_EQ(reopener.selection.record()->id, hit_test::poke);
    choice->on_stop(false);

    // The hero has not moved: the recorded cell is offered all the same.
    auto after = poke_input();
    // Hands the recorded choice to a new input by pointer, in the way the second state expects to
    // find it.
    after->set_captured_skill(reopener.captured.get());
    // Entering takes the record out of the input and into the state. While the state holds it, the
    // recorded target is offered without asking whether the skill reaches it from here.
    const auto second = open<Battle::choice_moved2action_state_t>(after);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(after->captured_skill(), nullptr) << "the state holds the record";
    ASSERT_NE(second->captured(), nullptr);
    // The hero still stands at (2, 2), from where the poke does not reach (2, 4), so this can hold
    // just because the cell was recorded.
    EXPECT_TRUE(second->can_pick(target));
    EXPECT_EQ(second->cycle_cells(), std::vector<cell_t>{target});
    auto decide = fresh_input();
    second->on_decide(decide, target, true, device_t::key);
    EXPECT_EQ(asked(), "o ");
    // The second decision turns the input into the skill itself, aimed at the recorded cell, and
    // leaves no reopener since nothing remains to be chosen.
    EXPECT_EQ(after->kind(), Logic::action_input_t::kind_skill);
    EXPECT_EQ(after->target(), target);
    EXPECT_FALSE(Battle::has_current_reopener());
    second->on_stop(false);
}

// Cancelling has to serve two readers: the input gets the record back, and the reopener gets a
// summon choice of its own that does not depend on that record.
TEST_F(ChoiceTargetTest, CancellingAfterTheMoveAnswers39AndKeepsACopyOfTheChoice) {
    Logic::captured_active_skill_t record;
    record.actor = hero_unit;
    record.skill = Logic::make_skill_use(hit_test::poke).skill;
    record.cell = foe_unit->cell();
    record.summon = std::make_unique<Logic::summon_choice_t>();
    // An id the test can recognise again in the reopener's copy at the end.
    record.summon->unit_key = 0x35000001;
    auto after = poke_input();
    after->set_captured_skill(&record);
    const auto second = open<Battle::choice_moved2action_state_t>(after);
    ASSERT_NE(second, nullptr);
    auto step_input = fresh_input();
    second->on_cancel(step_input, device_t::key);
    EXPECT_EQ(sounds(), std::vector<std::int32_t>{UI::sound_request_cancel});
    ASSERT_EQ(asked(), "o ");
    // The answer tells the receiver to take the move back, which a plain cancel would not say.
    EXPECT_EQ(UI::param_response(machine->requests[0].param), Battle::player_response::undo_move);
    ASSERT_NE(after->captured_skill(), nullptr) << "the record is the input's again";
    EXPECT_EQ(after->captured_skill()->cell, record.cell);
    const Battle::reopener_t& reopener = Battle::current_reopener();
    // The reopener carries no recorded action after a cancel. It keeps just the summon choice, and
    // valet must point at the copy it owns, not at the record's.
    EXPECT_EQ(reopener.captured, nullptr);
    ASSERT_NE(reopener.owned_valet, nullptr);
    EXPECT_EQ(reopener.valet, reopener.owned_valet.get());
    EXPECT_EQ(reopener.valet->unit_key, 0x35000001);
    second->on_stop(false);
}

// While the choice lasts, the foe's bar shows the life the blow would
// leave; the choice's end takes the preview away.
TEST_F(ChoiceTargetTest, TheEntryShowsTheTargetsPredictedLifeUntilTheChoiceEnds) {
    namespace cockpits = orvik::UI::LOWER_COCKPIT_VIEWER;
    constexpr gameid::SKILL_ID jab = 0x20000051;
    // A one-cell blow with a cross-shaped range, marked as damage on life, so that a life preview
    // has something to predict.
    auto blow = hit_test::skill_row(jab, hit_test::cross_range, Info::Range::range_it);
    blow.efficacy = Info::Active::EFFICACY_ID::damage;
    blow.condition = 1;  // on life
    w->add_skill_rows({blow});
    // The cockpit entries outlive a single test. Clearing them first lets the count below be
    // exactly one, and clearing them at the end leaves nothing for the next test.
    cockpits::cockpit_registry().clear();
    auto made = Logic::make_action_input(*hero_unit);
    ASSERT_TRUE(made->set_skill(Logic::make_skill_use(jab)));
    const auto choice = open<Battle::choice_move2impact_state_t>(made);
    ASSERT_NE(choice, nullptr);
    const auto& previews = cockpits::cockpit_entry(foe_unit->key()).previews;
    ASSERT_EQ(previews.size(), 1u);
    // The entry holds the preview weakly and the choice owns it, so it lives as long as the choice
    // keeps it.
    ASSERT_FALSE(previews[0].expired());
    EXPECT_DOUBLE_EQ(*previews[0].lock(), 1.0) << "a bare blow leaves the bar full";
    EXPECT_TRUE(cockpits::cockpit_entry(hero_unit->key()).previews.empty()) << "the actor's own side is no target";
    choice->on_stop(false);
    // The expired pointer stays in the list; what ends with the choice is the value behind it.
    // Code that reads the list has to check each pointer before using it.
    EXPECT_TRUE(cockpits::cockpit_entry(foe_unit->key()).previews[0].expired());
    cockpits::cockpit_registry().clear();
}

// A vault that leaps past the foe: on the foe beside the hero the copy
// stands where the leap lands; on a foe the hero must walk to first, only
// the copy at the walk's end shows.
TEST_F(ChoiceTargetTest, TheDisplacementCopyStandsWhereTheActionLeavesTheUnit) {
    constexpr gameid::SKILL_ID vault = 0x20000052;
    auto leap = hit_test::skill_row(vault, hit_test::cross_range, Info::Range::range_it);
    leap.efficacy = Info::Active::EFFICACY_ID::leap;
    leap.condition = 3;
    w->add_skill_rows({leap});
    // The hero at (2, 0) faces the foe right beside it at (2, 1), while the second foe at (4, 0)
    // is two cells away and calls for a walk first.
    hero_unit->set_position({2, 0}, 2);
    foe_unit->set_position({2, 1}, 0);
    const auto far = w->world.add_enemy(foe, {4, 0});
    const std::shared_ptr<Battle::View::unit_t> view = Battle::View::make_unit(*hero_unit);
    // The copies are made from the unit's view, and without one a half unit shows nothing.
    hero_unit->view = view;
    auto made = Logic::make_action_input(*hero_unit);
    ASSERT_TRUE(made->set_skill(Logic::make_skill_use(vault)));
    const auto choice = open<Battle::choice_move2impact_state_t>(made);
    ASSERT_NE(choice, nullptr);
    // Off the choice's cells no copy is shown; the copies shown before gave
    // their ids back, and the next copy takes a new one.
    UI::Cursor::handles_t handles;
    choice->on_cursor_notice({5, 0}, handles);
    EXPECT_EQ(choice->destination_preview(), nullptr);
    EXPECT_EQ(choice->displacement_preview(), nullptr) << "no copy for a cell that cannot be decided";
    // Freed ids are handed out before new ones. With the list emptied, ids simply count up, so the
    // copy shown next gets the one after the id taken here, and the test can look it up.
    battle().free_unit_ids().clear();
    const gameid::UNIT_ID copy_id = Battle::allocate_unit_id().id + 1;

    // Drops what the previous notice left in the handles, so the checks below see the results of
    // the new notice alone.
    handles.clear();
    choice->on_cursor_notice(foe_unit->cell(), handles);
    EXPECT_EQ(choice->destination_preview(), nullptr) << "the foe is hit from where the hero stands";
    ASSERT_NE(choice->displacement_preview(), nullptr);
    const Battle::View::unit_t* copy = Battle::View::find_unit(copy_id);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->grid_position().x, 2);
    // The grid position's y is the cell's z. The leap takes the hero from 0 over the foe at 1 to
    // 3, and the copy keeps the direction 2.
    EXPECT_EQ(copy->grid_position().y, 3) << "the leap lands beyond the foe";
    EXPECT_EQ(copy->direction(), 2);

    handles.clear();
    // Here the walk comes first, so the copy stands at the walk's end and the landing of the leap
    // is not shown as well.
    choice->on_cursor_notice(far->cell(), handles);
    EXPECT_NE(choice->destination_preview(), nullptr);
    EXPECT_EQ(choice->displacement_preview(), nullptr) << "one copy at a time";
    choice->on_stop(false);
}

// The hero's (2, 2) and the foe's (2, 4) come first because units stand there. Of the empty cells
// (1, 0) precedes (0, 3), which shows that z counts before x in the cell order.
TEST_F(ChoiceTargetTest, CyclingVisitsCellsWithUnitsFirstThenTheEmptyOnesInCellOrder) {
    std::vector<cell_t> cells{{4, 4}, {0, 3}, foe_unit->cell(), {1, 0}, hero_unit->cell()};
    Battle::sort_target_cells(cells);
    EXPECT_EQ(cells, (std::vector<cell_t>{hero_unit->cell(), foe_unit->cell(), {1, 0}, {0, 3}, {4, 4}}));
}

// The copy of a unit under an id of its own, gone with its handle.
TEST_F(ChoiceTargetTest, DroppingAHalfUnitRemovesTheCopyAtOnceAndFreesItsId) {
    const std::shared_ptr<Battle::View::unit_t> view = Battle::View::make_unit(*hero_unit);
    // Takes an id just to learn where the count stands; the copy made next must get the following
    // one.
    const gameid::UNIT_ID before = Battle::allocate_unit_id().id;
    const gameid::UNIT_ID copy_id = before + 1;
    std::shared_ptr<UI::half_unit_i> half = UI::show_half_unit(view, {4, 1}, 3);
    const Battle::View::unit_t* copy = Battle::View::find_unit(copy_id);
    ASSERT_NE(copy, nullptr);
    // The copy takes its place from the call, x 4 and y 1, but its level from the view it was made
    // from.
    EXPECT_EQ(copy->grid_position(), (Battle::Unit::grid_position_t{4, 1, view->grid_position().level}));
    EXPECT_EQ(copy->direction(), 3);
    EXPECT_EQ(view->grid_position().x, hero_unit->cell().x) << "the real unit stays";
    half.reset();
    EXPECT_EQ(Battle::View::find_unit(copy_id), nullptr);
    // Getting the same id again proves it went back to the free list, as a plain count would have
    // moved on.
    EXPECT_EQ(Battle::allocate_unit_id().id, copy_id) << "its id is handed out again";

    // Without a view unit the handle shows nothing.
    std::shared_ptr<UI::half_unit_i> none = UI::show_half_unit(nullptr, {1, 1}, 0);
    ASSERT_NE(none, nullptr);
    none->move_to({2, 1}, 1);
}

// An id returns to the battle's free list when its holder is destroyed. If the holder outlives the
// battle, the id must not end up in the list of the next one, where it would be handed out
// although that battle never gave it.
TEST_F(ChoiceTargetTest, AnIdHeldPastItsBattleTouchesNoLaterBattle) {
    auto held = std::make_unique<Battle::temporary_view_id>();
    battle_test::end_test_battles();
    // The release below has to happen with no battle running, so this is checked first.
    EXPECT_EQ(Battle::current_system(), nullptr);
    held.reset();
    bool started = false;
    // The handle keeps the new battle running while its free list is read. An empty list shows
    // that the old id did not carry over.
    auto again = battle_test::start_plain_battle(started);
    ASSERT_TRUE(started);
    EXPECT_TRUE(Battle::current_system()->free_unit_ids().empty());
}

}  // namespace
