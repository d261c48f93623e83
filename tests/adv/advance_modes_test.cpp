// The advance modes and the mode icon: the two toggles and what refuses
// them, the automatic wait that every message adds to, and the "tilo" icon
// through the real device: its begin, loop and end animations following the
// modes, and the bouncing glyph that stands in for it when the file is
// missing, read back from the window's render target.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adv/adv_runtime.h"
#include "adv/advance_modes.h"
#include "adv/message_layout.h"
#include "adv/message_windows.h"
#include "adv/scenario_joins.h"
#include "app/app_service_fakes.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "files/file_names.h"
#include "files/language.h"
#include "graphics/sprite.h"
#include "graphics/sprite_file.h"
#include "graphics/sprite_fixture.h"
#include "scene_fixture.h"

namespace {

namespace gpu = platform::gpu;
namespace flag = graphics::sprite_flag;
using adv::system_flag::msg_auto_mode;
using adv::system_flag::msg_skip_flag;
using adv::system_flag::msg_skip_mode;

class AdvanceModesTest : public SpriteDeviceTest {
protected:
    void SetUp() override {
        SpriteDeviceTest::SetUp();
        std::filesystem::create_directories(program_ / "bmp");
        ProcessSettings() = Settings{};
        reset_message_world();
        adv::ModeIcon() = adv::mode_icon_t{};
        adv::ForgetModeIconFileTest();
        for (int f : {msg_auto_mode, msg_skip_mode, msg_skip_flag}) adv::StoreSystemFlag(f, false);
        adv::MessageWindows().fade_timer = 0.0;
        ASSERT_EQ(device().begin_scene(), gpu::ok);
    }
    void TearDown() override {
        (void)device().end_scene();
        adv::ResetMessageWindows(false);
        adv::ResetScenarioJoins();
        adv::ModeIcon() = adv::mode_icon_t{};
        adv::ForgetModeIconFileTest();
        for (int f : {msg_auto_mode, msg_skip_mode, msg_skip_flag}) adv::StoreSystemFlag(f, false);
        ProcessSettings() = Settings{};
        if (font_) font_->Release();
        graphics::D3DFont::ReleaseAll();
        GameViewportRect = {};
        SpriteDeviceTest::TearDown();
    }

    // A "tilo" of the seven animations: the begin and end ones two steps of
    // 0.1 s, the steady ones one step.
    void write_tilo() {
        graphics::sprite_file_t f;
        f.version = 4;
        f.textures = {{"tilo.png", 0}};
        graphics::sprite_file_t::cell_t cell;
        cell.pattern = 1;
        cell.width = cell.height = 8;
        f.cells = {cell};
        f.animations = {{"STANDARD", "s100p1"},      {"AUTO_BEGIN", "s100p1 p1"}, {"AUTO", "s100p1"},
                        {"AUTO_END", "s100p1 p1"},   {"SKIP_BEGIN", "s100p1 p1"}, {"SKIP", "s100p1"},
                        {"SKIP_END", "s100p1 p1"}};
        write_sprite("tilo", f);
        write_texture("tilo.png", 8, 8, 0xFFFFFFFFu);
    }
    graphics::D3DFont* acquire_font() {
        graphics::D3DFontDesc d;
        d.font.lfHeight = 27;
        graphics::SetFaceName(d.font, u"Noto Sans CJK JP");
        EXPECT_EQ(graphics::D3DFont::Acquire(d, &font_, 0), gpu::ok);
        return font_;
    }
    static bool skip_requested() { return adv::GetSystemFlag(msg_skip_mode); }
    static bool skip_in_effect() { return adv::GetSystemFlag(msg_skip_flag); }
    static bool auto_on() { return adv::GetSystemFlag(msg_auto_mode); }

    graphics::D3DFont* font_ = nullptr;
};

TEST_F(AdvanceModesTest, SkipStartsOnlyOnReadTextOrWithSkipUnseenAndEndsAutoMode) {
    struct row_t {
        const char* what;
        bool read, skip_unseen, popup_shown, already_on, disable_skip;
        bool requested, in_effect;
    };
    const row_t rows[] = {
        {"unread text", false, false, false, false, false, false, false},
        {"unread text with MsgSkipUnseen", false, true, false, false, false, true, true},
        {"read text", true, false, false, false, false, true, true},
        {"a popup menu shown", true, true, true, false, false, false, false},
        {"switched off again", true, false, false, true, false, false, false},
        {"DisableSkip set", true, false, false, false, true, true, false},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        ProcessSettings().MsgSkipUnseen = row.skip_unseen;
        adv::AdvanceModes().current_text_read = row.read;
        test_services::popup_menus().hidden = [&] { return !row.popup_shown; };
        adv::StoreSystemFlag(msg_skip_mode, row.already_on);
        adv::StoreSystemFlag(msg_auto_mode, true);
        adv::StoreSystemFlag(adv::system_flag::disable_skip, row.disable_skip);
        adv::ToggleSkipMode();
        EXPECT_EQ(skip_requested(), row.requested);
        EXPECT_EQ(skip_in_effect(), row.in_effect);
        EXPECT_FALSE(auto_on());  // whatever the outcome
    }
    adv::StoreSystemFlag(adv::system_flag::disable_skip, false);
}

TEST_F(AdvanceModesTest, AutoModeEndsSkippingRefusesUnderAPopupAndClosesTheBacklog) {
    bool popup_shown = false;
    test_services::popup_menus().hidden = [&] { return !popup_shown; };
    auto& windows = adv::MessageWindows();

    adv::StoreSystemFlag(msg_skip_mode, true);
    adv::GetBacklog().view = std::make_unique<adv::BacklogView>();
    adv::ToggleAutoMode();
    EXPECT_TRUE(auto_on());
    EXPECT_FALSE(skip_requested());
    EXPECT_FALSE(adv::IsBacklogShown());

    // Off again: the page waits as it did before the automatic advance took
    // it, and the countdown of the interval in effect is dropped.
    windows.page_waits = false;
    windows.saved_page_waits = true;
    adv::AdvanceModes().auto_interval = 1000;
    adv::AdvanceModes().auto_countdown = 400;
    adv::ToggleAutoMode();
    EXPECT_FALSE(auto_on());
    EXPECT_TRUE(windows.page_waits);
    EXPECT_EQ(adv::AdvanceModes().auto_countdown, 0);

    popup_shown = true;
    adv::ToggleAutoMode();
    EXPECT_FALSE(auto_on());
    adv::StoreSystemFlag(msg_auto_mode, true);
    adv::ToggleAutoMode();  // refused means off, not unchanged
    EXPECT_FALSE(auto_on());
}

TEST_F(AdvanceModesTest, EveryMessageAddsToTheAutomaticWait) {
    ASSERT_EQ(INTERNATIONAL::GetLocalizeInfo().density, 50u);
    graphics::D3DFont* font = acquire_font();
    ProcessSettings().MsgAutoInterval = 700;
    ProcessSettings().MsgAutoUnit = 60;
    struct row_t {
        const char* what;
        bool no_voice_to_skip, voiced;
        std::int32_t after_first, after_second;
    };
    // Ten graphemes at 60 ms and a density of 50 %: 10 × 60 × 0.25 = 150.
    const row_t rows[] = {
        {"plain", false, false, 700 + 150, 700 + 150 + 75},
        {"unvoiced with MsgAutoNoVoiceToSkip", true, false, 1, 1},
        {"voiced with MsgAutoNoVoiceToSkip", true, true, 700 + 150, 700 + 150 + 75},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        adv::ResetMessageWindows(false);
        ProcessSettings().MsgAutoNoVoiceToSkip = row.no_voice_to_skip;
        adv::AdvanceModes().voice_started = row.voiced;
        adv::AdvanceModes().auto_wait = 5;
        bool new_page = true;
        ASSERT_TRUE(adv::ShowMessage(u"0123456789", new_page, font));
        EXPECT_EQ(adv::AdvanceModes().auto_wait, row.after_first);
        new_page = true;  // the page holds lines now: no new page
        ASSERT_TRUE(adv::ShowMessage(u"01234", new_page, font));
        EXPECT_FALSE(new_page);
        EXPECT_EQ(adv::AdvanceModes().auto_wait, row.after_second);
        adv::ClearTextSegments();
    }
}

TEST_F(AdvanceModesTest, TheIconIsMadeAtTheIconPointSizedByTheScreenScale) {
    write_tilo();
    auto& w = adv::CurrentMessageWindow();
    w.icon_x = 900;
    w.icon_y = 690;
    for (double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        shell::Shell().screen_scale = scale;
        EXPECT_TRUE(adv::CreateModeIcon());
        const auto& icon = adv::ModeIcon();
        ASSERT_TRUE(icon.sprite);
        EXPECT_EQ(icon.flags, 0u);  // the destroy before the opening cleared them
        EXPECT_EQ(icon.sprite->position.x, 900.0f);
        EXPECT_EQ(icon.sprite->position.y, 690.0f);
        EXPECT_EQ(icon.sprite->scale.x, float(scale));
        EXPECT_EQ(icon.sprite->scale.z, float(scale));
        EXPECT_EQ(icon.sprite->texture_filter, scale == 1.0 ? gpu::texf::point : gpu::texf::linear);
    }
    // Not wanted, or suppressed: both flags set and no sprite made.
    for (bool enabled : {false, true}) {
        adv::DestroyModeIcon();
        adv::ModeIcon().enabled = enabled;
        adv::ModeIcon().hidden = enabled;
        EXPECT_TRUE(adv::CreateModeIcon());
        EXPECT_FALSE(adv::ModeIcon().sprite);
        EXPECT_EQ(adv::ModeIcon().flags, 3u);
    }
}

TEST_F(AdvanceModesTest, TheIconFamiliesFollowTheModesThroughTheWatcherAndEndActions) {
    write_tilo();
    ASSERT_TRUE(adv::CreateModeIcon());
    graphics::ISprite& s = *adv::ModeIcon().sprite;
    const auto playing = [&] { return s.animation_name; };

    // Not visible: no transition at all.
    adv::UpdateModeIcon();
    EXPECT_EQ(playing(), "");
    adv::SetModeIconVisible(true);
    adv::UpdateModeIcon();  // nothing plays yet: the steady animation at once
    EXPECT_EQ(playing(), "STANDARD");
    EXPECT_EQ(s.flags, flag::playing | flag::loop | flag::auto_draw);

    // Automatic mode through the toggle: the begin animation, then the loop.
    test_services::popup_menus().hidden = [] { return true; };
    adv::ToggleAutoMode();
    EXPECT_EQ(playing(), "AUTO_BEGIN");
    EXPECT_EQ(s.flags, 25u);
    s.Advance(0.15);
    EXPECT_EQ(playing(), "AUTO_BEGIN");
    s.Advance(0.1);  // past its end: the end action starts the family's loop
    EXPECT_EQ(playing(), "AUTO");
    EXPECT_EQ(s.flags, 0x18u | flag::auto_draw);
    EXPECT_EQ(s.end_hook.function, nullptr);
    adv::UpdateModeIcon();  // already in the family: nothing restarts
    EXPECT_EQ(playing(), "AUTO");

    // The mode changes behind the icon's back: the watcher sees it on the
    // next advance and plays the end, then the standard loop.
    adv::StoreSystemFlag(msg_auto_mode, false);
    s.Advance(0.05);
    EXPECT_EQ(playing(), "AUTO_END");
    s.Advance(0.25);
    EXPECT_EQ(playing(), "STANDARD");
    adv::StoreSystemFlag(msg_auto_mode, true);
    s.Advance(0.05);
    EXPECT_EQ(playing(), "AUTO_BEGIN");
    adv::StoreSystemFlag(msg_auto_mode, false);

    // Skipping: the skip family, ended by the update once skipping stops.
    adv::StoreSystemFlag(msg_skip_flag, true);
    adv::UpdateModeIcon();
    EXPECT_EQ(playing(), "SKIP_BEGIN");
    s.Advance(0.25);
    EXPECT_EQ(playing(), "SKIP");
    adv::StoreSystemFlag(msg_skip_flag, false);
    adv::UpdateModeIcon();
    EXPECT_EQ(playing(), "SKIP_END");
    s.Advance(0.25);
    EXPECT_EQ(playing(), "STANDARD");

    // Hidden: the steady animation runs on undrawn, and no transition starts.
    adv::SetModeIconVisible(false);
    EXPECT_EQ(s.flags & flag::auto_draw, 0u);
    adv::StoreSystemFlag(msg_skip_flag, true);
    adv::UpdateModeIcon();
    EXPECT_EQ(playing(), "STANDARD");
}

TEST_F(AdvanceModesTest, TheDrawPlacesTheIconAtTheEndOfTheTextOrTheIconPoint) {
    write_tilo();
    ASSERT_TRUE(adv::CreateMessageLayers());
    auto& w = adv::CurrentMessageWindow();
    w.icon_x = 900;
    w.icon_y = 690;
    w.word_plane->position = {10.0f, 500.0f, 0.0f};
    adv::TextReveal().marker_x = 100;
    adv::TextReveal().marker_y = 40;
    const std::int32_t line = 27;  // int(1.1 × 25)
    struct row_t {
        const char* what;
        bool follows, skipping, face_right;
        float x, y;
    };
    const row_t rows[] = {
        {"the icon point", false, false, false, 900, 690},
        {"after the text, a third of a line lower", true, false, false, 110, 540 + 9},
        {"the icon point while skipping", true, true, false, 900, 690},
        {"left of a face entering from the right", true, false, true, 110 - 3 * line, 549},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        adv::ModeIcon().follows_text = row.follows;
        adv::StoreSystemFlag(msg_skip_mode, row.skipping);
        w.face_plane.reset(row.face_right ? new graphics::D3DPlane() : nullptr);
        w.face_right = row.face_right;
        adv::DrawModeIcon();
        ASSERT_TRUE(adv::ModeIcon().sprite);
        EXPECT_EQ(adv::ModeIcon().sprite->position.x, row.x);
        EXPECT_EQ(adv::ModeIcon().sprite->position.y, row.y);
    }
}

TEST_F(AdvanceModesTest, TheHiddenSwitchDeletesTheSpriteAtTheNextDraw) {
    write_tilo();
    adv::DrawModeIcon();  // the first draw makes it
    ASSERT_TRUE(adv::ModeIcon().sprite);
    adv::SetModeIconVisible(true);
    const std::uint32_t flags = adv::ModeIcon().flags;
    adv::ModeIcon().hidden = true;
    adv::DrawModeIcon();
    EXPECT_FALSE(adv::ModeIcon().sprite);
    EXPECT_EQ(adv::ModeIcon().flags, flags);
}

TEST_F(AdvanceModesTest, WithoutTheFileTheBouncingGlyphIsDrawnOnEveryFrame) {
    // No "tilo"; the system-icon sheet is one white picture.
    write_texture("sys_icons.png", 80, 20, 0xFFFFFFFFu);
    std::filesystem::rename(program_ / "sprite" / "sys_icons.png", program_ / "bmp" / "sys_icons.png");
    ASSERT_TRUE(adv::CreateMessageLayers());
    auto& w = adv::CurrentMessageWindow();
    w.text_font.reset(acquire_font());
    font_->AddRef();
    w.icon_x = 300;
    w.icon_y = 80;
    const std::uint32_t entry_flags = font_->draw_flags | 0x5;
    font_->draw_flags = entry_flags;
    const std::int32_t line = 27;  // int(1.1 × 25)
    const std::int32_t half = adv::MessageTargetHalfHeight(w);

    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(w.render_target->ClearToBlack(), gpu::ok);
        adv::ModeIcon().flags = 0;  // as the page end leaves them; the draw's attempt sets both again
        adv::DrawModeIcon();
        EXPECT_FALSE(adv::ModeIcon().sprite);
        EXPECT_EQ(adv::ModeIcon().flags, 3u);
        ASSERT_TRUE(w.icon_font);
        EXPECT_EQ(font_->icons, nullptr);                       // put back
        EXPECT_EQ(font_->draw_flags, entry_flags & ~0x7u);      // options cleared

        std::shared_ptr<gpu::surface_t> level;
        ASSERT_EQ(w.render_target->texture->surface_level(0, level), gpu::ok);
        device().flush();
        std::uint32_t width = 0;
        const auto px = pixels(*level, width);
        std::int32_t top = 1 << 30, bottom = -1, left = 1 << 30, right = -1;
        for (std::int32_t y = 0; y < half; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                if ((px[std::size_t(y) * width + x] & 0xFFFFFF) != 0) {
                    top = std::min(top, y), bottom = std::max(bottom, y);
                    left = std::min(left, std::int32_t(x)), right = std::max(right, std::int32_t(x));
                }
        ASSERT_GE(bottom, 0) << "no glyph in the mask half";
        // Its cell stands a line above the point, centred on it, up to 4 px lower as it bounces.
        EXPECT_GE(top, 80 - line - 2);
        EXPECT_LE(bottom, 80 + 4 + 2);
        EXPECT_GE(left, 300 - line / 2 - 2);
        EXPECT_LE(right, 300 + line);
        // And its colour in the lower half, at the same place.
        bool coloured = false;
        for (std::int32_t y = half + top; y <= half + bottom && !coloured; ++y)
            for (std::int32_t x = left; x <= right && !coloured; ++x)
                coloured = (px[std::size_t(y) * width + std::size_t(x)] & 0xFFFFFF) == 0xFFFFFF;
        EXPECT_TRUE(coloured);
    }

    // Not wanted: no attempt and no glyph.
    adv::ModeIcon().enabled = false;
    adv::ModeIcon().flags = 0;
    adv::DrawModeIcon();
    EXPECT_EQ(adv::ModeIcon().flags, 0u);
}

TEST_F(AdvanceModesTest, TheSampleGameHasTheIconWithItsSevenAnimations) {
    mount_demo_archive(program_);
    ASSERT_TRUE(adv::CreateModeIcon());
    ASSERT_TRUE(adv::ModeIcon().sprite);
    for (const char* name : {"STANDARD", "AUTO_BEGIN", "AUTO", "AUTO_END", "SKIP_BEGIN", "SKIP", "SKIP_END"})
        EXPECT_GE(adv::ModeIcon().sprite->FindAnimation(name), 0) << name;
}

}  // namespace
