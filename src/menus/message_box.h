// In-game message boxes: the questions and notices of play (overwrite this
// slot?, return to the title?, saved, failed) as top-level menus whose grid
// menu lists the text lines and then the buttons. A box takes the flags of
// the system's message box (the button set in the low four bits, the
// default button in bits 8 to 11) and answers with its result numbers
// (shell::dialog_result: OK 1, Cancel 2, Abort 3, Retry 4, Ignore 5, Yes 6,
// No 7, Try Again 10, Continue 11) through a completion callback. While the
// shell is closing no menu can be shown, so a box asks through the shell's
// own message box instead.
//
// Main thread only, like every top-level menu.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "menus/toplevel.h"
#include "platform/window.h"

namespace menus {

// Flags a box takes beside the system's message-box flags.
namespace mb_flag {
// No "se002" when the box answers Cancel or No.
inline constexpr std::uint32_t silent = 0x10000000;
// The button set (shell::mb::type_mask of the flags).
inline constexpr std::uint32_t button_set_mask = 0xF;
// The default button: 0x100 the second, 0x200 the third, 0x300 the fourth.
inline constexpr std::uint32_t default_button_mask = 0xF00;
}  // namespace mb_flag

// The shell's answer has come back to a box that asked through the shell's
// own message box (WM_USER + 86).
inline constexpr std::uint32_t message_box_returned = platform::window::wm::user + 86;

class messagebox_t : public toplevel_menu_ex {
public:
    // The box's answer; called once, after the box has left the stack. A
    // box closed by someone else (CloseToplevelMenus, CloseAllToplevelMenus)
    // never calls it.
    using completion_t = std::function<void(std::int32_t result)>;

    // Builds the box; the creator pushes it on the top-level stack (see
    // OpenMessageBox). A null text shows one blank line; the caption is
    // shown only by the shell's message box (null: "Information"). In the
    // text, CR and LF end lines, empty lines vanish, and a '+' at the start
    // of a line centres it. An empty completion just closes the box.
    messagebox_t(bool member, const char16_t* text, const char16_t* caption, std::uint32_t flags,
                 completion_t completion);
    ~messagebox_t() override;

    // Ends the box with the result (nothing once the box has left the
    // stack, finished or closed by someone else): the input is re-sampled and the queued
    // keys and clicks dropped, "se002" sounds for Cancel and No unless the
    // box is silent, the box leaves the stack, and the completion runs. The
    // current menu episode is held through the call, so that a box the
    // completion opens joins it even when this box was the last menu.
    void MessageBoxFinish(std::int32_t result);

    // A decision answers the decided button's result; a cancel answers No
    // where the set has No, else Cancel where it has Cancel, else nothing.
    // A notice (no buttons) answers 1 to either.
    void OnDecide(menu2::CMenu2& menu, bool decided, const menu2::Grid* cell, bool by_mouse) override;
    // The frame update (WM_USER + 80) reads the button letters and Space;
    // message_box_returned finishes a box that asked through the shell.
    // Both consume the message when they finish the box; everything else
    // passes.
    bool WndProc(platform::window::window_t* window, std::uint32_t message, platform::window::wparam_t wparam,
                 platform::window::lparam_t lparam) override;

    bool notice_only() const { return notice_only_; }
    bool silent() const { return silent_; }
    bool system_box() const { return system_box_; }
    std::int32_t system_result() const { return system_result_; }

private:
    // Asks through the shell's message box (while the shell is closing).
    void AskShell(const char16_t* text, const char16_t* caption, std::uint32_t flags);
    // Fills the widget with the lines and the buttons of the set.
    void BuildMenu(const char16_t* text, std::uint32_t flags);
    // The frame's key reading; true when it finished the box.
    bool ReadKeys();
    // Still on the top-level stack: neither finished nor closed by others.
    bool IsOpen() const;

    completion_t completion_;
    std::int32_t system_result_ = 0;
    bool notice_only_ = false;
    bool silent_ = false;
    bool system_box_ = false;
    bool cancel_answers_cancel_ = false;
    bool cancel_answers_no_ = false;
    std::int32_t pressed_row_ = -1;  // the cursor row when Space went down
};

// The quit question: a box of its own type so that IsQuitBoxOpen finds it.
class end_messagebox_t : public messagebox_t {
public:
    using messagebox_t::messagebox_t;
};

// Makes a box (an end_messagebox_t when quit is set) and pushes it at the
// front of the top-level stack; the stack owns it from then on.
std::shared_ptr<messagebox_t> OpenMessageBox(bool member, const char16_t* text, const char16_t* caption,
                                             std::uint32_t flags, messagebox_t::completion_t completion,
                                             bool quit = false);

// True while the quit question is on the top-level stack.
bool IsQuitBoxOpen();
// True while any in-game message box is on the top-level stack.
bool IsMessageBoxOpen();

}  // namespace menus
