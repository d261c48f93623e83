// The enemy turn: the end of a decided battle, the end of a turn in which
// nothing was possible, rousing dormant enemies, executing decisions with
// their first-action marks and slowed moves, a whole turn of walks and a
// strike, the move serial, and seeded decisions replayed.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <typeinfo>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/ai/ai_random.h"
#include "battle/ai/behaviours.h"
#include "battle/battle_start.h"
#include "battle/battle_start_tables.h"
#include "battle/battle_teardown.h"
#include "battle/flow/enemy_turn.h"
#include "battle/flow/event_payloads.h"
#include "battle/flow/flow_control.h"
#include "battle/flow/state_factory.h"
#include "battle/flow/transition_table.h"
#include "battle/hit_fixture.h"
#include "battle/logic/action_input.h"
#include "battle/logic/active_output.h"
#include "battle/logic/judge_outcome.h"
#include "battle/logic/move_computer.h"
#include "battle/logic/reimyaku.h"
#include "battle/logic/unit.h"
#include "battle/system/bookkeeping.h"
#include "battle/system/system.h"
#include "battle_data/record_fixture.h"
#include "data/terrain.h"
#include "data/unit_records.h"
#include "files/binvalue_json.h"
#include "files/bt_config.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "olib/unbuilt.h"
#include "script/script_vars.h"
#include "ui/test_bridge.h"

namespace {

using namespace hit_test;
namespace Battle = orvik::Battle;
namespace UI = orvik::UI;
namespace Any = orvik::Any;
using device_t = orvik::input_info::device;
using state_ptr_t = orvik::StateMachine::internal::state_ptr_t;
using EFFICACY_ID = Info::Passive::EFFICACY_ID;

constexpr gameid::RACE_ID walker = 0x21000031;  // an enemy with the poke as its normal attack
constexpr gameid::RACE_ID leader = 0x21000032;  // the same, boss-class
constexpr gameid::RACE_ID idle = 0x21000033;    // cannot walk, no normal attack
constexpr gameid::RACE_ID paired = 0x21000034;  // the walker with a second walk per turn
constexpr gameid::RACE_ID gifted = 0x21000035;  // holds the four skills that bring behaviours

// The skills behind the four behaviours: hakkou, and one record each of
// effect kinds 16 (call), 10 (random warp) and 11 (swap with a friend).
constexpr gameid::SKILL_ID call_skill = 0x20000061;
constexpr gameid::SKILL_ID warp_skill = 0x20000062;
constexpr gameid::SKILL_ID swap_skill = 0x20000063;

// An 8 x 8 field cut in two by a wall of cells without ground at column 4:
// nothing on one side reaches the other.
constexpr const char* walled_terrain = R"({"1": ["plain", [8, 8], [], [], [],
    [4, 0, 4, 1, 4, 2, 4, 3, 4, 4, 4, 5, 4, 6, 4, 7]]})";

// The battle's screen machine that notes every change and push asked of
// it, granted or not; while frozen it refuses them all.
class recording_machine_t : public UI::screen_machine_t {
public:
    recording_machine_t(const std::shared_ptr<recording_machine_t>& self, std::weak_ptr<UI::bridge_i> bridge)
        : orvik::UpdateV2::node_t(self), UI::screen_machine_t(self, std::move(bridge)) {}

    bool frozen = false;
    std::vector<unsigned int> events;
    std::vector<Any::any_t> params;

    // The first-action flags of the pushed outputs as they were pushed (the
    // motion states clear them when they play).
    std::vector<std::uint8_t> first_flags;

    std::size_t count(unsigned int event) const { return static_cast<std::size_t>(std::count(events.begin(), events.end(), event)); }

protected:
    void note_first_action(const Any::any_t& param) {
        const Any::any_t* payload = Battle::event_payload(param);
        if (!payload) return;
        if (const auto* move = payload->get_if<std::shared_ptr<Logic::move_output_t>>())
            if (*move) first_flags.push_back((*move)->ai_mark);
        if (const auto* active = payload->get_if<std::shared_ptr<Logic::active_output_t>>())
            if (*active) first_flags.push_back((*active)->first_action);
    }

    bool veto_change(const state_ptr_t& current, unsigned int event, const Any::any_t& param) override {
        events.push_back(event);
        params.push_back(param);
        return frozen || UI::screen_machine_t::veto_change(current, event, param);
    }
    bool veto_push(const state_ptr_t& current, unsigned int event, const Any::any_t& param) override {
        events.push_back(event);
        params.push_back(param);
        note_first_action(param);
        return frozen || UI::screen_machine_t::veto_push(current, event, param);
    }
};

// A running battle on the walled field (its own machine waits) with the
// races above, and a recording machine with the battle's transitions.
class EnemyTurnTest : public olib_test::scene_test_t {
public:
    void SetUp() override {
        scene_test_t::SetUp();
        orvik::unbuilt::forget_reports();
        files = std::make_unique<battle_data_test::record_fixture_t>();
        battle_test::put_battle_start_tables(*files, walled_terrain);
        Battle::InstallBattleSystem();
        ASSERT_TRUE(Battle::start_battle(1, 1, false, 0, false, false, 0));
        system = Battle::current_system();
        ASSERT_NE(system, nullptr);
        EraseScriptVar(Battle::outcome_variable);
        Battle::flow_shared = std::make_shared<Logic::flow_shared_t>();

        w = std::make_unique<hit_world_t>();
        w->world.races.push_back(race_record(walker));
        w->world.races.push_back(race_record(leader, Info::race_boss));
        w->world.races.push_back(race_record(paired));
        auto still = race_record(idle);
        still.move_land = 0;
        still.move_water = 0;
        w->world.races.push_back(still);
        w->world.races.push_back(race_record(gifted));
        w->world.races.push_back(race_record(7));
        for (const gameid::RACE_ID race : {walker, leader, paired}) w->world.masters.push_back(master_record(race, poke));
        w->world.masters.push_back(master_record(gifted, poke));
        const std::pair<gameid::SKILL_ID, std::int32_t> behaviour_skills[] = {
            {Battle::plan_ids::hakkou, 0}, {call_skill, 16}, {warp_skill, 10}, {swap_skill, 11}};
        std::size_t slot = 0;
        for (const auto& [id, kind] : behaviour_skills) {
            auto row = skill_row(id, Range::range_it, Range::range_it);
            row.efficacy = static_cast<Info::Active::EFFICACY_ID>(kind);
            w->world.actives.push_back(row);
            w->world.masters.back().skills[slot++] = {id, 0, 0x7fff, 100};
        }
        // The idle race cannot walk (efficacy 21) nor use its normal attack
        // (22), and may use two skills a turn (28).
        w->world.masters.push_back(master_record(idle, 0));
        w->world.passives.push_back(passive_record(0x28300001, EFFICACY_ID::cannot_move));
        w->world.passives.push_back(passive_record(0x28300001, EFFICACY_ID::no_flagged_skills));
        w->world.passives.push_back(valued_passive(0x28300001, EFFICACY_ID::action_limit, 1.0));
        give_abilities(w->world, idle, 0x28300001);
        // The paired race walks twice a turn (29).
        w->world.passives.push_back(valued_passive(0x28300002, EFFICACY_ID::move_limit, 1.0));
        give_abilities(w->world, paired, 0x28300002);
        // The condition that lets a unit act while time stands still.
        w->world.passives.push_back(open_passive(Logic::time_stop_exempt, EFFICACY_ID::damage_bonus));
        w->conditions.push_back(timed_condition(Logic::time_stop_exempt, 3, 3));
        w->load();

        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        bridge = orvik::pre_shared::make_shared<ui_test::test_bridge_t>();
        bridge->battle = true;
        new_machine();
    }

    // A fresh recording machine on the bridge.
    void new_machine() {
        if (machine) machine->shutdown(true);
        machine = orvik::pre_shared::make_shared<recording_machine_t>(std::weak_ptr<UI::bridge_i>(bridge));
        bridge->attach(*core, machine, "Battle");
        Battle::register_transitions(*machine);
    }

    // Takes every unit of the world off the field.
    void clear_units() {
        for (const auto& unit : w->world.units) (void)unit->suicide();
        w->world.units.clear();
        // Without a leader made, the judge waits for every enemy to fall.
        Logic::enemy_t::reset_enemy_counts();
    }
    void TearDown() override {
        if (machine) machine->shutdown(true);
        machine.reset();
        bridge.reset();
        core.reset();
        Battle::flow_shared.reset();
        Battle::clear_turn_order_preview();
        w.reset();
        battle_test::end_test_battles();
        files.reset();
        EraseScriptVar(Battle::outcome_variable);
        scene_test_t::TearDown();
    }

    static Any::any_t turn_argument(const std::shared_ptr<Logic::enemy_t>& unit) {
        Battle::flow_control_state_t::param_t<Logic::enemy_t> param;
        param.unit = unit;
        return Battle::make_event_argument(device_t::key, Any::any_t(param));
    }

    void step() {
        orvik::inputter::state_t s;
        s.running = true;
        s.top = true;
        s.elapsed = orvik::core::core_t::step_seconds;
        s.input_elapsed = s.elapsed;  // the motions' waits run on game time
        core->advancers().walk_sorted(s);
        system->advancer_container().walk_sorted(s);
    }

    // Starts the machine in the enemy turn of the unit. Frozen, the turn's
    // first step runs with every request refused (and noted); else the
    // machine steps until the turn has ended or the battle with it.
    std::shared_ptr<Battle::compute_enemy_state_t> enter(const std::shared_ptr<Logic::enemy_t>& unit,
                                                         bool frozen = true) {
        recording_machine_t* const owner = machine.get();
        machine->frozen = frozen;
        machine->initialize<Battle::compute_enemy_state_t>(
            [owner](const Any::any_t& a) -> state_ptr_t {
                return Battle::make_state<Battle::compute_enemy_state_t>(owner->entity(), a);
            },
            turn_argument(unit));
        step();
        auto state = std::dynamic_pointer_cast<Battle::compute_enemy_state_t>(machine->current_state());
        if (!frozen) {
            for (int n = 0; n < 2000 && machine->count(107) == 0 && machine->count(109) == 0; ++n) step();
        }
        machine->frozen = false;
        return state;
    }

    std::shared_ptr<Logic::enemy_t> add_enemy(gameid::RACE_ID race, Logic::cell_t cell, std::uint8_t roused = 1) {
        auto unit = w->world.add_enemy(race, cell);
        unit->roused = roused;
        return unit;
    }

    std::unique_ptr<battle_data_test::record_fixture_t> files;
    Battle::system_t* system = nullptr;
    std::unique_ptr<hit_world_t> w;
    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<recording_machine_t> machine;
};

template <typename T>
std::shared_ptr<T> payload_of(const Any::any_t& argument) {
    const Any::any_t* payload = Battle::event_payload(argument);
    const auto* held = payload ? payload->get_if<std::shared_ptr<T>>() : nullptr;
    return held ? *held : nullptr;
}

// --- the end of the battle and of the turn --------------------------------------------

TEST_F(EnemyTurnTest, ADecidedBattleEndsBeforeAnyDecision) {
    // Decided when the turn begins: no player unit is on the field.
    {
        auto lone = add_enemy(walker, {1, 0});
        ASSERT_NE(enter(lone), nullptr);
        ASSERT_EQ(machine->events, std::vector<unsigned int>{109u});
        EXPECT_TRUE(machine->params.front().empty()) << "event 109 carries an empty argument";
        EXPECT_FALSE(lone->has_turn_tallies()) << "nothing was decided";
        clear_units();
        new_machine();
        ASSERT_TRUE(system->set_outcome(Logic::outcome_undecided, 0, true));
    }
    // Decided while a motion played: the resumed turn ends the battle.
    auto hero_unit = w->world.add_human(hero, {6, 6});
    auto foe_unit = add_enemy(walker, {0, 0});
    auto state = enter(foe_unit);
    ASSERT_NE(state, nullptr);
    machine->events.clear();
    machine->params.clear();
    const Logic::cell_t before = foe_unit->cell();
    ASSERT_TRUE(system->set_outcome(Logic::outcome_victory, 0, false));
    machine->frozen = true;
    state->on_start(true, Any::any_t(device_t::key));
    EXPECT_EQ(machine->events, std::vector<unsigned int>{109u});
    EXPECT_EQ(foe_unit->cell(), before);
}

TEST_F(EnemyTurnTest, WhenEveryTryFailsTheTurnSpendsWhatIsLeftAndEnds) {
    struct case_t {
        const char* name;
        gameid::RACE_ID race;
        std::uint8_t roused;
        std::int32_t moves;    // walks counted at the end
        std::int32_t actions;  // skill uses counted at the end
    };
    // The player stands beyond the wall: no search finds anything.
    const case_t cases[] = {
        {"a walker with nobody to reach", walker, 1, 1, 1},
        {"a unit that cannot walk: only its two skill uses", idle, 1, 0, 2},
        {"a dormant unit may do nothing", walker, 0, 0, 0},
    };
    auto hero_unit = w->world.add_human(hero, {6, 6});
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        machine->events.clear();
        machine->params.clear();
        auto unit = add_enemy(c.race, {0, 0}, c.roused);
        ASSERT_TRUE(unit->add_condition(Info::find_conditioninf(Logic::time_stop_exempt), 3));
        auto state = enter(unit);
        ASSERT_NE(state, nullptr);
        ASSERT_EQ(machine->events, std::vector<unsigned int>{107u});
        const Any::any_t& argument = machine->params.front();
        EXPECT_EQ(UI::param_device(argument), 1);
        EXPECT_EQ(payload_of<Logic::unit_t>(argument), unit);
        const Logic::turn_tallies_t tallies = unit->turn_tallies();
        EXPECT_EQ(tallies.moves, c.moves);
        EXPECT_EQ(tallies.actions, c.actions);
        EXPECT_EQ(tallies.moved, 0) << "the moved flag is a human's only";
        EXPECT_FALSE(unit->has_condition(Logic::time_stop_exempt));
        EXPECT_EQ(unit->cell(), (Logic::cell_t{0, 0}));
        (void)unit->suicide();
        new_machine();
    }
}

TEST_F(EnemyTurnTest, ATurnWithoutAnEnemyRaisesNothing) {
    auto hero_unit = w->world.add_human(hero, {1, 0});
    auto foe_unit = add_enemy(walker, {0, 0});
    Battle::flow_control_state_t::param_t<Logic::player_t> player_param;
    for (const Any::any_t& argument :
         {Any::any_t(), Battle::make_event_argument(device_t::key, Any::any_t(player_param)),
          turn_argument(nullptr)}) {
        recording_machine_t* const owner = machine.get();
        machine->frozen = true;
        machine->initialize<Battle::compute_enemy_state_t>(
            [owner](const Any::any_t& a) -> state_ptr_t {
                return Battle::make_state<Battle::compute_enemy_state_t>(owner->entity(), a);
            },
            argument);
        step();
        auto state = std::dynamic_pointer_cast<Battle::compute_enemy_state_t>(machine->current_state());
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->unit(), nullptr);
        EXPECT_TRUE(machine->events.empty());
        EXPECT_FALSE(foe_unit->has_turn_tallies());
        new_machine();
    }
}

// --- rousing ----------------------------------------------------------------------------

TEST_F(EnemyTurnTest, DormantEnemiesRouseAloneOrWhenAPlayerIsInReach) {
    struct case_t {
        const char* name;
        bool leader_acts;          // else a plain enemy (0x100) takes the turn
        bool second_enemy;         // a dormant plain enemy beside it
        bool held_ley_line;        // a ley line the enemies hold
        Logic::cell_t player;      // in reach at (2, 0), beyond the wall at (6, 6)
        std::uint8_t acting_after;
        std::uint8_t other_after;  // the second enemy
    };
    const case_t cases[] = {
        {"the last leader rouses itself", true, false, false, {6, 6}, 1, 0},
        {"not while the enemies hold a ley line", true, false, true, {6, 6}, 0, 0},
        {"a leader with company waits", true, true, false, {6, 6}, 0, 0},
        {"a leader with a player in reach rouses the others", true, true, false, {2, 0}, 1, 1},
        {"a leader holding a ley line, a player in reach", true, false, true, {2, 0}, 1, 0},
        {"a plain enemy with nobody in reach waits", false, true, false, {6, 6}, 0, 0},
        {"a plain enemy rouses only itself", false, true, false, {2, 0}, 1, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        clear_units();
        auto hero_unit = w->world.add_human(hero, c.player);
        auto acting = add_enemy(c.leader_acts ? leader : walker, {0, 0}, 0);
        std::shared_ptr<Logic::enemy_t> other;
        if (c.second_enemy) other = add_enemy(walker, {0, 7}, 0);
        std::shared_ptr<Logic::reimyaku_t> line;
        if (c.held_ley_line) {
            line = Logic::reimyaku_t::create({7, Logic::ley_kind_of(1, 0), 0, 7, 0, 8, 1});
            ASSERT_TRUE(line->set_state(2));
        }
        (void)enter(acting);
        EXPECT_EQ(acting->roused, c.acting_after);
        if (other) {
            EXPECT_EQ(other->roused, c.other_after);
        }
        if (line) (void)line->suicide();
        new_machine();
    }
}

TEST_F(EnemyTurnTest, AnEnemyWithoutTheCreationBitsStaysDormant) {
    auto hero_unit = w->world.add_human(hero, {1, 0});
    Logic::enemy_init_t init = Logic::make_enemy_init(walker, 1, {0, 0}, 0);
    init.flags = Logic::unit_flags::extra_enemy;
    auto unit = orvik::pre_shared::make_shared<Logic::enemy_t>(init);
    w->world.units.push_back(unit);
    unit->roused = 0;
    (void)enter(unit);
    EXPECT_EQ(unit->roused, 0);
    EXPECT_EQ(machine->events, std::vector<unsigned int>{107u}) << "a dormant unit does nothing";
}

// --- executing decisions --------------------------------------------------------------

TEST_F(EnemyTurnTest, ExecutedActionsCarryTheFirstActionMarkAndSlowedMoves) {
    auto hero_unit = w->world.add_human(hero, {3, 3});
    auto foe_unit = add_enemy(paired, {3, 0});
    auto state = enter(foe_unit);  // the turn's own first step acts, refused
    ASSERT_NE(state, nullptr);
    foe_unit->drop_turn_tallies();
    foe_unit->set_position({0, 0}, 0);
    machine->events.clear();
    machine->params.clear();
    machine->frozen = true;
    const Any::any_t parameter = Battle::make_event_argument(device_t::pad, Any::any_t());

    // Nothing to execute.
    EXPECT_FALSE(state->execute_action(nullptr, parameter));
    auto none = Logic::make_action_input(*foe_unit, foe_unit->cell(), foe_unit->facing(), &system->terrain());
    EXPECT_FALSE(state->execute_action(none, parameter));

    Battle::set_move_serial(41);
    auto walk = Logic::make_action_input(*foe_unit, foe_unit->cell(), foe_unit->facing(), &system->terrain());
    walk->set_move({2, 3}, false);
    ASSERT_TRUE(state->execute_action(walk, parameter));
    EXPECT_EQ(state->context(), nullptr);
    EXPECT_EQ(Battle::next_move_serial(), 43u) << "the move took serial 42";

    auto strike = Logic::make_action_input(*foe_unit, foe_unit->cell(), foe_unit->facing(), &system->terrain());
    ASSERT_TRUE(strike->set_skill(Logic::make_skill_use(poke)));
    strike->set_target({3, 3});
    ASSERT_TRUE(state->execute_action(strike, parameter));

    ASSERT_EQ(machine->events, (std::vector<unsigned int>{110u, 111u}));
    for (const Any::any_t& argument : machine->params) EXPECT_EQ(UI::param_device(argument), 2);
    const auto move = payload_of<Logic::move_output_t>(machine->params[0]);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->ai_mark, 1) << "nothing was used before the walk";
    EXPECT_DOUBLE_EQ(move->speed, 0.9);
    EXPECT_EQ(move->destination, (Logic::cell_t{2, 3}));
    const auto active = payload_of<Logic::active_output_t>(machine->params[1]);
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->first_action, 0) << "the walk came first";
}

TEST_F(EnemyTurnTest, AWholeTurnDecidesAgainAfterEachAction) {
    // Two walks and one skill use a turn: it walks toward the hero, walks
    // on, strikes and ends its turn; each output is marked first only when
    // nothing came before it.
    auto hero_unit = w->world.add_human(hero, {3, 5});
    auto foe_unit = add_enemy(paired, {0, 0});
    (void)enter(foe_unit, false);
    std::vector<unsigned int> played;
    std::vector<std::uint8_t> first;
    for (std::size_t i = 0; i < machine->events.size(); ++i) {
        const unsigned int e = machine->events[i];
        if (e == 110u) {
            const auto move = payload_of<Logic::move_output_t>(machine->params[i]);
            ASSERT_NE(move, nullptr);
            EXPECT_DOUBLE_EQ(move->speed, 0.9);
            first.push_back(move->ai_mark);
        } else if (e == 111u) {
            const auto active = payload_of<Logic::active_output_t>(machine->params[i]);
            ASSERT_NE(active, nullptr);
            first.push_back(active->first_action);
            EXPECT_EQ(active->target, hero_unit->cell()) << "the strike is aimed at the hero";
        } else {
            continue;
        }
        played.push_back(e);
    }
    EXPECT_EQ(played, (std::vector<unsigned int>{110u, 110u, 111u})) << ::testing::PrintToString(machine->events);
    EXPECT_EQ(machine->first_flags, (std::vector<std::uint8_t>{1, 0, 0}));
    EXPECT_EQ(first, (std::vector<std::uint8_t>{0, 0, 0})) << "each motion took its flag";
    EXPECT_EQ(machine->count(107), 1u);
}

// --- behaviours --------------------------------------------------------------------

// A behaviour of the test's own: notes each question with its parameter
// and answers as told.
class noting_ai_t final : public Battle::ai_t {
public:
    noting_ai_t(std::string name, std::vector<std::string>& log, Battle::ai_t::result_t answer)
        : name_(std::move(name)), log_(log), answer_(answer) {}
    std::int32_t priority() const override { return 0; }
    result_t decide(Battle::compute_enemy_state_t&, Logic::enemy_t&, Battle::plan_context_t&,
                    const Battle::candidate_set_t&, const Any::any_t&, Info::Terrain::terraininf_t&, bool, bool,
                    const Any::any_t& parameter) override {
        const int* value = parameter.get_if<int>();
        log_.push_back(name_ + (value ? std::to_string(*value) : std::string("-")));
        return answer_;
    }

private:
    std::string name_;
    std::vector<std::string>& log_;
    Battle::ai_t::result_t answer_;
};

TEST_F(EnemyTurnTest, TheBehavioursAreAskedHakkouCallerThenTheOthersInTheTurnsOrder) {
    const std::uint32_t saved = orvik::random_seed_state();
    orvik::random_seed_state() = 7;
    Battle::reset_ai_engine_sets();
    auto unit = add_enemy(gifted, {0, 0});
    const auto kinds = [&] {
        std::vector<std::string> names;
        for (const auto& behaviour : Battle::unit_behaviours(*unit)) {
            const Battle::ai_t& b = *behaviour;
            names.push_back(typeid(b) == typeid(Battle::hakkou_ai_t)         ? "hakkou"
                            : typeid(b) == typeid(Battle::caller_ai_t)       ? "caller"
                            : typeid(b) == typeid(Battle::random_warp_ai_t)  ? "warp"
                                                                             : "swap");
        }
        return names;
    };
    std::set<std::vector<std::string>> orders;
    for (std::int32_t turn = 1; turn <= 8; ++turn) {
        unit->turn_count = turn;
        const std::vector<std::string> order = kinds();
        ASSERT_EQ(order.size(), 4u);
        EXPECT_EQ(order[0], "hakkou");
        EXPECT_EQ(order[1], "caller");
        EXPECT_EQ(kinds(), order) << "kept within the turn " << turn;
        orders.insert(order);
    }
    EXPECT_EQ(orders.size(), 2u) << "warp and swap change places between turns";
    unit.reset();
    clear_units();
    Battle::reset_ai_engine_sets();
    orvik::random_seed_state() = saved;
}

TEST_F(EnemyTurnTest, ExternalBehavioursGoFirstAndTheirAnswersBindTheDecision) {
    auto hero_unit = w->world.add_human(hero, {1, 0});  // beside the enemy: its strike is the default
    auto foe_unit = add_enemy(walker, {0, 0});
    auto state = enter(foe_unit);
    ASSERT_NE(state, nullptr);
    foe_unit->drop_turn_tallies();
    foe_unit->set_position({0, 0}, 0);
    const Any::any_t parameter = Battle::make_event_argument(device_t::key, Any::any_t());

    struct case_t {
        const char* name;
        bool acted, allow_default, allow_last_resort;
        std::vector<std::string> asked;
        std::vector<unsigned int> pushed;
        bool decided;
    };
    const case_t cases[] = {
        {"both forbidden: nothing is tried", false, false, false, {"first1", "second2"}, {}, false},
        {"an acting behaviour ends the decision", true, true, true, {"first1"}, {}, true},
        {"the default strikes when allowed", false, true, false, {"first1", "second2"}, {111u}, true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        machine->events.clear();
        machine->frozen = true;
        std::vector<std::string> asked;
        noting_ai_t first("first", asked, {c.acted, c.allow_last_resort, c.allow_default});
        noting_ai_t second("second", asked, {});
        const Battle::behaviour_entries_t external{{Any::any_t(1), &first}, {Any::any_t(2), &second}};
        EXPECT_EQ(state->decide_action(*foe_unit, parameter, system->terrain(), external), c.decided);
        EXPECT_EQ(asked, c.asked) << "once each, in the set that has entries";
        EXPECT_EQ(machine->events, c.pushed);
        foe_unit->drop_turn_tallies();
    }
}

// --- seeded decisions -----------------------------------------------------------------

TEST_F(EnemyTurnTest, SeededDecisionsReplay) {
    // Two heroes the same walk away beyond the enemy's reach: which one it
    // walks toward, and where it stops, come from its race's engines.
    struct case_t {
        std::uint32_t seed;
        unsigned int event;
        Logic::cell_t cell;
    };
    const case_t cases[] = {
        {1, 110u, {0, 4}},  // toward the hero at (0, 7)
        {2, 110u, {3, 1}},  // toward the hero at (3, 4), by another of the cells as near
        {3, 110u, {3, 1}},
        {4, 110u, {0, 4}},
        {5, 110u, {0, 4}},
        {6, 110u, {2, 2}},
    };
    const std::uint32_t saved = orvik::random_seed_state();
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.seed);
        clear_units();
        new_machine();
        orvik::random_seed_state() = c.seed;
        Battle::reset_ai_engine_sets();
        auto near_hero = w->world.add_human(hero, {3, 4});
        auto far_hero = w->world.add_human(7, {0, 7});
        auto foe_unit = add_enemy(walker, {0, 0});
        (void)enter(foe_unit);
        ASSERT_FALSE(machine->events.empty());
        EXPECT_EQ(machine->events.front(), c.event);
        Logic::cell_t cell{-1, -1};
        if (const auto move = payload_of<Logic::move_output_t>(machine->params.front())) cell = move->destination;
        if (const auto active = payload_of<Logic::active_output_t>(machine->params.front())) cell = active->target;
        EXPECT_EQ(cell, c.cell);
    }
    clear_units();
    Battle::reset_ai_engine_sets();
    orvik::random_seed_state() = saved;
}

// --- the move serial ------------------------------------------------------------------

TEST(MoveSerialTest, CountsOnAndSkipsZeroPastTheTop) {
    Battle::set_move_serial(std::numeric_limits<std::uint32_t>::max() - 1);
    EXPECT_EQ(Battle::next_move_serial(), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(Battle::next_move_serial(), 1u);
    EXPECT_EQ(Battle::next_move_serial(), 2u);
    Battle::set_move_serial(0);
}

}  // namespace
