// Message text layout: one message text turned into drawn text in the
// current message window. The text is walked cluster by cluster with its
// markup regions, broken into lines that fit (line-start prohibition, word
// joining, hanging indentation, hyphens), ruby is placed above its base, and
// every run is either drawn at once or queued glyph by glyph with the time
// at which it appears. Also the plain-text, character-count and global-word
// functions the scripts use. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "adv/text_segments.h"

namespace graphics {
class D3DFont;
}

namespace adv {

// The language switches the layout reads: language flag 0 (characters of
// interface text 10 may not start a line), flag 1 (hanging indentation) and
// word mode (words joined, broken with a hyphen). From the current language
// on first use; tests set their own.
struct layout_language_t {
    bool prohibit_line_start = true;
    bool indent = true;
    bool hyphenate = true;
};
layout_language_t& LayoutLanguage();

// Wider than any render target at any font size, and small enough that the
// line width stays far inside 32 bits whatever a script asks.
inline constexpr std::int32_t max_text_columns = 1024;

// Draws one run at (x, y): font, run colour, the colour-tag state carried
// from run to run (in and out; 0 none), text and length.
using run_draw_t = void (*)(std::int32_t x, std::int32_t y, graphics::D3DFont* font, std::uint32_t color,
                            std::uint32_t* carried, const char16_t* text, std::int32_t length);

struct message_context_t {
    std::int32_t line_step = 0;
    std::u16string_view text;
    std::uint32_t color = 0xFFFFFFFFu;
    run_draw_t draw = nullptr;
    graphics::D3DFont* font = nullptr;  // null: the current window's text font
    bool animate = true;
    std::int32_t lines = 0;      // out: lines written
    std::int32_t graphemes = 0;  // out: graphemes written (a ruby region counts once)
    // The queued segments' draw routine (the window's run draw in the program).
    glyph_draw_t::draw_t segment_draw = nullptr;
};

// Lays the text out from (x, y); false when the walk failed.
bool DrawMessageText(message_context_t& context, std::int32_t x, std::int32_t y);

// Shows a message in the current window: the window's page handling, its
// place, speed and colour, the layout and the automatic wait. A null font
// is the window's text font.
bool ShowMessage(const std::u16string& text, bool& new_page, graphics::D3DFont* font);

// Draws one run into the current window's render target: the mask (grey,
// outlined) in the upper half, the colour in the lower half. style 0 sets
// all three outline bits, style 1 only the first.
void DrawTextRun(std::int32_t x, std::int32_t y, graphics::D3DFont* font, std::uint32_t color,
                 std::uint32_t* carried, const char16_t* text, std::int32_t length, std::int32_t style);
void DrawTextRunCallback(std::int32_t x, std::int32_t y, graphics::D3DFont* font, std::uint32_t color,
                         std::uint32_t* carried, const char16_t* text, std::int32_t length);
// The queued segment's draw (style 0, its stored colour).
void DrawQueuedSegment(const glyph_draw_t& segment);

// "#n" replaced by global word n ("#" alone is 0).
std::u16string ExpandGlobalWords(std::u16string_view text);
// 0, 1: "Result", "Code" signed; 2, 3: unsigned; 4, 5: as doubles; any other
// number logs and gives "".
std::u16string GetGlobalWord(std::int32_t number);

// The text as shown, without markup: ruby bases kept, readings, colour tags
// and optional regions dropped, line breaks as LF. The bracket pairs are the
// font's (null: the current window's text font).
std::u16string StripMessageMarkup(std::u16string_view text, const graphics::D3DFont* font = nullptr);
// mode 1: units of the thread's code page of the plain text; mode 2:
// graphemes; others: UTF-16 units. Line breaks count one, ruby counts its
// base, other regions nothing. length -1: up to the terminator.
std::int32_t CountMessageChars(std::int32_t length, const char16_t* text, std::int32_t mode,
                               const graphics::D3DFont* font = nullptr);

bool IsWordCharacter(std::u16string_view grapheme);

}  // namespace adv
