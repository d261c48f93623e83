/*
 * Checks code page conversion along two routes, the multi-language library and the system
 * converters, which must agree on results, error codes and buffer rules. The helpers to_wide and
 * to_bytes run write_converted into a string through a StringWriter and can pass back the result
 * code. The parameterised fixture switches the library on or off before each test and restores it
 * afterwards. The remaining tests call both services directly and use a throwing writer to see how
 * exceptions turn into result codes.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "files/trans_code.h"
#include "platform/codepage.h"

namespace hr = platform::hr;
namespace cp = platform::codepage;
using namespace TRANS_CODE;

namespace {

// A Win32 error wrapped as a result code: the low 16 bits hold 0x7A, insufficient buffer.
constexpr hr::result_t insufficient = static_cast<hr::result_t>(0x8007007Au);

// Mixes kanji, kana, half-width katakana, full-width letters and a circled digit, so the round
// trips cover characters of different byte lengths.
const std::u16string japanese = u"日本語のテキスト、カタカナとｶﾀｶﾅ。ＡＢＣ①";

// Returns whatever text was written even when the conversion fails; callers that care about
// failure pass r. The length comes from the view because UTF-16 bytes may include zeros.
std::u16string to_wide(cp_t code_page, std::string_view bytes, result_t* r = nullptr) {
    std::u16string out;
    StringWriter<char16_t> writer(out);
    const result_t got = write_converted(code_page, bytes.data(), static_cast<int>(bytes.size()), nullptr, writer, false);
    if (r) *r = got;
    return out;
}

// The reverse of to_wide, with the code page now naming the form of the output.
std::string to_bytes(cp_t code_page, std::u16string_view text, result_t* r = nullptr) {
    std::string out;
    StringWriter<char> writer(out);
    const result_t got = write_converted(nullptr, writer, code_page, text.data(), static_cast<int>(text.size()), false);
    if (r) *r = got;
    return out;
}

}  // namespace

// Every conversion is run with the multi-language library and with the
// system converters alone.
class CodePageConversion : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { SetMultiLanguageLibraryEnabled(GetParam()); }
    // Both settings outlive the fixture. The CodePageServices test needs a library from GetMLANG,
    // so the switch must not stay off after the last system run.
    void TearDown() override {
        SetMultiLanguageLibraryEnabled(true);
        cp::set_thread_ansi(cp::process_ansi());
    }
};

INSTANTIATE_TEST_SUITE_P(Paths, CodePageConversion, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "library" : "system"; });

// Proves that the parameter takes effect; otherwise both runs could use the same route unnoticed.
TEST_P(CodePageConversion, LibrarySwitchControlsTheBinding) { EXPECT_EQ(GetMLANG() != nullptr, GetParam()); }

TEST_P(CodePageConversion, JapaneseRoundTripsThroughShiftJisAndUtf8) {
    for (const cp_t code_page : {cp::shift_jis, cp::utf8, cp::euc_jp, cp::gb18030, cp::utf16le, cp::utf16be, cp::utf7}) {
        result_t r;
        const std::string bytes = to_bytes(code_page, japanese, &r);
        ASSERT_TRUE(r.ok()) << code_page;
        // The count is in bytes and leaves out the terminator.
        EXPECT_EQ(r.count, static_cast<int>(bytes.size()));
        EXPECT_EQ(to_wide(code_page, bytes), japanese) << code_page;
    }
    // Fixed bytes are checked too, since a round trip alone would also pass if both directions
    // shared the same mistake.
    EXPECT_EQ(to_bytes(cp::shift_jis, u"日本"), "\x93\xfa\x96\x7b");
    EXPECT_EQ(to_bytes(cp::utf8, u"日本"), "\xe6\x97\xa5\xe6\x9c\xac");
}

TEST_P(CodePageConversion, TextToTextGoesThroughWide) {
    std::string out;
    StringWriter<char> writer(out);
    const std::string sjis = to_bytes(cp::shift_jis, japanese);
    // The target code page comes before the source text, and the source's own code page comes
    // last: this turns Shift-JIS into UTF-8.
    const result_t r = write_converted(nullptr, writer, cp::utf8, sjis.data(), static_cast<int>(sjis.size()), cp::shift_jis);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(out, to_bytes(cp::utf8, japanese));

    // Enough for the way back: 19 characters of two bytes and 4 half-width ones of one byte make
    // 42, plus the terminator. The UTF-8 form takes 69 and would not fit.
    char buffer[64];
    // In the system run GetMLANG gives null, so this call also covers conversion without a library
    // object.
    const result_t direct = ConvertCodePage(GetMLANG(), nullptr, buffer, sizeof buffer, cp::shift_jis, out.data(),
                                            static_cast<int>(out.size()), cp::utf8);
    ASSERT_TRUE(direct.ok());
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(direct.count)), sjis);
}

TEST_P(CodePageConversion, UnmappableInputIsReplacedNotRefused) {
    struct case_t {
        cp_t code_page;
        std::string bytes;
        std::u16string want;
    };
    // Each bad sequence becomes one U+FFFD, even when it spans two bytes, and the valid text
    // around it survives.
    const case_t cases[] = {
        {cp::shift_jis, "a\x85\x40z", u"a\uFFFDz"},   // a lead and trail pair with no character
        {cp::shift_jis, "ab\x93", u"ab\uFFFD"},       // a lead byte cut off at the end
        {cp::utf8, "A\xC3\xA9\xFF", u"A\u00E9\uFFFD"},
        {cp::us_ascii, "a\xE9", u"a\uFFFD"},
    };
    for (const case_t& c : cases) {
        result_t r;
        EXPECT_EQ(to_wide(c.code_page, c.bytes, &r), c.want) << c.code_page;
        // Replacement counts as success, so the result code does not reveal that characters were
        // lost.
        EXPECT_TRUE(r.ok());
    }
    // Towards bytes the replacement is a question mark. The euro sign has a place in this code
    // page, 0x80, and is kept.
    EXPECT_EQ(to_bytes(cp::windows_1252, u"a\u3042\u20AC"), "a?\x80");
    EXPECT_EQ(to_bytes(cp::latin1, u"\u00E9\u0101"), "\xE9?");
    // The emoji is two UTF-16 units but yields a single question mark.
    EXPECT_EQ(to_bytes(cp::shift_jis, u"x\U0001F600y"), "x?y");
}

TEST_P(CodePageConversion, CallerBufferRules) {
    // The same code page on both sides is a copy, with room for the terminator.
    char three[3];
    result_t r = ConvertCodePage(GetMLANG(), nullptr, three, 3, CP_THREAD_ACP, "abc", 3, CP_THREAD_ACP);
    EXPECT_EQ(r.hr, insufficient);
    EXPECT_EQ(r.count, 0);
    // Filled with x so that the string comparison below passes only if the terminator was really
    // written.
    char four[4] = {'x', 'x', 'x', 'x'};
    r = ConvertCodePage(GetMLANG(), nullptr, four, 4, CP_THREAD_ACP, "abc", 3, CP_THREAD_ACP);
    EXPECT_EQ(r.hr, hr::s_ok);
    EXPECT_EQ(r.count, 3);
    EXPECT_STREQ(four, "abc");

    // A null buffer with a size, or a buffer with size 0, is refused. Only null together with 0
    // asks for the length.
    EXPECT_EQ(MultiToWide(cp::utf8, "abc", 3, nullptr, nullptr, 5).hr, hr::e_invalidarg);
    char16_t wide[8];
    EXPECT_EQ(MultiToWide(cp::utf8, "abc", 3, nullptr, wide, 0).hr, hr::e_invalidarg);
    // Three bytes give two units, because C3 A9 is one character.
    r = MultiToWide(cp::utf8, "A\xC3\xA9", 3, nullptr, nullptr, 0);
    EXPECT_EQ(r.hr, hr::s_ok);
    EXPECT_EQ(r.count, 2);
    r = MultiToWide(cp::utf8, "A\xC3\xA9", 3, nullptr, wide, 8);
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(std::u16string(wide), u"A\u00E9");
    // Exactly filling the buffer leaves no room for the terminator.
    wide[0] = u'x';
    r = MultiToWide(cp::utf8, "abcd", 4, nullptr, wide, 4);
    EXPECT_EQ(r.hr, insufficient);
    EXPECT_EQ(r.count, 0);
    // The x set above must be gone: a failed call leaves an empty text, not a partial one.
    EXPECT_EQ(wide[0], 0);
    // An empty source converts to an empty, terminated text.
    wide[0] = u'x';
    r = MultiToWide(cp::utf8, "", 0, nullptr, wide, 8);
    EXPECT_EQ(r.hr, hr::s_ok);
    EXPECT_EQ(wide[0], 0);

    // Three bytes need four with the terminator.
    char narrow[4];
    r = WideToMulti(nullptr, narrow, 3, cp::utf8, u"日", 1);
    EXPECT_EQ(r.hr, insufficient);
    r = WideToMulti(nullptr, narrow, 4, cp::utf8, u"日", 1);
    EXPECT_EQ(r.count, 3);
    EXPECT_STREQ(narrow, "\xe6\x97\xa5");
}

TEST_P(CodePageConversion, UnknownCodePageIsAnInvalidParameter) {
    char16_t wide[8];
    const result_t r = MultiToWide(12345, "abc", 3, nullptr, wide, 8);
    EXPECT_EQ(r.hr, hr::from_win32(platform::err::invalid_parameter));
    EXPECT_EQ(r.count, 0);
    // The buffer was never initialised, so this zero can only come from the failing call.
    EXPECT_EQ(wide[0], 0);
    std::u16string kept = u"old";
    StringWriter<char16_t> writer(kept);
    // A failure also clears the writer's old text, so a caller cannot take it for the result.
    EXPECT_FALSE(write_converted(12345, "abc", 3, nullptr, writer, true).ok());
    EXPECT_TRUE(kept.empty());
}

TEST_P(CodePageConversion, StringWriterReplacesItsText) {
    std::u16string text = u"previous text";
    StringWriter<char16_t> writer(text);
    ASSERT_TRUE(write_converted(cp::utf8, "new", 3, nullptr, writer, true).ok());
    EXPECT_EQ(text, u"new");
    // The writer is used a second time: an empty source must clear the text, not leave the
    // previous result.
    ASSERT_TRUE(write_converted(cp::utf8, "", 0, nullptr, writer, false).ok());
    EXPECT_EQ(text, u"");

    std::u8string utf8 = u8"old";
    StringWriter<char8_t> writer8(utf8);
    ASSERT_TRUE(write_converted(nullptr, writer8, u"日本", 2, true).ok());
    // Copied into a plain string because char8_t text does not compare with a char literal.
    EXPECT_EQ(std::string(utf8.begin(), utf8.end()), "\xe6\x97\xa5\xe6\x9c\xac");

    std::u16string copy = u"x";
    StringWriter<char16_t> copier(copy);
    // Wide to wide needs no code page and is a plain copy.
    ASSERT_TRUE(write_converted(copier, u"abc", 3).ok());
    EXPECT_EQ(copy, u"abc");

    std::u16string from_utf8;
    StringWriter<char16_t> reader(from_utf8);
    ASSERT_TRUE(Writer8::write_converted("\xe6\x97\xa5", 3, nullptr, reader, false).ok());
    EXPECT_EQ(from_utf8, u"日");
}

TEST_P(CodePageConversion, ThreadAnsiCodePageIsResolvedPerThread) {
    cp::set_thread_ansi(cp::shift_jis);
    EXPECT_EQ(ResolveCodePage(CP_THREAD_ACP), cp::shift_jis);
    // A concrete code page number passes through unchanged; only the thread marker is looked up.
    EXPECT_EQ(ResolveCodePage(65001), 65001u);
    EXPECT_EQ(to_bytes(CP_THREAD_ACP, u"日本"), "\x93\xfa\x96\x7b");
    cp_t other = 0;
    // A new thread has no setting of its own and sees the process's code page. Joining first makes
    // it safe to read other afterwards.
    std::thread([&] { other = ResolveCodePage(CP_THREAD_ACP); }).join();
    EXPECT_EQ(other, cp::process_ansi());
}

TEST_P(CodePageConversion, WorkBufferViews) {
    const text_view_t<char> sjis = to_narrow(u"日本", cp::shift_jis);
    EXPECT_EQ(sjis.hr, hr::s_ok);
    EXPECT_EQ(sjis.view(), "\x93\xfa\x96\x7b");
    // The terminator lies just past count, so chars also works as a C string.
    EXPECT_EQ(sjis.chars[sjis.count], 0);
    const auto utf8 = WideToUtf8(u"é").view();
    EXPECT_EQ(std::string(utf8.begin(), utf8.end()), "\xc3\xa9");
    EXPECT_EQ(ConvertCodePageWork("\x93\xfa", cp::shift_jis, cp::utf8).view(), "\xe6\x97\xa5");
    const text_view_t<char> bad = to_narrow(u"x", 12345);
    EXPECT_TRUE(hr::failed(bad.hr));
    EXPECT_EQ(bad.count, 0);
    // After a failure chars points to an empty string, not to null.
    EXPECT_STREQ(bad.chars, "");
}

TEST(CodePageServices, LibraryAndSystemReportUnknownCodePagesTheirOwnWay) {
    const auto library = GetMLANG();
    ASSERT_TRUE(library);
    mode_state_t mode = 0;
    int source = 3, count = 0;
    // The library signals an unknown code page with s_false, which is a success code, so a test
    // for failure alone would miss it.
    EXPECT_EQ(library->ConvertINetMultiByteToUnicode(&mode, 12345, "abc", &source, nullptr, &count), hr::s_false);
    // Cleared first so that the error checked below cannot be a leftover.
    platform::err::set_last_error(0);
    EXPECT_EQ(SystemMultiToWide(12345, "abc", 3, nullptr, 0), 0);
    EXPECT_EQ(platform::err::last_error(), platform::err::invalid_parameter);
    char16_t small[2];
    // The system converter returns 0 for every failure, and the last error tells them apart: three
    // units do not fit in two.
    EXPECT_EQ(SystemMultiToWide(cp::utf8, "abc", 3, small, 2), 0);
    EXPECT_EQ(platform::err::last_error(), platform::err::insufficient_buffer);
}

namespace {

// A writer whose reserve throws, to see the exception's code.
template <typename E>
class throwing_writer_t : public Writer<char16_t> {
public:
    explicit throwing_writer_t(E e) : e_(std::move(e)) {}
    // Throws with the static type E, so the handlers inside write_converted see the exact
    // exception class.
    buffer_t reserve(std::size_t) override { throw e_; }
    void commit(std::size_t) override {}
    // Records that the conversion gave the writer up after the exception.
    void discard() override { discarded = true; }
    bool discarded = false;

private:
    E e_;
};

template <typename E>
hr::result_t code_of(E e) {
    throwing_writer_t<E> writer(std::move(e));
    const result_t r = write_converted(cp::utf8, "abc", 3, nullptr, writer, true);
    // The exception must not escape, and the writer must be discarded before the code is returned.
    EXPECT_TRUE(writer.discarded);
    return r.hr;
}

}  // namespace

TEST(CodePageConversionErrors, ExceptionsBecomeResultCodes) {
    // Each type needs its own code although some share a base: system_error is a runtime_error, so
    // it must be recognised before the general case that gives e_fail. A length_error gives the
    // same code as a buffer that is too small.
    EXPECT_EQ(code_of(std::bad_alloc()), hr::e_outofmemory);
    EXPECT_EQ(code_of(std::invalid_argument("x")), hr::e_invalidarg);
    EXPECT_EQ(code_of(std::length_error("x")), insufficient);
    EXPECT_EQ(code_of(std::out_of_range("x")), hr::e_bounds);
    EXPECT_EQ(code_of(std::system_error(EACCES, std::generic_category())), hr::e_accessdenied);
    EXPECT_EQ(code_of(std::runtime_error("x")), hr::e_fail);
}
