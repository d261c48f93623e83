/*
 * Turns marked-up message text into coloured pieces, and trims, joins and tests single lines. The
 * parser hands the text to the grapheme walk, whose callbacks append to one piece list and share a
 * running colour, so pieces come out in reading order. The line functions do not use that walk:
 * they scan brackets directly, forwards for the head of a line and over a reversed copy for its
 * tail. Blanks are looked up in the interface text table, with a built-in set as fallback.
 */
#include "adv/message_markup.h"

#include <algorithm>

#include "app/platform_helpers.h"
#include "app/settings.h"
#include "files/grapheme.h"
#include "files/ui_text_tables.h"
#include "graphics/d3d_font.h"

namespace adv {

namespace {

constexpr std::uint32_t blank_text_index = 13;

bool IsBlank(char16_t c) { return MarkupBlankCharacters().find(c) != std::u16string_view::npos; }

}  // namespace

std::uint32_t MarkupTagColor(std::u16string_view content, std::uint32_t style, std::uint32_t base_color) {
    // Message tags read their number as a 32-bit unsigned long does: more
    // than eight digits saturate to 0xFFFFFFFF (the font's own reader keeps
    // the low bits of a wider number).
    const auto digits = std::find_if_not(content.begin(), content.end(), [](char16_t c) {
        return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
    }) - content.begin();
    // Leading zeros do not count towards the eight digits: "0012345678" has ten digits but passes
    // unchanged, while "123456789" has nine significant ones and becomes "ffffffff".
    std::size_t lead = 0;
    while (lead < std::size_t(digits) && content[lead] == '0') ++lead;
    if (std::size_t(digits) - lead > 8) content = u"ffffffff";
    return graphics::ApplyColorTag(content, style & markup_style::tags_keep_base, base_color);
}

std::vector<markup_piece_t> ParseMessageMarkup(std::u16string_view text, std::uint32_t style,
                                               std::uint32_t base_color, bool use_ruby) {
    using kind_t = markup_piece_t::kind_t;
    std::vector<markup_piece_t> out;
    std::uint32_t color = base_color;
    const char16_t* base = text.data();
    auto range = [&](const GRAPHEME::SSEGMENT& s) {
        return std::u16string_view(base + s.begin, std::size_t(s.end - s.begin));
    };
    auto add_text = [&](std::u16string_view t) {
        if (t.empty()) return;
        // Comparing colours rather than tags lets text on both sides of a tag that changes nothing
        // join into one piece.
        if (!out.empty() && out.back().kind == kind_t::text && out.back().color == color)
            out.back().text += t;
        else
            out.push_back({kind_t::text, std::u16string(t), {}, color});
    };
    auto on_group = [&](int closer, const GRAPHEME::SSEGMENT& s) {
        const std::u16string_view inner = range(s);
        if (closer == ']') {
            // Computed from the draw's base colour, not the running one, so alpha scaling does not
            // build up over successive tags.
            color = MarkupTagColor(inner, style, base_color);
        } else if (closer == '}') {
            // Only the first slash divides: "{a/b/c}" gives base "a" and ruby "b/c". Without a
            // slash the content is plain text, and with an empty base, as in "{/b}", the group
            // adds nothing.
            const std::size_t slash = inner.find(u'/');
            if (slash == std::u16string_view::npos) {
                add_text(inner);
            } else if (slash > 0) {
                const std::u16string_view ruby = inner.substr(slash + 1);
                out.push_back({kind_t::ruby, std::u16string(inner.substr(0, slash)),
                               use_ruby ? std::u16string(ruby) : std::u16string(), color});
            }
        }
        // An angle group is not shown.
        return true;
    };
    if (text.empty()) return out;
    (void)GRAPHEME::ForEachGraphemeEx(
        base, std::int32_t(text.size()), [&](const GRAPHEME::SSEGMENT& s) { return add_text(range(s)), true; },
        [&](const GRAPHEME::SSEGMENT&) { return out.push_back({kind_t::line_break, {}, {}, color}), true; },
        Script_QualifySelector(style), on_group);
    return out;
}

std::u16string ShownMarkupText(const std::vector<markup_piece_t>& pieces) {
    std::u16string s;
    for (const markup_piece_t& p : pieces) s += p.kind == markup_piece_t::kind_t::line_break ? u"\n" : p.text;
    return s;
}

bool MessageRubyShown() { return ProcessSettings().MsgUseRuby != 0; }

std::u16string_view MarkupBlankCharacters() {
    const char16_t* t = orvik::UI::get_ui_text(UiText::system_texts, blank_text_index);
    return t ? std::u16string_view(t) : std::u16string_view(u" \t\r\n");
}

leading_tags_t SplitLeadingTags(std::u16string_view text, char16_t opener, char16_t closer) {
    std::size_t pos = 0;
    std::u16string_view tag;
    while (pos < text.size()) {
        const char16_t c = text[pos];
        if (IsBlank(c)) {
            ++pos;
            continue;
        }
        // A later empty tag also replaces an earlier one: "[ff0000] [] x" leaves "x" with an empty
        // tag.
        if (c != opener) break;
        const std::size_t close = text.find(closer, pos + 1);
        if (close == std::u16string_view::npos) break;
        tag = text.substr(pos + 1, close - pos - 1);
        pos = close + 1;
    }
    return {text.substr(pos), tag};
}

std::u16string TrimMarkupLine(std::u16string_view line) {
    const leading_tags_t head = SplitLeadingTags(line, u'[', u']');
    // Needs a named copy because the views taken from it must stay valid until the text is turned
    // back. Reversed, "text [] " reads " ][ txet", hence the swapped brackets in the next call.
    std::u16string reversed(head.rest.rbegin(), head.rest.rend());
    const std::u16string_view tail = SplitLeadingTags(reversed, u']', u'[').rest;
    std::u16string rest(tail.rbegin(), tail.rend());
    // Empty both when there was no leading tag and when the last one was "[]"; neither needs a
    // prefix.
    if (head.tag.empty()) return rest;
    std::u16string out;
    out.reserve(head.tag.size() + rest.size() + 2);
    out.append(u"[").append(head.tag).append(u"]").append(rest);
    return out;
}

std::u16string JoinBacklogLines(std::span<const std::u16string> lines) {
    std::u16string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The reset keeps one line's colour from running into the next: "[ff0000]a" and "b" join
        // as "[ff0000]a []b".
        if (i > 0) out += u" []";
        out += TrimMarkupLine(lines[i]);
    }
    return out;
}

bool IsBlankLine(std::u16string_view line) {
    char16_t shown[4096];
    graphics::D3DFont::ExpandText(shown, line.data(), line.data() + line.size());
    for (const char16_t* p = shown; *p; ++p)
        if (!IsRegexSpace(*p) && !IsBlank(*p)) return false;
    return true;
}

}  // namespace adv
