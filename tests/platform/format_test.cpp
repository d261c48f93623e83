/*
 * Checks a printf-style formatter that works on narrow UTF-8 and wide UTF-16 patterns with typed
 * arguments. Tables of patterns go through the appending, counting and fixed-buffer forms, which
 * must agree on status, length and text. Further tests compare floating output with the C library
 * and go through the faults, where the output stops at the bad conversion and a status names the
 * reason. The rest covers buffers that are too small, where the text is cut between characters and
 * the length still tells what the full output needs.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/text.h"

using platform::fmt_arg_t;
using platform::format_result_t;
using platform::format_status_t;

namespace {

constexpr char16_t R = platform::text::replacement_char;

// The two overloads let check_rows print a pattern of either width in its failure trace.
std::string trace_of(std::string_view s) { return std::string(s); }
std::string trace_of(std::u16string_view s) { return platform::text::utf16_to_utf8(s); }

// One table row. The pattern is a view, so its text must outlive the row; the tables use literals.
// C is the character type of the pattern and the output, and does not restrict the text arguments.
template <typename C>
struct row_t {
    std::basic_string_view<C> pattern;
    std::vector<fmt_arg_t> args;
    std::basic_string<C> expected;
};

// Every row goes through all three ways of formatting, which must agree.
template <typename C>
void check_rows(const std::vector<row_t<C>>& rows) {
    for (const row_t<C>& row : rows) {
        SCOPED_TRACE(trace_of(row.pattern));
        std::basic_string<C> appended;
        const format_result_t a = platform::vformat_append(appended, row.pattern, row.args);
        EXPECT_EQ(a.status, format_status_t::ok) << platform::format_status_name(a.status);
        EXPECT_EQ(appended, row.expected);
        EXPECT_EQ(a.length, row.expected.size());

        const format_result_t counted = platform::vformat_count(row.pattern, row.args);
        EXPECT_EQ(counted.status, format_status_t::ok);
        EXPECT_EQ(counted.length, row.expected.size());

        // Exactly one unit longer than the text, so an off-by-one in the capacity check shows as
        // an overflow. The '#' filling proves that the terminator checked below was written by the
        // call.
        std::basic_string<C> buffer(row.expected.size() + 1, C('#'));
        const format_result_t fixed = platform::vformat_to(buffer.data(), buffer.size(), row.pattern, row.args);
        EXPECT_EQ(fixed.status, format_status_t::ok);
        EXPECT_EQ(buffer.back(), C(0));
        // Drops the terminator, so that the comparison covers the text alone.
        buffer.pop_back();
        EXPECT_EQ(buffer, row.expected);
    }
}

}  // namespace

TEST(Format, NarrowPatternTable) {
    const void* ptr = reinterpret_cast<const void*>(std::uintptr_t{0x1234});
    // Typed as text, so the argument is a null string; the table also passes a bare nullptr, and
    // both print "(null)".
    const char* null_text = nullptr;
    const std::u16string lone_high = {u'a', 0xD800};
    // Integers are cut to the size the pattern names: %hd of 70000 gives 70000 - 65536 = 4464,
    // %hhd of 200 gives 200 - 256 = -56, and %lu of 5000000000 gives 5000000000 - 4294967296 =
    // 705032704. A negative * width aligns left, and a negative * precision counts as none. %p
    // prints 8 digits, or 16 when the value needs more than 32 bits. Text precision counts bytes,
    // so %.3s of two 2-byte characters keeps just the first.
    std::vector<row_t<char>> rows = {
        {"%08x", {0xBEEFu}, "0000beef"},
        {"%08x", {-1}, "ffffffff"},
        {"%x", {-1LL}, "ffffffff"},  // int-sized without ll
        {"%lu", {4000000000u}, "4000000000"},
        {"%lu", {5000000000ull}, "705032704"},  // long is 32 bits, as on the original
        {"%+03d", {5}, "+05"},
        {"%+03d", {-5}, "-05"},
        {"% d|%+u", {5, 5u}, " 5|5"},
        {"%d", {4294967295u}, "-1"},
        {"%u", {-1}, "4294967295"},
        {"%I32d", {4294967297LL}, "1"},
        {"%I64d", {-9000000000LL}, "-9000000000"},
        {"%lld", {LLONG_MIN}, "-9223372036854775808"},
        {"%zu|%Iu", {5000000000ull, 5000000000ull}, "5000000000|5000000000"},
        {"%hd|%hu|%hhd|%hhu", {70000, -1, 200, 300}, "4464|65535|-56|44"},
        {"%i %d %d", {true, 'A', u'\u3042'}, "1 65 12354"},
        {"%*d|%*d", {5, 42, -5, 42}, "   42|42   "},
        {"%.*d|%.*d|%-*.*d|", {3, 7, -1, 7, 6, 4, 9}, "007|7|0009  |"},
        {"%#x|%#X|%#x|%#o|%#.0o|%.0d|%.3o", {255, 255, 0, 8, 0, 0, 8}, "0xff|0XFF|0|010|0||010"},
        {"%#010x|%010.4x|%-06d|", {255, 255, -3}, "0x000000ff|      00ff|-3    |"},
        {"%.2f", {3.14159}, "3.14"},
        {"%e", {12345.678}, "1.234568e+04"},
        {"%g|%g|%G", {0.0001, 1e-5, 1e20}, "0.0001|1e-05|1E+20"},
        {"%lf|%Lf", {1.5, 2.5L}, "1.500000|2.500000"},
        {"%c%c%c", {'A', 0x142, u'\u00E9'}, "AB\xC3\xA9"},  // an int is taken as a char
        {"%C|%lc|%hc", {u'\u3042', 0x3042, 'x'}, "\xE3\x81\x82|\xE3\x81\x82|x"},
        {"%5c|%-3c|", {'x', 'y'}, "    x|y  |"},
        {"%%|100%%", {}, "%|100%"},
        {"%-5s|", {"ab"}, "ab   |"},
        {"%5.2s", {"abc"}, "   ab"},
        {"%05s", {"ab"}, "000ab"},  // zero padding applies to text too, as on the original
        {"%S|%ls|%hs", {u"\u65E5\u672C", u"\U0001F600", "n"}, "\xE6\x97\xA5\xE6\x9C\xAC|\xF0\x9F\x98\x80|n"},
        {"%S", {lone_high}, "a\xEF\xBF\xBD"},
        {"%s|%.3s|%S", {null_text, null_text, static_cast<const char16_t*>(nullptr)}, "(null)|(nu|(null)"},
        {"%s", {nullptr}, "(null)"},
        {"%.2s|%.3s|", {"\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9"}, "\xC3\xA9|\xC3\xA9|"},  // no character cut in two
        {"%p|%p|%p", {ptr, nullptr, 0x123456789ull}, "00001234|00000000|0000000123456789"},
        {"%p|%p|%12p|%-10p|", {-1, -5000000000LL, ptr, ptr}, "FFFFFFFF|FFFFFFFED5FA0E00|    00001234|00001234  |"},
        {"plain text", {}, "plain text"},
        {"", {}, ""},
    };
    check_rows(rows);
}

TEST(Format, WidePatternTable) {
    const void* ptr = reinterpret_cast<const void*>(std::uintptr_t{0xABCDEF});
    // In a wide pattern %s takes wide text and %S narrow text, the reverse of the narrow table. %C
    // takes a narrow character, so 0x3042 is cut to its low byte 0x42, which is 'B', and a lone
    // 0xE9 is not valid UTF-8 and becomes R. Precision counts UTF-16 units: %.1s of a surrogate
    // pair prints nothing, while %.2s prints it whole.
    std::vector<row_t<char16_t>> rows = {
        {u"%s|%ls|%hs", {u"wide", u"w", "n"}, u"wide|w|n"},
        {u"%S", {"narrow \xC3\xA9 \xF0\x9F\x98\x80"}, u"narrow \u00E9 \U0001F600"},
        {u"%S", {"bad \xC0\xAF!"}, std::u16string(u"bad ") + R + R + u"!"},
        {u"%s", {static_cast<const char16_t*>(nullptr)}, u"(null)"},
        {u"%c%c%C%C%C", {u'\u3042', 0x3044, 'A', 0x3042, '\xE9'}, std::u16string(u"\u3042\u3044AB") + R},
        {u"%-5s|%5.2s|%5.2S", {u"ab", u"abc", "xyz"}, u"ab   |   ab|   xy"},
        {u"%.1s|%.2s|%.2S", {u"\U0001F600x", u"\U0001F600x", "\xE3\x81\x82z"}, u"|\U0001F600|\u3042z"},
        {u"%08x|%lu|%+03d|%I32d|%I64d", {0xBEEF, 4000000000u, 5, -1, -9000000000LL}, u"0000beef|4000000000|+05|-1|-9000000000"},
        {u"%*d|%#x|%%", {4, 42, 255}, u"  42|0xff|%"},
        {u"%.2f|%e|%g", {3.14159, 12345.678, 0.0001}, u"3.14|1.234568e+04|0.0001"},
        {u"%p", {ptr}, u"00ABCDEF"},
        {u"\u65E5%d\U0001F600", {1}, u"\u65E51\U0001F600"},
    };
    check_rows(rows);
}

// Floating conversions give what the C library gives for the same flags.
TEST(Format, FloatsMatchTheCLibrary) {
    const char* specs[] = {"%f", "%.0f", "%#.0f", "%010.3f", "%-10.2e|", "%+g", "% .3g", "%#g", "%G", "%E", "%F",
                           "%a", "%A", "%.2a", "%012a", "%+08.2f", "% 08.1f", "%08f", "%-8f|", "%.20f", "%.300f"};
    // Covers both zeros, a value below the normal range, a very large one, the infinities and NaN,
    // where sign, padding and digit handling differ most.
    const double values[] = {0.0, -0.0, 1.5, -2.25, 1234567.891, 1e-310, 1e300, INFINITY, -INFINITY, NAN};
    for (const char* spec : specs) {
        for (double v : values) {
            // Large enough for the longest case: 1e300 with %.300f takes 301 digits, a point and
            // 300 more, 602 in all.
            char expected[1024];
            std::snprintf(expected, sizeof expected, spec, v);
            EXPECT_EQ(platform::format(std::string_view(spec), v), expected) << spec << " " << v;
            // The wide form must give the same characters, so it is converted back and held
            // against the same expected text.
            const std::u16string wide = platform::format(platform::text::utf8_to_utf16(spec), v);
            EXPECT_EQ(platform::text::utf16_to_utf8(wide), expected) << spec << " " << v;
        }
    }
}

TEST(Format, BadCasesReportAndStopAtTheFault) {
    struct bad_t {
        std::string_view pattern;
        std::vector<fmt_arg_t> args;
        format_status_t status;
        std::string written;  // output up to the fault
    };
    // A * takes an argument of its own: in "%*d" with just 5, the 5 is the width and the value is
    // missing. Surplus arguments are reported after the whole pattern has been written. The %lld
    // row with a plain int succeeds and stands next to %llld, where one more l makes the pattern
    // bad.
    const std::vector<bad_t> cases = {
        {"a%db", {"text"}, format_status_t::mismatch, "a"},
        {"%s", {5}, format_status_t::mismatch, ""},
        {"%s", {u"wide"}, format_status_t::mismatch, ""},
        {"%S", {"narrow"}, format_status_t::mismatch, ""},
        {"%ls", {"narrow"}, format_status_t::mismatch, ""},
        {"%f", {1}, format_status_t::mismatch, ""},
        {"%d", {1.0}, format_status_t::mismatch, ""},
        {"%x", {static_cast<const void*>(nullptr)}, format_status_t::mismatch, ""},
        {"%p", {1.5}, format_status_t::mismatch, ""},
        {"%c", {"x"}, format_status_t::mismatch, ""},
        {"%*d", {1.5, 2}, format_status_t::mismatch, ""},
        {"%d %d", {1}, format_status_t::missing_argument, "1 "},
        {"%*d", {5}, format_status_t::missing_argument, ""},
        {"%d", {}, format_status_t::missing_argument, ""},
        {"%d", {1, 2}, format_status_t::extra_argument, "1"},
        {"x", {1}, format_status_t::extra_argument, "x"},
        {"%n", {static_cast<const void*>(nullptr)}, format_status_t::bad_pattern, ""},
        {"ok %ln", {static_cast<const void*>(nullptr)}, format_status_t::bad_pattern, "ok "},
        {"abc%", {}, format_status_t::bad_pattern, "abc"},
        {"%-05", {1}, format_status_t::bad_pattern, ""},
        {"%5.", {1}, format_status_t::bad_pattern, ""},
        {"%q", {1}, format_status_t::bad_pattern, ""},
        {"%5%", {}, format_status_t::bad_pattern, ""},
        {"%Ld", {1}, format_status_t::bad_pattern, ""},
        {"%hf", {1.0}, format_status_t::bad_pattern, ""},
        {"%llc", {'x'}, format_status_t::bad_pattern, ""},
        {"%lp", {nullptr}, format_status_t::bad_pattern, ""},
        {"%I3d", {1}, format_status_t::bad_pattern, ""},
        {"%lld", {1}, format_status_t::ok, "1"},
        {"%llld", {1}, format_status_t::bad_pattern, ""},
        {"%99999999999d", {1}, format_status_t::bad_pattern, ""},
        {"%\xC3\xA9", {1}, format_status_t::bad_pattern, ""},
        // The pattern is checked before its arguments are taken.
        {"%*n", {}, format_status_t::bad_pattern, ""},
    };
    for (const bad_t& c : cases) {
        SCOPED_TRACE(std::string(c.pattern));
        // The existing character shows that a fault neither clears nor replaces earlier output,
        // and that the length counts just what this call added: for "a%db" the string is ">a" and
        // the length 1.
        std::string out = ">";
        format_result_t r = platform::vformat_append(out, c.pattern, c.args);
        EXPECT_EQ(r.status, c.status) << platform::format_status_name(r.status);
        EXPECT_EQ(out, ">" + c.written);
        EXPECT_EQ(r.length, c.written.size());

        // Longer than any text in the table, so overflow cannot hide the status under test;
        // reading it as a C string also needs the terminator to be there after a fault.
        char buffer[64];
        r = platform::vformat_to(buffer, sizeof buffer, c.pattern, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(std::string(buffer), c.written);
    }
    std::u16string wide;
    EXPECT_EQ(platform::vformat_append(wide, u"%S", std::vector<fmt_arg_t>{u"wide"}).status, format_status_t::mismatch);
    EXPECT_EQ(platform::vformat_append(wide, u"%s", std::vector<fmt_arg_t>{"narrow"}).status, format_status_t::mismatch);
    EXPECT_EQ(platform::vformat_append(wide, u"%n", std::vector<fmt_arg_t>{}).status, format_status_t::bad_pattern);
    // A conversion character outside the narrow range must be refused as it is, not cut to a byte
    // first.
    EXPECT_EQ(platform::vformat_append(wide, u"%\u0100", std::vector<fmt_arg_t>{1}).status, format_status_t::bad_pattern);
    // Each of the four calls fails at its first conversion, so nothing may have been appended.
    EXPECT_TRUE(wide.empty());
}

TEST(Format, FixedBufferOverflowCountingAndCut) {
    char buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    // The capacity includes the terminator, so 4 leaves room for "hel". The length is 5, what the
    // full text needs, and buffer[4] must stay untouched.
    format_result_t r = platform::format_to(buffer, 4, "%s", "hello");
    EXPECT_EQ(r.status, format_status_t::overflow);
    EXPECT_EQ(r.length, 5u);
    EXPECT_STREQ(buffer, "hel");
    EXPECT_EQ(buffer[4], '#');

    // Five characters and the terminator fill 6 exactly, the smallest capacity that is not an
    // overflow.
    r = platform::format_to(buffer, 6, "%s", "hello");
    EXPECT_EQ(r.status, format_status_t::ok);
    EXPECT_STREQ(buffer, "hello");

    r = platform::format_to(buffer, 1, "%s", "hello");
    EXPECT_EQ(r.status, format_status_t::overflow);
    EXPECT_STREQ(buffer, "");

    // Capacity 0 only counts: the buffer is not touched.
    std::fill(std::begin(buffer), std::end(buffer), '#');
    // Eight digits and three letters make 11. A caller can count this way first and then allocate
    // one more for the terminator.
    r = platform::format_to(buffer, 0, "%08d%s", 7, "abc");
    EXPECT_EQ(r.status, format_status_t::ok);
    EXPECT_EQ(r.length, 11u);
    EXPECT_EQ(buffer[0], '#');
    // A null buffer is accepted with capacity 0, as nothing is written; with any other capacity it
    // throws, as the end of this test shows.
    r = platform::format_to(static_cast<char*>(nullptr), 0, "%200d", 1);
    EXPECT_EQ(r.status, format_status_t::ok);
    EXPECT_EQ(r.length, 200u);

    // An argument error outranks the overflow; the length is up to the fault.
    r = platform::format_to(buffer, 3, "abcdef%d");
    EXPECT_EQ(r.status, format_status_t::missing_argument);
    EXPECT_EQ(r.length, 6u);
    EXPECT_STREQ(buffer, "ab");

    EXPECT_THROW(platform::format_to(static_cast<char*>(nullptr), 5, "x"), std::invalid_argument);
}

TEST(Format, CutNeverSplitsACharacter) {
    const std::u16string_view pattern = u"ab%sc";
    const std::u16string_view smile = u"\U0001F600";
    struct cut_t {
        std::size_t capacity;
        std::u16string expected;
    };
    // The full text is 5 units: two letters, a surrogate pair and a letter. Capacity 4 leaves room
    // for 3, which would end on half of the pair, so the half is dropped and "ab" remains.
    // Capacity 5 fits the pair, and 6 fits everything.
    for (const cut_t& c : {cut_t{3, u"ab"}, cut_t{4, u"ab"}, cut_t{5, u"ab\U0001F600"}, cut_t{6, u"ab\U0001F600c"}}) {
        char16_t buffer[8];
        const format_result_t r = platform::format_to(buffer, c.capacity, pattern, smile);
        EXPECT_EQ(r.status, c.capacity == 6 ? format_status_t::ok : format_status_t::overflow) << c.capacity;
        EXPECT_EQ(r.length, 5u);
        EXPECT_EQ(std::u16string(buffer), c.expected) << c.capacity;
    }
    // The pair's halves come from two arguments here.
    char16_t buffer[4];
    // There is room for 2 units, 'a' and the high half. The low half arrives with the next
    // argument and does not fit, so the high half already written has to be taken back.
    format_result_t r = platform::format_to(buffer, 3, u"a%c%c", char16_t(0xD83D), char16_t(0xDE00));
    EXPECT_EQ(r.status, format_status_t::overflow);
    EXPECT_EQ(std::u16string(buffer), u"a");
    // A lone high surrogate at the cut is no pair: it stays.
    r = platform::format_to(buffer, 3, u"a%cb", char16_t(0xD83D));
    EXPECT_EQ(std::u16string(buffer), (std::u16string{u'a', 0xD83D}));

    // Narrow output is UTF-8: a sequence is not cut either.
    char narrow[8];
    // Three bytes of room would hold 'a' and two of the three bytes of the character, so the
    // partial sequence is dropped.
    r = platform::format_to(narrow, 4, "a%s", "\xE3\x81\x82");
    EXPECT_EQ(r.status, format_status_t::overflow);
    EXPECT_STREQ(narrow, "a");
    // The first 2-byte character fits exactly after 'a' and must be kept; the cut falls between
    // two characters, so nothing is taken back.
    r = platform::format_to(narrow, 4, "a%s", "\xC3\xA9\xC3\xA9");
    EXPECT_STREQ(narrow, "a\xC3\xA9");
    // One byte of room cannot hold a 2-byte character, so the result is empty but still
    // terminated.
    r = platform::format_to(narrow, 2, "\xC3\xA9");
    EXPECT_STREQ(narrow, "");
    // Bytes that are not UTF-8 are cut where they stand.
    r = platform::format_to(narrow, 2, "%s", "\x82\xA0");
    EXPECT_STREQ(narrow, "\x82");
}

TEST(Format, ConvenienceFormsAppendAndKeepThePrefixOnError) {
    EXPECT_EQ(platform::format(u"%d-%s-%S", 5, u"w", std::string("n")), u"5-w-n");
    EXPECT_EQ(platform::format("[%s]", std::string_view("view")), "[view]");
    // This form returns the text without a status, so a fault shows just as a shortened result;
    // callers that must notice it need vformat_append or format_to.
    EXPECT_EQ(platform::format("a%db", "oops"), "a");
    std::u16string out = u"keep:";
    const std::u16string arg = u"x";
    // The text is added behind what the string already holds, and the status can be tested through
    // ok().
    EXPECT_TRUE(platform::vformat_append(out, u"%s", std::vector<fmt_arg_t>{arg}).ok());
    EXPECT_EQ(out, u"keep:x");
}
