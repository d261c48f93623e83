/*
 * Tests conversion between code page bytes and UTF-16, the ANSI page settings and stepping through
 * multibyte text. Two tables, one for each direction, run through check_table, which converts each
 * input leniently and then strictly. Conversions append to the output they are given, and a failed
 * one leaves that output alone. The ANSI page has a process value and a value per thread, so the
 * test that changes them puts both back at the end.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/text.h"

namespace cp = platform::codepage;
namespace err = platform::err;

namespace {

constexpr char16_t R = platform::text::replacement_char;

// Converts into a fresh string and hands the result out through r, so a test can compare the text
// in one expression and look at r afterwards.
std::u16string to_wide(cp::cp_t page, std::string_view bytes, cp::result_t& r, bool strict = false) {
    std::u16string out;
    r = cp::to_utf16(page, bytes, out, strict);
    return out;
}

std::string to_bytes(cp::cp_t page, std::u16string_view text, cp::result_t& r, bool strict = false) {
    std::string out;
    r = cp::from_utf16(page, text, out, strict);
    return out;
}

// One table row for either direction: In and Out swap between bytes and UTF-16. There is no strict
// column, since check_table derives that outcome from replaced.
template <typename In, typename Out>
struct case_t {
    const char* name;
    cp::cp_t page;
    In in;
    Out lenient;
    bool replaced;  // lenient replaced something, so strict must fail
};

// Lenient gives the expected text; strict agrees or fails with the system
// code, leaving what out held before untouched.
template <typename In, typename Out, typename Convert>
void check_table(const std::vector<case_t<In, Out>>& cases, const Out& kept, Convert convert) {
    for (const case_t<In, Out>& c : cases) {
        SCOPED_TRACE(c.name);
        Out lenient;
        cp::result_t r = convert(c.page, c.in, lenient, false);
        EXPECT_EQ(lenient, c.lenient);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.replaced, c.replaced);

        // Starting from a non-empty string shows both rules at once: a strict success gives kept
        // followed by the converted text, and a strict failure gives exactly kept.
        Out strict = kept;
        r = convert(c.page, c.in, strict, true);
        EXPECT_EQ(r.ok, !c.replaced);
        EXPECT_EQ(r.error, c.replaced ? err::no_unicode_translation : err::success);
        EXPECT_EQ(strict, c.replaced ? kept : kept + c.lenient);
    }
}

}  // namespace

TEST(CodePage, JapaneseRoundTripsThrough932And65001) {
    const std::u16string text = u"日本語のテキスト、ｶﾀｶﾅ①～\U00020B9F";  // the last one has no 932 form
    cp::result_t r;
    // The last character is a surrogate pair, so two code units are cut off; with it, strict
    // conversion to 932 would fail.
    const std::string sjis = to_bytes(cp::shift_jis, text.substr(0, text.size() - 2), r, true);
    ASSERT_TRUE(r.ok);
    // Three characters of two bytes each.
    EXPECT_EQ(sjis.substr(0, 6), "\x93\xFA\x96\x7B\x8C\xEA");
    // The Microsoft table: half-width katakana are single bytes, U+2460 is
    // an NEC extension, the fullwidth tilde is 0x8160.
    EXPECT_EQ(sjis.substr(sjis.size() - 8), "\xB6\xC0\xB6\xC5\x87\x40\x81\x60");
    EXPECT_EQ(to_wide(cp::shift_jis, sjis, r, true), text.substr(0, text.size() - 2));
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.replaced);

    // Long enough to take several passes through the converter.
    std::u16string long_text;
    // The text is 17 code units long, so 600 copies make 10,200, and the surrogate pairs start at
    // odd and even offsets in turn.
    for (int i = 0; i < 600; ++i) long_text += text;
    // These encodings can express the whole of Unicode, so the pair that 932 lacks goes through
    // strictly here.
    for (cp::cp_t page : {cp::utf8, cp::utf16le, cp::utf16be, cp::gb18030, cp::utf7}) {
        SCOPED_TRACE(page);
        const std::string bytes = to_bytes(page, long_text, r, true);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(to_wide(page, bytes, r, true), long_text);
        EXPECT_TRUE(r.ok);
    }
    // The two UTF-8 encoders in the platform code must agree byte for byte.
    EXPECT_EQ(to_bytes(cp::utf8, long_text, r), platform::text::utf16_to_utf8(long_text));
}

TEST(CodePage, BytesToUtf16Table) {
    // Some literals are split, as in "\x82\xA0" "a", because a hex escape would otherwise take the
    // following a as another digit. The UTF-16 rows pass a length because their zero bytes would
    // end a plain C string. Replacement counts matter too: the overlong pair C0 AF gives two, the
    // encoded surrogate ED A0 80 gives three, but the cut sequence E3 81 gives one.
    const std::vector<case_t<std::string, std::u16string>> cases = {
        {"932 kana", cp::shift_jis, "\x82\xA0" "a", u"あa", false},
        {"932 unassigned pair", cp::shift_jis, "\x85\x40" "a", {R, u'a'}, true},
        {"932 lone lead at end", cp::shift_jis, "a\x82", {u'a', R}, true},
        {"932 unassigned single byte", cp::shift_jis, "\xA0", {R}, true},
        {"EUC-JP", cp::euc_jp, "\xA4\xA2\x8E\xB1", u"あｱ", false},
        {"936", cp::gbk, "\xC4\xE3\xBA\xC3", u"你好", false},
        {"54936 four bytes", cp::gb18030, "\x81\x30\x81\x30", u"\u0080", false},
        {"950", cp::big5, "\xA4\xA4", u"中", false},
        {"1252 C1 range", cp::windows_1252, "\x80\x81\x9F", u"\u20AC\u0081\u0178", false},
        {"Latin-1", cp::latin1, "\x80\xE9", u"\u0080\u00E9", false},
        {"ASCII high byte", cp::us_ascii, "a\x80", {u'a', R}, true},
        {"UTF-7", cp::utf7, "+MEIwRA-!", u"あい!", false},
        {"UTF-8 overlong", cp::utf8, "\xC0\xAF", {R, R}, true},
        {"UTF-8 encoded surrogate", cp::utf8, "\xED\xA0\x80", {R, R, R}, true},
        {"UTF-8 truncated", cp::utf8, "\xE3\x81", {R}, true},
        {"UTF-16LE pair", cp::utf16le, std::string("A\0\x3D\xD8\x00\xDE", 6), u"A\U0001F600", false},
        {"UTF-16BE", cp::utf16be, std::string("\x30\x42\0A", 4), u"あA", false},
        {"UTF-16LE lone surrogate", cp::utf16le, std::string("\x3D\xD8" "A\0", 4), {R, u'A'}, true},
        {"UTF-16LE odd length", cp::utf16le, std::string("A\0B", 3), {u'A', R}, true},
    };
    check_table(cases, std::u16string(u"kept"), [](cp::cp_t page, const std::string& in, std::u16string& out, bool strict) {
        return cp::to_utf16(page, in, out, strict);
    });
}

TEST(CodePage, Utf16ToBytesTable) {
    const std::vector<case_t<std::u16string, std::string>> cases = {
        {"1252 euro", cp::windows_1252, u"\u20AC\u00E9", "\x80\xE9", false},
        {"1252 no mapping", cp::windows_1252, u"aあb", "a?b", true},
        // No best fit: U+0100 would otherwise become 'A'.
        {"1252 no best fit", cp::windows_1252, u"\u0100", "?", true},
        {"932 no mapping", cp::shift_jis, u"\u00E9\u301C", "??", true},
        {"932 pair with no mapping", cp::shift_jis, u"\U00020B9F", "?", true},
        {"ASCII", cp::us_ascii, u"\u00E9", "?", true},
        {"UTF-8 lone surrogate", cp::utf8, {u'a', 0xD800}, "a\xEF\xBF\xBD", true},
        {"UTF-16LE", cp::utf16le, u"A\U0001F600", std::string("A\0\x3D\xD8\x00\xDE", 6), false},
        {"UTF-16BE lone surrogate", cp::utf16be, {0xDC00}, "\xFF\xFD", true},
    };
    check_table(cases, std::string("kept"), [](cp::cp_t page, const std::u16string& in, std::string& out, bool strict) {
        return cp::from_utf16(page, in, out, strict);
    });
}

TEST(CodePage, UnknownCodePageIsInvalidParameter) {
    // Zero counts as unknown too; it does not select the current ANSI page.
    for (cp::cp_t page : {0u, 3u, 1234u, 65002u}) {
        SCOPED_TRACE(page);
        EXPECT_FALSE(cp::is_supported(page));
        EXPECT_EQ(cp::converter_name(page), nullptr);
        // The old content shows that a refused page leaves the output as it was.
        std::u16string wide = u"x";
        cp::result_t r = cp::to_utf16(page, "abc", wide);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, err::invalid_parameter);
        EXPECT_EQ(wide, u"x");
        std::string bytes = "x";
        r = cp::from_utf16(page, u"abc", bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, err::invalid_parameter);
        EXPECT_EQ(bytes, "x");
    }
    for (cp::cp_t page : {cp::utf8, cp::utf7, cp::us_ascii, cp::latin1, cp::windows_1252, cp::shift_jis, cp::euc_jp, cp::gbk,
                          cp::gb18030, cp::big5, cp::utf16le, cp::utf16be}) {
        EXPECT_TRUE(cp::is_supported(page)) << page;
        EXPECT_NE(cp::converter_name(page), nullptr) << page;
    }
}

TEST(CodePage, EmptyInputConvertsToNothing) {
    // Nothing is appended and nothing is cleared, and empty input is a success even in strict
    // mode.
    std::u16string wide = u"x";
    EXPECT_TRUE(cp::to_utf16(cp::shift_jis, "", wide, true).ok);
    EXPECT_EQ(wide, u"x");
    std::string bytes = "x";
    EXPECT_TRUE(cp::from_utf16(cp::utf16le, u"", bytes, true).ok);
    EXPECT_EQ(bytes, "x");
}

TEST(CodePage, AnsiCodePageIsPerThread) {
    // Both values are kept for the end of the test, since the process page would otherwise carry
    // over into tests that run later in this process.
    const cp::cp_t process_before = cp::process_ansi();
    const cp::cp_t thread_before = cp::thread_ansi();
    EXPECT_EQ(process_before, cp::utf8);

    cp::set_thread_ansi(cp::shift_jis);
    EXPECT_EQ(cp::thread_ansi(), cp::shift_jis);
    EXPECT_EQ(cp::process_ansi(), cp::utf8);
    cp::cp_t seen = 0;
    // A new thread starts from the process page, not from the page its creator has chosen.
    std::thread([&] { seen = cp::thread_ansi(); }).join();
    EXPECT_EQ(seen, cp::utf8);

    // This thread has made its own choice, so the new process page shows only in threads that have
    // not.
    cp::set_process_ansi(cp::windows_1252);
    std::thread([&] {
        seen = cp::thread_ansi();
        cp::set_thread_ansi(cp::gbk);
    }).join();
    EXPECT_EQ(seen, cp::windows_1252);
    // The other thread's choice stayed with it.
    EXPECT_EQ(cp::thread_ansi(), cp::shift_jis);

    // A rejected page throws and changes neither setting, as the two checks below confirm.
    EXPECT_THROW(cp::set_thread_ansi(1234), std::invalid_argument);
    EXPECT_THROW(cp::set_process_ansi(0), std::invalid_argument);
    EXPECT_EQ(cp::thread_ansi(), cp::shift_jis);
    EXPECT_EQ(cp::process_ansi(), cp::windows_1252);

    cp::set_process_ansi(process_before);
    cp::set_thread_ansi(thread_before);
}

TEST(CodePage, ConvertsOnSeveralThreadsAtOnce) {
    const std::u16string text = u"日本語のテキスト";
    cp::result_t r;
    const std::string sjis = to_bytes(cp::shift_jis, text, r);
    bool all_equal[4] = {};
    std::thread workers[4];
    for (int t = 0; t < 4; ++t) {
        workers[t] = std::thread([&, t] {
            bool equal = true;
            for (int i = 0; i < 2000 && equal; ++i) {
                // Both strings are new on each pass because the conversions append; reused ones
                // would hold the text twice on the second pass.
                std::u16string wide;
                std::string bytes;
                equal = cp::to_utf16(cp::shift_jis, sjis, wide, true).ok && wide == text &&
                        cp::from_utf16(cp::shift_jis, wide, bytes, true).ok && bytes == sjis;
            }
            // Each worker has its own element, read after the joins.
            all_equal[t] = equal;
        });
    }
    for (std::thread& w : workers) w.join();
    for (bool e : all_equal) EXPECT_TRUE(e);
}

TEST(CodePage, NextCharStepsWholeCharactersAndStopsAtNul) {
    struct case_t {
        // step is the distance in bytes that one call must move. In the first row the trail byte
        // 5C is also the ASCII backslash, so a step of 2 keeps it from being read as one. On an
        // empty string the step is 0: the pointer does not pass the NUL.
        cp::cp_t cp;
        const char* text;  // NUL-terminated
        std::size_t step;
    } cases[] = {
        {cp::shift_jis, "\x95\x5C" "a", 2}, {cp::shift_jis, "\xE0\x40", 2}, {cp::shift_jis, "\xA0" "a", 1},
        {cp::shift_jis, "\x81", 1},  // a lead byte before the NUL stops there
        {cp::gbk, "\xB0\xA1", 2},         {cp::big5, "\xA4\x40", 2},
        {cp::gb18030, "\x81\x30\x81\x30", 4}, {cp::gb18030, "\x81\x40", 2},
        {cp::euc_jp, "\x8F\xA1\xA1", 3},  {cp::euc_jp, "\xA4\xA2", 2},
        {cp::utf8, "\xE3\x81\x82", 3},    {cp::utf8, "\xF0\x9F", 2},  // a cut sequence ends at the NUL
        {cp::windows_1252, "\xE9" "a", 1}, {cp::utf8, "", 0},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(static_cast<std::size_t>(cp::next_char(c.cp, c.text) - c.text), c.step) << c.cp << " " << c.text;
}
