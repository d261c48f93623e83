/*
 * Runs the shell from start-up through its message loop to shutdown by calling ShellMain for a
 * counted number of frames, and checks the traces this leaves: the order of service calls, the
 * stored settings, the log and the engine's globals. Many tests first call record_everything,
 * whose fakes write their names to trace_ and whose presenters answer dialogs from answers_ and
 * box_answer_; they then change single answers or hooks and start the run. The last tests put
 * their own services into the running loop to post messages, move the pointer or read pixels. A
 * few call the shell's helpers for time, screen size and dialog answers directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/app_service_fakes.h"
#include "app/main_window.h"
#include "app/mouse_cursor.h"
#include "app/registry_settings.h"
#include "app/startup.h"
#include "app/startup_fixture.h"
#include "files/pak_archive.h"
#include "files/product_identity.h"
#include "olib/cursor_owner.h"
#include "olib/graphics_services.h"
#include "olib/unbuilt.h"
#include "platform/clock.h"

using shell::Shell;

namespace {

// Pieces of this program alone, made out of their order; the last is built.
const orvik::unbuilt::piece_t second_piece("the start-up test's second piece");
const orvik::unbuilt::piece_t first_piece("the start-up test's first piece");
// The function tells whether the piece is built. The two pieces above have none and count as not
// built.
const orvik::unbuilt::piece_t built_piece("the start-up test's built piece", [] { return true; });

// A run of that many frames.
shell::shell_options_t run_for(std::int64_t frames) {
    // ShellMain returns by itself after this many frames, so a test needs no message to end the
    // run.
    shell::shell_options_t options;
    options.frames = frames;
    return options;
}

// A test calls record_everything before it sets a hook of its own, since that call replaces the
// hooks. The lambdas hold this fixture and must not outlive it; the reset in ShellTest::TearDown
// takes them out.
class StartupTest : public ProgramStartupTest {
protected:

    // Every service the start-up and the shutdown call writes its name.
    void record_everything() {
        using trace_t = std::function<void(const std::string&)>;
        // The fakes below are local types with no pointer to the fixture, so each is given a copy
        // of this function to write to the trace.
        const trace_t trace = [this](const std::string& what) { add(what); };
        test_services::display().screen_size = [this](std::int32_t&, std::int32_t&) { add("screen size"); };
        // 0 lets the start go on. 1 stands for an installer that was started and ends the run.
        test_services::online().update = [this](platform::window::window_t*) {
            add("update");
            return 0;
        };
        struct cursor_t final : null_cursor_service_t {
            trace_t add;
            void load_table() override { add("cursor table"); }
            void release_images() override { add("cursor released"); }
        };
        struct scenario_t final : null_scenario_service_t {
            trace_t add;
            void read_message_font() override { add("message font"); }
            // Unexpected arguments are written under another name, so a test that compares the
            // whole trace fails on them without a check of its own. The frame image and the script
            // entry below work the same way.
            void init_script(bool a, bool b) override { add(a && !b ? "init script" : "init script wrongly"); }
            void reset_runtime() override { add("reset runtime"); }
        };
        struct sound_t final : null_sound_service_t {
            trace_t add;
            // The comma writes the name first and then gives true as the result.
            bool initialize() override { return add("sound"), true; }
            bool create_music_window(platform::window::window_t&) override { return add("music window"), true; }
            void release() override { add("sound released"); }
        };
        struct input_t final : null_input_service_t {
            trace_t add;
            input_status_t initialize() override {
                add("input");
                return input_status_t{true, true, false, true, true};
            }
            void release() override { add("input released"); }
        };
        struct fonts_t final : orvik::graphic::null_font_service_t {
            trace_t add;
            bool start() override { return add("fonts"), true; }
            void release_all() override { add("fonts released"); }
            void stop() override { add("fonts stopped"); }
        };
        struct popups_t final : shell::null_popup_menu_service_t {
            trace_t add;
            void load_frame_image(std::u16string_view path) override {
                add(path.find(u"frame") != std::u16string_view::npos ? "frame image" : "wrong image");
            }
        };
        struct script_host_t final : shell::null_script_host_service_t {
            trace_t add;
            bool exec_script_entry(std::u16string_view path, std::u16string_view label) override {
                add(path.find(u"trial") != std::u16string_view::npos && label == u"top" ? "trial at top" : "wrong entry");
                return true;
            }
            void destroy() override { add("destroy host"); }
        };
        // The trace function has to be set before the move, which leaves the local pointer empty.
        const auto install = [&](auto& slot, auto service) {
            service->add = trace;
            slot.install(std::move(service));
        };
        install(CursorService, std::make_shared<cursor_t>());
        install(ScenarioService, std::make_shared<scenario_t>());
        install(SoundService, std::make_shared<sound_t>());
        install(InputService, std::make_shared<input_t>());
        install(orvik::graphic::FontService, std::make_shared<fonts_t>());
        install(shell::PopupMenuService, std::make_shared<popups_t>());
        install(shell::ScriptHostService, std::make_shared<script_host_t>());
        shell::SetDialogPresenter([this](const shell::dialog_request_t& r) {
            add("dialog " + std::to_string(r.resource));
            // A dialog with no answer set is answered with ok, so a test lists only the answers
            // that differ.
            const auto it = answers_.find(r.resource);
            return it == answers_.end() ? shell::dialog_result::ok : it->second;
        });
        shell::SetMessageBoxPresenter([this](const shell::message_box_request_t& r) {
            add("box");
            boxes_.push_back(r);
            return box_answer_;
        });
    }
    void add(const std::string& s) { trace_.push_back(s); }
    // An empty result means the value was never written, which some tests must tell from a stored
    // 0.
    static std::optional<std::uint32_t> stored(std::u16string_view name) {
        std::uint32_t v = 0;
        if (!RegReadValue(section_main, name, v)) return std::nullopt;
        return v;
    }

    std::vector<std::string> trace_;
    std::vector<shell::message_box_request_t> boxes_;
    std::map<std::int32_t, std::intptr_t> answers_;
    // Yes by default, so the network question is accepted and the update runs unless a test says
    // otherwise.
    std::intptr_t box_answer_ = shell::dialog_result::yes;
};

}  // namespace

TEST_F(StartupTest, StartsInOrderRunsItsFramesAndEndsInOrder) {
    record_everything();
    // Replaces the recording hook, which leaves the size as it is, with one that also reports a
    // screen of 1600 x 900.
    test_services::display().screen_size = [this](std::int32_t& width, std::int32_t& height) {
        add("screen size");
        width = 1600;
        height = 900;
    };
    // The stored values are 0 and the globals below start at 1, so zeros after the run show that
    // the settings were read and copied.
    ASSERT_TRUE(RegWriteDword(section_main, u"TextureFilterMin", 0));
    ASSERT_TRUE(RegWriteDword(section_main, u"MipMap", 0));
    MipMap = 1;
    TextureFilterMin = 1;
    EXPECT_EQ(shell::ShellMain(run_for(3)), 0);
    // The box is the network question and must come before the update it permits. Dialog 144
    // follows while there is still no sound, input or script, so leaving from it has little to
    // undo.
    const std::vector<std::string> want{
        "screen size", "cursor table", "box", "update", "dialog 144", "message font", "sound", "music window", "input",
        "fonts", "frame image", "init script", "trial at top",
        // Shutdown; the device owner's release lets go of the fonts once more.
        "reset runtime", "destroy host", "cursor released", "fonts released", "fonts stopped", "input released",
        "fonts released", "sound released"};
    EXPECT_EQ(trace_, want);
    EXPECT_GE(FrameTick.draw_counter, 3);
    // The value is set while the game runs and put back to 0 by an orderly end. A 1 found at
    // start-up therefore means that the last run did not end that way.
    EXPECT_EQ(stored(u"SafetyQuit"), 0u);
    EXPECT_EQ(stored(u"ConnectNetwork"), 1u);
    EXPECT_EQ(stored(u"AutoUpdate"), 1u);
    // The engine core reads the settings the shell copied.
    EXPECT_EQ(ScreenWidth, 1600u);
    EXPECT_EQ(ScreenHeight, 900u);
    // 1600 / 1280 and 900 / 720 are both 1.25.
    EXPECT_DOUBLE_EQ(DisplayScale, 1.25);
    EXPECT_EQ(TextureFilterMin, 0u);
    EXPECT_EQ(MipMap, 0u);
    EXPECT_EQ(shell::GetD3DApplication(), nullptr);
    EXPECT_EQ(MainWindowHandle, nullptr);

    const std::string log = log_utf8();
    // Each search starts where the line before was found, so the lines must be there and in this
    // order.
    std::size_t at = 0;
    for (const char* line : {"CoInitializeEx: ", "LoadSystemLibrary(d3d9.dll): ", "Product:         ",
                             "Start Time:      ", "Execute Path:    ", "Write Path:      ", "Log Path:        ",
                             "Locale           ", "\r\n[DirectSound]", "\r\n[Direct3D]", "Display Driver Name: ",
                             "[Input]", "Mouse: RawInput", "Keyboard: RawInput"}) {
        const std::size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
}

// The line after the services not installed lists the pieces not built yet,
// sorted, and leaves out a piece that is built.
TEST_F(StartupTest, ThePiecesNotBuiltYetAreListedSortedAfterTheServices) {
    record_everything();
    EXPECT_EQ(shell::ShellMain(run_for(1)), 0);
    const std::string log = log_utf8();
    const std::size_t services = log.find("Services not installed: ");
    ASSERT_NE(services, std::string::npos);
    const std::string prefix = "Not built yet at start-up: ";
    // Steps past the end of the services line, so that the comparison holds only if the list of
    // pieces begins on the very next line.
    const std::size_t at = log.find('\n', services) + 1;
    ASSERT_EQ(log.compare(at, prefix.size(), prefix), 0) << log.substr(services, 200);
    const std::string line = log.substr(at, log.find('\n', at) - at);
    // The positions within the line stand for the sort order. The pieces were made second before
    // first, so a list in the order of their making would fail.
    const std::size_t first = line.find(first_piece.name()), second = line.find(second_piece.name());
    ASSERT_NE(first, std::string::npos) << line;
    ASSERT_NE(second, std::string::npos) << line;
    EXPECT_LT(first, second) << line;
    EXPECT_EQ(line.find(built_piece.name()), std::string::npos) << line;
}

TEST_F(StartupTest, AnUncleanEndShowsTheNoticeFirstAndItsExitStopsEverything) {
    ASSERT_TRUE(RegWriteDword(section_main, u"SafetyQuit", 1));
    ASSERT_TRUE(RegWriteDword(section_main, u"SafetyPause", 1));
    {
        // A log in the form the shell writes: the byte-order mark, then two bytes a character. The
        // length of 6 is given because the text holds zero bytes and would otherwise end at the
        // first.
        std::ofstream old_log(log_file_, std::ios::binary);
        old_log << "\xFF\xFE" << std::string("o\0l\0d\0", 6);
    }
    record_everything();
    // 2 is the answer that leaves the program from the notice. Any other dialog would be answered
    // with ok.
    answers_[134] = 2;
    EXPECT_EQ(shell::ShellMain(run_for(3)), 0);
    // Nothing follows the notice, not even the question for the screen size, so no service was
    // started that would need a shutdown.
    EXPECT_EQ(trace_, std::vector<std::string>{"dialog 134"});
    // The stored SafetyPause of 1 has turned up as PauseInactive. The next test stores no
    // SafetyPause and finds PauseInactive unset.
    EXPECT_EQ(stored(u"PauseInactive"), 1u);
    // Still 1, so the next start will show the notice again.
    EXPECT_EQ(stored(u"SafetyQuit"), 1u);
    // The log of the last run is still there.
    EXPECT_EQ(log_utf8().substr(0, 3), "old");
}

TEST_F(StartupTest, AnUncleanEndAnsweredGoOnRunsAndEndsClean) {
    ASSERT_TRUE(RegWriteDword(section_main, u"SafetyQuit", 1));
    record_everything();
    // No answer is set for 134, so the notice gets ok and the run goes on to its normal end.
    EXPECT_EQ(shell::ShellMain(run_for(2)), 0);
    ASSERT_FALSE(trace_.empty());
    EXPECT_EQ(trace_.front(), "dialog 134");
    EXPECT_EQ(stored(u"SafetyQuit"), 0u);
    EXPECT_EQ(stored(u"PauseInactive"), std::nullopt);
}

TEST_F(StartupTest, DecliningTheNetworkTurnsBothSwitchesOffAndSkipsTheUpdate) {
    record_everything();
    // The one answer settles two settings: without the network there is no automatic update
    // either.
    box_answer_ = shell::dialog_result::no;
    EXPECT_EQ(shell::ShellMain(run_for(1)), 0);
    EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "update"), 0);
    EXPECT_EQ(stored(u"ConnectNetwork"), 0u);
    EXPECT_EQ(stored(u"AutoUpdate"), 0u);

    // Stored answers are not asked again.
    trace_.clear();
    // The second run reads the zeros the first one stored, so it has no question left to ask.
    EXPECT_EQ(shell::ShellMain(run_for(1)), 0);
    EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "box"), 0);
}

TEST_F(StartupTest, AHeadlessFirstStartDeclinesTheNetworkAndLogsTheQuestion) {
    record_everything();
    // Nobody to show the box to: the offscreen driver has no display.
    shell::SetMessageBoxPresenter({});
    EXPECT_EQ(shell::ShellMain(run_for(1)), 0);
    EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "update"), 0);
    EXPECT_EQ(stored(u"ConnectNetwork"), 0u);
    EXPECT_EQ(stored(u"AutoUpdate"), 0u);
    // The question is in the log, with the answer taken for it.
    const std::u16string log = log_text();
    const std::size_t at = log.find(u"ShowMessageBox: ");
    ASSERT_NE(at, std::u16string::npos);
    // The box's text must begin right after the first quotation mark that follows the label, so
    // the log holds the question itself and not just a note that there was one.
    EXPECT_EQ(log.find(shell::UiTextOrEmpty(112)), log.find(u'"', at) + 1);
    // 7 is the result for No, the same number that the answer box=7 gives further down.
    EXPECT_NE(log.find(u"nobody can answer here, taken: 7", at), std::u16string::npos);
}

TEST_F(StartupTest, ASecondStartLeavesTheRunningGamesLogAndSettingsAlone) {
    // The running game's window, as another process holds it.
    platform::window::create_params_t params;
    // The class and the title are those of the game's main window, which is what a second start
    // can find. The procedure does nothing of its own, so the window only has to exist.
    params.class_name = shell::main_window_class;
    params.title = UiText::product_info();
    params.procedure = platform::window::def_window_proc;
    std::string error;
    const auto running = platform::window::window_t::create(params, error);
    ASSERT_TRUE(running) << error;
    ASSERT_TRUE(RegWriteDword(section_main, u"SafetyQuit", 1));
    {
        std::ofstream running_log(log_file_, std::ios::binary);
        running_log << "\xFF\xFE" << std::string("r\0u\0n\0", 6);
    }
    record_everything();
    std::u16string debug;
    // The second start must not write to the log file, as the running game is using it. Its
    // message is therefore looked for in the debug output.
    orvik::LOG::set_debug_output([&](std::u16string_view text) { debug += text; });
    EXPECT_EQ(shell::ShellMain(run_for(3)), 0);
    // No notice, no log made anew, no line added.
    EXPECT_TRUE(trace_.empty());
    EXPECT_EQ(log_text(), u"run");
    EXPECT_NE(debug.find(u"already running"), std::u16string::npos);
    // The 1 belongs to the running game. The second start neither takes it for an unclean end,
    // which would show dialog 134, nor puts it back to 0.
    EXPECT_EQ(stored(u"SafetyQuit"), 1u);
}

TEST_F(StartupTest, MissingOrDamagedGameDataIsNamedAndEndsTheRunWhenTheStartScriptIsGone) {
    struct case_t {
        const char* name;
        bool damaged_archive, loose_script;
        int exit_code;
        std::vector<std::u16string> box, log;  // what each names
    };
    // The expected texts mix separators: the folder ends in a slash, while the script's name below
    // it keeps its backslash.
    const std::u16string program = platform::text::utf8_to_utf16(program_.string()) + u"/";
    const std::u16string script = u"start script \"" + program + u"script\\trial.scb\"";
    const std::u16string archive = u"\"" + program + u"data.pak\"";
    // The start script decides the exit code. Without it the run ends with 1, and the box names
    // both the script and the archive; with a loose script a damaged archive is only a warning and
    // the run goes on.
    const case_t cases[] = {
        {"no data", false, false, 1, {script, archive + u" is missing"}, {script, archive + u" is missing"}},
        {"damaged archive", true, false, 1,
         {script, archive + u" cannot be used: it is not a packed archive"},
         {script, u"it is not a packed archive. " + archive}},
        {"damaged archive, loose script", true, true, 0, {archive + u" cannot be used"},
         {u"it is not a packed archive. " + archive}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // An archive opened by an earlier case must be forgotten before its file is removed. The
        // loose script goes too, because the fixture's SetUp has already written one.
        ClearArchives();
        std::filesystem::remove(program_ / "data.pak");
        std::filesystem::remove(program_ / "script" / "trial.scb");
        // Long enough for a header, but none of an archive.
        if (c.damaged_archive) std::ofstream(program_ / "data.pak") << std::string(4096, 'x');
        if (c.loose_script) std::ofstream(program_ / "script" / "trial.scb") << "-- the start script\n";
        trace_.clear();
        boxes_.clear();
        record_everything();
        EXPECT_EQ(shell::ShellMain(run_for(1)), c.exit_code);
        // The first box is about the data (the network question may follow).
        ASSERT_FALSE(boxes_.empty());
        // The mask 0xF0 keeps the icon and drops the buttons, which are in the lowest four bits.
        EXPECT_EQ(boxes_[0].type & 0xF0u, c.exit_code != 0 ? shell::mb::iconerror : shell::mb::iconexclamation);
        for (const std::u16string& text : c.box)
            EXPECT_NE(boxes_[0].text.find(text), std::u16string::npos) << platform::text::utf16_to_utf8(boxes_[0].text);
        const std::u16string log = log_text();
        for (const std::u16string& text : c.log)
            EXPECT_NE(log.find(text), std::u16string::npos) << platform::text::utf16_to_utf8(text);
        // A failed start reaches neither the window nor the script.
        EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "trial at top"), c.exit_code == 0 ? 1 : 0);
        EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "sound"), c.exit_code == 0 ? 1 : 0);
    }
}

TEST_F(StartupTest, LeavingFromTheStartupDialogEndsBeforeTheWindow) {
    record_everything();
    // 2 leaves from the start-up dialog, just as it does from the notice.
    answers_[144] = 2;
    EXPECT_EQ(shell::ShellMain(run_for(3)), 0);
    EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "sound"), 0);
    // The shutdown still runs, and only once, although no window was ever made.
    EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "reset runtime"), 1);
    // SafetyQuit was never set, so the next start shows no notice.
    EXPECT_EQ(stored(u"SafetyQuit"), std::nullopt);
}

TEST_F(StartupTest, AnInstallerStartedByTheUpdateEndsTheRun) {
    record_everything();
    test_services::online().update = [this](platform::window::window_t*) {
        add("update");
        return 1;
    };
    EXPECT_EQ(shell::ShellMain(run_for(3)), 0);
    // The update comes before dialog 144, so an installer that has started must keep the dialog
    // from showing. The exit code is still 0.
    EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "dialog 144"), 0);
}

TEST(StartupTime, UtcOffsetsKeepTheirSignAndMinutes) {
    struct case_t {
        long seconds;
        const char* text;
    };
    // -1800 is the case to watch: -1800 / 3600 is 0 in whole hours, so the sign has to come from
    // the whole offset and not from the hours.
    for (const case_t& c : {case_t{9 * 3600, "+09:00"}, case_t{19800, "+05:30"}, case_t{-12600, "-03:30"},
                            case_t{0, "+00:00"}, case_t{-1800, "-00:30"}}) {
        // The longest text, such as +09:00, takes 7 characters with its closing zero.
        char out[8];
        shell::FormatUtcOffset(c.seconds, out);
        EXPECT_STREQ(out, c.text);
    }
}

TEST(StartupScreen, ScaleLetterboxAndTextHeight) {
    struct case_t {
        std::int32_t width, height;
        double scale;
        std::int32_t left, top, right, bottom, text_height;
    };
    // The width sets the scale in these cases. For 1920 x 1200 it is 1920 / 1280 = 1.5, the
    // picture is 1080 high and the remaining 120 lines make two bars of 60. For 1000 x 720 the
    // height of 562.5 is cut to 562, so the picture runs from 79 to 641. The text height is 25
    // times the scale, also cut: 37.5 gives 37 and 19.53 gives 19.
    for (const case_t& c : {case_t{1280, 720, 1.0, 0, 0, 1280, 720, 25}, case_t{1920, 1200, 1.5, 0, 60, 1920, 1140, 37},
                            case_t{1024, 768, 0.8, 0, 96, 1024, 672, 20}, case_t{1000, 720, 0.78125, 0, 79, 1000, 641, 19}}) {
        shell::shell_state_t s;
        s.screen_width = c.width;
        s.screen_height = c.height;
        shell::ComputeScreenScale(s);
        EXPECT_DOUBLE_EQ(s.screen_scale, c.scale);
        EXPECT_EQ(GameViewportRect.left, c.left) << c.width;
        EXPECT_EQ(GameViewportRect.top, c.top) << c.width;
        EXPECT_EQ(GameViewportRect.right, c.right) << c.width;
        EXPECT_EQ(GameViewportRect.bottom, c.bottom) << c.width;
        EXPECT_EQ(GameViewportRect.back_buffer_width, c.width);
        EXPECT_DOUBLE_EQ(DisplayScale, c.scale);
        EXPECT_EQ(shell::BaseTextHeight(c.width, c.height), c.text_height);
    }
    // This test has no fixture to reset the globals, so it puts back by hand what
    // ComputeScreenScale changed.
    GameViewportRect = {};
    DisplayScale = 1.0;
}

TEST(StartupDialogs, UnattendedAnswers) {
    EXPECT_EQ(shell::ParseDialogAnswer("134=2,144=1", 134), 2);
    // -1 asks for the answer to message boxes, written as box. Spaces around numbers and signs do
    // not count.
    EXPECT_EQ(shell::ParseDialogAnswer(" 134 = 2 , box = 7", -1), 7);
    EXPECT_EQ(shell::ParseDialogAnswer("134=2", 144), std::nullopt);
    EXPECT_EQ(shell::ParseDialogAnswer("134=two", 134), std::nullopt);
    // The whole number must match: 1344 begins with 134 but is another dialog.
    EXPECT_EQ(shell::ParseDialogAnswer("1344=2", 134), std::nullopt);
    // With nobody to ask, the box takes its default button: the first, unless defbutton2 moves it
    // to the second, which is No or Cancel here.
    EXPECT_EQ(shell::DefaultMessageBoxResult(shell::mb::yesno), shell::dialog_result::yes);
    EXPECT_EQ(shell::DefaultMessageBoxResult(shell::mb::yesno | shell::mb::defbutton2), shell::dialog_result::no);
    EXPECT_EQ(shell::DefaultMessageBoxResult(shell::mb::okcancel | shell::mb::defbutton2), shell::dialog_result::cancel);
    EXPECT_EQ(shell::DefaultMessageBoxResult(shell::mb::ok | shell::mb::iconerror), shell::dialog_result::ok);
}

TEST_F(StartupTest, WithoutAPresenterTheEnvironmentAnswers) {
    ::setenv("HALVORINE_DIALOG_ANSWERS", "134=2,box=7", 1);
    // No presenter is installed, since SetUp cleared it and this test does not call
    // record_everything. Dialog 144 is not in the list and falls back to ok.
    EXPECT_EQ(shell::RunModalDialog(134, nullptr, 0), 2);
    EXPECT_EQ(shell::RunModalDialog(144, nullptr, 0), shell::dialog_result::ok);
    EXPECT_EQ(shell::ShowMessageBox(nullptr, u"text", u"caption", shell::mb::yesno), shell::dialog_result::no);
    ::unsetenv("HALVORINE_DIALOG_ANSWERS");
    // The presenter is handed the dialog's model with its texts.
    platform::dialog_t* seen = nullptr;
    // The caption is copied while the presenter runs. The dialog may be gone once RunModalDialog
    // returns, so its pointer is only compared with null afterwards.
    std::u16string caption;
    shell::SetDialogPresenter([&](const shell::dialog_request_t& r) {
        seen = r.dialog;
        if (r.dialog) caption = r.dialog->text();
        return std::intptr_t{5};
    });
    // The presenter's own number, 5, comes back unchanged as the dialog's result.
    EXPECT_EQ(shell::RunModalDialog(134, nullptr, 0), 5);
    EXPECT_NE(seen, nullptr);
    EXPECT_FALSE(caption.empty());
}

// A message that posts itself again whenever it is handled leaves the queue
// never empty: the loop still draws its frames, and a run of counted frames
// ends. (A loop that drew nothing while messages wait would spin for ever:
// the message gives up after five seconds without a frame.)
TEST_F(StartupTest, AMessageThatPostsItselfAgainHoldsTheFramesBackNoLonger) {
    constexpr std::uint32_t again = shell::user_message::base + 90;
    struct popups_t final : shell::null_popup_menu_service_t {
        int frames = 0;
        std::uint64_t handled = 0;
        double last_frame = 0;
        bool gave_up = false;
        shell::lresult_t message(shell::window_t& window, std::uint32_t message, shell::wparam_t,
                                 shell::lparam_t) override {
            if (message != again) return 0;
            ++handled;
            // The time of the last frame is already set when this first runs, because the message
            // is posted from inside a frame and handled only after it.
            gave_up = platform::clock::seconds() - last_frame > 5.0;
            // Posting again before returning means the queue is never found empty, which is the
            // state under test.
            if (!gave_up) platform::window::post_message(&window, again, 0, 0);
            return 1;
        }
    };
    const auto popups = std::make_shared<popups_t>();
    shell::PopupMenuService.install(popups);
    test_services::sprites().on_advance = [&](double) {
        // Only the first frame posts, and from there the message keeps itself going. Posting
        // before ShellMain would be too early, as the main window does not exist yet.
        if (popups->frames++ == 0) platform::window::post_message(Shell().main_window, again, 0, 0);
        popups->last_frame = platform::clock::seconds();
    };
    EXPECT_EQ(shell::ShellMain(run_for(4)), 0);
    EXPECT_FALSE(popups->gave_up);
    EXPECT_GE(popups->frames, 4);
    EXPECT_GT(popups->handled, 1u) << "the message was handled between the frames";
}

// With a fixed frame step the frames fall between the same messages on any
// machine: three messages posted together, each slower than a frame's
// interval, are all handled before the next frame.
TEST_F(StartupTest, WithAFixedFrameStepSlowMessagesDrawNoFrameBetweenThem) {
    constexpr std::uint32_t slow = shell::user_message::base + 91;
    struct popups_t final : shell::null_popup_menu_service_t {
        int frames = 0;
        std::vector<int> seen_at;
        shell::lresult_t message(shell::window_t&, std::uint32_t message, shell::wparam_t,
                                 shell::lparam_t) override {
            if (message != slow) return 0;
            seen_at.push_back(frames);
            // 20 ms is longer than a frame of 1/60 s, about 16.7 ms. Going by real time, a frame
            // would be due after each message.
            const double until = platform::clock::seconds() + 0.02;
            while (platform::clock::seconds() < until) {
            }
            return 1;
        }
    };
    const auto popups = std::make_shared<popups_t>();
    shell::PopupMenuService.install(popups);
    test_services::sprites().on_advance = [&](double) {
        // The counter is already 1 when the messages are posted. Each of them notes it, so a frame
        // drawn between two of them would show as a 2 in the list.
        if (popups->frames++ == 0)
            for (int i = 0; i < 3; ++i) platform::window::post_message(Shell().main_window, slow, 0, 0);
    };
    shell::shell_options_t options = run_for(4);
    // The step makes each frame count as 1/60 s however long the messages really take.
    options.frame_step = 1.0 / 60;
    EXPECT_EQ(shell::ShellMain(options), 0);
    EXPECT_EQ(popups->seen_at, (std::vector<int>{1, 1, 1}));
}

// The real cursor over the sample game's table and picture: the mode-0 cell
// (white, an arrow wedge from its hot spot at the top left) is drawn at the
// pointer. The back buffer is read at the next frame's poll, before that
// frame clears it.
TEST_F(StartupTest, TheSampleGamesCursorIsDrawnAtThePointer) {
    // The sample archive becomes the program's data, so the cursor's table and picture are read
    // from a real archive. The start script remains the loose one from the fixture.
    std::filesystem::copy_file(HALVORINE_DEMO_ARCHIVE, program_ / "data.pak");
    shell::InstallCursorService();
    struct input_t final : null_input_service_t {
        std::vector<std::uint32_t> inside, beside;
        void poll(CDIApplication& input, std::uint32_t) override {
            input.BeginStep();
            platform::window::window_t* w = Shell().main_window;
            platform::gpu::device_t* d = shell::GetD3DDevice();
            if (!w || !d) return;
            // The first poll only moves the pointer, since no frame has been drawn with it there
            // yet. Later polls find x at 200 and read the picture of the frame before.
            if (w->cursor_pos().x != 200) {
                w->set_cursor_pos({200, 100});
                return;
            }
            // From the hot spot at 200, 100 the first point lies 4 right and 10 down, inside the
            // wedge. The second lies 10 right and 4 down, outside it, where the background stays
            // black.
            inside.push_back(pixel(*d, 204, 110));
            beside.push_back(pixel(*d, 210, 104));
        }
        static std::uint32_t pixel(platform::gpu::device_t& d, int x, int y) {
            std::shared_ptr<platform::gpu::surface_t> back;
            // A failure gives 0, which is also the black expected beside the cursor. It still
            // shows, because the point inside must be white.
            if (platform::gpu::failed(d.get_back_buffer(0, back))) return 0;
            platform::gpu::locked_rect_t locked;
            // The right and bottom edges are not part of the rectangle, so this locks a single
            // pixel, and the locked memory begins with it.
            const platform::gpu::rect_t one{x, y, x + 1, y + 1};
            if (platform::gpu::failed(back->lock_rect(locked, &one, platform::gpu::lock::readonly))) return 0;
            std::uint32_t value = 0;
            std::memcpy(&value, locked.bits, 4);
            back->unlock_rect();
            // Drops the top byte, so that only the colour is compared.
            return value & 0xFFFFFFu;
        }
    };
    const auto input = std::make_shared<input_t>();
    InputService.install(input);
    EXPECT_EQ(shell::ShellMain(run_for(4)), 0);
    EXPECT_EQ(shell::MouseCursor().table().size(), 2u);
    // A table of 2 entries has the indexes 0 and 1, so a stored 2 is brought down to 1.
    EXPECT_EQ(ProcessSettings().CursorImage, 1u) << "the stored default 2 is kept inside the table";
    ASSERT_FALSE(input->inside.empty());
    EXPECT_EQ(input->inside.back(), 0xFFFFFFu);
    EXPECT_EQ(input->beside.back(), 0u);
    const std::string log = log_utf8();
    const std::size_t listed = log.find("Services not installed:");
    ASSERT_NE(listed, std::string::npos);
    // Only the one line of the list is searched, as the word may well stand elsewhere in the log.
    EXPECT_EQ(log.substr(listed, log.find('\n', listed) - listed).find("cursor"), std::string::npos);
}

// With automatic movement on, the engine core's warp is no jump: the
// running cursor glides there a quarter of the way (CursorSpeed 4) each
// 1/60 s frame. Setting the pointer itself jumps whatever the setting: the
// menus warp at once when they are told to.
TEST_F(StartupTest, AWarpGlidesWithAutomaticMovementWhileSettingThePointerJumps) {
    struct input_t final : null_input_service_t {
        bool jump = false;
        double clock = 1.0;
        std::vector<std::int32_t> xs;
        void poll(CDIApplication& input, std::uint32_t) override {
            input.BeginStep();
            // Each poll moves the clock on by one frame. The test hands this clock to the shell,
            // so the glide does not depend on the machine's speed.
            clock += 1.0 / 60;
            platform::window::window_t* w = Shell().main_window;
            if (!w) return;
            if (xs.empty()) {
                EXPECT_TRUE(::CursorAutoMove.enabled);
                // Puts the pointer at a known start before the jump or the warp, so the distance
                // to cover is 400.
                w->set_cursor_pos({0, 40});
                if (jump) {
                    EXPECT_TRUE(SetCursorClientPosition(400, 40));
                    // A target of -1 means that no glide is waiting. A target left over here would
                    // pull the pointer away again in later frames.
                    EXPECT_EQ(::CursorAutoMove.target_x, -1) << "no glide pending";
                } else {
                    orvik::input_info::cursor_owner_stack().warp(400.5f, 40.0f);
                }
            }
            // Noted in the first poll too, right after the move: a jump already reads 400 there,
            // while a warp still reads 0.
            xs.push_back(w->cursor_pos().x);
        }
    };
    for (const bool jump : {false, true}) {
        SCOPED_TRACE(jump ? "set" : "warp");
        ::CursorAutoMove = cursor_auto_move_t{};
        shell::InstallCursorService();
        const auto input = std::make_shared<input_t>();
        input->jump = jump;
        InputService.install(input);
        // The waiting function is empty, so the loop passes from frame to frame without sleeping.
        shell::SetFrameClock({[&] { return input->clock; }, [](std::uint32_t) {}});
        EXPECT_EQ(shell::ShellMain(run_for(6)), 0);
        std::vector<std::int32_t> moves;
        // Frames in which the pointer stood still are dropped, so only the steps count and not the
        // frame in which the glide begins.
        for (const std::int32_t x : input->xs)
            if (moves.empty() || moves.back() != x) moves.push_back(x);
        // Each step covers a quarter of what is left: 0 + 400 / 4 = 100, then 100 + 300 / 4 = 175,
        // then 175 + 225 / 4 = 231.25, which reads as 231.
        const std::vector<std::int32_t> expected =
            jump ? std::vector<std::int32_t>{400} : std::vector<std::int32_t>{0, 100, 175, 231};
        EXPECT_EQ(moves, expected);
    }
}
