// Item text: measuring, the layout cache, the outline and the line-end rules.
#include "ui/menu/item_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "files/language.h"
#include "files/ui_text_tables.h"
#include "ui/menu/widgets.h"

namespace menu2 {

namespace {

using graphics::D3DFont;
namespace flag = item_text_flag;

constexpr std::uint32_t font_option_bits = graphics::font_option::mask;
// Added to the font's draw flags just for the MeasureText call; the flags are put back before
// anything is drawn.
constexpr std::uint32_t measuring_bit = 0x10000;
constexpr std::uint32_t outline_draw_bits = graphics::font_flag::color_sets_default | graphics::font_flag::grey_icons;

constexpr std::uint32_t line_end_characters_text = 227;
constexpr std::uint32_t line_end_replacements_text = 228;

// White space as a regular expression's \s knows it.
bool IsSpace(char16_t c) {
    switch (c) {
    case u'\t': case u'\n': case u'\v': case u'\f': case u'\r': case u' ': case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}
// What a regular expression's "." does not cross.
bool IsLineBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }

// The sign of lfHeight tells cell height from character height, so it is dropped here. A font
// without its shared part counts as 0 high, which pulls every outline offset in to 0.
std::int32_t FontHeight(const D3DFont& font) {
    return font.shared ? std::abs(font.shared->description.font.lfHeight) : 0;
}

// Draws the text with its outline at the point, truncated to pixels.
void DrawAtPoint(D3DFont& font, float x, float y, std::u16string_view text, std::uint32_t color,
                 std::uint32_t outline_color) {
    // The callers add 0.5 first, so this truncation rounds non-negative coordinates to the nearest
    // pixel: 10.6 arrives as 11.1 and gives 11.
    const std::int32_t px = static_cast<std::int32_t>(x), py = static_cast<std::int32_t>(y);
    const std::uint32_t saved_default = font.default_color;
    const std::uint32_t saved_flags = font.draw_flags;
    if (outline_color != 0) {
        if (const std::uint32_t alpha = OutlineAlpha(color); alpha != 0) {
            // The offsets scale with the font height: 0.92 and 0.38 pixels at 24, 1.84 and 0.76 at
            // 48. The eight points lie almost evenly on a circle of about one unit.
            const float unit = std::max(float(FontHeight(font)) / 24.0f, 0.0f);
            const float a = 0.92f * unit, b = 0.38f * unit;
            const graphics::offset_t ring[8] = {{a, b}, {a, -b}, {-a, b}, {-a, -b},
                                                {b, a}, {b, -a}, {-b, a}, {-b, -a}};
            font.draw_flags = (saved_flags & ~font_option_bits) | outline_draw_bits;
            // Only red, green and blue come from the outline colour; its own alpha is replaced.
            // Outline 0xFF000000 around an opaque text is drawn as 0x5A000000.
            font.default_color = (outline_color & 0x00FFFFFFu) | alpha << 24;
            font.pending_color = 0;
            font.Draw(px, py, text, ring, 8);
            font.draw_flags = saved_flags;
        }
    }
    // The text goes on after the outline so that it covers the ring's inner part.
    font.default_color = color;
    font.pending_color = 0;
    font.Draw(px, py, text);
    font.default_color = saved_default;
}

}  // namespace

CMenu2Item::CMenu2Item(std::u16string t, std::uint32_t f, std::uint32_t color, orvik::Any::any_t data)
    : text(std::move(t)), flags(f), user_data(std::move(data)) {
    colors[0] = colors[1] = color;
    // The mask drops the bit that the shift carries from one channel into the next, and alpha is
    // taken over whole: 0xFF80C0FF becomes 0xFF40607F.
    colors[2] = ((color >> 1) & 0x007F7F7Fu) | (color & 0xFF000000u);
}

CMenu2Item::~CMenu2Item() = default;

// The layout cache is left empty, so copying the revision cannot match an old measurement.
CMenu2Item::CMenu2Item(const CMenu2Item& other)
    : text(other.text), balloon_text(other.balloon_text), outline_color(other.outline_color), flags(other.flags),
      user_data(other.user_data), revision(other.revision) {
    std::copy(std::begin(other.colors), std::end(other.colors), colors);
}

// Revision and cache move together, so a filled measurement stays valid in the new item.
CMenu2Item::CMenu2Item(CMenu2Item&& other) noexcept = default;

CMenu2Item& CMenu2Item::operator=(const CMenu2Item& other) {
    // Bumped before the self-assignment test, so assigning an item to itself also makes its
    // measurement stale.
    ++revision;
    ++other.revision;
    if (this == &other) return *this;
    text = other.text;
    balloon_text = other.balloon_text;
    user_data = other.user_data;
    std::copy(std::begin(other.colors), std::end(other.colors), colors);
    outline_color = other.outline_color;
    flags = other.flags;
    // A measurement belongs to its own item: the copy measures afresh.
    layout_cache.reset();
    return *this;
}

CMenu2Item& CMenu2Item::operator=(CMenu2Item&& other) noexcept {
    ++revision;
    ++other.revision;
    if (this == &other) return *this;
    text = std::move(other.text);
    balloon_text = std::move(other.balloon_text);
    user_data = std::move(other.user_data);
    std::copy(std::begin(other.colors), std::end(other.colors), colors);
    outline_color = other.outline_color;
    flags = other.flags;
    // The cache still carries the revision it was filled under. Filled at 1 and moved into an item
    // that goes from 1 to 2, it misses and the next draw measures again.
    layout_cache = std::move(other.layout_cache);
    return *this;
}

// An opaque text gives trunc(255 × 0.3536) = 90, while alpha 128 gives only 14. Below 48 the
// result is 0, and DrawAtPoint then leaves the outline pass out.
std::uint32_t OutlineAlpha(std::uint32_t text_color) {
    const std::uint32_t a = text_color >> 24;
    const double f = a < 255 ? std::pow(double(a) / 255.0, 1.6817928305074290) : 1.0;
    const double alpha = std::trunc(double(a) * f * 0.35355339059327373);
    return static_cast<std::uint32_t>(std::clamp(alpha, 0.0, 255.0));
}

std::pair<float, float> BalloonAnchor(const CMenu2Item::SBalloonParam& param) {
    // An item 24 high is anchored 12 below its top, one 60 high 16 below it.
    return {param.x + param.width * 0.5f, param.y + std::min(param.height * 0.5f, 16.0f)};
}

std::vector<line_end_rule_t> MakeLineEndRules(std::u16string_view characters, std::u16string_view replacements) {
    std::vector<line_end_rule_t> rules;
    const std::size_t n = std::min(characters.size(), replacements.size());
    for (std::size_t i = 0; i < n; ++i) rules.push_back({characters[i], replacements[i]});
    return rules;
}

// Read once and kept for the rest of the run, so later changes to the two texts have no effect. A
// missing text counts as an empty list, which makes no rules and leaves item texts as they are.
const std::vector<line_end_rule_t>& LineEndRules() {
    static const std::vector<line_end_rule_t> rules = [] {
        const char16_t* characters = orvik::UI::get_ui_text(UiText::system_texts, line_end_characters_text);
        const char16_t* replacements = orvik::UI::get_ui_text(UiText::system_texts, line_end_replacements_text);
        return MakeLineEndRules(characters ? characters : u"", replacements ? replacements : u"");
    }();
    return rules;
}

// Each rule sees the result of those before it: with a to b and then b to c, a final "a" ends up
// as "c".
std::u16string ApplyLineEndRules(std::u16string text, const std::vector<line_end_rule_t>& rules) {
    // The character is matched as itself, never as a pattern: a "." in the
    // list replaces a full stop, not whatever ends the text.
    for (const line_end_rule_t& rule : rules) {
        // Equals the text's length when there is no line break. With a rule for the full stop,
        // "Yes.\n" changes because the stop at 3 lies before the break at 4, while "One\nTwo."
        // does not, its stop at 7 lying after the break at 3.
        const std::size_t first_break =
            std::find_if(text.begin(), text.end(), IsLineBreak) - text.begin();
        // The rightmost place with only white space after it and no line
        // break before it, as a greedy "everything" would find it.
        for (std::size_t p = text.size(); p-- > 0;) {
            // Tested before the white-space check, so a rule may also name a white-space
            // character.
            if (text[p] == rule.last && p <= first_break) {
                text[p] = rule.replacement;
                break;
            }
            if (!IsSpace(text[p])) break;
        }
    }
    return text;
}

void DrawTextInRect(const CMenu2Item::SDrawParam& param, D3DFont* font, std::uint32_t color,
                    std::uint32_t outline_color, const char16_t* text, std::int32_t length, std::uint32_t align,
                    SLayoutCache* cache) {
    if (!font || !text || (color >> 24) == 0) return;
    std::u16string_view shown = length < 0 ? std::u16string_view(text) : std::u16string_view(text, std::size_t(length));
    if (shown.empty()) return;
    const std::uint32_t item_flags = param.item ? param.item->flags : 0;
    const std::uint32_t saved_flags = font->draw_flags;
    if (item_flags & flag::no_tags) font->draw_flags |= graphics::font_flag::no_tags;

    // Exactly align_top means left-aligned without shrinking, where both offsets would be 0 and
    // measuring would gain nothing. This path also skips the line-end rules.
    if (!cache || align == flag::align_top) {
        DrawAtPoint(*font, param.x + 0.5f, param.y + 0.5f, shown, color, outline_color);
        // The option bits are cleared on this exit and on the last one, so options set by the
        // caller last for one drawn text.
        font->draw_flags = saved_flags & ~font_option_bits;
        return;
    }

    // Declared out here because the view may point into it until the text is drawn.
    std::u16string changed;
    if ((item_flags & flag::line_end_rules) && INTERNATIONAL::GetLocalizeInfo().halfwidth) {
        // Applied on every draw, not only when measuring, so the text drawn
        // is always the text measured.
        changed = ApplyLineEndRules(std::u16string(shown), LineEndRules());
        shown = changed;
    }
    const std::int32_t revision = param.item ? param.item->revision : 0;
    // Text and alignment are not among the keys. Whoever changes them in place must bump the
    // revision or clear the cache, as the list menu does when its columns move. The position is no
    // key either, since the stored offsets are relative to the rectangle.
    const bool hit = cache->filled && cache->revision == revision && cache->font == font &&
                     cache->width == param.width && cache->height == param.height &&
                     cache->font_scale_x == font->scale_x && cache->font_scale_y == font->scale_y;
    if (!hit) {
        *cache = SLayoutCache{revision, font, param.width, param.height, font->scale_x, font->scale_y};
        const std::uint32_t drawing_flags = font->draw_flags;
        font->draw_flags = (drawing_flags & ~font_option_bits) | measuring_bit;
        const graphics::size32_t measured = font->MeasureText(shown);
        font->draw_flags = drawing_flags;
        float sx = font->scale_x, sy = font->scale_y;
        float w = float(measured.cx) * sx, h = float(measured.cy) * sy;
        // The measured size is unscaled, so the new scale replaces the font's instead of
        // multiplying it. A text 140 wide in a rectangle of 100 gets 98 / 140 = 0.7 and a width of
        // 98. The lower bound of 1 keeps an empty measurement from dividing by zero.
        if ((align & flag::shrink_width) && w > param.width - 2.0f) {
            sx = (param.width - 2.0f) / float(std::max(measured.cx, 1));
            w = param.width - 2.0f;
        }
        // Height is fitted separately and without the margin of 2, so a text may be squeezed along
        // one axis only.
        if ((align & flag::shrink_height) && h > param.height) {
            sy = param.height / float(std::max(measured.cy, 1));
            h = param.height;
        }
        cache->scale_x = sx;
        cache->scale_y = sy;
        // Centre wins when both bits are set. A text that is too wide and not shrunk gets a
        // negative offset: 120 in 100 starts at -10 when centred and at -20 when right-aligned.
        cache->offset_x = (align & flag::align_center)  ? (param.width - w) * 0.5f
                          : (align & flag::align_right) ? param.width - w
                                                        : 0.0f;
        cache->offset_y = (align & flag::align_top)      ? 0.0f
                          : (align & flag::align_bottom) ? param.height - h
                                                         : (param.height - h) * 0.5f;
        cache->filled = true;
    }
    // The caller's scales must come back after the draw, as they are cache keys: a scale left
    // shrunk would make the next lookup miss and measure from the wrong size.
    const float saved_sx = font->scale_x, saved_sy = font->scale_y;
    font->scale_x = cache->scale_x;
    font->scale_y = cache->scale_y;
    DrawAtPoint(*font, param.x + cache->offset_x + 0.5f, param.y + cache->offset_y + 0.5f, shown, color,
                outline_color);
    font->scale_x = saved_sx;
    font->scale_y = saved_sy;
    font->draw_flags = saved_flags & ~font_option_bits;
}

void DrawItemText(const CMenu2Item::SDrawParam& param, std::uint32_t color, std::uint32_t outline_color,
                  const char16_t* text, std::int32_t length) {
    const std::uint32_t align = param.item ? param.item->flags & flag::layout_mask : 0;
    SLayoutCache* cache = nullptr;
    // Items aligned exactly top-left never get a cache allocated, as DrawTextInRect would not use
    // it.
    if (align != flag::align_top && param.item) {
        if (!param.item->layout_cache) param.item->layout_cache = std::make_unique<SLayoutCache>();
        cache = param.item->layout_cache.get();
    }
    DrawTextInRect(param, param.font, color, outline_color, text, length, align, cache);
}

void CMenu2Item::CDefaultDraw::operator()(const CMenu2*, const SDrawParam& param) const {
    if (!param.item) return;
    const CMenu2Item& item = *param.item;
    // The clamp lets a caller pass more than a colour index: a state with the choice menu's 0x800
    // or-ed in ends at 2, the disabled colour, and a negative one at 0.
    const std::uint32_t color = item.colors[std::clamp(param.state, 0, 2)];
    DrawItemText(param, color, item.outline_color, item.text.c_str(), std::int32_t(item.text.size()));
}

std::uint32_t CMenu2Item::CDefaultBalloon::operator()(const CMenu2*, const SBalloonParam& param) const {
    if (!param.item || param.item->balloon_text.empty()) return 0;
    const auto [x, y] = BalloonAnchor(param);
    const float position[2] = {x, y};
    return CWidgets::GetTopLevel()->ShowBalloon(param.item->balloon_text.c_str(), position,
                                                balloon_style_t{graphics::font_kind::interface, 0, true});
}

// Keeps a pointer to the caller's array, not a copy, so the array must outlive its use here. The
// rectangle already on the device stays until the next Use.
void CDrawClip::SetRegion(const platform::gpu::rect_t (&rects)[4]) { region_ = rects; }

void CDrawClip::Use(std::int32_t index) {
    if (!region_ || index < 0 || index > 3) return;
    const platform::gpu::rect_t& rect = region_[index];
    // The first use creates the guard, which saves the device state. Later ones compare
    // rectangles, not indices, so regions that share a rectangle switch without touching the
    // device.
    if (!guard_)
        guard_.emplace(rect);
    else if (!(guard_->clip() == rect))
        guard_->Set(rect);
}

}  // namespace menu2
