// The gauge changes of a working record with their survival rules, the
// hit numbers phase A makes of the marks (and their split over several
// hits), conditions added for a drawn duration and removed one giving at a
// time, and what the two phases settle and record.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

#include "battle/hit_fixture.h"
#include "battle/logic/gauge_changes.h"
#include "battle/logic/hit_tests.h"

namespace {

using namespace hit_test;
using numbers = Logic::number_map_t;

constexpr gameid::RACE_ID stalwart = 0x21000010;  // endures a defeating hit
constexpr Info::CONDITION_ID poison = 0x29000100;
constexpr Info::CONDITION_ID twin = 0x29000110;   // two passive rows
constexpr Info::CONDITION_ID wings = 0x29000120;  // makes the unit fly

class GaugeChangesTest : public ::testing::Test {
public:
    // The tables of races, passives and conditions are filled before w.load(), and the hero is
    // added only after it, so a test that needs another race, passive or condition has to enter it
    // ahead of the load.
    GaugeChangesTest() {
        w.world.races[0].flags |= 0x80;  // the hero may speak
        w.world.races.push_back(race_record(stalwart));
        // One row is entered per passive a condition or race gives. The twin condition appears
        // twice on purpose, so a single giving of it puts two entries on the unit.
        w.world.passives = {open_passive(stalwart, EFFICACY_ID::endurance),
                            open_passive(Logic::fallen_condition, EFFICACY_ID::damage_bonus),
                            open_passive(poison, EFFICACY_ID::damage_bonus),
                            open_passive(twin, EFFICACY_ID::damage_bonus),
                            open_passive(twin, EFFICACY_ID::damage_taken_bonus),
                            open_passive(wings, EFFICACY_ID::flies)};
        // The two numbers are the lowest and highest duration in turns. Wings run from 3 to 3, so
        // a drawn duration is exactly 3 and a test can compare it without fixing the random state.
        w.conditions = {timed_condition(Logic::fallen_condition, 2, 2), timed_condition(poison, 1, 9),
                        timed_condition(twin, 1, 9), timed_condition(wings, 3, 3)};
        w.load();
        hero_unit = w.world.add_human(hero, {2, 2});
    }

    hit_world_t w;
    // The hero stands at {2, 2}, next to the cell {2, 3} where the tests put their targets.
    std::shared_ptr<Logic::human_t> hero_unit;
};

// The turns left of each entry of the condition, ascending.
std::vector<std::int32_t> turns_of(const Logic::unit_t& unit, Info::CONDITION_ID id) {
    std::vector<std::int32_t> turns;
    // A condition with two passive rows has two entries under one key, so a single giving of it
    // adds its turns twice to this list.
    for (auto [it, end] = unit.conditions().equal_range(id); it != end; ++it) turns.push_back(it->second.remaining);
    // Sorting keeps the comparisons independent of the order in which the container holds entries
    // of equal key.
    std::sort(turns.begin(), turns.end());
    return turns;
}

// Each target starts with 3 life and loses 10. Unhindered it ends at 3 - 10 = -7 and change_gauge
// returns true; when the hit is endured or only forecast, life stops at 1 and the call returns
// false.
TEST_F(GaugeChangesTest, ADefeatingHitIsEnduredOrForecastOrFalls) {
    struct case_t {
        const char* name;
        gameid::RACE_ID race;
        bool no_endure;
        bool forecast;
        float life;
        bool changed;
    };
    const case_t cases[] = {
        {"endurance", stalwart, false, false, 1.0f, false},
        {"endurance switched off", stalwart, true, false, -7.0f, true},
        {"no endurance", foe, false, false, -7.0f, true},
        {"forecast", foe, false, true, 1.0f, false},
    };
    for (const case_t& k : cases) {
        SCOPED_TRACE(k.name);
        auto target = w.world.add_enemy(k.race, {2, 3});
        target->set_life(3.0f);
        auto c = w.computer_for(*hero_unit, {2, 3});
        work_t& t = *c->work_of(*target);
        // Stays null outside the forecast case, which also skips the check of defeated_units
        // below. The pointer keeps the scope open until the end of the iteration.
        std::shared_ptr<Logic::forecast_scope_t> scope;
        if (k.forecast) scope = Logic::open_forecast_scope();

        EXPECT_EQ(t.change_gauge(Logic::life_gauge, Logic::gauge_lower, nullptr, false, false, k.no_endure, false,
                                 -10.0f),
                  k.changed);
        EXPECT_EQ(target->life(), k.life);
        const auto& record = c->life_records.at(&t.view());
        // The record does not follow the gauge below zero: a life of -7 is recorded as 0, while an
        // endured hit is recorded as the 1 that is left.
        EXPECT_EQ(record.value, k.life >= 1.0f ? 1 : 0);
        EXPECT_EQ(record.maximum, static_cast<std::int32_t>(target->status()[0]));
        // The forecast leaves the unit standing at 1 life, so the scope's set of keys is where its
        // defeat can be read.
        if (scope) EXPECT_EQ(scope->defeated_units, std::unordered_set<gameid::UNIT_ID>{target->key()});
        (void)target->suicide();
        // Takes out the enemy this iteration added, which relies on add_enemy appending to the
        // list. The next case then finds {2, 3} free and the hero still in place.
        w.world.units.pop_back();
    }
}

TEST_F(GaugeChangesTest, ChangesLeaveMarksCountHitsAndKeepTheGaugeRecords) {
    auto target = w.world.add_enemy(foe, {2, 3});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& t = *c->work_of(*target);
    const float max = target->status()[0];
    auto counted = row_of(Info::Active::EFFICACY_ID::damage);
    counted.cost_flags = Info::Active::cost_flags::one_hit_each;

    // Only this first change passes the counted row. Both changes leave a mark, -1 for the
    // lowering and 1 for the raise, but the hit count ends at 1.
    EXPECT_FALSE(t.change_gauge(Logic::life_gauge, Logic::gauge_lower, &counted, false, false, false, false, -30.0f));
    EXPECT_FALSE(t.change_gauge(Logic::life_gauge, Logic::gauge_raise, nullptr, false, false, false, false, 45.0f));
    // A raise is not limited to the maximum; the record is.
    EXPECT_EQ(target->life(), max + 15.0f);
    EXPECT_EQ(c->life_records.at(&t.view()).value, static_cast<std::int32_t>(max));
    // The reference is taken once and read again after the silent change below, so it shows
    // whether that change added anything to the same record.
    const Logic::hit_record_t& record = *c->hit_record(t.view(), false);
    EXPECT_EQ(record.numbers.values(numbers::life_mark), (std::vector<std::int32_t>{-1, 1}));
    EXPECT_EQ(record.hit_counts[0], 1);

    // Silent changes leave nothing in the output; absolute ones set.
    EXPECT_FALSE(t.change_gauge(Logic::second_gauge_index, Logic::gauge_lower, nullptr, true, true, false, false, 4.0f));
    EXPECT_EQ(target->second_gauge(), 4.0f);
    EXPECT_FALSE(record.numbers.contains(numbers::second_mark));
    EXPECT_EQ(c->second_records.count(&t.view()), 0u);

    // By descriptor: kind 2 with the replacing flag sets the second gauge;
    // another kind changes nothing.
    EXPECT_FALSE(t.change_gauge_by(0x2002, Logic::gauge_raise, nullptr, false, 7.0f));
    EXPECT_EQ(target->second_gauge(), 7.0f);
    EXPECT_EQ(c->second_records.at(&t.view()).value, 7);
    EXPECT_FALSE(t.change_gauge_by(0x0003, Logic::gauge_lower, nullptr, false, -5.0f));
    EXPECT_EQ(target->second_gauge(), 7.0f);
    // Only gauges 0 and 1 are accepted; any index beyond them throws instead of being ignored.
    EXPECT_THROW((void)t.change_gauge(2, Logic::gauge_lower, nullptr, false, false, false, false, -1.0f),
                 std::invalid_argument);
}

// change_gauge leaves only marks of direction. Phase A then replaces them with amounts, taken from
// the gauge before and after all changes, and splits the total when several hits were counted.
TEST_F(GaugeChangesTest, PhaseAShowsTheChangeAsNumbers) {
    struct change_t {
        std::int32_t gauge;
        float amount;
        bool counted;  // by a row that counts every application as a hit
    };
    struct case_t {
        const char* name;
        float life_before;
        std::vector<change_t> changes;
        std::int32_t kind;
        std::vector<std::int32_t> shown;  // empty: only the sum is checked
        std::int32_t sum;
    };
    // In the third case life goes from 0.5 to 40.5. Counting from 0 gives 40; a start rounded up
    // to 1 would give 39. The three counted hits lose 3 + 3 + 4 = 10, but the shares shown are
    // drawn at random, so only their sum and number are fixed.
    const case_t cases[] = {
        {"a single hit shows the whole amount", 100.0f, {{0, -10.0f, false}}, numbers::life_lost, {10}, 10},
        {"a counted single hit too", 100.0f, {{0, -10.0f, true}}, numbers::life_lost, {10}, 10},
        {"a raise from 0.5 counts from 0", 0.5f, {{0, 40.0f, false}}, numbers::life_restored, {40}, 40},
        {"three hits split the amount", 100.0f, {{0, -3.0f, true}, {0, -3.0f, true}, {0, -4.0f, true}},
         numbers::life_lost, {}, 10},
        {"no change with a lowering mark", 100.0f, {{0, 0.0f, false}}, numbers::life_lost, {0}, 0},
        {"second gauge loss", 100.0f, {{1, -6.0f, false}}, numbers::second_lost, {6}, 6},
    };
    for (const case_t& k : cases) {
        SCOPED_TRACE(k.name);
        auto target = w.world.add_enemy(foe, {2, 3});
        target->set_life(k.life_before);
        auto c = w.computer_for(*hero_unit, {2, 3});
        work_t& t = *c->work_of(*target);
        auto counted = row_of(Info::Active::EFFICACY_ID::damage);
        counted.cost_flags = Info::Active::cost_flags::one_hit_each;
        for (const change_t& change : k.changes) {
            // The comparison is strict, so an amount of 0 counts as lowering. The case without a
            // change depends on this to get its lowering mark.
            const std::int32_t direction = change.amount > 0.0f ? Logic::gauge_raise : Logic::gauge_lower;
            (void)t.change_gauge(change.gauge, direction, change.counted ? &counted : nullptr, false, false, false,
                                 false, change.amount);
        }
        // No hit test has run here, so the record is told by hand that the unit was affected and
        // hit before phase A reads it.
        t.affected = 1;
        t.result = 1;
        t.phase_a(*c, *w.input, nullptr, false);
        const Logic::hit_record_t& record = *c->hit_record(t.view(), false);
        const auto& shown = record.numbers.values(k.kind);
        if (!k.shown.empty()) EXPECT_EQ(shown, k.shown);
        EXPECT_EQ(std::accumulate(shown.begin(), shown.end(), 0), k.sum);
        // One change gives one number and three counted changes give three. A case mixing counted
        // and uncounted changes would need another expectation.
        EXPECT_EQ(shown.size(), std::max<std::size_t>(k.changes.size() > 1 ? k.changes.size() : 1, 1));
        // The marks must be gone after phase A, or the output would hold both the marks and the
        // numbers made from them.
        EXPECT_FALSE(record.numbers.contains(numbers::life_mark));
        EXPECT_FALSE(record.numbers.contains(numbers::second_mark));
        (void)target->suicide();
        w.world.units.pop_back();
    }
}

// With an amount of 0 the gauge gives no sign to go by, so the mark left by the raise decides that
// the 0 appears as restored and not as lost.
TEST_F(GaugeChangesTest, AChangeOfNothingShowsTheMarksDirection) {
    auto target = w.world.add_enemy(foe, {2, 3});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& t = *c->work_of(*target);
    (void)t.change_gauge(Logic::life_gauge, Logic::gauge_raise, nullptr, false, false, false, false, 0.0f);
    t.result = 1;
    t.phase_a(*c, *w.input, nullptr, false);
    EXPECT_EQ(c->hit_record(t.view(), false)->numbers.values(numbers::life_restored), (std::vector<std::int32_t>{0}));
}

TEST_F(GaugeChangesTest, LossesShownWithARelocationAreNotShownTwice) {
    for (const std::int32_t result : {1, 2}) {
        SCOPED_TRACE(result);
        auto target = w.world.add_enemy(foe, {2, 3});
        auto c = w.computer_for(*hero_unit, {2, 3});
        work_t& t = *c->work_of(*target);
        t.relocation = Logic::make_relocation_record();
        // The loss already shown with the relocation equals the whole change, so what remains for
        // the hit is 10 - 10 = 0.
        t.relocation->first_loss = 10;
        t.relocation->shown = 1;
        (void)t.change_gauge(Logic::life_gauge, Logic::gauge_lower, nullptr, false, false, false, false, -10.0f);
        t.result = result;
        t.phase_a(*c, *w.input, nullptr, false);
        EXPECT_EQ(c->relocation_numbers.at(&t.view()).values(numbers::life_lost), (std::vector<std::int32_t>{10}));
        // Below a hostile hit the gauge shows nothing more; with one, what
        // is left of the change (nothing).
        const auto& shown = c->hit_record(t.view(), false)->numbers.values(numbers::life_lost);
        EXPECT_EQ(shown, result < 2 ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{0});
        (void)target->suicide();
        w.world.units.pop_back();
    }
}

TEST(NumberSplitTest, PartsStartEvenAndKeepTheirSumThroughShuffleAndJitter) {
    // Each part gets the quotient, and the remainder is handed out one by one from the end: 10
    // over 3 is 3 each with 1 left, giving 3, 3, 4.
    EXPECT_EQ(Logic::even_parts(10, 3), (std::vector<std::int32_t>{3, 3, 4}));
    EXPECT_EQ(Logic::even_parts(2, 4), (std::vector<std::int32_t>{0, 0, 1, 1}));
    EXPECT_EQ(Logic::even_parts(0, 2), (std::vector<std::int32_t>{0, 0}));
    EXPECT_THROW((void)Logic::even_parts(-1, 2), std::invalid_argument);
    EXPECT_THROW((void)Logic::even_parts(5, 0), std::invalid_argument);

    // The pairs cover an amount equal to the number of parts, one smaller than it, an amount of 0,
    // and a large one over many parts.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{10, 3}, {7, 7}, {1, 5}, {100, 9}, {0, 3}, {99999, 64}};
    for (const auto& [amount, n] : cases) {
        xorshift128_state_t state{123456789u, 362436069u, 521288629u, 88675123u};
        // Copied before the first split, so that the second split starts from the same state and
        // must repeat the same draws.
        xorshift128_state_t replay = state;
        const auto parts = Logic::split_number(amount, n, state);
        ASSERT_EQ(parts.size(), static_cast<std::size_t>(n));
        EXPECT_EQ(std::accumulate(parts.begin(), parts.end(), 0), amount) << amount << " over " << n;
        // Shares of 0 occur, as with 1 over 5, and the jitter must not push such a share below
        // zero to balance another.
        EXPECT_TRUE(std::all_of(parts.begin(), parts.end(), [](std::int32_t p) { return p >= 0; }));
        EXPECT_EQ(Logic::split_number(amount, n, replay), parts) << "the same draws give the same split";
    }
}

// Adding a condition again adds a second giving beside the first. remove_condition returns -1
// while another giving remains, 1 when the last one went, and 0 when there was none.
TEST_F(GaugeChangesTest, RemovingTakesTheGivingWithTheFewestTurns) {
    auto target = w.world.add_enemy(foe, {2, 3});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& t = *c->work_of(*target);
    const auto poison_record = *Info::find_conditioninf(poison);
    const auto twin_record = *Info::find_conditioninf(twin);
    ASSERT_TRUE(t.add_condition_for(&poison_record, 5));
    ASSERT_TRUE(t.add_condition_for(&poison_record, 2));
    ASSERT_TRUE(t.add_condition_for(&twin_record, 3));
    ASSERT_TRUE(t.add_condition_for(&twin_record, 1));
    // The state before the first change is kept.
    ASSERT_NE(t.conditions_before, nullptr);
    // Four givings have been added by now, yet the kept state is still empty: it is taken once and
    // not renewed by later changes.
    EXPECT_TRUE(t.conditions_before->empty());

    EXPECT_EQ(t.remove_condition(poison), -1);
    EXPECT_EQ(turns_of(*target, poison), (std::vector<std::int32_t>{5}));
    EXPECT_EQ(t.remove_condition(poison), 1);
    EXPECT_EQ(t.remove_condition(poison), 0);
    EXPECT_FALSE(target->has_condition(poison));
    // A giving of a condition with two rows goes whole.
    EXPECT_EQ(t.remove_condition(twin), -1);
    // The giving with 1 turn loses both its entries and the one with 3 turns keeps both. Removing
    // by entry instead would have left 1, 3, 3.
    EXPECT_EQ(turns_of(*target, twin), (std::vector<std::int32_t>{3, 3}));
    // Only the second row of twin gives this passive, so finding it shows that the remaining
    // giving is still complete.
    EXPECT_TRUE(target->has_efficacy(EFFICACY_ID::damage_taken_bonus)) << "the unit's passives follow";
}

TEST_F(GaugeChangesTest, DurationsAreDrawnWithinTheRateClassRange) {
    auto c = timed_condition(poison, 2, 4);
    // The first index is the rate class, the second picks the lower or upper bound. Class 1 keeps
    // the 2 to 4 passed to timed_condition.
    c.duration[0][0] = 3;  // rate class 0: always 3
    c.duration[0][1] = 3;
    c.duration[2][0] = 6;  // rate class 2: reversed bounds
    c.duration[2][1] = 5;
    std::set<std::int32_t> seen;
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(Logic::condition_duration(c, 0), 3);
        const std::int32_t d = Logic::condition_duration(c, 1);
        EXPECT_TRUE(d >= 2 && d <= 4) << d;
        seen.insert(d);
        const std::int32_t r = Logic::condition_duration(c, 2);
        EXPECT_TRUE(r == 5 || r == 6) << r;
    }
    // Both bounds are included in the draw. With 200 draws from three values, missing one of them
    // by chance is practically impossible.
    EXPECT_EQ(seen, (std::set<std::int32_t>{2, 3, 4}));

    // Through the working record: the unit's rate class, and the view learns
    // that the unit took wing.
    auto target = w.world.add_enemy(foe, {2, 3});
    auto computer = w.computer_for(*hero_unit, {2, 3});
    work_t& t = *computer->work_of(*target);
    std::shared_ptr<Logic::condition_holder_t> holder;
    ASSERT_TRUE(t.add_condition(Info::find_conditioninf(wings), &holder));
    EXPECT_NE(holder, nullptr);
    EXPECT_EQ(turns_of(*target, wings), (std::vector<std::int32_t>{3}));
    EXPECT_EQ(t.flying_flag, 1);
    // A null record is refused with false, so a failed lookup can be passed straight on.
    EXPECT_FALSE(t.add_condition(nullptr));
}

// A result still open is settled here: untouched or missed becomes -1, covered by another unit -2,
// and a fall that no hit decided becomes 2. An ordinary hit keeps its 1.
TEST_F(GaugeChangesTest, PhaseASettlesTheResultAndTurnsTheStruckUnit) {
    struct case_t {
        const char* name;
        bool affected;
        std::int32_t result;
        gameid::UNIT_ID covered_by;
        bool falls;
        std::int32_t expected;
        bool no_effect_marker;
        std::int32_t facing;  // -1: unchanged
    };
    const case_t cases[] = {
        {"untouched", false, 0, 0, false, -1, false, -1},
        {"missed but affected", true, -1, 0, false, -1, true, -1},
        {"covered", true, 1, 0x30000077, false, -2, false, 0},
        {"fell without a decision", true, 0, 0, true, 2, false, 0},
        {"plain hit keeps its facing", true, 1, 0, false, 1, false, -1},
    };
    for (const case_t& k : cases) {
        SCOPED_TRACE(k.name);
        auto target = w.world.add_enemy(foe, {2, 3});
        // Read before phase A, since that may turn the unit and the unchanged cases compare with
        // this value.
        const std::int32_t facing = target->facing();
        auto c = w.computer_for(*hero_unit, {2, 3});
        work_t& t = *c->work_of(*target);
        t.affected = k.affected ? 1 : 0;
        t.result = k.result;
        t.covered_by = k.covered_by;
        if (k.falls) (void)t.change_gauge(Logic::life_gauge, Logic::gauge_lower, nullptr, false, true, false, false, -500.0f);
        t.phase_a(*c, *w.input, nullptr, false);
        // A repeated call must do nothing. A second run could add another marker, which the counts
        // of exactly one below would catch.
        t.phase_a(*c, *w.input, nullptr, false);  // once only
        EXPECT_EQ(t.result, k.expected);
        const Logic::hit_record_t* record = c->hit_record(t.view(), false);
        // The record may be null when nothing was shown, so the pointer is tested before its
        // numbers are read.
        EXPECT_EQ(record != nullptr && record->numbers.count(numbers::no_effect) == 1, k.no_effect_marker);
        if (record != nullptr && k.no_effect_marker) EXPECT_EQ(record->numbers.entries().size(), 1u);
        // The hero stands north of the target: a struck target faces north.
        EXPECT_EQ(target->facing(), k.facing < 0 ? facing : k.facing);
        EXPECT_EQ(t.measured, 1);
        EXPECT_EQ(t.alive_after, k.falls ? 0 : 1);
        (void)target->suicide();
        w.world.units.pop_back();
    }
}

// Here the hero is the acting unit. Phase B compares its state with that before the action, adds
// or removes the fallen condition to match, and lists the change as gained or lost.
TEST_F(GaugeChangesTest, AFallAndARiseChangeTheFallenConditionAndPhaseBRecordsIt) {
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& h = *c->acting;
    (void)h.change_gauge(Logic::life_gauge, Logic::gauge_lower, nullptr, false, false, false, false, -500.0f);
    h.phase_b(*c, *w.input, nullptr, true);
    EXPECT_EQ(hero_unit->down_state(), 1);
    EXPECT_TRUE(hero_unit->has_condition(Logic::fallen_condition));
    EXPECT_EQ(c->condition_changes.at(&h.view()).gained, (std::vector<Info::CONDITION_ID>{Logic::fallen_condition}));
    EXPECT_EQ(h.down_after, 1);
    EXPECT_EQ(h.acting_voice, 0) << "a fallen unit does not speak";

    // A later action raises the hero again: the condition goes.
    auto again = w.computer_for(*hero_unit, {2, 3});
    work_t& r = *again->acting;
    (void)r.change_gauge(Logic::life_gauge, Logic::gauge_raise, nullptr, false, false, false, false, 50.0f);
    r.phase_b(*again, *w.input, nullptr, true);
    EXPECT_FALSE(hero_unit->has_condition(Logic::fallen_condition));
    EXPECT_EQ(again->condition_changes.at(&r.view()).lost, (std::vector<Info::CONDITION_ID>{Logic::fallen_condition}));
    EXPECT_EQ(r.down_after, 0);
    // The hero speaks again because it is standing and its race carries the speaking flag set in
    // the constructor.
    EXPECT_EQ(r.acting_voice, 1);
}

TEST_F(GaugeChangesTest, PhaseBRecordsFlightAndWhereTheUnitEnded) {
    auto target = w.world.add_enemy(foe, {2, 3});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& t = *c->work_of(*target);
    ASSERT_TRUE(t.add_condition(Info::find_conditioninf(wings)));
    // The unit is moved after its working record was made, so the cell and facing checked below
    // must be read from the unit during phase B.
    target->set_position({4, 4}, 1);
    t.appeared = 1;
    t.phase_b(*c, *w.input, nullptr, false);
    EXPECT_EQ(c->flying_changes.at(&t.view()), 1);
    EXPECT_EQ(t.cell_after, (cell_t{4, 4}));
    EXPECT_EQ(t.facing_after, 1);
    // The test sets appeared but never affected, yet the unit counts as affected afterwards.
    EXPECT_EQ(t.affected, 1);
    EXPECT_EQ(t.acting_voice, 0);
    // Phase A was never called here, and still phase B leaves nothing pending from it.
    EXPECT_EQ(t.phase_a_pending, 0);
}

}  // namespace
