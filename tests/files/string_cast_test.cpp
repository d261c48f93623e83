/*
 * Converts text between ANSI, UTF-8 and UTF-16 through free functions, shared strings, a holder
 * that keeps its result, and the converter template itself, and checks the exact output. The
 * fixture pins the thread's ANSI code page to Shift-JIS around each test, so the narrow byte
 * literals mean the same on every machine. The error tests go through limit_message, which turns a
 * thrown length error into text that can be compared.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "files/string_cast.h"
#include "platform/codepage.h"

namespace cp = platform::codepage;

namespace {

// Runs each test with a known ANSI code page on the thread.
class StringCast : public ::testing::Test {
protected:
    void SetUp() override { cp::set_thread_ansi(cp::shift_jis); }
    // The setting belongs to the thread and outlives the fixture, so later tests on this thread
    // would still read ANSI as Shift-JIS without this.
    void TearDown() override { cp::set_thread_ansi(cp::process_ansi()); }
};

template <typename To, typename From>
std::string limit_message(const From* source, std::int32_t length, std::int32_t size) {
    // A missing throw comes back as ordinary text and shows up as a mismatch; an exception of
    // another type escapes and fails the test.
    try {
        // Construction and conversion share one try block because either step may be the one that
        // rejects its number.
        typename string_cast_t<To, From>::work_t(source, length).convert(nullptr, size);
    } catch (const std::length_error& e) {
        return e.what();
    }
    return "no exception";
}

}  // namespace

TEST_F(StringCast, AnsiAndWideToUtf8) {
    EXPECT_EQ(orvik::ansi_to_utf8(nullptr), "");
    EXPECT_EQ(orvik::ansi_to_utf8("abc"), "abc");
    EXPECT_EQ(orvik::ansi_to_utf8("\x93\xfa\x96\x7b"), "\xe6\x97\xa5\xe6\x9c\xac");  // 日本 read as Shift-JIS
    // The character's two bytes sit at indexes 1 and 2, so the half-open range from 1 to 3 takes
    // it without x or y. The hex escape ends at fa because y is not a hex digit.
    const char text[] = "x\x93\xfay";
    EXPECT_EQ(orvik::ansi_to_utf8(text + 1, text + 3), "\xe6\x97\xa5");
    EXPECT_EQ(orvik::wide_to_utf8(nullptr), "");
    EXPECT_EQ(orvik::wide_to_utf8(u"日本"), "\xe6\x97\xa5\xe6\x9c\xac");
    const char16_t wide[] = u"a日b";
    EXPECT_EQ(orvik::wide_to_utf8(wide + 1, wide + 2), "\xe6\x97\xa5");
}

TEST_F(StringCast, SharedStrings) {
    EXPECT_TRUE(orvik::string_cast(orvik::shared_string_t()).empty());
    EXPECT_TRUE(orvik::string_cast(orvik::shared_string_t("")).empty());
    EXPECT_EQ(orvik::string_cast(orvik::shared_string_t("\x93\xfa\x96\x7b")).view(), u"日本");
    // UTF-8 to ANSI turns six bytes into four: three per character become two.
    EXPECT_EQ(orvik::utf8_to_ansi_shared(orvik::shared_string_t("\xe6\x97\xa5\xe6\x9c\xac")).view(), "\x93\xfa\x96\x7b");
    EXPECT_EQ(orvik::wide_to_ansi_shared(orvik::shared_wstring_t(u"日本")).view(), "\x93\xfa\x96\x7b");
    EXPECT_TRUE(orvik::wide_to_ansi_shared(orvik::shared_wstring_t()).empty());
}

TEST_F(StringCast, TextHolderConvertsOnce) {
    const orvik::text_holder_t holder(orvik::shared_string_t("\xe6\x97\xa5\xe6\x9c\xac"));
    // Bound as references, not copies, so that comparing addresses shows whether both calls
    // returned the same object.
    const orvik::shared_wstring_t& first = holder.wide();
    const orvik::shared_wstring_t& second = holder.wide();
    EXPECT_EQ(&first, &second);
    EXPECT_TRUE(first.same_block(second));
    EXPECT_EQ(first.view(), u"日本");
    // make_wide builds a separate block, unlike wide, which hands out the kept one.
    EXPECT_FALSE(holder.make_wide().same_block(first));
    EXPECT_TRUE(orvik::text_holder_t().wide().empty());
}

TEST_F(StringCast, ConverterNeedsRoomForTheTerminator) {
    const string_cast_t<char, char16_t>::work_t work(u"abc", 3);
    // A null buffer with size 0 asks for the length only, and the terminator is not counted.
    EXPECT_EQ(work.convert(nullptr, 0), 3);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // Three characters and the terminator need four places. With three the result is 0 and the
    // first character is zeroed, so the buffer reads as empty text.
    EXPECT_EQ(work.convert(buffer, 3), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(work.convert(buffer, 4), 3);
    EXPECT_STREQ(buffer, "abc");
    // A null source is the empty text.
    EXPECT_EQ((string_cast_t<char16_t, char>::work_t(nullptr, 5).convert(nullptr, 0)), 0);
}

TEST_F(StringCast, NegativeLengthOrSizeThrowsTheInstancesMessage) {
    const char* narrow = "a";
    const char16_t* wide = u"a";
    const char8_t* utf8 = u8"a";
    struct case_t {
        std::string got;
        // The expected names say wchar_t where the template argument is char16_t.
        const char* instance;
    };
    const case_t length_cases[] = {
        {limit_message<char16_t, char>(narrow, -1, 0), "string_cast_t<wchar_t,char>"},
        {limit_message<char, char16_t>(wide, -1, 0), "string_cast_t<char,wchar_t>"},
        {limit_message<char16_t, char8_t>(utf8, -1, 0), "string_cast_t<wchar_t,char8_t>"},
        {limit_message<char8_t, char16_t>(wide, -1, 0), "string_cast_t<char8_t,wchar_t>"},
        {limit_message<char8_t, char>(narrow, -1, 0), "string_cast_t<char8_t,char>"},
        {limit_message<char, char8_t>(utf8, -1, 0), "string_cast_t<char,char8_t>"},
    };
    for (const case_t& c : length_cases)
        EXPECT_EQ(c.got, std::string(c.instance) + "::work_t<R> length limit is std::numeric_limits<int>::max().");
    // The length is a valid 1 here, which leaves the size of -1 as the only cause for the throw.
    const case_t size_cases[] = {
        {limit_message<char16_t, char>(narrow, 1, -1), "string_cast_t<wchar_t,char>"},
        {limit_message<char, char16_t>(wide, 1, -1), "string_cast_t<char,wchar_t>"},
        {limit_message<char16_t, char8_t>(utf8, 1, -1), "string_cast_t<wchar_t,char8_t>"},
        {limit_message<char8_t, char16_t>(wide, 1, -1), "string_cast_t<char8_t,wchar_t>"},
        {limit_message<char8_t, char>(narrow, 1, -1), "string_cast_t<char8_t,char>"},
        {limit_message<char, char8_t>(utf8, 1, -1), "string_cast_t<char,char8_t>"},
    };
    for (const case_t& c : size_cases)
        EXPECT_EQ(c.got, std::string(c.instance) + "::work_t<R> size limit is std::numeric_limits<int>::max().");
}

TEST_F(StringCast, WriteSharedString) {
    std::ostringstream out;
    // The bytes go out unconverted, and the empty string that follows adds nothing to the stream.
    orvik::write_shared_string(out, orvik::shared_string_t("ab\x93\xfa"));
    orvik::write_shared_string(out, orvik::shared_string_t());
    EXPECT_EQ(out.str(), "ab\x93\xfa");
}
