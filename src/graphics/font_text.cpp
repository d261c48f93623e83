// Drawing, measuring and expanding texts with their inline tags.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/d3d_application.h"
#include "app/log_lines.h"
#include "files/grapheme.h"
#include "files/hresult_name.h"
#include "graphics/d3d_font.h"
#include "platform/codepage.h"

namespace graphics {

namespace gpu = platform::gpu;

namespace {

// The closer of a tag opener, or 0.
GRAPHEME::selector_t Selector(bool tags, bool angles) {
    // Square and curly tags follow `tags` alone, while `<` also needs `angles`, so a caller can
    // leave angle brackets as plain characters. With `tags` false no character opens a tag.
    return [tags, angles](int c) -> int {
        if (!tags) return 0;
        if (c == '[') return ']';
        if (c == '{') return '}';
        if (c == '<' && angles) return '>';
        return 0;
    };
}

bool IsHex(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Hexadecimal up to the first other character as a signed 64-bit value
// (saturating, as the C library reads it), kept as the low 32 bits.
std::uint32_t ParseHex(std::u16string_view s) {
    constexpr std::uint64_t most = 0x7FFFFFFFFFFFFFFFull;
    std::uint64_t v = 0;
    for (char16_t c : s) {
        if (!IsHex(c)) break;
        // Setting bit 0x20 turns an upper case letter into its lower case form, so 'A' and 'a'
        // both give 10.
        const std::uint64_t digit = std::uint64_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        // The test comes before the multiplication, so `v` cannot wrap. Once at the limit it stays
        // there, and the low 32 bits returned are then 0xFFFFFFFF.
        v = v > (most - digit) / 16 ? most : v * 16 + digit;
    }
    return std::uint32_t(v);
}

// An optional sign and a decimal integer; `pos` moves past it.
std::int32_t ParseTagNumber(std::u16string_view s, std::size_t& pos) {
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
    // Clamping after every digit keeps the 64-bit product small however long the number is, and
    // the surplus digits are still consumed, so the caller finds the separator behind them.
    // Without any digit the result is 0.
    std::int64_t v = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') v = std::min<std::int64_t>(v * 10 + (s[pos++] - '0'), INT32_MAX);
    return std::int32_t(negative ? -v : v);
}

std::uint32_t IconTint(std::uint32_t color, std::uint32_t flags) {
    const std::uint32_t alpha = color & 0xFF000000u;
    // Without the grey flag the tint is white, so icons keep their own colors and take only the
    // text's alpha.
    if (!(flags & font_flag::grey_icons)) return alpha | 0xFFFFFF;
    const std::uint32_t r = color >> 16 & 0xFF, g = color >> 8 & 0xFF, b = color & 0xFF;
    // The grey is midway between the weakest and strongest channel: 0xFF804020 gives (0x20 + 0x80)
    // / 2 = 0x50, so the tint is 0xFF505050.
    const std::uint32_t grey = (std::min({r, g, b}) + std::max({r, g, b})) / 2;
    return alpha | grey << 16 | grey << 8 | grey;
}

const D3DFont_UserIcon* IconSheet(const std::shared_ptr<D3DFont_UserIcon>& own,
                                  std::shared_ptr<D3DFont_UserIcon>& holder) {
    // The font's own sheet goes before the shared one. `holder` must outlive the returned raw
    // pointer, because it keeps the sheet alive during the walk. The result can be null.
    holder = own ? own : UserIconSheet();
    return holder.get();
}

// A view into the caller's text, not a copy; `text` must be the pointer the segment's offsets were
// counted from.
std::u16string_view Range(const char16_t* text, const GRAPHEME::SSEGMENT& s) {
    return {text + s.begin, std::size_t(s.end - s.begin)};
}

}  // namespace

std::uint32_t ApplyColorTag(std::u16string_view content, std::uint32_t flags, std::uint32_t default_color) {
    // An empty tag, "[]", is how a text returns to its default color.
    if ((flags & font_flag::color_sets_default) || content.empty()) return default_color;
    std::uint32_t c = ParseHex(content);
    // A value without alpha bits counts as opaque, so "FF8000" becomes 0xFFFF8000. For the same
    // reason "00FF8000" is opaque too, not invisible.
    if (c < 0x1000000u) c |= 0xFF000000u;
    // The tag's alpha is scaled by the default color's, so text faded as a whole stays faded
    // inside tags: 0x80 under a default of 0x80 gives 128 * 128 / 255 = 64.
    const std::uint32_t alpha = (c >> 24) * (default_color >> 24) / 255;
    return (c & 0x00FFFFFFu) | alpha << 24;
}

HRESULT D3DFont::Draw(std::int32_t x, std::int32_t y, std::u16string_view text, const offset_t* offsets,
                      std::int32_t offset_count) {
    // A pending color serves one call and replaces only the starting color; zero means none is
    // set. It is used up here even if the text turns out to be empty.
    if (pending_color) {
        current_color = pending_color;
        pending_color = 0;
    } else {
        current_color = default_color;
    }
    SSharedObject* o = shared.get();
    if (text.empty() || !o) return gpu::ok;
    // INT_MIN marks an offset not looked up yet. The answer is stored in the shared object, and a
    // failed lookup stores 0, so it is not repeated.
    if (o->baseline_offset == INT_MIN) {
        font_cache_entry_t e;
        o->baseline_offset = GetCachedFont(o->description.font, e) ? e.baseline_offset : 0;
    }
    static const offset_t origin{};
    // Below here there is at least one offset, so the glyph and icon code needs no separate case
    // for plain text.
    if (!offsets || offset_count < 1) offsets = &origin, offset_count = 1;
    gpu::device_t* d = shell::GetD3DDevice();
    std::shared_ptr<gpu::surface_t> target;
    HRESULT result = d ? d->get_render_target(0, target) : gpu::invalid_call;
    if (!gpu::failed(result) && target) {
        const gpu::surface_desc_t td = target->desc();
        // A start past the right or bottom edge ends the call before any glyph work, with the
        // render target query's result.
        if (x > std::int32_t(td.width) || y + o->baseline_offset > std::int32_t(td.height)) return result;
        const float clip[4] = {0.0f, 0.0f, float(td.width), float(td.height)};
        std::uint32_t tint = IconTint(current_color, draw_flags);
        float pen_x = float(x), pen_y = float(y + o->baseline_offset);
        rotation_spec_t rotation;
        bool rotating = false;
        const offset_t scale{scale_x, scale_y};
        std::shared_ptr<D3DFont_UserIcon> holder;
        const D3DFont_UserIcon* sheet = IconSheet(icons, holder);
        result = gpu::ok;
        const char16_t* base = text.data();
        auto on_cluster = [&](const GRAPHEME::SSEGMENT& s) {
            const std::u16string_view g = Range(base, s);
            // Single code units up to 128 are the half-width candidates of a fixed pitch font;
            // longer clusters take the full advance.
            const bool small = g.size() == 1 && g[0] <= 128;
            const SGlyphKey key = SGlyphKey::Make(g, small);
            const rotation_spec_t* rot = rotating ? &rotation : nullptr;
            float advance = 0.0f;
            auto atlas = [&](char16_t c) {
                const auto& r = o->ascii_rects[c - 32];
                const float src[4] = {float(r[0]), float(r[1]), float(r[2]), float(r[3])};
                result = DrawQuads(offsets, offset_count, pen_x, pen_y, src, current_color, scale, clip,
                                   o->ascii_texture, rot);
                // The advance leaves out two pixels of the atlas rectangle's width: one from 10 to
                // 22 moves the pen by 10.
                return float(r[2] - r[0] - 2);
            };
            auto cell = [&] {
                float a = 0.0f;
                result = o->DrawGlyph(pen_x, pen_y, offsets, offset_count, key, current_color, scale, clip, &a, rot);
                return a;
            };
            if (o->proportional()) {
                if (o->ascii_texture && key.ascii)
                    advance = atlas(g[0]);
                else if (o->glyph_texture)
                    advance = cell();
                else
                    advance = float(o->default_advance);
            } else if (small) {
                // In a fixed pitch font a small character drawn from the atlas still moves by half
                // the default advance when a glyph texture exists, so 8 for a default of 16. The
                // atlas width counts only when there is no glyph texture.
                float atlas_advance = 0.0f;
                if (o->ascii_texture && key.ascii)
                    atlas_advance = atlas(g[0]);
                else if (o->glyph_texture)
                    cell();
                advance = (!key.ascii || o->glyph_texture) ? float(o->default_advance / 2) : atlas_advance;
            } else {
                advance = o->glyph_texture ? cell() : float(o->default_advance);
            }
            if (advance > 0.0f) pen_x += advance * scale_x;
            return true;
        };
        auto on_break = [&](const GRAPHEME::SSEGMENT&) {
            pen_x = float(x);
            // The first atlas rectangle, index 0 for character 32, supplies the line step.
            const auto& space = o->ascii_rects[0];
            pen_y += float(space[3] - space[1]) * scale_y;
            return true;
        };
        auto on_tag = [&](int closer, const GRAPHEME::SSEGMENT& s) {
            const std::u16string_view content = Range(base, s);
            if (closer == ']') {
                current_color = ApplyColorTag(content, draw_flags, default_color);
                // The icon tint derives from the current color, so it has to be renewed with it or
                // later icons would keep the previous color.
                tint = IconTint(current_color, draw_flags);
            } else if (closer == '}') {
                // Without a sheet the tag takes no room. With one, the pen moves even if
                // `no_icons` suppresses the picture, so the layout of the following text does not
                // change.
                if (!sheet || !sheet->texture) return true;
                if (!(draw_flags & font_flag::no_icons)) {
                    const std::int32_t number = std::int32_t(ParseHex(content));
                    const float e = float(std::min(o->line_height, o->default_advance));
                    const bool every = (draw_flags & font_flag::icons_at_every_offset) != 0;
                    for (std::int32_t i = 0; i < (every ? offset_count : 1); ++i) {
                        const offset_t off = every ? offsets[i] : origin;
                        // The icon is a square centred in the character cell and rounded to whole
                        // pixels. With an advance of 20, a line height of 16 and the pen at 100,
                        // `e` is 16 and `left` is floor(2 + 100 + 0.5) = 102.
                        const float left = std::floor((float(o->default_advance) - e) * 0.5f + pen_x + off.x + 0.5f);
                        const float top = std::floor((float(o->line_height) - e) * 0.5f + pen_y + off.y + 0.5f);
                        const float dest[4] = {left, top, left + e * scale_x, top + e * scale_y};
                        sheet->DrawCell(dest, number, tint);
                    }
                }
                if (o->default_advance > 0) pen_x += float(o->default_advance) * scale_x;
            } else if (closer == '>') {
                if (content.empty()) {
                    rotating = false;
                    return true;
                }
                std::size_t pos = 0;
                // Degrees become radians, and both shifts restart at zero, so nothing carries over
                // from an earlier angle tag.
                rotation = {float(ParseTagNumber(content, pos)) * 0.017453292f, 0.0f, 0.0f};
                rotating = true;
                if (pos < content.size() && content[pos] == ':') {
                    // Shifts are in hundredths of the font height. At height 50, "45:10" gives dy
                    // 5, while "45:10,-20" gives dx 5 and dy -10.
                    const float unit = float(o->description.font.lfHeight) / 100.0f;
                    ++pos;
                    rotation.dy = float(ParseTagNumber(content, pos)) * unit;
                    if (pos < content.size() && content[pos] == ',') {
                        ++pos;
                        // A lone number is the vertical shift; only the comma shows that the first
                        // one was horizontal, so it is moved over here.
                        rotation.dx = rotation.dy;
                        rotation.dy = float(ParseTagNumber(content, pos)) * unit;
                    }
                }
            }
            return true;
        };
        GRAPHEME::ForEachGraphemeEx(text.data(), std::int32_t(text.size()), on_cluster, on_break,
                                    Selector(!(draw_flags & font_flag::no_tags), draw_flags & font_flag::angle_tags),
                                    on_tag);
    }
    if (gpu::failed(result)) ::LogPrintfA("%s: %s", "D3DFont::Draw", HResultName(result));
    return result;
}

size32_t D3DFont::MeasureText(std::u16string_view text, std::int32_t* line_count) {
    size32_t size;
    // Counting starts at one, so an empty text reports one line.
    std::int32_t lines = 1;
    SSharedObject* o = shared.get();
    if (!text.empty() && o) {
        float pen_x = 0.0f;
        std::int32_t taken = 0;
        const std::int32_t line_height = std::abs(o->description.font.lfHeight);
        std::shared_ptr<D3DFont_UserIcon> holder;
        const D3DFont_UserIcon* sheet = IconSheet(icons, holder);
        const char16_t* base = text.data();
        // Adds the line's height once, at its first visible item. An empty line raises the line
        // count but not the height: at height 16, two letters separated by two breaks give three
        // lines and a height of 32.
        auto take_line = [&] {
            if (taken < line_height) {
                size.cy += line_height - taken;
                taken = line_height;
            }
        };
        auto on_cluster = [&](const GRAPHEME::SSEGMENT& s) {
            const std::u16string_view g = Range(base, s);
            const bool small = g.size() == 1 && g[0] <= 128;
            const SGlyphKey key = SGlyphKey::Make(g, small);
            // `extra` restores the two pixels the atlas advance leaves out, but only for the
            // line's right edge. Two letters with rectangles 12 wide put the pen at 20 and the
            // width at 22.
            float extra = 0.0f, advance = 0.0f;
            auto atlas_width = [&] {
                const auto& r = o->ascii_rects[g[0] - 32];
                return float(r[2] - r[0] - 2);
            };
            auto cell = [&] { return o->glyph_texture ? o->CellFor(key).advance : float(o->default_advance); };
            if (o->proportional()) {
                if (o->ascii_texture && key.ascii)
                    extra = 2.0f, advance = atlas_width();
                else
                    advance = cell();
            } else if (small) {
                // These choices must match those in Draw, or measured and drawn widths drift
                // apart. The sums here are unscaled, whereas Draw applies `scale_x`.
                if (!key.ascii || o->glyph_texture)
                    advance = float(o->default_advance / 2);
                else
                    extra = 2.0f, advance = atlas_width();
            } else {
                advance = cell();
            }
            pen_x += advance;
            size.cx = std::max(size.cx, std::int32_t(extra + pen_x));
            take_line();
            return true;
        };
        auto on_break = [&](const GRAPHEME::SSEGMENT&) {
            pen_x = 0.0f;
            taken = 0;
            ++lines;
            return true;
        };
        auto on_tag = [&](int closer, const GRAPHEME::SSEGMENT&) {
            // Only icon tags can add width, and only when the font asks for it with
            // `measure_icons`; color and angle tags measure as nothing.
            if (closer == '}' && (draw_flags & font_flag::measure_icons) && sheet && sheet->texture) {
                pen_x += float(o->default_advance);
                size.cx = std::max(size.cx, std::int32_t(pen_x));
                take_line();
            }
            return true;
        };
        GRAPHEME::ForEachGraphemeEx(text.data(), std::int32_t(text.size()), on_cluster, on_break,
                                    Selector(!(draw_flags & font_flag::no_tags), draw_flags & font_flag::angle_tags),
                                    on_tag);
    }
    if (line_count) *line_count = lines;
    return size;
}

size32_t D3DFont::MeasureNarrow(const char* text, std::int32_t length) {
    // One buffer per thread keeps its capacity between calls. It is cleared first, so a null text
    // measures as empty.
    thread_local std::u16string work;
    work.clear();
    if (text) {
        // A negative length means the text ends at its terminating zero.
        const std::string_view bytes = length < 0 ? std::string_view(text) : std::string_view(text, std::size_t(length));
        if (!platform::codepage::to_utf16(platform::codepage::thread_ansi(), bytes, work).ok) work.clear();
    }
    return MeasureText(work);
}

// `out` needs room for 4096 units: up to 4095 of text and the closing zero. Longer results are
// cut, and a null or reversed range gives an empty string.
char16_t* D3DFont::ExpandText(char16_t* out, const char16_t* begin, const char16_t* end) {
    if (!out) return nullptr;
    constexpr std::size_t limit = 4095;
    std::size_t n = 0;
    if (begin && end && begin < end) {
        auto put = [&](std::u16string_view s) {
            if (n >= limit) return false;
            // The cut is made by code unit, so the last cluster may be copied only in part.
            const std::size_t k = std::min(s.size(), limit - n);
            std::copy_n(s.data(), k, out + n);
            n += k;
            return true;
        };
        // Square and curly tags are dropped whatever the font's `draw_flags` say, angle brackets
        // are not treated as tags, and each line break becomes a single "\n".
        GRAPHEME::ForEachGraphemeEx(
            begin, std::int32_t(end - begin), [&](const GRAPHEME::SSEGMENT& s) { return put(Range(begin, s)); },
            [&](const GRAPHEME::SSEGMENT&) { return put(u"\n"); }, Selector(true, false),
            [](int, const GRAPHEME::SSEGMENT&) { return true; });
    }
    out[n] = 0;
    return out;
}

}  // namespace graphics
