// The reactions that gauge-drop and condition passives queue after an
// action, and the weighted draw of the second drop stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "battle/hit_fixture.h"
#include "battle/logic/active_resolution.h"
#include "battle/logic/flow_queues.h"
#include "battle/logic/unit_conditions.h"
#include "battle/logic/weighted_draw.h"
#include "olib/random.h"

namespace {

using namespace hit_test;
namespace passive = Info::Passive;
using orvik::random_t;
namespace detail = orvik::detail;

constexpr gameid::RACE_ID reactor = 0x21000050;   // a foe with the trigger passives
constexpr gameid::SKILL_ID on_life = 0x20000060;   // proposed when life drops through a half
constexpr gameid::SKILL_ID on_second = 0x20000061; // when the second gauge drops through a quarter
constexpr gameid::SKILL_ID on_marked = 0x20000062; // while the foe holds `marked`
constexpr Info::CONDITION_ID marked = 0x29000160;  // of the 0x10 class
constexpr Info::CONDITION_ID plain = 0x29000161;   // not of that class
constexpr gameid::SKILL_ID smash = 0x20000063;     // 60 damage to one unit beside the actor

passive::passiveinf_t gauge_row(gameid::SKILL_ID skill, std::int32_t selector, double threshold) {
    auto row = passive_record(reactor, passive::EFFICACY_ID::trigger_gauge_drop, skill, selector);
    row.value = threshold;
    return row;
}

TEST(GaugeRowTest, AGaugeProposesWhenItsRatioFallsThroughTheThreshold) {
    // before life, before second, after life, after second
    struct case_t {
        const char* name;
        std::int32_t selector;
        Logic::gauge_ratios_t ratios;
        bool proposes;
    };
    const case_t cases[] = {
        {"0.8 to 0.5 reaches the threshold", 0, {0.8f, 1.0f, 0.5f, 1.0f}, true},
        {"0.8 to 0.3 passes it", 0, {0.8f, 1.0f, 0.3f, 1.0f}, true},
        {"0.5 to 0.3 did not start above it", 0, {0.5f, 1.0f, 0.3f, 1.0f}, false},
        {"0.8 to 0.51 stays above it", 0, {0.8f, 1.0f, 0.51f, 1.0f}, false},
        {"the second gauge ignores life", 1, {0.8f, 1.0f, 0.3f, 1.0f}, false},
        {"the second gauge falls through", 1, {1.0f, 0.8f, 1.0f, 0.5f}, true},
        {"no third gauge", 2, {0.8f, 0.8f, 0.3f, 0.3f}, false},
        {"no negative gauge", -1, {0.8f, 0.8f, 0.3f, 0.3f}, false},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(Logic::gauge_row_proposes(gauge_row(on_life, c.selector, 0.5), c.ratios), c.proposes) << c.name;
    EXPECT_FALSE(Logic::gauge_row_proposes(gauge_row(0, 0, 0.5), {0.8f, 1.0f, 0.3f, 1.0f})) << "skill 0 proposes nothing";
}

class PassiveTriggersTest : public ::testing::Test {
protected:
    PassiveTriggersTest() {
        w.world.races.push_back(race_record(reactor));
        auto smash_row = skill_row(smash, cross_range, Range::range_it);
        smash_row.efficacy = Info::Active::EFFICACY_ID::damage;
        smash_row.flags = Info::Active::flags::hostile;
        smash_row.condition = 0x00010001;  // life, from the first amount operand
        smash_row.modifier[1] = 60.0;
        w.world.actives.push_back(smash_row);
        // The same skill twice, as two rows may propose it.
        w.world.passives = {gauge_row(on_life, 0, 0.5), gauge_row(on_life, 0, 0.6), gauge_row(on_second, 1, 0.25),
                            passive_record(reactor, passive::EFFICACY_ID::trigger_condition, on_marked, marked),
                            passive_record(reactor, passive::EFFICACY_ID::trigger_condition, on_marked + 1, plain),
                            // Conditions need rows of their own to be held.
                            passive_record(marked, passive::EFFICACY_ID::evasion_factor),
                            passive_record(plain, passive::EFFICACY_ID::evasion_factor)};
        std::stable_sort(w.world.passives.begin(), w.world.passives.end(),
                         [](const auto& a, const auto& b) { return a.owner < b.owner; });
        w.conditions = {condition_record(marked, Logic::condition_bits::group_bit_4), condition_record(plain)};
        w.load();
        actor = w.world.add_human(hero, {2, 2});
        foe = w.world.add_enemy(reactor, {2, 3});
        computer = w.computer_for(*actor, {2, 3});
        computer->flow = flow;
        work = computer->work_of(*foe);
        work->affected = 1;
    }

    // Life and second gauge as ratios of their maxima, before and now.
    void gauges(float life_before, float second_before, float life_now, float second_now) {
        const auto maximum = foe->status();
        work->maximum_before = {maximum[0], maximum[1]};
        work->gauge_before = {life_before * maximum[0], second_before * maximum[1]};
        foe->set_life(life_now * maximum[0]);
        foe->set_second_gauge(second_now * maximum[1]);
    }

    std::vector<Logic::scripted_action_t> reactions() {
        std::vector<Logic::scripted_action_t> out;
        while (auto entry = flow->pop_scripted()) out.push_back(*entry);
        return out;
    }

    hit_world_t w;
    std::shared_ptr<Logic::human_t> actor;
    std::shared_ptr<Logic::enemy_t> foe;
    std::shared_ptr<Logic::active_computer_t> computer;
    std::shared_ptr<Logic::flow_shared_t> flow = std::make_shared<Logic::flow_shared_t>();
    work_t* work = nullptr;
};

// Two rows proposing the same skill give one reaction of the unit on itself.
TEST_F(PassiveTriggersTest, ALifeDropQueuesOneReactionOnTheUnit) {
    gauges(0.8f, 1.0f, 0.5f, 1.0f);
    computer->gauge_reactions(*work);
    const auto queued = reactions();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].unit.lock(), foe);
    EXPECT_EQ(queued[0].target_kind, Logic::scripted_action_t::target_kind_t::unit);
    EXPECT_EQ(queued[0].target_unit.lock(), foe);
    EXPECT_EQ(queued[0].skill, on_life);
    EXPECT_EQ(queued[0].order_key, 4);
}

// Through the whole resolution: the blow takes the foe from full life to
// 0.4, and its reaction waits in the queue handed to the computation.
TEST_F(PassiveTriggersTest, AResolvedBlowLeavesTheReactionInTheQueue) {
    auto input = w.input_for(*actor, smash, foe->cell());
    w.inputs.push_back(input);
    const auto output = Logic::run_active(*input, flow, 0);
    ASSERT_NE(output, nullptr);
    EXPECT_FLOAT_EQ(foe->life(), 0.4f * foe->status()[0]);
    const auto queued = reactions();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].unit.lock(), foe);
    EXPECT_EQ(queued[0].skill, on_life);
    EXPECT_EQ(queued[0].order_key, 4);
}

TEST_F(PassiveTriggersTest, TheGaugeTriggerWaitsForADropOfAStandingAffectedUnit) {
    struct case_t {
        const char* name;
        std::array<float, 4> gauges;
        std::uint8_t affected;
        std::int32_t down;
        gameid::SKILL_ID expected;  // 0: nothing queued
    };
    const case_t cases[] = {
        {"the second gauge falls", {1.0f, 0.5f, 1.0f, 0.2f}, 1, -1, on_second},
        {"a drop above every threshold", {1.0f, 1.0f, 0.9f, 0.9f}, 1, -1, 0},
        {"no drop", {0.4f, 0.2f, 0.4f, 0.2f}, 1, -1, 0},
        {"not affected", {0.8f, 1.0f, 0.3f, 1.0f}, 0, -1, 0},
        {"down for the action", {0.8f, 1.0f, 0.3f, 1.0f}, 1, 1, 0},
    };
    for (const case_t& c : cases) {
        gauges(c.gauges[0], c.gauges[1], c.gauges[2], c.gauges[3]);
        work->affected = c.affected;
        work->down_kind = c.down;
        computer->gauge_reactions(*work);
        const auto queued = reactions();
        ASSERT_EQ(queued.size(), c.expected != 0 ? 1u : 0u) << c.name;
        if (c.expected != 0) EXPECT_EQ(queued[0].skill, c.expected) << c.name;
    }
}

TEST_F(PassiveTriggersTest, AUnitWithoutRowsOrAComputerWithoutAQueueQueuesNothing) {
    work_t* hero_work = computer->work_of(*actor);
    hero_work->affected = 1;
    hero_work->gauge_before[0] = hero_work->maximum_before[0];
    actor->set_life(1.0f);
    computer->gauge_reactions(*hero_work);
    EXPECT_TRUE(reactions().empty()) << "the hero has no gauge-drop rows";

    computer->flow.reset();
    gauges(0.8f, 1.0f, 0.3f, 1.0f);
    computer->gauge_reactions(*work);
    EXPECT_TRUE(reactions().empty()) << "no queue to put it in";
}

// Only a condition of the 0x10 class opens the condition rows; each row then
// asks for its own condition.
TEST_F(PassiveTriggersTest, TheConditionTriggerNeedsAMarkedCondition) {
    const Info::conditioninf_t* plain_record = Info::find_conditioninf(plain);
    const Info::conditioninf_t* marked_record = Info::find_conditioninf(marked);
    ASSERT_NE(plain_record, nullptr);
    ASSERT_NE(marked_record, nullptr);

    ASSERT_TRUE(foe->add_condition(plain_record, 2));
    computer->condition_reactions(*work);
    EXPECT_TRUE(reactions().empty()) << "the plain row's condition is held, but nothing of the 0x10 class";

    ASSERT_TRUE(foe->add_condition(marked_record, 2));
    work->down_kind = 1;
    computer->condition_reactions(*work);
    EXPECT_TRUE(reactions().empty()) << "down for the action";

    work->down_kind = -1;
    computer->condition_reactions(*work);
    const auto queued = reactions();
    ASSERT_EQ(queued.size(), 1u);
    // Both rows propose; neither skill has a record, so the lower id wins.
    EXPECT_EQ(queued[0].skill, on_marked);
    EXPECT_EQ(queued[0].unit.lock(), foe);
    EXPECT_EQ(queued[0].order_key, 4);
}

// --- the weighted draw ---------------------------------------------------

// d from the two draws of a copy of the engine, the first the low word.
double draw_of(random_t engine, double total) {
    const std::uint32_t low = engine.next();
    const std::uint32_t high = engine.next();
    return detail::unit_from_words(low, high) * total;
}

TEST(WeightedDrawTest, TheZeroWeightEntryIsNeverPicked) {
    const Logic::weighted_entries_t entries = {{1.0, 10}, {0.0, 20}, {3.0, 30}};
    EXPECT_DOUBLE_EQ(Logic::total_weight(entries), 4.0);
    int firsts = 0;
    int thirds = 0;
    for (std::uint64_t seed = 1; seed <= 64; ++seed) {
        random_t engine(seed * 0x9E3779B97F4A7C15ull);
        const double d = draw_of(engine, 4.0);
        random_t advanced = engine;
        advanced.next();
        advanced.next();
        const std::int32_t picked = Logic::weighted_pick(engine, entries, 4.0);
        EXPECT_EQ(picked, d <= 1.0 ? 10 : 30) << "seed " << seed << " d " << d;
        EXPECT_EQ(engine.state(), advanced.state()) << "two draws per pick";
        (picked == 10 ? firsts : thirds) += 1;
    }
    EXPECT_GT(firsts, 0);
    EXPECT_GT(thirds, firsts) << "the third entry weighs three times the first";
}

// Pinned engine states whose pick would flip were the two draws taken the
// other way round (d with the first draw as the low word: 0.19 and 1.50).
TEST(WeightedDrawTest, PinnedStatesPickTheirEntries) {
    const Logic::weighted_entries_t entries = {{1.0, 10}, {0.0, 20}, {3.0, 30}};
    const std::pair<std::uint64_t, std::int32_t> cases[] = {{1, 10}, {8, 30}};
    for (const auto& [state, expected] : cases) {
        random_t engine(state);
        EXPECT_EQ(Logic::weighted_pick(engine, entries, 4.0), expected) << "state " << state;
    }
}

// State 0 draws two zero words: d is exactly 0, the one draw a zero-weight
// first entry takes.
TEST(WeightedDrawTest, AZeroWeightFirstEntryTakesOnlyAZeroDraw) {
    random_t engine(0);
    EXPECT_EQ(Logic::weighted_pick(engine, {{0.0, 10}, {1.0, 20}, {3.0, 30}}, 4.0), 10);
    random_t other(1);
    EXPECT_EQ(Logic::weighted_pick(other, {{0.0, 10}, {1.0, 20}, {3.0, 30}}, 4.0), 20);
}

TEST(WeightedDrawTest, NothingToDrawGivesZeroWithoutADraw) {
    struct case_t {
        const char* name;
        Logic::weighted_entries_t entries;
        double total;
    };
    const case_t cases[] = {
        {"no entries", {}, 0.0},
        {"no entries with a total", {}, 5.0},
        {"all weights 0", {{0.0, 10}, {0.0, 20}}, 0.0},
        {"a negative total", {{1.0, 10}}, -1.0},
    };
    for (const case_t& c : cases) {
        random_t engine(77);
        EXPECT_EQ(Logic::weighted_pick(engine, c.entries, c.total), 0) << c.name;
        EXPECT_EQ(engine.state(), 77u) << c.name << ": the engine is untouched";
    }
}

// A total beyond the weights leaves a rest after the walk: the last entry
// takes it. A zero-weight first entry is taken only at d == 0.
TEST(WeightedDrawTest, ARestTakesTheLastEntry) {
    const Logic::weighted_entries_t entries = {{0.0, 10}, {1.0, 20}, {1.0, 30}};
    int lasts = 0;
    for (std::uint64_t seed = 1; seed <= 32; ++seed) {
        random_t engine(seed * 0x9E3779B97F4A7C15ull);
        const double d = draw_of(engine, 100.0);
        const std::int32_t picked = Logic::weighted_pick(engine, entries, 100.0);
        const std::int32_t expected = d == 0.0 ? 10 : d <= 1.0 ? 20 : 30;
        EXPECT_EQ(picked, expected) << "seed " << seed;
        lasts += picked == 30;
    }
    EXPECT_GT(lasts, 25) << "most draws fall beyond both weights";
}

}  // namespace
