/*
 * Runs the log end to end: each test builds a log_capture_t first, writes through one or more of
 * the logging calls, then compares the bytes or text of a real file and the collected debugger
 * text. The comparisons mostly take the whole text, so a stray or missing line end fails too. The
 * file path is shared by all threads, while the log switch and the ANSI code page belong to the
 * thread. A test that changes either of those holds a thread_settings_guard_t, since later tests
 * run on the same thread.
 */
#include "olib/log_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "olib/log_capture.h"
#include "platform/codepage.h"
#include "platform/text.h"

using namespace orvik;
using olib_test::log_capture_t;

namespace {

// Restores the calling thread's switch and ANSI code page.
struct thread_settings_guard_t {
    // The old values are read when the guard is built, so declare it before changing a setting;
    // built later, it would save and restore the changed value.
    std::int32_t log_switch = LOG::thread_log_switch();
    platform::codepage::cp_t ansi = platform::codepage::thread_ansi();
    ~thread_settings_guard_t() {
        LOG::set_thread_log_switch(log_switch);
        platform::codepage::set_thread_ansi(ansi);
    }
};

}  // namespace

TEST(LogFile, FirstLineWritesTheMarkThenUtf16LeLinesWithCrLf) {
    log_capture_t capture;
    // Setting the path creates nothing; the file appears with the first write.
    EXPECT_FALSE(std::filesystem::exists(capture.file()));

    LOG::log() << u"first " << 1 << LOG::endl;
    const std::string after_first = capture.file_bytes();
    // substr throws when its start lies past the end, so the test stops here if even the mark is
    // missing.
    ASSERT_GE(after_first.size(), 2u);
    EXPECT_EQ(after_first.substr(0, 2), std::string("\xFF\xFE", 2));
    // Each character takes two bytes, low byte first. The lengths are given because these literals
    // contain zeros and would otherwise end at the first one.
    EXPECT_EQ(after_first.substr(2, 4), std::string("f\0i\0", 4));
    EXPECT_EQ(after_first.substr(after_first.size() - 4), std::string("\r\0\n\0", 4));

    LogAppendLine(u"second", true);
    // With false no line end is added, so a following write would continue this line.
    LogAppendLine(u"no end", false);
    EXPECT_EQ(capture.file_text(), u"first 1\r\nsecond\r\nno end");
    // One mark only, at the start.
    EXPECT_EQ(capture.file_bytes().find("\xFF\xFE", 2), std::string::npos);
    // The debugger gets the same text without the byte-order mark.
    EXPECT_EQ(capture.debug_text(), u"first 1\r\nsecond\r\nno end");
}

TEST(LogFile, NonBmpTextIsWrittenAsSurrogatePairs) {
    log_capture_t capture;
    LogAppendLine(u"\U0001F600\u00E9", true);
    const std::string bytes = capture.file_bytes();
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits give D83D and its lower ten DE00, stored
    // as 3D D8 00 DE. With mark, E9 00 and line end that makes 12 bytes.
    EXPECT_EQ(bytes, std::string("\xFF\xFE\x3D\xD8\x00\xDE\xE9\x00\r\0\n\0", 12));
}

TEST(LogFile, SourceLineFollowsTheConvention) {
    log_capture_t capture;
    // The view types choose wide text here and narrow text in the next call; both end up as UTF-16
    // in the same file.
    LOG::write_line("olib\\oclUpdateV2", 285, LOG::level_t::error, std::u16string_view(u"Container not found."));
    LOG::write_line("btStage", 12, LOG::level_t::warning, std::string_view("narrow"));
    EXPECT_EQ(capture.file_text(),
              u"olib\\oclUpdateV2(285): error: Container not found.\r\n"
              u"btStage(12): warning: narrow\r\n");
}

TEST(LogFile, NothingIsWrittenWhileTheThreadSwitchIsOff) {
    log_capture_t capture;
    thread_settings_guard_t guard;
    // Off silences both outputs for the stream, DebugPrintf, LogWriteLineW and write_line, and the
    // file is not even created.
    LOG::set_thread_log_switch(0);
    LOG::log() << u"hidden " << 7 << LOG::endl;
    DebugPrintf("hidden %d", 8);
    LogWriteLineW(u"hidden");
    LOG::write_line("x", 1, LOG::level_t::error, std::u16string_view(u"hidden"));
    EXPECT_FALSE(std::filesystem::exists(capture.file()));
    EXPECT_EQ(capture.debug_text(), u"");

    // The dropped text does not come back with the next line.
    LOG::set_thread_log_switch(1);
    LOG::log() << u"shown" << LOG::endl;
    // Comparing the whole text would reveal "hidden 7" left over in the stream.
    EXPECT_EQ(capture.file_text(), u"shown\r\n");
    EXPECT_EQ(capture.debug_text(), u"shown\r\n");
}

TEST(LogFile, EveryNewThreadStartsWithTheSwitchOn) {
    log_capture_t capture;
    thread_settings_guard_t guard;
    LOG::set_thread_log_switch(0);
    // Starts at a value that means neither off nor on, so a thread that stored nothing cannot
    // pass.
    std::int32_t seen = -1;
    std::thread([&] {
        seen = LOG::thread_log_switch();
        LOG::log() << u"from thread" << LOG::endl;
    }).join();
    // The new thread has its own switch, which starts at 1 and does not inherit the 0 set by its
    // creator.
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(capture.file_text(), u"from thread\r\n");
}

TEST(LogFile, DirectWritersIgnoreTheSwitch) {
    log_capture_t capture;
    thread_settings_guard_t guard;
    LOG::set_thread_log_switch(0);
    LogAppendLine(u"direct", true);
    // LogWriteLineA gets through here, while LogWriteLineW is silenced by the same switch in an
    // earlier test.
    LogWriteLineA(platform::codepage::utf8, "narrow", true);
    EXPECT_EQ(capture.file_text(), u"direct\r\nnarrow\r\n");
}

TEST(LogFile, UnopenableFileStillReachesTheDebuggerOutput) {
    log_capture_t capture;
    // A folder in the file's place cannot be opened for writing.
    std::filesystem::create_directory(capture.file());
    LogAppendLine(u"kept", true);
    DebugPrintf("also %s", "kept");
    EXPECT_EQ(capture.debug_text(), u"kept\r\nalso kept\r\n");
}

TEST(LogFile, EmptyPathGoesToTheDebuggerOutputOnly) {
    log_capture_t capture;
    LOG::set_log_file_path(u"");
    LogAppendLine(u"only debug", true);
    EXPECT_EQ(capture.debug_text(), u"only debug\r\n");
    EXPECT_FALSE(std::filesystem::exists(capture.file()));
}

TEST(LogFile, TheNamedFileIsUsedOnceGivenAndItsFolderIsCreated) {
    log_capture_t capture;
    // The capture has already set a path; it is forgotten here so that the named file decides.
    LOG::forget_log_file_path();
    LOG::set_named_log_file(u"");
    // Before the file layer names it there is no file.
    EXPECT_EQ(GetLogFilePath(), u"");
    EXPECT_FALSE(LogFilePathBuilt());

    const std::filesystem::path expected = capture.folder() / "Maker" / "game" / "halvorine_1.log";
    const std::u16string named = platform::text::utf8_to_utf16(expected.string());
    LOG::set_named_log_file(named);
    EXPECT_FALSE(LogFilePathBuilt());
    // Asking for the path is what builds it and creates the folders, so the check that it is not
    // yet built must come before this call.
    EXPECT_EQ(GetLogFilePath(), named);
    EXPECT_TRUE(LogFilePathBuilt());
    EXPECT_TRUE(std::filesystem::is_directory(expected.parent_path()));
    LogAppendLine(u"here", true);
    EXPECT_TRUE(std::filesystem::exists(expected));
    // The capture's destructor resets the path but not this name, which would otherwise stay set
    // for later tests.
    LOG::set_named_log_file(u"");
}

TEST(LogStream, InsertsTextCharactersAndNumbers) {
    log_capture_t capture;
    thread_settings_guard_t guard;
    platform::codepage::set_thread_ansi(platform::codepage::utf8);
    const std::u16string wide = u"w";
    const std::string narrow = "n";
    LOG::log() << u"a" << wide << std::u16string_view(u"v") << "b" << narrow << std::string_view("s") << u'c' << 'd'
               << u"|" << -42 << u"|" << 42u << u"|" << -7LL << u"|" << static_cast<short>(-3) << u"|" << 1.5
               << u"|" << true << LOG::endl;
    // Base and letter case stay set until changed: 255 gives ff, 0xABC gives ABC, and -1 shows its
    // 32-bit pattern. The line puts both back before the last 255.
    LOG::log() << std::hex << 255 << u" " << std::uppercase << 0xABCu << u" " << -1 << std::dec << std::nouppercase
               << u" " << 255 << LOG::endl;
    EXPECT_EQ(capture.file_text(), u"awvbnscd|-42|42|-7|-3|1.5|1\r\nff ABC FFFFFFFF 255\r\n");
    EXPECT_TRUE(LOG::log().good());
}

TEST(LogStream, NarrowTextUsesTheThreadAnsiCodePage) {
    log_capture_t capture;
    thread_settings_guard_t guard;
    platform::codepage::set_thread_ansi(platform::codepage::windows_1252);
    // Byte 80 is the euro sign in Windows-1252 but a control character in Latin-1, so it tells the
    // two apart.
    LOG::put_narrow(LOG::log(), "caf\xE9 ") << "\x80" << LOG::endl;
    DebugPrintf("%s", "na\xEFve");
    EXPECT_EQ(capture.file_text(), u"caf\u00E9 \u20AC\r\nna\u00EFve\r\n");
}

TEST(LogStream, CharacterZeroIsDropped) {
    log_capture_t capture;
    LOG::log() << u'a' << char16_t(0) << u'b';
    // The length is passed so that the zero counts as text; without it the text would end after
    // "c".
    LOG::log().write(u"c\0d", 3);
    LOG::log() << LOG::endl;
    EXPECT_EQ(capture.file_text(), u"abcd\r\n");
}

TEST(DebugPrintf, FormatsNarrowAndWideArguments) {
    log_capture_t capture;
    DebugPrintf("SaveFile:MoveFileEx: error. %lu", 5ul);
    // %S takes wide text inside a narrow pattern, and %5d pads 42 with three spaces.
    DebugPrintf("%s=%S [%5d]", "key", u"wert\u00E9", 42);
    EXPECT_EQ(capture.file_text(), u"SaveFile:MoveFileEx: error. 5\r\nkey=wert\u00E9 [   42]\r\n");
}

TEST(DebugPrintf, EmptyOrFailedFormattingWritesOnlyTheLineEnd) {
    struct case_t {
        const char* name;
        void (*write)();
    };
    const case_t cases[] = {
        {"empty pattern", [] { DebugPrintf(""); }},
        {"null pattern", [] { DebugPrintf(nullptr); }},
        {"empty result", [] { DebugPrintf("%s", ""); }},
        {"mismatched argument", [] { DebugPrintf("%d", "text"); }},
        {"missing argument", [] { DebugPrintf("value %d"); }},
        {"refused conversion", [] { DebugPrintf("%n", 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case keeps the expected text to a single line end.
        log_capture_t capture;
        c.write();
        EXPECT_EQ(capture.file_text(), u"\r\n");
        EXPECT_EQ(capture.debug_text(), u"\r\n");
    }
}

TEST(DebugPrintf, LongOutputIsCutAt262143Characters) {
    log_capture_t capture;
    const std::string long_text(300000, 'x');
    DebugPrintf("%s", long_text.c_str());
    const std::u16string text = capture.file_text();
    // The line end is added after the cut: 300000 characters become 262143 plus 2.
    ASSERT_EQ(text.size(), 262143u + 2u);
    EXPECT_EQ(text.substr(0, 3), u"xxx");
    EXPECT_EQ(text.substr(262143), u"\r\n");
}

TEST(LogWriteLineA, ConversionFailureOrNoTextWritesOnlyTheLineEnd) {
    log_capture_t capture;
    LogWriteLineA(platform::codepage::shift_jis, "\x93\xfa\x96\x7b", true);  // 日本
    LogWriteLineA(12345, "unknown code page", true);
    LogWriteLineA(platform::codepage::utf8, nullptr, true);
    // No text and no line end writes nothing, so four calls leave three line ends.
    LogWriteLineA(platform::codepage::utf8, nullptr, false);
    EXPECT_EQ(capture.file_text(), u"\u65E5\u672C\r\n\r\n\r\n");
}

TEST(LogFile, LinesFromSeveralThreadsStayWhole) {
    log_capture_t capture;
    constexpr int threads = 4;
    constexpr int lines = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < lines; ++i) DebugPrintf("thread %d line %03d", t, i);
        });
    }
    for (auto& w : workers) w.join();
    const std::u16string text = capture.file_text();
    std::size_t count = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find(u"\r\n", start);
        // Without this stop, npos + 2 would wrap to 1 and the loop would never finish.
        ASSERT_NE(end, std::u16string::npos);
        // Every whole line has 17 characters, as long as the thread number has one digit and the
        // line number at most three; mixed lines would differ.
        EXPECT_EQ(end - start, std::u16string_view(u"thread 0 line 000").size());
        start = end + 2;
        ++count;
    }
    EXPECT_EQ(count, static_cast<std::size_t>(threads * lines));
}
