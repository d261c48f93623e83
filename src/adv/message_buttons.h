// The message buttons: eight clones of window 0's frame sprite (skip,
// automatic mode, backlog, system menu, save, quick save, load, quick load),
// each playing "NAME_STATE" for its state ("SKIP_ENABLE", "LOG_OVER",
// "QLOAD_DISABLE" ...). The bar they form is measured from the sprites'
// bounds, stands on one side of the screen, may hide itself by sliding off
// that side while the cursor is away, and is walked with the mouse, the
// arrow keys and the pad. Main thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "adv/backlog_view.h"

namespace graphics {
class ISprite;
}

namespace adv {

inline constexpr std::int32_t message_button_count = 8;
// Wherever a button index is returned or stored: no button.
inline constexpr std::int32_t no_message_button = 8;
// The command of ExecuteMessageButton without a button: the fast-forward.
inline constexpr std::int32_t fast_forward_command = 9;

// The button indices; each is also its command number.
namespace message_button {
inline constexpr std::int32_t skip = 0, auto_mode = 1, log = 2, menu = 3, save = 4, quick_save = 5, load = 6,
                              quick_load = 7;
}

// States 2 and 3 look alike; 3 marks the mode a button stands for as on.
enum MessageButtonState : std::int32_t { button_normal = 0, button_hover = 1, button_pressed = 2, button_locked = 3 };

// "SKIP", "AUTO", "LOG", "MENU", "SAVE", "QSAVE", "LOAD", "QLOAD"; null
// beyond 7.
const char* MessageButtonName(std::int32_t index);

// A cached screen rectangle; left at its largest value means not measured.
struct button_rect_t {
    static constexpr std::int32_t not_measured = std::numeric_limits<std::int32_t>::max();
    std::int32_t left = not_measured, top = 0, right = 0, bottom = 0;
    bool measured() const { return left != not_measured; }
    bool empty() const { return !(right > left || bottom > top); }
    // Right and bottom edges excluded.
    bool contains(std::int32_t x, std::int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The bar sides; 0 until the bar has been measured with a size.
namespace bar_side {
inline constexpr std::int32_t unknown = 0, top = 1, bottom = 2, left = -2, right = -1;
}

struct message_buttons_t {
    std::shared_ptr<graphics::ISprite> sprites[message_button_count];  // may be null
    std::int32_t states[message_button_count] = {};
    std::uint8_t enabled[message_button_count] = {1, 1, 1, 1, 1, 1, 1, 1};
    button_rect_t rects[message_button_count];
    button_rect_t bar;   // the union of the button rectangles
    button_rect_t zone;  // where the cursor keeps an auto-hiding bar shown
    std::int32_t side = bar_side::unknown;
    double show_progress = 0.0;  // 0 slid away, 1 fully shown
    std::int32_t pressed = no_message_button;  // held down by the mouse
    std::int32_t side_divider = 0;             // y between top and bottom placement
    std::int32_t choice_bottom_limit = 0;      // lowest y a choice menu may use
    // The bar's keys repeat like the backlog view's, on a record of their own.
    KeyRepeat repeat;
};
message_buttons_t& MessageButtons();

struct button_point_t {
    std::int32_t x = 0, y = 0;
    bool operator==(const button_point_t&) const = default;
};

// Window 0's buttons: the sprites cloned from its frame sprite (states
// kept, enabled flags normalised, animations started), placed at the bar's
// slide position; the caches are forgotten first. Called by
// PrepareMessageFrame once the frame sprite exists.
void BuildMessageButtons(const graphics::ISprite& frame, const std::u16string& sprite_name);
// Deletes the eight sprites; states and flags stay, the caches are forgotten.
void ReleaseMessageButtonSprites();
// Marks every rectangle, the bar and the zone as not measured, side 0.
void ForgetButtonBarLayout();

// Window 0 is shown, its render target exists, its page has lines, the
// message fade has ended and the backlog view is not shown.
bool AreMessageButtonsLive();
// The enabling rule of a button or of command 9; false for any other index.
bool IsMessageButtonEnabled(std::int32_t index);
// Re-evaluates the eight enabled flags; a changed button plays its new look.
void UpdateMessageButtons();
// Plays the animation of the button's state and enabled flag; the empty
// animation when the sprite has none of that name. No sprite: nothing.
void RefreshButtonAnimation(std::int32_t index);
// False when the index is above 7, the state above 3 or unchanged; else
// stores it, refreshes the animation, plays the hover sound ("se004" when
// the state becomes 1 on an enabled button, unless skipping is in effect or
// the automatic mode is on and the button is AUTO) and answers true.
[[nodiscard]] bool SetButtonState(std::int32_t index, std::int32_t state);

// The button's screen rectangle, measured once from its sprite's bounds;
// false when there is none (no sprite, empty bounds, index above 7). Without
// `keep`, a failed look-up caches (and gives) the zero rectangle.
[[nodiscard]] bool GetButtonRect(std::int32_t index, button_rect_t& out, bool keep);
// The union of the button rectangles, cached; zero when none has a size
// (and `keep` is false).
button_rect_t GetButtonBarRect(bool keep);
// The bar's side from its shape and place; 0 (not cached) while the bar has
// no size.
std::int32_t GetButtonBarSide();
// Moves every button by the part of the bar not shown, off its side.
void PlaceButtonBar();
// The auto-hide slide: 0.2 s fully in while the cursor is in the activation
// zone, 0.2 s fully out while it is not. With auto-hide off the bar is
// fully shown and stays.
void UpdateButtonBarSlide(button_point_t cursor, double dt);
// Sets the hover states from the point and answers the hovered button (8
// for none). Nothing happens (8) unless the buttons are live and the bar is
// at least 0.9 shown. Hover needs `force` or a cursor mode other than 0,
// and an enabled button unless `ignore_enabling`. The SKIP and AUTO buttons
// stay locked (state 3) while their mode is on.
std::int32_t UpdateButtonHover(button_point_t point, bool force, bool ignore_enabling);
void UpdateButtonHoverAtCursor();
// Runs a button's command (0-7) or the fast-forward (9), with its sound:
// "se001" confirms, "se002" cancels, "se003" refuses. True when it acted.
[[nodiscard]] bool ExecuteMessageButton(std::int32_t index, bool open);
// One frame of the keys, the pad and the mouse on the bar. Sets `handled`
// when the input was taken; `cursor_inside` follows a warped cursor.
void HandleMessageButtonInput(button_point_t cursor, double dt, bool& handled, bool& cursor_inside);
// The point just off the bar beside the button under the point; false when
// no button lies there.
[[nodiscard]] bool FindButtonEscapePoint(button_point_t& out, button_point_t point);
// When the reader advances with the cursor on the bar: the cursor glides
// (or, without the auto-move, jumps) off it. True when it was moved.
bool MoveCursorOffButtons(button_point_t point, bool& cursor_inside);
// The same at the cursor's client position; false while it has none.
bool MoveCursorOffButtonsAtCursor(bool& cursor_inside);

// The script process's frame: the slide, the input, the drawing.
void RunMessageButtonSlide(double dt);
void RunMessageButtonInput(double dt, bool& handled, bool& cursor_inside);
void DrawMessageButtons(std::uint8_t alpha);
// The lowest y a choice menu may use: the viewport bottom until window 0's
// frame has been prepared.
std::int32_t MessageButtonBarTop();

}  // namespace adv
