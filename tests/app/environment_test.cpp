/*
 * Exercises the size and frequency formatters, the text, clock, library and file helpers, and the
 * system information record. Most tests pass literal input to one function and compare the
 * complete result, so they share no state. The file loading test writes a small folder tree of its
 * own and reads it back through the loader. The information report compares both the returned
 * record and the log text with what the running system answers.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>

#include "app/platform_helpers.h"
#include "app/size_format.h"
#include "app/system_information.h"
#include "files/file_names.h"
#include "platform/text.h"
#include "log_fixture.h"
#include "platform/error.h"

TEST(SizeFormat, Table) {
    // Kilobytes print whole and cut down, so 1536 bytes give 1KB, while megabytes and larger carry
    // two decimals: 1572864 / 1048576 gives 1.50MB.
    const struct {
        std::uint64_t bytes;
        const char* text;
    } disk[] = {
        {0, "0byte"}, {1023, "1023byte"}, {1024, "1KB"}, {1536, "1KB"}, {1572864, "1.50MB"}, {8589934592ull, "8.00GB"},
        {1024ull * 1024 * 1024 * 1024 * 1024 * 1024 * 15, "15.00EB"},  // the last prefix a 64-bit value reaches
    };
    for (const auto& c : disk) EXPECT_EQ(FormatDiskSize(c.bytes), c.text) << c.bytes;
    // Frequencies step by 1000 where sizes step by 1024: 2660000000 / 1000000000 gives 2.66.
    EXPECT_EQ(FormatFrequency(2660000000ull), "2.66GHz");
    EXPECT_EQ(FormatFrequency(3999000000ull), "3.99GHz") << "truncated, not rounded";
    EXPECT_EQ(FormatFrequency(0), "0Hz");
    EXPECT_EQ(FormatFrequency(999), "999Hz");
    EXPECT_EQ(FormatFrequency(2005000), "2.00MHz") << "hundredths keep their leading zero";
    EXPECT_EQ(FormatMemorySize(-2048), "-2KB");
    // The magnitude of INT64_MIN, 2^63, does not fit a signed 64-bit value, so it cannot simply be
    // negated. 2^63 / 2^60 is 8, hence 8.00EB with the sign in front.
    EXPECT_EQ(FormatMemorySize(INT64_MIN), "-8.00EB");
    EXPECT_EQ(FormatByteSize(512), "512byte");
}

TEST(PlatformHelpers, TrimWhitespace) {
    std::u16string s = u"  one   two\tthree  ";
    TrimWhitespace(s);
    EXPECT_EQ(s, u"one two three");
    // Whitespace here goes beyond ASCII: the ideographic space, the no-break space and the
    // paragraph separator are trimmed at the ends, and the inner line break becomes one blank.
    s = u"\u3000\u00a0x\r\ny\u2029";
    TrimWhitespace(s);
    EXPECT_EQ(s, u"x y");
    s = u" \t ";
    TrimWhitespace(s);
    EXPECT_EQ(s, u"");
    std::u16string out;
    TrimmedCopy(out, u" Intel(R)  Core ");
    EXPECT_EQ(out, u"Intel(R) Core");
    EXPECT_THROW(TrimmedCopy(out, nullptr), std::invalid_argument);
}

TEST(PlatformHelpers, ClockNeverStepsBack) {
    monotonic_seconds_t clock;
    // The clock returns the largest reading so far, so after 1.0 a reading of 0.5 still gives 1.0,
    // and 2.0 moves it on.
    EXPECT_EQ(clock.next(1.0), 1.0);
    EXPECT_EQ(clock.next(0.5), 1.0) << "the counter stepped back";
    EXPECT_EQ(clock.next(2.0), 2.0);
    const double a = GetTimeSeconds(), b = GetTimeSeconds();
    EXPECT_LE(a, b);
}

TEST(PlatformHelpers, LoadSystemLibraryOnlyFromSystemFolders) {
    // Cleared first, so that the code checked below must come from the call and not from earlier
    // work.
    platform::err::set_last_error(0);
    EXPECT_EQ(LoadSystemLibrary(u""), nullptr);
    EXPECT_EQ(platform::err::last_error(), error_bad_arguments);
    EXPECT_EQ(LoadSystemLibrary(nullptr), nullptr);
    EXPECT_EQ(platform::err::last_error(), error_bad_arguments);
    // A name with folder parts fails with a different code than a library that is merely absent,
    // so callers can tell a refused name from a missing file.
    EXPECT_EQ(LoadSystemLibrary(u"../lib/libm.so.6"), nullptr) << "no folder parts";
    EXPECT_EQ(platform::err::last_error(), platform::err::invalid_name);
    EXPECT_EQ(LoadSystemLibrary(u"libnot_a_real_library.so"), nullptr);
    EXPECT_EQ(platform::err::last_error(), error_mod_not_found);
    void* m = LoadSystemLibrary(u"libm.so.6");
    ASSERT_NE(m, nullptr);
    EXPECT_NE(::dlsym(m, "cos"), nullptr);
    ::dlclose(m);
}

TEST(PlatformHelpers, CodePageConversions) {
    std::u16string w;
    NarrowToWideString(w, nullptr);
    EXPECT_EQ(w, u"");
    // The narrow side is UTF-8: the two bytes C3 A9 become the single character U+00E9.
    NarrowToWideString(w, "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(w, u"\u00e9t\u00e9");
    EXPECT_EQ(NarrowToWideWorkBuffer("abcdef", 3), u"abc");
    std::string n;
    WideToNarrowString(n, u"\u00e9");
    EXPECT_EQ(n, "\xC3\xA9");
    char16_t buffer[512];
    ASSERT_TRUE(FormatWide512(buffer, u"%s=%d", u"x", 5).ok());
    EXPECT_EQ(std::u16string(buffer), u"x=5");
}

TEST(PlatformHelpers, LoadTextFileToStringTakesTheOverlayAndPassesTheCodePageOn) {
    // The process id in the folder name keeps test runs going on at the same time out of each
    // other's files.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("h19_text_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    auto write = [&](const char* name, std::string_view bytes) {
        std::filesystem::create_directories((root / name).parent_path());
        std::ofstream(root / name, std::ios::binary) << bytes;
    };
    write("text/a.txt", "base");
    // "\u3042" in Shift-JIS, no byte-order mark: only the hint can read it.
    write("lang_en-US/text/a.txt", "\x82\xa0");
    // In code page 1252 the byte E9 is U+00E9, and the first line names that page for the pattern
    // to find.
    write("lang_en-US/text/b.txt", "cp=1252\n\xe9");
    const std::u16string folder = platform::text::utf8_to_utf16(root.string()) + u"/";
    // Builds a path with the language placeholder between the root and the rest; the loader must
    // turn it into the language folder and accept the backslashes in the rest.
    auto localized = [&](std::u16string_view rest) {
        return folder + std::u16string(localize_placeholder) + std::u16string(rest);
    };
    std::u16string out = u"stale";
    LoadTextFileToString(out, localized(u"text\\a.txt").c_str(), 932);
    EXPECT_EQ(out, u"\u3042");
    LoadTextFileToString(out, (folder + u"text/a.txt").c_str(), 932);
    EXPECT_EQ(out, u"base");
    // The pattern reaches the reader and wins over the hint.
    const std::regex pattern("cp=([0-9]+)");
    LoadTextFileToString(out, localized(u"text\\b.txt").c_str(), 932, &pattern);
    EXPECT_EQ(out, u"cp=1252\n\u00e9");
    // A missing file empties the output instead of leaving the text of the previous load in it.
    LoadTextFileToString(out, localized(u"text\\missing.txt").c_str(), 932);
    EXPECT_EQ(out, u"");
    std::filesystem::remove_all(root);
}

TEST(SystemInformationRules, OperatingSystemFlags) {
    // The bits accumulate with the version: 6.1 gives 0x03, 6.3 gives 0x0F, and the two 10.0 rows
    // differ by build number alone, 0x1F against 0x3F. With the first argument false the version
    // counts for nothing.
    EXPECT_EQ(OperatingSystemFlags(true, 10, 0, 22000), 0x3Fu);
    EXPECT_EQ(OperatingSystemFlags(true, 10, 0, 19045), 0x1Fu);
    EXPECT_EQ(OperatingSystemFlags(true, 6, 3, 9600), 0x0Fu);
    EXPECT_EQ(OperatingSystemFlags(true, 6, 1, 7601), 0x03u);
    EXPECT_EQ(OperatingSystemFlags(true, 5, 1, 2600), 0x00u);
    EXPECT_EQ(OperatingSystemFlags(false, 10, 0, 22000), 0x00u);
}

TEST(SystemInformationRules, AffinityRun) {
    // Counts the unbroken run of set bits from bit 0 upwards: 0x0F is 1111 and gives 4, while 0x0D
    // is 1101 and stops at the clear bit 1, giving 1. The result stays within 1 to 32, even with
    // all 64 bits set.
    EXPECT_EQ(CountAffinityRun(0x0Fu), 4u);
    EXPECT_EQ(CountAffinityRun(0x0Du), 1u);
    EXPECT_EQ(CountAffinityRun(0u), 1u) << "bit 0 counts as set";
    EXPECT_EQ(CountAffinityRun(~std::uint64_t{0}), 32u);
    EXPECT_EQ(CountAffinityRun(std::nullopt), 1u);
}

class EnvironmentReport : public LogCapture {
protected:
    void check_information_block();
};

// The record is gathered and written once per process, by whichever call
// comes first (a page, the start-up, the skinning pool): the report is
// checked in a process of its own, whatever ran before in this one.
TEST_F(EnvironmentReport, TheInformationBlockHoldsThisMachinesFacts) {
    // This style starts the test program again for the child, which then runs only this test. A
    // plain fork would inherit a record already written by an earlier test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failed expectations inside the child do not reach the parent by themselves, so the child
    // turns them into exit code 1, which fails the check for code 0.
    EXPECT_EXIT(
        {
            check_information_block();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

void EnvironmentReport::check_information_block() {
    const SystemInformation* info = WriteSystemInformation();
    const std::u16string text = file_text();
    const std::string log = platform::text::utf16_to_utf8(text);
    ASSERT_EQ(log.find("\r\n[Information]\r\n"), 0u) << "a blank line, then the heading: " << log;

    // Memory: the size the kernel reports, in the report and the record.
    const std::uint64_t memory = static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(info->memory.total_phys, memory);
    EXPECT_NE(log.find("Memory:          " + FormatDiskSize(memory) + "\r\n"), std::string::npos) << log;

    // Processor counts.
    const auto threads = static_cast<std::uint32_t>(::sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_EQ(info->logical_threads, threads);
    // The thread line is looked for only when there is more than one thread; the record's count is
    // checked either way.
    if (threads > 1) {
        EXPECT_NE(log.find("Logical threads:    " + std::to_string(threads) + "\r\n"), std::string::npos) << log;
    }
    EXPECT_GE(info->physical_cores, 1u);
    EXPECT_LE(info->physical_cores, threads);

    EXPECT_NE(log.find("CPU Frequency:   "), std::string::npos);
    EXPECT_NE(log.find("OS:              "), std::string::npos);
    EXPECT_NE(log.find("Drive List:      /"), std::string::npos) << log;
    EXPECT_EQ(info->os_flags, 0u) << "not Windows";
    EXPECT_EQ(info->size, sizeof(SystemInformation));
    ASSERT_FALSE(info->drives.empty());
    EXPECT_TRUE(std::any_of(info->drives.begin(), info->drives.end(), [](const drive_entry_t& d) { return d.flags & drive_flag::temporary; }));
    for (const auto& d : info->drives) EXPECT_TRUE(d.flags & drive_flag::exists);

    // A second call writes nothing and returns the same record.
    EXPECT_EQ(WriteSystemInformation(), info);
    EXPECT_EQ(file_text(), text);
    EXPECT_FALSE(IsDwmCompositionSwitchable());
}
