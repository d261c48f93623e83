// The battle's first state and the turn states, driven frame by frame
// through a battle machine over a running battle: what each posts and
// pushes, in which frame, and what it changes on the way. The states after
// a turn are stand-ins that rest; the motion, wait and scenario states are
// the battle's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/platform_helpers.h"
#include "battle/battle_start.h"
#include "battle/battle_teardown.h"
#include "battle/flow/auto_skills.h"
#include "battle/flow/event_payloads.h"
#include "battle/flow/flow_states.h"
#include "battle/flow/turn_states.h"
#include "battle/flow/wait_states.h"
#include "battle/hit_fixture.h"
#include "battle/logic/active_output.h"
#include "battle/logic/unit.h"
#include "battle/system/system.h"
#include "battle/system/system_ex.h"
#include "battle_data/record_fixture.h"
#include "battle_machine_fixture.h"
#include "data/terrain.h"
#include "data/unit_records.h"
#include "files/bt_config.h"
#include "olib/update_v2.h"

namespace {

using namespace hit_test;
namespace Battle = orvik::Battle;
namespace UI = orvik::UI;
namespace Any = orvik::Any;
using device_t = orvik::input_info::device;
using StateMachine_ptr = orvik::StateMachine::internal::state_ptr_t;
using outputs_t = std::vector<std::shared_ptr<Logic::active_output_t>>;

using battle_test::request_t;
using battle_test::trace_machine_t;

// Stands for the states after a turn: it rests where it is.
class resting_state_t : public UI::base_ui_state_t {
public:
    resting_state_t(const std::shared_ptr<resting_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                    const Any::any_t& argument)
        : UI::base_ui_state_t(self, std::move(bridge), argument) {}
};

// The motion of an action that decides the battle: it sets the outcome and
// is done at once.
class deciding_motion_t : public UI::base_ui_state_t {
public:
    // Static because the machine's factory makes the state, so a test has no instance to set
    // beforehand. It must be set before the motion is pushed; 0 leaves the battle undecided.
    static inline std::int32_t outcome = 0;
    deciding_motion_t(const std::shared_ptr<deciding_motion_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                      const Any::any_t& argument)
        : UI::base_ui_state_t(self, std::move(bridge), argument) {}
    // The outcome is set before the pop is requested, so the turn that resumes underneath already
    // finds the battle decided.
    void on_start(bool, const Any::any_t&) override {
        if (outcome != 0) (void)Battle::current_system()->set_outcome(outcome, 0, true);
        go_back(Any::any_t(device_t::none));
    }
};

// The logic's automatic action: an output for the producing units, every
// call noted.
class fake_logic_t : public Battle::auto_action_logic_i {
public:
    // Notes the asked skill first, whoever the unit is, so calls also holds requests that were
    // answered with null. Units are matched by address, and one that is not in producing gets no
    // action.
    std::shared_ptr<Logic::active_output_t> compute_auto_action(Logic::unit_t& unit, gameid::SKILL_ID skill) override {
        calls.push_back(skill);
        for (const Logic::unit_t* p : producing) {
            if (p != &unit) continue;
            // The output is built from poke on the unit's own cell, not from the skill that was
            // asked for. Motions that come from here therefore cannot be told apart by skill id;
            // tests count them, or read calls for the ids. The input is stored in inputs so that
            // it outlives this call.
            inputs.push_back(world->input_for(unit, poke, unit.cell()));
            return Logic::make_active_computer(*inputs.back(), 0);
        }
        return nullptr;
    }
    // Answers with the record's own field a and notes nothing, so calls lists the requests to
    // compute_auto_action and no passive proposals.
    gameid::SKILL_ID propose_passive_skill(Logic::unit_t&, const Info::Passive::passiveinf_t& passive) override {
        return passive.a;
    }
    // A plain pointer to the fixture's world, set in SetUp. TearDown takes this logic out of the
    // battle before it destroys the world.
    hit_world_t* world = nullptr;
    std::vector<const Logic::unit_t*> producing;
    std::vector<gameid::SKILL_ID> calls;
    std::vector<std::shared_ptr<Logic::action_input_t>> inputs;
};

constexpr gameid::RACE_ID passive_race = 7;
// Efficacies 15 to 19 give the skills 0x2000003F to 0x20000043; efficacy 17, for example, is
// 0x20000041. Tests rely on this to get from a pushed skill back to the passive behind it.
constexpr gameid::SKILL_ID passive_skill_base = 0x20000030;  // + the efficacy

// The parameter type converts a hero, foe or valet pointer to the base unit pointer before it is
// wrapped, so the payload's stored type is that of a unit, not of the derived class. The cases
// that wrap a derived pointer must build their argument themselves.
Any::any_t unit_parameter(std::shared_ptr<Logic::unit_t> unit) {
    return Battle::make_event_argument(device_t::key, Any::any_t(std::move(unit)));
}

// Needs both the round marker as the payload and device 1. The null check comes first, as a
// parameter without an event payload yields no pointer to look into.
bool is_round(const Any::any_t& param) {
    const Any::any_t* payload = Battle::event_payload(param);
    return payload && payload->get_if<Battle::for_round>() && UI::param_device(param) == 1;
}

class TurnStates : public battle_test::battle_machine_test_t {
protected:
    // The order matters: the tables and tuning are in place before the battle starts, the system
    // is fetched once the battle exists, and the machine is replaced last. The world is filled but
    // not loaded here, so that a test can still add passives before it calls load().
    void SetUp() override {
        battle_machine_test_t::SetUp();
        Info::Terrain::drop_terrain_table();
        files.put_bytes("btTerrain", orvik::binvalue::json_to_document(
                                         nlohmann::json::parse(R"({"1": ["plain", [6, 6]]})")));
        auto level = battle_data_test::zero_record<Info::levelinf_t>();
        files.put("btLevel", std::vector<Info::levelinf_t>{level, level});
        files.reload(Info::level_table());
        tuning(R"({"0": {}})");
        // Installed before start_battle, since the battle that is started is the one
        // current_system() returns just below.
        Battle::InstallBattleSystem();
        ASSERT_TRUE(Battle::start_battle(1, 1, false, 0, false, false, 0));
        system = Battle::current_system();
        ASSERT_NE(system, nullptr);

        logic = std::make_shared<fake_logic_t>();
        Battle::install_auto_action_logic(logic);
        w = std::make_unique<hit_world_t>();
        logic->world = w.get();
        w->world.races.push_back(race_record(passive_race));
        // One skill row for each of the efficacies 15 to 19, so that any passive a test opens with
        // these ids has a skill to play.
        for (std::int32_t eff = 15; eff <= 19; ++eff)
            w->world.actives.push_back(skill_row(passive_skill_base + eff, Range::range_it, Range::range_it));
        trace_machine();
        // NaN stands for a gate that is already open, so tests that are not about the voice start
        // ungated. This value and the pending wait live outside the fixture, and without a reset
        // here one test's setting would reach the next.
        Battle::turn_voice_gate() = std::nan("");
        Battle::pending_turn_wait() = 0.0;
    }
    // Takes things down from user to used: the machine with its states goes first, while the
    // logic, the world and the battle are still there. The logic is uninstalled before the world
    // it points to is destroyed, and the battles end before the base fixture is torn down.
    void TearDown() override {
        machine->shutdown(true);
        Battle::install_auto_action_logic(nullptr);
        w.reset();
        battle_test::end_test_battles();
        battle_machine_test_t::TearDown();
    }

    // Writing the file is not enough: the table keeps what it has loaded until it is marked as
    // needing a load.
    void tuning(const char* json) {
        files.config(json);
        orvik::btConfig::table().set_needs_load();
    }

    // A fresh machine that notes its requests; the states after a turn rest.
    void trace_machine() {
        // The previous machine is shut down before its pointer is overwritten. The battle itself
        // is not touched, so round counts, turn counts and charges carry over from one machine to
        // the next within a test.
        machine->shutdown(true);
        auto traced = orvik::pre_shared::make_shared<trace_machine_t>(std::weak_ptr<UI::bridge_i>(bridge));
        // Kept beside the machine pointer to reach the request list, which the base type does not
        // offer. It does not own the machine, so both must be replaced together.
        trace = traced.get();
        machine = traced;
        bridge->attach(*core, machine, "Battle");
        // The battle's own transitions are registered first and the resting ones after them, so
        // that the listed events end in rest. Event 102 out of the battle's first state is left
        // alone and leads to the real turn start. Event 103 is in both lists because a transition
        // belongs to its source state as well as its event.
        Battle::register_transitions(*machine);
        for (const unsigned int event : {103u, 105u, 106u, 109u}) rest_after<Battle::begin_both_turn_state_t>(event);
        for (const unsigned int event : {102u, 103u}) rest_after<Battle::end_both_turn_state_t>(event);
    }
    template <typename From>
    void rest_after(unsigned int event) {
        // The closure holds a plain pointer because the machine itself stores the closure. A
        // shared pointer here would make the machine own itself and never be freed.
        UI::screen_machine_t* const owner = machine.get();
        machine->register_transition<From, resting_state_t>(
            event, [owner](const Any::any_t& a) -> StateMachine_ptr {
                return Battle::make_state<resting_state_t>(owner->entity(), a);
            });
    }

    // One frame: every node of the current container steps once.
    static void frame() {
        // Each frame advances by the same fixed step, so the number of frames a test counts does
        // not depend on how fast it runs.
        orvik::inputter::state_t s;
        s.running = true;
        s.top = true;
        s.elapsed = orvik::core::core_t::step_seconds;
        s.input_elapsed = s.elapsed;  // the motions' waits run on game time
        // Walks whatever the current container holds, not just the states of the present machine.
        // A state left over from a replaced machine is therefore stepped as well until it detaches
        // itself.
        orvik::UpdateV2::current_advancer_container()->walk_sorted(s);
    }

    // Starts the machine in a T made with the argument; it enters at the
    // next frame, which also drives it once.
    template <typename T>
    std::shared_ptr<T> start(const Any::any_t& argument) {
        // The result is null if the machine's state is not a T, so tests that use the returned
        // state check it first.
        UI::screen_machine_t* const owner = machine.get();
        return std::dynamic_pointer_cast<T>(machine->initialize<T>(
            [owner](const Any::any_t& a) -> StateMachine_ptr { return Battle::make_state<T>(owner->entity(), a); },
            argument));
    }

    // Frames until a change is requested; the number of frames it took, or
    // 0 when none came within the limit.
    // Each passive skill plays as a motion of a few seconds.
    int frames_until_change(int limit = 3000) {
        // The count is taken afresh before each frame, so changes requested earlier do not end the
        // wait. Frames are numbered from 1, which keeps 0 free for "none came": a turn that yields
        // in frames 1 to 3 and hands over in the next returns 4.
        for (int n = 1; n <= limit; ++n) {
            const std::size_t before = changes();
            frame();
            if (changes() > before) return n;
        }
        return 0;
    }
    // Requests are noted by kind: 'c' for a change of state, 'p' for a push and 'o' for a pop.
    // Pushes and pops leave the changing state in place and are not counted.
    std::size_t changes() const {
        std::size_t n = 0;
        for (const request_t& r : trace->requests) n += r.kind == 'c' ? 1 : 0;
        return n;
    }
    // The pointer leads into the request list of the present machine. It is null when no change
    // was noted, and must not be kept across further frames or a new trace_machine().
    const request_t* last_change() const {
        for (auto it = trace->requests.rbegin(); it != trace->requests.rend(); ++it)
            if (it->kind == 'c') return &*it;
        return nullptr;
    }
    // The skills of the active motions pushed so far, in push order.
    std::vector<gameid::SKILL_ID> motion_skills() const {
        // Pushes of other events, such as waits (5) and scenario labels (113), are passed over. A
        // motion's payload is either one output or a list of outputs, and a list contributes each
        // of its skills.
        std::vector<gameid::SKILL_ID> skills;
        for (const request_t& r : trace->requests) {
            if (r.kind != 'p' || r.event != 111) continue;
            const Any::any_t* payload = Battle::event_payload(r.param);
            if (!payload) continue;
            if (const auto* outputs = payload->get_if<outputs_t>()) {
                for (const auto& output : *outputs) skills.push_back(output->skills.record()->id);
            } else if (const auto* output = payload->get_if<std::shared_ptr<Logic::active_output_t>>()) {
                skills.push_back((*output)->skills.record()->id);
            }
        }
        return skills;
    }

    // A hero and a foe on the field, so that the battle goes on.
    void field_both_sides() {
        // Units are added to a loaded world, so tests call load() before this.
        hero_unit = w->world.add_human(hero, {1, 1});
        foe_unit = w->world.add_enemy(foe, {4, 4});
    }

    battle_data_test::record_fixture_t files;
    Battle::system_t* system = nullptr;
    std::shared_ptr<fake_logic_t> logic;
    std::unique_ptr<hit_world_t> w;
    trace_machine_t* trace = nullptr;
    std::shared_ptr<Logic::human_t> hero_unit;
    std::shared_ptr<Logic::enemy_t> foe_unit;
};

TEST_F(TurnStates, TheBattleBeginsWithTheFirstRoundAndOpensTheVoiceGateOnEntryOnly) {
    w->load();
    field_both_sides();
    // The clock is read before and after, since the exact moment of entry is unknown. A gate of
    // entry time plus one second must lie between the two readings, each plus one.
    const double before = GetTimeSeconds();
    Battle::initialize_battle_machine(*machine);
    frame();
    // Exactly one request after a single frame: the first state asks for the round in the same
    // frame in which it is entered.
    ASSERT_EQ(trace->requests.size(), 1u);
    EXPECT_EQ(trace->requests[0].kind, 'c');
    EXPECT_EQ(trace->requests[0].event, 102u);
    EXPECT_TRUE(is_round(trace->requests[0].param));
    const auto turn = std::dynamic_pointer_cast<Battle::begin_both_turn_state_t>(machine->current_state());
    ASSERT_NE(turn, nullptr);
    EXPECT_EQ(turn->subject().mode, Battle::turn_subject_t::round);
    const double gate = Battle::turn_voice_gate();
    EXPECT_GE(gate, before + 1.0);
    EXPECT_LE(gate, GetTimeSeconds() + 1.0);

    // Resumed under a wait that popped: the round again, the gate untouched.
    trace_machine();
    enter<Battle::begin_battle_state_t>();
    // Drops what the entry itself requested, so that the change found below must come from the
    // resumed state.
    trace->requests.clear();
    // A marker that the clock plus one second could not produce, so that a second opening of the
    // gate would show.
    Battle::turn_voice_gate() = -5.0;
    // A wait of zero seconds pops as soon as it runs, which brings the state below it back through
    // its resume path rather than its entry.
    machine->push_state(5, Battle::make_event_argument(device_t::none, Battle::wait_param_t(0.0, false)));
    for (int i = 0; i < 4 && changes() == 0; ++i) frame();
    ASSERT_NE(last_change(), nullptr);
    EXPECT_EQ(last_change()->event, 102u);
    EXPECT_TRUE(is_round(last_change()->param));
    EXPECT_EQ(Battle::turn_voice_gate(), -5.0);
}

TEST_F(TurnStates, TheTurnParameterNamesTheRoundOrOneUnit) {
    w->load();
    field_both_sides();
    const auto valet = w->world.add_valet(hero, {2, 2});
    using mode_t = Battle::turn_subject_t::mode_t;
    struct case_t {
        const char* name;
        Any::any_t param;
        bool fails;
        mode_t mode;
        const Logic::unit_t* unit;
    };
    // The payload keeps the pointer type it was given, so the reader has to know enemy, human,
    // valet, player and plain unit separately. An empty pointer of a known type fails like an
    // unknown type does. The bare marker fails although it is the right type, because it is not
    // wrapped in an event argument.
    const case_t cases[] = {
        {"round", Battle::make_round_parameter(), false, mode_t::round, nullptr},
        {"enemy", Battle::make_event_argument(device_t::pad, Any::any_t(foe_unit)), false, mode_t::one_unit,
         foe_unit.get()},
        {"human", Battle::make_event_argument(device_t::key, Any::any_t(hero_unit)), false, mode_t::one_unit,
         hero_unit.get()},
        {"valet", Battle::make_event_argument(device_t::key, Any::any_t(valet)), false, mode_t::one_unit, valet.get()},
        {"unit", unit_parameter(foe_unit), false, mode_t::one_unit, foe_unit.get()},
        {"player", Battle::make_event_argument(device_t::key, Any::any_t(std::shared_ptr<Logic::player_t>(hero_unit))),
         false, mode_t::one_unit, hero_unit.get()},
        {"empty unit", unit_parameter(nullptr), true, mode_t::none, nullptr},
        {"empty enemy", Battle::make_event_argument(device_t::key, Any::any_t(std::shared_ptr<Logic::enemy_t>())),
         true, mode_t::none, nullptr},
        {"bare marker", Any::any_t(Battle::for_round{}), true, mode_t::none, nullptr},
        {"number", Battle::make_event_argument(device_t::key, Any::any_t(3)), true, mode_t::none, nullptr},
        {"nothing", Any::any_t(), true, mode_t::none, nullptr},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fails) {
            try {
                (void)Battle::read_turn_subject(c.param);
                ADD_FAILURE() << "no exception";
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), "Expected round or turn unit.");
            }
            EXPECT_THROW((void)Battle::make_state<Battle::end_both_turn_state_t>(bridge, c.param), std::exception)
                << "the state is not made";
            continue;
        }
        const Battle::turn_subject_t subject = Battle::read_turn_subject(c.param);
        EXPECT_EQ(subject.mode, c.mode);
        // Compared by address: the subject must refer to the very unit passed in.
        EXPECT_EQ(subject.unit.get(), c.unit);
    }
}

TEST_F(TurnStates, TheUnitsAndHumansOfATurn) {
    w->load();
    field_both_sides();
    const auto valet = w->world.add_valet(hero, {2, 2});
    const auto fallen = w->world.add_enemy(foe, {3, 3});
    fallen->set_down_state(2);
    // These states are made but never entered or stepped, so the lists below come from the
    // parameter and the battle's units alone.
    const auto round = Battle::make_state<Battle::begin_both_turn_state_t>(bridge, Battle::make_round_parameter());
    const std::vector<Logic::unit_t*> all = Logic::all_units();
    // Hero, foe, valet and the fallen enemy.
    EXPECT_EQ(all.size(), 4u);
    EXPECT_EQ(round->list_turn_units(), all) << "the global order, the fallen one too";
    EXPECT_EQ(round->turn_humans(), std::vector<Logic::unit_t*>{hero_unit.get()});
    EXPECT_EQ(round->turn_unit(), nullptr);

    const auto valet_turn = Battle::make_state<Battle::end_both_turn_state_t>(bridge, unit_parameter(valet));
    EXPECT_EQ(valet_turn->list_turn_units(), std::vector<Logic::unit_t*>{valet.get()});
    // A valet's turn has a unit but no humans, so code that walks turn_humans() does nothing in
    // it.
    EXPECT_TRUE(valet_turn->turn_humans().empty());
    EXPECT_EQ(valet_turn->turn_unit(), valet);
    const auto hero_turn = Battle::make_state<Battle::begin_both_turn_state_t>(bridge, unit_parameter(hero_unit));
    EXPECT_EQ(hero_turn->turn_humans(), std::vector<Logic::unit_t*>{hero_unit.get()});
}

// The turn start of each kind of subject hands over to its own next state.
TEST_F(TurnStates, ATurnStartHandsOverByItsSubject) {
    w->load();
    field_both_sides();
    const auto valet = w->world.add_valet(hero, {2, 2});
    struct case_t {
        const char* name;
        Any::any_t param;
        unsigned int event;
        const Logic::unit_t* unit;
    };
    // Rounds leave by event 103, a player's unit by 105 and an enemy by 106.
    const case_t cases[] = {
        {"round", Battle::make_round_parameter(), 103, nullptr},
        {"hero", unit_parameter(hero_unit), 105, hero_unit.get()},
        {"foe", unit_parameter(foe_unit), 106, foe_unit.get()},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new machine in the same battle, so every subject has had exactly one
        // turn start by the time the counters are checked after the loop.
        trace_machine();
        (void)start<Battle::begin_both_turn_state_t>(c.param);
        ASSERT_GT(frames_until_change(), 0);
        const request_t* change = last_change();
        EXPECT_EQ(change->event, c.event);
        // The round's hand-over carries no argument, so there is no device or unit left to check.
        if (c.event == 103) {
            EXPECT_TRUE(change->param.empty());
            continue;
        }
        EXPECT_EQ(UI::param_device(change->param), 1);
        const Any::any_t* payload = Battle::event_payload(change->param);
        ASSERT_NE(payload, nullptr);
        const Logic::unit_t* unit = nullptr;
        // The payload's type follows the side: a player's turn hands over a player parameter, an
        // enemy's turn an enemy one. If neither type matches, the unit stays null and the
        // comparison below fails.
        if (const auto* p = payload->get_if<Battle::flow_control_state_t::param_t<Logic::player_t>>()) {
            unit = p->unit.get();
            EXPECT_EQ(p->value_0, 0);
            EXPECT_EQ(p->value_1, 0);
        } else if (const auto* e = payload->get_if<Battle::flow_control_state_t::param_t<Logic::enemy_t>>()) {
            unit = e->unit.get();
        }
        EXPECT_EQ(unit, c.unit);
    }
    EXPECT_EQ(hero_unit->turn_count, 1) << "each unit turn counts";
    EXPECT_EQ(foe_unit->turn_count, 1);
    EXPECT_EQ(system->round_count(), 1);
    EXPECT_EQ(system->valet_rounds().at(valet->persistent_valet().valet_id), 1) << "the round start notes its round";
}

TEST_F(TurnStates, AUnitsFirstTurnPlaysOnlyTheEveryTurnPassives) {
    // One passive for each efficacy from 15 to 19, each with its own skill id, added before load()
    // so that the loaded world knows them.
    for (std::int32_t eff = 15; eff <= 19; ++eff) {
        auto p = open_passive(passive_race, static_cast<EFFICACY_ID>(eff), 1.0, passive_skill_base + eff);
        p.b = 0;
        p.c = 0;
        p.d = 0;
        w->world.passives.push_back(p);
    }
    w->load();
    field_both_sides();
    const auto user = w->world.add_human(passive_race, {2, 2});
    // With the user producing, the fixed skills get real outputs too, so their motions mix with
    // those of the passives.
    logic->producing = {user.get()};
    const std::vector<gameid::SKILL_ID> fixed = {0x20001018, 0x2000101B, 0x2000101A};

    // The order of the two passes matters. The first pass counts the user's first turn, which is
    // what makes the second pass a later turn for the same unit.
    for (const bool first_turn : {true, false}) {
        SCOPED_TRACE(first_turn ? "first turn" : "later turn");
        trace_machine();
        // The request list is new with each machine, but the logic is shared by both passes and
        // has to be emptied by hand.
        logic->calls.clear();
        (void)start<Battle::begin_both_turn_state_t>(unit_parameter(user));
        ASSERT_GT(frames_until_change(), 0);
        EXPECT_EQ(last_change()->event, 105u);
        const std::vector<gameid::SKILL_ID> skills = motion_skills();
        // A multiset, so that a passive played twice would not go unnoticed. The range check
        // leaves out the poke motions of the fixed skills.
        std::multiset<gameid::SKILL_ID> passives;
        for (const gameid::SKILL_ID s : skills)
            if (s >= passive_skill_base + 15 && s <= passive_skill_base + 19) passives.insert(s);
        // Efficacy 17 plays in both passes, as 0x20000041. The later turn adds 15, 16, 18 and 19,
        // so five passives are expected there and one on the first turn.
        std::multiset<gameid::SKILL_ID> expected{passive_skill_base + 17};
        if (!first_turn) expected.insert({passive_skill_base + 15, passive_skill_base + 16, passive_skill_base + 18,
                                          passive_skill_base + 19});
        EXPECT_EQ(passives, expected);
        EXPECT_EQ(logic->calls, first_turn ? std::vector<gameid::SKILL_ID>{} : fixed) << "the fixed skills in order";
    }
}

TEST_F(TurnStates, ATurnEndWithNothingToDoYieldsThreeTimes) {
    w->load();
    field_both_sides();
    (void)start<Battle::end_both_turn_state_t>(unit_parameter(hero_unit));
    EXPECT_EQ(frames_until_change(), 4) << "three yields, then the hand-over";
    EXPECT_EQ(last_change()->event, 103u);
    EXPECT_TRUE(last_change()->param.empty());
    // The turn-end skill is asked for even though the hero is not in producing; the null answer
    // means that no motion is pushed.
    EXPECT_EQ(logic->calls, std::vector<gameid::SKILL_ID>{0x20001019});

    // A round end has no steps: the next round at once.
    trace_machine();
    (void)start<Battle::end_both_turn_state_t>(Battle::make_round_parameter());
    EXPECT_EQ(frames_until_change(), 1);
    EXPECT_EQ(last_change()->event, 102u);
    EXPECT_TRUE(is_round(last_change()->param));
}

TEST_F(TurnStates, LostPassivesPlayTheirSkillsOneMotionAtATime) {
    w->load();
    field_both_sides();
    logic->producing = {hero_unit.get()};
    // The state is kept so that its table of lost passives can be filled by hand after the entry
    // frame. Filling it earlier would put the entries in before the snapshot is taken.
    auto state = start<Battle::end_both_turn_state_t>(unit_parameter(hero_unit));
    ASSERT_NE(state, nullptr);
    frame();  // entered: the snapshot of what the hero holds
    // Since then the hero has lost two passives of two skills.
    state->lost_passives()[hero_unit->key()] = {{9001, passive_skill_base + 15}, {9002, passive_skill_base + 16}};
    ASSERT_GT(frames_until_change(), 0) << "each skill's motion waits for the one before";
    EXPECT_EQ(last_change()->event, 103u);
    // The turn-end skill, then each lost passive's skill, each with its own
    // motion.
    EXPECT_EQ(logic->calls, (std::vector<gameid::SKILL_ID>{0x20001019, passive_skill_base + 15,
                                                           passive_skill_base + 16}));
    // The fake logic builds each of the three outputs from poke, so the motions are checked by
    // number and the skills through calls.
    EXPECT_EQ(motion_skills().size(), 3u);
}

TEST_F(TurnStates, AStateItsMachineLetGoOfLeavesTheWalk) {
    w->load();
    field_both_sides();
    hero_unit->turn_count = 1;  // not its first turn: the snapshot yields
    // This pointer keeps the state alive after its machine is gone. What the test sees is
    // therefore the state detaching itself, not its destruction.
    auto state = start<Battle::begin_both_turn_state_t>(unit_parameter(hero_unit));
    ASSERT_NE(state, nullptr);
    frame();
    ASSERT_TRUE(state->attached());
    // Another machine takes the bridge; the old one is shut down without
    // stopping its states and goes.
    trace_machine();
    // The old state is still in the walk for this frame and finds its machine gone.
    frame();
    EXPECT_FALSE(state->attached());
    // The new machine was never started in a state, so a request noted here could only have come
    // from the old one.
    EXPECT_TRUE(trace->requests.empty()) << "nothing reaches the new machine";
}

TEST_F(TurnStates, APushedWaitHoldsTheTurnUntilItPops) {
    w->load();
    field_both_sides();
    // A count above zero makes this a later turn, so the snapshot step yields and the turn is
    // still running after its first frame.
    hero_unit->turn_count = 3;
    const auto turn = start<Battle::begin_both_turn_state_t>(unit_parameter(hero_unit));
    ASSERT_NE(turn, nullptr);
    frame();  // entered: counting, then the lost-passive snapshot yields
    ASSERT_EQ(changes(), 0u);
    // Set between two frames, as something during the turn would do. The turn takes the value over
    // into a pushed wait and puts it back to 0.0, so the same wait is not pushed twice.
    Battle::pending_turn_wait() = 0.2;
    frame();
    ASSERT_FALSE(trace->requests.empty());
    // A reference into the request list, which the next noted request may move. It is used up
    // before the next frame runs.
    const request_t& push = trace->requests.back();
    ASSERT_EQ(push.kind, 'p');
    EXPECT_EQ(push.event, 5u);
    EXPECT_EQ(UI::param_device(push.param), -1);
    const auto* wait = Battle::event_payload(push.param)->get_if<Battle::wait_param_t>();
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->first, 0.2);
    EXPECT_FALSE(wait->second);
    EXPECT_EQ(Battle::pending_turn_wait(), 0.0);

    frame();
    ASSERT_EQ(typeid(*machine->current_state()), typeid(Battle::wait_state_t));
    // The step bits are the turn's record of its progress. As long as they stay the same under the
    // wait, no step of the turn has run.
    const std::uint32_t paused_steps = turn->steps().bits();
    const std::size_t paused_requests = trace->requests.size();
    int waited = 0;
    // The limit of 50 frames makes a wait that does not pop end the loop instead of hanging the
    // test.
    while (typeid(*machine->current_state()) == typeid(Battle::wait_state_t) && waited < 50) {
        EXPECT_EQ(turn->steps().bits(), paused_steps);
        frame();
        ++waited;
    }
    EXPECT_GE(waited, 8) << "the wait ran its time";
    ASSERT_GT(trace->requests.size(), paused_requests);
    EXPECT_EQ(trace->requests[paused_requests].kind, 'o') << "nothing before the wait's pop";
    // The turn may already have asked for its change by the time the loop above ends. Waiting for
    // another one would then fail, so more frames run only if none has come.
    if (changes() == 0) {
        EXPECT_GT(frames_until_change(), 0) << "the turn goes on after the pop";
    }
    EXPECT_EQ(last_change()->event, 105u);
}

// Each round start charges every unit (key 64 in round 1, 65 later) and
// adds each standing player's share to its battle experience total.
TEST_F(TurnStates, RoundStartsChargeTheGaugesAndGrowTheExperience) {
    // Key 14 is the percentage that the experience shares come from: 50 % is 0.5, split between
    // two players is 0.25 each per round, and 0.5 each after both rounds.
    w->world.records.config(R"({"0": {"64": 2.0, "65": 3.0, "14": 50}})");
    orvik::btConfig::table().set_needs_load();
    w->load();
    field_both_sides();
    const auto fallen = w->world.add_human(passive_race, {3, 3});
    fallen->set_down_state(1);
    // The totals are read before the first round start, since the world may give its units a
    // starting value and only the growth is of interest.
    const double hero_total = hero_unit->persistent().for_battle().battle_scale;
    const double fallen_total = fallen->persistent().for_battle().battle_scale;
    // A speed of 100 gives 100 and a speed of 120 gives 105. Over the two rounds that is
    // multiplied by 2.0 and then by 3.0, so a speed of 120 would end at 210 + 315 = 525.
    const double per_step = hero_unit->speed() * 0.25 + 75.0;  // ((speed - 100) * 0.25 + 100)
    // Both rounds start in one battle, so the second uses the later key and adds to the charge of
    // the first.
    for (int round = 1; round <= 2; ++round) {
        trace_machine();
        (void)start<Battle::begin_both_turn_state_t>(Battle::make_round_parameter());
        ASSERT_GT(frames_until_change(), 0);
        EXPECT_EQ(system->round_count(), round);
    }
    EXPECT_EQ(hero_unit->charge, per_step * 2.0 + per_step * 3.0);
    EXPECT_EQ(foe_unit->charge, hero_unit->charge) << "every unit of the battle";
    // 50 % shared by the two players, the fallen one included.
    EXPECT_DOUBLE_EQ(hero_unit->persistent().for_battle().battle_scale, hero_total + 2 * 0.25);
    EXPECT_EQ(fallen->persistent().for_battle().battle_scale, fallen_total) << "a fallen player gains nothing";
    // Marks the table for loading again, so that this test's gauge and experience values do not
    // stay in it.
    orvik::btConfig::table().set_needs_load();
}

// The stage's event 1 calls the scenario label "ushimitsu" at the first round
// start that asks, and never again in the battle.
TEST_F(TurnStates, TheStagesEventOneCallsItsLabelOnce) {
    w->load();
    field_both_sides();
    // The cast relies on the installed system being a system_ex, whose bookkeeping holds the
    // stage's events. The event is added once for both rounds, so the second round must find it
    // used up.
    static_cast<Battle::system_ex*>(system)->bookkeeping().add_event(1);
    std::vector<int> calls;
    for (int round = 1; round <= 2; ++round) {
        trace_machine();
        (void)start<Battle::begin_both_turn_state_t>(Battle::make_round_parameter());
        ASSERT_GT(frames_until_change(), 0);
        // The scenario call is a push on the way: the round still hands over by its usual event.
        EXPECT_EQ(last_change()->event, 103u);
        int n = 0;
        for (const request_t& r : trace->requests) {
            if (r.kind != 'p' || r.event != 113) continue;
            ++n;
            EXPECT_EQ(UI::param_device(r.param), -1);
            const auto* label = Battle::event_payload(r.param)->get_if<std::u16string>();
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(*label, u"ushimitsu");
        }
        calls.push_back(n);
    }
    // One call at the first round start and none at the second, although the machine is new; what
    // remembers the call belongs to the battle.
    EXPECT_EQ(calls, (std::vector<int>{1, 0}));
}

TEST_F(TurnStates, TheTurnVoiceWaitsForTheGateThenIsNoLongerGated) {
    w->load();
    field_both_sides();
    system->set_acting_unit(hero_unit);
    // Far enough ahead that the clock does not reach it while the turn is driven. The exact value
    // is kept to show that a closed gate is left as it was.
    const double closed = GetTimeSeconds() + 100.0;
    // A gate in the future stays closed and unchanged, one in the past is replaced by NaN, and NaN
    // stays NaN, so once opened the gate no longer delays a voice.
    const struct {
        const char* name;
        double gate;
        bool opens;
    } cases[] = {
        {"within a second of the start", closed, false},
        {"after the gate", GetTimeSeconds() - 0.5, true},
        {"once open", std::nan(""), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trace_machine();
        Battle::turn_voice_gate() = c.gate;
        (void)start<Battle::begin_both_turn_state_t>(unit_parameter(hero_unit));
        ASSERT_GT(frames_until_change(), 0);
        // NaN is not equal to itself, so the open gate needs isnan() where the closed one can be
        // compared directly.
        if (c.opens)
            EXPECT_TRUE(std::isnan(Battle::turn_voice_gate()));
        else
            EXPECT_EQ(Battle::turn_voice_gate(), closed);
    }
}

// A drained skill re-arms the battle-end check, which runs before any other
// step when the turn goes on after the skill's motion.
TEST_F(TurnStates, ADrainedSkillThatDecidesTheBattleEndsIt) {
    // Efficacy 17 is the one that also plays on a unit's first turn, so it yields a motion in both
    // passes below. No unit is in producing, so the fixed skills of the second pass add none.
    auto p = open_passive(passive_race, static_cast<EFFICACY_ID>(17), 1.0, passive_skill_base + 17);
    p.b = 0;
    p.d = 0;
    w->world.passives.push_back(p);
    w->load();
    field_both_sides();
    const auto user = w->world.add_human(passive_race, {2, 2});
    // The undecided pass comes first because both share one battle, and an outcome set by the
    // second pass would still stand in a later one.
    for (const bool decides : {false, true}) {
        SCOPED_TRACE(decides ? "the motion decides" : "the battle goes on");
        trace_machine();
        deciding_motion_t::outcome = decides ? 1 : 0;
        UI::screen_machine_t* const owner = machine.get();
        // Takes the place of the battle's own motion for event 111. It is registered after
        // trace_machine(), which has just put the battle's transitions in, and has to be repeated
        // for each new machine.
        machine->register_transition<void, deciding_motion_t>(111, [owner](const Any::any_t& a) -> StateMachine_ptr {
            return Battle::make_state<deciding_motion_t>(owner->entity(), a);
        });
        (void)start<Battle::begin_both_turn_state_t>(unit_parameter(user));
        ASSERT_GT(frames_until_change(), 0);
        const std::vector<gameid::SKILL_ID> expected{passive_skill_base + 17};
        ASSERT_EQ(motion_skills(), expected);
        const auto push = std::find_if(trace->requests.begin(), trace->requests.end(),
                                       [](const request_t& r) { return r.kind == 'p'; });
        // Counting from the push to the end of the list shows that nothing comes between the pop
        // and the change: once the battle is decided, no further skill is pushed before event 109.
        ASSERT_EQ(trace->requests.end() - push, 3) << "the motion, its pop, the change";
        EXPECT_EQ(push[1].kind, 'o');
        EXPECT_EQ(push[2].event, decides ? 109u : 105u);
        if (decides) {
            EXPECT_TRUE(push[2].param.empty());
        }
    }
}

}  // namespace
