// The environment report: facts about the machine gathered once at start-up,
// written to the log as the "[Information]" block and kept in one
// process-wide record that the display settings, the dialogs, the device
// owner and the skinning pool read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/sysinfo.h"

// Flags of a drive entry.
namespace drive_flag {
inline constexpr std::uint32_t fixed = 1u << 0;      // fixed disk or memory disk
inline constexpr std::uint32_t system = 1u << 1;     // holds the system's libraries
inline constexpr std::uint32_t temporary = 1u << 2;  // holds the temporary folder
inline constexpr std::uint32_t pagefile = 1u << 3;   // holds a swap file in use
inline constexpr std::uint32_t exists = 1u << 16;
}  // namespace drive_flag

// Drives are the mounted volumes, named by their mount points.
struct drive_entry_t {
    platform::sysinfo::volume_t volume;
    std::uint32_t flags = 0;
};

struct SystemInformation {
    std::uint32_t size = 0;
    std::uint64_t processor_clock = 0;  // Hz; 0 when unknown
    std::u16string processor_vendor;
    std::u16string processor_name;
    std::uint32_t logical_processors = 1;
    std::uint32_t physical_cores = 1;
    std::uint32_t logical_threads = 1;
    std::uint32_t os_flags = 0;  // the Windows version bits: all 0 off Windows
    std::u16string os_text;
    std::u16string user_language;  // at most 31 characters
    platform::sysinfo::memory_t memory;
    std::vector<drive_entry_t> drives;
};

// The first call fills the record and writes the report; later calls return
// the same record and write nothing.
const SystemInformation* WriteSystemInformation();

// The Windows version bits (bit 0 Vista or later … bit 5 Windows 11 or
// later); 0 for any other platform.
std::uint32_t OperatingSystemFlags(bool windows_nt, std::uint32_t major, std::uint32_t minor, std::uint32_t build);
// The run of set bits from bit 0 (bit 0 counts as set), at most 32; 1
// without a mask.
std::uint32_t CountAffinityRun(std::optional<std::uint64_t> mask);
// Vista or 7, where desktop composition can be switched off.
bool IsDwmCompositionSwitchable();

// The processor and operating-system facts of the report. Never fails:
// errors are logged and leave the fields at their start values.
class GetEnvInfo {
public:
    GetEnvInfo();
    std::u16string processor_manufacturer;
    std::u16string processor_name;
    std::u16string processor_description;
    std::int32_t max_clock = 0;  // MHz
    std::u16string os_caption;
    std::u16string os_architecture;
};

// One drive, asked afresh: sizes and names of fixed and memory disks only.
class DriveInfo {
public:
    explicit DriveInfo(const platform::sysinfo::volume_t& volume);
    platform::sysinfo::drive_type_t drive_type = platform::sysinfo::drive_type_t::unknown;
    std::uint64_t free_bytes = 0;
    std::uint64_t total_bytes = 0;
    std::string volume_label;
    std::string file_system;
};

// The word the report and the system information page give a kind of
// drive: "Removable", "HDD", "RAM Drive", "Remote Drive", "ODD" or
// "Unknown Drive".
const char* DriveKindName(platform::sysinfo::drive_type_t type);
