/*
 * Checks how message markup is split into coloured text, ruby groups and line breaks, and how
 * single lines are trimmed, joined and judged blank. For the parser, describe flattens the pieces
 * into one short string, so a table row can state the whole result as a literal. The line
 * functions are compared directly, as they return plain text. The tests share only the process
 * settings, and the one that changes them puts the old value back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "adv/message_markup.h"
#include "app/settings.h"

namespace {

using adv::markup_piece_t;
namespace style = adv::markup_style;

// Turns UTF-16 into UTF-8 so that results can be compared with narrow literals and printed in
// failure messages.
std::string utf8(std::u16string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::uint32_t c = s[i];
        // Joins a surrogate pair and steps over its second half: D83D DE00 gives 10000 + F400 +
        // 200 = 1F600 in hex.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        // The ranges pick one to four bytes; U+6F22 falls in the third and becomes E6 BC A2.
        if (c < 0x80) out += char(c);
        else if (c < 0x800) out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
        else if (c < 0x10000) out += char(0xE0 | c >> 12), out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
        else out += char(0xF0 | c >> 18), out += char(0x80 | (c >> 12 & 0x3F)), out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
    return out;
}

// The pieces as text: "#AARRGGBB" where the colour changes, "{base|ruby}"
// for a ruby group, "/" for a line break.
std::string describe(std::u16string_view text, std::uint32_t style_word, std::uint32_t base, bool ruby) {
    std::string out;
    // Starting from the base colour means that text in that colour gets no prefix, so plain rows
    // stay plain.
    std::uint32_t color = base;
    for (const markup_piece_t& p : adv::ParseMessageMarkup(text, style_word, base, ruby)) {
        if (p.color != color) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "#%08X", p.color);
            out += hex;
            color = p.color;
        }
        // The kind decides the form, not the reading: a ruby group whose reading is empty or
        // switched off still prints as "{base|}".
        if (p.kind == markup_piece_t::kind_t::line_break) out += "/";
        else if (p.kind == markup_piece_t::kind_t::ruby) out += "{" + utf8(p.text) + "|" + utf8(p.ruby) + "}";
        else out += utf8(p.text);
    }
    return out;
}

TEST(MessageMarkup, WhatATextShows) {
    constexpr std::uint32_t white = 0xFFFFFFFF, half = 0x80FFFFFF;
    struct case_t {
        std::u16string text;
        std::uint32_t style;
        std::uint32_t base;
        bool ruby;
        const char* want;
    };
    // A tag's alpha is scaled by the base's. Nine digits saturate to FFFFFFFF, and 255 x 128 / 255
    // = 128 gives #80FFFFFF. Angle groups are hidden only when their style bit is set and colour
    // tags are not turned off.
    const case_t cases[] = {
        {u"[[b]", 0, white, false, "[b]"},
        {u"{{a}", 0, white, false, "{a}"},
        {u"[80ff0000]x", 0, half, false, "#40FF0000x"},               // 128 x 128 / 255 = 64
        {u"[00ff0000]x[]y", 0, half, false, "#80FF0000x#80FFFFFFy"},  // below 0x1000000: opaque, then reset
        {u"[zz]x", 0, white, false, "#FF000000x"},                    // no digits: opaque black
        {u"[123456789]x", 0, 0x80000000, false, "#80FFFFFFx"},        // more than eight digits saturate
        {u"[000000000ff0000]x", 0, white, false, "#FFFF0000x"},       // leading zeros do not count
        {u"[ff0000]x", style::tags_keep_base, white, false, "x"},     // shadow pass keeps the base
        {u"[ff0000]x", style::no_color_tags, white, false, "[ff0000]x"},
        {u"{漢字/かんじ}", 0, white, false, "{漢字|}"},
        {u"{漢字/かんじ}", 0, white, true, "{漢字|かんじ}"},
        {u"{漢字/}", 0, white, true, "{漢字|}"},
        {u"{漢字}", 0, white, true, "漢字"},
        {u"a{/r}{}b", 0, white, true, "ab"},
        {u"a<note>b", style::angle_groups, white, false, "ab"},
        {u"a<note>b", 0, white, false, "a<note>b"},
        {u"a<note>b", style::angle_groups | style::no_color_tags, white, false, "a<note>b"},
        {u"a\r\nb\rc", 0, white, false, "a/b/c"},
        {u"a{bc", 0, white, false, "abc"},  // an open group takes the rest
        {u"", 0, white, false, ""},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(describe(c.text, c.style, c.base, c.ruby), c.want) << utf8(c.text) << " style " << c.style;
    // The shown text keeps the base and the line break but drops the tag and the reading.
    EXPECT_EQ(adv::ShownMarkupText(adv::ParseMessageMarkup(u"[ff0000]a{b/c}\nd", 0, white, true)), u"ab\nd");
}

TEST(MessageMarkup, RubyFollowsTheSetting) {
    Settings& s = ProcessSettings();
    const std::uint32_t kept = s.MsgUseRuby;
    s.MsgUseRuby = 0;
    EXPECT_FALSE(adv::MessageRubyShown());
    s.MsgUseRuby = 1;
    EXPECT_TRUE(adv::MessageRubyShown());
    s.MsgUseRuby = kept;
}

TEST(MessageMarkup, LineFunctions) {
    struct case_t {
        std::u16string line;
        std::u16string trimmed;
    };
    // Blanks and tags go from both ends, then the last leading tag is put back in front so the
    // line keeps its colour. An empty tag is not put back.
    const case_t cases[] = {
        {u"  [ff0000] text [] ", u"[ff0000]text"},
        {u"[]x", u"x"},
        {u"[a][b] x", u"[b]x"},       // the last leading tag wins
        {u"[a]b[c]\t", u"[a]b"},
        {u" [x", u"[x"},               // an opener without closer stays
        {u"x ]", u"x ]"},
        {u" \r\n", u""},
    };
    for (const case_t& c : cases) EXPECT_EQ(adv::TrimMarkupLine(c.line), c.trimmed) << utf8(c.line);

    const std::vector<std::u16string> lines = {u"a", u" b ", u"[ff0000] c"};
    // Lines are trimmed, then joined with a space and "[]", which resets the colour so that one
    // line's tag cannot tint the next.
    EXPECT_EQ(adv::JoinBacklogLines(lines), u"a []b [][ff0000]c");
    EXPECT_EQ(adv::JoinBacklogLines({}), u"");

    const auto rest = adv::SplitLeadingTags(u" [a] [b]c", u'[', u']');
    EXPECT_EQ(rest.rest, u"c");
    // The tag comes back without its brackets.
    EXPECT_EQ(rest.tag, u"b");

    EXPECT_TRUE(adv::IsBlankLine(u""));
    // Tags and the ideographic space show nothing, so they leave a line blank.
    EXPECT_TRUE(adv::IsBlankLine(u" \t[ff0000]\u3000\r\n"));
    EXPECT_FALSE(adv::IsBlankLine(u" [ff0000]x"));
    // A doubled opener is a literal bracket, which is visible text.
    EXPECT_FALSE(adv::IsBlankLine(u"[[ "));
}

}  // namespace
