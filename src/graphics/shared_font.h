// Fonts handed out to the interface code: a new font object for a font kind
// of the interface font tables, a pixel height and one of the kind's four
// descriptions. The widget toolkit's texts and the menu toolkit both take
// their fonts here. Any thread; the factory holds a lock of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/d3d_font.h"

namespace graphics {

// A counted font held by shared owners; the last owner releases the font's
// own reference.
using shared_font_t = std::shared_ptr<D3DFont>;
// Takes over one reference of an acquired font (null gives an empty pointer).
shared_font_t ShareFont(D3DFont* acquired);

// The font kinds: the font description table each one reads.
namespace font_kind {
inline constexpr std::int32_t default_dialog = 0;  // UiText::default_dialog_font
inline constexpr std::int32_t localized_dialog = 1;  // and every value not listed
inline constexpr std::int32_t role34 = 2;
inline constexpr std::int32_t role18 = 3;
inline constexpr std::int32_t console = 4;
inline constexpr std::int32_t proportional = 5;  // 9 as well
inline constexpr std::int32_t message = 6;
inline constexpr std::int32_t interface = 7;
inline constexpr std::int32_t alternate_interface = 8;
}  // namespace font_kind

// Under the font lock: copies description `style` (0 to 3; another index
// yields an empty pointer) of the kind's table, sets its height to `height`,
// keeps only bit 1 of its flags and acquires a new font with the glyph
// texture size hint (0 lets the font layer choose). Empty when acquiring
// failed; every call makes a new font object.
shared_font_t AcquireSharedFont(std::int32_t height, std::int32_t kind, std::int32_t style, std::int32_t size_hint);

// The description AcquireSharedFont would acquire (tests, and callers that
// build a font of their own from a kind).
bool SharedFontDescription(std::int32_t height, std::int32_t kind, std::int32_t style, D3DFontDesc& out);

// The glyph texture size the interface asks for at a display scale: 512
// below 1.35, else 1024.
std::int32_t InterfaceGlyphTextureSize(double display_scale);

}  // namespace graphics
