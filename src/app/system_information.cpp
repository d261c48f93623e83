/*
 * Gathers processor, operating system, language, memory and drive facts into one process-wide
 * record and logs each group as it goes. The first call to WriteSystemInformation runs
 * fill_and_write, which takes the processor and system texts from GetEnvInfo, asks the platform
 * layer for the rest and leaves the drives to gather_drives. Later calls return the same record,
 * which this code then no longer writes. The small functions for version bits, affinity runs and
 * drive names keep no state.
 */
#include "app/system_information.h"

#include <exception>
#include <mutex>

#include "app/log_lines.h"
#include "app/platform_helpers.h"
#include "app/size_format.h"
#include "files/debug_print.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace si = platform::sysinfo;
namespace fs = std::filesystem;

std::uint32_t OperatingSystemFlags(bool windows_nt, std::uint32_t major, std::uint32_t minor, std::uint32_t build) {
    if (!windows_nt) return 0;
    std::uint32_t flags = 0;
    // From the top bit down, each implying all lower ones.
    if (major > 10 || (major == 10 && minor > 0) || (major == 10 && minor == 0 && build >= 22000)) flags |= 1u << 5;
    // The shift binds tighter than the &, so this tests bit 5 alone.
    if (flags & 1u << 5 || major >= 10) flags |= 1u << 4;
    if (flags & 1u << 4 || major > 6 || (major == 6 && minor >= 3)) flags |= 1u << 3;
    if (flags & 1u << 3 || major > 6 || (major == 6 && minor >= 2)) flags |= 1u << 2;
    if (flags & 1u << 2 || major > 6 || (major == 6 && minor >= 1)) flags |= 1u << 1;
    if (flags & 1u << 1 || major >= 6) flags |= 1u << 0;
    return flags;
}

// Bit 0 is never tested, and the first gap ends the count: mask 1011 in binary gives 2, because
// bit 2 is clear, although bit 3 is set.
std::uint32_t CountAffinityRun(std::optional<std::uint64_t> mask) {
    std::uint32_t count = 1;
    if (!mask) return count;
    while (count < 32 && (*mask >> count & 1)) ++count;
    return count;
}

GetEnvInfo::GetEnvInfo() {
    try {
        const si::cpu_t cpu = si::read_cpu();
        processor_manufacturer = platform::text::utf8_to_utf16(cpu.vendor);
        processor_name = platform::text::utf8_to_utf16(cpu.name);
        processor_description = platform::text::utf8_to_utf16(cpu.description);
        // Clamped before the cast, since a larger value would turn negative in the signed field.
        max_clock = static_cast<std::int32_t>(std::min<std::uint32_t>(cpu.max_clock_mhz, INT32_MAX));
        const si::os_t os = si::read_os();
        os_caption = platform::text::utf8_to_utf16(os.pretty_name);
        os_architecture = platform::text::utf8_to_utf16(os.machine);
        // Trimming comes last, so an exception from either read skips it, and fields assigned
        // before the exception keep their untrimmed text.
        for (auto* text : {&processor_manufacturer, &processor_name, &processor_description, &os_caption, &os_architecture})
            TrimWhitespace(*text);
    } catch (const std::exception& e) {
        DebugPrintf("GetEnvInfo: %s", e.what());
    } catch (...) {
        if (orvik::LOG::thread_log_switch()) LogWriteCodePageLine(platform::codepage::thread_ansi(), "GetEnvInfo: Unknown error.", true);
    }
}

DriveInfo::DriveInfo(const si::volume_t& volume) : drive_type(volume.type) {
    // Other kinds return here with zero sizes and empty names, without being asked for their
    // space.
    if (drive_type != si::drive_type_t::fixed && drive_type != si::drive_type_t::ramdisk) return;
    // When the space can't be read the sizes stay 0, but the label and file system are still
    // filled in.
    if (auto space = si::volume_space(volume.mount_point)) {
        free_bytes = space->free;
        total_bytes = space->total;
    }
    volume_label = volume.label;
    file_system = volume.fs_type;
}

const char* DriveKindName(si::drive_type_t type) {
    switch (type) {
        case si::drive_type_t::removable: return "Removable";
        case si::drive_type_t::fixed: return "HDD";
        case si::drive_type_t::ramdisk: return "RAM Drive";
        case si::drive_type_t::remote: return "Remote Drive";
        case si::drive_type_t::cdrom: return "ODD";
        default: return "Unknown Drive";
    }
}

namespace {

// Built on first use and kept until the program exits, so pointers to it stay valid between calls.
SystemInformation& record() {
    static SystemInformation info;
    return info;
}

void write_processor_counts(const SystemInformation& info) {
    // With nothing above 1 to list, the heading is left out too; past this check at least one line
    // follows it.
    if (info.logical_processors <= 1 && info.physical_cores <= 1 && info.logical_threads <= 1) return;
    LogWriteTextA("CPU Number of    ");
    const char* prefix = "";
    const struct {
        const char* pattern;
        std::uint32_t value;
    } lines[] = {
        {"%sPhysical cores:     %d", info.physical_cores},
        {"%sLogical threads:    %d", info.logical_threads},
        {"%sLogical processors: %d", info.logical_processors},
    };
    for (const auto& line : lines) {
        // A skipped line leaves the prefix alone, so the first value printed follows the heading,
        // whichever it is. With 1 core and 8 threads, the threads line comes first with an empty
        // prefix.
        if (line.value <= 1) continue;
        DebugPrintf(line.pattern, prefix, line.value);
        prefix = "                 ";  // the values stand in one column
    }
}

void gather_drives(SystemInformation& info) {
    const fs::path temp = platform::folders::temp_folder();
    const auto libraries = si::system_library_folders();
    const auto swaps = si::swap_files();
    const fs::path holding[] = {temp};
    LogWriteTextA("Drive List:     ");
    const char* prefix = "";
    bool wrote = false;
    for (const auto& volume : si::list_volumes(holding)) {
        drive_entry_t entry{volume, drive_flag::exists};
        const DriveInfo drive(volume);
        // The list of library folders may be empty, so it is checked before its first entry is
        // used.
        if (!libraries.empty() && si::same_volume(libraries.front(), volume.mount_point)) entry.flags |= drive_flag::system;
        if (si::same_volume(temp, volume.mount_point)) entry.flags |= drive_flag::temporary;
        // Only these two kinds get sizes and names from DriveInfo, so the same test picks the long
        // form of the log line below.
        const bool disk = volume.type == si::drive_type_t::fixed || volume.type == si::drive_type_t::ramdisk;
        if (disk) {
            entry.flags |= drive_flag::fixed;
            for (const auto& swap : swaps)
                if (si::same_volume(swap, volume.mount_point)) entry.flags |= drive_flag::pagefile;
        }
        std::string attributes;
        if (entry.flags & drive_flag::system) attributes += ", system";
        if (entry.flags & drive_flag::temporary) attributes += ", temporary";
        if (entry.flags & drive_flag::pagefile) attributes += ", pagefile";
        const std::string mount = volume.mount_point.string();
        if (disk) {
            DebugPrintf("%s %s: %s %s [%s] %s(free: %s)%s", prefix, mount, DriveKindName(volume.type),
                        drive.file_system, drive.volume_label, FormatDiskSize(drive.total_bytes),
                        FormatDiskSize(drive.free_bytes), attributes);
        } else {
            DebugPrintf("%s %s: %s%s", prefix, mount, DriveKindName(volume.type), attributes);
        }
        // The entry is moved away here, so its flags must be read before this. The sizes in the
        // log line are not kept in the record.
        info.drives.push_back(std::move(entry));
        prefix = "                ";
        wrote = true;
    }
    // Without any volume, an empty line still follows the heading.
    if (!wrote) LogWriteNarrowLine("");
}

void fill_and_write(SystemInformation& info) {
    // Starts from a fresh record, so that a run repeated after an exception doesn't append the
    // drives a second time.
    info = SystemInformation{};
    info.size = static_cast<std::uint32_t>(sizeof(SystemInformation));
    LogWriteNarrowLine("\r\n[Information]");

    const GetEnvInfo env;
    info.processor_vendor = env.processor_manufacturer;
    info.processor_name = env.processor_name;
    // Widened to 64 bits before multiplying: 3600 MHz becomes 3,600,000,000 Hz, which doesn't fit
    // a signed 32-bit integer.
    info.processor_clock = static_cast<std::uint64_t>(env.max_clock) * 1000 * 1000;
    info.logical_processors = CountAffinityRun(si::online_cpu_mask());
    info.physical_cores = std::max<std::uint32_t>(si::physical_cores(), 1);
    info.logical_threads = si::logical_threads();

    DebugPrintW(u"CPU Vendor:      %s", info.processor_vendor);
    DebugPrintW(u"CPU ID:          %s", env.processor_description);
    DebugPrintW(u"CPU Detected:    %s", info.processor_name);
    DebugPrintf("CPU Frequency:   %s", FormatFrequency(info.processor_clock));
    write_processor_counts(info);

    const si::os_t os = si::read_os();
    // Passing false makes the version bits 0 whatever numbers were read.
    info.os_flags = OperatingSystemFlags(false, os.major, os.minor, os.patch);
    const std::u16string service_pack;  // the system has none
    info.os_text = env.os_architecture.empty()
                       ? platform::format(u"%s Ver.%d.%d.%d %s", env.os_caption, os.major, os.minor, os.patch, service_pack)
                       : platform::format(u"%s (%s) Ver.%d.%d.%d %s", env.os_caption, env.os_architecture, os.major, os.minor, os.patch, service_pack);
    DebugPrintW(u"OS:              %s", info.os_text);

    info.user_language = si::user_language_name().substr(0, 31);
    DebugPrintW(u"User Language:   %s", info.user_language);

    // The fallback supplies the physical total only; the other memory fields keep their start
    // values.
    if (auto memory = si::read_memory()) info.memory = *memory;
    else info.memory.total_phys = GetMemoryStatus();
    DebugPrintf("Memory:          %s", FormatDiskSize(info.memory.total_phys));

    gather_drives(info);
    // There is no DirectX runtime to report.
}

}  // namespace

const SystemInformation* WriteSystemInformation() {
    // Callers arriving during the first run wait until it ends. If it throws, the flag stays unset
    // and the next call tries again. Nothing called from fill_and_write may call this function, as
    // it would enter the same call_once from within.
    static std::once_flag once;
    std::call_once(once, [] { fill_and_write(record()); });
    return &record();
}

bool IsDwmCompositionSwitchable() {
    // May be the call that gathers and logs the whole report. Bit 0 without bit 2 means 6.0 or
    // 6.1: flags 1 and 3 pass, while 7 for 6.2 does not, and neither does 0.
    const std::uint32_t flags = WriteSystemInformation()->os_flags;
    return (flags & 1u) && !(flags & 4u);
}
