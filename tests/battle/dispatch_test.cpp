// The dispatch around the effect computations: the forecast stack, cover of
// a target by a unit on its line toward the acting unit, the rows the frame
// carries out itself (exchange of places, queued follow-up), the rows
// predicted before the effects, the down reaction and the flow's queues.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "battle/active_fixture.h"
#include "battle/logic/active_resolution.h"
#include "battle/logic/dispatch.h"
#include "battle/logic/flow_queues.h"
#include "olib/log_capture.h"
#include "olib/unbuilt.h"
#include "platform/text.h"

namespace {

using namespace active_test;
using ACTIVE = Info::Active::EFFICACY_ID;

constexpr gameid::RACE_ID guard = 0x21000002;  // an enemy that covers its side
constexpr std::uint32_t guarding = 0x2A000067;   // its ability
constexpr gameid::SKILL_ID shielded = 0x20000020;
constexpr gameid::SKILL_ID swap = 0x20000021;
constexpr gameid::SKILL_ID follow = 0x20000022;
constexpr gameid::SKILL_ID rise = 0x20000023;
constexpr gameid::SKILL_ID strike = 0x20000024;  // hostile damage on one unit
constexpr gameid::SKILL_ID mend = 0x20000025;    // a cure on one unit
constexpr gameid::SKILL_ID vault = 0x20000026;   // a leap
// The race id is also the owner of its evasion passive, so the dodger needs no ability to carry
// it. The ward below works the same way, while the guard gets its cover through an ability.
constexpr gameid::RACE_ID dodger = 0x21000003;   // evades every hostile row
constexpr gameid::RACE_ID ward = 0x21000004;     // covered by a linked unit

// The fixture fills the tables but leaves them unloaded, so a test can still edit rows or push
// passives. The order a test keeps is: edit the tables, call load(), add units, then build a
// computer with prepared().
class DispatchTest : public ::testing::Test {
public:
    DispatchTest() {
        w.world.races.push_back(race_record(guard));
        // The skills share one range, so they differ in efficacy, flags and condition and not in
        // what they can reach.
        auto shield = skill_row(shielded, cross_range, Range::range_it);
        // This value makes a row ask for cover. The exchange row below has it too; a skill without
        // it, such as poke, ends up with no cover candidates.
        shield.cover_flags = 0x02;
        shield.efficacy = ACTIVE::damage;
        w.world.actives.push_back(shield);
        auto exchange = skill_row(swap, cross_range, Range::range_it);
        exchange.cover_flags = 0x02;
        exchange.efficacy = ACTIVE::exchange_places;
        w.world.actives.push_back(exchange);
        auto queued = skill_row(follow, cross_range, Range::range_it);
        queued.efficacy = ACTIVE::queued_follow_up;
        // For a queued follow-up the condition holds the id of the skill to queue, so dispatching
        // this row must produce a request for poke.
        queued.condition = static_cast<std::int32_t>(poke);
        w.world.actives.push_back(queued);
        w.world.actives.push_back(skill_row(rise, cross_range, Range::range_it));
        auto hostile = skill_row(strike, cross_range, Range::range_it);
        hostile.flags = 0x40;
        hostile.efficacy = ACTIVE::damage;
        w.world.actives.push_back(hostile);
        auto cure = skill_row(mend, cross_range, Range::range_it);
        cure.efficacy = ACTIVE::cure;
        w.world.actives.push_back(cure);
        auto leap = skill_row(vault, cross_range, Range::range_it);
        leap.efficacy = ACTIVE::leap;
        w.world.actives.push_back(leap);
        w.world.races.push_back(race_record(dodger));
        w.world.races.push_back(race_record(ward));
        // The guard's ability puts it in the battle's index of covering units.
        give_abilities(w.world, guard, guarding);
        // The guard has two cover passives that differ in flags. Both belong to the same ability,
        // so a note list of size 1 after finish_cover shows that the unflagged one was left out.
        auto covers = passive_record(guarding, EFFICACY_ID::covers);
        covers.flags = 1;
        covers.d = -2;
        auto quiet_cover = passive_record(guarding, EFFICACY_ID::covers);
        quiet_cover.d = -2;
        auto evasion = passive_record(dodger, EFFICACY_ID::evasion, 1);
        // With all four values at 1.0 the evasion does not hang on which value is read or on a
        // lucky draw, so tests can expect an exact result of -2.
        evasion.value = evasion.value2 = evasion.value3 = evasion.value4 = 1.0;
        evasion.d = -2;
        auto linked_cover = passive_record(ward, EFFICACY_ID::covered_by_link);
        linked_cover.d = -2;
        // This assigns rather than appends, so passives put in the table earlier are dropped. The
        // owners are out of order here (0x2A000067 comes before 0x21000003), which load() puts
        // right.
        w.world.passives = {covers, quiet_cover, evasion, linked_cover};
    }

    // The id must belong to a row already in the table, since the search result is dereferenced
    // directly. Change the row before load(), and do not hold the reference across a push_back,
    // which may move the rows.
    Info::Active::activeinf_t& row_of(gameid::SKILL_ID id) {
        return *std::find_if(w.world.actives.begin(), w.world.actives.end(),
                             [id](const auto& row) { return row.id == id; });
    }

    // Call this after the last change to the tables. Tests that change a row between cases call it
    // again for each case.
    void load() {
        // The passive table is read sorted by owner.
        std::stable_sort(w.world.passives.begin(), w.world.passives.end(),
                         [](const auto& a, const auto& b) { return a.owner < b.owner; });
        w.world.load();
    }

    // A computer for the actor's use of the skill, with its cover prepared.
    std::shared_ptr<Logic::active_computer_t> prepared(Logic::unit_t& actor, gameid::SKILL_ID skill, cell_t aim) {
        // The computer is built from a reference to the input, so the fixture keeps the input
        // alive until the test ends. The vector holds pointers, so its growth does not move the
        // inputs themselves.
        inputs.push_back(w.input_for(actor, skill, aim));
        auto computer = Logic::make_active_computer(*inputs.back(), 0);
        // A new flow for each computer means its follow-up queue starts empty, and a count taken
        // from it cannot include requests made through an earlier computer.
        computer->flow = std::make_shared<Logic::flow_shared_t>();
        Logic::prepare_cover(*computer, true);
        return computer;
    }

    // The first call for a unit makes its record and later calls return the same one. When that
    // first call happens matters: a record made after the unit went down makes down_reaction
    // ignore the unit.
    Logic::ActiveWork::unit_t& work(Logic::active_computer_t& computer, const std::shared_ptr<Logic::unit_t>& unit) {
        auto& slot = computer.works[unit->key()];
        if (!slot) slot = std::make_shared<Logic::ActiveWork::unit_t>(computer, unit, nullptr, false);
        return *slot;
    }

    field_world_t w;
    // Declared after the world so that it is destroyed before it, as members are destroyed in
    // reverse order.
    std::vector<std::shared_ptr<Logic::action_input_t>> inputs;
};

// The stack is reached through free functions without a battle, so a scope left alive here would
// be seen by later tests. The test therefore starts by checking for an empty stack and ends by
// dropping its last scope.
TEST(ForecastStackTest, NewestLiveScopeCountsAndExpiredOnesAreDropped) {
    EXPECT_FALSE(Logic::forecast_active());
    EXPECT_EQ(Logic::forecast_skipped_efficacies(), nullptr);
    auto older = std::make_shared<Logic::forecast_scope_t>();
    older->skipped_efficacies.insert(ACTIVE::summon);
    Logic::push_forecast_scope(older);
    auto newer = std::make_shared<Logic::forecast_scope_t>();
    Logic::push_forecast_scope(newer);
    EXPECT_EQ(Logic::current_forecast(), newer);

    // A set handed out keeps its scope alive; once dropped the older scope
    // is the newest live one again.
    auto defeated = Logic::forecast_defeated_units();
    newer.reset();
    EXPECT_TRUE(Logic::forecast_active());
    // This releases the last hold on the newer scope. The stack keeps weak pointers, so its entry
    // expires, and back() returning the older scope below shows that the expired entry was removed
    // and not just passed over.
    defeated.reset();
    EXPECT_EQ(Logic::current_forecast(), older);
    EXPECT_EQ(Logic::forecast_stack().back().lock(), older);
    EXPECT_TRUE(Logic::forecast_skipped_efficacies()->contains(ACTIVE::summon));
    older.reset();
    EXPECT_FALSE(Logic::forecast_active());
}

TEST_F(DispatchTest, CandidateOnTheLineTowardTheActorCoversTheTarget) {
    load();
    // The expected value is what cover_test returns: 1 when the target is covered, -1 when it is
    // not.
    struct case_t {
        cell_t actor, target, candidate;
        std::int32_t expected;
    };
    // The actor straight north of the target, then south, east and west.
    const case_t cases[] = {
        {{2, 0}, {2, 4}, {2, 2}, 1},   // between them
        {{2, 0}, {2, 4}, {2, 5}, -1},  // right behind the target
        {{2, 0}, {2, 4}, {3, 2}, -1},  // beside the line
        {{2, 2}, {2, 4}, {2, 0}, 1},   // beyond the actor on the line
        {{2, 5}, {2, 1}, {2, 3}, 1},
        {{2, 5}, {2, 1}, {2, 0}, -1},
        {{5, 3}, {1, 3}, {4, 3}, 1},
        {{0, 3}, {4, 3}, {2, 3}, 1},
        {{0, 3}, {4, 3}, {5, 3}, -1},
    };
    for (const case_t& c : cases) {
        // Units of the last case must go, or their guard would be a second candidate. The tables
        // do not change between cases, so one load() is enough.
        w.world.units.clear();
        auto actor = w.world.add_human(hero, c.actor);
        auto target = w.world.add_enemy(foe, c.target);
        auto candidate = w.world.add_enemy(guard, c.candidate);
        auto computer = prepared(*actor, shielded, c.target);
        // Both enemies are on the field, but the foe lacks the cover ability, so the guard is the
        // sole candidate.
        ASSERT_EQ(computer->cover_candidates.size(), 1u);
        EXPECT_EQ(Logic::cover_test(*computer, work(*computer, target)), c.expected)
            << c.actor.x << "," << c.actor.z << " " << c.candidate.x << "," << c.candidate.z;
        // A successful cover_test also records the guard among the covering units, which is where
        // finish_cover later gets its work. A failed test must leave no entry.
        EXPECT_EQ(computer->covering_units.contains(candidate->key()), c.expected == 1);
        // The acting unit itself is never covered.
        EXPECT_EQ(Logic::cover_test(*computer, *computer->acting), -1);
    }
}

TEST_F(DispatchTest, CoverIsDecidedOnceAndOnlyForRowsThatAskForIt) {
    load();
    auto actor = w.world.add_human(hero, {2, 0});
    auto target = w.world.add_enemy(foe, {2, 4});
    auto candidate = w.world.add_enemy(guard, {2, 2});
    // A skill without the cover flag has no candidates: nobody is covered.
    auto plain = prepared(*actor, poke, {2, 4});
    EXPECT_EQ(Logic::cover_test(*plain, work(*plain, target)), -1);
    // Without charging (a preview), cover does not apply either.
    inputs.push_back(w.input_for(*actor, shielded, {2, 4}));
    auto preview = Logic::make_active_computer(*inputs.back(), 1);
    Logic::prepare_cover(*preview, false);
    EXPECT_TRUE(preview->cover_candidates.empty());

    auto computer = prepared(*actor, shielded, {2, 4});
    Logic::ActiveWork::unit_t& t = work(*computer, target);
    EXPECT_EQ(Logic::cover_test(*computer, t), 1);
    // At (0,0) the guard is off column 2 and would no longer cover the target if the line were
    // tested afresh. The answer stays 1 because the first decision is kept.
    candidate->set_position({0, 0}, 2);
    EXPECT_EQ(Logic::cover_test(*computer, t), 1);
}

TEST_F(DispatchTest, FinishCoverTurnsTheCoverUnlessItTurnedAlready) {
    load();
    auto actor = w.world.add_human(hero, {2, 0});
    // Two separate lines meet at the actor. The guard at (2,2) covers the foe at (2,4) along
    // column 2, and the guard at (3,0) covers the foe at (4,0) along row 0.
    auto first = w.world.add_enemy(foe, {2, 4});
    auto second = w.world.add_enemy(foe, {4, 0});
    auto near_guard = w.world.add_enemy(guard, {2, 2});
    auto far_guard = w.world.add_enemy(guard, {3, 0});
    // Both guards start with facing 2, which is not toward the actor, so a turn made by
    // finish_cover shows up as a changed value.
    near_guard->set_position({2, 2}, 2);
    far_guard->set_position({3, 0}, 2);
    auto computer = prepared(*actor, shielded, {2, 4});
    (void)work(*computer, near_guard);
    (void)work(*computer, far_guard);
    // These calls must come before finish_cover, because they are what registers the two guards as
    // covering units.
    EXPECT_EQ(Logic::cover_test(*computer, work(*computer, first)), 1);
    EXPECT_EQ(Logic::cover_test(*computer, work(*computer, second)), 1);
    // The far guard turned during the action: it keeps its new facing.
    far_guard->set_position({3, 0}, 1);
    Logic::finish_cover(*computer);
    EXPECT_EQ(near_guard->facing(), 0);  // toward the actor, to the north
    EXPECT_EQ(far_guard->facing(), 1);
    const auto& notes = computer->notes[Logic::active_output_t::note_failure_passives];
    // Only the cover passive with the display flag is noted, for each cover.
    EXPECT_EQ(notes.at(&work(*computer, near_guard).view()).size(), 1u);
    EXPECT_EQ(notes.at(&work(*computer, far_guard).view()).size(), 1u);
    EXPECT_FALSE(notes.contains(&work(*computer, first).view()));
}

// Each unit swapped takes the ley lines of its new cell for its team: a
// valet for the player's side, a boss for the enemies'.
TEST_F(DispatchTest, ExchangeSwapsWithAHitTargetAndClaimsForEachTeam) {
    constexpr gameid::RACE_ID pet = 0x20000101;
    constexpr gameid::RACE_ID boss = 0x21000009;
    w.world.races.push_back(race_record(pet));
    w.world.races.push_back(race_record(boss, Info::race_boss));
    struct case_t {
        bool valet_acts, boss_target, always_hit;
    };
    // Four of the eight combinations are enough: a human and a valet each act once with the plain
    // row on a foe and once with the always-hit row on a boss.
    for (const case_t c : {case_t {false, false, false}, case_t {true, false, false}, case_t {false, true, true},
                           case_t {true, true, true}}) {
        SCOPED_TRACE(::testing::Message() << c.valet_acts << c.boss_target << c.always_hit);
        // The flags are changed in the table, so load() has to follow for the battle to use them.
        // The two forms are told apart by the result: 2 for the always-hit row, 1 for a plain hit.
        row_of(swap).flags = c.always_hit ? 0x00800040u : 0u;
        load();
        w.world.units.clear();
        std::shared_ptr<Logic::unit_t> actor;
        if (c.valet_acts)
            actor = w.world.add_valet(pet, {2, 0});
        else
            actor = w.world.add_human(hero, {2, 0});
        std::shared_ptr<Logic::unit_t> target = w.world.add_enemy(c.boss_target ? boss : foe, {2, 4});
        auto computer = prepared(*actor, swap, {2, 4});
        Logic::ActiveWork::unit_t& t = work(*computer, target);
        Logic::dispatch_row(*computer, *computer->skill_rows->record(), {&t}, 0, true);
        EXPECT_EQ(t.result, c.always_hit ? 2 : 1);
        EXPECT_EQ(actor->cell(), (cell_t{2, 4}));
        EXPECT_EQ(target->cell(), (cell_t{2, 0}));
        // Both units changed cells, so the step is recorded on the target and on the acting unit
        // alike.
        EXPECT_EQ(t.step, 1);
        EXPECT_EQ(computer->acting->step, 1);
        ASSERT_TRUE(computer->claimed[0]) << "the acting unit, for the player's side";
        EXPECT_EQ(computer->claimed[0]->side_code, 1);
        ASSERT_TRUE(computer->claimed[1]) << "the target, for the enemies";
        EXPECT_EQ(computer->claimed[1]->side_code, 2);
    }
}

// A guard between them covers the second target: a plain exchange misses
// it and nobody moves; an always-hit one asks its bit before the cover.
TEST_F(DispatchTest, OnlyAnAlwaysHitExchangeReachesACoveredTarget) {
    for (const bool always_hit : {false, true}) {
        SCOPED_TRACE(always_hit);
        row_of(swap).flags = always_hit ? 0x00800040u : 0u;
        load();
        w.world.units.clear();
        // Actor, guard and target stand on row 4 at x = 2, 4 and 5, so the guard is between the
        // other two.
        auto actor = w.world.add_human(hero, {2, 4});
        auto second = w.world.add_enemy(foe, {5, 4});
        auto guard_unit = w.world.add_enemy(guard, {4, 4});
        auto again = prepared(*actor, swap, {5, 4});
        Logic::ActiveWork::unit_t& s = work(*again, second);
        Logic::dispatch_row(*again, *again->skill_rows->record(), {&s}, 0, true);
        // The answer is 1 in both cases. After an always-hit exchange the actor is at (5,4) and
        // the target at (2,4), and the guard at (4,4) is still between them.
        EXPECT_EQ(Logic::cover_test(*again, s), 1) << "the guard covers it";
        EXPECT_EQ(s.result, always_hit ? 2 : -1);
        EXPECT_EQ(second->cell(), (always_hit ? cell_t{2, 4} : cell_t{5, 4}));
        EXPECT_EQ(actor->cell(), (always_hit ? cell_t{5, 4} : cell_t{2, 4}));
        // A claim comes with a move, so the missed exchange leaves no cell claimed.
        EXPECT_EQ(again->claimed[0] != nullptr, always_hit);
        (void)guard_unit;
    }
}

TEST_F(DispatchTest, RowMarksFollowTheStepOfTheUnitsTheRowReached) {
    constexpr std::int32_t owner = 0x2B000001;
    // The row's motion names the owner of the mark passives, which ties the four marks below to
    // this row.
    row_of(swap).motion = owner;
    auto mark = [](std::int32_t a, std::int32_t id) {
        auto p = passive_record(owner, EFFICACY_ID::row_mark, a, id);
        return p;
    };
    // The first number of a mark selects who receives it: 0 goes to the acting unit, 1 to the
    // target the row reached, 2 to a unit affected by the action but not by this row. The mark
    // with 7 fits none of them, so 0x104 must appear in no list.
    w.world.passives.push_back(mark(0, 0x101));
    w.world.passives.push_back(mark(1, 0x102));
    w.world.passives.push_back(mark(2, 0x103));
    w.world.passives.push_back(mark(7, 0x104));
    load();
    auto actor = w.world.add_human(hero, {2, 0});
    auto target = w.world.add_enemy(foe, {2, 1});
    auto bystander = w.world.add_enemy(foe, {4, 4});
    auto computer = prepared(*actor, swap, {2, 1});
    Logic::ActiveWork::unit_t& t = work(*computer, target);
    // The bystander is not in the unit list given to dispatch_row. Setting affected by hand makes
    // it count as part of the action, and without that it would not qualify for the third mark.
    work(*computer, bystander).affected = 1;
    Logic::dispatch_row(*computer, *computer->skill_rows->record(), {&t}, 0, true);
    EXPECT_EQ(computer->marks[&computer->acting->view()], (std::vector<std::uint32_t>{0x101}));
    EXPECT_EQ(computer->marks[&t.view()], (std::vector<std::uint32_t>{0x102}));
    EXPECT_EQ(computer->marks[&work(*computer, bystander).view()], (std::vector<std::uint32_t>{0x103}));
}

TEST_F(DispatchTest, FollowUpsAndRetaliationsQueueInOrderAndBecomeScriptedActions) {
    load();
    auto actor = w.world.add_human(hero, {2, 0});
    auto target = w.world.add_enemy(foe, {2, 3});
    auto computer = prepared(*actor, follow, {2, 3});
    // Dispatching the row does not use poke at once; it places a request in the flow. The
    // retaliation is queued after it, and the checks below rely on that order.
    Logic::dispatch_row(*computer, *computer->skill_rows->record(), {&work(*computer, target)}, 0, true);
    Logic::queue_default_attack(*computer->flow, *target, *actor, 4);

    Logic::flow_shared_t& flow = *computer->flow;
    ASSERT_EQ(flow.follow_ups().size(), 2u);
    const auto& queued = flow.follow_ups()[0];
    EXPECT_EQ(queued.unit, actor);
    // The follow-up aims at the cell, so it holds (2,3) and not the unit standing there. The
    // retaliation further down is the opposite case and names its target unit.
    EXPECT_TRUE(queued.to_cell);
    EXPECT_EQ(queued.target_cell, (cell_t{2, 3}));
    EXPECT_EQ(queued.skill, poke);
    EXPECT_EQ(queued.mode, 0);
    EXPECT_TRUE(queued.ignore_range);
    const auto& retaliation = flow.follow_ups()[1];
    EXPECT_EQ(retaliation.unit, target);
    EXPECT_EQ(retaliation.target_unit, actor);
    EXPECT_FALSE(retaliation.to_cell);
    // Skill 0 means the default attack, since queue_default_attack is given no skill id.
    EXPECT_EQ(retaliation.skill, 0);
    EXPECT_EQ(retaliation.mode, 4);
    EXPECT_FALSE(retaliation.ignore_range);

    // Scheduling moves the requests over to the scripted actions, emptying the first queue.
    // Popping then returns them in the order they were queued, and a pop from the empty queue
    // gives nothing.
    flow.schedule_follow_ups();
    EXPECT_TRUE(flow.follow_ups().empty());
    ASSERT_EQ(flow.scripted_count(), 2u);
    auto first = flow.pop_scripted();
    ASSERT_TRUE(first);
    // A scripted action holds its units through weak pointers, so it has to be locked before a
    // unit is compared.
    EXPECT_EQ(first->unit.lock(), actor);
    EXPECT_EQ(first->target_kind, Logic::scripted_action_t::target_kind_t::cell);
    EXPECT_EQ(first->target_cell, (cell_t{2, 3}));
    EXPECT_EQ(first->skill, poke);
    EXPECT_TRUE(first->ignore_range);
    auto second = flow.pop_scripted();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->target_kind, Logic::scripted_action_t::target_kind_t::unit);
    EXPECT_EQ(second->target_unit.lock(), actor);
    EXPECT_EQ(second->mode, 4);
    EXPECT_FALSE(flow.pop_scripted());
}

TEST_F(DispatchTest, ForecastSkipsTheRowsOfItsEfficacies) {
    load();
    auto actor = w.world.add_human(hero, {2, 0});
    auto target = w.world.add_enemy(foe, {2, 3});
    auto computer = prepared(*actor, follow, {2, 3});
    auto scope = std::make_shared<Logic::forecast_scope_t>();
    // The row's own efficacy is in the skipped set, so the row is passed over: the step stays 0
    // and nothing is queued. The same skill under a scope with an empty set reaches step 1 and
    // queues one request in the forecast pass test below.
    scope->skipped_efficacies.insert(ACTIVE::queued_follow_up);
    Logic::push_forecast_scope(scope);
    computer->open = 0;
    Logic::dispatch_row(*computer, *computer->skill_rows->record(), {&work(*computer, target)}, 0, true);
    EXPECT_EQ(computer->step, 0);
    EXPECT_TRUE(computer->flow->follow_ups().empty());
    scope.reset();
}

TEST_F(DispatchTest, PredictedRowsAreTheFlaggedOnesWhenAnyIsFlagged) {
    load();
    auto actor = w.world.add_human(hero, {2, 0});
    auto input = w.input_for(*actor, poke, {2, 1});
    auto row = [](ACTIVE efficacy, std::uint32_t flags) {
        auto r = active_record(poke, flags);
        r.efficacy = efficacy;
        return r;
    };
    struct case_t {
        std::vector<Info::Active::activeinf_t> rows;
        std::vector<std::size_t> predicted;
    };
    // In the first case rows 0 and 3 remain, because row 1 keeps misses and a summon is not
    // predictable. In the second, row 1 has both bits (0x000C0000 is 0x00080000 plus 0x00040000)
    // and stays, while the call is flagged but not predictable, and the unflagged damage row drops
    // out.
    const case_t cases[] = {
        // No row flagged: every predictable row that does not keep misses.
        {{row(ACTIVE::damage, 0), row(ACTIVE::damage, 0x00080000), row(ACTIVE::summon, 0), row(ACTIVE::cure, 0)},
         {0, 3}},
        // One flagged: only flagged predictable rows, even those keeping
        // misses.
        {{row(ACTIVE::damage, 0), row(ACTIVE::cure, 0x000C0000), row(ACTIVE::call, 0x00040000)}, {1}},
    };
    for (const case_t& c : cases) {
        Logic::skill_use_t use;
        for (const auto& r : c.rows) use.skill.add_extra(r);
        ASSERT_TRUE(input->set_skill(use));
        auto computer = Logic::make_active_computer(*input, 0);
        // The result holds pointers into the computer's own rows, so the expected list must take
        // its addresses from there and not from the case table. The walk pairs the rows by
        // position and needs the predicted indices in ascending order.
        std::vector<const Info::Active::activeinf_t*> expected;
        auto it = computer->skill_rows->begin();
        for (std::size_t i = 0, k = 0; i < c.rows.size(); ++i, ++it)
            if (k < c.predicted.size() && c.predicted[k] == i) {
                expected.push_back(&*it);
                ++k;
            }
        EXPECT_EQ(Logic::predicted_rows(*computer), expected);
    }
}

TEST_F(DispatchTest, PlayerWithARevivalPassiveRisesAndQueuesItsSkillAnEnemyStaysDown) {
    auto revival = passive_record(hero, EFFICACY_ID::revival, static_cast<std::int32_t>(rise));
    revival.d = -2;
    auto enemy_revival = passive_record(foe, EFFICACY_ID::revival, static_cast<std::int32_t>(rise));
    enemy_revival.d = -2;
    w.world.passives.push_back(revival);
    w.world.passives.push_back(enemy_revival);
    load();
    auto actor = w.world.add_enemy(foe, {2, 0});
    auto fallen = w.world.add_human(hero, {2, 1});
    auto fallen_enemy = w.world.add_enemy(foe, {3, 0});
    auto computer = prepared(*actor, poke, {2, 1});
    // The records are made while both units still stand. Made after set_life(0), they would
    // describe units already down, and down_reaction would do nothing.
    Logic::ActiveWork::unit_t& f = work(*computer, fallen);
    Logic::ActiveWork::unit_t& e = work(*computer, fallen_enemy);
    fallen->set_life(0.0f);
    fallen_enemy->set_life(0.0f);
    ASSERT_NE(fallen->down_state(), 0);

    Logic::down_reaction(*computer, f, true);
    Logic::down_reaction(*computer, e, true);
    // The expected life is the smallest float above 1, about 1.00000012, so an exact comparison is
    // right here.
    EXPECT_EQ(fallen->life(), std::nextafter(1.0f, 2.0f));
    EXPECT_EQ(fallen->down_state(), 0);
    EXPECT_NE(fallen_enemy->down_state(), 0);
    // One request shows that the enemy queued nothing, although it has the same kind of passive.
    // The risen unit is both user and target of the skill.
    ASSERT_EQ(computer->flow->follow_ups().size(), 1u);
    const auto& request = computer->flow->follow_ups().front();
    EXPECT_EQ(request.unit, fallen);
    EXPECT_EQ(request.target_unit, fallen);
    EXPECT_EQ(request.skill, rise);
    EXPECT_EQ(request.mode, 2);
    EXPECT_FALSE(request.ignore_range);

    // A fall kept up for a follow-up ends with the rise: the next evasion
    // test is not skipped.
    auto computer_kept = prepared(*actor, poke, {2, 1});
    Logic::ActiveWork::unit_t& k = work(*computer_kept, fallen);
    fallen->keep_up = true;
    fallen->set_life(0.0f);
    ASSERT_NE(fallen->down_state(), 0);
    Logic::down_reaction(*computer_kept, k, true);
    EXPECT_FALSE(fallen->keep_up);
    EXPECT_EQ(fallen->down_state(), 0);
    fallen->set_life(fallen->status()[0]);

    // A unit already down when its record was made does not react.
    auto computer2 = prepared(*actor, poke, {2, 1});
    // The order is reversed on purpose: life goes to 0 first and the record is made second. The
    // unit then stays below 1 life, where a rise would have left it just above 1.
    fallen->set_life(0.0f);
    Logic::ActiveWork::unit_t& again = work(*computer2, fallen);
    Logic::down_reaction(*computer2, again, true);
    EXPECT_LT(fallen->life(), 1.0f);
    EXPECT_TRUE(computer2->flow->follow_ups().empty());
}

TEST_F(DispatchTest, HitPrepassKeepsTheStrongerDecision) {
    load();
    auto actor = w.world.add_human(hero, {2, 0});
    struct case_t {
        gameid::SKILL_ID skill;
        gameid::RACE_ID race;
        std::int32_t before;
        std::int32_t after;
    };
    // Negative results are misses and positive ones are hits. The evaded strike gives -2, which
    // replaces 0 or -1 but not 2; the cure gives 1, which replaces -1 but not the stronger 3.
    const case_t cases[] = {
        {strike, dodger, 0, -2},   // evaded
        {strike, dodger, -1, -2},  // a predicted -2 after an earlier -1
        {strike, dodger, 2, 2},    // a miss never undoes a hit
        {mend, foe, -1, 1},        // a predicted hit after an earlier miss
        {mend, foe, 3, 3},
    };
    for (const case_t& c : cases) {
        // The actor was added first, so cutting the list to one unit keeps it and removes the
        // target of the last case.
        w.world.units.resize(1);
        auto target = w.world.add_enemy(c.race, {2, 1});
        auto computer = prepared(*actor, c.skill, {2, 1});
        Logic::ActiveWork::unit_t& t = work(*computer, target);
        // Written by hand to stand for a decision left by an earlier row, which the prepass then
        // has to weigh against its own.
        t.result = c.before;
        Logic::hit_prepass(*computer);
        EXPECT_EQ(t.result, c.after) << c.skill << " " << c.before;
        // The unit counts as affected even where its earlier result was kept.
        EXPECT_TRUE(t.affected);
    }
}

TEST_F(DispatchTest, ForecastPassesReachTheTargetUnitsTheRowsMayHit) {
    load();
    auto actor = w.world.add_human(hero, {2, 0});
    auto target = w.world.add_enemy(dodger, {2, 1});
    auto other = w.world.add_enemy(foe, {4, 4});
    inputs.push_back(w.input_for(*actor, follow, {2, 1}));
    // The actor is listed as a target on purpose, to show that the pass filters the list by the
    // row's range. The foe at (4,4) is left out of the list.
    inputs.back()->set_target({2, 1}, {target.get(), actor.get()});
    auto computer = Logic::make_active_computer(*inputs.back(), 1);
    computer->flow = std::make_shared<Logic::flow_shared_t>();
    auto scope = std::make_shared<Logic::forecast_scope_t>();
    Logic::push_forecast_scope(scope);
    computer->open = 0;
    Logic::prepare_cover(*computer, false);

    // The hero is no enemy of its own: only the dodger is reached, and
    // counts as hit before any draw.
    Logic::forecast_prepass(*computer);
    Logic::ActiveWork::unit_t& t = work(*computer, target);
    EXPECT_EQ(t.result, 1);
    EXPECT_TRUE(t.affected);
    EXPECT_EQ(computer->acting->result, 0);
    // This looks in the map directly, because the work() helper would create the missing record
    // and spoil the check.
    EXPECT_FALSE(computer->works.contains(other->key()));
    Logic::forecast_dispatch(*computer);
    EXPECT_EQ(computer->step, 1);
    EXPECT_EQ(computer->flow->follow_ups().size(), 1u);
}

TEST_F(DispatchTest, AUnitCoveredByALinkedUnitShowsEvadedWhileItsCoverIsReached) {
    load();
    auto actor = w.world.add_human(hero, {2, 0});
    auto protected_unit = w.world.add_enemy(ward, {2, 1});
    auto cover = w.world.add_enemy(foe, {4, 4});
    // The link is set by hand. The cover stands at (4,4), away from the aimed cell (2,1), so it is
    // reached through the link and not through its position.
    protected_unit->linked_units = {cover};
    inputs.push_back(w.input_for(*actor, strike, {2, 1}));
    // This runs the whole action instead of one dispatch step, since the link must be resolved
    // before the results are read. The output is the computer itself, which is why it can be cast
    // back to read its records.
    const auto output = Logic::run_active(*inputs.back(), std::make_shared<Logic::flow_shared_t>(), 0);
    ASSERT_TRUE(output);
    const auto& computer = static_cast<Logic::active_computer_t&>(*output);
    const Logic::ActiveWork::unit_t& shielded_work = *computer.works.at(protected_unit->key());
    ASSERT_TRUE(computer.works.contains(cover->key()));
    const Logic::ActiveWork::unit_t& cover_work = *computer.works.at(cover->key());
    // The protected unit shows -2, the same result as an evasion. The two records point at each
    // other: covered_by holds the cover's key, and covers leads back through a weak pointer.
    EXPECT_EQ(shielded_work.result, -2);
    EXPECT_EQ(shielded_work.covered_by, cover->key());
    EXPECT_EQ(cover_work.covers.lock().get(), &shielded_work);
}

TEST_F(DispatchTest, TheLeapCarriesTheActorPastTheTargetAndRecordsTheStep) {
    // With a condition of 2 the leap from (2,0) lands on (2,2), just past the target at (2,1).
    row_of(vault).condition = 2;
    load();
    auto actor = w.world.add_human(hero, {2, 0});
    auto target = w.world.add_enemy(foe, {2, 1});
    auto computer = prepared(*actor, vault, {2, 1});
    Logic::dispatch_row(*computer, *computer->skill_rows->record(), {&work(*computer, target)}, 0, true);
    EXPECT_EQ(actor->cell(), (cell_t{2, 2}));
    EXPECT_EQ(actor->facing(), 2);
    EXPECT_EQ(computer->acting->step, 1);
    EXPECT_EQ(target->cell(), (cell_t{2, 1}));
    ASSERT_TRUE(computer->claimed[0]) << "the landing cell is claimed for the actor's side";
    // With the landing taken, and no free cell between, the actor stays.
    auto blocker = w.world.add_enemy(foe, {2, 2});
    // The actor has to go back to its start before the second leap. The blocker now holds (2,2)
    // and the target (2,1), so no cell is left to land on and the position must not change.
    actor->set_position({2, 0}, 2);
    Logic::dispatch_row(*computer, *computer->skill_rows->record(), {&work(*computer, target)}, 0, true);
    EXPECT_EQ(actor->cell(), (cell_t{2, 0}));
}

TEST_F(DispatchTest, StoppedPushesAndDeepFallsAddTheirFollowUpRowsOncePerAction) {
    constexpr gameid::SKILL_ID after_fall = 0x20001020;
    // Two rows share this id, so one stopped push has to add both of them. That is why the stopped
    // unit appears twice in the expected list.
    w.world.actives.push_back(skill_row(Logic::collision_follow_up_skill, cross_range, Range::range_it));
    w.world.actives.push_back(skill_row(Logic::collision_follow_up_skill, cross_range, Range::range_it));
    w.world.actives.push_back(skill_row(after_fall, cross_range, Range::range_it));
    load();
    auto actor = w.world.add_human(hero, {2, 0});
    auto stopped = w.world.add_enemy(foe, {2, 1});
    auto fell = w.world.add_enemy(foe, {3, 1});
    auto pushed = w.world.add_enemy(foe, {4, 1});
    auto computer = prepared(*actor, strike, {2, 1});
    // A mark of -1 says what happened to the unit: the collision mark for a stopped push, the fall
    // mark for a deep fall. The third unit has a record with both marks at 0 and must add no row.
    work(*computer, stopped).relocation = Logic::make_relocation_record();
    work(*computer, stopped).relocation->collision_mark = -1;
    work(*computer, fell).relocation = Logic::make_relocation_record();
    work(*computer, fell).relocation->fall_mark = -1;
    work(*computer, pushed).relocation = Logic::make_relocation_record();
    const auto& row = *computer->skill_rows->record();

    // The lambda reads the rows through a reference to the computer, so each call shows the extra
    // rows as they are at that moment.
    auto extras = [&computer] {
        std::vector<std::pair<gameid::SKILL_ID, gameid::UNIT_ID>> out;
        for (const auto& extra : computer->skill_rows->extra()) out.emplace_back(extra.record.id, extra.target_key);
        return out;
    };
    using added_t = std::vector<std::pair<gameid::SKILL_ID, gameid::UNIT_ID>>;
    // A list of affected units is made again after a row that moved units.
    (void)computer->units_of_row(row, true, 0, false, &w.field);
    // The second member names the skill added for a deep fall, while a stopped push uses the fixed
    // collision skill.
    computer->action_flags = {0x3u, after_fall};
    Logic::settle_row(*computer, row, {}, 0);
    EXPECT_TRUE(computer->effect_units.empty());
    const added_t once = {{Logic::collision_follow_up_skill, stopped->key()},
                          {Logic::collision_follow_up_skill, stopped->key()},
                          {after_fall, fell->key()}};
    EXPECT_EQ(extras(), once);
    EXPECT_EQ(computer->skill_rows->extra().front().user_key, 0);
    // A second row stopping a push adds nothing more.
    computer->action_flags = {0x2u, after_fall};
    Logic::settle_row(*computer, row, {}, 0);
    EXPECT_EQ(extras(), once);
}

// Zero marks mean that nothing has happened to the unit yet, whereas -1 in in_water means that the
// question is still open. The two defaults are not interchangeable.
TEST(RelocationRecordTest, StartsEmptyWithWaterUnknown) {
    auto record = Logic::make_relocation_record();
    EXPECT_EQ(record->in_water, -1);
    EXPECT_EQ(record->fall_mark, 0);
    EXPECT_EQ(record->collision_mark, 0);
    EXPECT_EQ(record->collision_token, nullptr);
    EXPECT_TRUE(record->path.empty());
}

}  // namespace
