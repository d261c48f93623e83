// The inline markup of message texts, as every reader of them applies it:
// "{base/ruby}" ruby groups, "[RRGGBB]" / "[AARRGGBB]" colour tags with the
// reset "[]", "<...>" groups that are not shown, doubled openers standing
// for themselves. The walk itself is GRAPHEME::ForEachGraphemeEx; this unit
// gives it the message selector and turns its groups into what is shown.
// Also the line functions of the backlog: trimming, joining, blank tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace adv {

// Bits of a font's style word that the markup reads.
namespace markup_style {
inline constexpr std::uint32_t tags_keep_base = 0x100;     // colour tags leave the base colour (shadow passes)
inline constexpr std::uint32_t angle_groups = 0x2000000;   // "<...>" groups are recognised
inline constexpr std::uint32_t no_color_tags = 0x4000000;  // "[" and "<" are plain characters
}  // namespace markup_style

// The group selector of message text: the closer of an opener, or 0.
// "{" always opens; "[" only with colour tags on (style bit 26 clear); "<"
// only with colour tags on and angle groups on (style bit 25 set).
struct Script_QualifySelector {
    explicit Script_QualifySelector(std::uint32_t style)
        : color_tags((style & markup_style::no_color_tags) == 0),
          angle_groups((style & markup_style::angle_groups) != 0) {}
    int operator()(int c) const {
        if (c == '{') return '}';
        if (c == '[' && color_tags) return ']';
        if (c == '<' && color_tags && angle_groups) return '>';
        return 0;
    }
    bool color_tags;
    bool angle_groups;
};

// The colour a tag's content gives over the base colour of the draw: alpha
// 255 below 0x1000000, the tag's alpha scaled by the base's (tag × base /
// 255), the base colour for "[]" and whenever style bit 8 is set.
std::uint32_t MarkupTagColor(std::u16string_view content, std::uint32_t style, std::uint32_t base_color);

// What a message text shows, piece by piece.
struct markup_piece_t {
    enum class kind_t { text, ruby, line_break };
    kind_t kind = kind_t::text;
    std::u16string text;  // the shown text; a ruby group's base
    std::u16string ruby;  // shown above the base; empty when it is not shown
    std::uint32_t color = 0;
    friend bool operator==(const markup_piece_t&, const markup_piece_t&) = default;
};
// use_ruby: the setting "MsgUseRuby". Neighbouring plain clusters of one
// colour are one piece; a group still open at the end takes the rest.
std::vector<markup_piece_t> ParseMessageMarkup(std::u16string_view text, std::uint32_t style,
                                               std::uint32_t base_color, bool use_ruby);
// The text the pieces show, line breaks as "\n" and rubies left out.
std::u16string ShownMarkupText(const std::vector<markup_piece_t>& pieces);
// "MsgUseRuby" of the process settings.
bool MessageRubyShown();

// The blank characters of the language (interface text 13, " \t\r\n" by default).
std::u16string_view MarkupBlankCharacters();

// From the start: blanks are skipped and each opener...closer tag is taken
// (a later tag replaces an earlier one) until another character, or an
// opener without its closer, stops the scan. The rest of the text from
// there and the last tag's content.
struct leading_tags_t {
    std::u16string_view rest;
    std::u16string_view tag;
};
leading_tags_t SplitLeadingTags(std::u16string_view text, char16_t opener, char16_t closer);

// Leading and trailing blanks and colour tags dropped; the last leading
// colour tag is put back in front: "  [ff0000] text [] " gives "[ff0000]text".
std::u16string TrimMarkupLine(std::u16string_view line);
// The first line trimmed, then " []" and each further line trimmed.
std::u16string JoinBacklogLines(std::span<const std::u16string> lines);
// True when the line without its markup is empty or only white space and
// blank characters.
bool IsBlankLine(std::u16string_view line);

}  // namespace adv
