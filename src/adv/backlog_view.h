// The backlog view: the committed backlog pages four at a time over the
// scene, with a selection moved by keys, wheel, pad, scroll buttons and a
// scroll bar, voice replay of the selected page and a fade in and out. The
// view object lives in the backlog (MessageBacklog::view) from its opening
// until its close fade ends; while it is shown the story does not advance.
//
// backlog_view.cpp: opening, closing, rows, scrolling and input.
// backlog_view_draw.cpp: construction, release, scroll-bar and button
// planes, drawing and the font cache of the rows.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class CMenu;

namespace graphics {
class D3DPlane;
class D3DFont;
class ISprite;
struct D3DFontDesc;
}  // namespace graphics

namespace adv {

inline constexpr int backlog_view_rows = 4;
// Page Up / Page Down move by three entries.
inline constexpr int backlog_page_entries = 3;
// A drag origin of this value means the thumb is not being dragged.
inline constexpr std::int32_t backlog_no_drag = std::numeric_limits<std::int32_t>::max();
// The last mouse position before the first mouse move.
inline constexpr std::int32_t backlog_no_mouse = std::numeric_limits<std::int32_t>::max();
// Seconds of the open and close fades (the float 0.2 widened, as the fade
// arithmetic has always used it).
inline constexpr double backlog_fade_seconds = static_cast<double>(0.2f);
// Seconds the script process ignores input after the view opens or closes.
inline constexpr double backlog_input_block_seconds = 0.2;
// The frame time passed on while the view is shown: the script's clocks
// stand still, yet a time step still happens.
inline constexpr double backlog_frozen_frame_time = std::numeric_limits<double>::min();

// The part of the backlog queue the view pages through: the absolute index
// of the oldest committed entry and the count. Nothing is added to the
// backlog while the view is shown, so the view keeps this from its opening.
struct BacklogQueueSpan {
    std::int32_t oldest = 0;
    std::int32_t count = 0;
    // The largest top offset: the newest four entries fill the rows.
    std::int32_t max_offset() const { return count > backlog_view_rows ? count - backlog_view_rows : 0; }
};

// A scroll button at the right edge of the scene (up at the top, down at
// the bottom), drawn from the lower half of "frame4".
struct BacklogScrollButton {
    explicit BacklogScrollButton(bool up = false) : is_up(up) {}

    bool visible = false;
    std::shared_ptr<graphics::D3DPlane> plane;  // made on the first show
    bool is_up = false;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;  // screen pixels

    // Shows or hides the button; nothing when unchanged. The first show
    // loads "frame4" into the plane and places the rectangle; a missing
    // picture or a failed quad leaves the plane null (the button is then
    // never hit nor drawn).
    void SetVisible(bool on);
    // True when the button is visible, its plane exists and (x, y) lies in
    // its rectangle (right and bottom exclusive).
    [[nodiscard]] bool HitTest(std::int32_t x, std::int32_t y) const;
    // Drops the plane and clears visible.
    void Release();
};

struct BacklogScrollRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The scroll bar: a thumb and its two caps moving along a track at the
// right edge of the scene.
struct BacklogScrollBar {
    bool shown = false;  // at least one of the three planes exists
    std::shared_ptr<graphics::D3DPlane> top_cap, thumb, bottom_cap;
    BacklogScrollRect thumb_rect;   // where the thumb is now
    BacklogScrollRect thumb_shape;  // relative to its origin
    BacklogScrollRect track;
    std::int32_t position = 0;
    std::int32_t range = -1;
    std::int32_t track_top = 0;
    std::int32_t track_length = 0;
    std::int32_t drag_origin = backlog_no_drag;
    std::int32_t drag_start_y = 0;
    std::int32_t drag_offset = 0;

    bool dragging() const { return drag_origin != backlog_no_drag; }
    // Range is at least 1 and position is clamped to 0 … range. A new range
    // rebuilds the planes from "frame4" and the track; a new position
    // places the thumb.
    void SetPosition(std::int32_t position, std::int32_t range);
    // Nothing unless shown: the thumb at its position on the track, or at
    // the drag origin plus the drag offset kept on the track.
    void PlaceThumb();
    // Builds the top (true) or bottom cap sharing the thumb's texture; a
    // failed quad leaves the cap null.
    void MakeCap(bool top);
    // Releases the three planes: not shown, position 0, range −1, no drag.
    void Release();
};

// The key-repeat record of the view's input: a key fires at once, again
// after the input device's first-repeat delay and then at every repeat
// interval while it stays the same.
struct KeyRepeat {
    bool fresh = true;
    double timer = 0.0;
    std::uint16_t last_key = 0;

    // The key when it fires this frame, else 0. Key 0 resets the record.
    [[nodiscard]] std::uint16_t Step(double frame_time, std::uint16_t key);
    // The record as new (after input was taken elsewhere).
    void Reset() { *this = KeyRepeat{}; }
};

// The keys of the view's input; the mouse flag marks a key from a scroll
// button or the wheel (which scroll the list by one entry).
namespace backlog_key {
inline constexpr std::uint16_t up = 1, down = 2, page_up = 3, page_down = 4, home = 5, end = 6, close = 7;
inline constexpr std::uint16_t mouse = 0x100;
}  // namespace backlog_key

// The rows and selection of the view apart from its graphics: what the
// scroll operations change. The view operations below apply these steps to
// the current view and add its sounds, buttons and closing.
struct BacklogCursor {
    std::int32_t top = 0;
    std::int32_t selected_row = -1;
    std::array<std::int32_t, backlog_view_rows> rows{-1, -1, -1, -1};
    bool dirty = false;
};

// What one scroll step asks of the view.
struct BacklogScrollStep {
    bool result = false;  // something moved
    bool sound = false;   // the selection moved: "se004"
    bool close = false;   // scrolled down past the newest page
};

// Fills cursor.rows from cursor.top (bottom-aligned when only some fill);
// the index of the last filled row, −1 when none.
std::int32_t FillBacklogRows(const BacklogQueueSpan& queue, BacklogCursor& cursor);
// The first row holding an entry, −1 when none.
[[nodiscard]] std::int32_t FirstFilledBacklogRow(const BacklogCursor& cursor);
// The steps of ScrollBacklogTo, ScrollBacklogUp and ScrollBacklogDown on a
// shown view holding at least one entry.
[[nodiscard]] bool ScrollBacklogCursorTo(const BacklogQueueSpan& queue, BacklogCursor& cursor, std::int32_t position);
[[nodiscard]] BacklogScrollStep ScrollBacklogCursorUp(const BacklogQueueSpan& queue, BacklogCursor& cursor,
                                                      std::int32_t mode);
[[nodiscard]] BacklogScrollStep ScrollBacklogCursorDown(const BacklogQueueSpan& queue, BacklogCursor& cursor,
                                                        std::int32_t mode);

class BacklogView {
public:
    // Sets the fields as below, empties the font cache and makes the
    // snapshot plane over the scene's screen rectangle (null when its
    // texture cannot be made).
    BacklogView();
    ~BacklogView();
    BacklogView(const BacklogView&) = delete;
    BacklogView& operator=(const BacklogView&) = delete;

    // Releases every plane and the voice sprites (the object stays).
    void ReleaseGraphics();

    // The queue the view pages through and the absolute index of row 0.
    BacklogQueueSpan queue;
    std::int32_t top = 0;
    // Absolute indices of the entries shown in rows 0-3, −1 for an empty
    // row. Rows are bottom-aligned: the empty rows come first. (Indices
    // rather than references, so a view never holds a dangling entry.)
    std::array<std::int32_t, backlog_view_rows> rows{-1, -1, -1, -1};
    std::array<std::shared_ptr<graphics::ISprite>, backlog_view_rows> voice_sprites;
    BacklogScrollButton up_button{true};
    BacklogScrollButton down_button{false};
    BacklogScrollBar scroll_bar;
    bool shown = true;
    std::int32_t selected_row = -1;
    std::shared_ptr<graphics::D3DPlane> background_plane;
    double background_alpha = std::numeric_limits<double>::max();
    std::shared_ptr<graphics::D3DPlane> highlight_plane;
    double highlight_alpha = std::numeric_limits<double>::max();
    bool dirty = true;
    std::int32_t last_mouse_x = backlog_no_mouse, last_mouse_y = backlog_no_mouse;
    std::vector<CMenu*> hidden_popup_menus;
    double close_fade = 0.0;  // set by the constructor from "AdvEffectEnable"
    std::array<bool, 2> windows_at_page_end{};
    bool mode_icon_shown = false;
    std::shared_ptr<graphics::D3DPlane> snapshot_plane;
    const graphics::D3DPlane* snapshot_rendered = nullptr;  // == snapshot_plane when up to date
};

// ---------------------------------------------------------------- backlog_view.cpp

// The view of the backlog, or null (no view, or the backlog not made).
BacklogView* CurrentBacklogView();

// Creates and shows the view: a shown view stays, a closing one is replaced.
// Switches the automatic mode off (and skipping, unless "MsgSkipLowCancel"),
// releases a selected link group, hides the popup menus and the message
// windows at page end, hides the mode icon and stops the voices when
// "VoiceSkip" is on. At-oldest shows the oldest entry first, else the
// newest page with its last row selected.
void OpenBacklogView(bool at_oldest);
// Starts closing (nothing when no view is shown): brings back the windows,
// the mode icon and the popup menus hidden at opening and starts the fade
// out; the view object stays until its fade has ended.
void CloseBacklogView();
// A view exists and is shown, and no system menu is open.
[[nodiscard]] bool IsBacklogActive();
// The view is shown, row is 0-3 and holds an entry.
[[nodiscard]] bool HasBacklogRow(std::int32_t row);
// The view is shown, no system menu, the voice volume is audible and the
// row's entry has a voice whose character's volume is above 0.
[[nodiscard]] bool BacklogRowHasVoice(std::int32_t row);

// Mode 0 moves the selection up a row, 1 the list up an entry, 2 a page
// (three entries), 3 to the oldest. With no view shown it may open the view
// (when a page waits and nothing else holds the screen) and gives false.
// True when something moved; "se004" sounds when the selection moved.
[[nodiscard]] bool ScrollBacklogUp(std::int32_t mode);
// As ScrollBacklogUp downwards; going down past the newest page closes the
// view (false). False when no view is shown.
[[nodiscard]] bool ScrollBacklogDown(std::int32_t mode);
// Sets the top to the oldest index + position (clamped to 0 … count − 4);
// true when the top changed. False when no view is shown.
[[nodiscard]] bool ScrollBacklogTo(std::int32_t position);
// Refills the rows from the top (bottom-aligned when not all fill) and
// returns the index of the last filled row (−1 when none).
std::int32_t FillBacklogRows();
// While shown with more than 4 entries: the up button shows unless at the
// oldest, the down button unless at the newest, and the thumb follows.
void UpdateBacklogScrollButtons();

// One frame of the view's input (called by the script process with the
// cursor in client coordinates). Keys, wheel, pad, the scroll buttons and
// the track scroll (held keys repeat with the input device's timing); Up
// while a page waits may open the view ("se001"); a close plays "se002",
// keeps the wheel from advancing for half a second and sets handled. A
// left drag of the thumb scrolls to the position under it. The row under
// a moving cursor becomes selected ("se004"); a click on a row, Enter or
// pad button 0 or 3 replays the selected page's voices and sets handled.
// The close fade runs down by the frame time every frame. Handled on
// entry, or a system menu, takes no input; the frame time then still
// becomes the smallest positive double while the view is shown, so the
// script's clocks stand still (0 stays 0).
void BacklogInput(std::int32_t mouse_x, std::int32_t mouse_y, double& frame_time, bool& handled);

// Left arrow or numeric-pad 4 held; Right arrow or numeric-pad 6 held.
[[nodiscard]] bool IsLeftKeyDown();
[[nodiscard]] bool IsRightKeyDown();

// ---------------------------------------------------------------- backlog_view_draw.cpp

// Draws the view every frame while it exists, fading with its close fade:
// the dimmed scene and the rows (from the snapshot plane while its picture
// is up to date, rendering it first when not), the highlight of the
// selected row, the scroll bar and buttons and the rows' voice marks.
// Deletes the view when it is closing and its fade has reached 0.
void DrawBacklogView();
// The names and lines of the four rows, the rows starting at y0 and the
// text block at x0. Fonts of the entries are made into the font cache.
void DrawBacklogRows(std::int32_t x0, std::int32_t y0);
// The glyph of interface text 12 in the current window's text font (its
// system icons when it has them); nothing without that font or text.
void DrawBacklogVoiceMark(std::int32_t x, std::int32_t y, std::uint32_t colour);
// Looks for the "voice" sprite file again at the next drawing (tests).
void ForgetBacklogVoiceSpriteTest();
// Draws text with its shadow (nothing when font is null); the edge colour
// in effect after the text is written back through edge. Length −1 means
// up to the terminator.
void DrawShadowedText(std::int32_t x, std::int32_t y, graphics::D3DFont* font, std::uint32_t colour,
                      std::uint32_t* edge, const char16_t* text, std::int32_t length);

// Sets point filtering and plain alpha blending for text and restores the
// previous states at its end.
class TextRenderStateScope {
public:
    TextRenderStateScope();
    ~TextRenderStateScope();
    TextRenderStateScope(const TextRenderStateScope&) = delete;
    TextRenderStateScope& operator=(const TextRenderStateScope&) = delete;

private:
    std::array<std::uint32_t, 10> saved_{};
};

// The font cache of the rows (at most 4 kept after a trim).
// The cached font matching the record (its last use becomes now), else the
// current window's text font when it matches, else null.
[[nodiscard]] graphics::D3DFont* FindBacklogFont(const graphics::D3DFontDesc& record);
// Equal style, height (0 = the current window font's height), weight,
// italic, underline, strike-out and face name.
[[nodiscard]] bool FontMatchesStyle(const graphics::D3DFontDesc& record, const graphics::D3DFontDesc& font_record);
// Releases the least recently used fonts until at most 4 remain.
void TrimBacklogFontCache();
void ClearBacklogFontCache();
// Adds a font to the cache with the current time.
void AddBacklogFont(std::shared_ptr<graphics::D3DFont> font);
// The clock of the fonts' last-use times; empty: the program clock (tests).
void SetBacklogFontClock(std::function<double()> clock);

}  // namespace adv
