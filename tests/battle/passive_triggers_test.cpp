// The reactions that gauge-drop, condition, appearance and after-action
// passives queue after an action, the chance-gated trigger test of the last
// two, the callbacks the computer hands out (the unit adaptor and the
// ability recorder), and the weighted draw of the second drop stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "battle/hit_fixture.h"
#include "battle/logic/active_resolution.h"
#include "battle/logic/flow_queues.h"
#include "battle/logic/hit_tests.h"
#include "battle/logic/passive_triggers.h"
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
constexpr gameid::SKILL_ID never = 0x20000064;     // offered only at the first chance
constexpr gameid::SKILL_ID after = 0x20000065;     // offered after acting, at the second chance
constexpr gameid::SKILL_ID arrived = 0x20000066;   // offered on entering the field

passive::passiveinf_t gauge_row(gameid::SKILL_ID skill, std::int32_t selector, double threshold) {
    auto row = passive_record(reactor, passive::EFFICACY_ID::trigger_gauge_drop, skill, selector);
    row.value = threshold;
    return row;
}

// A chance-gated passive of the reactor: the first and the second chance.
passive::passiveinf_t chance_row(passive::EFFICACY_ID efficacy, gameid::SKILL_ID skill, double first, double second) {
    auto row = passive_record(reactor, efficacy, skill);
    row.value = first;
    row.value2 = second;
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

// A sure counter with the smash that a guard passive of its owner stops
// (flags B 0x02 of its trigger), and the guard, which reports itself.
passive::passiveinf_t guarded_counter() {
    auto row = passive_record(reactor, passive::EFFICACY_ID::counter, smash, 0x02000000);
    row.value = 1.0;
    row.d = -2;
    return row;
}
passive::passiveinf_t reporting_guard() {
    auto row = passive_record(reactor, passive::EFFICACY_ID::trigger_guard);
    row.flags = 0x01;
    return row;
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
        // Either side's standing units but the actor.
        smash_row.target[0] = smash_row.target[2] = 0x26;
        w.world.actives.push_back(smash_row);
        // The same skill twice, as two rows may propose it.
        w.world.passives = {gauge_row(on_life, 0, 0.5), gauge_row(on_life, 0, 0.6), gauge_row(on_second, 1, 0.25),
                            passive_record(reactor, passive::EFFICACY_ID::trigger_condition, on_marked, marked),
                            passive_record(reactor, passive::EFFICACY_ID::trigger_condition, on_marked + 1, plain),
                            // Two rows offer the same skill; the lower one only at the first chance.
                            chance_row(passive::EFFICACY_ID::trigger_after_action, after, 0.0, 1.0),
                            chance_row(passive::EFFICACY_ID::trigger_after_action, never, 1.0, 0.0),
                            chance_row(passive::EFFICACY_ID::trigger_after_action, after, 0.0, 1.0),
                            chance_row(passive::EFFICACY_ID::trigger_appearance, arrived, 0.0, 1.0),
                            guarded_counter(), reporting_guard(),
                            // Conditions need rows of their own to be held.
                            passive_record(marked, passive::EFFICACY_ID::evasion_factor),
                            passive_record(plain, passive::EFFICACY_ID::evasion_factor)};
        std::stable_sort(w.world.passives.begin(), w.world.passives.end(),
                         [](const auto& a, const auto& b) { return a.owner < b.owner; });
        w.conditions = {condition_record(marked, Logic::condition_bits::group_bit_4), condition_record(plain)};
        w.load();
        actor = w.world.add_human(hero, {2, 2});
        // The hooks answer for the player side only: the reactor race walks
        // on the hero's side as a valet, and as a foe on the other.
        ally = w.world.add_valet(reactor, {2, 1});
        foe = w.world.add_enemy(reactor, {2, 3});
        computer = w.computer_for(*actor, {2, 3});
        computer->flow = flow;
        work = computer->work_of(*ally);
        work->affected = 1;
    }

    // Life and second gauge of the ally as ratios of their maxima, before
    // and now.
    void gauges(float life_before, float second_before, float life_now, float second_now) {
        const auto maximum = ally->status();
        work->maximum_before = {maximum[0], maximum[1]};
        work->gauge_before = {life_before * maximum[0], second_before * maximum[1]};
        ally->set_life(life_now * maximum[0]);
        ally->set_second_gauge(second_now * maximum[1]);
    }

    std::vector<Logic::scripted_action_t> reactions() {
        std::vector<Logic::scripted_action_t> out;
        while (auto entry = flow->pop_scripted()) out.push_back(*entry);
        return out;
    }

    hit_world_t w;
    std::shared_ptr<Logic::human_t> actor;
    std::shared_ptr<Logic::valet_t> ally;
    std::shared_ptr<Logic::enemy_t> foe;
    std::shared_ptr<Logic::active_computer_t> computer;
    std::shared_ptr<Logic::flow_shared_t> flow = std::make_shared<Logic::flow_shared_t>();
    work_t* work = nullptr;
};

// Two rows proposing the same skill give one reaction of the unit on
// itself, at mode and order key 4.
TEST_F(PassiveTriggersTest, ALifeDropQueuesOneReactionOnTheUnit) {
    gauges(0.8f, 1.0f, 0.5f, 1.0f);
    Logic::gauge_reaction(*work, *flow);
    const auto queued = reactions();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].unit.lock(), ally);
    EXPECT_EQ(queued[0].target_kind, Logic::scripted_action_t::target_kind_t::unit);
    EXPECT_EQ(queued[0].target_unit.lock(), ally);
    EXPECT_EQ(queued[0].skill, on_life);
    EXPECT_EQ(queued[0].mode, 4);
    EXPECT_EQ(queued[0].order_key, 4);
    EXPECT_EQ(queued[0].ignore_range, 0);
}

// Through the whole resolution: the blow takes the ally from full life to
// 0.4, and its reaction waits in the queue handed to the computation. The
// same blow on the foe, whose race has the same passives, queues nothing.
TEST_F(PassiveTriggersTest, AResolvedBlowLeavesTheReactionInTheQueue) {
    for (Logic::unit_t* target : {static_cast<Logic::unit_t*>(ally.get()), static_cast<Logic::unit_t*>(foe.get())}) {
        auto input = w.input_for(*actor, smash, target->cell());
        w.inputs.push_back(input);
        const auto output = Logic::run_active(*input, flow, 0);
        ASSERT_NE(output, nullptr);
        EXPECT_FLOAT_EQ(target->life(), 0.4f * target->status()[0]);
        const auto queued = reactions();
        if (target == foe.get()) {
            EXPECT_TRUE(queued.empty()) << "an enemy never answers through the hooks";
            continue;
        }
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].unit.lock(), ally);
        EXPECT_EQ(queued[0].skill, on_life);
        EXPECT_EQ(queued[0].order_key, 4);
    }
}

// Who may answer: a unit of the player side standing by its record's down
// kind, else by its own down state; the gauge hook also asks that the unit
// stood when its record was made. Being reached by the action is not asked.
TEST_F(PassiveTriggersTest, OnlyAStandingPlayerSideUnitAnswers) {
    ASSERT_TRUE(ally->add_condition(Info::find_conditioninf(marked), 2));
    ASSERT_TRUE(foe->add_condition(Info::find_conditioninf(marked), 2));
    work_t* foe_work = computer->work_of(*foe);
    ASSERT_NE(foe_work, nullptr);
    struct case_t {
        const char* name;
        bool enemy;
        std::int32_t down_kind;   // the record's override, -1 none
        std::int32_t unit_down;   // the unit's own down state
        std::int32_t down_before; // when its record was made
        bool gauge, others;       // whether the gauge hook, and the other three, answer
    };
    const case_t cases[] = {
        {"standing", false, -1, 0, 0, true, true},
        {"an enemy", true, -1, 0, 0, false, false},
        {"down for the action", false, 1, 0, 0, false, false},
        {"down by its own state", false, -1, 2, 0, false, false},
        {"the record's down kind stands for the unit", false, 0, 2, 0, true, true},
        {"down when its record was made, raised since", false, -1, 0, 1, false, true},
    };
    for (const case_t& c : cases) {
        work_t& record = c.enemy ? *foe_work : *work;
        Logic::unit_t& unit = *record.unit;
        const auto maximum = unit.status();
        record.affected = 0;
        record.appeared = 1;
        record.down_kind = c.down_kind;
        record.down_before = c.down_before;
        record.maximum_before = {maximum[0], maximum[1]};
        record.gauge_before = {0.8f * maximum[0], maximum[1]};
        unit.set_life(0.3f * maximum[0]);
        unit.set_down_state(c.unit_down);

        Logic::gauge_reaction(record, *flow);
        EXPECT_EQ(reactions().size(), c.gauge ? 1u : 0u) << c.name << ": gauge";
        Logic::condition_reaction(record, *flow);
        EXPECT_EQ(reactions().size(), c.others ? 1u : 0u) << c.name << ": condition";
        Logic::summon_reaction(record, *flow, w.field);
        EXPECT_EQ(reactions().size(), c.others ? 1u : 0u) << c.name << ": appearance";
        Logic::after_action_reaction(record, *flow, w.field);
        EXPECT_EQ(reactions().size(), c.others ? 1u : 0u) << c.name << ": after action";
        unit.set_down_state(0);
    }
}

TEST_F(PassiveTriggersTest, TheGaugeTriggerWaitsForARatioToDrop) {
    struct case_t {
        const char* name;
        std::array<float, 4> gauges;
        float maximum_before;  // the life maximum then, as a share of now
        gameid::SKILL_ID expected;  // 0: nothing queued
    };
    const case_t cases[] = {
        {"the second gauge falls", {1.0f, 0.5f, 1.0f, 0.2f}, 1.0f, on_second},
        {"a drop above every threshold", {1.0f, 1.0f, 0.9f, 0.9f}, 1.0f, 0},
        {"no drop", {0.4f, 0.2f, 0.4f, 0.2f}, 1.0f, 0},
        // 0.8 of the old maximum is 0.4 of the doubled one: the same life,
        // a lower ratio.
        {"the maximum rose under the same life", {0.8f, 1.0f, 0.4f, 1.0f}, 0.5f, on_life},
    };
    for (const case_t& c : cases) {
        gauges(c.gauges[0], c.gauges[1], c.gauges[2], c.gauges[3]);
        work->maximum_before[0] *= c.maximum_before;
        work->gauge_before[0] *= c.maximum_before;
        Logic::gauge_reaction(*work, *flow);
        const auto queued = reactions();
        ASSERT_EQ(queued.size(), c.expected != 0 ? 1u : 0u) << c.name;
        if (c.expected != 0) EXPECT_EQ(queued[0].skill, c.expected) << c.name;
    }
}

TEST_F(PassiveTriggersTest, AUnitWithoutRowsQueuesNothing) {
    work_t* hero_work = computer->work_of(*actor);
    hero_work->gauge_before[0] = hero_work->maximum_before[0];
    hero_work->appeared = 1;
    actor->set_life(1.0f);
    Logic::gauge_reaction(*hero_work, *flow);
    Logic::summon_reaction(*hero_work, *flow, w.field);
    Logic::after_action_reaction(*hero_work, *flow, w.field);
    EXPECT_TRUE(reactions().empty()) << "the hero has no trigger rows";

    Logic::queue_triggered_skill(nullptr, *ally, *flow);
    Logic::queue_triggered_skill(std::make_unique<Logic::reaction_candidates_t>(), *ally, *flow);
    Logic::queue_triggered_skill(std::make_unique<Logic::reaction_candidates_t>(Logic::reaction_candidates_t{{0, 0}}),
                                 *ally, *flow);
    EXPECT_TRUE(reactions().empty()) << "no candidate, none, or only skill 0";
}

// Only a condition of the 0x10 class opens the condition rows; each row then
// asks for its own condition.
TEST_F(PassiveTriggersTest, TheConditionTriggerNeedsAMarkedCondition) {
    const Info::conditioninf_t* plain_record = Info::find_conditioninf(plain);
    const Info::conditioninf_t* marked_record = Info::find_conditioninf(marked);
    ASSERT_NE(plain_record, nullptr);
    ASSERT_NE(marked_record, nullptr);

    ASSERT_TRUE(ally->add_condition(plain_record, 2));
    Logic::condition_reaction(*work, *flow);
    EXPECT_TRUE(reactions().empty()) << "the plain row's condition is held, but nothing of the 0x10 class";

    ASSERT_TRUE(ally->add_condition(marked_record, 2));
    Logic::condition_reaction(*work, *flow);
    const auto queued = reactions();
    ASSERT_EQ(queued.size(), 1u);
    // Both rows propose; neither skill has a record, so the lower id wins.
    EXPECT_EQ(queued[0].skill, on_marked);
    EXPECT_EQ(queued[0].unit.lock(), ally);
    EXPECT_EQ(queued[0].order_key, 4);
}

// --- appearance and after-action passives -----------------------------------

// Each row asks its second chance: the two rows offering `after` give one
// reaction, and `never` (first chance only, and the lower id, so it would
// win were it offered) is not proposed.
TEST_F(PassiveTriggersTest, AfterActionRowsProposeAtTheSecondChance) {
    Logic::after_action_reaction(*work, *flow, w.field);
    const auto queued = reactions();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].skill, after);
    EXPECT_EQ(queued[0].unit.lock(), ally);
    EXPECT_EQ(queued[0].target_unit.lock(), ally);
    EXPECT_EQ(queued[0].order_key, 4);
}

// Through the resolution: the acting unit answers its own action once the
// action charges its costs; an action that charges nothing is not answered.
TEST_F(PassiveTriggersTest, TheActingUnitAnswersAChargedAction) {
    for (const std::int32_t mode : {Logic::active_computer_t::mode_execute, Logic::active_computer_t::mode_apply}) {
        auto input = w.input_for(*ally, smash, foe->cell());
        w.inputs.push_back(input);
        ASSERT_NE(Logic::run_active(*input, flow, mode), nullptr);
        const auto queued = reactions();
        if (mode == Logic::active_computer_t::mode_apply) {
            EXPECT_TRUE(queued.empty()) << "applied without costs";
            continue;
        }
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].skill, after);
        EXPECT_EQ(queued[0].unit.lock(), ally);
    }
}

TEST_F(PassiveTriggersTest, AppearanceRowsWaitForTheUnitToHaveEnteredTheField) {
    Logic::summon_reaction(*work, *flow, w.field);
    EXPECT_TRUE(reactions().empty()) << "the ally did not enter the field during the action";
    work->appeared = 1;
    Logic::summon_reaction(*work, *flow, w.field);
    const auto queued = reactions();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].skill, arrived);
    EXPECT_EQ(queued[0].unit.lock(), ally);
}

// --- the trigger test ---------------------------------------------------------

// How many streak records the triggers' tables hold.
std::size_t streak_records() {
    const auto& state = Logic::trigger_chance_state();
    return state.streaks[0].size() + state.streaks[1].size();
}

Logic::trigger_entry_t entry_of(gameid::SKILL_ID skill, double first, double second, std::int32_t bits = 0) {
    Logic::trigger_entry_t entry;
    entry.skill = skill;
    entry.first_chance = first;
    entry.second_chance = second;
    entry.bits = bits;
    return entry;
}

// A sure or a hopeless chance decides without the generator, the streak
// records or the context's decisions.
TEST_F(PassiveTriggersTest, ChancesAtTheEdgesDrawNothing) {
    struct case_t {
        double first, second;
        bool use_first;
        gameid::SKILL_ID expected;
    };
    const case_t cases[] = {
        {0.0, 1.0, false, after}, {0.0, 2.5, false, after}, {0.3, 0.0, false, 0}, {0.3, -1.0, false, 0},
        {1.0, 0.3, true, after},  {0.0, 1.0, true, 0},      {0.0, 0.0, false, 0},
    };
    for (const case_t& c : cases) {
        Logic::trigger_context_t context(*foe, w.field);
        const std::uint64_t engine = Logic::trigger_chance_state().engine.state();
        const std::size_t records = streak_records();
        EXPECT_EQ(Logic::chance_trigger(context, entry_of(after, c.first, c.second), c.use_first), c.expected)
            << c.first << " " << c.second << " first " << c.use_first;
        EXPECT_EQ(Logic::trigger_chance_state().engine.state(), engine) << c.first << " " << c.second;
        EXPECT_EQ(streak_records(), records);
        EXPECT_TRUE(context.decisions.empty());
    }
    Logic::trigger_context_t context(*foe, w.field);
    EXPECT_EQ(Logic::chance_trigger(context, entry_of(0, 1.0, 1.0), false), 0) << "skill 0 offers nothing";
}

// Two passives offering one skill at 0.5 share one draw per context: both
// fire or both fail, and the second asks the generator nothing. Over many
// contexts both outcomes come.
TEST_F(PassiveTriggersTest, OneSkillIsDrawnOncePerContext) {
    int fired = 0;
    int failed = 0;
    for (int i = 0; i < 40; ++i) {
        Logic::trigger_context_t context(*foe, w.field);
        const gameid::SKILL_ID first = Logic::chance_trigger(context, entry_of(after, 0.0, 0.5), false);
        const std::uint64_t engine = Logic::trigger_chance_state().engine.state();
        const gameid::SKILL_ID second = Logic::chance_trigger(context, entry_of(after, 0.9, 0.5), false);
        EXPECT_EQ(first, second) << "context " << i;
        EXPECT_EQ(Logic::trigger_chance_state().engine.state(), engine) << "context " << i;
        EXPECT_EQ(context.decisions[foe->key()][after], first != 0 ? 1 : -1);
        (first != 0 ? fired : failed) += 1;
    }
    EXPECT_GT(fired, 0);
    EXPECT_GT(failed, 0);
}

// Bit 0 asks whether the unit may act now: a unit that has used its moves
// this turn does not fire, whatever its chance. The answer is kept for the
// context's whole pass.
TEST_F(PassiveTriggersTest, TheUsableBitBlocksAUnitThatMayNotAct) {
    ASSERT_EQ(actor->check_usable(), 0);
    Logic::trigger_context_t before(*actor, w.field);
    EXPECT_EQ(Logic::chance_trigger(before, entry_of(after, 0.0, 1.0, Logic::trigger_bits::usable), false), after);

    actor->count_move();
    ASSERT_NE(actor->check_usable(), 0);
    Logic::trigger_context_t spent(*actor, w.field);
    EXPECT_EQ(Logic::chance_trigger(spent, entry_of(after, 0.0, 1.0, Logic::trigger_bits::usable), false), 0);
    EXPECT_EQ(spent.conditions[0], Logic::trigger_fails);
    EXPECT_EQ(Logic::chance_trigger(spent, entry_of(after, 0.0, 1.0), false), after) << "without the bit";

    actor->drop_turn_tallies();
    EXPECT_EQ(Logic::chance_trigger(spent, entry_of(after, 0.0, 1.0, Logic::trigger_bits::usable), false), 0)
        << "the context keeps its first answer";
    EXPECT_EQ(Logic::chance_trigger(before, entry_of(after, 0.0, 1.0, Logic::trigger_bits::usable), false), after);
}

// Bit 2: a unit of the other side within the unit's walk range or the
// reach of its basic attack from there (the hero walks four cells and
// strikes the cells beside it).
TEST_F(PassiveTriggersTest, TheReachBitLooksForAFoeInTheUnitsRange) {
    const auto reach = entry_of(after, 0.0, 1.0, Logic::trigger_bits::foe_in_reach);
    Logic::trigger_context_t near(*actor, w.field);
    EXPECT_EQ(Logic::chance_trigger(near, reach, false), after) << "the foe stands beside the hero";

    foe->set_position({5, 5}, 0);
    Logic::trigger_context_t far(*actor, w.field);
    EXPECT_EQ(Logic::chance_trigger(far, reach, false), 0) << "six steps away";
}

// --- the callbacks the computer hands out -------------------------------------

const std::vector<std::uint32_t>* shown_abilities(const Logic::active_computer_t& c, const work_t& record) {
    const auto kind = c.notes.find(Logic::ability_note_kind);
    if (kind == c.notes.end()) return nullptr;
    const auto found = kind->second.find(&record.view());
    return found == kind->second.end() ? nullptr : &found->second;
}

TEST_F(PassiveTriggersTest, TheAbilityRecorderNotesOnTheUnitsRecordOnly) {
    auto stranger = w.world.add_enemy(reactor, {5, 5});
    const work_t& foe_work = *computer->work_of(*foe);
    const Logic::ability_recorder_t record(true, *computer);
    record(*stranger, 0x13000001);
    EXPECT_EQ(computer->notes.count(Logic::ability_note_kind), 0u) << "a unit without a record";

    record(*foe, 0x13000002);
    Logic::ability_recorder_t(false, *computer)(*foe, 0x13000003);
    const auto* noted = shown_abilities(*computer, foe_work);
    ASSERT_NE(noted, nullptr);
    EXPECT_EQ(*noted, (std::vector<std::uint32_t>{0x13000002})) << "the disabled recorder notes nothing";

    // Without an entry under its key the acting unit's own record takes it.
    computer->works.erase(actor->key());
    record(*actor, 0x13000004);
    const auto* acting = shown_abilities(*computer, *computer->acting);
    ASSERT_NE(acting, nullptr);
    EXPECT_EQ(*acting, (std::vector<std::uint32_t>{0x13000004}));
}

// Through the resolution: the guard stops the foe's counter and is shown
// on the foe's record; a forecast of the same blow shows nothing.
TEST_F(PassiveTriggersTest, AGuardThatStopsAPassiveIsShownOnItsUnit) {
    for (const bool forecast : {false, true}) {
        auto input = w.input_for(*actor, smash, foe->cell());
        w.inputs.push_back(input);
        foe->set_life(foe->status()[0]);
        std::shared_ptr<Logic::forecast_scope_t> scope;
        if (forecast) {
            input->set_target(foe->cell(), {foe.get()});
            scope = Logic::open_forecast_scope({});
        }
        const auto output = Logic::run_active(*input, flow, 0);
        scope.reset();
        ASSERT_NE(output, nullptr);
        const auto& c = dynamic_cast<const Logic::active_computer_t&>(*output);
        EXPECT_TRUE(c.skills.extra().empty()) << "the counter was stopped";
        const auto* noted = shown_abilities(c, *c.works.at(foe->key()));
        if (forecast) {
            EXPECT_EQ(noted, nullptr) << "a forecast shows no abilities";
        } else {
            ASSERT_NE(noted, nullptr);
            EXPECT_EQ(*noted, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(reactor)}));
        }
        reactions();
    }
}

TEST_F(PassiveTriggersTest, TheUnitAdaptorPassesUnitsOnAndEmptyPointersOver) {
    const std::shared_ptr<Logic::unit_t> unit = foe;
    std::vector<Logic::unit_t*> told;
    const Logic::unit_adaptor_t adaptor([&told](Logic::unit_t& u) { told.push_back(&u); });
    const Logic::unit_adaptor_t copy = adaptor;
    adaptor(nullptr);
    adaptor(unit);
    copy(unit);
    EXPECT_EQ(told, (std::vector<Logic::unit_t*>{unit.get(), unit.get()}));

    const Logic::unit_adaptor_t empty{Logic::unit_adaptor_t::callback_t{}};
    EXPECT_NO_THROW(empty(nullptr));
    EXPECT_THROW(empty(unit), std::bad_function_call);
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
