/*
 * Checks the routines that clean text: line end normalisation, removal of unwanted units with
 * flags saying what went, reduction to printable clusters, and character mapping followed by
 * composition. Tables pair each input with the expected text, and for the sanitiser also with the
 * expected flags. Some tests force ICU absent or install a text source for name mapping; both
 * settings reach beyond the single call, so each test puts them back before it ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "files/text_cleanup.h"
#include "platform/icu_runtime.h"

namespace {

using namespace TRANS_CODE;

std::u16string units(std::initializer_list<char16_t> u) { return std::u16string(u); }

SanitizedText sanitize(const std::u16string& s, bool without_emoji = false) {
    const auto n = static_cast<std::int32_t>(s.size());
    return without_emoji ? SanitizeTextWithoutEmoji(s.data(), n) : SanitizeText(s.data(), n);
}

TEST(TextCleanup, LineEndsBecomeCarriageReturnLineFeed) {
    // A lone CR, a lone LF and a CR LF pair each become one pair. A length of -1 reads up to the
    // terminator.
    EXPECT_EQ(NormalizeLineEnds(u"a\rb\nc\r\nd", -1), u"a\r\nb\r\nc\r\nd");
    // Read as LF, CR, CR LF: three line ends, so three pairs.
    EXPECT_EQ(NormalizeLineEnds(u"\n\r\r\n", -1), u"\r\n\r\n\r\n");
    EXPECT_EQ(NormalizeLineEnds(u"ab\r\n", 3), u"ab\r\n");  // the length cuts the pair
    EXPECT_EQ(NormalizeLineEnds(nullptr, -1), u"");
    EXPECT_EQ(NormalizeLineEnds(u"", -1), u"");
}

TEST(TextCleanup, SanitizeDropsControlsAndBrokenUnits) {
    struct case_t {
        std::u16string in;
        std::u16string out;
        std::uint32_t flags;
    };
    // Flags combine, and removed_everything joins them only when a text that had content ends up
    // empty; the empty input keeps 0. Line ends shrink to a single LF here without setting a flag,
    // unlike in NormalizeLineEnds.
    const case_t cases[] = {
        {u"a\tb", u"ab", removed_control},
        {units({0xD800}), u"", removed_invalid | removed_everything},
        {units({u'a', 0xD800, u'b'}), u"ab", removed_invalid},
        {u"x\r\ny\rz", u"x\ny\nz", 0},
        {units({u'a', 0xDC00, u'b'}), units({u'a', 0xDC00, u'b'}), 0},  // a lone low half stays
        {u"a\uFFFDb\uFDD0c\uFFFE", u"abc", removed_invalid},
        {u"\U0001FFFF\u0085\u007F", u"", removed_invalid | removed_control | removed_everything},
        {u"a\U0001F600b", u"a\U0001F600b", 0},
        {u"\u2764\uFE0F", u"\u2764\uFE0F", 0},
        {u"", u"", 0},
    };
    for (const case_t& c : cases) {
        const SanitizedText r = sanitize(c.in);
        // The input's size is printed to help tell which row failed.
        EXPECT_EQ(r.text, c.out) << c.in.size();
        EXPECT_EQ(r.flags, c.flags) << std::hex << r.flags;
    }
    // A null pointer wins over the length of 4, and nothing counts as removed.
    EXPECT_EQ(SanitizeText(nullptr, 4).flags, 0u);
}

TEST(TextCleanup, SanitizeWithoutEmojiNamesWhatItRemoved) {
    struct case_t {
        std::u16string in;
        std::u16string out;
        std::uint32_t flags;
    };
    // Each kind of removed unit has its own flag. The heart U+2764 stays and loses only its
    // selector, while a skin tone modifier counts as emoji like the character before it. Controls
    // are still dropped in this mode.
    const case_t cases[] = {
        {u"a\U0001F600b", u"ab", removed_emoji},
        {u"\u2764\uFE0F", u"\u2764", removed_variation_selector},
        {u"\U0001F468\u200D\U0001F469", u"", removed_emoji | removed_zero_width_joiner | removed_everything},
        {u"\U0001F44D\U0001F3FD!", u"!", removed_emoji},
        {u"\U0001F3F4\U000E0067\U000E007F", u"", removed_emoji | removed_tag | removed_everything},
        {u"\U0001F1EF\U0001F1F5\U0001F004\U000E0100", u"", removed_emoji | removed_variation_selector | removed_everything},
        {u"\t\u3042", u"\u3042", removed_control},
    };
    for (const case_t& c : cases) {
        const SanitizedText r = sanitize(c.in, true);
        EXPECT_EQ(r.text, c.out) << c.in.size();
        EXPECT_EQ(r.flags, c.flags) << std::hex << r.flags;
    }
}

TEST(TextCleanup, SanitizeForPlatformKeepsEmoji) {
    // Only the control U+0007 goes, so its flag is the only one set.
    const SanitizedText r = SanitizeForPlatform(u"Nick\U0001F600\u0007");
    EXPECT_EQ(r.text, u"Nick\U0001F600");
    EXPECT_EQ(r.flags, removed_control);
    EXPECT_EQ(SanitizeForPlatform(nullptr).flags, 0u);
    EXPECT_EQ(SanitizeForPlatform(u"").text, u"");
}

// Runs the cluster tests with ICU present (true) and with it forced absent (false); both must give
// the same results.
class TextCleanupModes : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { platform::icu::force_absent(!GetParam()); }
    void TearDown() override { platform::icu::force_absent(false); }
};

TEST_P(TextCleanupModes, ConvertWideKeepsPrintableClusters) {
    struct case_t {
        std::u16string in;
        std::u16string out;
    };
    // Line feed and tab turn into spaces, while other controls vanish. A base with its combining
    // mark is kept as one cluster.
    const case_t cases[] = {
        {u"a\u0007b", u"ab"},
        {u"a\nb\tc", u"a b c"},
        {u"e\u0301\u3042\U0001F600", u"e\u0301\u3042\U0001F600"},
        {u"\u0301\u0301a", u"a"},  // a cluster led by a mark has no base
        {u"\u0301a", u"\u0301a"},     // a lone mark is its own base
        {u"", u""},
    };
    for (const case_t& c : cases) EXPECT_EQ(ConvertWide(c.in.c_str(), -1), c.out);
    // The length of 2 covers the letter and the control, so b is never read.
    EXPECT_EQ(ConvertWide(u"a\u0007b", 2), u"a");
    EXPECT_EQ(ConvertWide(nullptr, -1), u"");
}

INSTANTIATE_TEST_SUITE_P(TextCleanup, TextCleanupModes, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "WithIcu" : "Fallback"; });

TEST(TextCleanup, MapCharactersThenNormalise) {
    // Characters are paired by position in the two lists: a becomes x, b becomes y, and c is not
    // listed.
    EXPECT_EQ(MapCharacters(u"abc", -1, u"ab", u"xy"), u"xyc");
    EXPECT_EQ(MapCharacters(u"abc", -1, u"abc", u"x"), u"xbc");  // no partner: kept
    // After the mapping, e and the combining acute compose into the single U+00E9.
    EXPECT_EQ(MapCharacters(u"e\u0301!", -1, u"!", u"?"), u"\u00E9?");
    // Null lists switch off the mapping but not the composition.
    EXPECT_EQ(MapCharacters(u"\u304B\u3099", -1, nullptr, nullptr), u"\u304C");
    EXPECT_EQ(MapCharacters(u"abc", 2, u"", u""), u"ab");
    EXPECT_EQ(MapCharacters(nullptr, -1, u"a", u"b"), u"");
    EXPECT_EQ(MapCharacters(u"", -1, u"a", u"b"), u"");

    platform::icu::force_absent(true);
    EXPECT_EQ(MapCharacters(u"e\u0301!", -1, u"!", u"?"), u"e\u0301?");  // no normaliser: nothing lost
    // Expectations do not stop the test on failure, so this line is reached and later tests get
    // ICU back.
    platform::icu::force_absent(false);
}

// Stands in for the language's text table: entry 241 lists the characters to replace, 242 their
// replacements, and other indexes give null.
const char16_t* test_texts(unsigned index) {
    if (index == 241) return u"\uFF21\uFF22";
    if (index == 242) return u"AB";
    return nullptr;
}

TEST(TextCleanup, NameMappingTakesTheLanguageTexts) {
    // With no texts installed the full-width letter stays as it is, yet composition still takes
    // place.
    EXPECT_EQ(MapNameCharacters(u"\uFF21e\u0301", -1), u"\uFF21\u00E9");
    SetNameMappingTexts(test_texts);
    EXPECT_EQ(MapNameCharacters(u"\uFF21\uFF22e\u0301", -1), u"AB\u00E9");
    // Removes the function again so that later name mapping does not use these test texts.
    SetNameMappingTexts(nullptr);
}

}  // namespace
