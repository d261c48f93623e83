// The battle's start, run and teardown through the installed factory, over
// a program folder of the test's own: a terrain, a level table and the
// tuning values the test writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "battle/battle_start.h"
#include "battle/battle_teardown.h"
#include "battle/hud/grid_lines.h"
#include "battle/hud/karma_state.h"
#include "battle/hud/unit_hud_registry.h"
#include "battle/system/battle_bridge.h"
#include "battle/system/system.h"
#include "battle/system/system_ex.h"
#include "battle_data/record_fixture.h"
#include "data/terrain.h"
#include "data/unit_records.h"
#include "files/bt_config.h"
#include "olib/battle_entry.h"
#include "olib/log_capture.h"
#include "olib/process.h"
#include "olib/puppet.h"
#include "olib/scene_fixture.h"
#include "olib/service.h"
#include "olib/unbuilt.h"
#include "platform/text.h"
#include "script/script_vars.h"
#include "ui/widget/font_text.h"

namespace Battle = orvik::Battle;

namespace {

// Matches the "1" key of the terrain table and the stage document name bt00000001 used below.
constexpr std::int32_t sample_stage = 1;

class BattleSystemTest : public olib_test::scene_test_t {
protected:
    // The tables must be in place before any start(), because a battle reads them while it is
    // built. Dropping the terrain table and reloading the level table keep values of an earlier
    // test from being used.
    void SetUp() override {
        scene_test_t::SetUp();
        orvik::service::forget_reports();
        orvik::unbuilt::forget_reports();
        orvik::Info::Terrain::drop_terrain_table();
        files.put_bytes("btTerrain", orvik::binvalue::json_to_document(
                                         nlohmann::json::parse(R"({"1": ["plain", [4, 3]]})")));
        // Levels 0 and 1 carry 10 in their second field.
        auto level = battle_data_test::zero_record<orvik::Info::levelinf_t>();
        // The reward rate is multiplied by this field, so a tuning value of 2.0 shows up as 20.0
        // in the tests below.
        level.unassigned_4 = 10;
        files.put("btLevel", std::vector<orvik::Info::levelinf_t>{level, level});
        files.reload(orvik::Info::level_table());
        tuning(R"({"0": {}})");
        Battle::InstallBattleSystem();
    }
    // Battles end before the scene fixture is taken down beneath them.
    void TearDown() override {
        battle_test::end_test_battles();
        scene_test_t::TearDown();
    }

    // Replaces the tuning document and marks the process-wide table for loading again. Call it
    // before start(): a battle already built keeps the values it has read.
    void tuning(const char* json) {
        files.config(json);
        orvik::btConfig::table().set_needs_load();
    }
    // The defaults give a first play in normal mode with the stage's set-up run; each test changes
    // only the argument it is about.
    static bool start(std::int32_t play_count = 1, bool special = false, std::int32_t script_mode = 0) {
        return Battle::start_battle(sample_stage, play_count, special, 0, false, false, script_mode);
    }
    std::string log() const { return platform::text::utf16_to_utf8(capture.debug_text()); }
    bool logged(const std::string& line) const { return log().find(line) != std::string::npos; }

    battle_data_test::record_fixture_t files;
    olib_test::log_capture_t capture;
};

const char* const old_battle_line =
    "battle\\btBattle(1831): warning: I had an abortion old battle. Because you started a new battle.";

// Follows one battle from start to abort. Running succeeds once, since a second call finds the
// machine already started, and after the abort both run and abort answer false because no battle
// is left.
TEST_F(BattleSystemTest, RunIsTrueOnceAndAbortEndsTheBattle) {
    EXPECT_EQ(Battle::current_system(), nullptr) << "before the first battle";
    ASSERT_TRUE(start());
    Battle::system_t* const system = Battle::current_system();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(&system->core(), Battle::current_battle_core()) << "the process runs the published system";
    EXPECT_EQ(system->shared_this().get(), system);
    EXPECT_EQ(system->stage_id(), sample_stage);
    EXPECT_EQ(system->terrain().width, 4) << "the stage's terrain record";
    EXPECT_EQ(system->terrain().height, 3);
    EXPECT_EQ(system->stage_level(), 1) << "no stage document: the default stage";
    EXPECT_TRUE(system->stage_grant_list().empty());
    EXPECT_EQ(orvik::puppet::battle_shadow_strength, 30.0f);

    EXPECT_TRUE(Battle::run_battle());
    EXPECT_TRUE(Battle::battle_active());
    EXPECT_TRUE(system->state_machine().has_pending()) << "the machine's first state is reserved";
    EXPECT_FALSE(Battle::run_battle()) << "the machine runs already";

    // The core's stop lets the spare list go.
    auto spare = std::make_shared<int>(1);
    // The pointer is moved into the list below, which makes the list its only owner; the weak
    // pointer then expires exactly when the list lets it go.
    const std::weak_ptr<int> watch = spare;
    system->spare_list().push_back(std::move(spare));
    Battle::battle_process_t::global().suspend();
    EXPECT_TRUE(watch.expired());

    // Held weakly so that the test itself does not keep the battle alive past the abort.
    const std::weak_ptr<Battle::system_t> alive = system->shared_this();
    EXPECT_TRUE(Battle::abort_battle());
    EXPECT_EQ(Battle::current_system(), nullptr) << "after the abort";
    EXPECT_TRUE(alive.expired());
    EXPECT_FALSE(Battle::abort_battle());
    EXPECT_FALSE(Battle::run_battle());
}

// The old battle goes, with a warning.
TEST_F(BattleSystemTest, ANewBattleReleasesTheOldOneFirst) {
    ASSERT_TRUE(start());
    // Only a weak pointer is kept, so the old system can really be destroyed during the second
    // start.
    const std::weak_ptr<Battle::system_t> old = Battle::current_system()->shared_this();
    orvik::unbuilt::forget_reports();
    ASSERT_TRUE(start());
    EXPECT_TRUE(old.expired());
    ASSERT_NE(Battle::current_system(), nullptr);

    const std::string text = log();
    EXPECT_NE(text.find(old_battle_line), std::string::npos) << text;
}

// A special battle uses its own keys whatever the play count; otherwise a count of 2 selects the
// repeat keys. For the repeat row, key 16 gives 2.0 x level field 10 = 20.0, and key 29 gives 20
// percent, read back as 0.20.
TEST_F(BattleSystemTest, TheModeChoosesTheTuningKeys) {
    // Each mode key holds its own value: first 1, repeat 2, special 3.
    tuning(R"({"0": {"15": 1.0, "16": 2.0, "17": 3.0,
                     "28": 10, "29": 20, "30": 30, "33": 11, "34": 21, "35": 31, "38": 12, "39": 22, "40": 32}})");
    struct case_t {
        std::int32_t play_count;
        bool special;
        double reward, chance0, chance1, chance2;
        // The repeat flag follows the play count alone, so it stays 1 in a special battle even
        // though the special keys are used.
        std::uint8_t repeat;
    } cases[] = {
        {1, false, 10.0, 0.10, 0.11, 0.12, 0},
        {2, false, 20.0, 0.20, 0.21, 0.22, 1},
        {2, true, 30.0, 0.30, 0.31, 0.32, 1},  // special wins over repeat
        {1, true, 30.0, 0.30, 0.31, 0.32, 0},
    };
    // No abort between rows: each start releases the battle of the row before, so the reference to
    // the system must be taken anew every time.
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::to_string(c.play_count) + (c.special ? " special" : ""));
        ASSERT_TRUE(start(c.play_count, c.special));
        const Battle::system_t& system = *Battle::current_system();
        EXPECT_DOUBLE_EQ(system.reward_rates()[0], c.reward);
        EXPECT_DOUBLE_EQ(system.drop_chances()[0], c.chance0);
        EXPECT_DOUBLE_EQ(system.drop_chances()[1], c.chance1);
        EXPECT_DOUBLE_EQ(system.drop_chances()[2], c.chance2);
        EXPECT_EQ(system.repeat_play(), c.repeat);
        EXPECT_EQ(system.special_mode(), c.special ? 1 : 0);
    }
}

TEST_F(BattleSystemTest, TuningBlocksAreFixedAtConstruction) {
    tuning(R"({"0": {"17": 2.0, "18": 1.5, "13": 40, "19": 0.5,
                     "20": 2, "23": 3, "26": 5, "27": 0.5, "31": 4, "42": 7}})");
    ASSERT_TRUE(start(1, true));
    const Battle::system_t& system = *Battle::current_system();
    EXPECT_EQ(system.level_record().unassigned_4, 10u);
    EXPECT_DOUBLE_EQ(system.reward_rates()[0], 30.0) << "2.0 x level field 10 x 1.5";
    // Key 13 is a percentage, so 40 becomes 0.4, while key 19 on the next line is taken as it
    // stands.
    EXPECT_DOUBLE_EQ(system.reward_rates()[1], 0.4);
    EXPECT_DOUBLE_EQ(system.reward_rates()[2], 0.5);
    // Keys left out count as 1. The 6.0 is 2 x 3 from keys 20 and 23, the 2.5 is 5 x 0.5 from keys
    // 26 and 27, and the places between show the factor 3 or 0.5 alone.
    const Battle::rates_6_t logic{6.0, 3.0, 3.0, 0.5, 0.5, 2.5};
    EXPECT_EQ(system.logic_rates(), logic);
    // Key 31 fills the first place here and key 42 the last place of the second block; the places
    // without a key stay 1.0.
    EXPECT_EQ(system.drop_factors_a(), (Battle::rates_3_t{4.0, 1.0, 1.0}));
    EXPECT_EQ(system.drop_factors_b(), (Battle::rates_3_t{1.0, 1.0, 7.0}));

    // Had the running battle read the table again, the rate would no longer be 30.0.
    tuning(R"({"0": {"17": 9.0}})");
    EXPECT_DOUBLE_EQ(system.reward_rates()[0], 30.0) << "read once";
}

// The limit is exact: 999 still runs the stage's set-up and 1000 does not. A battle is started in
// all four rows; what is skipped is the stage's event and the battle's grid line holder.
TEST_F(BattleSystemTest, ScriptModeFromAThousandSetsNothingUp) {
    struct case_t {
        std::int32_t script_mode;
        bool set_up;
    } cases[] = {{0, true}, {999, true}, {1000, false}, {4000, false}};
    // The stage's one set-up command adds event 5.
    files.put_bytes("bt00000001", orvik::binvalue::json_to_document(nlohmann::json::parse("[[6, 5]]")));
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.script_mode);
        orvik::unbuilt::forget_reports();
        ASSERT_TRUE(start(1, false, c.script_mode));
        EXPECT_EQ(Battle::current_system()->script_mode(), c.script_mode);
        EXPECT_EQ(Battle::current_system()->has_event(5), c.set_up);
        // There may be no live viewer at all, so the pointer is tested before its holders; a
        // missing viewer counts as not set up. The rows above the limit also need the holder of
        // the battle before to be gone.
        const auto viewer = orvik::UI::GRID_LINE::live_grid_line_viewer();
        EXPECT_EQ(viewer && viewer->holders().contains(orvik::UI::GRID_LINE::kind_battle), c.set_up);
    }
}

// The HUD's karma follows "Karuma" when a battle is built and when it goes;
// the HUD's unit entries of an earlier battle go both times. A battle's font
// texts take their icons from image 250.
TEST_F(BattleSystemTest, TheHudKarmaAndUnitEntriesAreResetAtBothEnds) {
    namespace KARMA = orvik::UI::KARMA_VIEWER;
    // Set before the start, because the HUD takes the value over while the battle is built.
    SetScriptVar("Karuma", 7);
    orvik::UI::unit_hud_entry(0x30000002);
    // Cleared first, so that the 250 below can only come from the start.
    orvik::widget::set_icon_strip_image_id(0);
    ASSERT_TRUE(start());
    EXPECT_EQ(orvik::widget::icon_strip_image_id(), 250);
    EXPECT_EQ(KARMA::shown_karma(), 7);
    EXPECT_EQ(KARMA::shown_karma_exact(), 7.0);
    EXPECT_TRUE(orvik::UI::unit_hud_registry().empty());

    // Changed while the battle exists, so that seeing -3 afterwards proves the value was read
    // again at the end and not kept from the start.
    SetScriptVar("Karuma", -3);
    orvik::UI::unit_hud_entry(0x30000003);
    ASSERT_TRUE(Battle::abort_battle());
    EXPECT_EQ(KARMA::shown_karma(), -3);
    EXPECT_TRUE(orvik::UI::unit_hud_registry().empty());
    // Keeps the variable from reaching later tests.
    EraseScriptVar("Karuma");
}

// Being active and being updated are separate: the first call holds the battle inactive while its
// process still updates, and the second makes it active again.
TEST_F(BattleSystemTest, HeldWhileStillUpdatingIsNotActive) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(Battle::run_battle());
    Battle::set_battle_active(false, true);
    EXPECT_FALSE(Battle::battle_active());
    EXPECT_TRUE(Battle::battle_process()->updates);
    Battle::set_battle_active(true, false);
    EXPECT_TRUE(Battle::battle_active());
}

TEST_F(BattleSystemTest, BattleOnlyIdsStartAboveTheReservedOneAndStayInTheirRange) {
    // The counter belongs to the process and not to a battle, so earlier tests may have moved it;
    // the exact ids below need it at 0.
    Battle::battle_unit_id_counter() = 0;
    const Battle::unit_id_allocation_t first = Battle::allocate_unit_id();
    EXPECT_EQ(first.id, 0x30000002);
    EXPECT_EQ(first.system, nullptr) << "no battle runs";
    EXPECT_EQ(Battle::allocate_unit_id().id, 0x30000003);

    ASSERT_TRUE(start());
    const Battle::unit_id_allocation_t during = Battle::allocate_unit_id();
    EXPECT_EQ(during.id, 0x30000004) << "ids go on across battles";
    EXPECT_EQ(during.system.get(), Battle::current_system());

    // At the top of the range the ids start again instead of leaving it.
    Battle::battle_unit_id_counter() = 0x30FFFFFEu;
    // The counter stood one below the top, so this call gives the last id of the range. The next
    // one wraps to 0x30000002, passing over 0x30000000 and 0x30000001 just as the first allocation
    // did.
    EXPECT_EQ(Battle::allocate_unit_id().id, 0x30FFFFFF);
    EXPECT_EQ(Battle::allocate_unit_id().id, 0x30000002);
}

TEST_F(BattleSystemTest, TheBridgeJoinsTheBattleAndDefersThroughItsCore) {
    ASSERT_TRUE(start());
    // The cast is unchecked and relies on the factory installed in SetUp building a system_ex.
    auto& system = static_cast<Battle::system_ex&>(*Battle::current_system());
    // Shared ownership keeps the bridge usable after the abort, which the last check needs.
    const std::shared_ptr<Battle::bridge_t> bridge = system.bridge();
    EXPECT_TRUE(bridge->is_battle());
    EXPECT_EQ(orvik::UI::current_bridge(), bridge.get()) << "attached";
    EXPECT_EQ(bridge->machine().get(), &system.state_machine());
    EXPECT_EQ(bridge->owner().lock().get(), &system.core());

    // The system's own call goes after the first drain; the difficulty
    // record and grid line viewer are set up once. The battle also keeps
    // its grid line holder.
    ASSERT_EQ(system.keep_alive_list().size(), 2u);
    // Captured by reference, so the count must outlive the token that keeps the call registered.
    int calls = 0;
    std::shared_ptr<void> token = bridge->add_deferred_call([&calls] { ++calls; });
    ASSERT_NE(token, nullptr);
    bridge->run_deferred_calls();
    bridge->run_deferred_calls();
    EXPECT_EQ(calls, 2) << "while its token lives";
    // The first drain ran the system's own call and dropped its entry, taking the list from 2 to
    // 1; what remains is the grid line holder.
    ASSERT_EQ(system.keep_alive_list().size(), 1u);
    EXPECT_TRUE(orvik::UI::GRID_LINE::live_grid_line_viewer()->holders().contains(orvik::UI::GRID_LINE::kind_battle))
        << "the battle's own grid line holder";
    // Letting the token go cancels the call, so a third drain leaves the count at 2.
    token.reset();
    bridge->run_deferred_calls();
    EXPECT_EQ(calls, 2);

    // A battle without units: keys that name nothing get the empty answers.
    EXPECT_EQ(bridge->unit_race(1), 0);
    // An unknown key gets 100 here, not 0 as for the race.
    EXPECT_EQ(bridge->unit_movement_value(1), 100);
    EXPECT_TRUE(bridge->unit_keys().empty());

    EXPECT_TRUE(Battle::abort_battle());
    EXPECT_EQ(bridge->add_deferred_call([] {}), nullptr) << "no battle runs";
}

// A system whose building fails after the battle's own part is done.
class failing_system_t : public Battle::system_ex {
public:
    // The base is complete when the body throws, so its destructor runs and has to take back
    // whatever the base constructor published. The pointer to itself comes from
    // pre_shared::make_shared, before construction has finished.
    failing_system_t(const std::shared_ptr<failing_system_t>& self, const Battle::setup_t& setup)
        : system_ex(self, setup) {
        throw std::runtime_error("no field");
    }
};

// Lets the ordinary start path meet the failing constructor: the exception leaves make() and has
// to be dealt with by the caller.
struct failing_factory_t : Battle::factory_service_t {
    std::shared_ptr<Battle::battle_core_t> make(const Battle::setup_t& setup) override {
        return orvik::pre_shared::make_shared<failing_system_t>(setup);
    }
};

// Checks the failure twice: built directly, the exception reaches the caller; through start_battle
// it becomes a false result with its text in the log. In both cases no current system may remain.
TEST_F(BattleSystemTest, AFailedBuildLeavesNothing) {
    std::weak_ptr<failing_system_t> made;
    EXPECT_THROW(made = orvik::pre_shared::make_shared<failing_system_t>(Battle::setup_t{}), std::runtime_error);
    EXPECT_TRUE(made.expired());
    EXPECT_EQ(Battle::current_system(), nullptr);

    // Through the scripts' start: no battle, and the next start works.
    Battle::FactoryService.install(std::make_shared<failing_factory_t>());
    EXPECT_FALSE(start());
    EXPECT_EQ(Battle::battle_process(), nullptr);
    EXPECT_EQ(Battle::current_system(), nullptr);
    EXPECT_TRUE(logged("no field")) << log();
    // Puts the working factory in place of the failing one; the start after it shows that the
    // failed attempt left nothing in the way.
    Battle::InstallBattleSystem();
    EXPECT_TRUE(start());
}

}  // namespace
