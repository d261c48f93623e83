// The root of a player unit's turn and what the player's phase shares: the
// root's answers to the screens above it (ending the turn, the debug
// console's outcomes, undoing a move), the moves and actions it starts, the
// hit points it brings in line before the HUD shows them, and the display
// arbiter. The sample battle's player turn through the program's own
// start-up is driven by keys in user_menu_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/demo_program_fixture.h"
#include "battle/battle_machine_fixture.h"
#include "battle/battle_start.h"
#include "battle/battle_teardown.h"
#include "battle/command/command_states.h"
#include "battle/command/player_phase.h"
#include "battle/command/screen_helpers.h"
#include "battle/flow/auto_skills.h"
#include "battle/flow/event_payloads.h"
#include "battle/flow/flow_control.h"
#include "battle/flow/state_factory.h"
#include "battle/flow/transition_table.h"
#include "battle/hit_fixture.h"
#include "battle/hud/karma_viewers.h"
#include "battle/hud/viewer_base.h"
#include "battle/logic/action_input.h"
#include "battle/logic/judge_outcome.h"
#include "battle/logic/karuma.h"
#include "battle/logic/reimyaku.h"
#include "battle/logic/unit.h"
#include "battle/plain_battle.h"
#include "battle/presentation/stage_views.h"
#include "battle/system/stage_setup.h"
#include "battle/system/system.h"
#include "battle_data/record_fixture.h"
#include "data/terrain.h"
#include "data/unit_records.h"
#include "files/binvalue_json.h"
#include "files/bt_config.h"
#include "olib/battle_entry.h"
#include "olib/log_capture.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "olib/service.h"
#include "olib/unbuilt.h"
#include "script/host_battle.h"
#include "script/script_vars.h"
#include "ui/sound_effect.h"
#include "ui/test_bridge.h"

namespace {

using namespace hit_test;
namespace Battle = orvik::Battle;
namespace UI = orvik::UI;
namespace Any = orvik::Any;
using device_t = orvik::input_info::device;
using state_ptr_t = orvik::StateMachine::internal::state_ptr_t;
using Battle::input_players_state_t;

using battle_test::recording_machine_t;

// A running battle on a 6 x 6 plain with the hit world's units, and a
// frozen recording machine on a test bridge in which the root is entered.
class PlayerPhaseTest : public olib_test::scene_test_t {
public:
    void SetUp() override {
        scene_test_t::SetUp();
        orvik::service::forget_reports();
        orvik::unbuilt::forget_reports();
        bool started = false;
        files = battle_test::start_plain_battle(started);
        ASSERT_TRUE(started);
        system = Battle::current_system();
        ASSERT_NE(system, nullptr);
        EraseScriptVar(Battle::outcome_variable);
        w = std::make_unique<hit_world_t>();
        w->load();
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        bridge = orvik::pre_shared::make_shared<ui_test::test_bridge_t>();
        bridge->battle = true;
        new_machine();
        Battle::flow_shared = std::make_shared<Logic::flow_shared_t>();
    }
    void TearDown() override {
        root.reset();
        machine->shutdown(true);
        machine.reset();
        bridge.reset();
        core.reset();
        views.clear();
        Battle::install_auto_action_logic(nullptr);
        Battle::flow_shared.reset();
        Battle::move_history().clear();
        Battle::clear_reopener();
        Battle::clear_turn_order_preview();
        w.reset();
        battle_test::end_test_battles();
        files.reset();
        EraseScriptVar(Battle::outcome_variable);
        scene_test_t::TearDown();
    }

    // A fresh recording machine on the bridge, frozen.
    void new_machine() {
        root.reset();
        if (machine) machine->shutdown(true);
        machine = orvik::pre_shared::make_shared<recording_machine_t>(std::weak_ptr<UI::bridge_i>(bridge));
        bridge->attach(*core, machine, "Battle");
        Battle::register_transitions(*machine);
    }

    // Enters the root for the unit's turn, as the turn start does (device
    // 1, the turn parameter); the root stays current.
    void enter(const std::shared_ptr<Logic::player_t>& unit) {
        Battle::flow_control_state_t::param_t<Logic::player_t> param;
        param.unit = unit;
        recording_machine_t* const owner = machine.get();
        machine->initialize<input_players_state_t>(
            [owner](const Any::any_t& a) -> state_ptr_t {
                return Battle::make_state<input_players_state_t>(owner->entity(), a);
            },
            Battle::make_event_argument(device_t::key, Any::any_t(param)));
        step();
        root = std::dynamic_pointer_cast<input_players_state_t>(machine->current_state());
        ASSERT_NE(root, nullptr);
    }

    // The root resumed with what a screen above it went back with.
    void resume(const Any::any_t& inner, device_t device = device_t::mouse) {
        machine->requests.clear();
        sounds().clear();
        root->on_start(true, Battle::make_event_argument(device, inner));
    }
    void resume_with(UI::RESPONSE_ID response) { resume(Any::any_t(response)); }

    void step() {
        orvik::inputter::state_t s;
        s.running = true;
        s.elapsed = orvik::core::core_t::step_seconds;
        core->advancers().walk_sorted(s);
        system->advancer_container().walk_sorted(s);
    }

    std::vector<std::int32_t>& sounds() {
        return const_cast<std::vector<std::int32_t>&>(
            dynamic_cast<UI::sound_effect_t&>(*bridge->sound_player()).queue());
    }

    // The requests as "c107", "p114", ...
    std::vector<std::string> asked() const {
        std::vector<std::string> out;
        for (const auto& r : machine->requests) out.push_back(r.kind + std::to_string(r.event));
        return out;
    }

    std::unique_ptr<battle_data_test::record_fixture_t> files;
    Battle::system_t* system = nullptr;
    std::unique_ptr<hit_world_t> w;
    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<recording_machine_t> machine;
    std::shared_ptr<input_players_state_t> root;
    std::vector<std::shared_ptr<Battle::View::unit_t>> views;
};

using strings = std::vector<std::string>;

// --- entering the root --------------------------------------------------------------

TEST_F(PlayerPhaseTest, AStandingUnitsTurnOpensTheUnitMenuWithTheUnit) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    (void)w->world.add_enemy(foe, {5, 5});
    Battle::move_history().push_back({});
    Battle::reopen_map_flag() = 1;
    Battle::set_current_reopener(std::make_shared<Battle::reopener_t>(hero_unit, Battle::reopener_t::mode_move_choice));
    enter(hero_unit);
    if (HasFatalFailure()) return;
    // The turn's records start afresh.
    EXPECT_TRUE(Battle::move_history().empty());
    EXPECT_FALSE(Battle::has_current_reopener());
    EXPECT_EQ(Battle::current_reopener().unit, nullptr);
    EXPECT_EQ(Battle::reopen_map_flag(), 0);
    ASSERT_EQ(asked(), strings{"p114"});
    const auto* argument = machine->requests[0].param.get_if<Battle::event_argument_t>();
    ASSERT_NE(argument, nullptr);
    EXPECT_EQ(argument->first, device_t::key);
    const auto* unit = argument->second.get_if<std::shared_ptr<Logic::player_t>>();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->get(), hero_unit.get());
    // The HUD nodes: the turn viewer and the unit's status viewer at least.
    EXPECT_GE(root->hud_nodes().size(), 2u);
}

// A unit that is down when its turn starts never sees the menu; a battle
// already decided ends first.
// The turn keeps the battle's corner image in, on the battle's side, and
// lets it go with the turn.
TEST_F(PlayerPhaseTest, TheTurnHoldsTheCornerImageOnTheBattleSide) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    (void)w->world.add_enemy(foe, {5, 5});
    enter(hero_unit);
    if (HasFatalFailure()) return;
    const auto image = UI::corner_image().lock();
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->owner_token.expired());
    EXPECT_EQ(image->enter_point.x, 1216.0f);
    new_machine();
    EXPECT_TRUE(image->owner_token.expired()) << "the image leaves with the turn";
}

// While the player gives commands the karma panel counts toward "Karuma",
// its token held among the HUD nodes.
TEST_F(PlayerPhaseTest, TheCommandsHoldTheKarmaPanelAtTheKarumaValue) {
    SetScriptVar(Battle::karuma_variable, 37);
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    (void)w->world.add_enemy(foe, {5, 5});
    enter(hero_unit);
    ScriptLocalVars().erase(Battle::karuma_variable);
    if (HasFatalFailure()) return;
    const auto panel = UI::KARMA_VIEWER::current_karma_viewer();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->target, 37);
    ASSERT_FALSE(panel->holders.empty());
    const std::shared_ptr<std::int32_t> token = panel->holders.back().lock();
    ASSERT_NE(token, nullptr);
    const auto& nodes = root->hud_nodes();
    EXPECT_NE(std::find(nodes.begin(), nodes.end(), std::shared_ptr<const void>(token)), nodes.end());
}

TEST_F(PlayerPhaseTest, ADownUnitsTurnEndsAtOnceUnlessTheBattleIsDecided) {
    for (const bool decided : {false, true}) {
        SCOPED_TRACE(decided);
        const auto hero_unit = w->world.add_human(hero, {0, 0});
        (void)w->world.add_enemy(foe, {5, 5});
        hero_unit->set_life(0.0f);
        ASSERT_NE(hero_unit->down_state(), 0);
        if (decided) {
            ASSERT_TRUE(system->set_outcome(Logic::outcome_defeat, 0, true));
        }
        enter(hero_unit);
        if (HasFatalFailure()) return;
        ASSERT_EQ(asked(), strings{decided ? "c109" : "c107"});
        if (!decided) {
            const auto* argument = machine->requests[0].param.get_if<Battle::event_argument_t>();
            ASSERT_NE(argument, nullptr);
            const auto* unit = argument->second.get_if<std::shared_ptr<Logic::unit_t>>();
            ASSERT_NE(unit, nullptr);
            EXPECT_EQ(unit->get(), hero_unit.get());
        }
        new_machine();
        (void)system->set_outcome(0, 0, true);
        w->world.units.clear();
    }
}

// --- the answers of the screens above -------------------------------------------------

TEST_F(PlayerPhaseTest, TheDebugConsolesOutcomesEndTheBattle) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    (void)w->world.add_enemy(foe, {5, 5});
    enter(hero_unit);
    if (HasFatalFailure()) return;
    const struct {
        UI::RESPONSE_ID response;
        std::int32_t outcome;
    } cases[] = {{Battle::player_response::victory, 1},
                 {Battle::player_response::defeat, -3},
                 {Battle::player_response::escape, -1},
                 {Battle::player_response::restart, -5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        // Written with force, over an outcome already set.
        (void)system->set_outcome(7, 0, true);
        resume_with(c.response);
        EXPECT_EQ(system->outcome(), c.outcome);
        EXPECT_EQ(asked(), strings{"c109"});
    }
}

TEST_F(PlayerPhaseTest, EndingTheTurnFromAMenuSkipsTheOutcomeCheck) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    (void)w->world.add_enemy(foe, {5, 5});
    enter(hero_unit);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(system->set_outcome(Logic::outcome_victory, 0, true));
    resume_with(Battle::player_response::end_turn);
    ASSERT_EQ(asked(), strings{"c107"});
    const auto* argument = machine->requests[0].param.get_if<Battle::event_argument_t>();
    ASSERT_NE(argument, nullptr);
    EXPECT_EQ(argument->first, device_t::mouse);
}

TEST_F(PlayerPhaseTest, TheMenusOwnRequestsOpenTheirScreensWithThePayload) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    (void)w->world.add_enemy(foe, {5, 5});
    enter(hero_unit);
    if (HasFatalFailure()) return;
    resume_with(Battle::player_response::open_system_menu);
    EXPECT_EQ(asked(), strings{"p115"});
    resume_with(Battle::player_response::open_map);
    ASSERT_EQ(asked(), strings{"p301"});
    EXPECT_EQ(UI::param_response(machine->requests[0].param), Battle::player_response::open_map);

    // After the debug console the map reopens instead of the menu.
    Battle::reopen_map_flag() = 1;
    resume(Any::any_t());
    ASSERT_EQ(asked(), strings{"p301"});
    const auto* argument = machine->requests[0].param.get_if<Battle::event_argument_t>();
    ASSERT_NE(argument, nullptr);
    EXPECT_NE(argument->second.get_if<Battle::debug_to_show_map_t>(), nullptr);
    EXPECT_EQ(Battle::reopen_map_flag(), 0);
    // An answer the root does not know reopens the menu.
    resume_with(static_cast<UI::RESPONSE_ID>(1234));
    EXPECT_EQ(asked(), strings{"p114"});
}

// An action the battle flow has queued is played before the menu opens
// again: the turn's moves can no longer be taken back, and what the last
// move kept goes.
TEST_F(PlayerPhaseTest, AQueuedActionOfTheFlowIsPlayedFirst) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    const auto foe_unit = w->world.add_enemy(foe, {1, 1});
    enter(hero_unit);
    if (HasFatalFailure()) return;
    const auto move = Logic::make_action_input(*hero_unit);
    move->subscriptions.push_back(std::make_shared<int>(5));
    move->set_move({1, 0}, false);
    resume(Any::any_t(move));
    ASSERT_EQ(Battle::move_history().size(), 1u);

    Battle::push_reaction(*Battle::flow_shared, *foe_unit, hero_unit.get(), poke, 1);
    resume(Any::any_t());
    EXPECT_EQ(asked(), strings{"p111"});
    EXPECT_TRUE(Battle::move_history().empty());
    EXPECT_TRUE(root->last_moved_unit().expired());
    EXPECT_TRUE(root->move_keep_alive().empty());
    EXPECT_FALSE(Battle::flow_shared->has_scripted());
}

// The automatic action of the battle logic, for the flow's executor: the
// poke at the unit's own cell for the chosen skill, nothing for others.
class poking_logic_t final : public Battle::auto_action_logic_i {
public:
    std::shared_ptr<Logic::active_output_t> compute_auto_action(Logic::unit_t& unit, gameid::SKILL_ID skill) override {
        if (skill != chosen) return nullptr;
        inputs.push_back(world->input_for(unit, poke, unit.cell()));
        return Logic::make_active_computer(*inputs.back(), 0);
    }
    gameid::SKILL_ID propose_passive_skill(Logic::unit_t&, const Info::Passive::passiveinf_t&) override { return 0; }

    hit_world_t* world = nullptr;
    gameid::SKILL_ID chosen = 0;
    std::vector<std::shared_ptr<Logic::action_input_t>> inputs;
};

// A debug unit action goes to the flow's executor, which plays it; one that
// yields nothing to play leaves the root to open the menu again rather
// than wait for a motion that never comes.
TEST_F(PlayerPhaseTest, ADebugUnitActionIsPlayedThroughTheFlow) {
    const auto logic = std::make_shared<poking_logic_t>();
    logic->world = w.get();
    logic->chosen = 0x20000023;
    Battle::install_auto_action_logic(logic);
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    (void)w->world.add_enemy(foe, {5, 5});
    enter(hero_unit);
    if (HasFatalFailure()) return;
    const struct {
        gameid::SKILL_ID action;
        const char* asked;
    } cases[] = {{logic->chosen, "p111"}, {0x20000077, "p114"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        std::vector<std::reference_wrapper<Logic::unit_t>> units{*hero_unit};
        resume(Any::any_t(UI::make_unit_action(c.action, std::move(units))));
        EXPECT_EQ(asked(), strings{c.asked});
    }
}

// --- moves and their undoing ------------------------------------------------------------

TEST_F(PlayerPhaseTest, AMoveIsPlayedAndTakenBackOnce) {
    const auto hero_unit = w->world.add_human(hero, {0, 0}, 2);
    (void)w->world.add_enemy(foe, {5, 5});
    // A neutral ley line, pending, where the move ends: the move takes it.
    const Logic::ley_cell_t ley = Logic::make_ley_cell({2, 0}, Logic::ley_kind_of(1, 0), 0x61000001);
    ASSERT_NE(ley.object, nullptr);
    ley.object->set_mark(1);
    enter(hero_unit);
    if (HasFatalFailure()) return;

    const auto input = Logic::make_action_input(*hero_unit);
    input->subscriptions.push_back(std::make_shared<int>(5));
    input->set_move({2, 0}, false);
    resume(Any::any_t(input));
    ASSERT_EQ(asked(), strings{"p110"});
    EXPECT_EQ(hero_unit->cell(), (Logic::cell_t{2, 0}));
    EXPECT_EQ(hero_unit->turn_tallies().moves, 1);
    ASSERT_EQ(Battle::move_history().size(), 1u);
    EXPECT_EQ(root->last_moved_unit().lock(), hero_unit);
    EXPECT_EQ(root->move_keep_alive().size(), 1u) << "what the move's input carried";
    EXPECT_TRUE(root->hud_nodes().empty());
    EXPECT_TRUE(Battle::is_last_mover(*hero_unit));
    EXPECT_EQ(ley.object->state(), 1);
    EXPECT_EQ(ley.object->mark(), 0);

    // The motion pops back with nothing; the menu opens again.
    resume(Any::any_t());
    EXPECT_EQ(asked(), strings{"p114"});

    // The first undo restores the unit and plays decide; the menu reopens.
    resume_with(Battle::player_response::undo_move);
    EXPECT_EQ(hero_unit->cell(), (Logic::cell_t{0, 0}));
    EXPECT_EQ(hero_unit->facing(), 2);
    EXPECT_EQ(hero_unit->turn_tallies().moves, 0);
    EXPECT_TRUE(Battle::move_history().empty());
    EXPECT_EQ(ley.object->state(), 0) << "the ley line is neutral again";
    EXPECT_EQ(ley.object->mark(), 1);
    EXPECT_EQ(sounds(), std::vector<std::int32_t>{UI::sound_request_decide});
    EXPECT_EQ(asked(), strings{"p114"});
    // The second has nothing left to undo.
    resume_with(Battle::player_response::undo_move);
    EXPECT_EQ(sounds(), std::vector<std::int32_t>{UI::sound_request_refused});
    EXPECT_EQ(hero_unit->cell(), (Logic::cell_t{0, 0}));
}

TEST_F(PlayerPhaseTest, AMoveOfAUnitThatLeftTheBattleIsNotTakenBack) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    const auto other = w->world.add_human(hero + 0, {3, 3});
    (void)w->world.add_enemy(foe, {5, 5});
    enter(hero_unit);
    if (HasFatalFailure()) return;
    const auto input = Logic::make_action_input(*other);
    input->set_move({3, 4}, false);
    resume(Any::any_t(input));
    ASSERT_EQ(asked(), strings{"p110"});
    other->suicide();  // it leaves the battle
    EXPECT_FALSE(Battle::is_last_mover(*other));
    Battle::move_history().push_back({});
    Battle::move_history().back().mover = other;
    resume_with(Battle::player_response::undo_move);
    EXPECT_EQ(sounds(), std::vector<std::int32_t>{UI::sound_request_refused});
    EXPECT_EQ(other->cell(), (Logic::cell_t{3, 4}));
}

TEST_F(PlayerPhaseTest, AfterAnActiveActionUndoIsRefused) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    (void)w->world.add_enemy(foe, {0, 1});
    enter(hero_unit);
    if (HasFatalFailure()) return;
    const auto move = Logic::make_action_input(*hero_unit);
    move->set_move({1, 0}, false);
    resume(Any::any_t(move));
    ASSERT_EQ(Battle::move_history().size(), 1u);

    const auto input = Logic::make_action_input(*hero_unit);
    ASSERT_TRUE(input->set_skill(Logic::make_skill_use(poke)));
    input->set_target({1, 1});
    resume(Any::any_t(input));
    ASSERT_EQ(asked(), strings{"p111"});
    EXPECT_TRUE(Battle::move_history().empty());
    EXPECT_TRUE(root->last_moved_unit().expired());
    EXPECT_TRUE(root->move_keep_alive().empty());
    // The input holds the active-action token while it lives.
    EXPECT_TRUE(Battle::active_action_running());

    resume_with(Battle::player_response::undo_move);
    EXPECT_EQ(sounds(), std::vector<std::int32_t>{UI::sound_request_refused});
    EXPECT_EQ(hero_unit->cell(), (Logic::cell_t{1, 0}));
}

// --- hit points against a raised maximum ------------------------------------------------

// Before the HUD shows the units' gauges, each unit's hit points are taken
// to its present maximum: 50 of 100 with the maximum raised to 120 shows
// 60; a value below 1 does not grow (the unit stays down); an unset value
// becomes the maximum.
TEST_F(PlayerPhaseTest, HitPointsFollowARaisedMaximumBeforeTheGaugesShow) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    const auto foe_unit = w->world.add_enemy(foe, {5, 5});
    const struct {
        float before;  // NaN: never set
        float after;
        std::int32_t down;
    } cases[] = {{50.0f, 60.0f, 0}, {0.5f, 0.5f, 1}, {std::nanf(""), 120.0f, 0}};
    std::vector<std::shared_ptr<Logic::human_t>> units;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto unit = w->world.add_human(hero, {static_cast<std::int32_t>(i + 1), 3});
        ASSERT_EQ(unit->status()[0], 100.0f);
        if (!std::isnan(cases[i].before)) unit->set_life(cases[i].before);
        views.push_back(Battle::make_view_unit_init(*unit));
        units.push_back(unit);
    }
    // The race's maximum grows to 120.
    for (auto& race : w->world.races)
        if (race.id == hero) race.param_base[0] = 120.0f;
    w->load();
    // The reload replaces the tables every unit reads its race from.
    for (const auto& unit : units) unit->refresh_passives();
    hero_unit->refresh_passives();
    foe_unit->refresh_passives();

    enter(hero_unit);
    if (HasFatalFailure()) return;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(units[i]->status()[0], 120.0f);
        EXPECT_FLOAT_EQ(units[i]->life(), cases[i].after);
        EXPECT_EQ(units[i]->down_state(), cases[i].down);
    }
}

// --- the context of the command screens -------------------------------------------------

TEST_F(PlayerPhaseTest, TheContextHandsAFinishedActionOrAnUndoDown) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    enter(hero_unit);
    if (HasFatalFailure()) return;
    const Any::any_t unit_payload = Battle::make_event_argument(device_t::pad, Any::any_t(hero_unit));
    EXPECT_EQ(Battle::payload_unit(unit_payload), hero_unit);
    Battle::flow_control_state_t::param_t<Logic::player_t> param;
    param.unit = hero_unit;
    EXPECT_EQ(Battle::payload_unit(Battle::make_event_argument(device_t::key, Any::any_t(param))), hero_unit);
    EXPECT_EQ(Battle::payload_unit(Any::any_t(device_t::key)), nullptr);

    Battle::has_context_t context(nullptr, Battle::make_context_action_input(1, unit_payload));
    ASSERT_NE(context.raw_action_input(), nullptr);
    EXPECT_EQ(context.context_unit(), hero_unit);

    // Not finished, no undo: nothing happens.
    machine->requests.clear();
    EXPECT_FALSE(context.forward_result(*root, Battle::make_event_argument(device_t::pad, Any::any_t())));
    EXPECT_TRUE(machine->requests.empty());

    // An undo request passes down with its response. (The root is alone on
    // the machine, so going back takes event 0.)
    EXPECT_TRUE(context.forward_result(
        *root, Battle::make_event_argument(device_t::pad, Any::any_t(Battle::player_response::undo_move))));
    ASSERT_EQ(asked(), strings{"c0"});
    EXPECT_EQ(UI::param_response(machine->requests[0].param), Battle::player_response::undo_move);
    EXPECT_EQ(context.raw_action_input(), nullptr);

    // A finished input goes down with the hand-back sound, not the decide.
    const auto input = context.action_input();
    input->set_move({1, 0}, false);
    machine->requests.clear();
    sounds().clear();
    EXPECT_TRUE(context.forward_result(*root, Any::any_t(device_t::mouse)));
    ASSERT_EQ(asked(), strings{"c0"});
    EXPECT_EQ(UI::any_to_shared_action_input(&machine->requests[0].param), input);
    EXPECT_EQ(UI::param_device(machine->requests[0].param), 0);
    EXPECT_TRUE(sounds().empty()) << "the hand-back sound plays nothing";
}

// --- the display arbiter ------------------------------------------------------------------

TEST_F(PlayerPhaseTest, TheNewestLiveDisplayRequestIsShown) {
    int built_a = 0, built_b = 0;
    const auto a_handle = std::make_shared<int>(0);
    const auto b_handle = std::make_shared<int>(0);
    std::shared_ptr<int> a = Battle::traffic_regulation_t::request([&](Battle::traffic_regulation_t::nodes_t& nodes) {
        ++built_a;
        nodes.push_back(a_handle);
    });
    std::shared_ptr<int> b = Battle::traffic_regulation_t::request([&](Battle::traffic_regulation_t::nodes_t& nodes) {
        ++built_b;
        nodes.push_back(b_handle);
    });
    EXPECT_EQ(*a, 1);
    const std::shared_ptr<Battle::traffic_regulation_t> regulator = Battle::current_traffic_regulation();
    ASSERT_NE(regulator, nullptr);
    const std::weak_ptr<Battle::traffic_regulation_t> weak = regulator;
    step();
    ASSERT_NE(regulator->shown(), nullptr);
    EXPECT_EQ(*regulator->shown(), Battle::traffic_regulation_t::nodes_t{b_handle});
    EXPECT_EQ(built_a, 0);
    EXPECT_EQ(built_b, 1);
    step();
    EXPECT_EQ(built_b, 1) << "built once while it stays on top";

    b.reset();
    step();
    EXPECT_EQ(*regulator->shown(), Battle::traffic_regulation_t::nodes_t{a_handle});
    EXPECT_EQ(built_a, 1);
    EXPECT_EQ(b_handle.use_count(), 1) << "the later display is gone";

    a.reset();
    step();
    EXPECT_EQ(regulator->shown(), nullptr);
    EXPECT_EQ(a_handle.use_count(), 1);
    EXPECT_EQ(regulator->container(), nullptr) << "it has left its container";
    EXPECT_EQ(Battle::traffic_regulation_t::request({}).use_count(), 1) << "an empty builder only gets its token";
}

}  // namespace
