// The scenario's script functions, called by Lua chunks in a real script
// host whose API the scenario's start-up completed.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adv/adv_entry.h"
#include "adv/adv_runtime.h"
#include "adv/adv_start.h"
#include "adv/advance_modes.h"
#include "adv/layer_commands.h"
#include "adv/message_font.h"
#include "adv/message_pages.h"
#include "adv/message_windows.h"
#include "adv/save_snapshot.h"
#include "adv/scenario_joins.h"
#include "adv/scene_objects.h"
#include "adv/script_process.h"
#include "adv/stand_pictures.h"
#include "adv/touch_areas.h"
#include "app/neighbour_services.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "files/file_names.h"
#include "app/app_service_fakes.h"
#include "common/service_fakes.h"
#include "olib/process.h"
#include "olib/scenario_services.h"
#include "olib/shell_services.h"
#include "scene_fixture.h"
#include "script/save_slots.h"
#include "script/script_fixture.h"
#include "script/script_host.h"
#include "script/script_vars.h"

namespace {

using adv::CLayer;
using adv::SceneObject;

// Each test gets a new Lua host over a program folder below `home_`. Most tests run a chunk
// through `run` or `value` and then read the scenario's process-wide records directly. Those
// records outlive a test, so they are put back both before and after it.
class HostScenarioTest : public SceneTest {
protected:
    // The file roots come first, since pictures and scripts are looked up below `program_`. Any
    // host still standing is destroyed and a new one created only after the scenario's services
    // are installed, so the chunks run in a host made with those services in place.
    void SetUp() override {
        SceneTest::SetUp();
        program_ = home_ / "program";
        std::filesystem::create_directories(program_ / "bmp" / "visual");
        std::filesystem::create_directories(program_ / "script");
        file_roots_t roots = DefaultFileNameRoots();
        // Only the program root is moved; the other roots keep their defaults.
        roots.program = program_;
        SetFileNameRoots(roots);
        reset_runtime();
        adv::InstallAdvServices();
        DestroyScriptHost();
        ClearGlobalScriptVars();
        ASSERT_TRUE(CreateScriptHost());
    }
    // The host goes first, while the scene and the base fixture still exist, and the base fixture
    // goes last. The callback hook is a process-wide pointer and must not reach the next test.
    void TearDown() override {
        DestroyScriptHost();
        ClearGlobalScriptVars();
        ScriptProcessCallbackHook = nullptr;
        reset_runtime();
        adv::ClearSceneObjects(nullptr);
        SetFileNameRoots(DefaultFileNameRoots());
        SceneTest::TearDown();
    }
    // The accessors return references to the shared records, so assigning a default value resets
    // the record for every user of it. A new record that lives as long as the process belongs in
    // this list, or its fields carry over from one test to the next.
    static void reset_runtime() {
        adv::MessageWindows() = {};
        adv::AdvanceModes() = {};
        adv::ScriptRuntime() = {};
        adv::SavePoints() = {};
        adv::CurrentObjectName().clear();
        adv::ResetScenarioJoins();
        adv::ResetSystemFlags();
        adv::AccumulatedAnimationTime() = 0.0;
        ProcessSettings() = Settings{};
    }

    lua_State* state() { return GetScriptHost()->state; }
    // An empty result means the chunk ran without an error; otherwise the result is the error
    // text. That is why the tests compare it with "".
    std::string run(const std::string& code) { return script_test::run_chunk(state(), code); }
    // The result is text whatever the Lua type, so a boolean is compared with "true" and a number
    // with "7".
    std::string value(const std::string& expression) { return script_test::expression_text(state(), expression); }
    // A picture of one colour below the program's picture folder.
    void picture(const std::filesystem::path& relative, std::uint32_t colour) {
        // Every picture is written under the same name, 8 by 4 pixels, and then moved to its
        // place, so the helper can be called repeatedly. The target folder has to exist before the
        // move.
        const std::u16string path = write_picture("p.png", 8, 4, [&](std::uint32_t, std::uint32_t) { return colour; });
        std::filesystem::create_directories((program_ / relative).parent_path());
        std::filesystem::rename(platform::text::utf16_to_utf8(path), program_ / relative);
    }
    // Compares the whole name, case included, unlike the prefix commands under test. The pointer
    // leads into the live list, so look the entry up again after a chunk that may remove it.
    static SceneObject* entry(std::u16string_view name) {
        for (SceneObject& e : adv::SceneObjects())
            if (e.name == name) return &e;
        return nullptr;
    }
    static std::u16string current() { return adv::CurrentObjectName(); }

    std::filesystem::path program_;
};

TEST_F(HostScenarioTest, TheStartUpRegistersTheFunctionsWithTheBindingFrame) {
    for (const char* f : {"_include", "_text", "_font", "_layer", "_wait", "_stand", "_face", "_save", "_playmovie",
                          "_SetSystemFlag", "_RecordLog", "_l2d_free", "GetVar", "_DispDebugMsg"})
        EXPECT_EQ(value("type(" + std::string(f) + ")"), "function") << f;
    // Three arguments are given, so the first missing one, the fourth, is reported as '[no
    // object]'.
    EXPECT_EQ(run("_stand('a', 1, 0.5)"),
              "[string \"test\"]:1: error in function '_stand'.\n     argument #4 is '[no object]'; 'number' expected.\n");
    // A surplus argument is an error as well: five are expected and the sixth is a number. The nil
    // in second place is not what is complained about.
    EXPECT_EQ(run("_capture('a', nil, 1, 1, 0, 9)"),
              "[string \"test\"]:1: error in function '_capture'.\n     argument #6 is 'number'; '[no object]' expected.\n");
    EXPECT_EQ(value("_l2d_motion_memo('a', 'b')"), "");
}

TEST_F(HostScenarioTest, TextGoesToTheCurrentWindowsPage) {
    adv::MessageWindows().current = 1;
    EXPECT_EQ(value("_text('first line')"), "true");
    // A nil text is not refused: it is queued as an empty page text, hence the second element
    // below.
    EXPECT_EQ(value("_text(nil)"), "true");
    const auto& texts = adv::MessageWindows().windows[1].pending_texts;
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"first line", u""}));
    EXPECT_TRUE(adv::MessageWindows().windows[0].pending_texts.empty());
}

TEST_F(HostScenarioTest, ColourLayersTakeTheirDefaultsAndSaturatedNumbers) {
    // After the picture and the name, the numbers are alpha, red, green, blue, priority, width and
    // height. Colour parts keep their low byte: 128, 255, 0, 0x1234 give 0x80FF0034, and -1 gives
    // 0xFF. An empty name becomes "BG". A negative priority gives 0 for "BG" and 1 for the other
    // names here, a negative size gives 1280 or 720, and a width of 2.9 is cut to 2.
    struct case_t {
        const char* call;
        std::u16string name;
        std::int32_t priority;
        float width, height;
        std::uint32_t colour;
    } cases[] = {
        {"_layer('', '', -1, -1, -1, -1, -1, -1, -1)", u"BG", 0, 1280, 720, 0xFFFFFFFFu},
        {"_layer(nil, 'fog', 128, 255, 0, 0x1234, -1, 100, 50)", u"fog", 1, 100, 50, 0x80FF0034u},
        // 3e9 is out of the 32-bit range: -2147483648, whose low byte is 0 and which is below 0.
        {"_layer('', 'far', 3e9, 1, 2, 3, 3e9, 10, 10)", u"far", 1, 10, 10, 0x00010203u},
        {"_layer('', 'fg', 255, 0, 0, 0, 7, 2.9, -1)", u"fg", 7, 2, 720, 0xFF000000u},
    };
    // The cases share one scene and the layers pile up, so each case needs a name of its own for
    // the lookup to find the right entry.
    for (const case_t& c : cases) {
        ASSERT_EQ(run(c.call), "") << c.call;
        SceneObject* e = entry(c.name);
        ASSERT_NE(e, nullptr) << c.call;
        EXPECT_EQ(e->priority, c.priority) << c.call;
        EXPECT_EQ(e->layer->size_x, c.width) << c.call;
        EXPECT_EQ(e->layer->size_y, c.height) << c.call;
        EXPECT_EQ(e->layer->colour, c.colour) << c.call;
        EXPECT_EQ(current(), c.name) << c.call;
    }
}

TEST_F(HostScenarioTest, PictureLayersComeFromTheVisualFolderOrTheDataRootAndNeverFromOutside) {
    picture("bmp/visual/room.png", 0xFF00FF00u);
    picture("bmp/title.png", 0xFF0000FFu);
    // This lies exactly where two steps up from the visual folder lead, so the layer missing below
    // is due to the refusal and not to a missing file.
    picture("secret.png", 0xFFFF0000u);
    std::vector<std::string> seen;
    test_services::install_fake<test_services::fake_system_menus_t>(shell::SystemMenuService).me_flag =
        [&](std::string_view file, std::int32_t value) { seen.push_back(std::string(file) + "=" + std::to_string(value)); };
    ASSERT_EQ(run("_layer('room', 'A', 255, 255, 255, 255, 4, -1, -1)"), "");
    // The backslashes are escaped twice, once for C++ and once for Lua, so the function receives
    // `..\title`. For a picture layer the size arguments count repeats: 2 gives two across, and -1
    // gives one down.
    ASSERT_EQ(run("_layer('..\\\\title', 'B', 255, 255, 255, 255, -1, 2, -1)"), "");
    ASSERT_EQ(run("_layer('..\\\\room', 'C', 255, 255, 255, 255, -1, -1, -1)"), "");
    ASSERT_EQ(run("_layer('..\\\\..\\\\secret', 'D', 255, 255, 255, 255, -1, -1, -1)"), "");
    // With "#" the text names an existing scene object and not a file, so the layer takes its
    // picture from "A".
    ASSERT_EQ(run("_layer('#A', 'E', 255, 255, 255, 255, -1, -1, -1)"), "");
    ASSERT_NE(entry(u"A"), nullptr);
    EXPECT_EQ(entry(u"A")->priority, 4);
    ASSERT_NE(entry(u"B"), nullptr);
    EXPECT_EQ(entry(u"B")->layer->repeat_x, 2.0f);
    EXPECT_EQ(entry(u"B")->layer->repeat_y, 1.0f);
    EXPECT_EQ(entry(u"C"), nullptr);  // "..\" leaves the visual folder for the data root, where no "room" is
    EXPECT_EQ(entry(u"D"), nullptr);  // outside the data root: refused
    ASSERT_NE(entry(u"E"), nullptr);  // a copy of A
    EXPECT_NE(entry(u"E")->layer->texture, nullptr);
    // The title's gallery hears of every picture file named, not of copies.
    EXPECT_EQ(seen, (std::vector<std::string>{"room=1", "..\\title=1", "..\\room=1", "..\\..\\secret=1"}));
}

TEST_F(HostScenarioTest, FacesComeFromTheFaceFolder) {
    picture("bmp/face/mira.png", 0xFFFFFFFFu);
    const auto& w = adv::MessageWindows().windows[0];
    ASSERT_EQ(run("_face('mira')"), "");
    ASSERT_NE(w.face_plane, nullptr);
    EXPECT_EQ(w.face_plane->width, 8);
    for (const char* call : {"_face('*mira')", "_face(nil)", "_face('nobody')"}) {
        // The face is loaded again before each case, so a null plane afterwards shows that the
        // call itself removed it. The file for '*mira' does exist, which leaves the asterisk as
        // the reason there.
        ASSERT_EQ(run("_face('mira')"), "");
        ASSERT_EQ(run(call), "") << call;
        EXPECT_EQ(w.face_plane, nullptr) << call;
    }
}

TEST_F(HostScenarioTest, PrefixCommandsChangeTheFirstMatch) {
    for (const char* call : {"_layer('', 's_alice', 255, 0, 0, 0, 3, 1, 1)", "_layer('', 's_bob', 255, 0, 0, 0, 4, 1, 1)"})
        ASSERT_EQ(run(call), "");
    // The match ignores case. "s_alice" comes first both by creation and by priority, so either
    // order would pick it.
    ASSERT_EQ(run("_priority('S_', 9)"), "");
    EXPECT_EQ(entry(u"s_alice")->priority, 9);
    EXPECT_EQ(entry(u"s_bob")->priority, 4);
    EXPECT_EQ(current(), u"S_");  // the prefix itself
    // A negative priority leaves the object's priority at 4, yet the match still makes the prefix
    // the current name.
    ASSERT_EQ(run("_priority('s_b', -1)"), "");
    EXPECT_EQ(entry(u"s_bob")->priority, 4);
    EXPECT_EQ(current(), u"s_b");
    ASSERT_EQ(run("_priority('zz', 2) _rename('zz', 'x') _block_thumbnail('zz', true)"), "");
    EXPECT_EQ(current(), u"s_b");  // no match: nothing at all

    // The prefix is replaced by the full new name, and unlike `_priority` the command leaves that
    // full name as the current one.
    ASSERT_EQ(run("_rename('s_b', 'carol')"), "");
    ASSERT_NE(entry(u"carol"), nullptr);
    EXPECT_EQ(current(), u"carol");
    // Set beforehand so that the change is visible. The argument and the flag run opposite ways:
    // true clears `snapshot_exempt` and false sets it.
    entry(u"carol")->snapshot_exempt = true;
    ASSERT_EQ(run("_block_thumbnail('', true)"), "");  // the current object
    EXPECT_FALSE(entry(u"carol")->snapshot_exempt);
    ASSERT_EQ(run("_block_thumbnail('s_a', false)"), "");
    EXPECT_TRUE(entry(u"s_alice")->snapshot_exempt);
    // Here the matched object's full name becomes current, not the prefix "s_a" that was passed.
    EXPECT_EQ(current(), u"s_alice");
}

TEST_F(HostScenarioTest, BackgroundColourAndClearing) {
    // Each part keeps its low byte: 257 gives 0x01, -1 gives 0xFF and 0x12345 gives 0x45. The
    // alpha is 0xFF.
    ASSERT_EQ(run("_setbgcolor(257, -1, 0x12345)"), "");
    EXPECT_EQ(adv::SceneBackdrop().background_colour, 0xFF01FF45u);
    for (const char* call : {"_layer('', 'keep', 255, 0, 0, 0, 1, 1, 1)", "_layer('', 'a', 255, 0, 0, 0, 1, 1, 1)",
                             "_layer('', 'b', 255, 0, 0, 0, 1, 1, 1)"})
        ASSERT_EQ(run(call), "");
    ASSERT_EQ(run("_clear('a')"), "");
    EXPECT_EQ(entry(u"a"), nullptr);
    // The asterisk turns the meaning round: everything but "keep" goes, here "b", and the
    // background colour stays. A nil name clears everything and puts the background back to opaque
    // black.
    ASSERT_EQ(run("_clear('*keep')"), "");
    EXPECT_EQ(adv::SceneObjects().size(), 1u);
    EXPECT_NE(entry(u"keep"), nullptr);
    EXPECT_EQ(adv::SceneBackdrop().background_colour, 0xFF01FF45u);
    ASSERT_EQ(run("_clear(nil)"), "");
    EXPECT_TRUE(adv::SceneObjects().empty());
    EXPECT_EQ(adv::SceneBackdrop().background_colour, 0xFF000000u);

    // Clearing asks for a save snapshot by the page rule, but leaves the
    // last page's say on save points to the pages.
    adv::SavePoints() = adv::save_points_t{};
    // With this flag set the page rule falls back on `last_page_allowed`. It is true here, so the
    // request is made; SnapshotRequestsForSave has it false, and there the same rule makes none.
    adv::StoreSystemFlag(adv::system_flag::disable_save_point, true);
    ASSERT_EQ(run("_clear(nil)"), "");
    EXPECT_TRUE(adv::SavePoints().snapshot_requested);
    EXPECT_TRUE(adv::SavePoints().last_page_allowed);
    adv::StoreSystemFlag(adv::system_flag::disable_save_point, false);
}

TEST_F(HostScenarioTest, WaitOnObjectsAndTimedWaits) {
    ASSERT_EQ(run("_layer('', 'moving', 255, 0, 0, 0, 1, 1, 1) _layer('', 'still', 255, 0, 0, 0, 1, 1, 1)"), "");
    // A queued one-second fade is what makes this object count as still moving.
    adv::FindLayer(u"moving")->commands.emplace_back(adv::AnimationCommand::alpha, 0, 1.0);
    auto& modes = adv::AdvanceModes();
    // For a named object the result is its state, and the seconds are not used: 2 while it has
    // commands to run, 1 when it is at rest, 0 when there is no such object.
    EXPECT_EQ(value("_wait('moving', 3, false)"), "2");
    EXPECT_EQ(modes.auto_countdown, 0);  // no timer
    EXPECT_EQ(value("_wait('still', 3, false)"), "1");
    EXPECT_EQ(value("_wait('nobody', 3, false)"), "0");
    EXPECT_EQ(modes.auto_countdown, 0);

    // Without a name the call is a timed wait: 1.5 seconds are stored as 1500 milliseconds, and
    // the result is 0.
    EXPECT_EQ(value("_wait('', 1.5, false)"), "0");
    EXPECT_EQ(modes.auto_countdown, 1500);
    adv::StoreSystemFlag(adv::system_flag::msg_skip_flag, true);
    EXPECT_EQ(value("_wait('', 1.5, false)"), "0");
    EXPECT_EQ(modes.auto_countdown, 1);  // skipping waits 1 ms
    adv::StoreSystemFlag(adv::system_flag::msg_skip_flag, false);
    // With effects turned off there is no wait at all. The countdown held 1 from the call before,
    // so the 0 was written by this one.
    ProcessSettings().AdvEffectEnable = 0;
    EXPECT_EQ(value("_wait('', 1.5, false)"), "0");
    EXPECT_EQ(modes.auto_countdown, 0);
    ProcessSettings().AdvEffectEnable = 1;

    // A load replay passes over the wait and counts it.
    adv::LoadReplay().running = true;
    // Skipping is on as well, so what gets counted is the shortened wait of 1 ms, 0.001 s, and not
    // the 1.5 s asked for.
    adv::StoreSystemFlag(adv::system_flag::msg_skip_flag, true);
    const double counted = adv::AccumulatedAnimationTime();
    EXPECT_EQ(value("_wait('', 1.5, false)"), "0");
    EXPECT_NEAR(adv::AccumulatedAnimationTime() - counted, 0.001, 1e-12);
    adv::LoadReplay().running = false;
    adv::StoreSystemFlag(adv::system_flag::msg_skip_flag, false);

    adv::SavePoints().snapshot_text = u"old";
    // The third argument asks for the wait on the save snapshot, and the call drops the old
    // snapshot text.
    ASSERT_EQ(run("_wait('', 0, true)"), "");
    EXPECT_EQ(adv::SaveSnapshot().wait_request, 1);
    EXPECT_TRUE(adv::SavePoints().snapshot_text.empty());
}

TEST_F(HostScenarioTest, StrictWaitStates) {
    auto& modes = adv::AdvanceModes();
    // The state is 1 or 0 after the second argument when a wait starts, and -1 when none does.
    // Zero and negative lengths start none, skipping shortens the wait to 0.0001 s, and a load
    // replay starts none even while skipping.
    struct case_t {
        const char* call;
        bool skipping, replay;
        std::int32_t state;
        double length;  // of the deadline from now; -1: no deadline
    } cases[] = {
        {"_strict_wait(2, true)", false, false, 1, 2.0},
        {"_strict_wait(2, false)", false, false, 0, 2.0},
        {"_strict_wait(-3, true)", false, false, -1, -1},
        {"_strict_wait(0, true)", false, false, -1, -1},
        {"_strict_wait(2, true)", true, false, 1, 0.0001},
        {"_strict_wait(2, true)", false, true, -1, -1},
        {"_strict_wait(2, true)", true, true, -1, -1},
    };
    for (const case_t& c : cases) {
        adv::StoreSystemFlag(adv::system_flag::msg_skip_flag, c.skipping);
        adv::LoadReplay().running = c.replay;
        // No case expects 7, so a matching state must have been written by the call.
        modes.timed_wait_state = 7;
        // The call reads the clock somewhere between these two readings, so its deadline must lie
        // between `before` and `after`, each plus the length. For a length of 2 that needs no
        // tolerance, however slow the machine is.
        const double before = GetTimeSeconds();
        ASSERT_EQ(run(c.call), "") << c.call;
        const double after = GetTimeSeconds();
        EXPECT_EQ(modes.timed_wait_state, c.state) << c.call << c.skipping << c.replay;
        if (c.length < 0) {
            // The cases with a deadline run first, so a 0 here shows that the old deadline was
            // cleared and not merely left unset.
            EXPECT_EQ(modes.timed_wait_deadline, 0.0) << c.call << c.skipping << c.replay;
        } else {
            EXPECT_GE(modes.timed_wait_deadline, before + c.length) << c.call << c.skipping;
            EXPECT_LE(modes.timed_wait_deadline, after + c.length) << c.call << c.skipping;
        }
    }
}

// A process beneath the script process that counts its updates.
struct counting_process_t : CProcess {
    explicit counting_process_t(const char* name) : CProcess(name) {}
    std::int32_t Update(double seconds) override {
        steps.push_back(seconds);
        return 1;
    }
    // One entry for each update, so the size tells how often the process ran and the values tell
    // for how long.
    std::vector<double> steps;
};

TEST_F(HostScenarioTest, SkipAdvancesTheProcessBeneathAndTheObjects) {
    // Constructing the processes is all it takes for `_skip` to find them. The order matters:
    // "SystemMenu" stands between the other two, and `_skip` has to pass over it to reach
    // "Battle".
    counting_process_t battle("Battle");
    counting_process_t menu("SystemMenu");
    counting_process_t script("Script");
    ASSERT_EQ(run("_layer('', 'fade', 255, 0, 0, 0, 1, 1, 1)"), "");
    CLayer& layer = *adv::FindLayer(u"fade");
    layer.commands.emplace_back(adv::AnimationCommand::alpha, 0, 1.0);
    // The whole 0.25 s arrives as a single update and is not split into frames. The layer's fade
    // moves on by the same amount.
    ASSERT_EQ(run("_skip(0.25)"), "");
    EXPECT_EQ(battle.steps, std::vector<double>{0.25});
    EXPECT_TRUE(menu.steps.empty());
    EXPECT_TRUE(script.steps.empty());
    EXPECT_EQ(layer.commands.front().elapsed, 0.25);

    // A load replay only counts the time.
    adv::LoadReplay().running = true;
    const double counted = adv::AccumulatedAnimationTime();
    ASSERT_EQ(run("_skip(0.5)"), "");
    // Still one update and still 0.25 elapsed: during the replay neither the process nor the layer
    // moved.
    EXPECT_EQ(battle.steps.size(), 1u);
    EXPECT_EQ(layer.commands.front().elapsed, 0.25);
    EXPECT_DOUBLE_EQ(adv::AccumulatedAnimationTime() - counted, 0.5);
}

TEST_F(HostScenarioTest, CaptureMakesALayerAndStartsItsRefresh) {
    ASSERT_EQ(run("_capture('cap', nil, -4, 1, 2)"), "");
    ASSERT_NE(entry(u"cap"), nullptr);
    EXPECT_EQ(entry(u"cap")->priority, 1);
    // A reference to the live record, so the checks after the second call read its current state.
    auto& r = adv::ScriptRuntime();
    EXPECT_EQ(r.capture_layer, u"cap");
    // The interval is the last argument. The second call below passes 0 there: it still makes its
    // layer, named "BG" for the empty name, but the refresh stays with "cap".
    EXPECT_EQ(r.capture_interval, 2.0);
    EXPECT_EQ(current(), u"cap");
    // No interval: the live capture stays as it was.
    ASSERT_EQ(run("_capture('', '', 5, 1, 0)"), "");
    EXPECT_EQ(current(), u"BG");
    EXPECT_EQ(r.capture_layer, u"cap");
    EXPECT_EQ(r.capture_interval, 2.0);
}

TEST_F(HostScenarioTest, StandRemovalTakesEveryStandAndKeepsTheRest) {
    ASSERT_EQ(run("_layer('', 'room', 255, 0, 0, 0, 1, 1, 1)"), "");
    // `CreateLayer` takes a plain colour, so no stand picture is needed; the loop below then marks
    // both layers as stands. Without that mark the removal would leave them, as it leaves "room".
    ASSERT_EQ(adv::CreateLayer(u"s_a", 0xFFFFFFFFu, 10, 4, 4), platform::gpu::ok);
    ASSERT_EQ(adv::CreateLayer(u"s_b", 0xFFFFFFFFu, 10, 4, 4), platform::gpu::ok);
    for (SceneObject& e : adv::SceneObjects())
        if (e.name.starts_with(u"s_")) e.kind = SceneObject::stand;
    ASSERT_EQ(run("_stand('', 1, -1, 0)"), "");
    EXPECT_EQ(entry(u"s_a"), nullptr);
    EXPECT_EQ(entry(u"s_b"), nullptr);
    EXPECT_NE(entry(u"room"), nullptr);
    // They vanish behind a capture of the screen that fades out over 0.3 s.
    const auto fade_of_capture = [&]() -> double {
        for (const SceneObject& e : adv::SceneObjects())
            if (e.priority == 199 && e.layer && !e.layer->commands.empty()) return e.layer->commands.front().duration;
        // -1 says that no capture with a command was found, which keeps it apart from a fade of
        // length 0.
        return -1;
    };
    EXPECT_NEAR(fade_of_capture(), 0.3, 1e-6);
    // No fade while skipping.
    adv::ClearSceneObjects(nullptr);
    adv::StoreSystemFlag(adv::system_flag::msg_skip_flag, true);
    ASSERT_EQ(run("_stand('', 1, 2, 0)"), "");
    // While skipping, the capture is still made and still has its command, but with a length of 0.
    EXPECT_EQ(fade_of_capture(), 0.0);
}

// A stand's touch area is one of the records the script process tests
// clicks against: a fresh click inside it calls the script function it
// names, one outside does not.
TEST_F(HostScenarioTest, AClickInsideAStandTouchAreaCallsTheScript) {
    DisplayScale = 1.0;
    // No layer of this name exists yet, and the record is made all the same. Positions given as
    // 0.5 are fractions of the 1280 by 720 screen and become 640 and 360, while the size stays in
    // pixels.
    ASSERT_EQ(run("_stand_touch('s_mira', 'head', 0.5, 0.5, 100, 50)"), "");
    const adv::touch_record_t* e = adv::FindStandTouchEntry(u"s_mira");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->areas.size(), 1u);
    const adv::touch_area_t& a = e->areas.front();
    EXPECT_EQ(a.function, "head");
    EXPECT_EQ(a.x, 640.0f);
    EXPECT_EQ(a.y, 360.0f);
    EXPECT_EQ(a.width, 100.0f);
    EXPECT_EQ(a.height, 50.0f);
    // Drops the area just checked, so that only the one registered below can answer the clicks.
    adv::TouchRecords().clear();

    // The counter lives in Lua and shows that the function was called by its name, and how often.
    ASSERT_EQ(run("touched = 0 function head() touched = touched + 1 end"), "");
    ASSERT_EQ(run("_layer('', 's_mira', 255, 255, 255, 255, 0, -1, -1)"), "");
    CLayer* stand = adv::FindLayer(u"s_mira");
    ASSERT_NE(stand, nullptr);
    stand->colour = 0xFFFFFFFFu;
    stand->position = {200.0f, 300.0f, 0.0f};
    stand->scale = {1.0f, 1.0f};
    ASSERT_EQ(run("_stand_touch('s_mira', 'head', 10, 20, 100, 50)"), "");
    // With a viewport of 1280 by 720 and a display scale of 1, a cursor position is also a scene
    // position.
    GameViewportRect = {0, 0, 1280, 720};
    DIApplication = CDIApplication{};
    std::int32_t cursor_x = 0, cursor_y = 0;
    test_services::install_fake<test_services::fake_shell_t>(ShellService).cursor = [&](std::int32_t& x,
                                                                                         std::int32_t& y) {
        // Both coordinates are written first; the last operand, true, is what the function
        // returns. They are captured by reference, so the loop below moves the cursor by changing
        // the two variables.
        return x = cursor_x, y = cursor_y, true;
    };
    // The third value is the running total, so a miss repeats the number before it. The area's
    // point is 200 + 10, 300 + 20 = 210, 320, and it reaches half its size from there. The right
    // edge is 210 + 50 = 260: 259 hits and 260 misses. The bottom edge is 320 + 25 = 345: 344 hits
    // and 346 misses.
    const struct {
        std::int32_t x, y;
        const char* touched;
    } clicks[] = {{210, 320, "1"}, {259, 344, "2"}, {260, 320, "2"}, {210, 346, "2"}};
    for (const auto& click : clicks) {
        SCOPED_TRACE(testing::Message() << click.x << "," << click.y);
        cursor_x = click.x, cursor_y = click.y;
        DIApplication.mouse.buttons[0] = 0x80;
        adv::UpdateTouchAreas(1.0 / 60);
        // The button is released and a new input step begun, so that the next press counts as a
        // fresh click and not as a button still held.
        DIApplication.mouse.buttons[0] = 0;
        DIApplication.BeginStep();
        EXPECT_EQ(value("touched"), click.touched);
    }
    // The fake refers to this test's local cursor variables and must be gone before they are.
    ShellService.uninstall();
    adv::TouchRecords().clear();
    GameViewportRect = {};
}

TEST_F(HostScenarioTest, PageAnimationArgumentsArriveInTheirPlaces) {
    ASSERT_EQ(run("_layer('', 'room', 255, 0, 0, 0, 1, 1, 1)"), "");
    // The pattern reads as 200 ms for each of the pages 1 to 2. That makes two steps, the second
    // with page 2 and 0.2 s.
    ASSERT_EQ(run("_setanime('blink', 's200p1-2', 'room')"), "");
    adv::CLayer* room = adv::FindLayer(u"room");
    ASSERT_NE(room, nullptr);
    ASSERT_EQ(room->animations["blink"].size(), 2u);
    EXPECT_EQ(room->animations["blink"][1].page, 2);
    EXPECT_EQ(room->animations["blink"][1].duration, 0.2);
    ASSERT_EQ(run("_playanime('blink', 'room')"), "");
    EXPECT_EQ(room->current_animation, "blink");
}

TEST_F(HostScenarioTest, EffectArgumentsArriveInTheirPlaces) {
    // `reset_runtime` does not name this queue, so the test empties it before and after. Otherwise
    // the size check could count commands left by another test.
    adv::PendingAnimationCommands().clear();
    ASSERT_EQ(run("_effect(4, 0.5, 0, 0, 0, 0, 0, 'BG', 2, 3)"), "");
    ASSERT_EQ(adv::PendingAnimationCommands().size(), 1u);
    const adv::AnimationCommand& c = adv::PendingAnimationCommands().front();
    EXPECT_EQ(c.kind, adv::AnimationCommand::alpha);
    // 0.5 × 255 = 127.5, cut to 127.
    EXPECT_EQ(c.a.i, 127);  // the first number, as an alpha
    EXPECT_EQ(c.duration, 2.0);
    EXPECT_EQ(c.easing, 3);
    adv::PendingAnimationCommands().clear();
}

TEST_F(HostScenarioTest, SpeakerNames) {
    // The name '#0' below shows this value as its text, "42".
    SetScriptVar("Result", 42);
    auto& w = adv::MessageWindows().windows[0];
    const std::pair<const char*, std::u16string> cases[] = {
        {"_name('Mira')", u"Mira"}, {"_name('#0')", u"42"}, {"_name('*x')", u""}, {"_name(nil)", u""},
    };
    for (const auto& [call, shown] : cases) {
        // All three fields get values that the call must change, so the checks show that each form
        // of the name resets the line count and the face, even when the shown name ends up empty.
        w.speaker_name = u"before";
        w.page_lines = 3;
        w.face_plane.reset(new graphics::D3DPlane());
        ASSERT_EQ(run(call), "") << call;
        EXPECT_EQ(w.speaker_name, shown) << call;
        EXPECT_EQ(w.page_lines, -1) << call;
        EXPECT_EQ(w.face_plane, nullptr) << call;
    }
}

TEST_F(HostScenarioTest, FontsCutTheFaceAndScaleTheHeight) {
    shell::Shell().base_text_height = 20;  // the message font height: int(20 × 1.1) = 22
    auto& w = adv::MessageWindows().windows[0];
    const std::u16string long_face = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij";  // 36 characters
    ASSERT_EQ(run("_font(1.5, 700, true, false, true, 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij', 256 + 16, 32, -1)"), "");
    const auto& f = w.font_record.font;
    // The face name field holds 32 characters including the closing zero, so 31 of the 36 are
    // left.
    EXPECT_EQ(std::u16string(f.lfFaceName), long_face.substr(0, 31));
    EXPECT_EQ(f.lfHeight, 33);  // int(22 × 1.5)
    EXPECT_EQ(f.lfWeight, 700);
    EXPECT_EQ(f.lfItalic, 1);
    EXPECT_EQ(f.lfUnderline, 0);
    EXPECT_EQ(f.lfStrikeOut, 1);
    EXPECT_EQ(w.font_ready, 0);
    // The last three arguments are red, green and blue by their low byte: 272 gives 0x10, 32 gives
    // 0x20 and -1 gives 0xFF.
    EXPECT_EQ(w.colour, 0xFF1020FFu);

    const auto& message_font = adv::MessageFontRecord().font;
    const std::int32_t weight = message_font.lfWeight;
    // The nil face and the weight of -1 both take the message font's own values, and the height is
    // 22 × 0.5 = 11.
    ASSERT_EQ(run("_font(0.5, -1, false, false, false, nil, 0, 0, 0)"), "");
    EXPECT_EQ(std::u16string(f.lfFaceName), std::u16string(message_font.lfFaceName));
    EXPECT_EQ(f.lfHeight, 11);
    EXPECT_EQ(f.lfWeight, weight);
    EXPECT_EQ(f.lfQuality, (message_font.lfQuality & 2) ? 2 : 4);
    EXPECT_EQ(w.font_ready, 1);
    // A weight 100 above the message font's must give quality 2, whichever of the two qualities
    // the call before ended with.
    ASSERT_EQ(run("_font(1, " + std::to_string(weight + 100) + ", false, false, false, '', 0, 0, 0)"), "");
    EXPECT_EQ(f.lfQuality, 2);
}

TEST_F(HostScenarioTest, IncludeRunsAScriptFile) {
    // The script is plain Lua text here, and the call names it without folder or extension. It
    // runs in the same Lua state, so its global can be read afterwards. A missing file gives false
    // and no Lua error.
    std::ofstream(program_ / "script" / "extra.scb") << "included = 7\n";
    EXPECT_EQ(value("_include('extra')"), "true");
    EXPECT_EQ(value("included"), "7");
    EXPECT_EQ(value("_include('missing')"), "false");
}

// _SetMemory marks a name for the title's gallery; an empty one stands for
// the innermost label's script, and without a name to use nothing is marked.
TEST_F(HostScenarioTest, SetMemoryMarksTheNameOrTheRunningScript) {
    std::vector<std::string> seen;
    test_services::install_fake<test_services::fake_system_menus_t>(shell::SystemMenuService).me_flag =
        [&](std::string_view file, std::int32_t value) { seen.push_back(std::string(file) + "=" + std::to_string(value)); };
    ASSERT_EQ(run("_SetMemory('opening')"), "");
    ASSERT_EQ(run("_SetMemory('')"), "");  // no label runs yet
    ASSERT_EQ(run("_SetMemory(nil)"), "");
    // A script with labels brings three functions named after itself. The exist function tells
    // whether a label is its own, and the jump function is where the second script below makes its
    // call.
    std::ofstream(program_ / "script" / "story.scb") << "function _story_jump_(label) end\n"
                                                        "function _story_loop_(label) end\n"
                                                        "function _story_exist_(label) return label == 'top' end\n";
    // The label stays the running one after this returns, so the separate chunk below still finds
    // "story".
    ASSERT_TRUE(ExecScript(GetScriptHost(), CreateFileName(DataFileNames, 6, u"story"), "top"));
    ASSERT_EQ(run("_SetMemory('')"), "");
    // From a label of a script entered from the first: the innermost one.
    std::ofstream(program_ / "script" / "second.scb") << "function _second_jump_(label) _SetMemory('') end\n"
                                                         "function _second_loop_(label) end\n"
                                                         "function _second_exist_(label) return label == 'scene' end\n";
    const std::u16string second = CreateFileName(DataFileNames, 6, u"second");
    ASSERT_TRUE(adv::CallScript(&second, "scene"));
    // Five calls leave three entries: the two without a name made before any label ran add
    // nothing.
    EXPECT_EQ(seen, (std::vector<std::string>{"opening=1", "story=1", "second=1"}));
}

// The scripts' save and load menus are opened as a script's menus.
TEST_F(HostScenarioTest, SaveAndLoadMenusOpenAsTheScriptsMenus) {
    struct toplevel_t : adv::null_toplevel_menus_service_t {
        std::vector<std::string> calls;
        // The answer is switched to false halfway, which shows that the script gets the service's
        // own result and not a fixed true.
        bool answer = true;
        bool open_save_menu(bool from_script, bool allow_switch) override {
            calls.push_back("save " + std::to_string(from_script) + std::to_string(allow_switch));
            return answer;
        }
        bool open_load_menu(bool from_script) override {
            calls.push_back("load " + std::to_string(from_script));
            return answer;
        }
    };
    // The test keeps its own share of the object, so the recorded calls can still be read after
    // the service is uninstalled.
    const auto toplevel = std::make_shared<toplevel_t>();
    adv::ToplevelMenusService.install(toplevel);
    EXPECT_EQ(value("_SaveMenu(true)"), "true");
    EXPECT_EQ(value("_SaveMenu(false)"), "true");
    toplevel->answer = false;
    EXPECT_EQ(value("_LoadMenu()"), "false");
    adv::ToplevelMenusService.uninstall();
    // The first digit after "save" says that a script asked, the second is the argument of
    // `_SaveMenu`. Only the second differs between the two calls.
    EXPECT_EQ(toplevel->calls, (std::vector<std::string>{"save 11", "save 10", "load 1"}));
}

TEST_F(HostScenarioTest, ModelFunctionsOnlySayTheyAreMissing) {
    ASSERT_EQ(run("_l2d_stand('hero', 2, 1, 0)"), "");
    EXPECT_EQ(current(), u"hero");
    // An empty name becomes "BG", as with `_layer`. The current name changes although no scene
    // object is made.
    ASSERT_EQ(run("_l2d_layer('#x', '', 0)"), "");
    EXPECT_EQ(current(), u"BG");
    EXPECT_TRUE(adv::SceneObjects().empty());
    const std::string log = log_utf8();
    EXPECT_NE(log.find("エラー：Live2がリンクされていないため _l2d_stand は未実装です。"), std::string::npos);
    EXPECT_NE(log.find("エラー：Live2がリンクされていないため _l2d_layer は未実装です。"), std::string::npos);
}

TEST_F(HostScenarioTest, MoviesAndFlagsThroughTheirBodies) {
    ASSERT_EQ(run("_layer('', 'room', 255, 0, 0, 0, 1, 1, 1)"), "");
    // No movie file was put in place, so the call reports false, but the scene has been cleared by
    // then.
    EXPECT_EQ(value("_playmovie('opening')"), "false");
    EXPECT_TRUE(adv::SceneObjects().empty());
    EXPECT_EQ(value("_GetSystemFlag(0)"), "true");
    EXPECT_EQ(value("_SetSystemFlag(7, true)"), "false");  // read only
    EXPECT_EQ(value("_GetSystemFlag(7)"), "false");
    // The result is the flag's former value: false on the first call, and true on the next one,
    // which turns it off again.
    EXPECT_EQ(value("_SetSystemFlag(5, true)"), "false");
    EXPECT_EQ(value("_SetSystemFlag(5, false)"), "true");
    // Flag 2 goes back to true, so a reset restores the flag's starting value and does not simply
    // turn it off.
    ASSERT_EQ(run("_SetSystemFlag(2, false) _ResetSystemFlag(2)"), "");
    EXPECT_EQ(value("_GetSystemFlag(2)"), "true");
}

// The snapshot requests of the scripts: a forced request, the page rule
// with system flag 11, and a snapshot taken at once even while held back.
TEST_F(HostScenarioTest, SnapshotRequestsForSave) {
    auto& points = adv::SavePoints();
    adv::StoreSystemFlag(adv::system_flag::disable_save_point, true);
    points.last_page_allowed = false;
    // Without force the page rule decides: the flag is set and the last page was not allowed a
    // save point, so no request is made. With force, both fields become true regardless.
    ASSERT_EQ(run("_request_snapshot_for_save(false)"), "");
    EXPECT_FALSE(points.snapshot_requested);
    EXPECT_FALSE(points.last_page_allowed);
    ASSERT_EQ(run("_request_snapshot_for_save(true)"), "");
    EXPECT_TRUE(points.snapshot_requested);
    EXPECT_TRUE(points.last_page_allowed);

    // Now: taken although flag 11 is set and snapshots are held back;
    // both come back afterwards.
    points.snapshots_suppressed = true;
    points.snapshot_requested = false;
    points.snapshot_text = u"page text";
    // Fills the target with a known colour before the snapshot is taken from it.
    clear(0xFF0000FFu);
    ASSERT_EQ(run("_snapshot_for_save(true)"), "");
    ASSERT_NE(adv::SaveSnapshot().snapshot, nullptr);
    EXPECT_EQ(adv::SaveSnapshot().caption, u"page text");
    EXPECT_FALSE(points.snapshot_requested);
    EXPECT_TRUE(adv::GetSystemFlag(adv::system_flag::disable_save_point));
    EXPECT_TRUE(points.snapshots_suppressed);

    // Not now: only a pending request is processed.
    adv::ResetSaveSnapshot();
    // The first snapshot was dropped and no request is pending, so the pointer must stay null. The
    // nil argument below acts like false, but finds a request to process.
    ASSERT_EQ(run("_snapshot_for_save(false)"), "");
    EXPECT_EQ(adv::SaveSnapshot().snapshot, nullptr);
    points.snapshot_requested = true;
    ASSERT_EQ(run("_snapshot_for_save(nil)"), "");
    EXPECT_NE(adv::SaveSnapshot().snapshot, nullptr);
    adv::ResetSaveSnapshot();
}

// The installed scenario service answers the frame tick's request question
// and takes the snapshot when asked after the frame.
TEST_F(HostScenarioTest, FrameTickJoinTakesTheSnapshot) {
    adv::SavePoints().snapshot_requested = true;
    EXPECT_TRUE(ScenarioService->save_snapshot_requested());
    // Takes the pending snapshot and clears the request, so that the next frame does not take
    // another.
    ScenarioService->run_queued_script_calls();
    EXPECT_FALSE(ScenarioService->save_snapshot_requested());
    EXPECT_NE(adv::SaveSnapshot().snapshot, nullptr);
    adv::ResetSaveSnapshot();
}

// `_abort_save_point` ends a load replay by raising the page count to its
// target; outside a replay it does nothing. `_saved_label` hands over a
// userdata, not a string.
TEST_F(HostScenarioTest, AbortSavePointAndSavedLabel) {
    adv::SavePoints().page_counter = 2;
    adv::LoadReplay().target_pages = 5;
    ASSERT_EQ(run("_abort_save_point()"), "");
    EXPECT_EQ(adv::SavePoints().page_counter, 2);
    adv::LoadReplay().running = true;
    ASSERT_EQ(run("_abort_save_point()"), "");
    EXPECT_EQ(adv::SavePoints().page_counter, 5);
    // The count is already past the target of 5 and must stay at 7: the call only raises it.
    adv::SavePoints().page_counter = 7;
    ASSERT_EQ(run("_abort_save_point()"), "");
    EXPECT_EQ(adv::SavePoints().page_counter, 7);
    adv::LoadReplay().running = false;

    EXPECT_EQ(value("type(_saved_label())"), "userdata");
    EXPECT_EQ(value("_saved_label() and 1 or 0"), "1");

    // It holds the label of the last save point, as its header keeps it.
    ResetSaveSlots();
    // The result is kept in a global, so the userdata is still referenced while the test reads its
    // bytes.
    ASSERT_EQ(run("_SetSystemFlag(1, true) _save('Chapter', 'there', false) label = _saved_label()"), "");
    lua_getglobal(state(), "label");
    const auto* text = static_cast<const char*>(lua_touserdata(state(), -1));
    // The pop leaves the pointer usable, because the global `label` still holds the same value.
    lua_pop(state(), 1);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "there");
    ResetSaveSlots();
}

}  // namespace
