// The battle and camp control functions, called from Lua through the real
// script host, with the battle, camp and unit model faked beneath it.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/service_fakes.h"
#include "olib/battle_entry.h"
#include "olib/camp_entry.h"
#include "olib/graphic_state.h"
#include "olib/layer_3d.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "script/host_battle.h"
#include "script_fixture.h"

using namespace script_test;
namespace Battle = orvik::Battle;
namespace Camp = orvik::Camp;

namespace {

// A battle system that records what the scripts ask of it, on a field of
// 4 by 3 cells.
class fake_battle_t : public Battle::battle_core_t {
public:
    // The fake is made through orvik::pre_shared::make_shared without arguments, which supplies
    // the owner handle; the core receives it while the object is still being built.
    explicit fake_battle_t(const std::shared_ptr<fake_battle_t>& owner) : Battle::battle_core_t(owner, 0) {}

    // Unit 5 is the one unit on the field. A distance pointer would add a word to the logged line,
    // so an expected line without it also proves that the script function passed none.
    bool look_unit(std::int32_t unit, float lag, float* distance) override {
        calls.push_back("look_unit " + std::to_string(unit) + " " + std::to_string(lag) +
                        (distance ? " distance" : ""));
        return unit == 5;
    }
    // The bounds count only when validate is set: x runs from 0 to 3 and y from 0 to 2, so (3, 2)
    // is inside while (4, 0) and (0, 3) are not. Without validate the answer is true for any cell.
    // The call is logged before the test, so refused cells are on record too.
    bool look_at_cell(Battle::cell_t cell, float lag, std::int32_t validate, std::int32_t height_mode,
                      float height, float* distance) override {
        calls.push_back("look_at_cell " + std::to_string(lag) + (validate == 1 ? " validate" : "") +
                        (height_mode == 1 ? " frame" : "") + " " + std::to_string(height) +
                        (distance ? " distance" : ""));
        return !validate || (cell.x >= 0 && cell.x < 4 && cell.y >= 0 && cell.y < 3);
    }
    // Points into the battle itself, so the camera must not be used once the battle has been
    // released.
    orvik::core::environment_t* camera_3d() override { return &camera; }
    std::vector<std::int32_t> register_units(std::int32_t group, double time) override {
        calls.push_back("register_units " + std::to_string(group) + " " + std::to_string(time));
        return {1, 2};
    }
    void preload_delay_units(std::int32_t group) override { calls.push_back("preload " + std::to_string(group)); }
    // A null text is stored as "(null)", since a string must not be built from a null pointer. The
    // handle is 40 plus the number of messages so far: 41 for the first and 42 for the second, so
    // handles cannot be mistaken for a plain count.
    std::int32_t show_message(const char16_t* text) override {
        messages.push_back(text ? std::u16string(text) : u"(null)");
        return 40 + static_cast<std::int32_t>(messages.size());
    }
    void hide_message(std::int32_t handle) override { calls.push_back("hide " + std::to_string(handle)); }
    void darken(double duration, float level) override {
        calls.push_back("darken " + std::to_string(duration) + " " + std::to_string(level));
    }
    void mark_dirty() override { calls.push_back("dirty"); }
    // The second start of the same battle throws, and the test of a second run looks for this very
    // text in the log. The flag belongs to the object, so a new battle can start its machine
    // again.
    void start_battle_machine() override {
        if (machine_running) throw std::logic_error("It is running and cannot be initialized anymore.");
        machine_running = true;
    }
    // Counted after the base class has returned, so a resume that throws there is not counted.
    void resume() override {
        Battle::battle_core_t::resume();
        ++resumes;
    }

    orvik::core::environment_t camera;
    std::vector<std::string> calls;
    std::vector<std::u16string> messages;
    bool machine_running = false;
    int resumes = 0;
};

class camp_t : public Camp::camp_core_t {
public:
    explicit camp_t(const std::shared_ptr<camp_t>& owner) : Camp::camp_core_t(owner, 0) {}
};

class HostBattleTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        olib_test::reset_shell_values();
        orvik::service::forget_reports();
        make_host();
    }
    // Releases the battle and the camp until none is left. One pass is not enough for a test that
    // raised reference_count, since a release takes back one reference. The empty stack is checked
    // before the base class tears down, and it also shows that the tests' own processes are gone.
    void TearDown() override {
        while (Battle::battle_process()) orvik::process::common::release_body(Battle::battle_process());
        while (Camp::camp_process()) orvik::process::common::release_body(Camp::camp_process());
        EXPECT_TRUE(ProcessStack().empty());
        ScriptTest::TearDown();
        olib_test::reset_shell_values();
    }

    // Battles are built by the fake factory, each remembered with its setup.
    void fake_battles() {
        // Until this has run no factory is installed, which some tests use to see the answers
        // without a battle area.
        auto& factory = test_services::install_fake<test_services::fake_battle_factory_t>(Battle::FactoryService);
        factory.make_system = [this](const Battle::setup_t& setup) {
            setups.push_back(setup);
            auto made = orvik::pre_shared::make_shared<fake_battle_t>();
            battles.push_back(made);
            return made;
        };
    }
    void fake_camps() {
        auto& factory = test_services::install_fake<test_services::fake_camp_factory_t>(Camp::FactoryService);
        // The start record is shared with the test, which can read the start id and the shop code
        // from it after the script call has returned.
        factory.make_system = [this](std::shared_ptr<Camp::start_record_t> bridge, std::int32_t start) {
            bridges.push_back(bridge);
            starts.push_back(start);
            return orvik::pre_shared::make_shared<camp_t>();
        };
    }
    // The cast holds because the battles in these tests come from the factory above. Without a
    // battle the pointer is null, so tests call this after a successful _BTL_Initialize.
    fake_battle_t* battle() { return static_cast<fake_battle_t*>(Battle::current_battle_core()); }
    // Goes through the Lua global r. If the expression raises an error, the expectation fails and
    // r keeps its former value, so the answer then means nothing. Anything but true, nil included,
    // counts as false.
    bool boolean(const std::string& expression) {
        EXPECT_EQ(run("r = " + expression), "");
        return text("r") == "true";
    }
    // Counts by name over the whole stack, which finds a second battle that battle_process() alone
    // would not reveal.
    int processes_named(const char* name) {
        int n = 0;
        for (CProcess* p : ProcessStack()) n += p->IsNamed(name);
        return n;
    }

    std::vector<Battle::setup_t> setups;
    // Weak on purpose: a strong reference here would keep the old battle alive, and expired()
    // could not show that it was destroyed.
    std::vector<std::weak_ptr<fake_battle_t>> battles;
    std::vector<std::shared_ptr<Camp::start_record_t>> bridges;
    std::vector<std::int32_t> starts;
};

// Compared as a whole line with its source prefix, because the text is what the log is expected to
// hold; the doubled backslash is a single one there.
const char* const old_battle_line =
    "battle\\btBattle(1831): warning: I had an abortion old battle. Because you started a new battle.";

TEST_F(HostBattleTest, InitializeTwiceReleasesTheOldBattleWithOneWarning) {
    fake_battles();
    auto& units = test_services::install_fake<test_services::fake_unit_model_t>(UnitModelService);
    EXPECT_TRUE(boolean("_BTL_Initialize(7, 2, false, 5, true, false, 1000)"));
    EXPECT_EQ(count(log_text(), "I had an abortion old battle."), 0);
    EXPECT_TRUE(boolean("_BTL_Initialize(8, 1, true, 0, false, true, 0)"));
    EXPECT_EQ(count(log_text(), old_battle_line), 1) << log_text();
    EXPECT_EQ(processes_named("Battle"), 1);
    EXPECT_TRUE(battles[0].expired()) << "the old battle went with its last reference";
    EXPECT_EQ(units.calls, (std::vector<std::string>{"check_valet_models", "check_valet_models"}));

    ASSERT_EQ(setups.size(), 2u);
    // The first argument lands in stage_id, the second in play_count, the fourth in level_offset
    // and the seventh in script_mode; 7, 2, 5 and 1000 differ, so an exchange of two shows. The
    // flags have opposite values in the two setups, so a field stuck at one value fails in one of
    // them.
    const Battle::setup_t& a = setups[0];
    EXPECT_EQ(a.stage_id, 7);
    EXPECT_EQ(a.level_offset, 5);
    EXPECT_EQ(a.play_count, 2);
    EXPECT_TRUE(a.repeat_play);
    EXPECT_FALSE(a.special_mode);
    EXPECT_TRUE(a.stage_option);
    EXPECT_FALSE(a.spare_flag);
    EXPECT_EQ(a.script_mode, 1000);
    const Battle::setup_t& b = setups[1];
    EXPECT_EQ(b.stage_id, 8);
    EXPECT_FALSE(b.repeat_play);
    EXPECT_TRUE(b.special_mode);
    EXPECT_FALSE(b.stage_option);
    EXPECT_TRUE(b.spare_flag);
    EXPECT_EQ(b.script_mode, 0);
}

// Mended: the start's -1 (old battle still held elsewhere) made no battle,
// and neither did a factory that built nothing; both answer false.
TEST_F(HostBattleTest, InitializeIsFalseWhenNoNewBattleWasMade) {
    EXPECT_FALSE(boolean("_BTL_Initialize(1, 1, false, 0, false, false, 0)")) << "no battle area installed";
    EXPECT_EQ(Battle::battle_process(), nullptr);
    EXPECT_EQ(count(log_text(), "Service not installed: battle, call make."), 1);

    fake_battles();
    ASSERT_TRUE(boolean("_BTL_Initialize(1, 1, false, 0, false, false, 0)"));
    Battle::battle_body_t* const old = Battle::battle_process();
    // Stands for another holder. The release made by the next _BTL_Initialize takes the count from
    // 2 back to 1, so the old battle survives and a new one must not be made beside it.
    ++old->reference_count;  // held elsewhere
    EXPECT_FALSE(boolean("_BTL_Initialize(2, 1, false, 0, false, false, 0)"));
    EXPECT_EQ(count(log_text(), old_battle_line), 1);
    EXPECT_EQ(count(log_text(), "warning: the new battle was not started: the old battle is still held."), 1)
        << log_text();
    EXPECT_EQ(Battle::battle_process(), old) << "the old battle stays; no second one";
    // The factory was not asked a second time: the start gave up before building anything.
    EXPECT_EQ(setups.size(), 1u);
    // The release did take place once; the reference that is left is given back in TearDown.
    EXPECT_EQ(old->reference_count, 1);
}

TEST_F(HostBattleTest, ActiveAndVisibleFollowRunAndTheSetters) {
    fake_battles();
    ASSERT_TRUE(boolean("_BTL_Initialize(1, 1, false, 0, false, false, 0)"));
    // Made after the battle and so placed above it on the process stack, which lets the check of
    // Top() show that _BTL_Run moves the battle up. It is a local object, so it is gone before
    // TearDown wants the stack empty.
    CProcess script("Script");
    Battle::battle_body_t* const body = Battle::battle_process();
    EXPECT_FALSE(boolean("BTL_IsActive()"));
    EXPECT_FALSE(boolean("BTL_IsVisible()"));

    EXPECT_TRUE(boolean("_BTL_Run()"));
    EXPECT_EQ(CProcess::Top(), body);
    EXPECT_TRUE(boolean("BTL_IsActive()"));
    EXPECT_FALSE(boolean("BTL_IsVisible()")) << "running does not show it";
    EXPECT_EQ(battle()->resumes, 1);

    struct row_t {
        const char* call;
        bool active, updates, held;
        std::int32_t mode;
    };
    // The rows run in order on the same battle. Inactive with a true second argument keeps the
    // updates on but freezes the body, with mode -1; with false the updates stop and nothing is
    // frozen, with mode 0. The last row must clear what the others left and end in mode 1.
    for (const row_t& r : {row_t{"_BTL_SetActive(false, true)", false, true, true, -1},
                           row_t{"_BTL_SetActive(false, false)", false, false, false, 0},
                           row_t{"_BTL_SetActive(true, true)", true, true, false, 1}}) {
        ASSERT_EQ(run(r.call), "");
        EXPECT_EQ(boolean("BTL_IsActive()"), r.active) << r.call;
        EXPECT_EQ(body->updates, r.updates) << r.call;
        EXPECT_EQ(body->frozen, r.held) << r.call;
        EXPECT_EQ(body->mode, r.mode) << r.call;
    }

    ASSERT_EQ(run("BTL_SetVisible(true)"), "");
    EXPECT_TRUE(boolean("BTL_IsVisible()"));
    // nil is accepted as false and raises no argument error.
    ASSERT_EQ(run("BTL_SetVisible(nil)"), "");
    EXPECT_FALSE(boolean("BTL_IsVisible()"));
}

TEST_F(HostBattleTest, SecondRunLogsTheMachineErrorAndKeepsTheBattleOnTop) {
    fake_battles();
    ASSERT_TRUE(boolean("_BTL_Initialize(1, 1, false, 0, false, false, 0)"));
    CProcess script("Script");
    ASSERT_TRUE(boolean("_BTL_Run()"));
    // Covers the battle again, so that its return to the top proves the second run moved it there
    // even though the run itself failed.
    CProcess later("Script");
    // The exception of the core does not reach the script: it becomes a false answer and one line
    // in the log.
    EXPECT_FALSE(boolean("_BTL_Run()"));
    EXPECT_EQ(CProcess::Top(), Battle::battle_process());
    EXPECT_EQ(count(log_text(), "olib\\odlProcess(150): error: It is running and cannot be initialized anymore."), 1)
        << log_text();
    EXPECT_EQ(battle()->resumes, 1) << "the core starts once per battle";
}

TEST_F(HostBattleTest, AbortTwiceAndANewBattleStartsItsCoreAgain) {
    fake_battles();
    ASSERT_TRUE(boolean("_BTL_Initialize(1, 1, false, 0, false, false, 0)"));
    ASSERT_TRUE(boolean("_BTL_Run()"));
    EXPECT_TRUE(boolean("BTL_Abort()"));
    // The first abort removed the battle, so the second finds none and answers false without an
    // error.
    EXPECT_FALSE(boolean("BTL_Abort()"));
    EXPECT_TRUE(ProcessStack().empty());
    EXPECT_EQ(count(log_text(), "BtlOutcome"), 0);

    ASSERT_TRUE(boolean("_BTL_Initialize(2, 1, false, 0, false, false, 0)"));
    EXPECT_TRUE(boolean("_BTL_Run()"));
    // This is a new object with a counter of its own, so 1 means that its core was started and not
    // that the first start was carried over.
    EXPECT_EQ(battle()->resumes, 1);
    EXPECT_TRUE(boolean("BTL_IsActive()"));
}

TEST_F(HostBattleTest, CameraComponentsTakeTheirTargetAtOnceOrCloseTheGapByTheLag) {
    fake_battles();
    ASSERT_TRUE(boolean("_BTL_Initialize(1, 1, false, 0, false, false, 0)"));
    // No main loop runs here. The test moves the camera itself by calling ApproachCamera on this
    // block, one call for one frame of a sixtieth of a second.
    orvik::core::environment_block_t& block = battle()->camera.block();
    const double frame = 1.0 / 60.0;
    const double base = orvik::core::has_3d_t::implement_t::base_step;

    struct row_t {
        const char* function;
        // A pointer to member lets the same steps run for yaw, pitch and distance.
        float orvik::graphic::raw_camera_t::*component;
    };
    for (const row_t& r : {row_t{"_BTL_LookAxis", &orvik::graphic::raw_camera_t::yaw},
                           row_t{"_BTL_LookAngle", &orvik::graphic::raw_camera_t::pitch},
                           row_t{"_BTL_LookDistance", &orvik::graphic::raw_camera_t::distance}}) {
        block.current.camera.*r.component = 0;
        EXPECT_TRUE(boolean(std::string(r.function) + "(2, 1)"));
        block.current.ApproachCamera(*block.target_camera, frame, base);
        EXPECT_FLOAT_EQ(block.current.camera.*r.component, 2.0f) << r.function << ": lag 1 takes the target";

        // The component stands at 2 and the target is 6. With a lag of 3 a frame closes a quarter
        // of what is left: 4 / 4 gives 3, then 3 / 4 gives 3.75. A frame of no length leaves it
        // there.
        EXPECT_TRUE(boolean(std::string(r.function) + "(6, 3)"));
        block.current.ApproachCamera(*block.target_camera, frame, base);
        EXPECT_FLOAT_EQ(block.current.camera.*r.component, 3.0f) << r.function << ": a quarter of the gap of 4";
        block.current.ApproachCamera(*block.target_camera, frame, base);
        EXPECT_FLOAT_EQ(block.current.camera.*r.component, 3.75f) << r.function;
        block.current.ApproachCamera(*block.target_camera, 0, base);
        EXPECT_FLOAT_EQ(block.current.camera.*r.component, 3.75f) << r.function << ": a frame of no length";
    }
    // The three functions start from a shared camera of zeros. Had one of them written its target
    // into it, the value would turn up in later targets.
    EXPECT_EQ(*orvik::graphic::zero_camera(), orvik::graphic::raw_camera_t{})
        << "the shared zero camera is copied, never written";
}

TEST_F(HostBattleTest, LookPosValidatesTheCellAndLookUnitDoesNot) {
    fake_battles();
    ASSERT_TRUE(boolean("_BTL_Initialize(1, 1, false, 0, false, false, 0)"));
    struct row_t {
        const char* cell;
        bool inside;
    };
    // Just outside on each of the four sides, then the two opposite corners that still belong to
    // the field of 4 by 3.
    for (const row_t& r : {row_t{"-1, 0", false}, row_t{"0, -1", false}, row_t{"4, 0", false}, row_t{"0, 3", false},
                           row_t{"3, 2", true}, row_t{"0, 0", true}})
        EXPECT_EQ(boolean(std::string("_BTL_LookPos(") + r.cell + ", true, 1.5, 2)"), r.inside) << r.cell;
    // The script gives the height before the lag, 1.5 and then 2, while the core takes the lag
    // first; the logged line shows that they are not exchanged.
    EXPECT_EQ(battle()->calls.back(), "look_at_cell 2.000000 validate frame 1.500000");
    EXPECT_TRUE(boolean("_BTL_LookUnit(5, 3)"));
    EXPECT_FALSE(boolean("_BTL_LookUnit(6, 3)"));
    EXPECT_EQ(battle()->calls.back(), "look_unit 6 3.000000");
}

TEST_F(HostBattleTest, RunningBattleReceivesUnitsMessagesDarkeningAndCapture) {
    fake_battles();
    ASSERT_TRUE(boolean("_BTL_Initialize(1, 1, false, 0, false, false, 0)"));
    // The bytes C3 A9 are the UTF-8 form of U+00E9, so the text must reach the core as UTF-16 with
    // one unit for each accented letter. nil reaches it as a null pointer and still gets a handle.
    ASSERT_EQ(run("d = _BTL_ShowDelayUnits(3, 0.25) BTL_PreloadDelayUnits(4) h = BTL_ShowMessage('\xC3\xA9t\xC3\xA9')"
                  " n = BTL_ShowMessage(nil) BTL_HideMessage(h) _BTL_Darken(0.5, 2) BTL_Dirty()"),
              "");
    // The ids of the units that came in, as a list.
    ASSERT_EQ(run("count, second = #d, d[2]"), "");
    EXPECT_EQ(number("count"), 2);
    EXPECT_EQ(number("second"), 2);
    EXPECT_EQ(number("h"), 41);
    EXPECT_EQ(number("n"), 42);
    EXPECT_EQ(battle()->messages, (std::vector<std::u16string>{u"\u00e9t\u00e9", u"(null)"}));
    EXPECT_EQ(battle()->calls, (std::vector<std::string>{"register_units 3 0.250000", "preload 4", "hide 41",
                                                         "darken 0.500000 2.000000", "dirty"}));

    EXPECT_FALSE(battle()->captured());
    ASSERT_EQ(run("BTL_Captured()"), "");
    EXPECT_TRUE(battle()->captured());
    // The capture is noted in two places, in the battle and in the global CapturedFlag; without a
    // battle the flag stays 0, as the next test checks.
    EXPECT_EQ(CapturedFlag, 1);
}

TEST_F(HostBattleTest, WithoutABattleEveryFunctionAnswersFalseZeroOrNothing) {
    // The factory is installed but no battle is started, so the answers come from the lack of a
    // battle and not of the service. The empty setups at the end show that none of the calls made
    // one.
    fake_battles();
    struct row_t {
        const char* expression;
        const char* result;
    };
    for (const row_t& r :
         {row_t{"_BTL_Run()", "false"}, row_t{"BTL_Abort()", "false"}, row_t{"BTL_IsVisible()", "false"},
          row_t{"BTL_IsActive()", "false"}, row_t{"_BTL_LookUnit(5, 1)", "false"},
          row_t{"_BTL_LookPos(0, 0, false, 0, 1)", "false"}, row_t{"_BTL_LookAxis(1, 1)", "false"},
          row_t{"_BTL_LookAngle(1, 1)", "false"}, row_t{"_BTL_LookDistance(1, 1)", "false"},
          row_t{"BTL_ShowMessage('x')", "0"}, row_t{"CMP_Abort()", "false"}}) {
        ASSERT_EQ(run(std::string("r = ") + r.expression), "") << r.expression;
        EXPECT_EQ(text("r"), r.result) << r.expression;
    }
    // These return nothing, so the empty error text is the check: a script may call them without a
    // battle and go on.
    EXPECT_EQ(run("BTL_Captured() BTL_SetVisible(true) _BTL_SetActive(true, false) _BTL_ShowDelayUnits(1, 1)"
                  " BTL_PreloadDelayUnits(1) BTL_HideMessage(1) _BTL_Darken(1, 1) BTL_Dirty()"),
              "");
    EXPECT_EQ(CapturedFlag, 0);
    EXPECT_TRUE(setups.empty());
    EXPECT_TRUE(ProcessStack().empty());
}

TEST_F(HostBattleTest, RefreshDataSettlesHumansThenDrawsForValets) {
    auto& units = test_services::install_fake<test_services::fake_unit_model_t>(UnitModelService);
    units.humans = {1, 2};
    units.valets = {0x35000001};
    // The model receives the low 32 bits of this number: 0x90ABCDEF, which is 2427178479 in the
    // expected calls. The id 889192449 beside it is the valet 0x35000001.
    units.next_random = 0x1234567890ABCDEFull;
    ASSERT_EQ(run("BTL_RefreshData()"), "");
    // The order matters: the humans are refreshed and settled before a valet draws its random
    // value, and each settle is followed by the drop for the same unit.
    EXPECT_EQ(units.calls, (std::vector<std::string>{"refresh_humans", "settle 1", "drop 1", "settle 2", "drop 2",
                                                     "random_value 889192449 2427178479", "settle 889192449",
                                                     "drop 889192449"}));
}

TEST_F(HostBattleTest, CampOpensInItsStartStateAndReleasesAnOldCamp) {
    EXPECT_FALSE(boolean("_CMP_Show(200, 7)")) << "no camp area installed";
    EXPECT_EQ(count(log_text(), "Service not installed: camp, call make."), 1);
    EXPECT_TRUE(ProcessStack().empty());

    fake_camps();
    auto& sound = test_services::install_fake<test_services::fake_sound_t>(SoundService);
    std::vector<std::u16string> played;
    // The lambda holds played by reference and adds to it whenever a sound is asked for; the list
    // must still be empty after both starts.
    sound.play = [&](std::u16string_view name) { played.emplace_back(name); };

    EXPECT_TRUE(boolean("_CMP_Show(200, 7)"));
    ASSERT_NE(Camp::camp_process(), nullptr);
    EXPECT_EQ(bridges.back()->start(), 200);
    EXPECT_EQ(bridges.back()->shop_code(), 7);
    EXPECT_EQ(starts.back(), 200);
    // Replaces the camp opened above: the old one is released with one warning, and a single
    // process named Camp is left.
    EXPECT_TRUE(boolean("_CMP_Show(201, 0)"));
    EXPECT_EQ(count(log_text(),
                    "battle\\btCamp(232): warning: I had an abortion in an old camp. Because you started a new camp."),
              1);
    EXPECT_EQ(processes_named("Camp"), 1);
    EXPECT_TRUE(played.empty());

    EXPECT_TRUE(boolean("CMP_Abort()"));
    EXPECT_FALSE(boolean("CMP_Abort()"));
    EXPECT_TRUE(ProcessStack().empty());
}

// The entry leaves every start id to the camp, whose state table refuses
// those without a screen; a start that could not replace the old camp
// answers false.
TEST_F(HostBattleTest, CampEntryLeavesTheStartIdToTheCampAndAnswersFalseWhenNoneStarted) {
    fake_camps();
    auto& sound = test_services::install_fake<test_services::fake_sound_t>(SoundService);
    std::vector<std::u16string> played;
    sound.play = [&](std::u16string_view name) { played.emplace_back(name); };

    // A camp is still open when the next start comes, so from 203 on the old one is released and
    // replaced as well.
    for (const int start : {202, 203, 204}) {
        EXPECT_TRUE(boolean("_CMP_Show(" + std::to_string(start) + ", 0)"));
        EXPECT_NE(Camp::camp_process(), nullptr) << start;
        EXPECT_EQ(starts.back(), start);
    }
    EXPECT_TRUE(played.empty());

    // Someone else holds the old camp: its release does not end it.
    ++Camp::camp_process()->reference_count;
    EXPECT_FALSE(boolean("_CMP_Show(200, 0)"));
    EXPECT_EQ(starts.back(), 204) << "no new camp was made";
    EXPECT_EQ(processes_named("Camp"), 1);
}

TEST_F(HostBattleTest, CampBridgeSavesThroughTheScriptFunction) {
    // The bridge reaches the Lua function through this service, so it has to be installed before
    // call_script is used.
    InstallScriptFunctionService();
    ASSERT_EQ(run("function CMP_Save(a, b) saved_a, saved_b = a, b end"), "");
    const Camp::start_record_t bridge(201, 9);
    // CMP_Save receives the start id from the record and then the argument of the call, 201 and 3;
    // the shop code 9 is not among the two.
    EXPECT_TRUE(bridge.call_script(3));
    EXPECT_EQ(number("saved_a"), 201);
    EXPECT_EQ(number("saved_b"), 3);
    ASSERT_EQ(run("CMP_Save = nil"), "");
    EXPECT_FALSE(bridge.call_script(3)) << "a missing save function fails";
}

}  // namespace
