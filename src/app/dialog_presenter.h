// The dialogs and message boxes of the shell drawn with Dear ImGui over the
// main window, while the last game picture stays behind them: the presenter
// that RunModalDialog and ShowMessageBox hand their work to once it is
// installed (InstallDialogPresenter, at start-up for runs with a window).
//
// Loops nest (a message box asked from a dialog, a dialog opened from a
// page): every open box stays drawn, the innermost over the others, which
// take no input until it is gone. A dialog goes where it asked to
// (platform::dialog_t::move_to), kept inside the window, else in the
// middle; a dialog with a system menu has a close box (WM_CLOSE).
//
// A modal dialog's loop, one frame at a time until the dialog ends:
//   - the window's messages are taken from the queue: keys, characters and
//     the mouse go to the dialog (the game behind gets none), everything
//     else is dispatched as the game's own loop would (timers, posted
//     messages); Enter and Escape are the dialog's OK and Cancel, and a
//     key-down of the innermost dialog's accelerators its command;
//   - the dialog and its current pages are drawn, and what the person does
//     to a control is done through platform::dialog_input, which tells the
//     dialog's procedure, once the frame has ended (a procedure may open
//     another loop: a message box, a dialog); only typing is told at once,
//     so the box shows the procedure's answer to it, and a procedure must
//     open no loop on en::update;
//   - the game's picture is drawn again (DrawFrameNow, paused, so the game
//     does not move) and the dialog drawn over it before it is shown; the
//     device forgets its GL state after ImGui drew;
//   - the window timers of every open dialog move on by the time that
//     passed (not only the innermost's, as the innermost loop dispatches
//     the timer messages of all the program's windows), the
//     program's callback timers run, and the modal frame hook runs (scripted
//     runs count their frames and play their input through it).
// WM_QUIT, or the main window going away, makes the presenter give up: the
// quit is posted again for the game's loop and the dialog is answered with
// Cancel (dialog_result::cancel).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "app/modal_dialog.h"
#include "app/neighbour_services.h"
#include "platform/dialog_model.h"
#include "platform/font.h"
#include "platform/window.h"

namespace shell {

// ------------------------------------------------------------ dialog units

// A dialog font's base units in pixels (dialog_base_units_t, shared with
// the dialog services): the average width of the Latin letters and the line
// height of the face the font lookup chooses for the dialog font at the DPI
// scale (1 at 96 DPI). Without a face (no font installed) a font of
// default_base_units stands in.
inline constexpr dialog_base_units_t default_base_units{6, 13};
dialog_base_units_t DialogFontBaseUnits(const platform::dialog_font_t& font, float dpi_scale);
// The pixel height (em) of a dialog font of so many points at the scale.
float DialogFontPixels(const platform::dialog_font_t& font, float dpi_scale);

// A size in pixels.
struct pixel_size_t {
    std::int32_t width = 0, height = 0;
};
// The top-left corner of a dialog's window (of `window` size, with a client
// area of `client` size) for its position request, kept inside a display
// of `display` size; a dialog larger than the display lies at its
// top-left corner.
platform::window::point_t PlaceDialog(const platform::dialog_t::position_t& request, pixel_size_t window,
                                      pixel_size_t client, pixel_size_t display);
// The height of the caption the presenter draws over a dialog in its font:
// what a dialog placing itself counts as the small caption's height.
std::int32_t DialogCaptionHeight(const platform::dialog_font_t& font, float dpi_scale);
// The size of the box the presenter draws for a dialog with a rectangle:
// the rectangle in pixels with the box's padding around it and its caption
// (DialogCaptionHeight) when it has one; nothing for a dialog without a
// rectangle, whose box takes what its controls need.
std::optional<pixel_size_t> DialogBoxSize(const platform::dialog_t& dialog, float dpi_scale);
// The DPI scale of a window (its DPI / 96), 1 without one.
float WindowDpiScale(const platform::window::window_t* window);

// Pixel rectangle of a rectangle in dialog units: x and width × base x / 4,
// y and height × base y / 8, rounded to the nearest pixel.
platform::window::rect_t DialogUnitsToPixels(const platform::dialog_rect_t& rect, dialog_base_units_t units);

// ------------------------------------------------------------ balloons

// How long the pointer rests on a control before its balloon tooltip shows:
// the low 16 bits of BalloonTime, in milliseconds.
double BalloonDelaySeconds(std::uint32_t balloon_time);
// Whether a control's balloon shows after the pointer rested on it so long:
// from the delay on until the automatic pop delay (32767 ms) has passed
// too; never while BalloonEnable is 0. A press of the left button hides
// the balloon and starts the rest again. A disabled control shows none, as
// it gets no pointer moves.
bool BalloonDue(double rested_seconds, std::uint32_t balloon_enable, std::uint32_t balloon_time);

// ------------------------------------------------------------ font chooser

// The styles a font chooser offers for a family, without those that a
// pattern names (the language's UI text 214: an ECMAScript regular
// expression searched anywhere in the style's name; italic and oblique
// styles by default, as the message font is always upright).
class style_filter_t {
public:
    // Compiles the pattern once. A pattern that does not compile is logged
    // here, once, and then filters nothing; an empty pattern filters nothing.
    explicit style_filter_t(std::u16string_view pattern);
    bool usable() const { return compiled_.has_value(); }
    // Whether the style is among those left out.
    bool hides(std::u16string_view style) const;
    // The styles that are not left out, in their order.
    std::vector<platform::font::style_entry_t> filter(std::vector<platform::font::style_entry_t> styles) const;

private:
    std::optional<std::wregex> compiled_;
};
// The filter of the current language's UI text 214, made on first use and
// kept for the process.
const style_filter_t& MessageFontStyleFilter();

// What a font chooser is given and answers: a family (face name), its
// weight on the FW_* scale and whether it is italic.
struct font_choice_t {
    std::u16string face;
    std::int32_t weight = platform::font::FW_NORMAL;
    bool italic = false;
};
// Lets the person choose an installed scalable family and one of its
// styles (filtered by MessageFontStyleFilter), starting from `initial`;
// the choice, or nothing when the person cancels. Without an installed
// presenter nobody can choose: the chooser cancels and says so in the log.
std::optional<font_choice_t> ChooseFontDialog(platform::window::window_t* owner, const font_choice_t& initial);

// ------------------------------------------------------------ the presenter

// Runs after each frame of a modal loop (dialog, message box or chooser).
using modal_frame_hook_t = std::function<void()>;
void SetModalFrameHook(modal_frame_hook_t hook);
// The hook set now (the menus' loops run it too); empty when none.
const modal_frame_hook_t& ModalFrameHook();

// Makes the ImGui overlay over the window and installs the dialog, message
// box and font chooser presenters (ChooseFont then runs ChooseFontDialog).
// False (nothing installed, the unattended answers stay) when the overlay
// cannot start; the reason is logged.
[[nodiscard]] bool InstallDialogPresenter(platform::window::window_t& window);
// Removes the presenters and the overlay; nothing when not installed.
void RemoveDialogPresenter();
bool DialogPresenterInstalled();

// The modeless dialogs (CreateModelessDialog) are drawn over the running
// game at each of its presents, in the window's client pixels, while no
// modal or menu loop runs (a modal loop draws them below its boxes). They
// take the pointer where they lie: the game's loop offers each message
// first to ModelessDialogMessage, which answers true for one it took (a
// press, release or wheel over a box); moves are seen by both, and the keys
// stay the game's, as the dialogs are shown without activation.
bool ModelessDialogMessage(const platform::window::message_t& message);
// Whether modeless dialogs are drawn over the game now: their drawing holds
// the device's present overlay (the menu bar waits meanwhile, as it does
// for a modal dialog).
bool ModelessOverlayHeld();
// Destroys the modeless dialogs that ended, then takes the device's present
// overlay for those open when nothing holds it, or lets go of it once none
// is left; the game's loop calls it after each frame, outside the present.
void SettleModelessDialogs();
// Saves the window as it shows the game with the modeless dialogs over it
// (the game's picture drawn again, paused) as a PNG file; false (nothing
// written) while no modeless dialog is drawn over the game.
bool SaveModelessShot(std::u16string_view file);

// Where a control was drawn in the last frame of a dialog's loop, in the
// window's client pixels; nothing for a control that was not drawn then
// (hidden, or of a dialog not shown). Kept until the next frame.
std::optional<platform::window::rect_t> DialogControlRect(const platform::control_t& control);

// The dialog whose loop runs now (the innermost when loops nest), or null.
const platform::dialog_t* PresentedDialog();
// Draws every open box (dialogs, message boxes, the chooser), inert, into
// the ImGui frame being built, so that a menu's loop over them keeps them
// on screen; false (nothing drawn) when no loop runs.
bool DrawOpenDialogs();

// The presenters themselves, for tests that install them alone.
std::intptr_t PresentDialog(const dialog_request_t& request);
std::intptr_t PresentMessageBox(const message_box_request_t& request);

}  // namespace shell
