// Facts about this machine, read from /proc, /sys, /etc/os-release, uname,
// statvfs and SDL. A fact the system does not offer is reported as unknown
// (empty text, 0), never guessed. The parse functions take the files' text
// so that odd machines can be tested with fixtures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sysinfo {

struct cpu_t {
    std::string vendor;       // "vendor_id" ("GenuineIntel", "AuthenticAMD"), else "CPU implementer"
    std::string name;         // "model name" (or "Processor", "cpu model")
    std::string description;  // "<machine> Family <f> Model <m> Stepping <s>" when the three are known
    std::uint32_t max_clock_mhz = 0;  // cpufreq's maximum; 0 when the system does not say
};
// machine is uname's machine name, used in the description.
cpu_t parse_cpuinfo(std::string_view cpuinfo, std::string_view machine);
cpu_t read_cpu();

// "0-3,5" as a bit mask of the first 64 processors; nullopt when malformed.
std::optional<std::uint64_t> parse_cpu_list(std::string_view list);
// The online processors (/sys/devices/system/cpu/online), else this
// process's affinity; nullopt when neither can be read.
std::optional<std::uint64_t> online_cpu_mask();
// Distinct (package, core) pairs of /proc/cpuinfo or of the sysfs
// topology; 0 when unknown.
std::uint32_t parse_physical_cores(std::string_view cpuinfo);
std::uint32_t physical_cores();
// Processors online now; at least 1.
std::uint32_t logical_threads();

struct os_t {
    std::string pretty_name;  // /etc/os-release PRETTY_NAME (else NAME VERSION); empty when unknown
    std::string sysname;      // uname: "Linux"
    std::string release;      // uname: "6.1.0-18-amd64"
    std::string machine;      // uname: "x86_64"
    std::uint32_t major = 0, minor = 0, patch = 0;  // leading numbers of release
};
std::string parse_os_release(std::string_view text);
void parse_kernel_release(std::string_view release, std::uint32_t& major, std::uint32_t& minor, std::uint32_t& patch);
os_t read_os();

// The user's language ("en_US.UTF-8" from LC_ALL, LC_MESSAGES or LANG) as
// an English display name ("English (United States)"); empty for the C and
// POSIX locales or when unset.
std::u16string language_display_name(std::string_view posix_locale);
std::u16string user_language_name();

// The figures of the system's memory status record, from /proc/meminfo:
// the page file is memory plus swap; the virtual figures come from the
// address-space limit and are 0 when there is none.
struct memory_t {
    std::uint32_t load = 0;  // percent in use
    std::uint64_t total_phys = 0, avail_phys = 0;
    std::uint64_t total_page_file = 0, avail_page_file = 0;
    std::uint64_t total_virtual = 0, avail_virtual = 0;
    std::uint64_t avail_extended_virtual = 0;
};
std::optional<memory_t> parse_meminfo(std::string_view meminfo);
std::optional<memory_t> read_memory();

// Drive kinds, with the numbers the game compares.
enum class drive_type_t : std::uint32_t {
    unknown = 0,
    no_root_dir = 1,
    removable = 2,
    fixed = 3,
    remote = 4,
    cdrom = 5,
    ramdisk = 6,
};

struct mount_t {
    std::string device;
    std::filesystem::path mount_point;
    std::string fs_type;
};
// /proc/self/mounts lines, octal escapes ("\040") decoded.
std::vector<mount_t> parse_mounts(std::string_view text);

struct volume_t {
    std::filesystem::path mount_point;
    std::string device;
    std::string fs_type;
    std::string label;  // from /dev/disk/by-label; empty when none
    drive_type_t type = drive_type_t::unknown;
};
// The mounted volumes a user would call drives: disk-backed and network
// file systems, the root, and memory file systems that hold one of the
// given folders. One entry per file system (the shortest mount point), in
// mount order.
std::vector<volume_t> list_volumes(std::span<const std::filesystem::path> memory_fs_holding = {});

struct space_t {
    std::uint64_t free = 0;   // all free bytes of the volume
    std::uint64_t total = 0;
};
std::optional<space_t> volume_space(const std::filesystem::path& mount_point);
// True when both paths lie on one file system.
bool same_volume(const std::filesystem::path& a, const std::filesystem::path& b);
// Swap files (not partitions) in use, from /proc/swaps.
std::vector<std::filesystem::path> parse_swap_files(std::string_view swaps);
std::vector<std::filesystem::path> swap_files();

// The folders the system's own shared libraries live in, most specific
// first (the C library's folder, the multiarch and plain lib folders).
std::vector<std::filesystem::path> system_library_folders();

// Displays, through SDL (its video part is started for the query when no
// window has started it).
int display_count();
struct dpi_t {
    float horizontal = 0, vertical = 0;
};
std::optional<dpi_t> display_dpi(int display);

}  // namespace platform::sysinfo
