// The automatic skills of the turn boundaries: the chance choice, the queue
// by order number and its drain, the passive tests, the first-turn rule, the
// reactions the passives propose and the skills of lost passives.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "battle/flow/auto_skills.h"
#include "battle/flow/event_payloads.h"
#include "battle/hit_fixture.h"
#include "battle/logic/active_output.h"
#include "battle/logic/flow_queues.h"
#include "battle/logic/streak_draw.h"
#include "battle/logic/unit.h"
#include "olib/log_capture.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "ui/screens/ui_states.h"
#include "ui/test_bridge.h"

namespace {

using namespace hit_test;
namespace Battle = orvik::Battle;
namespace UI = orvik::UI;
namespace Any = orvik::Any;
using Battle::skill_queue_t;
using outputs_t = std::vector<std::shared_ptr<Logic::active_output_t>>;

// The ids alone do not fix the running order. Tests that need `first` to run before `second`
// assert it through order_of, which reads the number in the loaded record.
constexpr gameid::SKILL_ID first = 0x20000020;
constexpr gameid::SKILL_ID second = 0x20000021;
constexpr gameid::SKILL_ID alternative = 0x20000022;
constexpr gameid::SKILL_ID self_skill = 0x20000023;  // aimed at the user's own cell
constexpr gameid::SKILL_ID unknown = 0x20000099;     // no record
// Both conditions get a timed row in SetUp, but only `marked` gets a passive there. The rows owned
// by `lost_holder` come from the one test that takes the condition away again.
constexpr Info::CONDITION_ID marked = 0x29000401;
constexpr Info::CONDITION_ID lost_holder = 0x29000402;

// Lets the tests name an efficacy by its bare number, such as 15, 18, 20 or 40.
EFFICACY_ID efficacy(std::int32_t value) { return static_cast<EFFICACY_ID>(value); }

// The turn state the automatic skills push over: notes each push.
class pushing_state_t : public UI::base_ui_state_t {
public:
    // make_shared from pre_shared supplies `self`, so SetUp passes only the bridge. The bridge is
    // taken weakly, and the fixture has to keep it alive.
    pushing_state_t(const std::shared_ptr<pushing_state_t>& self, std::weak_ptr<UI::bridge_i> bridge)
        : UI::base_ui_state_t(self, std::move(bridge), Any::any_t()) {}
    // Nothing is forwarded to the base class, so a push changes no state. The tests read event and
    // parameter back from `pushes` in the order they came.
    void push_state(UI::EVENT event, const Any::any_t& param) override { pushes.emplace_back(event, param); }
    std::vector<std::pair<UI::EVENT, Any::any_t>> pushes;
};

// The battle logic's automatic action as the tests want it: an output for
// the units listed as producing, none for the others; every call noted.
class fake_logic_t : public Battle::auto_action_logic_i {
public:
    std::shared_ptr<Logic::active_output_t> compute_auto_action(Logic::unit_t& unit, gameid::SKILL_ID skill) override {
        // Noted before the outcome is known, so `calls` also lists units that yield nothing. The
        // drain tests rely on this to see that an idle user was asked.
        calls.emplace_back(&unit, skill);
        for (const Logic::unit_t* p : producing) {
            if (p != &unit) continue;
            // The output always comes from a `poke` on the unit's own cell, whatever skill was
            // asked for. The tests therefore check the skill in `calls`, never in the output.
            // Storing the input in `inputs` keeps the object passed by reference alive after this
            // call returns.
            inputs.push_back(world->input_for(unit, poke, unit.cell()));
            return Logic::make_active_computer(*inputs.back(), 0);
        }
        return nullptr;
    }
    // Hands back the passive's `a` without looking at the unit or drawing a chance, so a test
    // decides the proposals through its passive rows alone.
    gameid::SKILL_ID propose_passive_skill(Logic::unit_t&, const Info::Passive::passiveinf_t& passive) override {
        return passive.a;
    }
    // Must be set before a producing unit is asked, because compute_auto_action follows it
    // unchecked. SetUp sets it before the fake is installed.
    hit_world_t* world = nullptr;
    // Compared by address only, so a unit counts as producing only if this very object is listed,
    // not another of the same race.
    std::vector<const Logic::unit_t*> producing;
    std::vector<std::pair<const Logic::unit_t*, gameid::SKILL_ID>> calls;
    std::vector<std::shared_ptr<Logic::action_input_t>> inputs;
};

// A passive of the hero's race read by the automatic skills.
Info::Passive::passiveinf_t auto_passive(std::int32_t owner, std::int32_t eff, double chance, gameid::SKILL_ID skill,
                                         std::int32_t second_value = 0, std::int32_t c = 0, std::int32_t d = 0) {
    auto p = passive_record(owner, efficacy(eff), skill, second_value);
    // The columns are read differently by the two queueing functions. For queue_passive_skills the
    // tests put flag bits in `c` and a condition in `d`; for queue_counted_passive_skills they put
    // the condition in `second_value` and the turn thresholds in `c`.
    p.value = chance;
    p.c = c;
    p.d = d;
    return p;
}

// Needs w.load() to have run and a skill that has a row, since front() on an empty result is
// undefined. The tests therefore never pass it `unknown` or 0.
std::int32_t order_of(gameid::SKILL_ID skill) { return Info::Active::find_activeinf(skill).front().number; }

// Each test works in the same order: SetUp adds the shared rows without loading them, the test
// adds its own, calls w.load() once and only then creates units. Rows pushed after the load would
// not be part of the loaded tables. Results are read from the queue, from the pushes noted by
// `state` and from the calls noted by `logic`.
class AutoSkillsTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        bridge = orvik::pre_shared::make_shared<ui_test::test_bridge_t>();
        state = orvik::pre_shared::make_shared<pushing_state_t>(std::weak_ptr<UI::bridge_i>(bridge));
        logic = std::make_shared<fake_logic_t>();
        logic->world = &w;
        // The installed logic is shared by the whole program, not owned by the fixture, so
        // TearDown has to take it out again.
        Battle::install_auto_action_logic(logic);
        for (const gameid::SKILL_ID id : {first, second, alternative})
            w.world.actives.push_back(active_record(id));
        // Both ranges are range_it, so the skill can be aimed at the user's own cell. The reaction
        // tests need that, because there the skill is really resolved instead of being answered by
        // the fake.
        w.world.actives.push_back(skill_row(self_skill, Range::range_it, Range::range_it));
        w.world.passives.push_back(open_passive(marked, EFFICACY_ID::damage_bonus));
        w.world.passives.push_back(open_passive(Battle::auto_skill_suppressing_condition, EFFICACY_ID::damage_bonus));
        w.conditions.push_back(timed_condition(marked, 5, 5));
        w.conditions.push_back(timed_condition(Battle::auto_skill_suppressing_condition, 5, 5));
        w.conditions.push_back(timed_condition(lost_holder, 5, 5));
    }
    void TearDown() override {
        // Uninstalled first, because the fake points at this fixture's `w`, which is gone once the
        // test object is destroyed. A later test must not reach it.
        Battle::install_auto_action_logic(nullptr);
        state.reset();
        bridge.reset();
        scene_test_t::TearDown();
    }

    // The units queued under the skill, in queue order; empty when absent.
    static std::vector<Logic::unit_t*> queued(const skill_queue_t& queue, gameid::SKILL_ID skill) {
        // Walks all order numbers, as the caller knows only the skill. A user that has left the
        // battle shows up as a null pointer rather than being dropped, so the size still counts
        // its entry.
        std::vector<Logic::unit_t*> units;
        for (const auto& [order, skills] : queue) {
            const auto it = skills.find(skill);
            if (it == skills.end()) continue;
            for (const auto& weak : it->second) units.push_back(weak.lock().get());
        }
        return units;
    }
    static std::size_t queued_skills(const skill_queue_t& queue) {
        // Counts skills, not users: two units queued under the same skill add 1.
        std::size_t n = 0;
        for (const auto& [order, skills] : queue) n += skills.size();
        return n;
    }
    // The outputs of the latest push of event 111.
    const outputs_t* pushed_outputs(std::size_t index) const {
        // Gives nullptr for an index without a push, a push without payload or a payload of
        // another type, so callers assert on it before reading. The result points into `pushes`
        // and is good only until the next push, which may move the elements.
        if (index >= state->pushes.size()) return nullptr;
        const Any::any_t* payload = Battle::event_payload(state->pushes[index].second);
        return payload ? payload->get_if<outputs_t>() : nullptr;
    }

    // Declared first and so destroyed last, after `logic`, which holds a plain pointer to it.
    hit_world_t w;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<pushing_state_t> state;
    std::shared_ptr<fake_logic_t> logic;
};

TEST_F(AutoSkillsTest, QueueSkillChoosesTheSkillOrTheAlternativeAtTheEnds) {
    w.load();
    auto hero_unit = w.world.add_human(hero, {1, 1});
    struct case_t {
        // A chance of 0 or less picks `alt`, and 1 or more picks `skill`. The choice is final: at
        // 1.0 an unknown or zero skill queues nothing, although `alt` has a record. Likewise 0.0
        // with an `alt` of 0 queues nothing.
        double chance;
        gameid::SKILL_ID skill, alt, expected;  // expected 0: nothing queued
    };
    const case_t cases[] = {
        {0.0, first, alternative, alternative}, {-0.5, first, alternative, alternative},
        {1.0, first, alternative, first},       {3.0, first, alternative, first},
        {0.0, first, 0, 0},                     {1.0, unknown, alternative, 0},
        {1.0, 0, alternative, 0},
    };
    for (const case_t& c : cases) {
        skill_queue_t queue;
        Battle::queue_skill(queue, *hero_unit, c.skill, c.alt, c.chance);
        SCOPED_TRACE(c.chance);
        if (c.expected == 0) {
            EXPECT_EQ(queued_skills(queue), 0u);
            continue;
        }
        ASSERT_EQ(queued_skills(queue), 1u);
        // The outer key is the number from the skill's record. Rows expecting 0 have already left
        // through `continue`, so order_of is asked only about skills with a record.
        ASSERT_EQ(queue.count(order_of(c.expected)), 1u) << "queued under the record's order number";
        EXPECT_EQ(queued(queue, c.expected), std::vector<Logic::unit_t*>{hero_unit.get()});
    }
}

// Between the ends the draw keeps its runs short: at a chance of 0.1 a
// success is never followed by another.
TEST_F(AutoSkillsTest, AChanceBetweenTheEndsNeverSucceedsTwiceInARowAtALowChance) {
    w.load();
    auto hero_unit = w.world.add_human(hero, {1, 1});
    int successes = 0;
    bool last = false;
    for (int i = 0; i < 300; ++i) {
        // The queue is new in every round, so it holds one outcome at a time. The memory of the
        // previous draw must therefore live outside the queue, or the run rule checked below could
        // not hold.
        skill_queue_t queue;
        Battle::queue_skill(queue, *hero_unit, first, alternative, 0.1);
        const bool success = !queued(queue, first).empty();
        EXPECT_EQ(success, queued(queue, alternative).empty()) << "one of the two each time";
        // `last` starts as false, so the first draw is not held against whatever was drawn before
        // this test.
        EXPECT_FALSE(success && last) << "draw " << i;
        successes += success ? 1 : 0;
        last = success;
    }
    EXPECT_GT(successes, 0);
    // With no two successes in a row, 300 draws can hold at most 150 of them, by strict
    // alternation. The bound asks for fewer than that.
    EXPECT_LT(successes, 150);
}

TEST_F(AutoSkillsTest, TheDrainRunsTheLowestOrderFirstAndPushesOncePerCall) {
    w.load();
    auto a = w.world.add_human(hero, {1, 1});
    auto b = w.world.add_enemy(foe, {3, 3});
    logic->producing = {a.get(), b.get()};
    skill_queue_t queue;
    // Queued in an order that differs from the running order: `second` goes in first but has the
    // higher number. Under `first`, b is queued before a, and the drain has to keep that order.
    Battle::queue_skill(queue, *a, second, 0, 1.0);
    Battle::queue_skill(queue, *b, first, 0, 1.0);
    Battle::queue_skill(queue, *a, first, 0, 1.0);
    ASSERT_LT(order_of(first), order_of(second));

    // One call handles one skill with all its users: `first` runs for b and then a, giving two
    // outputs in a single push. The null reaction queue sends the uses to the automatic action
    // logic.
    ASSERT_TRUE(Battle::drain_skill_queue(*state, queue, nullptr));
    ASSERT_EQ(state->pushes.size(), 1u);
    EXPECT_EQ(state->pushes[0].first, Battle::event_active_motion);
    // No device was named, and the push carries -1 in its place.
    EXPECT_EQ(UI::param_device(state->pushes[0].second), -1);
    ASSERT_NE(pushed_outputs(0), nullptr);
    EXPECT_EQ(pushed_outputs(0)->size(), 2u) << "one output per user, in queue order";
    using call_t = std::pair<const Logic::unit_t*, gameid::SKILL_ID>;
    EXPECT_EQ(logic->calls, (std::vector<call_t>{{b.get(), first}, {a.get(), first}}));

    // The second call takes the remaining skill, `second` for a. The third finds nothing, returns
    // false and adds no push, so the count stays at 2.
    ASSERT_TRUE(Battle::drain_skill_queue(*state, queue, nullptr));
    EXPECT_EQ(logic->calls.back(), (call_t{a.get(), second}));
    EXPECT_FALSE(Battle::drain_skill_queue(*state, queue, nullptr));
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(state->pushes.size(), 2u);
}

// Gone users are dropped; a skill with no user left, or whose users yield
// no output, gives way to the next skill in the same call.
TEST_F(AutoSkillsTest, TheDrainSkipsGoneUsersAndSkillsWithoutOutput) {
    w.load();
    auto gone = w.world.add_enemy(foe, {0, 0});
    auto idle = w.world.add_enemy(foe, {2, 2});
    auto busy = w.world.add_human(hero, {4, 4});
    logic->producing = {busy.get()};
    skill_queue_t queue;
    Battle::queue_skill(queue, *gone, first, 0, 1.0);
    Battle::queue_skill(queue, *idle, second, 0, 1.0);
    Battle::queue_skill(queue, *busy, alternative, 0, 1.0);
    // `gone` was added first, so it is the front element. Both the world's pointer and the local
    // one must go before the unit dies; the queue's weak entry does not keep it alive.
    w.world.units.erase(w.world.units.begin());
    gone.reset();

    ASSERT_TRUE(Battle::drain_skill_queue(*state, queue, nullptr));
    using call_t = std::pair<const Logic::unit_t*, gameid::SKILL_ID>;
    // Traced through one drain: `first` has only the dead user and causes no call, `second` asks
    // idle and gets null, `alternative` asks busy and gets an output. Only then is there a push.
    EXPECT_EQ(logic->calls, (std::vector<call_t>{{idle.get(), second}, {busy.get(), alternative}}));
    ASSERT_NE(pushed_outputs(0), nullptr);
    EXPECT_EQ(pushed_outputs(0)->size(), 1u);
    // The skills passed over were used up as well, so nothing is left for a second call.
    EXPECT_FALSE(Battle::drain_skill_queue(*state, queue, nullptr));
}

// With a reaction queue each use is resolved as an action aimed at the
// user's own cell.
TEST_F(AutoSkillsTest, WithAReactionQueueTheSkillIsResolvedAtTheUsersCell) {
    w.world.races.push_back(race_record(9));
    w.load();
    auto a = w.world.add_human(hero, {1, 1});
    auto b = w.world.add_human(9, {4, 4});
    auto reactions = std::make_shared<Logic::flow_shared_t>();
    // self_skill is resolved from its own row here, and the fake is never asked. The device given
    // is carried along and comes back as 1 from the pushed parameter.
    ASSERT_TRUE(Battle::run_skill_for_units(*state, self_skill, {a.get(), b.get()}, reactions,
                                            orvik::input_info::device::key));
    ASSERT_NE(pushed_outputs(0), nullptr);
    EXPECT_EQ(pushed_outputs(0)->size(), 2u);
    EXPECT_EQ(UI::param_device(state->pushes[0].second), 1);
    EXPECT_TRUE(logic->calls.empty()) << "the automatic action is for uses without a reaction queue";

    // A skill without a record yields no output for any user, so the call returns false and the
    // earlier push stays the only one.
    EXPECT_FALSE(Battle::run_skill_for_units(*state, unknown, {a.get()}, reactions, orvik::input_info::device::none));
    EXPECT_EQ(state->pushes.size(), 1u);
}

TEST_F(AutoSkillsTest, PassiveTestsDecideWhatIsQueued) {
    struct case_t {
        const char* name;
        // As the rows show, bit 0x01 lets the suppressing condition block the passive, 0x02 turns
        // the condition test into one for absence, and 0x04 asks for an awake enemy. Without 0x01
        // a suppressed unit still queues its skill.
        std::uint8_t flags;
        Info::CONDITION_ID condition;
        bool holds_condition, suppressed, enemy_awake, expected;
    };
    const case_t cases[] = {
        {"no tests", 0, 0, false, false, false, true},
        {"condition held", 0, marked, true, false, false, true},
        {"condition missing", 0, marked, false, false, false, false},
        {"absence wanted, held", 0x02, marked, true, false, false, false},
        {"absence wanted, missing", 0x02, marked, false, false, false, true},
        {"suppressible, suppressed", 0x01, 0, false, true, false, false},
        {"not suppressible, suppressed", 0, 0, false, true, false, true},
        {"awake enemy wanted, asleep", 0x04, 0, false, false, false, false},
        {"awake enemy wanted, awake", 0x04, 0, false, false, true, true},
    };
    // One race per case, its one passive written for the case.
    constexpr gameid::RACE_ID first_race = 10;
    // The nine cases take races 10 to 18, so 8 and 30 stay clear of them.
    constexpr gameid::RACE_ID boss_race = 8;
    constexpr gameid::RACE_ID fallen_race = 30;
    w.world.races.push_back(race_record(boss_race));
    w.world.races.push_back(race_record(fallen_race));
    // This passive carries no tests and a chance of 1.0, just like the first case, which does
    // queue. When the fallen unit queues nothing at the end, its down state is the only reason
    // left.
    w.world.passives.push_back(auto_passive(fallen_race, 15, 1.0, first));
    gameid::RACE_ID race = first_race;
    for (const case_t& c : cases) {
        w.world.races.push_back(race_record(race));
        // Passives are read when the world loads, so a single row could not be rewritten between
        // cases. That is why each case brings its own race and row.
        w.world.passives.push_back(auto_passive(race, 15, 1.0, first, 0, c.flags, c.condition));
        ++race;
    }
    w.load();
    auto boss_init = Logic::make_enemy_init(boss_race, 1, {5, 5}, 0);
    // The flag has to be in the init before the enemy is built, hence the construction by hand
    // instead of add_enemy.
    boss_init.flags |= 0x200;
    auto boss = orvik::pre_shared::make_shared<Logic::enemy_t>(boss_init);
    w.world.units.push_back(boss);

    race = first_race;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // `race` restarts at 10 and must advance in step with the loop that wrote the rows, or a
        // unit would be judged by another case's passive. Units of earlier cases stay in the
        // world, but only the new one is passed to the queueing call.
        auto unit = w.world.add_human(race++, {1, 1});
        if (c.holds_condition) {
            ASSERT_TRUE(unit->add_condition(Info::find_conditioninf(marked), 5));
        }
        if (c.suppressed) {
            ASSERT_TRUE(unit->add_condition(Info::find_conditioninf(Battle::auto_skill_suppressing_condition), 5));
        }
        // Written in every round, also to 0, because the same boss serves all cases and would
        // otherwise stay awake for the next.
        boss->roused = c.enemy_awake ? 1 : 0;
        skill_queue_t queue;
        Battle::queue_passive_skills(queue, {unit.get()}, efficacy(15));
        EXPECT_EQ(!queued(queue, first).empty(), c.expected);
    }

    // A unit that is down queues nothing.
    auto fallen = w.world.add_human(fallen_race, {2, 2});
    // Set after the unit is created; the race and its passive stay as loaded.
    fallen->set_down_state(1);
    skill_queue_t queue;
    Battle::queue_passive_skills(queue, {fallen.get()}, efficacy(15));
    EXPECT_TRUE(queue.empty());
}

// A counted passive waits until its condition has lasted the threshold of
// the unit's side; a threshold of 0 still needs the condition.
TEST_F(AutoSkillsTest, CountedPassivesWaitForTheirConditionsTurns) {
    constexpr gameid::RACE_ID user_race = 7;
    w.world.races.push_back(race_record(user_race));
    // Side index 0 (a human) reads the low byte: 2 turns for `first`, 0 for `second`.
    w.world.passives.push_back(auto_passive(user_race, 18, 1.0, first, marked, 0x00000902));
    // Same condition as the row above but with a low byte of 0, so the two differ only in how long
    // the condition must have lasted.
    w.world.passives.push_back(auto_passive(user_race, 18, 1.0, second, marked, 0x00000900));
    // No condition is named, so the low byte of 9 is not waited for.
    w.world.passives.push_back(auto_passive(user_race, 18, 1.0, alternative, 0, 0x00000009));
    w.load();
    auto unit = w.world.add_human(user_race, {1, 1});

    // Each stage fills its own queue, so a skill found there was queued at that stage and not left
    // from an earlier one.
    skill_queue_t before;
    Battle::queue_counted_passive_skills(before, {unit.get()}, efficacy(18));
    EXPECT_TRUE(queued(before, first).empty());
    EXPECT_TRUE(queued(before, second).empty()) << "no condition, no turn count";
    EXPECT_EQ(queued(before, alternative).size(), 1u) << "no condition named: queued at once";

    ASSERT_TRUE(unit->add_condition(Info::find_conditioninf(marked), 5));
    std::vector<Info::CONDITION_ID> ended;
    // The condition is held now but no turn has passed: a count of 0 meets the threshold 0 of
    // `second` and misses the 2 of `first`.
    skill_queue_t fresh;
    Battle::queue_counted_passive_skills(fresh, {unit.get()}, efficacy(18));
    EXPECT_TRUE(queued(fresh, first).empty());
    EXPECT_EQ(queued(fresh, second).size(), 1u);

    // Two ticks bring the count to 2, which meets the threshold of `first`. The condition must
    // outlast both ticks, since a passive whose condition is gone does not queue.
    for (int turn = 0; turn < 2; ++turn) (void)unit->tick_conditions(false, ended);
    skill_queue_t later;
    Battle::queue_counted_passive_skills(later, {unit.get()}, efficacy(18));
    EXPECT_EQ(queued(later, first).size(), 1u) << "held for two turns";
}

TEST_F(AutoSkillsTest, ProposalsChooseTheHighestOrderNumber) {
    w.load();
    ASSERT_LT(order_of(first), order_of(second));
    struct case_t {
        std::vector<gameid::SKILL_ID> proposals;
        gameid::SKILL_ID expected;
    };
    // Zeros are passed over, and a list with nothing else gives 0. The position of recorded skills
    // does not matter, as `second` wins from either side. An id without a record beats those that
    // have one, and from {0x2000009A, 0x20000099} the choice is 0x20000099.
    const case_t cases[] = {
        {{}, 0},
        {{0, 0}, 0},
        {{first, 0, first}, first},
        {{first, second}, second},
        {{second, first}, second},
        {{unknown, second, first}, unknown},
        {{unknown + 1, unknown}, unknown},
    };
    for (const case_t& c : cases) EXPECT_EQ(Battle::choose_proposed_skill(c.proposals), c.expected);
}

// The chosen proposal becomes a reaction of the unit on itself, played at
// once; a unit that is down proposes nothing.
TEST_F(AutoSkillsTest, PassiveReactionsAreQueuedOnTheUnitAndPlayed) {
    constexpr gameid::RACE_ID user_race = 7;
    constexpr gameid::RACE_ID fallen_race = 9;
    for (const gameid::RACE_ID race : {user_race, fallen_race}) {
        w.world.races.push_back(race_record(race));
        // The chance of 0.0 does not stop the reaction, which is played below all the same. The
        // second row proposes 0, so the choice has to pass over an empty proposal.
        w.world.passives.push_back(auto_passive(race, 40, 0.0, self_skill));
        w.world.passives.push_back(auto_passive(race, 40, 0.0, 0));
    }
    w.load();
    // Without a battle the logic aims on its one-cell stand-in field.
    auto unit = w.world.add_human(user_race, {0, 0});
    auto fallen = w.world.add_human(fallen_race, {3, 3});
    fallen->set_down_state(1);
    auto reactions = std::make_shared<Logic::flow_shared_t>();

    EXPECT_FALSE(Battle::queue_passive_reactions(*state, {fallen.get()}, reactions, efficacy(40)));
    EXPECT_FALSE(reactions->has_scripted());

    // queue_passive_reactions plays its entry at once and leaves nothing to look at, so the
    // entry's fields are checked on a separate queue. The one argument 3 fills both `mode` and
    // `order_key`.
    Logic::flow_shared_t probe;
    Battle::push_reaction(probe, *unit, unit.get(), self_skill, 3);
    const auto entry = probe.pop_scripted();
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->unit.lock(), unit);
    EXPECT_EQ(entry->target_kind, Logic::scripted_action_t::target_kind_t::unit);
    EXPECT_EQ(entry->target_unit.lock(), unit);
    EXPECT_EQ(entry->skill, self_skill);
    EXPECT_EQ(entry->mode, 3);
    EXPECT_EQ(entry->order_key, 3);
    EXPECT_EQ(entry->ignore_range, 0);

    // Both units have the same passives, but only the standing one contributes, so there is a
    // single entry and a single push.
    ASSERT_TRUE(Battle::queue_passive_reactions(*state, {unit.get(), fallen.get()}, reactions, efficacy(40)));
    EXPECT_FALSE(reactions->has_scripted()) << "the one reaction was played";
    ASSERT_EQ(state->pushes.size(), 1u);
    EXPECT_EQ(state->pushes[0].first, Battle::event_active_motion);
    const Any::any_t* payload = Battle::event_payload(state->pushes[0].second);
    ASSERT_NE(payload, nullptr);
    // A reaction is pushed as one output pointer, not as the vector used for skills run by several
    // units; pushed_outputs would return nullptr here.
    EXPECT_NE(payload->get_if<std::shared_ptr<Logic::active_output_t>>(), nullptr);
    EXPECT_FALSE(Battle::play_next_reaction(*state, reactions)) << "an empty queue plays nothing";
}

// A human that loses two efficacy-20 passives with the same skill uses that
// skill once; a human that lost nothing is forgotten.
TEST_F(AutoSkillsTest, LostPassivesRunTheirSkillsOncePerHuman) {
    constexpr gameid::RACE_ID user_race = 7;
    w.world.races.push_back(race_record(user_race));
    w.world.passives.push_back(auto_passive(lost_holder, 20, 0.0, first));
    w.world.passives.push_back(auto_passive(lost_holder, 20, 0.0, first));
    w.world.passives.push_back(auto_passive(lost_holder, 20, 0.0, second));
    // This passive belongs to the race and is never lost. Its skill must not turn up in the
    // result, although it has the same efficacy as the lost ones.
    w.world.passives.push_back(auto_passive(user_race, 20, 0.0, alternative));
    w.world.races.push_back(race_record(9));
    w.load();
    auto loser = w.world.add_human(user_race, {1, 1});
    auto keeper = w.world.add_human(9, {3, 3});
    ASSERT_TRUE(loser->add_condition(Info::find_conditioninf(lost_holder), 5));
    ASSERT_TRUE(keeper->add_condition(Info::find_conditioninf(lost_holder), 5));
    const std::vector<Logic::unit_t*> humans{loser.get(), keeper.get()};

    Battle::lost_passive_keys_t keys;
    // The keys are a snapshot of what each human has now, and the later collection compares
    // against it. It has to be taken before the condition is removed, or there is no loss to find.
    Battle::note_lost_passive_keys(keys, humans);
    ASSERT_TRUE(loser->remove_condition(lost_holder));
    const Battle::lost_passive_skills_t skills = Battle::collect_lost_passive_skills(keys, humans);
    // Three rows vanish with the condition, two of them naming `first`. The result lists loser
    // once under `first` and once under `second`.
    EXPECT_EQ(skills, (Battle::lost_passive_skills_t{{first, {loser.get()}}, {second, {loser.get()}}}));
    EXPECT_EQ(keys.count(keeper->key()), 0u) << "nothing lost: forgotten";

    // Humans that are out use nothing.
    Battle::lost_passive_keys_t again;
    // The first half removed the condition, so it has to be back before the new snapshot. The loss
    // is then the same as before, and only the down state can empty the result.
    ASSERT_TRUE(loser->add_condition(Info::find_conditioninf(lost_holder), 5));
    Battle::note_lost_passive_keys(again, humans);
    ASSERT_TRUE(loser->remove_condition(lost_holder));
    loser->set_down_state(2);
    EXPECT_TRUE(Battle::collect_lost_passive_skills(again, humans).empty());
}

// Without the battle logic's automatic action the fixed skills say so in
// the log and push nothing.
TEST_F(AutoSkillsTest, WithoutTheLogicTheFixedSkillsReportNotBuiltYet) {
    w.load();
    auto unit = w.world.add_human(hero, {1, 1});
    // Takes out the fake that SetUp installed. The capture below must exist before the call, since
    // it is there to collect what the call logs.
    Battle::install_auto_action_logic(nullptr);
    olib_test::log_capture_t log;
    EXPECT_FALSE(Battle::run_turn_skill(*state, Battle::turn_skill::end, {unit.get()}));
    EXPECT_TRUE(state->pushes.empty());
    EXPECT_NE(log.debug_text().find(u"Not built yet: the automatic action computation"), std::u16string::npos);
}

}  // namespace

namespace {

// The shared draw: the ends never draw, and a long run at a low chance is
// broken by force.
TEST(StreakDrawTest, TheEndsAreFixedAndALowChanceIsNotRepeated) {
    // A state of its own keeps the run counts independent of what other tests have drawn.
    Battle::streak_draw_state_t state;
    EXPECT_FALSE(Battle::streak_draw(state, 0.0));
    EXPECT_FALSE(Battle::streak_draw(state, -1.0));
    EXPECT_EQ(state.streak.streak, 2) << "forced outcomes count in the run";
    // A success after two failures starts a new run, so the count goes from 2 back to 1.
    EXPECT_TRUE(Battle::streak_draw(state, 1.0));
    EXPECT_TRUE(state.streak.last);
    EXPECT_EQ(state.streak.streak, 1);

    // After a success a chance of 0.1 is forced to fail and draws nothing.
    const std::uint64_t before = state.engine.state();
    EXPECT_FALSE(Battle::streak_draw(state, 0.1));
    EXPECT_EQ(state.engine.state(), before);
    // Each call must return the same object, otherwise run lengths would not carry over from one
    // draw to the next.
    EXPECT_EQ(&Battle::process_draw_state(), &Battle::process_draw_state());
}

}  // namespace
