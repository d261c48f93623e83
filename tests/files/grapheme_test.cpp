/*
 * Checks the splitting of text into user-perceived characters and the walks built on it, both with
 * the ICU library and with the built-in fallback. The parameterized tests run twice, and their
 * fixture sets a shared switch that hides ICU for one of the runs. Small helpers turn the
 * callbacks of a walk into a compact string, so one comparison covers the ranges and their order,
 * and for the layout and markup walks the result too: 0 for a finished walk, 1 for text that ends
 * in an open run, 100 for a callback that stopped it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/grapheme.h"
#include "platform/icu_runtime.h"

namespace {

using GRAPHEME::SSEGMENT;

constexpr GRAPHEME::HRESULT e_fail = platform::hr::e_fail;
constexpr GRAPHEME::HRESULT e_invalidarg = platform::hr::e_invalidarg;

// Runs a test body once with the system's ICU and once with it forced absent.
class GraphemeModes : public ::testing::TestWithParam<bool> {
protected:
    // The parameter is true for the run with ICU, hence the negation.
    void SetUp() override { platform::icu::force_absent(!GetParam()); }
    // Clears the switch whichever mode ran, so tests outside this fixture start with ICU visible.
    void TearDown() override { platform::icu::force_absent(false); }
    bool with_icu() const { return GetParam(); }
};

std::string show(const std::vector<SSEGMENT>& v) {
    std::string s;
    for (const SSEGMENT& g : v) s += "{" + std::to_string(g.begin) + "," + std::to_string(g.end) + "}";
    return s;
}

// The default of -2 stands for the whole text, which keeps real lengths, 0 included, free to be
// passed on. The callback keeps returning true and the result must be 0, so this helper suits
// walks that run to their end.
std::string segments(const std::u16string& text, int length = -2) {
    std::vector<SSEGMENT> out;
    const auto r = GRAPHEME::ForEachSegment(text.c_str(), length == -2 ? static_cast<int>(text.size()) : length,
                                            [&](const SSEGMENT& s) {
                                                out.push_back(s);
                                                return true;
                                            });
    EXPECT_EQ(r, 0);
    return show(out);
}

// The layout walk's calls as text: c for a cluster, b for a line break,
// r with the closer for a run; then the result.
std::string layout(const std::u16string& text, int stop_after = -1) {
    std::string log;
    int calls = 0;
    auto note = [&](std::string what) {
        log += what;
        // calls counts up from 1, so the default stop_after of -1 is not reached; a value of 2
        // makes the second callback return false.
        return ++calls != stop_after;
    };
    auto range = [](const SSEGMENT& s) { return std::to_string(s.begin) + "-" + std::to_string(s.end) + " "; };
    // A length of -1 makes the walk run to the terminating zero. The selector answers with the
    // closer for an opening brace and with 0 for characters that open no run.
    const auto r = GRAPHEME::ForEachGraphemeEx(
        text.c_str(), -1, [&](const SSEGMENT& s) { return note("c" + range(s)); },
        [&](const SSEGMENT& s) { return note("b" + range(s)); }, [](int c) { return c == '{' ? '}' : 0; },
        [&](int closer, const SSEGMENT& s) { return note("r" + std::string(1, static_cast<char>(closer)) + range(s)); });
    return log + "=" + std::to_string(r);
}

TEST(IcuRuntime, BindsTheSystemLibraryWithItsVersionSuffix) {
    const auto& m = platform::icu::module();
    ASSERT_TRUE(m.loaded());
    ASSERT_GE(m.suffix.size(), 2u);
    EXPECT_EQ(m.suffix[0], '_');
    // The suffix without its underscore is also the version in the file name: a suffix of _74 asks
    // for libicuuc.so.74 in the path.
    EXPECT_NE(m.path.find("libicuuc.so." + m.suffix.substr(1)), std::string::npos) << m.path;
    EXPECT_TRUE(platform::icu::text_access().available());
    EXPECT_TRUE(platform::icu::break_iteration().available());
    EXPECT_TRUE(platform::icu::conversion().available());
    EXPECT_TRUE(platform::icu::char_classes().available());
    EXPECT_TRUE(platform::icu::normalization().available());
    // The break functions were available a moment ago, so this shows that the switch also hides a
    // library already bound. It is reset by hand because this test has no fixture to do it.
    platform::icu::force_absent(true);
    EXPECT_FALSE(platform::icu::break_iteration().available());
    platform::icu::force_absent(false);
}

TEST_P(GraphemeModes, ClustersAgreeInBothModes) {
    struct case_t {
        std::u16string text;
        const char* want;
    };
    // Offsets are UTF-16 units: the emoji takes two and its variation selector one, which gives
    // {0,3}.
    const case_t cases[] = {
        {u"e\u0301x", "{0,2}{2,3}"},
        {u"\U0001F600\uFE0F", "{0,3}"},
        {u"\u304B\u3099\u3042a", "{0,2}{2,3}{3,4}"},  // kana with a voicing mark
        {u"ab", "{0,1}{1,2}"},
    };
    for (const case_t& c : cases) EXPECT_EQ(segments(c.text), c.want);
}

TEST_P(GraphemeModes, CarriageReturnLineFeedIsOneBreakInTheLayoutWalk) {
    // ICU keeps CR LF together as one cluster while the fallback splits it. The layout walk evens
    // this out and reports the single break 1-3 in both modes.
    EXPECT_EQ(segments(u"\r\n"), with_icu() ? "{0,2}" : "{0,1}{1,2}");
    EXPECT_EQ(layout(u"a\r\nb"), "c0-1 b1-3 c3-4 =0");
    EXPECT_EQ(layout(u"a\rb\nc"), "c0-1 b1-2 c2-3 b3-4 c4-5 =0");
}

TEST_P(GraphemeModes, SelectorRuns) {
    struct case_t {
        std::u16string text;
        const char* want;
    };
    // A closer followed by the same closer is content, and the last one in the row ends the run.
    // In {a}}b} this puts units 1 and 2 in the run and uses up the closer at 3, so the brace at 5
    // is plain text.
    const case_t cases[] = {
        {u"a{bc}d", "c0-1 r}2-4 c5-6 =0"},
        {u"{a}}b}", "r}1-3 c4-5 c5-6 =0"},  // a doubled closer belongs to the run
        {u"{{x", "c1-2 c2-3 =0"},           // a doubled opener stands for itself
        {u"a{bc", "c0-1 r}2-4 =1"},         // the text ends inside the run
        {u"{e\u0301}", "r}1-3 =0"},
        {u"", "=0"},
    };
    for (const case_t& c : cases) EXPECT_EQ(layout(c.text), c.want) << std::string(c.text.begin(), c.text.end());
}

// The markup walk of message texts: braces, brackets and angle brackets.
std::string markup(const std::u16string& text) {
    std::string log;
    auto range = [](const SSEGMENT& s) { return std::to_string(s.begin) + "-" + std::to_string(s.end) + " "; };
    // The length is passed explicitly, so a zero unit inside the text does not end the walk as it
    // would with -1.
    const auto r = GRAPHEME::ForEachGraphemeEx(
        text.data(), static_cast<int>(text.size()), [&](const SSEGMENT& s) { return log += "c" + range(s), true; },
        [&](const SSEGMENT& s) { return log += "b" + range(s), true; },
        [](int c) { return c == '{' ? '}' : c == '[' ? ']' : c == '<' ? '>' : 0; },
        [&](int closer, const SSEGMENT& s) {
            // The comma operator appends first and then yields true, which keeps the walk going.
            return log += "r" + std::string(1, static_cast<char>(closer)) + range(s), true;
        });
    return log + "=" + std::to_string(r);
}

TEST_P(GraphemeModes, MarkupWalkContract) {
    struct case_t {
        std::u16string text;
        const char* want;
    };
    // A run is reported when it closes, so a CR LF inside it comes first in the log: b2-4 precedes
    // r]1-5. A run still open at the end is reported up to the end of the text, even when it is
    // empty as in 2-2 for x[, and turns the result into 1.
    const case_t cases[] = {
        {u"[[b]", "c1-2 c2-3 c3-4 =0"},          // doubled opener, then plain "b]"
        {u"<<", "c1-2 =0"},
        {u"[ab]]", "r]1-4 =0"},                  // doubled closer stays in the run
        {u"[a]]]b", "r]1-4 c5-6 =0"},
        {u"[a\r\nb]", "b2-4 r]1-5 =0"},          // CR LF breaks inside a run, which stays open
        {u"[a\nb]", "r]1-4 =0"},                  // a lone LF or CR there is content
        {u"[a\rb]", "r]1-4 =0"},
        {u"a\rb", "c0-1 b1-2 c2-3 =0"},           // lone CR outside
        {u"a\r\n\nb", "c0-1 b1-3 b3-4 c4-5 =0"},
        {u"x[ab", "c0-1 r]2-4 =1"},              // open at the end
        {u"x[", "c0-1 r]2-2 =1"},
        {std::u16string(u"a\0b", 3), "c0-1 c2-3 =0"},  // a NUL unit is skipped
        {u"{a}<b>[c]", "r}1-2 r>4-5 r]7-8 =0"},
        {u"", "=0"},
    };
    for (const case_t& c : cases) EXPECT_EQ(markup(c.text), c.want) << std::string(c.text.begin(), c.text.end());
}

TEST_P(GraphemeModes, EmptyCallbacksAcceptEverything) {
    auto selector = [](int c) { return c == '[' ? ']' : 0; };
    // An empty callback counts as one that returned true. The open run in the second call still
    // gives 1, and without a selector the brackets of the third are plain text, so it gives 0.
    EXPECT_EQ(GRAPHEME::ForEachGraphemeEx(u"a\nb[c]d", -1, {}, {}, selector, {}), 0);
    EXPECT_EQ(GRAPHEME::ForEachGraphemeEx(u"a[b", -1, {}, {}, selector, {}), 1);
    EXPECT_EQ(GRAPHEME::ForEachGraphemeEx(u"a[b]", -1, {}, {}, {}, {}), 0);
}

TEST_P(GraphemeModes, StoppingCallbackEndsTheWalkWithoutTheOpenRun) {
    // The callback for b returns false, so neither the brace nor the text after it is logged, and
    // the result is 100 instead of the 1 of an open run.
    EXPECT_EQ(layout(u"ab{cd", 2), "c0-1 c1-2 =100");
    int calls = 0;
    EXPECT_EQ(GRAPHEME::ForEachSegment(u"abc", -1, [&](const SSEGMENT&) { return ++calls < 2; }), 100);
    // The call that returned false was the last one; c is not visited.
    EXPECT_EQ(calls, 2);
}

TEST_P(GraphemeModes, BoundarySteps) {
    // Units 0 and 1 are e with its mark, 2 is x, and 3 and 4 are the surrogate pair.
    const std::u16string t = u"e\u0301x\U0001F600";
    EXPECT_EQ(GRAPHEME::NextGraphemeBoundary(t.c_str()), t.c_str() + 2);
    EXPECT_EQ(GRAPHEME::NextGraphemeBoundary(t.c_str() + 3), t.c_str() + 5);
    EXPECT_EQ(GRAPHEME::PrevGraphemeBoundary(t.c_str(), t.c_str() + 5), t.c_str() + 3);
    EXPECT_EQ(GRAPHEME::PrevGraphemeBoundary(t.c_str(), t.c_str() + 2), t.c_str());
    const char16_t* empty = u"";
    // A step forward at the terminator stays put, as does a step back at the start of the range,
    // so a loop over these functions has to end when the pointer no longer moves.
    EXPECT_EQ(GRAPHEME::NextGraphemeBoundary(empty), empty);
    EXPECT_EQ(GRAPHEME::NextGraphemeBoundary(nullptr), nullptr);
    EXPECT_EQ(GRAPHEME::PrevGraphemeBoundary(t.c_str() + 2, t.c_str() + 2), t.c_str() + 2);
    EXPECT_EQ(GRAPHEME::PrevGraphemeBoundary(nullptr, t.c_str()), nullptr);
}

TEST_P(GraphemeModes, Utf8WalkCountsBytesAndKeepsCharactersWhole) {
    const std::string t = "e\xCC\x81\xE3\x81\x82z";  // e + U+0301, U+3042, z
    std::vector<SSEGMENT> out;
    EXPECT_EQ(GRAPHEME::ForEachSegmentUtf8(t.data(), t.data() + t.size(),
                                           [&](const SSEGMENT& s) {
                                               out.push_back(s);
                                               return true;
                                           }),
              0);
    // The ranges are byte offsets: 1 + 2 bytes for e and its mark, 3 for the kana and 1 for z.
    EXPECT_EQ(show(out), "{0,3}{3,6}{6,7}");
    EXPECT_EQ(GRAPHEME::ForEachSegmentUtf8(nullptr, nullptr, [](const SSEGMENT&) { return true; }), e_invalidarg);
}

TEST_P(GraphemeModes, NullTextAndEmptyText) {
    auto any = [](const SSEGMENT&) { return true; };
    EXPECT_EQ(GRAPHEME::ForEachSegment(nullptr, 3, any), e_invalidarg);
    EXPECT_EQ(GRAPHEME::ForEachGraphemeEx(nullptr, -1, any, any, {}, {}), e_invalidarg);
    // Length 0 is valid and yields no segments, whereas null text is refused.
    EXPECT_EQ(segments(u"abc", 0), "");
}

TEST_P(GraphemeModes, CharsetTextToUtf8) {
    const char sjis[] = "\x82\xA0x";  // U+3042 and x in Shift_JIS
    // The array also holds a terminating zero, so the length is given as 3.
    const charset_text_t r = ConvertCharsetToUtf8("Shift_JIS", sjis, 3);
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(std::string(r.data, r.length), "\xE3\x81\x82x");
    const charset_text_t empty = ConvertCharsetToUtf8("utf-8", "", 0);
    // Empty input succeeds with a non-null pointer and length 0; the null pointer is what marks a
    // failure below.
    ASSERT_NE(empty.data, nullptr);
    EXPECT_EQ(empty.length, 0);
    for (const charset_text_t bad : {ConvertCharsetToUtf8("no-such-charset", sjis, 3),
                                     ConvertCharsetToUtf8(nullptr, sjis, 3), ConvertCharsetToUtf8("utf-8", nullptr, 3),
                                     ConvertCharsetToUtf8("utf-8", sjis, -1)}) {
        EXPECT_EQ(bad.data, nullptr);
        EXPECT_EQ(bad.length, 0);
    }
}

// The returned name becomes part of the test's name, so a failure shows the mode it happened in.
INSTANTIATE_TEST_SUITE_P(Grapheme, GraphemeModes, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "WithIcu" : "Fallback"; });

TEST(GraphemeFallback, ZeroUnitsAndRangeEndsNeverStallOrOverrun) {
    platform::icu::force_absent(true);
    const char16_t text[] = {u'a', 0, u'b', 0x301, u'c'};
    // The zero unit becomes a segment of its own instead of ending the text, and b with its mark
    // gives {2,4}.
    EXPECT_EQ(segments(std::u16string(text, 5)), "{0,1}{1,2}{2,4}{4,5}");
    // The range ends before the mark and inside a surrogate pair.
    EXPECT_EQ(segments(u"e\u0301", 1), "{0,1}");
    // Two of the three units are in range, so the high surrogate stands alone as {1,2}.
    EXPECT_EQ(segments(u"a\U0001F600", 2), "{0,1}{1,2}");
    platform::icu::force_absent(false);
}

TEST(GraphemeFallback, RuleOnZeroTerminatedText) {
    // Two marks are at units 0 and 1, a at 2, the pair at 3 and 4, its selector at 5 and b at 6.
    // The fallback functions are called directly, so the switch for ICU is left alone.
    const std::u16string t = u"\u0301\u0301a\U0001F600\uFE0Fb";
    EXPECT_EQ(GRAPHEME::FallbackNextBoundary(t.c_str()), t.c_str() + 2);  // a lone mark swallows the next mark
    EXPECT_EQ(GRAPHEME::FallbackNextBoundary(t.c_str() + 3), t.c_str() + 6);
    EXPECT_EQ(GRAPHEME::FallbackPrevBoundary(t.c_str(), t.c_str() + 6), t.c_str() + 3);
    EXPECT_EQ(GRAPHEME::FallbackPrevBoundary(t.c_str(), t.c_str() + 2), t.c_str());
    const char16_t* end = t.c_str() + t.size();
    EXPECT_EQ(GRAPHEME::FallbackNextBoundary(end), end);
    EXPECT_EQ(GRAPHEME::FallbackNextBoundary(nullptr), nullptr);
}

TEST(Grapheme, BaseCodePoint) {
    struct case_t {
        std::u16string cluster;
        std::uint32_t code_point;
        GRAPHEME::HRESULT status;
    };
    // Status 0 means that the cluster is one code point, 100 that more follow its base. A mark
    // standing alone is its own base, but a mark followed by a gives e_fail, and an unpaired
    // surrogate comes back as its own value.
    const case_t cases[] = {
        {u"a", 0x61, 0},
        {u"e\u0301", 0x65, 100},
        {u"\u0301a", 0, e_fail},
        {u"\u0301", 0x301, 0},
        {u"\U0001F600", 0x1F600, 0},
        {u"\U0001F600\uFE0F", 0x1F600, 100},
        {std::u16string(1, char16_t(0xD800)), 0xD800, 0},
        {u"", 0, e_fail},
    };
    for (const case_t& c : cases) {
        const auto r = GRAPHEME::GetBaseCodePoint(c.cluster.c_str(), static_cast<int>(c.cluster.size()));
        EXPECT_EQ(r.code_point, c.code_point) << c.cluster.size();
        EXPECT_EQ(r.status, c.status) << c.cluster.size();
    }
    EXPECT_EQ(GRAPHEME::GetBaseCodePoint(nullptr, 1).status, e_invalidarg);
}

TEST(Grapheme, CombiningMarkList) {
    // Includes range ends such as 0x300 and 0x36F, while the second list has their outer
    // neighbours 0x2FF and 0x370, so a bound that is off by one shows up.
    for (std::uint32_t c : {0x300u, 0x36Fu, 0x180Bu, 0x1AB0u, 0x1DFFu, 0x20D0u, 0x3099u, 0x309Au, 0xFE0Fu, 0xFE2Fu, 0xE0100u})
        EXPECT_TRUE(GRAPHEME::IsCombiningMark(c)) << std::hex << c;
    for (std::uint32_t c : {0x2FFu, 0x370u, 0x180Eu, 0x309Bu, 0xFE10u, 0xE01F0u, 0x61u})
        EXPECT_FALSE(GRAPHEME::IsCombiningMark(c)) << std::hex << c;
}

TEST(Grapheme, CharsetNames) {
    struct case_t {
        const char* name;
        int code_page;
    };
    // Both spellings of utf-8 are found, so case does not matter there. Nothing is trimmed,
    // though: the name with a trailing blank gives -1, as do the empty name and latin1.
    const case_t cases[] = {
        {"utf-8", 65001},        {"UTF-8", 65001},       {"Shift_JIS", 932}, {"SJIS", 932},
        {"ascii", 20127},        {"ISO-8859-15", 28605}, {"Big5-HKSCS", 951}, {"utf-16be", 1201},
        {"GB18030", 54936},      {"latin1", -1},         {"", -1},            {"utf-8 ", -1},
    };
    for (const case_t& c : cases) EXPECT_EQ(CodePageFromCharsetName(c.name), c.code_page) << c.name;
}

}  // namespace
