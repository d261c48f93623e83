// The message buttons: the enabling rules, the commands with their sounds,
// the bar's side and slide, the hover from progress 0.9, the keys' walk
// along the bar with its wrap-around, and the mouse's press and release.
// The button rectangles are given through the bar's cache, as a measured
// sprite leaves them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adv/adv_entry.h"
#include "adv/adv_runtime.h"
#include "adv/advance_modes.h"
#include "adv/backlog.h"
#include "adv/message_buttons.h"
#include "adv/message_windows.h"
#include "adv/scenario_joins.h"
#include "adv/script_services.h"
#include "app/neighbour_services.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "graphics/d3d_texture.h"
#include "olib/process.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "common/service_fakes.h"
#include "adv/message_frame.h"
#include "adv/message_pages.h"
#include "backlog_fixture.h"
#include "scene_fixture.h"
#include "script/script_host.h"

namespace {

using adv::button_point_t;
using adv::button_rect_t;
namespace button = adv::message_button;

// Stands in for the system menu with switchable answers. The defaults describe a menu that can be
// opened and that reports success when toggled; a test flips one flag to see which buttons follow
// it.
struct menus_t : shell::null_system_menu_service_t {
    bool available = true, toggles = true, save_load_open = false;
    std::vector<std::uint32_t> commands;
    bool save_load_menu_open() override { return save_load_open; }
    bool system_menu_open() override { return false; }
    bool system_menu_available() override { return available; }
    bool toggle_system_menu() override { return toggles; }
    // Only the command number is kept, in order of arrival, so a test can compare the whole list
    // and catch a command sent twice or out of turn.
    void run_slot_command(std::uint32_t command, std::int32_t mode, std::int32_t) override {
        commands.push_back(command);
        (void)mode;
    }
};

class MessageButtonsTest : public ::testing::Test {
protected:
    // The button record, the windows, the settings and the input state are globals, so each test
    // must begin from values written here. A test that needs auto-hide or the gliding cursor turns
    // it on itself.
    void SetUp() override {
        shell::Shell().base_text_height = 25;
        shell::Shell().screen_scale = 1.0;
        GameViewportRect = {};
        // The 1280 × 720 client area gives the bar its bottom edge: the slide test's zone ends at
        // 720 + 16 because of it.
        ClientDrawRect = {0, 0, 1280, 720};
        adv::ResetMessageWindows(false);
        adv::ResetScenarioJoins();
        adv::ResetSystemFlags();
        // The backlog outlives every test: the LOG rules start from an empty one.
        backlog_fixture::forget_backlog();
        ProcessSettings().MsgBtnAutoHide = 0;
        ProcessSettings().CursorAutoMove = 0;
        // Window 0 is shown, has a texture to draw on and waits at a page. The enabling tests take
        // this as their starting point and then remove one condition at a time.
        auto& w = adv::MessageWindows().windows[0];
        w.fade_state = adv::MessageWindowRecord::shown;
        w.render_target.reset(new graphics::D3DTexture());
        w.page_lines = 1;
        adv::MessageWindows().page_waits = true;
        adv::MessageWindows().fade_timer = 0.0;
        // Script has to be the process on top: the enabling test shows that a second process above
        // it shuts the buttons. The fixture owns this raw pointer and deletes it in TearDown.
        script_ = new CProcess("Script");
        menus_ = std::make_shared<menus_t>();
        shell::SystemMenuService.install(menus_);
        auto& sound = test_services::install_fake<test_services::fake_sound_t>(SoundService);
        // The name arrives as a view, so a string of its own is stored for the comparison after
        // the call. The lambda holds this fixture's address and must not outlive it, which is why
        // TearDown uninstalls the services.
        sound.play = [this](std::u16string_view name) { sounds_.emplace_back(name); };
        auto& sh = test_services::install_fake<test_services::fake_shell_t>(ShellService);
        // The shell's cursor is the member cursor_, so code that asks for the position sees what
        // the test put there.
        sh.cursor = [this](std::int32_t& x, std::int32_t& y) { return x = cursor_.x, y = cursor_.y, true; };
        // Setting the cursor moves cursor_ and counts a warp. A glide started through
        // CursorAutoMove does not raise the count at its start, which lets the tests tell the two
        // apart.
        sh.set_cursor = [this](std::int32_t x, std::int32_t y) { return cursor_ = {x, y}, warps_++, true; };
        sh.active = [] { return MainWindowHandle; };
        auto& cursor = test_services::install_fake<test_services::fake_cursor_t>(CursorService);
        cursor.mode = [](std::int32_t) {};
        SetCursorMode(1);
        DIApplication.Update(true);
    }
    void TearDown() override {
        delete script_;
        adv::ResetMessageWindows(false);
        adv::ResetScenarioJoins();
        adv::ResetSystemFlags();
        GameViewportRect = {};
        test_services::uninstall_all_services();
        DIApplication.Update(true);
    }
    // A horizontal bar of eight 40 × 20 buttons at the bottom, 50 apart from x = 100.
    static void lay_bar(std::int32_t top = 690) {
        auto& b = adv::MessageButtons();
        // Button i covers x from 100 + 50i to 140 + 50i, leaving a gap of 10 pixels. The last one,
        // i = 7, spans 450 to 490, so the whole bar is 390 wide.
        for (int i = 0; i < adv::message_button_count; ++i) b.rects[i] = {100 + 50 * i, top, 140 + 50 * i, top + 20};
        // With the divider at 600, the default top of 690 lies below it and the bar counts as a
        // bottom bar, so the way off it is upwards.
        b.side_divider = 600;
        // A bar that is not shown far enough ignores the cursor, so it is laid fully shown.
        b.show_progress = 1.0;
        // Stores the enabling answers as they stand at this moment in the bar's record.
        adv::UpdateMessageButtons();
    }
    // Button 0 gives (120, 700) and button 7 gives (470, 700). The y value fits only the default
    // top of 690; a bar laid elsewhere needs other points.
    static button_point_t centre_of(int i) { return {120 + 50 * i, 700}; }
    // A key held down for this step.
    static void key(std::uint8_t vk) {
        // The previous state is cleared so that the key reads as newly pressed, not as held over
        // from the step before.
        DIApplication.previous_keys[vk] = 0;
        DIApplication.keys[vk] = 0x80;
    }
    static void release_keys() {
        for (auto& k : DIApplication.keys) k = 0;
        for (auto& k : DIApplication.previous_keys) k = 0;
        // The repeat state is dropped too, or the timing of one key press would carry over into
        // the next case.
        adv::MessageButtons().repeat = {};
    }
    // The pair describes one step: (true, false) is the press, (true, true) the hold and (false,
    // true) the release.
    static void mouse(bool now, bool before) {
        DIApplication.mouse.buttons[0] = now ? 0x80 : 0;
        DIApplication.previous_mouse.buttons[0] = before ? 0x80 : 0;
    }

    CProcess* script_ = nullptr;
    std::shared_ptr<menus_t> menus_;
    std::vector<std::u16string> sounds_;
    // Starts well above the bar that lay_bar builds at y 690 to 710, so no button is hovered by
    // chance.
    button_point_t cursor_{640, 300};
    int warps_ = 0;
};

TEST_F(MessageButtonsTest, EnablingRulesFollowTheFlagsAndTheMenus) {
    using namespace adv::system_flag;
    // At the reset, load and save are allowed; no slot is in use.
    EXPECT_TRUE(adv::IsMessageButtonEnabled(button::skip));
    EXPECT_TRUE(adv::IsMessageButtonEnabled(button::auto_mode));
    EXPECT_TRUE(adv::IsMessageButtonEnabled(button::menu));
    EXPECT_TRUE(adv::IsMessageButtonEnabled(button::save));
    EXPECT_TRUE(adv::IsMessageButtonEnabled(button::quick_save));
    EXPECT_TRUE(adv::IsMessageButtonEnabled(button::load));
    EXPECT_FALSE(adv::IsMessageButtonEnabled(button::quick_load));  // slot 0 empty
    // The buttons are numbered 0 to 7, so 10 names none and is refused. The fast-forward command
    // below is no button either, but has a rule of its own.
    EXPECT_FALSE(adv::IsMessageButtonEnabled(10));

    // The skip flag stops SKIP alone; AUTO goes on until the input flag is set, which stops the
    // fast-forward as well.
    adv::StoreSystemFlag(disable_skip, true);
    EXPECT_FALSE(adv::IsMessageButtonEnabled(button::skip));
    EXPECT_TRUE(adv::IsMessageButtonEnabled(button::auto_mode));
    adv::StoreSystemFlag(disable_input, true);
    EXPECT_FALSE(adv::IsMessageButtonEnabled(button::auto_mode));
    EXPECT_FALSE(adv::IsMessageButtonEnabled(adv::fast_forward_command));
    // Input is allowed again, so the refusals that follow cannot come from this flag. The skip
    // flag stays set, but SKIP is not asked again.
    adv::StoreSystemFlag(disable_input, false);

    // QSAVE follows flag 1 without asking the system menu; SAVE asks it.
    menus_->available = false;
    EXPECT_FALSE(adv::IsMessageButtonEnabled(button::save));
    EXPECT_FALSE(adv::IsMessageButtonEnabled(button::menu));
    EXPECT_TRUE(adv::IsMessageButtonEnabled(button::quick_save));
    // Only this flag changes between the two QSAVE checks, so the flag alone turns the answer.
    adv::StoreSystemFlag(save_enable, false);
    EXPECT_FALSE(adv::IsMessageButtonEnabled(button::quick_save));

    // An open save or load menu, or another process on top, disables them all.
    menus_->save_load_open = true;
    EXPECT_FALSE(adv::IsMessageButtonEnabled(button::auto_mode));
    menus_->save_load_open = false;
    // This process lives on the stack and is gone when the test body ends, before TearDown deletes
    // the script process under it.
    CProcess other("Title");
    EXPECT_FALSE(adv::IsMessageButtonEnabled(button::auto_mode));
}

// A top-level menu other than the system menu (a message box) shuts the bar
// and the backlog command alike, so the LOG button and its key agree.
TEST_F(MessageButtonsTest, AnyTopLevelMenuShutsTheButtonsAndTheBacklogCommand) {
    struct toplevel_t : adv::null_toplevel_menus_service_t {
        std::int32_t open = 1;
        std::int32_t open_count() override { return open; }
    };
    const auto toplevel = std::make_shared<toplevel_t>();
    adv::ToplevelMenusService.install(toplevel);
    // One entry is needed for the open == 0 pass: an empty backlog would refuse LOG by itself and
    // hide the effect of the menu.
    adv::GetBacklog().entries.emplace_back();
    lay_bar();
    for (const std::int32_t open : {1, 0}) {
        SCOPED_TRACE(open);
        toplevel->open = open;
        EXPECT_EQ(adv::IsMessageButtonEnabled(button::log), open == 0);
        EXPECT_EQ(adv::IsMessageButtonEnabled(button::auto_mode), open == 0);
        EXPECT_EQ(adv::CanOpenBacklog(), open == 0);
        bool inside = false;
        // Without a menu this call succeeds and moves cursor_ off the bar, so the cursor is put
        // back on the button before the key is tried.
        EXPECT_EQ(adv::MoveCursorOffButtons(centre_of(1), inside), open == 0);
        // The keys walk the bar only without a menu over it.
        cursor_ = centre_of(1);
        key(platform::input::vk::right);
        bool handled = false;
        adv::HandleMessageButtonInput(cursor_, 0.016, handled, inside);
        EXPECT_EQ(handled, open == 0);
        release_keys();
    }
    adv::ToplevelMenusService.uninstall();
    adv::GetBacklog().entries.clear();
}

TEST_F(MessageButtonsTest, UpdateStoresTheFlagsAndSetStateRefusesWhatIsNoChange) {
    // The flag is cleared before the update, because the stored enabled values change only when
    // the rules are evaluated again.
    adv::StoreSystemFlag(adv::system_flag::save_enable, false);
    adv::UpdateMessageButtons();
    auto& b = adv::MessageButtons();
    EXPECT_EQ(b.enabled[button::quick_save], 0);
    EXPECT_EQ(b.enabled[button::load], 1);
    // Three refusals: an index past the last button, a state value outside the range, and the
    // state that button 0 already has.
    EXPECT_FALSE(adv::SetButtonState(8, 1));
    EXPECT_FALSE(adv::SetButtonState(0, 4));
    EXPECT_FALSE(adv::SetButtonState(0, 0));
    EXPECT_TRUE(adv::SetButtonState(0, 1));
    EXPECT_EQ(sounds_, std::vector<std::u16string>{u"se004"});
    // Hovering a disabled button is silent.
    EXPECT_TRUE(adv::SetButtonState(button::quick_save, 1));
    // The state change itself was accepted; only its sound is left out, so the count stays at the
    // one from button 0.
    EXPECT_EQ(sounds_.size(), 1u);
}

TEST_F(MessageButtonsTest, CommandsPlayTheirSoundsAndAnswer) {
    // One call and its expected outcome: open is passed on as the second argument, and sounds must
    // match in full and in order. The rows share one fixture, so what one row changes is still
    // there for the next.
    struct row_t {
        int index;
        bool open;
        bool result;
        std::vector<std::u16string> sounds;
    } rows[] = {
        {button::skip, true, true, {u"se001"}},
        {button::log, true, false, {u"se003"}},  // the backlog is empty
        {button::log, false, false, {u"se003"}},  // no view to close
        {button::menu, false, false, {u"se002", u"se003"}},  // no menu was open
        {button::save, true, true, {u"se001"}},
        {button::quick_save, true, true, {}},
        {button::quick_load, true, true, {}},
        {8, true, false, {u"se003"}},
        // The fast-forward without a script to run is refused, and only refused.
        {adv::fast_forward_command, true, false, {u"se003"}},
    };
    for (const row_t& row : rows) {
        sounds_.clear();
        EXPECT_EQ(adv::ExecuteMessageButton(row.index, row.open), row.result) << row.index;
        EXPECT_EQ(sounds_, row.sounds) << row.index;
        // SKIP really turns its mode on, so it is switched off before the next row runs.
        if (row.index == button::skip) adv::SwitchModesOff();
    }
    // Just the two quick rows reach the slot command, 40400 for the save and then 40200 for the
    // load. The quick load is sent although its button is disabled with an empty slot: running a
    // command does not ask the enabling rule, so the input handling has to refuse it first.
    EXPECT_EQ(menus_->commands, (std::vector<std::uint32_t>{40400, 40200}));
}

// With a script host to run, the fast-forward runs through the replay and
// confirms once; what it refuses itself is refused without the confirmation.
TEST_F(MessageButtonsTest, TheFastForwardCommandConfirmsWhenItRan) {
    // The host is what separates this test from the refused fast-forward row above.
    ASSERT_TRUE(CreateScriptHost());
    EXPECT_TRUE(adv::ExecuteMessageButton(adv::fast_forward_command, true));
    EXPECT_EQ(sounds_, std::vector<std::u16string>{u"se001"});
    // When the command returns, the replay has already finished: running is false again, while the
    // fast_forward mark remains.
    EXPECT_TRUE(adv::LoadReplay().fast_forward);
    EXPECT_FALSE(adv::LoadReplay().running);

    sounds_.clear();
    // The script host is still there, so this refusal comes from the flag and must give the
    // refusal sound without the confirmation.
    adv::StoreSystemFlag(adv::system_flag::disable_sel_skip, true);
    EXPECT_FALSE(adv::ExecuteMessageButton(adv::fast_forward_command, true));
    EXPECT_EQ(sounds_, std::vector<std::u16string>{u"se003"});
    // The host is global; the test that expects a refusal without one depends on its being taken
    // down here.
    DestroyScriptHost();
}

TEST_F(MessageButtonsTest, TheMenuButtonsRefusalIsHeardOnce) {
    menus_->toggles = false;
    EXPECT_FALSE(adv::ExecuteMessageButton(button::menu, true));
    EXPECT_EQ(sounds_, std::vector<std::u16string>{u"se003"});
    sounds_.clear();
    menus_->toggles = true;
    // Pretends that a cursor glide is under way. Opening the menu must cancel it, which shows as a
    // target of -1.
    CursorAutoMove.target_x = 5;
    EXPECT_TRUE(adv::ExecuteMessageButton(button::menu, true));
    EXPECT_EQ(sounds_, std::vector<std::u16string>{u"se001"});
    EXPECT_EQ(CursorAutoMove.target_x, -1);
}

TEST_F(MessageButtonsTest, SkipAndAutoButtonsLockWhileTheirModeIsOn) {
    lay_bar();
    EXPECT_TRUE(adv::ExecuteMessageButton(button::auto_mode, true));
    ASSERT_TRUE(adv::AutoModeOn());
    EXPECT_EQ(adv::MessageButtons().states[button::auto_mode], adv::button_locked);
    // Drops the sound of the command itself, so that only the hover is heard below.
    sounds_.clear();
    // Hovering AUTO while its mode is on is silent; the others are not.
    EXPECT_EQ(adv::UpdateButtonHover(centre_of(button::auto_mode), true, false), button::auto_mode);
    EXPECT_TRUE(sounds_.empty());
    // The hover reports the button but must not overwrite the lock, or AUTO would lose its look
    // while the mode is still running.
    EXPECT_EQ(adv::MessageButtons().states[button::auto_mode], adv::button_locked);
    EXPECT_EQ(adv::UpdateButtonHover(centre_of(button::load), true, false), button::load);
    EXPECT_EQ(sounds_, std::vector<std::u16string>{u"se004"});
}

TEST_F(MessageButtonsTest, BarSideFollowsShapeAndPlace) {
    // Wide bars are told apart as top or bottom, tall ones as left or right. A bar without any
    // extent has no side.
    struct row_t {
        button_rect_t rect;
        std::int32_t side;
    } rows[] = {
        {{100, 690, 500, 710}, adv::bar_side::bottom},
        {{100, 10, 500, 30}, adv::bar_side::top},
        {{1200, 100, 1240, 500}, adv::bar_side::right},
        {{10, 100, 50, 500}, adv::bar_side::left},
        {{0, 0, 0, 0}, adv::bar_side::unknown},
    };
    for (const row_t& row : rows) {
        // The layout is kept between calls, so it is forgotten before each row; otherwise the
        // answer for the previous rectangle could come back.
        adv::ForgetButtonBarLayout();
        auto& b = adv::MessageButtons();
        b.side_divider = 600;
        b.rects[0] = row.rect;
        // Empty rectangles must not count towards the bar. If they did, the row at x 1200 to 1240
        // would stretch to the corner at (0, 0) and come out 1240 wide and 500 high, no longer a
        // tall bar on the right.
        for (int i = 1; i < adv::message_button_count; ++i) b.rects[i] = {0, 0, 0, 0};
        EXPECT_EQ(adv::GetButtonBarSide(), row.side) << row.rect.left << "," << row.rect.top;
    }
}

TEST_F(MessageButtonsTest, AnAutoHidingBarSlidesInAndOutInAFifthOfASecond) {
    lay_bar(690);  // ends 10 pixels above the bottom: the zone reaches the edge
    auto& b = adv::MessageButtons();
    ProcessSettings().MsgBtnAutoHide = 1;
    b.show_progress = 0.0;
    // The cursor is outside the zone, so a hidden bar stays at 0 and does not slide below it.
    adv::UpdateButtonBarSlide({640, 300}, 0.1);
    EXPECT_EQ(b.show_progress, 0.0);
    // The zone reaches 16 pixels past the bar, from 674 above it. Below, the bar ends at 710 but
    // the zone runs to 736, so a cursor at the very edge of the screen still holds the bar open.
    EXPECT_EQ(b.zone.top, 690 - 16);
    EXPECT_EQ(b.zone.bottom, 720 + 16);
    // y = 674 is the zone's first row and counts as inside. The full slide takes 0.2 seconds, so
    // 0.1 seconds bring it to 0.5.
    adv::UpdateButtonBarSlide({640, 690 - 16}, 0.1);
    EXPECT_DOUBLE_EQ(b.show_progress, 0.5);
    // A half-shown bar ignores the cursor.
    EXPECT_EQ(adv::UpdateButtonHover(centre_of(2), true, true), adv::no_message_button);
    // y = 735 is still inside. The step is worth 0.15 / 0.2 = 0.75, and 0.5 + 0.75 is cut to 1.
    adv::UpdateButtonBarSlide({640, 735}, 0.15);
    EXPECT_EQ(b.show_progress, 1.0);
    EXPECT_EQ(adv::UpdateButtonHover(centre_of(2), true, true), 2);
    // One pixel above the zone the bar starts to leave: 1 - 0.1 / 0.2 = 0.5. The next step would
    // take it to -0.5 and is cut to 0.
    adv::UpdateButtonBarSlide({640, 690 - 17}, 0.1);
    EXPECT_DOUBLE_EQ(b.show_progress, 0.5);
    adv::UpdateButtonBarSlide({640, 300}, 0.2);
    EXPECT_EQ(b.show_progress, 0.0);

    // Without auto-hide the bar is shown at once and stays.
    ProcessSettings().MsgBtnAutoHide = 0;
    // As a slide, 0.01 seconds would give only 0.05; reaching 1 here shows that the bar jumps.
    adv::UpdateButtonBarSlide({640, 300}, 0.01);
    EXPECT_EQ(b.show_progress, 1.0);
    adv::UpdateButtonBarSlide({640, 300}, 1.0);
    EXPECT_EQ(b.show_progress, 1.0);
}

TEST_F(MessageButtonsTest, ArrowKeysWalkTheBarAndWrapAroundWithAWarp) {
    lay_bar();
    // With this setting a step to the neighbour is a glide, while the wrap from one end to the
    // other is still a jump.
    ProcessSettings().CursorAutoMove = 1;
    struct row_t {
        int from;
        std::uint8_t key;
        int to;
        bool warp;
    } rows[] = {
        {3, platform::input::vk::right, 4, false},
        {3, platform::input::vk::left, 2, false},
        {7, platform::input::vk::right, 0, true},
        {0, platform::input::vk::left, 7, true},
    };
    for (const row_t& row : rows) {
        release_keys();
        key(row.key);
        cursor_ = centre_of(row.from);
        warps_ = 0;
        // Clears the target left by the previous row, so that a key which does nothing cannot pass
        // on an old value.
        CursorAutoMove.target_x = CursorAutoMove.target_y = -1;
        bool handled = false, inside = true;
        adv::HandleMessageButtonInput(cursor_, 0.016, handled, inside);
        EXPECT_TRUE(handled) << row.from;
        // A glide has only set its target after this one step: from 3 to 4 the target is (320,
        // 700) while cursor_ is still at 270. A wrap has already moved cursor_, from 470 to 120
        // for button 7 to 0.
        const button_point_t at = row.warp ? cursor_ : button_point_t{CursorAutoMove.target_x, CursorAutoMove.target_y};
        EXPECT_EQ(at, centre_of(row.to)) << row.from;
        EXPECT_EQ(warps_, row.warp ? 1 : 0) << row.from;
    }
}

TEST_F(MessageButtonsTest, EnterRunsTheHoveredButtonAndTakesTheCursorOffTheBar) {
    lay_bar();
    cursor_ = centre_of(button::save);
    key(platform::input::vk::return_);
    bool handled = false, inside = true;
    adv::HandleMessageButtonInput(cursor_, 0.016, handled, inside);
    EXPECT_TRUE(handled);
    EXPECT_EQ(sounds_, (std::vector<std::u16string>{u"se004", u"se001"}));  // the hover, then the command
    // The cursor leaves straight upwards: x is kept and y becomes 690 - 24 = 666.
    EXPECT_EQ(cursor_, (button_point_t{centre_of(button::save).x, 690 - 24}));
    // A disabled button refuses and the cursor stays.
    release_keys();
    sounds_.clear();
    cursor_ = centre_of(button::quick_load);
    key(platform::input::vk::return_);
    handled = false;
    adv::HandleMessageButtonInput(cursor_, 0.016, handled, inside);
    // A refused key still counts as handled, so the caller does not use the same Enter for
    // something else.
    EXPECT_TRUE(handled);
    EXPECT_EQ(sounds_, std::vector<std::u16string>{u"se003"});
    EXPECT_EQ(cursor_, centre_of(button::quick_load));
}

TEST_F(MessageButtonsTest, AClickRunsOnlyWhenReleasedOverThePressedButton) {
    lay_bar();
    auto& b = adv::MessageButtons();
    bool handled = false, inside = true;
    // Press on SAVE, move off, release elsewhere: nothing runs.
    mouse(true, false);
    adv::HandleMessageButtonInput(centre_of(button::save), 0.016, handled, inside);
    EXPECT_EQ(b.pressed, button::save);
    EXPECT_EQ(b.states[button::save], adv::button_pressed);
    mouse(true, true);
    handled = false;
    adv::HandleMessageButtonInput({640, 300}, 0.016, handled, inside);
    // The cursor is off the bar, yet the step is handled: a press that began on a button keeps the
    // mouse until it is released.
    EXPECT_TRUE(handled);
    mouse(false, true);
    handled = false;
    sounds_.clear();
    adv::HandleMessageButtonInput({640, 300}, 0.016, handled, inside);
    EXPECT_EQ(b.pressed, adv::no_message_button);
    EXPECT_TRUE(sounds_.empty());
    // Press and release over QSAVE: the quick save runs.
    mouse(true, false);
    adv::HandleMessageButtonInput(centre_of(button::quick_save), 0.016, handled, inside);
    mouse(false, true);
    handled = false;
    adv::HandleMessageButtonInput(centre_of(button::quick_save), 0.016, handled, inside);
    EXPECT_TRUE(handled);
    // Exactly one entry: neither the press alone nor the abandoned click on SAVE has sent a
    // command.
    EXPECT_EQ(menus_->commands, std::vector<std::uint32_t>{40400});
    EXPECT_EQ(b.states[button::quick_save], adv::button_normal);
    // A press on a disabled button is refused at once.
    sounds_.clear();
    mouse(true, false);
    handled = false;
    // No release is needed here: the refusal is sounded in the step of the press.
    adv::HandleMessageButtonInput(centre_of(button::quick_load), 0.016, handled, inside);
    EXPECT_TRUE(handled);
    EXPECT_EQ(sounds_, std::vector<std::u16string>{u"se003"});
}

TEST_F(MessageButtonsTest, EscapePointLeavesTheBarOnItsOpenSide) {
    lay_bar();
    button_point_t out;
    // A point outside the bar needs no way out, so the call answers false.
    EXPECT_FALSE(adv::FindButtonEscapePoint(out, {640, 300}));
    ASSERT_TRUE(adv::FindButtonEscapePoint(out, centre_of(1)));
    // For button 1 at (170, 700) the way out is (170, 666), towards the middle of the screen and
    // away from the bottom edge.
    EXPECT_EQ(out, (button_point_t{centre_of(1).x, 690 - 24}));
    bool inside = false;
    // With gliding off the cursor is set at once, so cursor_ can be compared right after the call.
    ProcessSettings().CursorAutoMove = 0;
    EXPECT_TRUE(adv::MoveCursorOffButtons(centre_of(1), inside));
    EXPECT_EQ(cursor_, out);
    EXPECT_TRUE(inside);
}

// The sample game's frame sprite through the real device: the eight clones,
// their looks, and the bar measured from the drawn buttons.
class MessageButtonsSampleTest : public SceneTest {
protected:
    // The window records and joins are reset while the scene still stands; the base class takes it
    // down last.
    void TearDown() override {
        adv::ResetMessageWindows(false);
        adv::ResetScenarioJoins();
        SceneTest::TearDown();
    }
};

TEST_F(MessageButtonsSampleTest, TheFrameBringsEightMeasuredButtonsAlong) {
    reset_message_world();
    mount_demo_archive(home_);
    auto& w = adv::MessageWindows().windows[0];
    w.sprite_name = u"message";
    auto& b = adv::MessageButtons();
    // The states are written directly, before the frame is prepared, so that each of the three
    // looks has to be derived from the stored values when the clones are made.
    b.states[button::log] = adv::button_hover;
    b.enabled[button::quick_load] = 0;
    b.show_progress = 1.0;
    ASSERT_TRUE(adv::PrepareMessageFrame());
    // A missing sprite ends the test here, because the checks below read through these pointers.
    for (int i = 0; i < adv::message_button_count; ++i) ASSERT_TRUE(b.sprites[i]) << i;
    EXPECT_EQ(b.sprites[button::skip]->animation_name, "SKIP_ENABLE");
    EXPECT_EQ(b.sprites[button::log]->animation_name, "LOG_OVER");
    EXPECT_EQ(b.sprites[button::quick_load]->animation_name, "QLOAD_DISABLE");
    // The plates stand in a row at the window's lower right: a bottom bar.
    button_rect_t r;
    ASSERT_TRUE(adv::GetButtonRect(0, r, false));
    EXPECT_EQ(r.right - r.left, 40);
    EXPECT_EQ(r.bottom - r.top, 20);
    const button_rect_t bar = adv::GetButtonBarRect(false);
    // Seven steps of 50 and the last plate's 40 make 390, the same layout that lay_bar writes by
    // hand for the other tests.
    EXPECT_EQ(bar.right - bar.left, 7 * 50 + 40);
    EXPECT_EQ(adv::GetButtonBarSide(), adv::bar_side::bottom);
    // Here the divider is measured from the window's text position, where the tests above simply
    // set it to 600.
    EXPECT_EQ(b.side_divider, w.text_top + 39);
    // A new frame lets go of the buttons; their states stay.
    adv::SetMessageFrame("message", "", true);
    for (int i = 0; i < adv::message_button_count; ++i) EXPECT_FALSE(b.sprites[i]) << i;
    // The state belongs to the button's place in the bar and not to its sprite, so it survives the
    // change of frame.
    EXPECT_EQ(b.states[button::log], adv::button_hover);
}

}  // namespace
