// Flow control between turns: the outcome judge, the decision of what
// follows a turn (the end of a decided battle, waiting reactions, the next
// unit's turn or the end of the round), the turn-order preview with its turn
// serial, and the whole battle machine going round with the stand-in turns.
#include <gtest/gtest.h>

#include "battle/menu_end_turn.h"

#include <cstdint>
#include <functional>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/battle_start.h"
#include "battle/battle_start_tables.h"
#include "battle/battle_teardown.h"
#include "battle/flow/auto_skills.h"
#include "battle/flow/event_payloads.h"
#include "battle/flow/flow_control.h"
#include "battle/flow/flow_states.h"
#include "battle/flow/state_factory.h"
#include "battle/flow/transition_table.h"
#include "battle/flow/turn_states.h"
#include "battle/hit_fixture.h"
#include "battle/logic/flow_queues.h"
#include "battle/logic/judge_outcome.h"
#include "battle/logic/turn_order.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/anger_search.h"
#include "battle/system/bookkeeping.h"
#include "battle/system/system.h"
#include "battle_data/record_fixture.h"
#include "data/terrain.h"
#include "data/unit_records.h"
#include "files/binvalue_json.h"
#include "files/bt_config.h"
#include "olib/battle_entry.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "olib/service.h"
#include "olib/unbuilt.h"
#include "script/script_vars.h"
#include "ui/test_bridge.h"

namespace {

using namespace hit_test;
namespace Battle = orvik::Battle;
namespace UI = orvik::UI;
namespace Any = orvik::Any;
using device_t = orvik::input_info::device;
using record_t = UI::TURN_ORDER_VIEWER::turn_order_record_t;
using state_ptr_t = orvik::StateMachine::internal::state_ptr_t;

// The tests put units with chosen charges on a small field and read what flow control asks for
// from the event numbers and arguments a recording machine notes. Many of them enter flow control
// with the machine frozen, so its request is noted but not granted and the state stays where it
// is. Others grant the requests and run frames until enough events have come. The battle system,
// the shared flow queue, the preview and the turn serial live outside the fixture; teardown clears
// all of these but the serial. Each battle start makes a new unit world, so units are added after
// it.
constexpr gameid::RACE_ID fast_human = 7;            // speed 100
constexpr gameid::RACE_ID fast_foe = 0x21000007;     // speed 100
// Once such units have been made and all are gone, the battle is won even with other enemies
// standing, as the judge's table shows.
constexpr gameid::RACE_ID boss_foe = 0x21000008;     // speed 100, a counted enemy
constexpr gameid::SKILL_ID self_skill = 0x20000023;  // aimed at the user's own cell

// Gives the races one common speed, so that a test settles who acts first by the charges it sets.
Info::raceinf_t speed_100(gameid::RACE_ID id, std::uint8_t flags = 0) {
    auto r = race_record(id, flags);
    r.base_value_74 = 100;
    return r;
}

// The battle's screen machine that notes every change and push asked of it,
// granted or not; while frozen it refuses them all.
class recording_machine_t : public UI::screen_machine_t {
public:
    // node_t is a virtual base, so the most derived class has to construct it; the initialiser in
    // screen_machine_t does not count here.
    recording_machine_t(const std::shared_ptr<recording_machine_t>& self, std::weak_ptr<UI::bridge_i> bridge)
        : orvik::UpdateV2::node_t(self), UI::screen_machine_t(self, std::move(bridge)) {}

    bool frozen = false;
    // Runs in step with params: params[i] belongs to events[i]. Clear both together, or the
    // indices no longer match.
    std::vector<unsigned int> events;
    std::vector<Any::any_t> params;

protected:
    bool veto_change(const state_ptr_t& current, unsigned int event, const Any::any_t& param) override {
        events.push_back(event);
        params.push_back(param);
        // While frozen the short circuit answers at once, and the base class's own veto is not
        // asked.
        return frozen || UI::screen_machine_t::veto_change(current, event, param);
    }
    bool veto_push(const state_ptr_t& current, unsigned int event, const Any::any_t& param) override {
        events.push_back(event);
        params.push_back(param);
        return frozen || UI::screen_machine_t::veto_push(current, event, param);
    }
};

// The motion of a reaction that decides the battle: it sets a defeat and
// is done at once.
class deciding_motion_t : public UI::base_ui_state_t {
public:
    deciding_motion_t(const std::shared_ptr<deciding_motion_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                      const Any::any_t& argument)
        : UI::base_ui_state_t(self, std::move(bridge), argument) {}
    // The defeat must be written before the state pops. Flow control decides again on return and
    // would otherwise find the battle undecided and go on to a turn.
    void on_start(bool, const Any::any_t&) override {
        (void)Battle::current_system()->set_outcome(Logic::outcome_defeat, 0, false);
        go_back(Any::any_t(device_t::none));
    }
};

// A running battle (not started: its own machine waits) with the speed-100
// races, and a recording machine with the battle's transitions on a test
// bridge.
class FlowControlTest : public olib_test::scene_test_t {
public:
    void SetUp() override {
        scene_test_t::SetUp();
        orvik::service::forget_reports();
        orvik::unbuilt::forget_reports();
        start_battle(R"({"0": {}})");
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        bridge = orvik::pre_shared::make_shared<ui_test::test_bridge_t>();
        bridge->battle = true;
        new_machine();
    }

    // A fresh recording machine on the bridge.
    void new_machine() {
        // The old machine is shut down while the bridge is still there. The new one starts with
        // empty event lists, so a test can count from zero again.
        if (machine) machine->shutdown(true);
        machine = orvik::pre_shared::make_shared<recording_machine_t>(std::weak_ptr<UI::bridge_i>(bridge));
        bridge->attach(*core, machine, "Battle");
        // Transitions belong to one machine, so each new one needs them registered again.
        Battle::register_transitions(*machine);
    }
    void TearDown() override {
        machine->shutdown(true);
        machine.reset();
        bridge.reset();
        core.reset();
        // This queue is global; a reaction left waiting in it would be played by the next test
        // that enters flow control.
        Battle::flow_shared.reset();
        Battle::clear_turn_order_preview();
        w.reset();
        battle_test::end_test_battles();
        files.reset();
        EraseScriptVar(Battle::outcome_variable);
        scene_test_t::TearDown();
    }

    // Starts a battle on a 6 x 6 field with the tuning document's text and
    // a fresh unit world.
    void start_battle(const char* config) {
        // May be called again within a test. It first takes down the world, the battle and the
        // records in the order TearDown uses. The screen machine is left alone, so a test that
        // needs clean event lists calls new_machine as well.
        w.reset();
        battle_test::end_test_battles();
        files.reset();
        files = std::make_unique<battle_data_test::record_fixture_t>();
        battle_test::put_battle_start_tables(*files, battle_test::plain_terrain, config);
        Battle::InstallBattleSystem();
        ASSERT_TRUE(Battle::start_battle(1, 1, false, 0, false, false, 0));
        system = Battle::current_system();
        ASSERT_NE(system, nullptr);
        EraseScriptVar(Battle::outcome_variable);
        // The world comes after the battle has started, so that units added to it join the running
        // battle.
        w = std::make_unique<hit_world_t>();
        for (const gameid::RACE_ID extra : {0, 100, 200})
            w->world.races.push_back(speed_100(fast_human + extra));
        // Fills the ids 8 to 26. The largest test uses every second id up to fast_human + 18 = 25,
        // so more units than that would need more races here.
        for (gameid::RACE_ID i = 1; i < 20; ++i) w->world.races.push_back(speed_100(fast_human + i));
        w->world.races.push_back(speed_100(fast_foe));
        w->world.races.push_back(speed_100(boss_foe, Info::race_boss));
        w->world.actives.push_back(skill_row(self_skill, Range::range_it, Range::range_it));
        // Makes the rows pushed above known. A test that pushes further races or passives has to
        // call this again before it adds units of them.
        w->load();
    }

    void step() {
        orvik::inputter::state_t s;
        s.running = true;
        s.elapsed = orvik::core::core_t::step_seconds;
        // Walks the test's core first and then the battle's own container. This differs from
        // frame(), which walks just the current container and also gives the nodes input time.
        core->advancers().walk_sorted(s);
        system->advancer_container().walk_sorted(s);
    }

    // Enters flow control with the argument while every request is refused,
    // so that what it asks for is only noted.
    std::shared_ptr<Battle::flow_control_state_t> enter_flow_control(
        const Any::any_t& argument = Battle::make_event_argument(device_t::pad, Any::any_t())) {
        recording_machine_t* const owner = machine.get();
        // Frozen before the state is made, because flow control may ask for its next event as soon
        // as it starts. It is lifted after one step, so a test that goes on using the state has to
        // freeze the machine again.
        machine->frozen = true;
        machine->initialize<Battle::flow_control_state_t>(
            [owner](const Any::any_t& a) -> state_ptr_t {
                return Battle::make_state<Battle::flow_control_state_t>(owner->entity(), a);
            },
            argument);
        step();
        machine->frozen = false;
        // Gives null if something other than flow control is current; the callers that need the
        // state check for that.
        return std::dynamic_pointer_cast<Battle::flow_control_state_t>(machine->current_state());
    }

    // One frame of the battle: every node of the current advancer container
    // steps once.
    static void frame() {
        orvik::inputter::state_t s;
        s.running = true;
        s.top = true;
        s.elapsed = orvik::core::core_t::step_seconds;
        s.input_elapsed = s.elapsed;  // the motions' waits run on game time
        orvik::UpdateV2::current_advancer_container()->walk_sorted(s);
    }

    // The preview mixes unit entries with entries for the rounds between them. This keeps the
    // units in their order, so index 0 is the one acting next.
    static std::vector<record_t> unit_records(const std::vector<record_t>& records) {
        std::vector<record_t> units;
        for (const record_t& r : records)
            if (r.kind == record_t::unit) units.push_back(r);
        return units;
    }

    std::unique_ptr<battle_data_test::record_fixture_t> files;
    // Not owned. It is set again at every battle start and must not be used between the end of one
    // battle and the start of the next.
    Battle::system_t* system = nullptr;
    std::unique_ptr<hit_world_t> w;
    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<recording_machine_t> machine;
};

// --- the outcome judge ---------------------------------------------------------------

TEST(JudgeOutcomeTest, WithoutABattleNothingIsDecided) {
    // This test has no fixture, so a battle left by an earlier test is ended by hand.
    battle_test::end_test_battles();
    EXPECT_EQ(Logic::judge_outcome(), Logic::outcome_undecided);
}

TEST_F(FlowControlTest, TheJudgeDecidesFromTheUnitsOnTheField) {
    struct case_t {
        const char* name;
        // Runs on a fresh battle with no units, so whatever a case does not add is missing from
        // the field. That is how the cases without an enemy or without a player come about.
        std::function<void(FlowControlTest&)> arrange;
        std::int32_t expected;
    };
    const case_t cases[] = {
        {"players and enemies on the field",
         [](FlowControlTest& t) {
             (void)t.w->world.add_human(fast_human, {0, 0});
             (void)t.w->world.add_enemy(fast_foe, {3, 3});
         },
         Logic::outcome_undecided},
        {"no enemy left", [](FlowControlTest& t) { (void)t.w->world.add_human(fast_human, {0, 0}); },
         Logic::outcome_victory},
        {"no player left", [](FlowControlTest& t) { (void)t.w->world.add_enemy(fast_foe, {3, 3}); },
         Logic::outcome_defeat},
        {"a downed human under an enemy",
         [](FlowControlTest& t) {
             // The human lies on the enemy's cell. That alone loses the battle, although a second
             // human stands at (0, 0).
             t.w->world.add_human(fast_human, {2, 2})->set_down_state(1);
             (void)t.w->world.add_human(fast_human + 100, {0, 0});
             (void)t.w->world.add_enemy(fast_foe, {2, 2});
         },
         Logic::outcome_defeat},
        {"a downed human on a free cell",
         [](FlowControlTest& t) {
             // No enemy shares the cell this time, so the battle goes on even though the sole
             // human is down.
             t.w->world.add_human(fast_human, {2, 2})->set_down_state(1);
             (void)t.w->world.add_enemy(fast_foe, {3, 3});
         },
         Logic::outcome_undecided},
        {"counted enemies made and all gone, others left",
         [](FlowControlTest& t) {
             (void)t.w->world.add_human(fast_human, {0, 0});
             (void)t.w->world.add_enemy(boss_foe, {4, 4})->suicide();  // counted, then gone
             (void)t.w->world.add_enemy(fast_foe, {3, 3});
         },
         Logic::outcome_victory},
        {"a counted enemy still up",
         [](FlowControlTest& t) {
             (void)t.w->world.add_human(fast_human, {0, 0});
             (void)t.w->world.add_enemy(boss_foe, {4, 4});
         },
         Logic::outcome_undecided},
        {"an outcome already decided",
         [](FlowControlTest& t) {
             (void)t.system->set_outcome(7, 0, false);
             (void)t.w->world.add_human(fast_human, {0, 0});
         },
         7},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        start_battle(R"({"0": {}})");
        // An ASSERT that fails in start_battle leaves just that function, so the test has to look
        // for the failure itself before it uses the system.
        if (HasFatalFailure()) return;
        c.arrange(*this);
        // In the last case a lone human would mean a victory, but the 7 set before is returned as
        // it is: a decided outcome is not judged again.
        const std::int32_t outcome = Logic::judge_outcome();
        EXPECT_EQ(outcome, c.expected);
        EXPECT_EQ(system->outcome(), c.expected) << "a decided outcome is written, an undecided one is not";
        EXPECT_EQ(system->outcome_flag(), 0);
    }
}

TEST_F(FlowControlTest, InScriptModeTheJudgeDecidesNothing) {
    // Repeats the start by hand, because start_battle passes 0 as the last argument and script
    // mode needs 1. The record files of the setup stay in use.
    w.reset();
    battle_test::end_test_battles();
    Battle::InstallBattleSystem();
    // Marks the tuning table to be read again for the battle started next.
    orvik::btConfig::table().set_needs_load();
    ASSERT_TRUE(Battle::start_battle(1, 1, false, 0, false, false, 1));
    system = Battle::current_system();
    ASSERT_NE(system, nullptr);
    w = std::make_unique<hit_world_t>();
    // No units are added. In an ordinary battle an empty field ends the battle, so an undecided
    // result here can come from script mode alone.
    w->load();
    EXPECT_EQ(Logic::judge_outcome(), Logic::outcome_undecided) << "no player and no enemy, yet nothing is decided";
    EXPECT_EQ(system->outcome(), 0);
}

// --- the decision between turns -----------------------------------------------------

// A decided battle ends before any trigger, reaction or prediction.
TEST_F(FlowControlTest, ADecidedBattleEndsBeforeAnythingElse) {
    auto human = w->world.add_human(fast_human, {0, 0});
    // Set beforehand so that the test can see it cleared: ending the battle must leave neither an
    // acting unit nor a turn id.
    system->set_acting_unit(human);
    Battle::flow_shared = std::make_shared<Logic::flow_shared_t>();
    Battle::push_reaction(*Battle::flow_shared, *human, human.get(), self_skill, 1);  // no enemy: a victory
    enter_flow_control();

    ASSERT_EQ(machine->events, (std::vector<unsigned int>{109}));
    // The end of the battle carries no argument, unlike the turn event 104 and the round event
    // 108, which carry a device and a payload.
    EXPECT_TRUE(machine->params[0].empty());
    EXPECT_EQ(Battle::flow_shared->scripted_count(), 1u) << "the reaction was not played";
    EXPECT_FALSE(system->has_turn_order_viewer());
    EXPECT_FALSE(Battle::turn_order_preview().has_value());
    EXPECT_EQ(system->acting_unit(), nullptr);
    EXPECT_EQ(system->current_turn_id(), nullptr);
}

// A unit at exactly 100.0 takes its turn; at 99.99 the round ends.
TEST_F(FlowControlTest, AFullChargeStartsTheTurnAndAShortOneEndsTheRound) {
    auto human = w->world.add_human(fast_human, {0, 0});
    auto foe_unit = w->world.add_enemy(fast_foe, {3, 3});
    ASSERT_TRUE(Logic::takes_turns(*human)) << "the units join the battle's charging";
    human->charge = 100.0;
    foe_unit->charge = 50.0;
    // The human's charge of 100.0 is just enough while the enemy's 50.0 is not, so the choice does
    // not hang on the order in which the units were added.
    enter_flow_control();

    ASSERT_EQ(machine->events, (std::vector<unsigned int>{104}));
    const auto* argument = machine->params[0].get_if<Battle::event_argument_t>();
    ASSERT_NE(argument, nullptr);
    EXPECT_EQ(argument->first, device_t::pad) << "the device of flow control's own argument";
    const auto* unit = argument->second.get_if<std::shared_ptr<Logic::unit_t>>();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->get(), human.get());
    EXPECT_EQ(system->acting_unit(), human);
    EXPECT_NE(system->current_turn_id(), nullptr) << "a player's turn has its face record";
    // Starting the turn costs the full charge: 100.0 - 100.0 = 0.
    EXPECT_EQ(human->charge, 0.0) << "the turn is taken from the charge";
    EXPECT_TRUE(system->has_turn_order_viewer());
    ASSERT_TRUE(Battle::flow_shared) << "the first pass makes the shared queue";
    // The held viewer takes the preview at its next step.
    frame();
    EXPECT_FALSE(Battle::turn_order_preview().has_value());
    const auto viewer = UI::TURN_ORDER_VIEWER::get_turn_order_viewer();
    const auto* acting = dynamic_cast<const UI::TURN_ORDER_VIEWER::turn_order_viewer_t::unit_t*>(
        viewer->acting_entry().get());
    ASSERT_NE(acting, nullptr);
    EXPECT_EQ(acting->unit_key, static_cast<std::int32_t>(human->key()));

    // Fresh event lists on the same battle. The acting unit and turn id of the first pass are
    // still set, so the second pass has to clear them.
    new_machine();
    human->charge = 99.99;
    enter_flow_control(Any::any_t());
    ASSERT_EQ(machine->events, (std::vector<unsigned int>{108}));
    argument = machine->params[0].get_if<Battle::event_argument_t>();
    ASSERT_NE(argument, nullptr);
    // Flow control got an empty argument, so there is no device to hand on and the event carries
    // number 1 instead.
    EXPECT_EQ(static_cast<std::int32_t>(argument->first), 1);
    EXPECT_TRUE(argument->second.holds<Battle::for_round>());
    EXPECT_EQ(system->acting_unit(), nullptr);
    EXPECT_EQ(system->current_turn_id(), nullptr);
    // A unit that falls short keeps its charge for the next round; nothing is taken off when no
    // turn starts.
    EXPECT_EQ(human->charge, 99.99);
}

// When the motion of a reaction pops back, flow control decides again from
// the start: a reaction that decided the battle ends it.
TEST_F(FlowControlTest, AReactionThatDecidesTheBattleEndsItBeforeTheNextTurn) {
    auto human = w->world.add_human(fast_human, {0, 0});
    (void)w->world.add_enemy(fast_foe, {5, 5});
    // With a full charge the human would get event 104 if the decision after the reaction did not
    // look at the outcome first.
    human->charge = 100.0;
    Battle::flow_shared = std::make_shared<Logic::flow_shared_t>();
    Battle::push_reaction(*Battle::flow_shared, *human, human.get(), self_skill, 1);
    // A bare pointer, because the machine stores the factory registered with it; a shared pointer
    // in there would make the machine own itself.
    recording_machine_t* const owner = machine.get();
    // Comes after the battle's own transitions, so that this event leads from flow control to the
    // test's motion.
    machine->register_transition<Battle::flow_control_state_t, deciding_motion_t>(
        Battle::event_active_motion, [owner](const Any::any_t& a) -> state_ptr_t {
            return Battle::make_state<deciding_motion_t>(owner->entity(), a);
        });
    machine->initialize<Battle::flow_control_state_t>(
        [owner](const Any::any_t& a) -> state_ptr_t {
            return Battle::make_state<Battle::flow_control_state_t>(owner->entity(), a);
        },
        Any::any_t());
    // Enough steps for the push of the motion, its pop and the second decision.
    for (int n = 0; n < 10; ++n) step();
    // What follows 109 is the battle's end's own (its waits and pages).
    ASSERT_GE(machine->events.size(), 2u);
    EXPECT_EQ(std::vector<unsigned int>(machine->events.begin(), machine->events.begin() + 2),
              (std::vector<unsigned int>{Battle::event_active_motion, 109}));
    EXPECT_EQ(human->charge, 100.0) << "no turn was taken";
}

TEST_F(FlowControlTest, WithoutUnitsTheBattleEnds) {
    enter_flow_control();
    EXPECT_EQ(machine->events, (std::vector<unsigned int>{109}));
}

// Reactions wait in the order of their keys, equal keys in the order they
// were queued; one whose unit has gone is dropped.
TEST_F(FlowControlTest, ReactionsPlayBySmallerKeyFirstAndEqualKeysInQueueOrder) {
    auto first = w->world.add_human(fast_human, {0, 0});
    auto second = w->world.add_human(fast_human + 100, {1, 1});
    auto gone = w->world.add_human(fast_human + 200, {2, 2});
    (void)w->world.add_enemy(fast_foe, {5, 5});
    auto shared = std::make_shared<Logic::flow_shared_t>();
    // The keys go in as 2, 5, 5, 1. They come out as 1, then 2, which is dropped as its unit is
    // gone, then the first 5, and the second 5 is left over.
    Battle::push_reaction(*shared, *gone, gone.get(), self_skill, 2);
    Battle::push_reaction(*shared, *first, first.get(), self_skill, 5);
    Battle::push_reaction(*shared, *second, second.get(), self_skill, 5);
    Battle::push_reaction(*shared, *first, first.get(), self_skill, 1);
    (void)gone->suicide();
    std::erase(w->world.units, gone);
    // The world's list and this pointer both hold the unit. The weak pointer in the reaction
    // expires once both have let go, and that is what makes the reaction drop out.
    gone.reset();

    // Needed for a live state to push from. Flow control works on the global queue, not on the
    // local one, so the four reactions above are untouched.
    enter_flow_control();
    machine->events.clear();
    machine->params.clear();
    const auto state = std::dynamic_pointer_cast<UI::base_ui_state_t>(machine->current_state());
    ASSERT_NE(state, nullptr);
    machine->frozen = true;  // the pushes are only noted
    std::vector<bool> progress;
    // Notes true before a reaction is tried and false once the run is over, so the number of true
    // values is the number of attempts.
    const Battle::reaction_progress_t note = [&progress](bool trying) { progress.push_back(trying); };

    // Key 1 first.
    ASSERT_TRUE(Battle::run_pending_reactions(shared, *state, Battle::make_event_argument(device_t::key, {}),
                                              nullptr, note));
    ASSERT_EQ(machine->events, (std::vector<unsigned int>{Battle::event_active_motion}));
    const auto* argument = machine->params[0].get_if<Battle::event_argument_t>();
    ASSERT_NE(argument, nullptr);
    EXPECT_EQ(argument->first, device_t::key);
    EXPECT_TRUE(argument->second.holds<std::shared_ptr<Logic::active_output_t>>());
    EXPECT_EQ(progress, (std::vector<bool>{true, false}));

    // Then key 2, whose unit is gone: dropped, and the first of the two
    // key-5 reactions plays.
    progress.clear();
    ASSERT_TRUE(Battle::run_pending_reactions(shared, *state, Any::any_t(), nullptr, note));
    // Two attempts in one call: the reaction without a unit is passed over and the loop goes
    // straight on to the next, so a lost unit does not cost a turn of flow control.
    EXPECT_EQ(progress, (std::vector<bool>{true, true, false}));
    ASSERT_EQ(shared->scripted_count(), 1u);
    const auto last = shared->pop_scripted();
    EXPECT_EQ(last->unit.lock(), second) << "equal keys keep their order";
}

// The follow-up requests an action leaves join the waiting reactions ahead
// of keyed ones; with nothing waiting nothing is pushed.
TEST_F(FlowControlTest, FollowUpRequestsJoinTheReactions) {
    auto human = w->world.add_human(fast_human, {0, 0});
    (void)w->world.add_enemy(fast_foe, {5, 5});
    auto shared = std::make_shared<Logic::flow_shared_t>();
    enter_flow_control();
    machine->events.clear();
    const auto state = std::dynamic_pointer_cast<UI::base_ui_state_t>(machine->current_state());
    ASSERT_NE(state, nullptr);
    machine->frozen = true;  // the pushes are only noted
    // An empty queue answers false, which tells the caller that nothing was pushed and it may go
    // on; the callback may be null.
    EXPECT_FALSE(Battle::run_pending_reactions(shared, *state, Any::any_t(), nullptr, nullptr));
    EXPECT_TRUE(machine->events.empty());

    // It is put in the queue all the same, and the count of 1 at the end shows that it was not
    // reached.
    Battle::push_reaction(*shared, *human, human.get(), 0x20000099, 3);  // no record: refused
    Logic::follow_up_request_t request;
    request.unit = human;
    request.target_unit = human;
    request.skill = self_skill;
    shared->request(request);
    ASSERT_TRUE(Battle::run_pending_reactions(shared, *state, Any::any_t(), nullptr, nullptr));
    // The request has left its own list: it was moved among the waiting reactions before the first
    // of them was chosen.
    EXPECT_TRUE(shared->follow_ups().empty());
    EXPECT_EQ(shared->scripted_count(), 1u) << "the request played first; the keyed reaction waits";
}

// Between turns an angry unit takes its extra action: a player-side unit
// its skill, an enemy the other; the search's token stays on the queue.
TEST_F(FlowControlTest, TheNextFollowUpIsTheAngryUnitWithItsSkill) {
    w->world.races.push_back(race_record(fast_human + 50, Logic::race_flag_anger));
    w->world.races.push_back(race_record(fast_foe + 50, Logic::race_flag_anger));
    // Loaded again, because the setup's load came before these two races were pushed.
    w->load();
    auto human = w->world.add_human(fast_human + 50, {0, 0});
    auto foe_unit = w->world.add_enemy(fast_foe + 50, {5, 5});
    Logic::flow_shared_t shared;
    EXPECT_FALSE(Logic::next_follow_up(shared).has_value()) << "no links: nobody is angry";

    // Both groups are linked under the same number. Without these links the flag on the races has
    // no effect, as the question above shows.
    system->link_units(Logic::anger_group_humans, 77);
    system->link_units(Logic::anger_group_enemies, 77);
    auto follow_up = Logic::next_follow_up(shared);
    ASSERT_TRUE(follow_up.has_value());
    EXPECT_EQ(follow_up->unit, human);
    EXPECT_EQ(follow_up->skill, Logic::anger_skill_player_side);
    EXPECT_NE(shared.anger_token, nullptr);
    // The token kept from the first question lets the search go on behind the human, so the enemy
    // is found and not the human a second time.
    follow_up = Logic::next_follow_up(shared);
    ASSERT_TRUE(follow_up.has_value());
    EXPECT_EQ(follow_up->unit, foe_unit);
    EXPECT_EQ(follow_up->skill, Logic::anger_skill_other);
    EXPECT_FALSE(Logic::next_follow_up(shared).has_value());
    // The search has come to its end and lets go of the token.
    EXPECT_EQ(shared.anger_token, nullptr);
}

// With nobody angry, a unit whose passive watches units leave the field
// takes its skill once some have left since the flow last asked.
TEST_F(FlowControlTest, TheNextFollowUpIsTheWatchersSkillOnceUnitsLeft) {
    constexpr gameid::RACE_ID watcher = fast_foe + 60;
    constexpr std::int32_t watching = 0x28300062;
    w->world.races.push_back(race_record(watcher));
    // The record joins the trigger with the skill to be used, so the expected follow-up below is
    // self_skill.
    w->world.passives.push_back(passive_record(watching, EFFICACY_ID::on_leaving_field, self_skill));
    give_abilities(w->world, watcher, watching);
    w->load();
    auto guard = w->world.add_enemy(watcher, {5, 5});
    std::shared_ptr<Logic::unit_t> gone = w->world.add_enemy(fast_foe, {4, 4});
    Logic::flow_shared_t shared;
    // Must be asked before the unit leaves: this question sets the number that later departures
    // are measured against.
    EXPECT_FALSE(Logic::next_follow_up(shared).has_value()) << "the first question only counts";
    (void)gone->suicide();
    // The unit has to go from the world's list as well as from the local pointer, or it would
    // still exist after its exit.
    std::erase(w->world.units, gone);
    gone.reset();
    const auto follow_up = Logic::next_follow_up(shared);
    ASSERT_TRUE(follow_up.has_value());
    EXPECT_EQ(follow_up->unit, guard);
    EXPECT_EQ(follow_up->skill, self_skill);
    // One departure gives one action. Asked again with nobody else gone, the flow has nothing to
    // add.
    EXPECT_FALSE(Logic::next_follow_up(shared).has_value());
}

// --- the whole machine -----------------------------------------------------------------

// Two players and two enemies of speed 100 go through the battle's own
// states from its first state: the round starts, flow control starts each
// unit's turn, the stand-in turns end at once, and once everybody has acted
// the round ends and the next begins. With a charge step of 2.0 in round 1
// every unit acts twice in it.
TEST_F(FlowControlTest, TheMachineGoesRoundTheTurnsOfARound) {
    // This variable hides the fixture's step() inside the loop, so the frames below are run with
    // frame().
    for (const double step : {1.0, 2.0}) {
        SCOPED_TRACE(step);
        start_battle(step == 1.0 ? R"({"0": {}})" : R"({"0": {"64": 2.0}})");
        if (HasFatalFailure()) return;
        new_machine();
        // These two values live outside the battle, so what an earlier turn left in them must not
        // delay the first turn here.
        Battle::turn_voice_gate() = std::nan("");
        Battle::pending_turn_wait() = 0.0;
        std::vector<std::shared_ptr<Logic::unit_t>> units{
            w->world.add_human(fast_human, {0, 0}), w->world.add_human(fast_human + 1, {1, 0}),
            w->world.add_enemy(fast_foe, {4, 4}), w->world.add_enemy(fast_foe, {5, 5})};
        // A reaction waits: its motion plays before the first turn and pops.
        Battle::flow_shared = std::make_shared<Logic::flow_shared_t>();
        Battle::push_reaction(*Battle::flow_shared, *units[0], units[0].get(), self_skill, 1);
        recording_machine_t* const owner = machine.get();
        machine->initialize<Battle::begin_battle_state_t>(
            [owner](const Any::any_t& a) -> state_ptr_t {
                return Battle::make_state<Battle::begin_battle_state_t>(owner->entity(), a);
            },
            Any::any_t());
        // Until the second round has begun.
        const auto round_starts = [this] { return std::count(machine->events.begin(), machine->events.end(), 102u); };
        // The limit of 2000 frames turns a machine that got stuck into a failed check below
        // instead of an endless loop.
        for (int n = 0; n < 2000 && round_starts() < 2; ++n) {
            frame();
            // The players' turns end at their unit menu.
            (void)battle_test::end_turn_from_menu(machine->current_state());
        }
        ASSERT_EQ(round_starts(), 2);

        // The turn events: 102, 103, then (104, 105 or 106, 107, 103) per
        // turn, then 108, 102.
        std::vector<unsigned int> turns;
        // Keeps the turn events alone; what the menus and motions ask for lies outside 102 to 109
        // and would upset the fixed pattern.
        for (const unsigned int e : machine->events)
            if (e >= 102 && e <= 109) turns.push_back(e);
        const auto motion = std::find(machine->events.begin(), machine->events.end(), Battle::event_active_motion);
        ASSERT_NE(motion, machine->events.end());
        // Index 2 follows 102 and 103, so the waiting reaction came before any 104.
        EXPECT_EQ(motion - machine->events.begin(), 2) << "the reaction's motion, right after flow control began";
        EXPECT_EQ(std::count(machine->events.begin(), machine->events.end(), Battle::event_active_motion), 1);
        const std::size_t turn_count = units.size() * static_cast<std::size_t>(step);
        // Two events open the round, each turn adds four and two close it. Four units acting once
        // give 2 + 16 + 2 = 20, acting twice 2 + 32 + 2 = 36.
        ASSERT_EQ(turns.size(), 2 + 4 * turn_count + 2) << ::testing::PrintToString(machine->events);
        EXPECT_EQ(turns[0], 102u);
        EXPECT_EQ(turns[1], 103u);
        std::map<Logic::unit_t*, int> acted;
        std::size_t param_index = 0;
        for (std::size_t t = 0; t < turn_count; ++t) {
            // Skips the two opening events: turn 0 starts at index 2, turn 1 at 6, turn 3 at 14.
            const std::size_t at = 2 + 4 * t;
            EXPECT_EQ(turns[at], 104u) << at;
            EXPECT_TRUE(turns[at + 1] == 105u || turns[at + 1] == 106u) << at;
            EXPECT_EQ(turns[at + 2], 107u) << at;
            EXPECT_EQ(turns[at + 3], 103u) << at;
        }
        // Goes over the full event list and not the filtered one, because just the full list
        // shares its indices with params.
        for (std::size_t i = 0; i < machine->events.size(); ++i) {
            if (machine->events[i] != 104u) continue;
            const Any::any_t* payload = Battle::event_payload(machine->params[i]);
            ASSERT_NE(payload, nullptr);
            const auto* unit = payload->get_if<std::shared_ptr<Logic::unit_t>>();
            ASSERT_NE(unit, nullptr);
            ++acted[unit->get()];
            ++param_index;
        }
        EXPECT_EQ(param_index, turn_count);
        // The total alone would not do: one unit could have acted twice and another not at all.
        for (const auto& unit : units) EXPECT_EQ(acted[unit.get()], static_cast<int>(step)) << unit->key();
        EXPECT_EQ(turns[turns.size() - 2], 108u);
        EXPECT_EQ(turns.back(), 102u);
        EXPECT_EQ(std::count(machine->events.begin(), machine->events.end(), 109u), 0);
        // Shut down here, while its battle still runs. In the next pass new_machine would do it
        // too, but after start_battle had already ended that battle.
        machine->shutdown(true);
    }
}

// --- the turn order -------------------------------------------------------------------

TEST(PredictionLengthTest, AtLeastThirtyElseTwicePerUnit) {
    // The limit lies at 15 units, where twice the number is just 30; from 16 on the doubled number
    // is larger and wins.
    const std::pair<std::size_t, std::int32_t> cases[] = {{0, 30}, {1, 30}, {10, 30}, {15, 30}, {16, 32}, {20, 40}};
    for (const auto& [units, length] : cases) EXPECT_EQ(Battle::prediction_length(units), length) << units;
}

TEST_F(FlowControlTest, TheNextActorPostsThePredictionWithTheTurnSerial) {
    struct case_t {
        int units;
        std::size_t unit_entries;
    };
    // One case on each side of the minimum: 10 units would give 20 and are raised to 30, while 20
    // units give 40.
    for (const case_t c : {case_t{10, 30}, case_t{20, 40}}) {
        SCOPED_TRACE(c.units);
        start_battle(R"({"0": {}})");
        if (HasFatalFailure()) return;
        std::vector<std::shared_ptr<Logic::unit_t>> units;
        for (int i = 0; i < c.units; ++i) {
            // Fills the field row by row, six to a row, so that no two units share a cell: unit 7
            // goes to (1, 1), unit 19 to (1, 3).
            const Logic::cell_t cell{i % 6, i / 6};
            if (i % 2 == 0)
                units.push_back(w->world.add_human(fast_human + static_cast<gameid::RACE_ID>(i), cell));
            else
                units.push_back(w->world.add_enemy(fast_foe, cell));
        }
        // An odd index is an enemy, which is why the first record is expected on side 1. With the
        // others uncharged it is the one ready unit.
        units[3]->charge = 100.0;
        // A set value makes the result exact: the chosen turn gets 41 + 1 = 42.
        Battle::set_turn_serial(41);
        const auto [unit, ready] = Battle::next_actor(nullptr);
        EXPECT_EQ(unit, units[3].get());
        EXPECT_TRUE(ready);
        EXPECT_EQ(Battle::turn_serial(), 42u);
        ASSERT_TRUE(Battle::turn_order_preview().has_value());
        EXPECT_TRUE(Battle::turn_order_preview()->acting);
        const std::vector<record_t> records = unit_records(Battle::turn_order_preview()->records);
        ASSERT_EQ(records.size(), c.unit_entries);
        EXPECT_EQ(records[0].key, static_cast<std::int32_t>(units[3]->key()));
        EXPECT_EQ(records[0].sequence, 42);
        EXPECT_EQ(records[0].side, 1) << "the enemy flag";
        // A predicted turn has no serial yet and carries 0. Serials start at 1 even after a wrap,
        // so 0 cannot be mistaken for a real turn.
        for (std::size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i].sequence, 0) << i;
        ASSERT_NE(Battle::turn_order_preview()->records.size(), records.size()) << "round entries between rounds";
    }
}

// Asked again after an action, the unit that has just acted is ready and
// the serial stays; the serial wraps to 1, never 0, and lives on across
// battles.
TEST_F(FlowControlTest, TheTurnSerialCountsOnAcrossBattlesAndWrapsToOne) {
    auto human = w->world.add_human(fast_human, {0, 0});
    human->charge = 0.0;
    // Counting up from the largest value gives 0, which is skipped, so the next serial is 1.
    Battle::set_turn_serial(std::numeric_limits<std::uint32_t>::max());
    auto [unit, ready] = Battle::next_actor(nullptr);
    EXPECT_EQ(unit, human.get());
    // With a charge of 0 the unit is next in line but cannot act yet; the serial counts on all the
    // same.
    EXPECT_FALSE(ready);
    EXPECT_EQ(Battle::turn_serial(), 1u);

    // Naming the unit that has just acted makes it ready whatever its charge, and its turn goes on
    // under the same serial.
    std::tie(unit, ready) = Battle::next_actor(human.get());
    EXPECT_TRUE(ready) << "the unit that has just acted";
    EXPECT_EQ(Battle::turn_serial(), 1u);

    // Lets go of the unit before start_battle takes down the world it belongs to.
    human.reset();
    start_battle(R"({"0": {}})");
    ASSERT_FALSE(Battle::turn_order_preview().has_value()) << "the battle's teardown clears the preview";
    (void)w->world.add_human(fast_human, {0, 0});
    (void)Battle::next_actor(nullptr);
    // The new battle goes on from the old one's 1; starting a battle does not reset the serial.
    EXPECT_EQ(Battle::turn_serial(), 2u);
}

TEST_F(FlowControlTest, ScriptedActionsSortByKeyAndKeepTheOrderOfEqualKeys) {
    Logic::flow_shared_t shared;
    // Tags 0 to 4 get these keys. Sorted, key 0 gives tag 3, key 3 tags 1 and 4, key 4 tags 0 and
    // 2, so the sort has to be stable.
    const std::int32_t keys[] = {4, 3, 4, 0, 3};
    for (std::int32_t i = 0; i < 5; ++i) {
        Logic::scripted_action_t action;
        action.order_key = keys[i];
        action.mode = i;  // the tag of the action
        shared.push_scripted(action);
    }
    shared.sort_scripted_by_order_key();
    std::vector<std::int32_t> tags;
    while (auto action = shared.pop_scripted()) tags.push_back(action->mode);
    EXPECT_EQ(tags, (std::vector<std::int32_t>{3, 1, 4, 0, 2}));
}

}  // namespace
