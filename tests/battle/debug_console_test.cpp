// The battle's developer console on a running battle: the words it hears at
// the end of the typed buffer while its key is held, what it goes back to
// the root with, the units and levels it changes, the repeat forms of the
// level commands, and its join into the hooks the battle start-up installs.
#include "battle/command/debug_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle_machine_fixture.h"
#include "battle/battle_teardown.h"
#include "battle/command/command_hooks.h"
#include "battle/command/player_phase.h"
#include "battle/command/screen_helpers.h"
#include "battle/flow/event_payloads.h"
#include "battle/flow/state_factory.h"
#include "battle/hit_fixture.h"
#include "battle/logic/karuma.h"
#include "battle/logic/unit.h"
#include "battle/plain_battle.h"
#include "common/service_fakes.h"
#include "data/unit_levels.h"
#include "files/bt_config.h"
#include "olib/log_capture.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "olib/service.h"
#include "olib/shell_services.h"
#include "olib/unbuilt.h"
#include "script/script_vars.h"
#include "ui/observables.h"
#include "ui/sound_effect.h"
#include "ui/test_bridge.h"

namespace {

using namespace hit_test;
namespace Battle = orvik::Battle;
namespace UI = orvik::UI;
namespace Any = orvik::Any;
namespace word = Battle::secret_word;
namespace action = Battle::secret_action;
using state_ptr_t = orvik::StateMachine::internal::state_ptr_t;
using battle_test::recording_machine_t;
using sounds_t = std::vector<std::int32_t>;

constexpr std::int32_t map_mode = 1;
constexpr std::int32_t menu_mode = 0;
// The level table below has eight levels; the tuning caps the console at 5.
constexpr std::int32_t max_level = 5;
constexpr gameid::RACE_ID second_hero = 2;

// A player-phase screen that only stands on the machine for the console.
class host_t : public UI::base_ui_state_t {
public:
    host_t(const std::shared_ptr<host_t>& self, std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& argument)
        : UI::base_ui_state_t(self, std::move(bridge), argument) {}
    void on_start(bool, const Any::any_t&) override {}
};

// A running battle on a 6 x 6 plain with the hit world's units, a frozen
// recording machine whose current state is the host, the shell's typed
// buffer and the keyboard state the console reads.
class DebugConsoleTest : public olib_test::scene_test_t {
public:
    void SetUp() override {
        scene_test_t::SetUp();
        orvik::service::forget_reports();
        orvik::unbuilt::forget_reports();
        bool started = false;
        files = battle_test::start_plain_battle(started);
        ASSERT_TRUE(started);
        w = std::make_unique<hit_world_t>();
        w->world.races.push_back(race_record(second_hero));
        w->load();
        w->world.records.put_levels({0, 10, 20, 30, 40, 50, 60, 70});
        w->world.records.config(R"({"0": {"9": 5, "11": 7}})");
        orvik::btConfig::table().set_needs_load();
        shell = std::make_shared<test_services::fake_shell_t>();
        shell->typed = [this] { return &typed; };
        ShellService.install(shell);
        DIApplication = CDIApplication();
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        bridge = orvik::pre_shared::make_shared<ui_test::test_bridge_t>();
        bridge->battle = true;
        machine = orvik::pre_shared::make_shared<recording_machine_t>(std::weak_ptr<UI::bridge_i>(bridge));
        bridge->attach(*core, machine, "Battle");
        Battle::register_transitions(*machine);
        recording_machine_t* const owner = machine.get();
        machine->initialize<host_t>(
            [owner](const Any::any_t& a) -> state_ptr_t { return Battle::make_state<host_t>(owner->entity(), a); },
            Any::any_t());
        step();
        host = std::dynamic_pointer_cast<host_t>(machine->current_state());
        ASSERT_NE(host, nullptr);
        reset_flags();
    }
    void TearDown() override {
        host.reset();
        machine->shutdown(true);
        machine.reset();
        bridge.reset();
        core.reset();
        reset_flags();
        w.reset();
        battle_test::end_test_battles();
        files.reset();
        orvik::btConfig::table().set_needs_load();
        EraseScriptVar(Battle::karuma_variable);
        ShellService.uninstall();
        DIApplication = CDIApplication();
        scene_test_t::TearDown();
    }

    static void reset_flags() {
        Battle::debug_mode() = 0;
        Battle::level_repeat_flag() = 0;
        Battle::reopen_map_flag() = 0;
    }
    void step() {
        orvik::inputter::state_t s;
        s.running = true;
        s.elapsed = orvik::core::core_t::step_seconds;
        core->advancers().walk_sorted(s);
    }
    void hold_key(bool held) { DIApplication.keys[Battle::debug_console_key] = held ? 0x80 : 0; }

    // Types the text and runs one step of the console on the cell, the
    // requests and sounds of earlier steps forgotten.
    bool run(const std::string& text, Logic::cell_t cell, std::int32_t mode = map_mode) {
        typed += text;
        machine->requests.clear();
        sounds().clear();
        return Battle::run_secret_command(*host, cell, mode);
    }

    sounds_t& sounds() {
        return const_cast<sounds_t&>(dynamic_cast<UI::sound_effect_t&>(*bridge->sound_player()).queue());
    }
    // The responses of the backs asked for, e.g. "o33"; "" when none.
    std::string asked() const {
        std::string out;
        for (const auto& r : machine->requests) {
            const bool back = r.kind == 'o' || (r.kind == 'c' && r.event == 0);
            out += back ? "o" + std::to_string(static_cast<std::int32_t>(UI::param_response(r.param)))
                        : r.kind + std::to_string(r.event);
        }
        return out;
    }
    // The unit action of the only back asked for, or null.
    const UI::unit_action_t* unit_action() const {
        if (machine->requests.size() != 1) return nullptr;
        const auto* argument = machine->requests[0].param.get_if<Battle::event_argument_t>();
        if (!argument) return nullptr;
        const auto* record = argument->second.get_if<std::shared_ptr<UI::unit_action_t>>();
        return record ? record->get() : nullptr;
    }
    static std::vector<const Logic::unit_t*> units_of(const UI::unit_action_t& record) {
        std::vector<const Logic::unit_t*> out;
        for (const Logic::unit_t& unit : record.second) out.push_back(&unit);
        return out;
    }
    static std::int32_t level_of(const Logic::player_t& unit) { return unit.level_record().raw_level.value; }

    std::unique_ptr<battle_data_test::record_fixture_t> files;
    std::unique_ptr<hit_world_t> w;
    std::shared_ptr<test_services::fake_shell_t> shell;
    std::string typed;
    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<recording_machine_t> machine;
    std::shared_ptr<host_t> host;
};

// --- the typed buffer -----------------------------------------------------------------

TEST_F(DebugConsoleTest, WordsMatchAtTheEndOfTheBufferInAnyCaseAndEmptyIt) {
    const struct {
        const char* buffer;
        const char* word;
        bool matched;
        const char* left;
    } rows[] = {
        {"xZUQ", "zuq", true, ""},
        {"zuqx", "zuq", false, "zuqx"},
        {"uq", "zuq", false, "uq"},
        {"", "zuq", false, ""},
        {"grox", nullptr, false, ""},  // a null word empties the buffer
        {"Z\xDAQ", "z\xFAq", false, "Z\xDAQ"},  // only ASCII letters fold
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.buffer);
        typed = row.buffer;
        EXPECT_EQ(Battle::match_typed_word(row.word), row.matched);
        EXPECT_EQ(typed, row.left);
    }
}

// --- the words ---------------------------------------------------------------------------

TEST_F(DebugConsoleTest, OutcomeWordsGoBackWithTheirResponseAndEchoTheWord) {
    olib_test::log_capture_t log;
    hold_key(true);
    const struct {
        const char* text;
        const char* echoed;
        const char* asked;
    } rows[] = {{"xZUQ", "zuq", "o33"}, {"pruf", "pruf", "o34"}, {"kwo", "kwo", "o35"}, {"glimb", "glimb", "o43"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_TRUE(run(row.text, {0, 0}));
        EXPECT_EQ(asked(), row.asked);
        EXPECT_EQ(UI::param_device(machine->requests.at(0).param), 1) << "the keyboard";
        EXPECT_EQ(sounds(), sounds_t{UI::sound_request_decide});
        EXPECT_TRUE(typed.empty()) << "the match used the buffer up";
        const std::u16string line = u"\r\n[secret command] '" + std::u16string(row.echoed, row.echoed + std::strlen(row.echoed)) + u"'";
        EXPECT_NE(log.debug_text().find(line), std::u16string::npos);
    }
}

TEST_F(DebugConsoleTest, NothingHappensWhileTheKeyIsUp) {
    (void)w->world.add_human(hero, {0, 0});
    hold_key(false);
    EXPECT_FALSE(run("zuq", {0, 0}));
    EXPECT_EQ(asked(), "");
    EXPECT_EQ(typed, "zuq") << "the word waits for the key";
    hold_key(true);
    EXPECT_FALSE(run("hello", {0, 0})) << "no word at the end";
    EXPECT_EQ(asked(), "");
    EXPECT_TRUE(sounds().empty());
}

TEST_F(DebugConsoleTest, TheDebugModeSwitchStaysInTheMapAndLeavesTheMenu) {
    olib_test::log_capture_t log;
    hold_key(true);
    EXPECT_TRUE(run("zelt", {0, 0}, map_mode));
    EXPECT_EQ(Battle::debug_mode(), 1);
    EXPECT_EQ(sounds(), sounds_t{UI::sound_request_decide});
    EXPECT_EQ(asked(), "") << "the map stays";
    EXPECT_NE(log.debug_text().find(u"[secret command] 'zelt'on"), std::u16string::npos);

    Battle::reopen_map_flag() = 1;
    EXPECT_TRUE(run("zelt", {0, 0}, menu_mode));
    EXPECT_EQ(Battle::debug_mode(), 0);
    EXPECT_EQ(sounds(), (sounds_t{UI::sound_request_cancel, UI::sound_request_decide}));
    EXPECT_EQ(asked(), "o38") << "the menu is built anew";
    EXPECT_EQ(Battle::reopen_map_flag(), 0) << "the root reopens the menu";
    EXPECT_NE(log.debug_text().find(u"[secret command] 'zelt'off"), std::u16string::npos);
}

// The unit actions take the units of the cell; from the map the root is
// told to open the map again.
TEST_F(DebugConsoleTest, UnitWordsGoBackWithTheActionForTheUnitsOnTheCell) {
    const auto hero_unit = w->world.add_human(hero, {1, 1});
    const auto foe_unit = w->world.add_enemy(foe, {1, 1});
    const auto lone_foe = w->world.add_enemy(foe, {3, 3});
    hold_key(true);
    const std::vector<const Logic::unit_t*> both = {hero_unit.get(), foe_unit.get()};
    const struct {
        const char* text;
        Logic::cell_t cell;
        std::int32_t mode;
        gameid::SKILL_ID action;
        std::vector<const Logic::unit_t*> units;
    } rows[] = {
        {"frop", {1, 1}, map_mode, action::slay_humans, {hero_unit.get()}},
        {"frop", {3, 3}, menu_mode, action::slay, {lone_foe.get()}},
        {"wisps", {1, 1}, map_mode, action::near_death, both},
        {"plov", {1, 1}, menu_mode, action::refill_life, both},
        {"quop", {1, 1}, map_mode, action::refill_second, both},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        Battle::reopen_map_flag() = 0;
        EXPECT_TRUE(run(row.text, row.cell, row.mode));
        const UI::unit_action_t* record = unit_action();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->first, row.action);
        auto units = units_of(*record);
        std::sort(units.begin(), units.end());
        auto expected = row.units;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(units, expected);
        EXPECT_EQ(Battle::reopen_map_flag(), row.mode == map_mode ? 1 : 0);
    }
}

TEST_F(DebugConsoleTest, UnitWordsOnAnEmptyCellAreRefused) {
    (void)w->world.add_human(hero, {1, 1});
    hold_key(true);
    for (const char* text : {"frop", "wisps", "plov", "quop"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(run(text, {4, 4}));
        EXPECT_EQ(asked(), "");
        EXPECT_EQ(sounds(), sounds_t{UI::sound_request_refused});
    }
}

TEST_F(DebugConsoleTest, KarumaGoesToItsCapAndTurnRecordsAreReset) {
    const auto hero_unit = w->world.add_human(hero, {1, 1});
    const auto other = w->world.add_human(second_hero, {4, 4});
    hold_key(true);
    EXPECT_TRUE(run("tovex", {0, 0}, map_mode));
    EXPECT_EQ(GetScriptVar(Battle::karuma_variable), 7) << "tuning value 11";
    EXPECT_EQ(asked(), "o38");
    EXPECT_EQ(Battle::reopen_map_flag(), 1);

    for (auto* unit : {hero_unit.get(), other.get()}) {
        unit->count_move();
        unit->count_action();
        unit->mark_moved();
    }
    // On the hero's cell only the hero's records go.
    EXPECT_TRUE(run("stumba", {1, 1}, menu_mode));
    EXPECT_EQ(asked(), "o38");
    EXPECT_EQ(Battle::reopen_map_flag(), 0);
    EXPECT_EQ(hero_unit->turn_tallies().moves, 0);
    EXPECT_EQ(hero_unit->turn_tallies().actions, 0);
    EXPECT_EQ(hero_unit->turn_tallies().moved, 0);
    EXPECT_EQ(other->turn_tallies().moves, 1);
    // On a cell without player units every player unit's records go.
    EXPECT_TRUE(run("stumba", {3, 3}, menu_mode));
    EXPECT_EQ(other->turn_tallies().moves, 0);
    EXPECT_EQ(other->turn_tallies().moved, 0);
}

// --- the level commands ------------------------------------------------------------------

TEST_F(DebugConsoleTest, LevelCommandsChangeThePlayerUnitsAndTheirSound) {
    const auto hero_unit = w->world.add_human(hero, {1, 1});
    const auto other = w->world.add_human(second_hero, {4, 4});
    hold_key(true);
    (void)orvik::Data::set_level(hero_unit->persistent(), max_level);
    (void)orvik::Data::set_level(other->persistent(), max_level);

    // At the maximum nothing changes: sound 3, and the map stays.
    EXPECT_TRUE(run("grox", {1, 1}, map_mode));
    EXPECT_EQ(sounds(), sounds_t{Battle::sound_request_unchanged});
    EXPECT_EQ(asked(), "");
    EXPECT_EQ(level_of(*hero_unit), max_level);
    EXPECT_EQ(level_of(*other), max_level);

    // Down by one on the cell's unit only; from the menu back with 38.
    EXPECT_TRUE(run("qdn", {1, 1}, menu_mode));
    EXPECT_EQ(level_of(*hero_unit), max_level - 1);
    EXPECT_EQ(level_of(*other), max_level);
    EXPECT_EQ(sounds(), (sounds_t{UI::sound_request_decide, UI::sound_request_decide}));
    EXPECT_EQ(asked(), "o38");

    // Up by one, never past the maximum.
    EXPECT_TRUE(run("qup", {1, 1}, map_mode));
    EXPECT_EQ(level_of(*hero_unit), max_level);
    EXPECT_TRUE(run("qup", {1, 1}, map_mode));
    EXPECT_EQ(level_of(*hero_unit), max_level);
    EXPECT_EQ(sounds(), sounds_t{Battle::sound_request_unchanged});

    // On a cell without player units: all of them, to the maximum with sound 9.
    (void)orvik::Data::set_level(hero_unit->persistent(), 1);
    (void)orvik::Data::set_level(other->persistent(), 2);
    EXPECT_TRUE(run("grox", {3, 3}, map_mode));
    EXPECT_EQ(level_of(*hero_unit), max_level);
    EXPECT_EQ(level_of(*other), max_level);
    EXPECT_EQ(sounds(), sounds_t{Battle::sound_request_maximum});
}

TEST_F(DebugConsoleTest, LevelDownAtLevelOneClearsTheExperienceWithoutRepublishing) {
    const auto hero_unit = w->world.add_human(hero, {1, 1});
    (void)orvik::Data::set_experience(hero_unit->persistent(), 5);
    ASSERT_EQ(level_of(*hero_unit), 1);
    hold_key(true);
    host->observables()->publish(UI::hot_inf_t(UI::hot_kind_nothing));
    EXPECT_TRUE(run("qdn", {1, 1}, map_mode));
    EXPECT_EQ(hero_unit->level_record().experience, 0);
    EXPECT_EQ(level_of(*hero_unit), 1);
    EXPECT_EQ(sounds(), sounds_t{UI::sound_request_decide});
    EXPECT_EQ(host->observables()->current().kind, UI::hot_kind_nothing) << "no level changed";

    // A changed level republishes the cell's first player unit.
    EXPECT_TRUE(run("qup", {1, 1}, map_mode));
    EXPECT_EQ(host->observables()->current().get_char(), static_cast<UI::CHAR_ID>(hero_unit->key()));
}

// The repeat forms act only after their long word was used, and never
// without the key.
TEST_F(DebugConsoleTest, RepeatFormsNeedTheLongWordFirstAndTheKeyAlways) {
    olib_test::log_capture_t log;
    const auto hero_unit = w->world.add_human(hero, {1, 1});
    hold_key(true);
    EXPECT_FALSE(run(word::level_up_repeat, {1, 1}));
    EXPECT_EQ(level_of(*hero_unit), 1);
    typed.clear();

    EXPECT_TRUE(run("qup", {1, 1}));
    EXPECT_EQ(level_of(*hero_unit), 2);
    EXPECT_EQ(Battle::level_repeat_flag(), 1);

    hold_key(false);
    EXPECT_FALSE(run(word::level_up_repeat, {1, 1})) << "ordinary typing changes no unit";
    EXPECT_FALSE(run(word::level_down_repeat, {1, 1}));
    EXPECT_EQ(level_of(*hero_unit), 2);
    typed.clear();

    hold_key(true);
    EXPECT_TRUE(run(word::level_up_repeat, {1, 1}));
    EXPECT_EQ(level_of(*hero_unit), 3);
    EXPECT_TRUE(run(word::level_down_repeat, {1, 1}));
    EXPECT_EQ(level_of(*hero_unit), 2);
    // The repeat form echoes the long word.
    const std::u16string text = log.debug_text();
    std::size_t echoes = 0;
    for (auto at = text.find(u"'qup'"); at != std::u16string::npos; at = text.find(u"'qup'", at + 1)) ++echoes;
    EXPECT_EQ(echoes, 2u);
    EXPECT_NE(text.find(u"'qdn'"), std::u16string::npos);
}

// --- the start-up's join -------------------------------------------------------------------

// The hooks the battle start-up installs run the console, whether or not
// this build lets the screens call them.
TEST_F(DebugConsoleTest, TheInstalledHooksRunTheConsole) {
    hold_key(true);
    typed = "xZUQ";
    machine->requests.clear();
    EXPECT_TRUE(Battle::CommandHooks->run_debug_console(*host, map_mode, {0, 0}));
    EXPECT_EQ(asked(), "o33");
    typed = "zuq";
    hold_key(false);
    machine->requests.clear();
    EXPECT_FALSE(Battle::CommandHooks->run_debug_console(*host, map_mode, {0, 0}));
    EXPECT_EQ(asked(), "");
    // The screens' call reaches the console only in a build that has it.
    hold_key(true);
    EXPECT_EQ(Battle::call_debug_console(*host, map_mode, {0, 0}), Battle::debug_console_built());
}

}  // namespace
