/*
 * Tests the menus that are drawn over the game: their labels, the room the bar takes, popups,
 * clicks on the bar and a popup opened from a dialog. A menu's loop returns only when the menu
 * closes, so a test cannot act from outside. Instead it installs a step with each_frame, which
 * runs inside the loop after a frame and posts mouse and key messages. The step looks up an item's
 * place with MenuItemRect and waits while there is none. The outcome is read after the loop,
 * together with the frame count, which shows whether the loop ended by itself.
 */
#include "app/menu_presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "app/dialog_presenter.h"
#include "app/shell_fixture.h"
#include "app/window_proc.h"
#include "platform/input.h"
#include "platform/input_inject.h"
#include "platform/window_menu_bar.h"

namespace {

namespace win = platform::window;
namespace vk = platform::input::vk;

TEST(MenuPresenterLabels, AccessKeysAreDroppedAndTheKeyStandsApart) {
    struct case_t {
        std::u16string_view text;
        const char* label;
        const char* shortcut;
    };
    // A single & marks the access key and is dropped, even at the end of the text; && gives one
    // real &. What follows the tab becomes the shortcut.
    const case_t cases[] = {
        {u"&File", "File", ""},
        {u"E&xit\tAlt+F4", "Exit", "Alt+F4"},
        {u"Fish && Chips", "Fish & Chips", ""},
        {u"Switch Screen &Mode(F)\tAlt+Enter", "Switch Screen Mode(F)", "Alt+Enter"},
        {u"\u8a2d\u5b9a(&S)...", "\u8a2d\u5b9a(S)...", ""},
        {u"", "", ""},
        {u"Trailing&", "Trailing", ""},
    };
    for (const case_t& c : cases) {
        const shell::menu_item_label_t got = shell::MenuItemLabel(c.text);
        EXPECT_EQ(got.label, c.label);
        EXPECT_EQ(got.shortcut, c.shortcut);
    }
    // The padding counts twice, above and below the text.
    EXPECT_EQ(shell::MenuBarHeightFor(12.0f), 12 + 2 * shell::menu_bar_padding);
}

class MenuPresenterTest : public ShellTest {
protected:
    // The window needs its menu before the menu presenter is installed. What the set-up left in
    // the queue is worked off last, so that a test starts with its own messages.
    void SetUp() override {
        ShellTest::SetUp();
        open_device();
        shell::ApplyWindowMode(0);
        ASSERT_TRUE(window_->menu());
        ASSERT_TRUE(shell::InstallDialogPresenter(*window_));
        ASSERT_TRUE(shell::InstallMenuPresenter(*window_));
        drain();
    }
    void TearDown() override {
        // The hook goes first, because its step refers to local variables of a test that has
        // already ended.
        shell::SetModalFrameHook({});
        shell::RemoveMenuPresenter();
        shell::RemoveDialogPresenter();
        owner_.reset();
        ShellTest::TearDown();
    }

    // Runs `step` after each frame of a menu's loop with the frame's number
    // (from 1); frames are capped so that a fault ends the test.
    void each_frame(std::function<void(int frame)> step) {
        frames_ = 0;
        shell::SetModalFrameHook([this, step] {
            // Past frame 60 a quit message ends the loop. The count is then above the cap, so the
            // tests' check against frame_cap fails instead of the run hanging.
            if (++frames_ > frame_cap) {
                win::post_quit_message(0);
                return;
            }
            step(frames_);
        });
    }

    void post(std::uint32_t message, win::wparam_t wparam, win::lparam_t lparam = 0) {
        // Posted and not sent: the message waits in the queue until the running loop takes it.
        win::post_message(window_.get(), message, wparam, lparam);
    }
    static win::lparam_t centre(const win::rect_t& r) {
        return win::make_point_lparam((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // A click in the client area (two frames: press, then release).
    void press(const win::rect_t& r) {
        // The move comes before the button, so that the pointer is already over the item when it
        // is pressed.
        post(win::wm::mousemove, 0, centre(r));
        post(win::wm::lbuttondown, win::mk::lbutton, centre(r));
    }
    void release(const win::rect_t& r) { post(win::wm::lbuttonup, 0, centre(r)); }

    // A window that records the menus it is told of.
    void make_owner() {
        win::create_params_t params;
        params.class_name = "menu_presenter_test_owner";
        params.rect = {0, 0, 64, 64};
        params.procedure = [this](win::window_t&, std::uint32_t message, win::wparam_t wparam, win::lparam_t) {
            // The message carries the menu about to open in wparam. Recording the pointers in
            // order lets a test check which menus opened, and which came first.
            if (message == win::wm::initmenupopup) opened_.push_back(reinterpret_cast<const platform::menu_t*>(wparam));
            return win::lresult_t{0};
        };
        std::string error;
        owner_ = win::window_t::create(params, error);
        ASSERT_TRUE(owner_) << error;
    }

    static constexpr int frame_cap = 60;
    int frames_ = 0;
    std::unique_ptr<win::window_t> owner_;
    std::vector<const platform::menu_t*> opened_;
};

TEST_F(MenuPresenterTest, TheBarTakesItsOwnRoomAboveTheClientArea) {
    const int bar = shell::MenuBarHeight();
    ASSERT_GT(bar, 0);
    EXPECT_EQ(win::menu_bar_height(*window_), bar);
    // The bar must not eat into the picture: the client area stays 720 high and the window grows
    // by the bar.
    EXPECT_EQ(window_->client_rect().height(), 720);
    EXPECT_EQ(window_->window_rect().height(), 720 + bar);
    EXPECT_EQ(window_->drawable_height(), 720);
    // The window mode's size keeps that room.
    shell::FitWindowToMonitor(0);
    EXPECT_EQ(window_->window_rect().height(), 720 + bar);

    // The pointer below the bar is in client coordinates; over it, it is
    // the non-client area.
    drain();
    ASSERT_TRUE(platform::input_inject::push_mouse_move(*window_, 30, 40));
    // Two pixels above the client area, which puts the pointer on the bar.
    ASSERT_TRUE(platform::input_inject::push_mouse_move(*window_, 30, -2));
    std::vector<win::message_t> seen;
    win::message_t m;
    while (win::peek_message(m, true))
        if (m.message == win::wm::mousemove || m.message == win::wm::ncmousemove) seen.push_back(m);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, win::wm::mousemove);
    EXPECT_EQ(win::point_y(seen[0].lparam), 40);
    EXPECT_EQ(seen[1].message, win::wm::ncmousemove);
    EXPECT_EQ(seen[1].wparam, win::ht::menu);
    // Non-client messages carry screen coordinates. The client area starts at the window's top
    // plus the bar, so a client y of -2 becomes top + bar - 2.
    EXPECT_EQ(win::point_y(seen[1].lparam), window_->window_rect().top + bar - 2);

    // Without a menu (fullscreen) there is no bar; the presenter gone, the
    // window gives the room back.
    const auto menu = window_->menu();
    window_->set_menu(nullptr);
    EXPECT_EQ(win::menu_bar_height(*window_), 0);
    // The window keeps its outer height when the menu goes, so the client area takes over the
    // bar's share.
    EXPECT_EQ(window_->client_rect().height(), 720 + bar);
    window_->set_menu(menu);
    shell::RemoveMenuPresenter();
    EXPECT_EQ(shell::MenuBarHeight(), 0);
    // Here it is the window that shrinks, while the client area is back at 720.
    EXPECT_EQ(window_->window_rect().height(), 720);
    EXPECT_EQ(window_->client_rect().height(), 720);
}

// A popup of the shape the game tracks: an item, a grayed one, and a
// submenu.
struct popup_fixture_t {
    // The separator counts as a position, so the items are 0 Alpha, 1 Beta and 3 More, with Gamma
    // at 0 in the submenu. The tests look up rectangles by these positions.
    std::shared_ptr<platform::menu_t> menu = std::make_shared<platform::menu_t>();
    std::shared_ptr<platform::menu_t> more = std::make_shared<platform::menu_t>();
    popup_fixture_t() {
        menu->append_command(u"&Alpha", 101);
        menu->append_command(u"&Beta", 102, platform::mf::grayed);
        menu->append_separator();
        menu->append_popup(u"&More", more);
        more->append_command(u"&Gamma\tCtrl+G", 103, platform::mf::checked);
    }
};

TEST_F(MenuPresenterTest, APopupAnswersTheChosenCommandAndTellsItsOwnerWhatOpens) {
    make_owner();
    // alpha_tap: pressed and let go within one frame, as a touchpad taps.
    enum class act_t { alpha, alpha_tap, grayed_then_escape, submenu, outside };
    struct case_t {
        act_t act;
        std::uint32_t expected;
    };
    // The answer is the identifier of the chosen command, or 0 when the menu closes without a
    // choice.
    for (const case_t c : {case_t{act_t::alpha, 101}, case_t{act_t::alpha_tap, 101},
                           case_t{act_t::grayed_then_escape, 0}, case_t{act_t::submenu, 103},
                           case_t{act_t::outside, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.act));
        popup_fixture_t f;
        opened_.clear();
        // Frames count from 1, so a pressed_at of 0 means that nothing has been pressed yet.
        int pressed_at = 0, gamma_frames = 0;
        each_frame([&](int frame) {
            const auto alpha = shell::MenuItemRect(*f.menu, 0), beta = shell::MenuItemRect(*f.menu, 1),
                       more = shell::MenuItemRect(*f.menu, 3), gamma = shell::MenuItemRect(*f.more, 0);
            // The first frame is left out, and after it the step waits until the popup has a place
            // on the screen.
            if (frame < 2 || !alpha) return;
            switch (c.act) {
                case act_t::alpha:
                    // The press and the release go out in different frames, as with a slow click.
                    if (!pressed_at) press(*alpha), pressed_at = frame;
                    else release(*alpha);
                    break;
                case act_t::alpha_tap:
                    // Both messages are queued in one frame, so the loop meets them without
                    // drawing in between.
                    if (!pressed_at) press(*alpha), release(*alpha), pressed_at = frame;
                    break;
                case act_t::grayed_then_escape:
                    // The grayed item is pressed and, one frame later, released. Two frames after
                    // that Escape closes the menu, so the answer must be 0.
                    if (!pressed_at) press(*beta), pressed_at = frame;
                    else if (frame == pressed_at + 1) release(*beta);
                    else if (frame == pressed_at + 3) post(win::wm::keydown, vk::escape);
                    break;
                case act_t::submenu:
                    // A menu that just opened finds its place in its second frame.
                    if (gamma) ++gamma_frames;
                    // The pointer rests on More until the submenu has been seen for two frames,
                    // and only then is Gamma pressed.
                    if (gamma_frames < 2) post(win::wm::mousemove, 0, centre(*more));
                    else if (!pressed_at) press(*gamma), pressed_at = frame;
                    else release(*gamma);
                    break;
                case act_t::outside:
                    // The centre is (601, 601), well away from the popup opened at (100, 100), so
                    // the click dismisses it.
                    if (!pressed_at) press({600, 600, 602, 602}), pressed_at = frame;
                    else release({600, 600, 602, 602});
                    break;
            }
        });
        // Returns only when the menu has closed; the step above does its work during this call.
        const std::uint32_t chosen = shell::TrackPopupMenu(*f.menu, owner_.get(), {100, 100});
        EXPECT_EQ(chosen, c.expected);
        EXPECT_LT(frames_, frame_cap) << "the loop did not end by itself";
        ASSERT_FALSE(opened_.empty());
        EXPECT_EQ(opened_.front(), f.menu.get()) << "the popup itself is readied first";
        const bool more_opened = std::find(opened_.begin(), opened_.end(), f.more.get()) != opened_.end();
        EXPECT_EQ(more_opened, c.act == act_t::submenu);
        EXPECT_EQ(std::count(opened_.begin(), opened_.end(), f.menu.get()), 1) << "readied once while it stays open";
        // A popup's choice is answered, not posted.
        win::message_t m;
        while (win::peek_message(m, true)) EXPECT_NE(m.message, win::wm::command);
    }
}

TEST_F(MenuPresenterTest, AClickOnTheBarRunsTheMenuLoopAndPostsTheChoice) {
    shell::shell_state_t& s = shell::Shell();
    // Starts from a value other than the expected 3, so that the check at the end proves a change.
    ProcessSettings().CaptureFormat = 1;
    // The bar is drawn after each present: its items have their places.
    shell::DrawFrameNow(false);
    platform::menu_t& bar_menu = *s.window_menu;
    // Menus are addressed by position: the third entry of the bar, and in it the sixth entry,
    // which holds the image formats.
    platform::menu_t* screen = bar_menu.sub_menu(2);
    ASSERT_TRUE(screen);
    platform::menu_t* formats = screen->sub_menu(5);
    ASSERT_TRUE(formats);
    const auto screen_item = shell::MenuItemRect(bar_menu, 2);
    ASSERT_TRUE(screen_item);
    EXPECT_LT(screen_item->bottom, 1) << "the bar lies above the client area";

    std::vector<std::int32_t> pause_seen;
    int pressed_at = 0, png_frames = 0;
    each_frame([&](int frame) {
        // Sampled inside the loop, because the pause is over by the time the test can look again.
        pause_seen.push_back(s.pause);
        const auto image_format = shell::MenuItemRect(*screen, 5), png = shell::MenuItemRect(*formats, 1);
        if (frame == 1) {
            // The press that opened the menu ends over the bar.
            const win::rect_t r = window_->window_rect();
            // Non-client messages take screen coordinates, so the window's corner is added: x is
            // the middle of the item and y the middle of the bar. This release must leave the menu
            // open, as the step still needs it.
            post(win::wm::nclbuttonup, win::ht::menu,
                 win::make_point_lparam(r.left + (screen_item->left + screen_item->right) / 2,
                                        r.top + win::menu_bar_height(*window_) / 2));
            return;
        }
        // The Screen menu is not placed yet, so there is nothing to point at.
        if (!image_format) return;
        // A menu that just opened finds its place in its second frame.
        if (png) ++png_frames;
        if (png_frames < 2) post(win::wm::mousemove, 0, centre(*image_format));
        else if (!pressed_at) press(*png), pressed_at = frame;
        else release(*png);
    });
    const win::rect_t r = window_->window_rect();
    post(win::wm::nclbuttondown, win::ht::menu,
         win::make_point_lparam(r.left + (screen_item->left + screen_item->right) / 2,
                                r.top + win::menu_bar_height(*window_) / 2));
    // Handling the queued press enters the menu loop, so this call comes back only after the
    // choice has been made and the menu closed.
    drain();
    EXPECT_LT(frames_, frame_cap) << "the loop did not end by itself";
    ASSERT_FALSE(pause_seen.empty());
    EXPECT_EQ(pause_seen.front(), 1) << "the menu loop pauses the game";
    EXPECT_EQ(s.pause, 0) << "and its end resumes it";
    // The window readied the Screen menu (its switch item's text) and took
    // the PNG command.
    const platform::menu_item_t* mode = bar_menu.find_command(41004);
    ASSERT_TRUE(mode);
    EXPECT_NE(mode->text.find(u"\tAlt+Enter"), std::u16string::npos);
    // A text that differs from the template shows that the item was brought up to date when its
    // menu opened.
    EXPECT_NE(mode->text, u"Switch Screen &Mode(F)\tAlt+Enter") << "still the template's text";
    EXPECT_EQ(ProcessSettings().CaptureFormat, 3u);
}

TEST_F(MenuPresenterTest, EscapeOrADialogsLoopLeaveTheBarWithoutAChoice) {
    shell::shell_state_t& s = shell::Shell();
    shell::DrawFrameNow(false);
    const auto file_item = shell::MenuItemRect(*s.window_menu, 0);
    ASSERT_TRUE(file_item);
    const win::rect_t r = window_->window_rect();
    const win::lparam_t on_file =
        win::make_point_lparam(r.left + (file_item->left + file_item->right) / 2, r.top + win::menu_bar_height(*window_) / 2);

    int entered = 0;
    each_frame([&](int frame) {
        // Keeps the number of the last frame; 0 means that no menu loop ran.
        entered = frame;
        if (frame == 2) post(win::wm::keydown, vk::escape);
    });
    post(win::wm::nclbuttondown, win::ht::menu, on_file);
    drain();
    EXPECT_GE(entered, 2);
    EXPECT_LT(frames_, frame_cap);
    EXPECT_EQ(s.pause, 0);
    EXPECT_FALSE(window_->destroyed()) << "no command was chosen";

    // While another loop holds the overlay (a dialog over the game), the
    // bar takes no clicks.
    entered = 0;
    // An empty overlay function stands in for the dialog's loop. The step is still installed, so a
    // menu that opened in spite of it would set entered again.
    shell::GetD3DApplication()->device->set_present_overlay([](int, int) {});
    post(win::wm::nclbuttondown, win::ht::menu, on_file);
    drain();
    // Taken out before the check, so that the overlay is free again whatever the result.
    shell::GetD3DApplication()->device->set_present_overlay({});
    EXPECT_EQ(entered, 0);
}

// A page's drop-down button: its procedure tracks a popup while the
// dialog's loop runs, and the dialog stays beneath the menu.
constexpr std::int32_t drop_id = 1276;
const platform::control_template_t drop_controls[] = {
    {drop_id, platform::window_class::button, u"Adapter", platform::bs::pushbutton | platform::ws::visible,
     {7, 7, 60, 14}},
};
const platform::dialog_template_t drop_template{902, platform::ws::popup | platform::ws::caption | platform::ws::visible,
                                               u"Drop", u"", 9.0f, {0, 0, 160, 80}, drop_controls};

TEST_F(MenuPresenterTest, APopupFromADialogsButtonAnswersItsProcedure) {
    popup_fixture_t f;
    std::uint32_t chosen = 0;
    auto dialog = platform::build_dialog(drop_template);
    dialog->set_procedure([&](platform::dialog_t& d, std::uint32_t message, platform::wparam_t wparam,
                              platform::lparam_t) -> std::intptr_t {
        // Reacts only to a command from the button and returns 0 for the rest, which marks it as
        // not handled.
        if (message != platform::dm::command || platform::low_word(wparam) != drop_id) return 0;
        const auto r = shell::DialogControlRect(*d.item(drop_id));
        // The menu's loop runs inside the dialog's procedure, so the dialog waits here for the
        // choice. The popup hangs from the button's lower left corner.
        chosen = shell::TrackPopupMenu(*f.menu, window_.get(), r ? win::point_t{r->left, r->bottom} : win::point_t{});
        // Ends the dialog with the chosen command, so its result and the popup's answer must
        // agree.
        d.end(static_cast<std::intptr_t>(chosen));
        return 1;
    });
    bool menu_shown = false;
    int pressed_at = 0, alpha_frames = 0;
    // The hook serves both loops, the dialog's and the menu's. The step therefore asks first
    // whether the menu is on the screen and otherwise works on the dialog's button.
    each_frame([&](int frame) {
        if (const auto alpha = shell::MenuItemRect(*f.menu, 0)) {
            menu_shown = true;
            // The first frame in which the item has a place is let pass, and the click starts with
            // the second.
            if (++alpha_frames < 2) return;
            if (!pressed_at) press(*alpha), pressed_at = frame;
            else release(*alpha);
            return;
        }
        const auto button = shell::DialogControlRect(*dialog->item(drop_id));
        // These two frames belong to the dialog's loop; the click on the button is what opens the
        // menu.
        if (frame == 2 && button) press(*button);
        if (frame == 3 && button) release(*button);
    });
    const std::intptr_t result = shell::PresentDialog({dialog->resource(), window_.get(), 0, dialog.get()});
    EXPECT_TRUE(menu_shown);
    EXPECT_EQ(chosen, 101u);
    EXPECT_EQ(result, 101);
    EXPECT_LT(frames_, frame_cap);
}

TEST_F(MenuPresenterTest, AQuitDismissesTheMenuAndWaitsForTheGamesLoop) {
    popup_fixture_t f;
    each_frame([&](int frame) {
        // The exit code 4 serves to recognise this quit message again below.
        if (frame == 2) win::post_quit_message(4);
    });
    EXPECT_EQ(shell::TrackPopupMenu(*f.menu, window_.get(), {50, 50}), 0u);
    win::message_t m;
    // The menu's loop must leave the quit message, with its code, for the loop outside; if it were
    // used up here, the game would not learn that it has to end.
    ASSERT_TRUE(win::peek_message(m, true));
    EXPECT_EQ(m.message, win::wm::quit);
    EXPECT_EQ(m.wparam, 4u);
}

}  // namespace
