// Pages and save points: the save point's title and its refusal inside a
// called label, the page end's countdown driven through the script
// process's frames, the snapshot rule, the header dump and its debug
// switch; through the device, the speaker name drawn once per page and the
// scene emptied by `_playmovie`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adv/adv_runtime.h"
#include "adv/adv_start.h"
#include "adv/backlog.h"
#include "adv/message_pages.h"
#include "adv/message_windows.h"
#include "adv/scenario_joins.h"
#include "adv/script_process.h"
#include "app/ds_sound.h"
#include "app/input_devices.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "common/service_fakes.h"
#include "olib/process.h"
#include "olib/scenario_services.h"
#include "scene_fixture.h"
#include "script/save_slots.h"
#include "script/script_fixture.h"

namespace {

namespace flag = adv::system_flag;

ScriptFrame frame_of(const char16_t* script, const char* label) {
    ScriptFrame f;
    f.script_name = script;
    f.label = label;
    return f;
}

class MessagePagesTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        test_services::uninstall_all_services();
        shell::ResetShellState();
        DIApplication = CDIApplication{};
        ProcessSettings() = Settings{};
        adv::ScriptRuntime() = adv::script_runtime_t{};
        adv::ResetMessageWindows(false);
        adv::ResetScenarioJoins();
        adv::ResetSystemFlags();
        adv::SavePoints() = adv::save_points_t{};
        // The backlog outlives every reset of the program: each test starts it empty.
        adv::GetBacklog().entries.clear();
        adv::ClearBacklogEntry(adv::GetBacklog().open_entry);
        // No key held: Ctrl would skip the page at once.
        test_services::install_fake<test_services::fake_shell_t>(ShellService).key_down = [](std::uint8_t) {
            return false;
        };
    }
    void TearDown() override {
        while (!ProcessStack().empty()) delete ProcessStack().back();
        adv::ResetScenarioJoins();
        adv::ResetSystemFlags();
        adv::SavePoints() = adv::save_points_t{};
        test_services::uninstall_all_services();
        ScriptTest::TearDown();
    }
    // The debug output's lines since the last call, without the reports of units not built yet.
    std::vector<std::string> new_lines() {
        const std::string text = log_text();
        std::vector<std::string> lines;
        std::size_t at = seen_;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            while (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("Service not installed:", 0) != 0 && line.rfind("Not built yet:", 0) != 0)
                lines.push_back(line);
            at = end + 1;
        }
        seen_ = text.size();
        return lines;
    }
    std::size_t seen_ = 0;
};

TEST_F(MessagePagesTest, ASavePointKeepsItsTitleShortAndStartsTheCount) {
    struct row_t {
        std::u16string title, kept;
    } rows[] = {
        {u"*Chapter", u"Chapter"},
        {std::u16string(70, u'x'), std::u16string(63, u'x')},
        {u"**", u"*"},
        {u"", u""},
    };
    for (const auto& row : rows) EXPECT_EQ(adv::SavePointTitle(row.title), row.kept);

    make_host()->frames = {frame_of(u"story", "top")};
    for (const char* label : {"", "next"}) {
        for (bool saving : {true, false}) {
            SCOPED_TRACE(std::string(label) + (saving ? " saving" : " not saving"));
            adv::StoreSystemFlag(flag::save_enable, saving);
            adv::SavePoints().page_counter = 4;
            adv::SetSavePoint(u"*title", label, false);
            EXPECT_EQ(adv::SavePoints().page_counter, 0);
            EXPECT_EQ(adv::SavePoints().no_label, *label == '\0');
        }
    }
}

TEST_F(MessagePagesTest, ASavePointInsideACalledLabelIsRefusedWithTheNestWarning) {
    make_host()->frames = {frame_of(u"story", "top"), frame_of(u"inner", "sub")};
    adv::SavePoints().page_counter = 5;
    adv::SavePoints().no_label = true;
    (void)new_lines();
    adv::SetSavePoint(u"title", "there", false);
    EXPECT_EQ(adv::SavePoints().page_counter, 5);
    EXPECT_TRUE(adv::SavePoints().no_label);
    EXPECT_EQ(new_lines(), (std::vector<std::string>{"Save: warning. save nest(2) \"inner\" [sub]",
                                                     "                     caller \"story\" [top]"}));
    // A load replay records nothing at all, not even the warning.
    adv::LoadReplay().running = true;
    adv::SetSavePoint(u"title", "there", false);
    EXPECT_TRUE(new_lines().empty());
}

TEST_F(MessagePagesTest, APageWithADelayAdvancesThatLongAfterTheReveal) {
    auto& process = *new adv::CScriptProcess(0);
    // The last character shows at 0.25 s: the text ends at 0.5 s, each character taking 0.25 s.
    adv::TextReveal().running_time = 0.5;
    adv::TextReveal().overrides.draw_time = 0.25;
    adv::AdvanceModes().timed_wait_state = 1;
    adv::CurrentMessageWindow().page_lines = 1;  // the page's one line
    adv::EndMessagePage(1, false, 1.5);
    auto& windows = adv::MessageWindows();
    EXPECT_EQ(adv::SavePoints().page_counter, 1);
    EXPECT_TRUE(windows.page_waits);
    EXPECT_EQ(adv::CurrentMessageWindow().page_lines, 1);
    EXPECT_EQ(adv::CurrentMessageWindow().fade_state, adv::MessageWindowRecord::shown);
    EXPECT_EQ(adv::AdvanceModes().timed_wait_state, -1);  // the running wait was cut short
    EXPECT_DOUBLE_EQ(adv::AdvanceModes().remaining_auto_wait, 1.5);

    std::int32_t frames = 0;
    while (windows.page_waits && frames < 1000) {
        process.Update(0.01);
        ++frames;
    }
    EXPECT_EQ(frames, 175);  // 0.25 s + 1.5 s in frames of 10 ms
    EXPECT_EQ(adv::CurrentMessageWindow().page_lines, -1);  // the timed advance closed the page

    // A delay no countdown can hold waits as long as one can.
    adv::EndMessagePage(2, false, 1e12);
    EXPECT_EQ(adv::AdvanceModes().auto_countdown, INT32_MAX);
}

// A voice of the voice list that plays: ten seconds of silence on the null
// sound output.
shell::sound_handle_t playing_voice() {
    if (!shell::GetDirectSound()) {
        EXPECT_FALSE(platform::hr::failed(shell::DirectSound::Initialize()));
    }
    const auto format = platform::audio::pcm_format(1, 8000, 16);
    const std::vector<std::uint8_t> silence(format.avg_bytes_per_sec * 10);
    shell::DSSound* sound = nullptr;
    EXPECT_FALSE(platform::hr::failed(shell::GetDirectSound()->CreateBuffer(
        sound, 0, format, silence.data(), static_cast<std::uint32_t>(silence.size()))));
    if (!sound) return {};
    (void)sound->Play(0);
    return shell::MakeSoundHandle(sound);
}

TEST_F(MessagePagesTest, TheAutomaticModeWaitsTheTextsWaitOrTheIntervalAfterTheReveal) {
    struct row_t {
        const char* name;
        bool voice, no_voice_to_skip;
        std::int32_t text_wait, countdown;
    } rows[] = {
        // 250 ms of reveal plus the interval of 1000 ms outweigh the text's 700 ms.
        {"the reveal and the interval", false, false, 700, 1250},
        {"a long text", false, false, 3000, 3000},
        {"a voice plays: the interval, counted after it", true, false, 3000, 1000},
        {"no voice: the text's own wait", false, true, 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        adv::ResetScenarioJoins();
        adv::StoreSystemFlag(flag::msg_auto_mode, true);
        ProcessSettings().MsgAutoNoVoiceToSkip = row.no_voice_to_skip;
        if (row.voice) adv::Voices().playing.push_back(playing_voice());
        adv::AdvanceModes().auto_wait = row.text_wait;
        adv::TextReveal().running_time = 0.5;
        adv::TextReveal().overrides.draw_time = 0.25;
        adv::EndMessagePage(1, false, 0.0);
        EXPECT_EQ(adv::AdvanceModes().auto_countdown, row.countdown);
        EXPECT_EQ(adv::AdvanceModes().auto_interval, row.countdown);
    }
    adv::StopAllVoices();
    shell::DirectSound::Release();
}

TEST_F(MessagePagesTest, TheSecondOfTwoPagesThatRefuseSavePointsAsksForNoSnapshot) {
    adv::StoreSystemFlag(flag::disable_save_point, true);
    adv::EndMessagePage(1, false, 0.0);
    EXPECT_TRUE(adv::SavePoints().snapshot_requested);
    adv::SavePoints().snapshot_requested = false;
    adv::EndMessagePage(2, false, 0.0);
    EXPECT_FALSE(adv::SavePoints().snapshot_requested);
    // Allowed again, the next page asks; suppressed, none does.
    adv::StoreSystemFlag(flag::disable_save_point, false);
    adv::EndMessagePage(3, false, 0.0);
    EXPECT_TRUE(adv::SavePoints().snapshot_requested);
    adv::SavePoints() = adv::save_points_t{};
    adv::SavePoints().snapshots_suppressed = true;
    adv::EndMessagePage(4, false, 0.0);
    EXPECT_FALSE(adv::SavePoints().snapshot_requested);
}

TEST_F(MessagePagesTest, ATextThatCannotBeDrawnIsWarnedAboutAndThePageGoesOn) {
    // No device: the window has no layers to draw into.
    adv::CurrentMessageWindow().pending_texts = {u"hello", u" there"};
    adv::SavePoints().snapshot_text = u"old";
    adv::SavePoints().snapshot_restart = true;
    (void)new_lines();
    adv::EndMessagePage(1, false, 0.0);
    std::vector<std::string> lines = new_lines();
    std::erase_if(lines, [](const std::string& l) { return l.rfind("D3DFont::", 0) == 0; });  // no device for the font
    EXPECT_EQ(lines, (std::vector<std::string>{"", "script:_text: warning. hello", "<none>", "", "",
                                                     "script:_text: warning.  there", "<none>", ""}));
    EXPECT_TRUE(adv::CurrentMessageWindow().pending_texts.empty());
    EXPECT_EQ(adv::SavePoints().snapshot_text, u"hello there");
    EXPECT_TRUE(adv::MessageWindows().page_waits);
}

TEST_F(MessagePagesTest, ANewFrameReleasesBothWindowsFramesUnlessNothingChanged) {
    auto& windows = adv::MessageWindows();
    const auto dress = [&] {
        for (auto& w : windows.windows) {
            w.frame_plane.reset(new graphics::D3DPlane());
            w.icon_x = w.icon_y = 7;
            w.marker_x = w.marker_y = 9;
        }
    };
    struct row_t {
        const char *sprite, *frame;
        bool force, released;
    } rows[] = {
        {"message", "MsgBack.png", false, true},
        {"message", "MsgBack.png", false, false},  // the same names again
        {"message", "MsgBack.png", true, true},
        {"*", "MsgBack.png", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.sprite) + (row.force ? " forced" : ""));
        dress();
        adv::SetMessageFrame(row.sprite, row.frame, row.force);
        EXPECT_EQ(windows.windows[0].sprite_name, platform::text::utf8_to_utf16(row.sprite));
        for (const auto& w : windows.windows) {
            EXPECT_EQ(!w.frame_plane, row.released);
            EXPECT_EQ(w.icon_x, row.released ? 0 : 7);
            EXPECT_EQ(w.marker_y, row.released ? -1 : 9);
        }
    }
    EXPECT_TRUE(windows.windows[1].sprite_name.empty());  // only the current window takes the names
}

// The program's version as the dump prints it: major.minor.third.
std::string product_version() {
    const std::uint32_t v = SaveProgramVersion();
    return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFFu) + "." + std::to_string(v & 0xFFFFu);
}

TEST_F(MessagePagesTest, TheDumpWritesItsLinesOnlyWhileTheDebugSwitchIsOn) {
    // Shift+PrintScreen reaches the dump through the scenario service the start-up installs.
    adv::InstallAdvServices();
    make_host()->frames = {frame_of(u"story", "top")};
    auto* title = new CProcess("Title");
    title->updates = false;
    auto* script = new adv::CScriptProcess(0);
    script->draws = false;
    adv::StoreSystemFlag(flag::disable_log, true);
    // The header printed is the current save point's.
    ResetSaveSlots();
    ASSERT_EQ(CaptureSavePoint(u"Chapter", "there", false), save_result::saved);
    (void)new_lines();

    adv::StoreSystemFlag(flag::debug_msg_flag, false);
    ScenarioService->dump_save_header();
    adv::StoreSystemFlag(flag::debug_msg_flag, true);
    EXPECT_TRUE(new_lines().empty());

    ScenarioService->dump_save_header();
    const std::string separator(44, '-');
    EXPECT_EQ(new_lines(), (std::vector<std::string>{
                               "AutoSave   : Chapter",
                               separator,
                               "size       : 272",
                               "version    : 6",
                               "ProductVer : " + product_version(),
                               "ProductName: halvorine_1",
                               "filename   : story",
                               "label      : there",
                               "Flags      : LoadEnable SaveEnable RestartEnable DisableLog DebugMsgFlag",
                               "",
                               "ProcessStack: 2",
                               "ScriptStack: 1",
                               separator,
                               "|- Title inactive",
                               "  |- Script #0 \"story\" [top] hide",
                               "",
                               "ScreenInfo",
                               separator,
                               "<none>",
                               "",
                           }));
    ResetSaveSlots();
}

// Through the device: the window's layers and fonts are real.
class PageDrawTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        graphics::GDIPLUS::Initialize();
        ProcessSettings() = Settings{};
        reset_message_world();
        adv::ResetSystemFlags();
        adv::SavePoints() = adv::save_points_t{};
    }
    void TearDown() override {
        adv::ResetScenarioJoins();
        adv::ResetMessageWindows(false);
        graphics::D3DFont::ReleaseAll();
        graphics::GDIPLUS::Finalize();
        GameViewportRect = {};
        SceneTest::TearDown();
    }
    // Pixels of the current window's target that are not black.
    std::size_t inked() {
        std::shared_ptr<platform::gpu::surface_t> level;
        EXPECT_EQ(adv::CurrentMessageWindow().render_target->texture->surface_level(0, level), platform::gpu::ok);
        device().flush();
        std::uint32_t width = 0;
        std::size_t n = 0;
        for (std::uint32_t c : pixels(*level, width)) n += (c & 0x00FFFFFFu) != 0;
        return n;
    }
};

TEST_F(PageDrawTest, TwoTextsOfOnePageDrawTheSpeakerNameOnce) {
    ASSERT_TRUE(adv::CreateMessageLayers());
    adv::TextReveal().overrides.draw_time = 0.05;  // the texts queue; only the name is drawn at once
    auto& w = adv::CurrentMessageWindow();
    w.speaker_name = u"Aria";
    ASSERT_TRUE(adv::ShowPendingText(u"first line"));
    EXPECT_EQ(w.speaker_name, u"*");
    EXPECT_GT(inked(), 0u);
    const std::size_t queued = adv::TextReveal().queue.size();
    EXPECT_GT(queued, 0u);

    ASSERT_EQ(w.render_target->ClearToBlack(), platform::gpu::ok);
    ASSERT_TRUE(adv::ShowPendingText(u"second line"));
    EXPECT_EQ(inked(), 0u);  // no name again, and the first text's glyphs still queued
    EXPECT_GT(adv::TextReveal().queue.size(), queued);
    EXPECT_EQ(w.page_lines, 2);
}

TEST_F(PageDrawTest, PlayingAMovieLeavesAnEmptySceneWithoutAFace) {
    add(new adv::CLayer(), 0, u"BG");
    adv::CurrentMessageWindow().face_plane.reset(new graphics::D3DPlane());
    EXPECT_FALSE(adv::PlayMovie(u"opening"));
    EXPECT_TRUE(adv::SceneObjects().empty());
    EXPECT_FALSE(adv::CurrentMessageWindow().face_plane);
}

}  // namespace
