// Item text of the menu toolkit: a text drawn inside an item's rectangle
// with alignment, optional shrink-to-fit, an eight-way outline and the
// language's line-end rules, its measuring cached per item; and the default
// draw and balloon functors a menu gives its items.
//
// The item record is a menu's cell, column label or row label. Main thread
// only, under the menu lock like every toolkit call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graphics/d3d_font.h"
#include "olib/any.h"
#include "ui/menu/draw_guards.h"

namespace menu2 {

class CMenu2;

// The clip in force while a menu draws its cells and labels: one region of
// four rectangles (both axes clipped, only the vertical extent, only the
// horizontal extent, unclipped) of which one is on the device. The device
// is touched only when the rectangle to apply differs from the one applied;
// whatever was applied is put back when the state ends.
class CDrawClip : orvik::noncopyable {
public:
    CDrawClip() = default;
    // Makes a region the one in force; nothing reaches the device yet.
    void SetRegion(const platform::gpu::rect_t (&rects)[4]);
    // Applies one of the region's rectangles (0 to 3): what a drawer calls
    // before drawing outside its cell.
    void Use(std::int32_t index);
    // Applies the region's first rectangle, the one the menu draws within.
    void Apply() { Use(0); }

    const platform::gpu::rect_t* region() const noexcept { return region_; }

private:
    const platform::gpu::rect_t* region_ = nullptr;
    std::optional<CClipGuard> guard_;
};

// A cell of a menu: column -1 addresses the row labels.
template <typename C, typename R>
struct GridT {
    C column{};
    R row{};
    friend bool operator==(const GridT&, const GridT&) = default;
};

// Bits of an item's flags that the menu reads.
namespace item_flag {
inline constexpr std::uint32_t no_cursor = 0x2;           // the cursor is not drawn on this cell
inline constexpr std::uint32_t unselectable = 0x8;        // cursor movement skips the cell
inline constexpr std::uint32_t decide_no_position = 0x10;  // a decide here reports no position
inline constexpr std::uint32_t cancel_no_position = 0x20;  // a cancel here reports no position
inline constexpr std::uint32_t no_pointer_claim = 0x100;  // the pointer's look is not the menu's here
inline constexpr std::uint32_t no_repeat_decide = 0x200;  // an auto-repeated decide is ignored here
}  // namespace item_flag

// Bits of an item's flags that the text drawing reads.
namespace item_text_flag {
inline constexpr std::uint32_t line_end_rules = 0x400;  // when the language asks for them
inline constexpr std::uint32_t no_tags = 0x800;         // adds the font's no_tags draw flag while drawn
inline constexpr std::uint32_t shrink_width = 0x1000;   // wider than the rectangle - 2: squeezed to fit
inline constexpr std::uint32_t shrink_height = 0x2000;  // higher than the rectangle: squeezed to fit
inline constexpr std::uint32_t align_center = 0x10000;
inline constexpr std::uint32_t align_right = 0x20000;
inline constexpr std::uint32_t align_top = 0x100000;  // vertically centred when neither top nor bottom
inline constexpr std::uint32_t align_bottom = 0x200000;
// The bits that take part in the layout.
inline constexpr std::uint32_t layout_mask = 0x333000;
}  // namespace item_text_flag

// One item's measured layout, valid while its six keys stay the same.
struct SLayoutCache {
    // Keys.
    std::int32_t revision = 0;
    const graphics::D3DFont* font = nullptr;
    float width = 0, height = 0;
    float font_scale_x = 0, font_scale_y = 0;
    // Results.
    float scale_x = 1, scale_y = 1;
    float offset_x = 0, offset_y = 0;
    bool filled = false;
};

class CMenu2Item {
public:
    CMenu2Item() = default;
    // Both first colours take the colour, the third is it with red, green
    // and blue halved.
    CMenu2Item(std::u16string text, std::uint32_t flags, std::uint32_t color, orvik::Any::any_t user_data = {});
    ~CMenu2Item();
    // A copy measures afresh; a moved item takes the measurement along.
    CMenu2Item(const CMenu2Item& other);
    CMenu2Item(CMenu2Item&& other) noexcept;
    // Assignment takes the texts, the user data and the layout cache (moved
    // when the other item is given up, copied or dropped otherwise), copies
    // colours and flags, and bumps both items' revisions so that neither
    // keeps a measurement of the old text.
    CMenu2Item& operator=(const CMenu2Item& other);
    CMenu2Item& operator=(CMenu2Item&& other) noexcept;

    // What a draw callback gets with its menu.
    struct SDrawParam {
        graphics::D3DFont* font = nullptr;
        CMenu2Item* item = nullptr;
        std::int32_t state = 0;  // 0, 1 or 2: which text colour
        GridT<int, int> cell;
        float x = 0, y = 0, width = 0, height = 0;
        CDrawClip* clip = nullptr;  // the region in force; null outside a menu's draw
    };
    // What a balloon callback gets with its menu.
    struct SBalloonParam {
        CMenu2Item* item = nullptr;
        std::int32_t state = 0;
        float x = 0, y = 0, width = 0, height = 0;
    };

    // Draws the item's text in the colour of its state with its outline.
    struct CDefaultDraw {
        void operator()(const CMenu2* menu, const SDrawParam& param) const;
        void operator()(const CMenu2& menu, const SDrawParam& param) const { (*this)(&menu, param); }
    };
    // Asks the top-level registry for the item's balloon: its serial, 0 when
    // the item has no balloon text.
    struct CDefaultBalloon {
        std::uint32_t operator()(const CMenu2* menu, const SBalloonParam& param) const;
        std::uint32_t operator()(const CMenu2& menu, const SBalloonParam& param) const { return (*this)(&menu, param); }
    };

    std::u16string text;
    std::u16string balloon_text;
    std::uint32_t colors[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF7F7F7Fu};
    std::uint32_t outline_color = 0;  // 0: no outline
    std::uint32_t flags = 0;  // item_flag and item_text_flag bits
    orvik::Any::any_t user_data;  // the payload of the screen that made the item
    // Part of the layout cache's key: every assignment bumps it on both
    // sides (mutable: the side assigned from may be const).
    mutable std::int32_t revision = 1;
    std::unique_ptr<SLayoutCache> layout_cache;
};

// Draws the text (length -1: up to its terminator) in the parameter's
// rectangle. `align` takes the layout bits of item_text_flag; the item's
// own flags decide the line-end rules and the no_tags bit. Without a cache,
// or aligned exactly top-left, the text is drawn at the rectangle's corner
// unmeasured.
void DrawTextInRect(const CMenu2Item::SDrawParam& param, graphics::D3DFont* font, std::uint32_t color,
                    std::uint32_t outline_color, const char16_t* text, std::int32_t length, std::uint32_t align,
                    SLayoutCache* cache);
// The items' text drawing: the item's layout bits, its cache made on first
// use (none for top-left).
void DrawItemText(const CMenu2Item::SDrawParam& param, std::uint32_t color, std::uint32_t outline_color,
                  const char16_t* text, std::int32_t length);

// The outline's alpha for a text colour: thinner than the text, fading
// faster than it.
std::uint32_t OutlineAlpha(std::uint32_t text_color);

// Where CDefaultBalloon anchors a balloon: the item's centre across, half
// its height down but never more than 16 pixels below its top.
std::pair<float, float> BalloonAnchor(const CMenu2Item::SBalloonParam& param);

// A line-end rule: a last character (before trailing white space) and what
// replaces it.
struct line_end_rule_t {
    char16_t last = 0;
    char16_t replacement = 0;
};
// The rules of two character lists, pairwise up to the shorter one.
std::vector<line_end_rule_t> MakeLineEndRules(std::u16string_view characters, std::u16string_view replacements);
// The interface texts' rules (entries 227 and 228), read on first use.
const std::vector<line_end_rule_t>& LineEndRules();
// Applies the rules in order: a rule whose character ends the text (only
// white space after it, no line break before it) replaces that character.
std::u16string ApplyLineEndRules(std::u16string text, const std::vector<line_end_rule_t>& rules);

}  // namespace menu2
