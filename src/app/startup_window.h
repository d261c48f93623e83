// The dialogs start-up shows before the main window exists (the notice
// after an unclean end, the language choice, the start-up dialog) come in a
// small window of their own, closed again before the main window opens: it
// has its own GL context and, while a person answers, its own ImGui overlay
// with the same dialog presenters that later draw over the main window.
//
// Who answers:
//   - a person, where a display can show the window and the run is not a
//     counted or scripted one: the window is sized to the dialog, centred on
//     the primary display, titled with the dialog's caption and shown while
//     the presenters draw the dialog in it; a dialog or box opened from it
//     comes in the same window, grown to hold both while it is open;
//     closing the window cancels the dialog (dialog_result::cancel);
//   - nobody (headless, counted runs): the dialog still runs in the window
//     (its owner), hidden, with the unattended answers of RunModalDialog
//     (init, answer, destroy).
// A presenter installed before (a test's own) is left alone and gets the
// dialog with the start-up window as its owner either way.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dialog_model.h"
#include "platform/window.h"

namespace shell {

// The class of the start-up window: one at a time, apart from the main
// window's class so that the single-instance check never sees it.
inline constexpr const char* startup_window_class = "halvorine_1_startup";

enum class startup_answer_t {
    person,      // drawn for a person to answer
    unattended,  // nobody can answer: the unattended answers
};

class startup_window_t {
public:
    // Makes the window, hidden, with its own GL context. Null with a
    // readable reason when no window can be made (no video, or a start-up
    // window already open).
    static std::unique_ptr<startup_window_t> open(std::string& error);
    // Removes what the window installed and closes it; its overlay goes
    // with it.
    ~startup_window_t();
    startup_window_t(const startup_window_t&) = delete;
    startup_window_t& operator=(const startup_window_t&) = delete;

    platform::window::window_t& window() { return *window_; }

    // Runs the resource's dialog modally (RunModalDialog with the procedure
    // installed for it) with this window as its owner, answered as `how`
    // says, and returns its result. For a person, when no presenter is
    // installed, the dialog presenters are installed over this window for
    // the dialog's time and removed afterwards; where they cannot start
    // (the reason is logged) the unattended answers answer. The window is
    // hidden again when the call returns.
    std::intptr_t run(std::int32_t resource, std::intptr_t argument, startup_answer_t how);

private:
    startup_window_t() = default;
    // Sizes, titles and shows the window for the dialog; for a dialog
    // opened from the one shown, the window only grows.
    void fit(const platform::dialog_t& dialog);
    // Centres the window on the primary display with the client size.
    void place(platform::window::point_t size);

    std::unique_ptr<platform::window::window_t> window_;
};

// The window's client size for a dialog: the box the presenter draws for
// it at the DPI scale (DialogBoxSize) with a margin around it; a dialog
// without a rectangle (its controls flow) gets default_startup_window_size.
// At most the bounds given (the display's), at least 1 by 1.
inline constexpr platform::window::point_t default_startup_window_size{640, 480};
platform::window::point_t StartupWindowSize(const platform::dialog_t& dialog, float dpi_scale,
                                            platform::window::point_t bounds);

// Opens a start-up window, runs the dialog in it and closes it before it
// returns. Where no window can be made the reason is logged with the
// resource and the dialog runs without owner (the installed presenter or
// the unattended answers).
std::intptr_t RunStartupDialog(std::int32_t resource, std::intptr_t argument, startup_answer_t how);

}  // namespace shell
