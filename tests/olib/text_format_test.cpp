// Formatting into shared wide strings and into the short narrow buffers,
// always through the checked formatter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "olib/log_capture.h"
#include "olib/text_format.h"

namespace {

using orvik::shared_wstring_t;
using platform::fmt_arg_t;
using platform::format_status_t;

// Copies the text out of the shared block, so it can be compared and printed after the target
// changes.
std::u16string text_of(const shared_wstring_t& s) { return std::u16string(s.view()); }

TEST(TextFormat, CountedStringReplacesTheTargetAndLeavesNullForNothing) {
    shared_wstring_t target(u"old");
    const shared_wstring_t other_holder = target;
    ASSERT_EQ(other_holder.use_count(), 2);

    // %s takes the wide text and %S the narrow one, read as UTF-8: the three bytes of c and the
    // accented a become two UTF-16 units, which makes 8 units in all.
    EXPECT_EQ(orvik::format_counted_string(target, u"%d/%s %S", 12, u"ab", "c\xC3\xA4"), format_status_t::ok);
    EXPECT_EQ(text_of(target), u"12/ab c\u00E4");
    EXPECT_EQ(target.length(), 8);
    EXPECT_EQ(other_holder.use_count(), 1) << "one share of the old block was dropped";
    EXPECT_EQ(text_of(other_holder), u"old");

    // Both routes must end in null, not in an empty string. The status is not checked here,
    // because the empty pattern leaves its argument over.
    for (const char16_t* pattern : {u"", u"%s"}) {
        SCOPED_TRACE(std::string(pattern[0] ? "a pattern giving nothing" : "an empty pattern"));
        // Filled again on each pass, so that the null seen below comes from this call.
        target = shared_wstring_t(u"x");
        orvik::format_counted_string(target, pattern, u"");
        EXPECT_TRUE(target.is_null());
    }
}

// A pattern from data that the formatter refuses leaves null and a log
// line, never a crash or a partial text.
TEST(TextFormat, RefusedPatternsLeaveNullAndALogLine) {
    struct case_t {
        const char* what;
        std::u16string_view pattern;
        std::vector<fmt_arg_t> args;
        format_status_t status;
    };
    const std::vector<case_t> cases = {
        {"%n", u"ab%n", {fmt_arg_t(nullptr)}, format_status_t::bad_pattern},
        {"text for a number", u"%d", {fmt_arg_t(u"text")}, format_status_t::mismatch},
        {"missing argument", u"%s and %s", {fmt_arg_t(u"one")}, format_status_t::missing_argument},
        {"extra argument", u"plain", {fmt_arg_t(1)}, format_status_t::extra_argument},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        olib_test::log_capture_t log;
        // Starting with text shows that a refusal clears the old value instead of leaving it in
        // place.
        shared_wstring_t target(u"before");
        EXPECT_EQ(orvik::vformat_counted_string(target, c.pattern, c.args), c.status);
        EXPECT_TRUE(target.is_null());
        EXPECT_NE(log.debug_text().find(u"Text format refused"), std::u16string::npos);
        EXPECT_NE(log.debug_text().find(c.pattern), std::u16string::npos);
    }
}

TEST(TextFormat, Text48NeverWritesPastItsBuffer) {
    // The guard bytes lie directly behind the buffer, so a write just past its end changes them.
    struct guarded_t {
        char buffer[orvik::text48_size];
        char guard[16];
    } g;
    std::memset(&g, 0x5A, sizeof g);

    const std::string long_text(100, 'x');
    const platform::format_result_t r = orvik::format_text48(g.buffer, "%s!", long_text.c_str());
    EXPECT_EQ(r.status, format_status_t::overflow);
    // The length is that of the whole text, 100 letters and the exclamation mark, not of the 47
    // bytes kept.
    EXPECT_EQ(r.length, 101u);
    EXPECT_EQ(std::string(g.buffer), std::string(47, 'x')) << "cut to 47 bytes and the terminator";
    for (char c : g.guard) EXPECT_EQ(c, 0x5A);

    // A UTF-8 sequence is never cut in half at the end.
    const std::string accents = std::string(46, 'a') + "\xC3\xA4\xC3\xA4";
    // After 46 letters one byte is left before the terminator, too little for a two-byte sequence,
    // so the text stops at 46.
    orvik::format_text48(g.buffer, "%s", accents.c_str());
    EXPECT_EQ(std::string(g.buffer), std::string(46, 'a'));

    EXPECT_TRUE(orvik::format_text48(g.buffer, "unit %d of %d", 3, 12).ok());
    EXPECT_STREQ(g.buffer, "unit 3 of 12");

    olib_test::log_capture_t log;
    // The %d could be written by itself, yet refusing %n leaves the buffer empty, with neither the
    // 1 nor the previous text in it.
    orvik::format_text48(g.buffer, "%d%n", 1, nullptr);
    EXPECT_STREQ(g.buffer, "");
    EXPECT_NE(log.debug_text().find(u"Text format refused"), std::u16string::npos);
    for (char c : g.guard) EXPECT_EQ(c, 0x5A);
}

}  // namespace
