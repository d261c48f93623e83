/*
 * Checks the conversions, code point steps, case folding and small helpers of platform::text
 * against tables and worked strings. The two encoding tests run a row's input through the lenient,
 * validating and strict forms, so one row ties together what these must agree on: strict succeeds
 * exactly when the input is valid, and what it leaves behind is the start of the lenient result.
 * The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

#include "platform/text.h"

namespace text = platform::text;

namespace {

constexpr char16_t R = text::replacement_char;

// The number of R in lenient doubles as the expected replacement count, so a row must not hold a
// well-formed U+FFFD in its input.
struct utf8_case_t {
    const char* name;
    std::string in;
    std::u16string lenient;
    bool valid;
    // Counts UTF-16 units, not characters: "edges" has four code points but 1 + 1 + 2 + 2 = 6
    // units.
    std::size_t strict_prefix;  // units strict leaves in out
};

}  // namespace

// Each ill-formed sequence is replaced up to its longest well-formed prefix,
// so an overlong or surrogate form costs one U+FFFD per byte while a cut-off
// sequence costs one.
TEST(TextUtf8, DecodesTable) {
    // After E0 a second byte must be A0 to BF, so in E0 80 AF no two bytes belong together and
    // three replacements come out; E3 81 is a good start cut short and costs one. The literal is
    // split before "b" because a hex escape would swallow that letter as another digit.
    const utf8_case_t cases[] = {
        {"ascii", "abc", u"abc", true, 3},
        {"two three four bytes", "\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80", u"\u00E9\u3042\U0001F600", true, 4},
        {"edges", "\xC2\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", u"\u0080\uFFFF\U00010000\U0010FFFF", true, 6},
        {"overlong slash", "a\xC0\xAF" "b", {u'a', R, R, u'b'}, false, 1},
        {"overlong three bytes", "\xE0\x80\xAF", {R, R, R}, false, 0},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", {R, R, R, R}, false, 0},
        {"encoded high surrogate", "\xED\xA0\x80", {R, R, R}, false, 0},
        {"encoded low surrogate", "x\xED\xBF\xBF", {u'x', R, R, R}, false, 1},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}, false, 0},
        {"lead F5", "\xF5\x80", {R, R}, false, 0},
        {"truncated at end", "a\xE3\x81", {u'a', R}, false, 1},
        {"truncated before ascii", "\xF0\x9F\x98" "z", {R, u'z'}, false, 0},
        {"lone continuation", "\x80\xBF", {R, R}, false, 0},
        {"bytes FE FF", "\xFE\xFF", {R, R}, false, 0},
    };
    for (const utf8_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::utf8_to_utf16(c.in), c.lenient);
        EXPECT_EQ(text::is_valid_utf8(c.in), c.valid);
        // The old text must be gone even when strict fails: a row with prefix 0 expects an empty
        // string, not "old".
        std::u16string strict = u"old";
        EXPECT_EQ(text::utf8_to_utf16_strict(c.in, strict), c.valid);
        EXPECT_EQ(strict, c.lenient.substr(0, c.strict_prefix));
        // Unlike strict, appending keeps what the string already holds.
        std::u16string appended = u">";
        EXPECT_EQ(text::append_utf8_as_utf16(c.in, appended), static_cast<std::size_t>(std::count(c.lenient.begin(), c.lenient.end(), R)));
        EXPECT_EQ(appended, u">" + c.lenient);
    }
}

TEST(TextUtf16, EncodesTable) {
    struct case_t {
        const char* name;
        std::u16string in;
        std::string lenient;
        bool valid;
        std::size_t strict_prefix;
    };
    // Lone surrogates are spelled as unit lists because a string literal cannot name one. Here
    // strict_prefix counts bytes: the pair takes 4 and "!" one, which makes 5.
    const case_t cases[] = {
        {"bmp", u"a\u00E9\u3042", "a\xC3\xA9\xE3\x81\x82", true, 6},
        {"surrogate pair", u"\U0001F600!", "\xF0\x9F\x98\x80!", true, 5},
        {"unpaired high then letter", {u'a', 0xD83D, u'b'}, "a\xEF\xBF\xBD" "b", false, 1},
        {"unpaired high at end", {u'a', 0xD83D}, "a\xEF\xBF\xBD", false, 1},
        {"unpaired low", {0xDE00, u'c'}, "\xEF\xBF\xBD" "c", false, 0},
        {"pair reversed", {0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD", false, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::utf16_to_utf8(c.in), c.lenient);
        EXPECT_EQ(text::is_valid_utf16(c.in), c.valid);
        std::string strict = "old";
        EXPECT_EQ(text::utf16_to_utf8_strict(c.in, strict), c.valid);
        EXPECT_EQ(strict, c.lenient.substr(0, c.strict_prefix));
        // Only valid input survives the round trip; a lone surrogate would come back as U+FFFD.
        if (c.valid) {
            EXPECT_EQ(text::utf8_to_utf16(c.lenient), c.in);
        }
    }
}

TEST(TextCodePoints, StepsOverPairsAndUnpairedSurrogates) {
    // The index goes 0, 1, 3, 4, 5: the pair takes two units, DC00 has no high half left before
    // it, and D800 ends the string without a partner. At 5, the size, there is nothing to read and
    // the call throws.
    const std::u16string s = {u'a', 0xD83D, 0xDE00, 0xDC00, 0xD800};
    std::size_t i = 0;
    EXPECT_EQ(text::next_code_point(s, i), U'a');
    EXPECT_EQ(i, 1u);
    EXPECT_EQ(text::next_code_point(s, i), U'\U0001F600');
    EXPECT_EQ(i, 3u);
    EXPECT_EQ(text::next_code_point(s, i), char32_t(R));
    EXPECT_EQ(i, 4u);
    EXPECT_EQ(text::next_code_point(s, i), char32_t(R));
    EXPECT_EQ(i, 5u);
    EXPECT_THROW(text::next_code_point(s, i), std::out_of_range);

    const std::string n = "\xE3\x81\x82\xE3\x81";
    i = 0;
    EXPECT_EQ(text::next_code_point(n, i), U'\u3042');
    // One replacement takes both bytes of the cut-off sequence, so the index moves from 3 to 5.
    EXPECT_EQ(text::next_code_point(n, i), char32_t(R));
    EXPECT_EQ(i, n.size());
}

TEST(TextCodePoints, AppendsOrReplaces) {
    std::u16string w;
    std::string n;
    // The last three cannot be encoded: both ends of the surrogate range and the first value past
    // U+10FFFF.
    for (char32_t c : {U'A', U'\u00E9', U'\U0001F600', char32_t(0xD800), char32_t(0xDFFF), char32_t(0x110000)}) {
        text::append_code_point(w, c);
        text::append_code_point(n, c);
    }
    EXPECT_EQ(w, (std::u16string{u'A', 0xE9, 0xD83D, 0xDE00, R, R, R}));
    EXPECT_EQ(n, "A\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TextCase, FoldsAsciiAndLatin1Only) {
    EXPECT_EQ(text::to_lower_ascii(u"Save\\SAVE001.DAT"), u"save\\save001.dat");
    // Folding adds 0x20, as in C0 to E0. D7 and DF sit inside or beside the letter range but have
    // no such partner, and U+0100 and U+0391 lie beyond Latin-1.
    EXPECT_EQ(text::to_lower_ascii(u"\u00C0\u00D6\u00D7\u00D8\u00DE\u00DF\u0100\u0391"), u"\u00E0\u00F6\u00D7\u00F8\u00FE\u00DF\u0100\u0391");
    EXPECT_EQ(text::to_lower_ascii(u'@'), u'@');
    EXPECT_EQ(text::to_lower_ascii(u'['), u'[');

    EXPECT_EQ(text::compare_no_case(u"Script\\_Global", u"script\\_global"), 0);
    EXPECT_EQ(text::compare_no_case(u"\u00C9t\u00E9", u"\u00E9T\u00C9"), 0);
    EXPECT_LT(text::compare_no_case(u"abc", u"ABD"), 0);
    EXPECT_GT(text::compare_no_case(u"b", u"A"), 0);
    EXPECT_LT(text::compare_no_case(u"ab", u"AB_"), 0);
    EXPECT_GT(text::compare_no_case(u"AB_", u"ab"), 0);
    // '_' lies between the upper and lower letters: both sides fold to lower
    // case before comparing, so it sorts before any letter.
    EXPECT_LT(text::compare_no_case(u"_", u"A"), 0);
    EXPECT_LT(text::compare_no_case(u"_", u"a"), 0);
}

TEST(TextMisc, FromIntAndLength) {
    EXPECT_EQ(text::from_int(0), u"0");
    EXPECT_EQ(text::from_int(-42), u"-42");
    EXPECT_EQ(text::from_int(LLONG_MAX), u"9223372036854775807");
    // The magnitude of LLONG_MIN does not fit a long long, so negating it first would overflow.
    EXPECT_EQ(text::from_int(LLONG_MIN), u"-9223372036854775808");
    // Units are counted, so the pair adds two.
    EXPECT_EQ(text::length(u"ab\U0001F600"), 4u);
    EXPECT_EQ(text::length(nullptr), 0u);
}
