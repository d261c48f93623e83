// Text widths for sizing columns and boxes before any font text exists:
// either in half-width columns (one per ASCII character, two per any other
// character) or in pixels of a font. Colour tags ("[ff0000]", "[]") take no
// room; an icon code ("{01}") counts as two columns. The fonts are chosen as
// the font text chooses them (font_text.h). Main thread only: the fonts'
// glyph caches are not locked.
#pragma once

#include <cstdint>

#include "graphics/d3d_font.h"
#include "olib/shared_string.h"

namespace orvik::widget {

// Columns of the text without a font: its printable clusters after the tags
// were stripped, 1 for a cluster of one UTF-16 unit below 128, 2 for any
// other cluster. A null text gives 0.
float measure_text(const shared_wstring_t& text);

// Columns estimated with a font: 1 for each single-unit ASCII cluster, and
// the pixel width of all the other clusters measured together, as columns of
// the font's pixel height (√8 × width / height). A font of pixel height 0
// (or without its glyph object) gives measure_text. Pure ASCII text never
// reaches the font.
float measure_text_wrapped(graphics::D3DFont& font, const shared_wstring_t& text);

// measure_text_wrapped with the font that a font text of that kind and size
// draws with (face 1 for kind 1, face 3 for kind 2, face 2 otherwise, pixel
// height = size, the interface's glyph texture size); measure_text when no
// such font can be had.
float measure_text_for(std::int32_t font_kind, std::uint32_t size, const shared_wstring_t& text);

// measure_text_wrapped with the font when one is given, else measure_text.
float measure_text_auto(graphics::D3DFont* font, const shared_wstring_t& text);

// Pixel width of the first `length` units of the text (-1: all of it; a
// length beyond the text stops at its end) as the font measures it with its
// current draw flags and icon provider. 0 for a null text or an empty range,
// without asking the font.
std::int32_t text_width(graphics::D3DFont& font, const shared_wstring_t& text, std::int32_t length = -1);

// text_width with the font chosen as for measure_text_for; 0 when no font
// can be had.
std::int32_t text_width_for(std::int32_t font_kind, std::uint32_t size, const shared_wstring_t& text,
                            std::int32_t length = -1);

// The face (the shared font factory's kind) a font text of the kind uses.
std::int32_t font_face_of_kind(std::int32_t font_kind);

}  // namespace orvik::widget
