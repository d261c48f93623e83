// The script process's frame, its host callback and its window messages,
// driven through the input record, a faked shell and a tiny story script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adv/adv_runtime.h"
#include "adv/links.h"
#include "adv/scenario_joins.h"
#include "adv/scene_objects.h"
#include "adv/script_process.h"
#include "adv/touch_areas.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "common/service_fakes.h"
#include "olib/process.h"
#include "platform/input.h"
#include "platform/window.h"
#include "script/script_fixture.h"

namespace {

namespace vk = platform::input::vk;
namespace wm = platform::window::wm;
using adv::CScriptProcess;

// The loop function counts its calls and waits for the next frame.
const char* const story_script = R"(
calls = 0
function _story_jump_(label) end
function _story_loop_(label) calls = calls + 1 end
function _story_exist_(label) return label == "top" end
)";

// Runs the script process without a window, a device or sound. Fakes stand in for the services and
// note what the process posts and plays, while the tests write input straight into DIApplication.
// Nearly all the state involved is global, so SetUp returns it to its start values first.
class ScriptProcessTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        test_services::uninstall_all_services();
        shell::ResetShellState();
        DIApplication = CDIApplication{};
        WheelEnable = true;
        ClientDrawRect = {0, 0, 1280, 720};
        ProcessSettings() = Settings{};
        adv::ScriptRuntime() = adv::script_runtime_t{};
        adv::ResetScenarioJoins();
        adv::ResetSystemFlags();
        auto& shell = test_services::install_fake<test_services::fake_shell_t>(ShellService);
        // The process gets a pointer to the test's own string, so it can empty the typed text and
        // the test sees that.
        shell.typed = [this] { return &typed; };
        shell.post = [this](window_handle_t, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
            posts.push_back({message, wparam, lparam});
            return true;
        };
        // The fake answers for Ctrl alone, through ctrl_held; other keys read as up.
        shell.key_down = [this](std::uint8_t key) { return key == platform::input::vk::control && ctrl_held; };
        // A comma expression: it sets the cursor to the middle of the 1280 by 720 client area and
        // returns true.
        shell.cursor = [](std::int32_t& x, std::int32_t& y) { return x = 640, y = 360, true; };
        test_services::install_fake<test_services::fake_sound_t>(SoundService).play =
            [this](std::u16string_view name) { sounds.emplace_back(name); };
    }
    void TearDown() override {
        while (!ProcessStack().empty()) delete ProcessStack().back();
        adv::TouchRecords().clear();
        // The fakes' lambdas hold this fixture's address, so they have to go before it does. The
        // processes are deleted earlier, while the services are still installed.
        test_services::uninstall_all_services();
        ScriptTest::TearDown();
    }

    // A host running the story's "top" label: the callback puts its process on top.
    CScriptProcess& start_story() {
        write_script("story", story_script);
        ScriptHost* host = make_host();
        // Set before the call, because the callback is what makes the process while the label is
        // being called. Without it top() would find no script process.
        host->callback = &adv::ScriptProcessCallback;
        EXPECT_TRUE(CallScriptLabel(host, file("story"), "top", u": CallScript:"));
        return top();
    }
    // A process without a script host. Its constructor puts it on ProcessStack, and TearDown
    // deletes it from there.
    CScriptProcess& plain_process() { return *new CScriptProcess(0); }
    // Needs a script process on top: the cast to a reference throws std::bad_cast for a process of
    // another type.
    CScriptProcess& top() { return dynamic_cast<CScriptProcess&>(*CProcess::Top()); }

    // A page on the shown current window, its text all revealed.
    static void waiting_page() {
        // Window 0 is the current one after a reset. When a page is advanced, page_waits goes
        // false and page_lines becomes -1, which is why the page starts with a line count of 1.
        auto& windows = adv::MessageWindows();
        windows.page_waits = true;
        windows.windows[0].fade_state = adv::MessageWindowRecord::shown;
        windows.windows[0].page_lines = 1;
    }
    // One frame; the inputs set before it are released after it.
    void frame(double dt = 1.0 / 60) {
        // Update comes first and the release after it, so a press lasts for exactly one frame and
        // has to be set again for the next. The pad's stick is not among the inputs cleared, so a
        // test can hold it over several frames.
        top().Update(dt);
        std::fill(std::begin(DIApplication.keys), std::end(DIApplication.keys), 0);
        std::fill(std::begin(DIApplication.mouse.buttons), std::end(DIApplication.mouse.buttons), 0);
        std::fill(std::begin(DIApplication.pad.joy.buttons), std::end(DIApplication.pad.joy.buttons), 0);
        DIApplication.mouse.wheel = 0;
        DIApplication.BeginStep();
    }
    // DirectInput marks a key or button that is down by the high bit of its byte.
    static void press(std::uint8_t key) { DIApplication.keys[key] = 0x80; }
    static void pad(int button) { DIApplication.pad.joy.buttons[button] = 0x80; }

    struct post_t {
        std::uint32_t message;
        std::uintptr_t wparam;
        std::intptr_t lparam;
    };
    std::vector<post_t> posts;
    std::vector<std::u16string> sounds;
    bool ctrl_held = false;
    std::string typed;
};

TEST_F(ScriptProcessTest, TheCallbackPushesReleasesAndAnswersByTheTopsName) {
    // Code 3 asks whether the top process is named Script, 4 pushes a script process and 5
    // releases the top one. The last line shows that the unlisted code 7 is answered with 1.
    ScriptHost host;
    host.frames.resize(3);
    EXPECT_EQ(adv::ScriptProcessCallback(&host, 3, 1, 0), 0);  // empty stack
    EXPECT_EQ(adv::ScriptProcessCallback(&host, 4, 1, 0), 1);
    ASSERT_EQ(ProcessStack().size(), 1u);
    EXPECT_EQ(top().name, "Script");
    // One less than the host's three frames.
    EXPECT_EQ(top().frame_depth, 2);
    EXPECT_EQ(adv::ScriptProcessCallback(&host, 3, 1, 0), 1);

    // 5 releases the top whatever its name, only when its last reference goes.
    auto* battle = new CProcess("Battle");
    // With two references, the first code 5 drops one and leaves Battle on top, and the second
    // deletes it. Both calls answer 1, so the answer does not tell whether the process is gone.
    battle->reference_count = 2;
    EXPECT_EQ(adv::ScriptProcessCallback(&host, 3, 1, 0), 0);
    EXPECT_EQ(adv::ScriptProcessCallback(&host, 5, 1, 0), 1);
    EXPECT_EQ(CProcess::Top(), battle);
    EXPECT_EQ(adv::ScriptProcessCallback(&host, 5, 1, 0), 1);
    EXPECT_TRUE(CProcess::IsTopNamed("Script"));
    EXPECT_EQ(adv::ScriptProcessCallback(&host, 5, 1, 0), 1);
    EXPECT_TRUE(ProcessStack().empty());
    EXPECT_EQ(adv::ScriptProcessCallback(&host, 7, 0, 0), 1);
}

// The wheel against the threshold of 60 from the reset value 59.
TEST_F(ScriptProcessTest, AWheelNotchTowardTheReaderAdvancesOnceAndRollingAwayOnlyResets) {
    struct row_t {
        const char* name;
        std::int32_t delta;
        bool page_ends;
    } rows[] = {
        {"a notch toward the reader reaches -61", -120, true},
        {"short of the threshold reaches -60", -119, false},
        {"rolled away", 120, false},
    };
    plain_process();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // One process serves all rows, so the page and the wheel sum are put back for each.
        adv::ResetScenarioJoins();
        waiting_page();
        adv::ScriptRuntime().advance_lock = 1;  // no script step in between
        adv::ScriptRuntime().wheel = 59;
        DIApplication.mouse.wheel = row.delta;
        frame();
        EXPECT_EQ(adv::MessageWindows().page_waits, !row.page_ends);
        // The sum must pass -60, not just reach it: 59 - 120 = -61 ends the page, 59 - 119 = -60
        // does not. An advance and a roll away both return the sum to 59, while the short roll
        // keeps its -60 for the next movement to add to.
        if (row.delta > 0 || row.page_ends) EXPECT_EQ(adv::ScriptRuntime().wheel, 59);
        else EXPECT_EQ(adv::ScriptRuntime().wheel, -60);
    }
}

TEST_F(ScriptProcessTest, ANotchDuringTheRevealCompletesTheTextAndTheNextFrameAdvances) {
    plain_process();
    adv::ScriptRuntime().advance_lock = 1;
    waiting_page();
    // Planes over a bare target stand in for the window's layers: no device here.
    auto& window = adv::MessageWindows().windows[0];
    window.text_top = 1;
    window.render_target.reset(new graphics::D3DTexture());
    window.shadow_plane.reset(new graphics::D3DPlane());
    window.mask_plane.reset(new graphics::D3DPlane());
    window.word_plane.reset(new graphics::D3DPlane());
    // Static, so that the lambda can count without capturing anything. It outlives a run of the
    // test and is therefore set to zero here.
    static int drawn = 0;
    drawn = 0;
    adv::glyph_draw_t glyph;
    glyph.start = 5.0;  // far in the future
    glyph.draw = [](const adv::glyph_draw_t&) { ++drawn; };
    adv::TextReveal().queue = {glyph, glyph};
    adv::ScriptRuntime().wheel = 59;
    DIApplication.mouse.wheel = -120;
    // The notch meets text that is still being revealed. It draws both waiting glyphs at once and
    // leaves the page waiting, and the latch keeps the notch for the next frame.
    frame();
    EXPECT_EQ(drawn, 2);
    EXPECT_TRUE(adv::AllTextSegmentsShown());
    EXPECT_TRUE(adv::MessageWindows().page_waits);
    EXPECT_TRUE(adv::ScriptRuntime().wheel_advance_latch);
    // No new input here: the latch alone ends the page and is cleared in doing so, so one notch
    // advances one page.
    frame();
    EXPECT_FALSE(adv::MessageWindows().page_waits);
    EXPECT_EQ(adv::MessageWindows().windows[0].page_lines, -1);
    EXPECT_FALSE(adv::ScriptRuntime().wheel_advance_latch);
}

TEST_F(ScriptProcessTest, PadButtonThreeTogglesSkipWithoutAdvancing) {
    plain_process();
    adv::ScriptRuntime().advance_lock = 1;  // the skip itself ends pages only in the script step
    waiting_page();
    pad(3);
    frame();
    // The button sets both the lasting mode and the flag that skips at this moment, yet the page
    // it was pressed on still waits.
    EXPECT_TRUE(adv::GetSystemFlag(adv::system_flag::msg_skip_mode));
    EXPECT_TRUE(adv::GetSystemFlag(adv::system_flag::msg_skip_flag));
    EXPECT_TRUE(adv::MessageWindows().page_waits);
    pad(3);
    frame();
    EXPECT_FALSE(adv::GetSystemFlag(adv::system_flag::msg_skip_mode));
    EXPECT_TRUE(adv::MessageWindows().page_waits);
}

TEST_F(ScriptProcessTest, TheAdvanceLockKeepsTheLoopFunctionFromRunning) {
    start_story();
    // Enter ends the page with either lock. The lock holds back the script step alone, so the loop
    // function runs once in the frame at 0 and not at all at 1.
    for (int lock : {0, 1}) {
        SCOPED_TRACE(lock);
        adv::ScriptRuntime().advance_lock = lock;
        waiting_page();
        // The script's count runs on from frame to frame, so the check is on its growth.
        const double before = number("calls");
        press(vk::return_);
        frame();
        EXPECT_FALSE(adv::MessageWindows().page_waits);
        EXPECT_EQ(number("calls"), before + (lock == 0 ? 1 : 0));
    }
}

// The ticks of a frame, seen in the automatic countdown.
TEST_F(ScriptProcessTest, AFrameWithoutTimeHasNoTicksAndAnyTimeAtLeastOne) {
    struct row_t {
        double dt;
        std::int32_t left;
    } rows[] = {{0.0, 5}, {0.0001, 4}, {0.0039, 2}};
    plain_process();
    // The countdown falls by whole milliseconds, rounded down but at least one if any time passed.
    // 3.9 ms counts as 3 and leaves 5 - 3 = 2, 0.1 ms counts as 1 and leaves 4, and a frame of no
    // time leaves 5.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dt);
        adv::StoreSystemFlag(adv::system_flag::msg_auto_mode, true);
        adv::AdvanceModes().auto_countdown = 5;
        frame(row.dt);
        EXPECT_EQ(adv::AdvanceModes().auto_countdown, row.left);
    }
}

TEST_F(ScriptProcessTest, ACancelLabelTakesEscapeWithoutHidingOrAdvancing) {
    auto& process = plain_process();
    adv::ScriptRuntime().advance_lock = 1;
    // A label here is what turns Escape into the cancel input.
    process.cancel_label = "back";
    waiting_page();
    press(vk::escape);
    frame();
    EXPECT_TRUE(process.cancel_input);
    EXPECT_EQ(sounds, std::vector<std::u16string>{u"se002"});
    // The wait ends, but not by an advance, which would have set page_lines to -1. The window also
    // stays shown, so Escape did nothing beside the cancel.
    EXPECT_FALSE(adv::MessageWindows().page_waits);
    EXPECT_EQ(adv::MessageWindows().windows[0].fade_state, adv::MessageWindowRecord::shown);
    EXPECT_EQ(adv::MessageWindows().windows[0].page_lines, 1);
}

TEST_F(ScriptProcessTest, RightClicksHideAndShowTheWindowAndALeftClickOnAHiddenOneOnlyShowsIt) {
    plain_process();
    adv::ScriptRuntime().advance_lock = 1;
    // With effects enabled, hiding takes a fade. The state changes to hidden in the same frame,
    // while fade_timer holds the time the fade still has to run.
    adv::StoreSystemFlag(adv::system_flag::adv_effect_enable, true);
    waiting_page();
    auto& window = adv::MessageWindows().windows[0];
    DIApplication.mouse.buttons[1] = 0x80;
    frame();
    EXPECT_EQ(window.fade_state, adv::MessageWindowRecord::hidden);
    EXPECT_GT(adv::MessageWindows().fade_timer, 0.0);
    // Pressed anew, since frame() released the button. The second right click works although the
    // fade of the first is still running.
    DIApplication.mouse.buttons[1] = 0x80;
    frame();
    EXPECT_EQ(window.fade_state, adv::MessageWindowRecord::shown);
    ASSERT_TRUE(adv::MessageWindows().page_waits);
    frame(0.5);  // the fade runs out
    adv::ResetMessageWaits(true);
    DIApplication.mouse.buttons[0] = 0x80;
    frame();
    EXPECT_EQ(window.fade_state, adv::MessageWindowRecord::shown);
    // The click was spent on bringing the window back, so the page under it still waits.
    EXPECT_TRUE(adv::MessageWindows().page_waits);
}

TEST_F(ScriptProcessTest, TheViewerWordIsTakenOnlyWhileTheViewerIsClosed) {
    plain_process();
    // The word counts at the end of what was typed and in any mix of case. Taking it empties the
    // whole text, including the letters before it.
    typed = "xxPlindGow";
    frame();
    EXPECT_EQ(typed, "");
    // With the viewer open the same word stays in the typed text.
    adv::VariableViewer().open = true;
    typed = "plindgow";
    frame();
    EXPECT_EQ(typed, "plindgow");
}

TEST_F(ScriptProcessTest, ABattleOnTopTearsThePresentationDownAndLatchesTheInput) {
    auto& script = plain_process();
    waiting_page();
    adv::MessageWindows().current = 1;
    adv::ScriptRuntime().keep_scene = true;
    new CProcess("Battle");
    // Updated directly and not through frame(), because Battle is on top now and the cast in top()
    // would throw.
    script.Update(1.0 / 60);
    EXPECT_TRUE(adv::ScriptRuntime().input_latch);
    EXPECT_FALSE(adv::ScriptRuntime().keep_scene);
    EXPECT_EQ(adv::MessageWindows().current, 0);
    EXPECT_EQ(adv::MessageWindows().windows[0].fade_state, adv::MessageWindowRecord::hidden);

    // Back on top, the latch holds while Enter is down and goes once all is released.
    delete ProcessStack().back();
    press(vk::return_);
    // This Update still sees Enter down and keeps the latch, and the key is released after it. The
    // second frame finds nothing held and lets the latch go, so a key held over from the battle
    // does not reach the page.
    frame();
    EXPECT_TRUE(adv::ScriptRuntime().input_latch);
    frame();
    EXPECT_FALSE(adv::ScriptRuntime().input_latch);
}

TEST_F(ScriptProcessTest, WheelMessagesBecomeArrowKeysAndKeepTheRest) {
    auto& process = plain_process();
    const auto wheel = [&](std::int16_t delta) {
        // A wheel message carries its delta as a signed 16-bit number in the high word. Going
        // through uint16_t first keeps a negative delta from spreading its sign over the bits
        // above.
        const auto wparam = static_cast<CProcess::wparam_t>(static_cast<std::uint16_t>(delta)) << 16;
        EXPECT_EQ(process.WndProc(nullptr, wm::mousewheel, wparam, 0), 0);
    };
    // Parts of a notch add up: 60 + 60 makes the 120 of one notch, which posts one Up key and
    // leaves 0.
    wheel(60);
    wheel(60);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].message, wm::keydown);
    EXPECT_EQ(posts[0].wparam, vk::up);
    EXPECT_EQ(adv::ScriptRuntime().wheel_messages, 0);
    // -200 holds one whole notch of -120, posted as a Down key, and the other -80 are kept for the
    // next message.
    wheel(-200);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].wparam, vk::down);
    EXPECT_EQ(adv::ScriptRuntime().wheel_messages, -80);
}

TEST_F(ScriptProcessTest, WindowMessagesPassOnAsTheTableSays) {
    auto& process = plain_process();
    // 1 passes the message on and 0 keeps it back. Enter is held back even in normal play, the
    // letter only once input is disabled.
    EXPECT_EQ(process.WndProc(nullptr, wm::keydown, 'A', 0), 1);
    EXPECT_EQ(process.WndProc(nullptr, wm::keydown, vk::return_, 0), 0);
    EXPECT_EQ(process.WndProc(nullptr, wm::command, 0, 0), 1);
    adv::StoreSystemFlag(adv::system_flag::disable_input, true);
    EXPECT_EQ(process.WndProc(nullptr, wm::keydown, 'A', 0), 0);
    // Starts at a value the process does not set, so the 1 below must come from the mouse move.
    // That happens although input is disabled.
    std::int32_t mode = -1;
    test_services::install_fake<test_services::fake_cursor_t>(CursorService).mode = [&](std::int32_t m) { mode = m; };
    EXPECT_EQ(process.WndProc(nullptr, wm::mousemove, 0, 0), 0);
    EXPECT_EQ(mode, 1);
}

TEST_F(ScriptProcessTest, PadInputBecomesKeysWhileLinksExist) {
    plain_process();
    // One link is enough for the pad to stand in for the keyboard.
    adv::Links().links.push_back({u"door", 1, {}});
    pad(0);
    frame();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].wparam, vk::return_);
    EXPECT_EQ(posts[0].lparam, 0x4001);
    // The stick held down: a first press, then repeats after the delay.
    DIApplication.pad.stick_y = 1000;
    // Three frames give two posts: one for the press itself and a single repeat in the 0.6 seconds
    // after it. The low word of lparam tells them apart, 0x4001 for a first press and 1 for a
    // repeat.
    frame(0.1);
    frame(0.3);
    frame(0.3);
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[1].wparam, vk::down);
    EXPECT_EQ(posts[1].lparam, 0x4001);
    EXPECT_EQ(posts[2].wparam, vk::down);
    EXPECT_EQ(posts[2].lparam, 1);
}

// A touch record over a layer at (100, 100), scale 2: the area "a" of
// 20 by 10 at offset (10, 0) spans x 90..129 and y 90..109.
TEST_F(ScriptProcessTest, TouchAreasAnswerAFreshClickOnAnOpaqueLayerAndIdleCallsWaitForQuiet) {
    adv::CLayer layer;
    layer.position = {100.0f, 100.0f, 0.0f};
    layer.scale = {2.0f, 2.0f};
    // An area is centred on the layer's place plus its offset. The scale applies to the size but
    // not to the offset: a has its middle at 100 + 10 = 110 and reaches 20 · 2 / 2 = 20 to either
    // side. Area b spans 0..199 both ways, so it still answers at x 130, where a has ended.
    adv::touch_record_t record{u"L", {{"a", 10, 0, 20, 10}, {"b", 0, 0, 100, 100}, {"c", 500, 0, 10, 10}}, {{"idle", 1.0, 1.0}}};
    struct row_t {
        const char* name;
        std::uint32_t alpha;
        // Given in the rows as held, freshly pressed, inside the scene, then x and y.
        adv::touch_input_t input;
        std::vector<std::string> calls;
    } rows[] = {
        {"a click inside both", 0xFF, {false, true, true, 95, 95}, {"a", "b"}},
        {"the right edge is outside", 0xFF, {false, true, true, 130, 95}, {"b"}},
        {"outside the scene", 0xFF, {false, true, false, 95, 95}, {}},
        {"not fully opaque", 0xFE, {false, true, true, 95, 95}, {}},
        {"held, not fresh", 0xFF, {true, false, true, 95, 95}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        layer.colour = (row.alpha << 24) | 0xFFFFFFu;
        // A step changes the record's idle countdown, so the rows work on copies and the record
        // itself is still fresh for the idle part below.
        adv::touch_record_t copy = record;
        EXPECT_EQ(adv::StepTouchRecord(copy, layer, row.input, 0.5), row.calls);
    }
    // The idle call fires after a full quiet period; input in between starts it again.
    layer.colour = 0xFFFFFFFFu;
    const adv::touch_input_t quiet, busy{true, false, true, 0, 0};
    // The countdown goes from 1.0 to 0.4, the busy step puts it back to 1.0, and the next quiet
    // one takes it to 0.4 again. The last 0.6 carries it past zero, so the call fires and the
    // count restarts at the full 1.0, without taking off the 0.2 it ran over.
    EXPECT_TRUE(adv::StepTouchRecord(record, layer, quiet, 0.6).empty());
    EXPECT_TRUE(adv::StepTouchRecord(record, layer, busy, 0.6).empty());
    EXPECT_TRUE(adv::StepTouchRecord(record, layer, quiet, 0.6).empty());
    EXPECT_EQ(adv::StepTouchRecord(record, layer, quiet, 0.6), std::vector<std::string>{"idle"});
    EXPECT_DOUBLE_EQ(record.idle_calls[0].remaining, 1.0);
}

TEST_F(ScriptProcessTest, ATouchRecordWhoseLayerIsGoneIsErased) {
    adv::TouchRecords() = {{u"gone", {{"f", 0, 0, 10, 10}}, {}}};
    // The record is dropped at the first step that finds no layer of its name, so a layer made
    // later under that name needs a new record.
    adv::UpdateTouchAreas(0.1);
    EXPECT_TRUE(adv::TouchRecords().empty());
}

}  // namespace
