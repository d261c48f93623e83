// The pace of the text: how long each character takes to appear, the queue
// of text segments that reveals a page character by character, the reveal
// clock the script process advances, the end-of-text marker (where the
// page-end icon goes) and the two per-frame input tests that cut the reveal
// short, skip and wheel advance. Main thread only.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace graphics {
class D3DFont;
}

namespace adv {

// Seconds per character at density 100, by 12 - TextSpeed.
inline constexpr double text_base_times[13] = {0.0,  0.0025, 0.005, 0.01, 0.015, 0.02, 0.03,
                                               0.04, 0.05,   0.065, 0.08, 0.095, 0.115};

// Seconds per revealed character for the TextSpeed setting and the language's
// density percentage. Speeds outside 0..12 (a negative stored value read as
// unsigned included) count as 12, so the text is not animated.
double TextWaitTime(std::uint32_t text_speed, std::uint32_t density);
// The same for the settings and the current language.
double GetTextWaitTime();

// A counted share of a font: the queue keeps each segment's font alive until
// the segment is drawn or dropped.
class font_ref_t {
public:
    font_ref_t() = default;
    explicit font_ref_t(graphics::D3DFont* font);  // takes one more reference
    font_ref_t(const font_ref_t& other);
    font_ref_t& operator=(const font_ref_t& other);
    ~font_ref_t();
    graphics::D3DFont* get() const { return font_; }
    void reset();

private:
    graphics::D3DFont* font_ = nullptr;
};

// One queued segment of the page: drawn when the reveal clock reaches its
// start time, -1 once drawn.
struct glyph_draw_t {
    double start = 0.0;
    std::u16string text;
    std::int32_t x = 0, y = 0;  // pixels in the current window's render target
    font_ref_t font;
    std::uint32_t color = 0xFFFFFFFFu;
    using draw_t = void (*)(const glyph_draw_t& draw);
    draw_t draw = nullptr;  // the layout's draw routine for this entry
};

// The script's own pacing and placement (`_SetTextDrawTime`,
// `_SetTextDrawPoint`, `_SetTextColumn`), back to these by the runtime reset.
struct text_overrides_t {
    static constexpr std::int32_t point_unset = INT_MAX;
    double draw_time = -1.0;  // seconds per character; negative: the settings' time
    std::int32_t point_x = point_unset, point_y = 0;
    std::int32_t columns = 28;  // characters per line
};

struct text_reveal_t {
    double clock = 0.0;         // seconds since the page's reveal began
    double running_time = 0.0;  // start time of the next queued segment
    std::vector<glyph_draw_t> queue;
    std::int32_t marker_x = 0, marker_y = 0;  // end of the text drawn so far
    text_overrides_t overrides;
};
text_reveal_t& TextReveal();

// Seconds per character in effect: the script's override when set, else
// GetTextWaitTime.
double CharacterDrawTime();
// Empties the queue (releasing its fonts) and zeroes the running time and clock.
void ClearTextSegments();
// True when no queued draw has a start time of 0 or more.
bool AllTextSegmentsShown();
// Every pending draw is due now.
void CompleteTextReveal();

// Moves the marker past a text of n code units drawn at (x, y) with the
// font; nothing while the backlog view exists (its text is not the page's).
void MoveEndOfTextMarker(std::int32_t x, std::int32_t y, const graphics::D3DFont* font, std::int32_t n);
struct marker_point_t {
    std::int32_t x = 0, y = 0;
};
// The marker, or with a script draw point set, the marker moved from the
// render target's fixed text origin to the word plane's place on screen.
marker_point_t GetEndOfTextMarker();
// The line height of a font as the layout uses it: its own, else 1.1 times
// the message font height.
std::int32_t LayoutLineHeight(const graphics::D3DFont* font);
// A font's height (its cell height), 0 without a font.
std::int32_t LayoutFontHeight(const graphics::D3DFont* font);
// The message font height setting.
std::int32_t MessageFontHeightSetting();

// The skip test of the frame.
bool IsSkipInputActive();
// The wheel turned toward the reader past the threshold, out of its cool-down.
bool IsWheelAdvance();

}  // namespace adv
