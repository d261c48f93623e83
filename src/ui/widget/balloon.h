// Balloon windows: a box drawn as a nine-piece frame cut from the picture
// "balloon", with an optional tail pointing at an anchor and an optional
// body of text lines. Tooltips of the menus and the title, and the frame of
// the speech-balloon widget, are balloons.
//
// Every live balloon stands in one process-wide list in creation order. A
// balloon is drawn by its owner (CBalloon::Draw) or, once per frame, by the
// global pass DrawAllBalloons, which skips those already drawn this frame
// and those kept for their owner. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "graphics/d3d_font.h"
#include "graphics/shared_font.h"
#include "platform/gpu.h"

namespace ui {

// Flag bits of a balloon.
inline constexpr std::uint32_t BALLOON_DRAWN = 0x1;         // drawn this frame; the frame tick clears it
inline constexpr std::uint32_t BALLOON_OWNER_ONLY = 0x4;    // never drawn by the global pass
inline constexpr std::uint32_t BALLOON_NO_FRAME = 0x100;    // text only: no frame pieces, no tail
inline constexpr std::uint32_t BALLOON_NO_CLAMP = 0x10000;  // not pushed into the screen rectangle
inline constexpr std::uint32_t BALLOON_TAIL_UP = 0x1000000;
inline constexpr std::uint32_t BALLOON_TAIL_DOWN = 0x2000000;  // unless BALLOON_TAIL_UP is set too
inline constexpr std::uint32_t BALLOON_CENTER_Y = 0x4000000;   // placed centred vertically on the anchor
inline constexpr std::uint32_t BALLOON_NO_SLASH_BREAK = 0x8000000;  // "/" is not a line break

// The frame picture, through the image file-name table.
inline constexpr const char16_t* balloon_picture = u"balloon";

struct balloon_rect_t {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const balloon_rect_t&, const balloon_rect_t&) = default;
};

class CBalloon {
public:
    // Every field zero, colour 0xFFFFFFFF; appended to the process-wide list.
    // The balloon widget builds its balloon this way and fills it itself;
    // everyone else uses CreateBalloon.
    CBalloon();
    CBalloon(const CBalloon&) = delete;
    CBalloon& operator=(const CBalloon&) = delete;

    // Loads the frame picture (false when it cannot be loaded), takes the
    // font (the interface font at the interface font height, weight 700,
    // when none is given), normalises the text into the body, stores the
    // anchor and the flags, sizes the box around the body and places it.
    bool Init(std::int32_t x, std::int32_t y, const char16_t* text, const graphics::D3DFontDesc* font,
              std::uint32_t flags);
    // Loads the frame picture "balloon" through the image file-name table;
    // false (and no frame) when it cannot be loaded.
    bool LoadFrame();
    // Moves rect, which must stand at the origin, next to the anchor.
    void Place();
    // Draws the balloon now and marks it drawn; always 1.
    std::int32_t Draw();

    // A quarter of the frame texture's width and height (0 without one):
    // the cell size of the frame picture's 4 by 4 grid.
    std::int32_t quarter_width() const;
    std::int32_t quarter_height() const;

    graphics::texture_ptr frame;
    graphics::shared_font_t font;
    std::int32_t anchor_x = 0, anchor_y = 0;
    balloon_rect_t rect;
    std::int32_t tail_hidden = 0;  // non-zero: no tail, and no room kept for it
    std::uint32_t flags = 0;
    std::int32_t line_height = 0;
    std::u16string body;  // lines separated by LF; empty for none
    std::uint32_t color = 0xFFFFFFFFu;
    // Counts the balloons made, from 1: tells a balloon from a later one
    // that took its address.
    std::uint32_t serial = 0;

private:
    friend void DeleteBalloon(CBalloon* balloon);
    ~CBalloon();
};

// A balloon for the text at the anchor, or null when its frame picture
// cannot be loaded. The caller ends it with DeleteBalloon.
CBalloon* CreateBalloon(std::int32_t x, std::int32_t y, const char16_t* text, const graphics::D3DFontDesc* font,
                        std::uint32_t flags);
// Releases the balloon's picture, font and body, takes it out of the list
// and frees it. Null does nothing.
void DeleteBalloon(CBalloon* balloon);

// Owning pointers end their balloon with DeleteBalloon.
struct CBalloonDeleter {
    void operator()(CBalloon* balloon) const { DeleteBalloon(balloon); }
};
using balloon_ptr = std::unique_ptr<CBalloon, CBalloonDeleter>;

// The text with every line break ("\r\n", "\n", and "/" unless
// BALLOON_NO_SLASH_BREAK) made one LF; none for an empty text or result.
std::optional<std::u16string> NormalizeBalloonText(std::u16string_view text, std::uint32_t flags);

// The frame tick: clears BALLOON_DRAWN on every listed balloon before the
// scene, and draws the balloons no owner drew after everything else.
void ClearBalloonDrawnFlags();
void DrawAllBalloons();

// The live balloons in creation order.
const std::list<CBalloon*>& BalloonList();

}  // namespace ui
