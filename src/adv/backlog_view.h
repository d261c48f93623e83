// The backlog view: the object made when the view opens and deleted after
// its close fade, its scroll bar and scroll buttons, and the cache of the
// fonts its rows are drawn with. Main thread only.
//
// Provisional: the opening, rows and input half of this header is kept by
// the view's input unit; this copy holds the object and drawing half.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "adv/message_font.h"
#include "adv/message_windows.h"
#include "graphics/d3d_font.h"
#include "graphics/d3d_plane.h"
#include "graphics/sprite.h"
#include "platform/gpu.h"

class CMenu;

namespace adv {

// Shared planes: a plane's own reference count, given back on release.
using backlog_plane_ptr = counted_ptr<graphics::D3DPlane>;

inline constexpr std::int32_t backlog_rows = 4;
inline constexpr std::int32_t not_dragging = INT_MAX;
// The fade value never given: the first fade always reaches the plane.
inline constexpr double fade_never_set = 1.7976931348623157e308;
// The view's fade-in and close fade when effects are enabled: the float
// 0.2 widened, kept so the fade's last step matches.
inline constexpr double backlog_fade_seconds = double(0.2f);

struct BacklogScrollButton {
    bool visible = false;
    backlog_plane_ptr plane;
    bool is_up = false;
    platform::gpu::rect_t rectangle{};

    // Shows or hides the button; on the first show the plane is made from
    // the picture "frame4" (its lower half: the right quarter for up, the
    // left for down) over the button's rectangle. When the picture or the
    // quad cannot be made the plane stays null (the button still counts as
    // visible so its hit area works).
    void SetVisible(bool on);
    // Whether (x, y) lies in the rectangle of a visible button.
    [[nodiscard]] bool HitTest(std::int32_t x, std::int32_t y) const;
    // Drops the plane and hides the button.
    void Release();
};

struct BacklogScrollBar {
    bool shown = false;
    backlog_plane_ptr top_cap, thumb, bottom_cap;
    platform::gpu::rect_t thumb_rectangle{};  // where the thumb is now
    platform::gpu::rect_t thumb_shape{};      // relative to the thumb's origin
    platform::gpu::rect_t track_rectangle{};
    std::int32_t position = 0;
    std::int32_t range = -1;
    std::int32_t track_top = 0;
    std::int32_t track_length = 0;
    std::int32_t drag_origin = not_dragging;
    std::int32_t drag_start_y = 0;
    std::int32_t drag_offset = 0;

    // Range is at least 1, position within 0 … range. A new range rebuilds
    // the three planes from "frame4" and the track; a new position places
    // the thumb. The bar is shown while at least one plane exists.
    void SetPosition(std::int32_t position, std::int32_t range);
    // Moves the thumb (and its caps) to the position, or while dragging to
    // the drag origin plus offset within the track. Nothing unless shown.
    void PlaceThumb();
    // Builds one cap sharing the thumb's texture (left half of the picture);
    // a cap whose quad fails stays null.
    void MakeCap(bool top);
    // Drops the planes: not shown, position 0, range -1, not dragging.
    void Release();
};

class BacklogView {
public:
    // Sets every field to its starting value, empties the font cache and
    // makes the snapshot plane over the scene's screen rectangle (null when
    // its texture cannot be made).
    BacklogView();
    ~BacklogView();
    BacklogView(const BacklogView&) = delete;
    BacklogView& operator=(const BacklogView&) = delete;

    // Releases the button, scroll-bar, snapshot, background and highlight
    // planes and the voice sprites; the object stays usable.
    void ReleaseGraphics();
    // ReleaseGraphics, then frees the object.
    static void Delete(BacklogView* view);

    std::int32_t top = 0;  // absolute queue index of the entry in row 0
    std::array<const void*, backlog_rows> rows{};  // the row's entry (the backlog unit's type)
    std::array<std::unique_ptr<graphics::ISprite>, backlog_rows> voice_sprites;  // made on demand
    BacklogScrollButton up_button{false, nullptr, true, {}};
    BacklogScrollButton down_button{false, nullptr, false, {}};
    BacklogScrollBar scroll_bar;
    bool shown = true;
    std::int32_t selected_row = -1;
    backlog_plane_ptr background_plane;
    double background_alpha = fade_never_set;
    backlog_plane_ptr highlight_plane;
    double highlight_alpha = fade_never_set;
    bool dirty = true;
    std::int32_t last_mouse_x = INT_MAX, last_mouse_y = INT_MAX;
    std::vector<CMenu*> hidden_menus;
    double close_fade = 0.0;
    std::array<bool, 2> windows_at_page_end{};
    bool mode_icon_shown = false;
    backlog_plane_ptr snapshot_plane;
    graphics::D3DPlane* snapshot_rendered = nullptr;
};

// Sets the text render states (point filtering, straight alpha blending,
// no separate alpha, no alpha test, no depth) and restores them at the end.
class TextRenderStateScope {
public:
    TextRenderStateScope();
    ~TextRenderStateScope();
    TextRenderStateScope(const TextRenderStateScope&) = delete;
    TextRenderStateScope& operator=(const TextRenderStateScope&) = delete;

private:
    struct saved_t {
        bool sampler;
        std::uint32_t state, value;
    };
    std::vector<saved_t> saved_;
};

// One text drawn with a soft shadow: a dark copy offset by (2, 2), a dark
// outline pass and the text in its colour, all at the global text alpha.
// Nothing when font is null. edge: in the edge colour to use (0 none), out
// the edge colour in effect after the text.
void DrawShadowedText(std::int32_t x, std::int32_t y, graphics::D3DFont* font, std::uint32_t colour,
                      std::uint32_t* edge, const char16_t* text, std::int32_t length);
// The global text alpha (0-255) the view's texts are drawn with.
std::int32_t& BacklogTextAlpha();

// Font cache of the rows, at most four fonts after each trim.
// The cached font made from a matching record (its last use renewed), else
// the current window's text font when it matches, else null. No reference
// is handed over.
graphics::D3DFont* FindBacklogFont(const font_record_t& record);
// Adds a font (taking over its reference) with the current time.
void AddBacklogFont(graphics::D3DFont* font);
// Releases the least recently used fonts while five or more are cached.
void TrimBacklogFontCache();
// Releases every cached font.
void ClearBacklogFontCache();
// The number of cached fonts (tests).
std::size_t BacklogFontCacheSize();
// The clock of the last-use times; empty: the program clock (tests).
void SetBacklogFontClock(std::function<double()> clock);

}  // namespace adv
