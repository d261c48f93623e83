/*
 * Feeds fixed texts in the format of Linux system files to the parsers, and in the last test reads
 * the running machine itself. The parsers take text and not paths, so their expected results are
 * the same on every machine. What a text does not tell comes back as an empty string, a zero or an
 * empty optional, depending on the function. The machine test compares with sysconf() where it can
 * and otherwise checks only what should hold on a Linux system with glibc.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sysinfo.h"

namespace fs = std::filesystem;
namespace si = platform::sysinfo;

namespace {

// The package and core pairs are (0, 0), (0, 0), (0, 1) and (1, 0). Processor 1 has a different
// model name to show that the first block wins.
constexpr const char* intel_cpuinfo = R"(processor	: 0
vendor_id	: GenuineIntel
cpu family	: 6
model		: 158
model name	: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz
stepping	: 10
physical id	: 0
core id		: 0

processor	: 1
vendor_id	: GenuineIntel
model name	: Other name that must not win
physical id	: 0
core id		: 0

processor	: 2
physical id	: 0
core id		: 1

processor	: 3
physical id	: 1
core id		: 0
)";

// Has no vendor, model name, package or core lines, so it covers the fallbacks.
constexpr const char* arm_cpuinfo = R"(processor	: 0
BogoMIPS	: 48.00
CPU implementer	: 0x41
CPU part	: 0xd08

processor	: 1
CPU implementer	: 0x41
)";

}  // namespace

TEST(SysInfo, CpuInfoOfTheFirstProcessor) {
    auto cpu = si::parse_cpuinfo(intel_cpuinfo, "x86_64");
    EXPECT_EQ(cpu.vendor, "GenuineIntel");
    EXPECT_EQ(cpu.name, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
    EXPECT_EQ(cpu.description, "x86_64 Family 6 Model 158 Stepping 10");
    // The 3.20GHz inside the model name is not taken as a clock value.
    EXPECT_EQ(cpu.max_clock_mhz, 0u);

    cpu = si::parse_cpuinfo(arm_cpuinfo, "aarch64");
    // The implementer code serves as the vendor when there is no vendor_id line.
    EXPECT_EQ(cpu.vendor, "0x41");
    EXPECT_EQ(cpu.name, "") << "no model name is reported as unknown";
    EXPECT_EQ(cpu.description, "");
}

TEST(SysInfo, PhysicalCoresCountDistinctPackageCorePairs) {
    // Four processors share three distinct pairs, because processors 0 and 1 are on the same core.
    EXPECT_EQ(si::parse_physical_cores(intel_cpuinfo), 3u);
    EXPECT_EQ(si::parse_physical_cores(arm_cpuinfo), 0u) << "unknown";
}

TEST(SysInfo, CpuLists) {
    EXPECT_EQ(si::parse_cpu_list("0-3\n"), 0x0Fu);
    // Bit n stands for CPU n: 0, 2 and 3 give 1 + 4 + 8 = 0x0D.
    EXPECT_EQ(si::parse_cpu_list("0,2-3"), 0x0Du);
    EXPECT_EQ(si::parse_cpu_list("5"), 0x20u);
    EXPECT_EQ(si::parse_cpu_list("0-70"), ~std::uint64_t{0}) << "only the first 64 fit";
    // Bad input gives an empty optional, which differs from a mask of zero; a range that runs
    // backwards counts as bad.
    EXPECT_FALSE(si::parse_cpu_list(""));
    EXPECT_FALSE(si::parse_cpu_list("3-1"));
    EXPECT_FALSE(si::parse_cpu_list("a-b"));
}

TEST(SysInfo, OsReleaseAndKernelRelease) {
    // PRETTY_NAME wins even though NAME comes earlier in the text.
    EXPECT_EQ(si::parse_os_release("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"), "Debian GNU/Linux 12 (bookworm)");
    // Without PRETTY_NAME, NAME and VERSION are joined by a space. Single quotes around the value
    // leave the double quotes inside it alone.
    EXPECT_EQ(si::parse_os_release("# comment\nNAME=Fedora\nVERSION='39 (Workstation \"Edition\")'\n"), "Fedora 39 (Workstation \"Edition\")");
    EXPECT_EQ(si::parse_os_release("PRETTY_NAME=\"A \\\"quoted\\\" name\""), "A \"quoted\" name");
    EXPECT_EQ(si::parse_os_release(""), "");

    // Starting at 9 exposes an output that was never written.
    std::uint32_t a = 9, b = 9, c = 9;
    si::parse_kernel_release("6.1.0-18-amd64", a, b, c);
    EXPECT_EQ(a, 6u);
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(c, 0u);
    // There is no third number here, so c must become 0.
    si::parse_kernel_release("5.15-custom", a, b, c);
    EXPECT_EQ(a, 5u);
    EXPECT_EQ(b, 15u);
    EXPECT_EQ(c, 0u);
}

TEST(SysInfo, LanguageNamesInEnglish) {
    EXPECT_EQ(si::language_display_name("en_US.UTF-8"), u"English (United States)");
    // The encoding after the dot and the modifier after the @ do not affect the name.
    EXPECT_EQ(si::language_display_name("ja_JP.eucJP@x"), u"Japanese (Japan)");
    EXPECT_EQ(si::language_display_name("de"), u"German");
    // C and POSIX name no language, so the result is empty.
    EXPECT_EQ(si::language_display_name("C.UTF-8"), u"");
    EXPECT_EQ(si::language_display_name("POSIX"), u"");
    EXPECT_EQ(si::language_display_name(""), u"");
}

TEST(SysInfo, MemInfo) {
    auto m = si::parse_meminfo("MemTotal:       16000000 kB\nMemFree:  1000 kB\nMemAvailable:    4000000 kB\nSwapTotal: 2000000 kB\nSwapFree: 500000 kB\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->total_phys, 16000000ull * 1024);
    EXPECT_EQ(m->avail_phys, 4000000ull * 1024);
    // 12000000 of 16000000 kB are in use, which is 75 percent.
    EXPECT_EQ(m->load, 75u);
    // The page file figures are memory plus swap: 16000000 + 2000000 kB in total, and 4000000 +
    // 500000 kB available.
    EXPECT_EQ(m->total_page_file, 18000000ull * 1024);
    EXPECT_EQ(m->avail_page_file, 4500000ull * 1024);

    // Old kernels without MemAvailable.
    m = si::parse_meminfo("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 250 kB\n");
    ASSERT_TRUE(m);
    // Free, buffers and cached stand in for the missing value: 100 + 50 + 250 = 400 kB.
    EXPECT_EQ(m->avail_phys, 400u * 1024);
    EXPECT_FALSE(si::parse_meminfo("garbage"));
}

TEST(SysInfo, MountsAndSwapFilesDecodeEscapes) {
    // The doubled backslash puts \040 into the text, the octal escape these tables use for a
    // space.
    const auto mounts = si::parse_mounts("/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/My\\040Disk vfat rw 0 0\nproc /proc proc rw 0 0\n");
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[1].mount_point, fs::path("/media/My Disk"));
    EXPECT_EQ(mounts[1].fs_type, "vfat");
    EXPECT_EQ(mounts[0].device, "/dev/sda1");

    const auto swaps = si::parse_swap_files(
        "Filename\tType\tSize\tUsed\tPriority\n/dev/sda2  partition 100 0 -2\n/swap\\040file file 100 0 -3\n");
    // The header and the partition are skipped; only swap that lives in a file counts.
    ASSERT_EQ(swaps.size(), 1u);
    EXPECT_EQ(swaps[0], fs::path("/swap file"));
}

TEST(SysInfo, ThisMachine) {
    EXPECT_EQ(si::logical_threads(), static_cast<std::uint32_t>(::sysconf(_SC_NPROCESSORS_ONLN)));
    auto mask = si::online_cpu_mask();
    ASSERT_TRUE(mask);
    EXPECT_NE(*mask & 1u, 0u);

    auto mem = si::read_memory();
    ASSERT_TRUE(mem);
    EXPECT_EQ(mem->total_phys, static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));

    const auto volumes = si::list_volumes();
    ASSERT_FALSE(volumes.empty());
    EXPECT_TRUE(std::any_of(volumes.begin(), volumes.end(), [](const si::volume_t& v) { return si::same_volume(v.mount_point, "/"); }))
        << "the root file system is always listed";
    auto space = si::volume_space("/");
    ASSERT_TRUE(space);
    EXPECT_GT(space->total, 0u);
    EXPECT_LE(space->free, space->total);

    const auto libs = si::system_library_folders();
    ASSERT_FALSE(libs.empty());
    EXPECT_TRUE(fs::exists(libs.front() / "libc.so.6")) << libs.front();

    const auto os = si::read_os();
    EXPECT_EQ(os.sysname, "Linux");
    EXPECT_FALSE(os.machine.empty());
}
