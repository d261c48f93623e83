/*
 * Checks the text, line ends and encodings of the log writers, and which of them obey the
 * per-thread switch. The fixture catches the output twice, in the file and through the debug
 * callback, and the first test expects both to be the same. Later tests change the switch or the
 * code page of the running thread.
 */
#include <thread>

#include "app/log_lines.h"
#include "log_fixture.h"


using LogLines = LogCapture;

TEST_F(LogLines, WritersAndTheirLineEnds) {
    LogWriteTextA("CPU Number of    ");
    LogWriteNarrowLine("Physical cores: 4");
    LogWriteBlankLine();
    LogWriteNarrowLine(nullptr);
    LogWriteTextA("");  // nothing at all
    LogWriteTextW(u"wide ");
    LogWriteCodePageLine(platform::codepage::utf8, "caf\xC3\xA9", true);
    LogWriteCodePageLine(platform::codepage::utf8, nullptr, true);
    // The last argument asks for the line end: a null text with true still ends the line, with
    // false it adds nothing.
    LogWriteCodePageLine(platform::codepage::utf8, nullptr, false);
    LogPrintfA("%s: %s", "D3DApp::Reset", "D3DERR_DEVICELOST");
    const std::u16string expected =
        u"CPU Number of    Physical cores: 4\r\n\r\n\r\nwide caf\u00e9\r\n\r\nD3DApp::Reset: D3DERR_DEVICELOST\r\n";
    EXPECT_EQ(file_text(), expected);
    EXPECT_EQ(debug_, expected);
    EXPECT_EQ(raw_file().find("\xFF\xFE", 2), std::string::npos) << "one byte-order mark only";
}

TEST_F(LogLines, SwitchSilencesOnlyItsThreadAndOnlyTheCheckingWriters) {
    orvik::LOG::set_thread_log_switch(0);
    LogWriteTextA("a");
    LogWriteNarrowLine("b");
    LogWriteBlankLine();
    LogWriteLineW(u"c");
    LogPrintfA("d%d", 1);
    EXPECT_TRUE(file_text().empty());
    EXPECT_TRUE(debug_.empty());

    // The non-checking writers are for callers that checked already.
    LogWriteTextW(u"x");
    LogFormatA("y%d", std::span<const platform::fmt_arg_t>{});  // bad argument count: blank line
    const platform::fmt_arg_t two[] = {platform::fmt_arg_t(2)};
    LogFormatA2("z%d", two);
    // The x has no line end of its own; the blank line from the bad format supplies it.
    EXPECT_EQ(file_text(), u"x\r\nz2\r\n");
    EXPECT_EQ(orvik::LOG::thread_log_switch(), 0) << "LogFormatA2 restores the switch";

    // This thread's switch is still 0, so the line can appear only if the new thread has its own.
    std::thread other([] { LogWriteNarrowLine("from another thread"); });
    other.join();
    EXPECT_EQ(file_text(), u"x\r\nz2\r\nfrom another thread\r\n");
}

TEST_F(LogLines, FormatA2UsesTheThreadCodePageAndFormatAUtf8) {
    platform::codepage::set_thread_ansi(platform::codepage::windows_1252);
    const platform::fmt_arg_t arg[] = {platform::fmt_arg_t("\xE9")};  // é in code page 1252
    LogFormatA2("%s", arg);
    const platform::fmt_arg_t utf8[] = {platform::fmt_arg_t("\xC3\xA9")};
    LogFormatA("%s", utf8);
    LogFormatA("", std::span<const platform::fmt_arg_t>{});
    // Puts the thread's code page back before the check, so that later tests do not inherit 1252.
    platform::codepage::set_thread_ansi(platform::codepage::process_ansi());
    EXPECT_EQ(file_text(), u"\u00e9\r\n\u00e9\r\n\r\n");
}

