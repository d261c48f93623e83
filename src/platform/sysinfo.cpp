/*
 * Collects facts about the machine in two layers: parsers that work only on text handed to them,
 * and readers that fetch that text from /proc, /sys or /etc and add what system calls report. The
 * line-based parsers run on for_each_line, and those for "key: value" files also on split_field
 * and trim. A file that cannot be opened reads as empty text, so an absent source and an empty one
 * take the same path and end as "unknown". Volume listing joins the mount table with stat, sysfs
 * and the label links. No result is cached, so each call asks the system again.
 */
#include "platform/sysinfo.h"

#include <dlfcn.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <SDL.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace platform::sysinfo {

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    // Copies until end of file instead of asking for the size first, because files under /proc
    // report a size of 0.
    ss << in.rdbuf();
    return ss.str();
}

// Returns a view into the caller's buffer, so that buffer must outlive the result. The unsigned
// char casts are needed because isspace is undefined for negative values.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Calls f(line) for each line of the text.
template <typename F>
void for_each_line(std::string_view text, F f) {
    // A final newline adds no empty line: "a\nb\n" gives "a" and "b", while "a\n\nb" gives "a", ""
    // and "b". The parsers that treat a blank line as the end of a block depend on the latter.
    while (!text.empty()) {
        auto end = text.find('\n');
        f(text.substr(0, end));
        // Without this break the last unterminated line would repeat forever, since npos + 1 wraps
        // to 0 and nothing would be removed.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// "key<spaces>: value" lines of /proc/cpuinfo and /proc/meminfo.
bool split_field(std::string_view line, std::string_view& key, std::string_view& value) {
    // Only the first colon splits, so a value may hold colons itself. On false, key and value are
    // left untouched.
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    key = trim(line.substr(0, colon));
    value = trim(line.substr(colon + 1));
    return true;
}

// Accepts plain decimal digits with blanks around them; a sign, a unit or an overflow fails. out
// is written only on success.
bool parse_u64(std::string_view s, std::uint64_t& out) {
    s = trim(s);
    if (s.empty()) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        // Tests for overflow before it can happen. With v = 1844674407370955161 a next digit 5
        // passes and gives UINT64_MAX, while a 6 lowers the bound to 1844674407370955160 and is
        // refused.
        if (v > (UINT64_MAX - (c - '0')) / 10) return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    out = v;
    return true;
}

// "\040" and other octal escapes of /proc/self/mounts and /proc/swaps.
std::string unescape_octal(std::string_view s) {
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape needs three octal digits after the backslash; anything shorter is copied as it
        // stands.
        if (s[i] == '\\' && i + 3 < s.size() && octal(s[i + 1]) && octal(s[i + 2]) && octal(s[i + 3])) {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. Decoded bytes are not scanned again,
            // so "\134040" becomes the four characters "\040".
            out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The newline that ends a sysfs file is trimmed by parse_u64. An absent file and one that is not a
// plain number both give nullopt.
std::optional<std::uint64_t> read_u64(const fs::path& p) {
    std::uint64_t v = 0;
    if (parse_u64(read_text(p), v)) return v;
    return std::nullopt;
}

}  // namespace

cpu_t parse_cpuinfo(std::string_view cpuinfo, std::string_view machine) {
    cpu_t cpu;
    std::string family, model, stepping;
    // Only the first processor's block.
    bool seen_processor = false;
    // for_each_line cannot be stopped early, so this flag turns the remaining lines into no-ops.
    bool done = false;
    for_each_line(cpuinfo, [&](std::string_view line) {
        if (done) return;
        std::string_view key, value;
        if (!split_field(line, key, value)) {
            // A blank line ends the block only once a "processor" line has been seen, so blank
            // lines at the top do no harm.
            if (trim(line).empty() && seen_processor) done = true;
            return;
        }
        if (key == "processor") seen_processor = true;
        // "vendor_id" wins in either order: it overwrites, while "CPU implementer" only fills an
        // empty vendor. Key case matters too: "processor" opens a block, "Processor" can supply
        // the name.
        if (key == "vendor_id" || (key == "CPU implementer" && cpu.vendor.empty())) cpu.vendor = value;
        else if ((key == "model name" || key == "cpu model") && cpu.name.empty()) cpu.name = value;
        else if (key == "Processor" && cpu.name.empty()) cpu.name = value;
        else if (key == "cpu family") family = value;
        else if (key == "model") model = value;
        else if (key == "stepping") stepping = value;
    });
    // All three parts or no description. Machine "x86_64" with 6, 158 and 10 gives "x86_64 Family
    // 6 Model 158 Stepping 10"; an empty machine also drops the blank after it.
    if (!family.empty() && !model.empty() && !stepping.empty())
        cpu.description = std::string(machine) + (machine.empty() ? "" : " ") + "Family " + family + " Model " + model + " Stepping " + stepping;
    return cpu;
}

cpu_t read_cpu() {
    utsname u{};
    const std::string machine = ::uname(&u) == 0 ? u.machine : "";
    cpu_t cpu = parse_cpuinfo(read_text("/proc/cpuinfo"), machine);
    // cpufreq reports kHz, so 4200000 becomes 4200 MHz. The minimum is taken in 64 bits, before
    // the cast could cut the value short.
    if (auto khz = read_u64("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"))
        cpu.max_clock_mhz = static_cast<std::uint32_t>(std::min<std::uint64_t>(*khz / 1000, UINT32_MAX));
    return cpu;
}

// For "0-3,5" the first item sets bits 0 to 3 (0x0F) and the second adds bit 5 (0x20), giving
// 0x2F. One malformed item rejects the whole list.
std::optional<std::uint64_t> parse_cpu_list(std::string_view list) {
    list = trim(list);
    if (list.empty()) return std::nullopt;
    std::uint64_t mask = 0;
    while (!list.empty()) {
        auto comma = list.find(',');
        auto item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        auto dash = item.find('-');
        std::uint64_t first = 0, last = 0;
        if (!parse_u64(item.substr(0, dash), first)) return std::nullopt;
        // A single number is a range of one.
        last = first;
        if (dash != std::string_view::npos && !parse_u64(item.substr(dash + 1), last)) return std::nullopt;
        if (last < first) return std::nullopt;
        // The i < 64 test keeps the shift defined and ends huge ranges early. Processors from 64
        // up are dropped without an error, so "64-127" gives a mask of 0, not nullopt.
        for (std::uint64_t i = first; i <= last && i < 64; ++i) mask |= std::uint64_t{1} << i;
    }
    return mask;
}

std::optional<std::uint64_t> online_cpu_mask() {
    if (auto m = parse_cpu_list(read_text("/sys/devices/system/cpu/online"))) return m;
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 means the calling thread, so this fallback can name fewer processors than are online.
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i)
        if (CPU_ISSET(i, &set)) mask |= std::uint64_t{1} << i;
    return mask;
}

// Hyper-threads repeat their core's pair, and the set folds them: (0,0), (0,1), (0,0), (0,1)
// counts as 2. Core ids restart in each package, hence the pair.
std::uint32_t parse_physical_cores(std::string_view cpuinfo) {
    std::set<std::pair<std::string, std::string>> cores;
    std::string package, core;
    bool have_core = false;
    auto flush = [&] {
        // A block without a "core id" adds nothing, so text lacking that field gives 0. A missing
        // "physical id" just leaves the package empty.
        if (have_core) cores.insert({package, core});
        package.clear();
        core.clear();
        have_core = false;
    };
    for_each_line(cpuinfo, [&](std::string_view line) {
        std::string_view key, value;
        if (!split_field(line, key, value)) {
            if (trim(line).empty()) flush();
            return;
        }
        // Starts a new block even where no blank line came before. After a blank line this second
        // flush does nothing, as have_core is already false.
        if (key == "processor") flush();
        if (key == "physical id") package = value;
        if (key == "core id") {
            core = value;
            have_core = true;
        }
    });
    // The last block may end without a blank line, so it is stored here.
    flush();
    return static_cast<std::uint32_t>(cores.size());
}

std::uint32_t physical_cores() {
    // A count of 0 means the text had no core ids, and sends the search on to sysfs.
    if (auto n = parse_physical_cores(read_text("/proc/cpuinfo"))) return n;
    std::set<std::pair<std::uint64_t, std::uint64_t>> cores;
    // With no mask the loop finds no processors and the result is 0, unknown.
    const auto mask = online_cpu_mask().value_or(0);
    for (int i = 0; i < 64; ++i) {
        if (!(mask >> i & 1)) continue;
        const fs::path topo = "/sys/devices/system/cpu/cpu" + std::to_string(i) + "/topology";
        auto package = read_u64(topo / "physical_package_id");
        auto core = read_u64(topo / "core_id");
        // Both ids must be readable as plain digits. A processor whose topology shows -1, for
        // example, is left out.
        if (package && core) cores.insert({*package, *core});
    }
    return static_cast<std::uint32_t>(cores.size());
}

std::uint32_t logical_threads() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell; the floor of 1 holds then too.
    return n > 0 ? static_cast<std::uint32_t>(n) : 1u;
}

std::string parse_os_release(std::string_view text) {
    std::map<std::string, std::string, std::less<>> fields;
    for_each_line(text, [&](std::string_view line) {
        line = trim(line);
        if (line.empty() || line.front() == '#') return;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) return;
        std::string_view value = line.substr(eq + 1);
        std::string out;
        // Shell quoting as the file's rules allow: "..." with \-escapes, or '...'.
        if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
            const char q = value.front();
            // Stops at the matching quote and ignores whatever follows it.
            for (std::size_t i = 1; i < value.size() && value[i] != q; ++i) {
                // Backslash escapes count only inside double quotes: "a\"b" yields a"b. A
                // backslash at the very end has nothing to escape and is kept.
                if (q == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
                out.push_back(value[i]);
            }
        } else {
            out = value;
        }
        // A key that appears twice keeps its last value.
        fields[std::string(line.substr(0, eq))] = out;
    });
    if (auto it = fields.find("PRETTY_NAME"); it != fields.end() && !it->second.empty()) return it->second;
    std::string name = fields.count("NAME") ? fields["NAME"] : "";
    // NAME and VERSION are joined by a blank only when there is a name, so a lone VERSION has no
    // leading blank.
    if (fields.count("VERSION") && !fields["VERSION"].empty()) name += (name.empty() ? "" : " ") + fields["VERSION"];
    return name;
}

// "6.1.0-18-amd64" gives 6, 1, 0. Parsing stops at the first part without digits or not followed
// by a dot, and the parts not reached stay 0: "6.x" gives 6, 0, 0.
void parse_kernel_release(std::string_view release, std::uint32_t& major, std::uint32_t& minor, std::uint32_t& patch) {
    std::uint32_t* parts[] = {&major, &minor, &patch};
    major = minor = patch = 0;
    std::size_t i = 0;
    for (auto* part : parts) {
        std::uint64_t v = 0;
        std::size_t start = i;
        while (i < release.size() && std::isdigit(static_cast<unsigned char>(release[i]))) {
            // Clamping at every digit keeps v within 32 bits, so v * 10 + 9 cannot overflow the
            // 64-bit sum.
            v = std::min<std::uint64_t>(v * 10 + static_cast<std::uint64_t>(release[i] - '0'), UINT32_MAX);
            ++i;
        }
        if (i == start) return;
        *part = static_cast<std::uint32_t>(v);
        if (i >= release.size() || release[i] != '.') return;
        ++i;
    }
}

os_t read_os() {
    os_t os;
    std::string text = read_text("/etc/os-release");
    // The second path is tried when the first is absent or empty.
    if (text.empty()) text = read_text("/usr/lib/os-release");
    os.pretty_name = parse_os_release(text);
    utsname u{};
    if (::uname(&u) == 0) {
        os.sysname = u.sysname;
        os.release = u.release;
        os.machine = u.machine;
        parse_kernel_release(os.release, os.major, os.minor, os.patch);
    }
    return os;
}

std::u16string language_display_name(std::string_view posix_locale) {
    // "en_US.UTF-8@euro" → "en_US"
    std::string id(posix_locale.substr(0, posix_locale.find_first_of(".@")));
    // Tested after the cut, so "C.UTF-8" counts as "C" too.
    if (id.empty() || id == "C" || id == "POSIX") return {};
    icu::Locale locale(id.c_str());
    if (locale.isBogus() || std::string_view(locale.getLanguage()).empty()) return {};
    icu::UnicodeString name;
    locale.getDisplayName(icu::Locale::getEnglish(), name);
    // The length is passed explicitly because ICU's buffer need not end in a null character.
    return std::u16string(reinterpret_cast<const char16_t*>(name.getBuffer()), static_cast<std::size_t>(name.length()));
}

std::u16string user_language_name() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        // The first non-empty variable decides, even if it has no display name: LC_ALL=C hides
        // LANG=de_DE.UTF-8 and the result is empty.
        if (v && *v) return language_display_name(v);
    }
    return {};
}

std::optional<memory_t> parse_meminfo(std::string_view meminfo) {
    std::map<std::string, std::uint64_t, std::less<>> kb;
    for_each_line(meminfo, [&](std::string_view line) {
        std::string_view key, value;
        if (!split_field(line, key, value)) return;
        // Only the unit is removed. Lines without one, such as page counts, are stored as bare
        // numbers, so multiply by 1024 only for keys known to be in kB.
        if (value.size() > 3 && value.substr(value.size() - 3) == " kB") value.remove_suffix(3);
        std::uint64_t v = 0;
        if (parse_u64(value, v)) kb[std::string(key)] = v;
    });
    auto total = kb.find("MemTotal");
    // A total of 0 is refused as well, because the load below divides by it.
    if (total == kb.end() || total->second == 0) return std::nullopt;
    memory_t m;
    m.total_phys = total->second * 1024;
    // Kernels without MemAvailable get an estimate from free, buffer and cache memory. In that sum
    // operator[] supplies 0 for a missing key.
    if (auto a = kb.find("MemAvailable"); a != kb.end()) m.avail_phys = a->second * 1024;
    else m.avail_phys = (kb["MemFree"] + kb["Buffers"] + kb["Cached"]) * 1024;
    // Keeps the subtraction below from wrapping around and the load within 0 to 100.
    m.avail_phys = std::min(m.avail_phys, m.total_phys);
    // With 16000000 kB in total and 4000000 available, 12000000 * 100 / 16000000 gives 75.
    // Fractions are cut off.
    m.load = static_cast<std::uint32_t>((m.total_phys - m.avail_phys) * 100 / m.total_phys);
    m.total_page_file = m.total_phys + kb["SwapTotal"] * 1024;
    m.avail_page_file = m.avail_phys + kb["SwapFree"] * 1024;
    return m;
}

std::optional<memory_t> read_memory() {
    auto m = parse_meminfo(read_text("/proc/meminfo"));
    if (!m) return m;
    rlimit as{};
    if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
        m->total_virtual = as.rlim_cur;
        // The first figure of statm is the address space in use, in pages.
        std::istringstream statm(read_text("/proc/self/statm"));
        // Stays 0 if statm cannot be read, so the whole limit then counts as available.
        std::uint64_t pages = 0;
        statm >> pages;
        const std::uint64_t used = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        // A limit can be lowered beneath what is already mapped; the result is then 0 instead of a
        // wrapped difference.
        m->avail_virtual = m->total_virtual > used ? m->total_virtual - used : 0;
    }
    return m;
}

std::vector<mount_t> parse_mounts(std::string_view text) {
    std::vector<mount_t> mounts;
    for_each_line(text, [&](std::string_view line) {
        std::string_view fields[3];
        for (auto& f : fields) {
            while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
            auto end = line.find(' ');
            f = line.substr(0, end);
            // The rest keeps its leading blank, which the next round skips.
            line = end == std::string_view::npos ? std::string_view() : line.substr(end);
        }
        if (fields[2].empty()) return;
        // Escapes are decoded only after the split, so the mount point "/media/my\040disk" stays
        // one field and becomes "/media/my disk".
        mounts.push_back({unescape_octal(fields[0]), fs::path(unescape_octal(fields[1])), unescape_octal(fields[2])});
    });
    return mounts;
}

namespace {

bool is_network_fs(std::string_view t) {
    // std::less<> lets a string_view be looked up without building a string. Matches are exact, so
    // each variant needs its own entry.
    static const std::set<std::string, std::less<>> names = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "glusterfs", "fuse.sshfs", "9p", "davfs", "fuse.davfs2"};
    return names.count(t) != 0;
}

bool is_memory_fs(std::string_view t) { return t == "tmpfs" || t == "ramfs"; }

// The block device's own sysfs folder (the disk, not the partition).
std::optional<fs::path> sysfs_disk(const std::string& device) {
    std::error_code ec;
    // Resolves links such as those under /dev/mapper to the kernel's device name, which is what
    // /sys/class/block is keyed by.
    const fs::path dev = fs::canonical(device, ec);
    if (ec) return std::nullopt;
    fs::path sys = fs::canonical(fs::path("/sys/class/block") / dev.filename(), ec);
    if (ec) return std::nullopt;
    // A partition's folder lies inside its disk's, as in block/sda/sda1, and "removable" is an
    // attribute of the disk.
    if (fs::exists(sys / "partition", ec)) sys = sys.parent_path();
    return sys;
}

// The order matters: the file system type is checked first, since network and memory mounts need
// not name a /dev device. After that, anything outside /dev is unknown.
drive_type_t classify(const mount_t& m) {
    if (is_network_fs(m.fs_type)) return drive_type_t::remote;
    if (is_memory_fs(m.fs_type)) return drive_type_t::ramdisk;
    if (m.fs_type == "iso9660" || m.fs_type == "udf") return drive_type_t::cdrom;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (m.device.rfind("/dev/", 0) != 0) return drive_type_t::unknown;
    if (m.device.rfind("/dev/sr", 0) == 0) return drive_type_t::cdrom;
    if (auto sys = sysfs_disk(m.device)) {
        if (read_u64(*sys / "removable").value_or(0) == 1) return drive_type_t::removable;
    }
    // Also reached when sysfs has no entry or no readable flag for the device.
    return drive_type_t::fixed;
}

std::string label_of(const std::string& device) {
    std::error_code ec;
    const fs::path dev = fs::canonical(device, ec);
    if (ec) return {};
    // Each entry is a link named after a label, so the search is backwards: find the link that
    // resolves to this device. If the folder is absent the loop is never entered.
    for (fs::directory_iterator it("/dev/disk/by-label", ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code, so that one broken link does not end the loop through ec.
        std::error_code ec2;
        if (fs::canonical(it->path(), ec2) != dev || ec2) continue;
        // udev escapes blanks and other bytes as \xHH.
        const std::string raw = it->path().filename().string();
        std::string out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // Both hex digits are checked first, so std::stoi cannot throw. "My\x20Disk" becomes
            // "My Disk".
            if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(raw[i + 2])) &&
                std::isxdigit(static_cast<unsigned char>(raw[i + 3]))) {
                out.push_back(static_cast<char>(std::stoi(raw.substr(i + 2, 2), nullptr, 16)));
                i += 3;
            } else {
                out.push_back(raw[i]);
            }
        }
        return out;
    }
    return {};
}

}  // namespace

std::vector<volume_t> list_volumes(std::span<const fs::path> memory_fs_holding) {
    std::vector<volume_t> volumes;
    // Runs parallel to volumes: entry i is the device number of volume i, so the two must grow
    // together.
    std::vector<dev_t> devices;
    for (const auto& m : parse_mounts(read_text("/proc/self/mounts"))) {
        const bool root = m.mount_point == "/";
        // Leaves out loop devices and squashfs images, unless one of them is the root.
        const bool disk = m.device.rfind("/dev/", 0) == 0 && m.fs_type != "squashfs" && m.device.rfind("/dev/loop", 0) != 0;
        bool wanted = root || disk || is_network_fs(m.fs_type);
        if (!wanted && is_memory_fs(m.fs_type))
            for (const auto& p : memory_fs_holding) wanted = wanted || same_volume(p, m.mount_point);
        if (!wanted) continue;
        struct stat st {};
        // File bind mounts (/etc/hosts in a container) are not drives.
        if (::stat(m.mount_point.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        auto seen = std::find(devices.begin(), devices.end(), st.st_dev);
        volume_t v{m.mount_point, m.device, m.fs_type, {}, classify(m)};
        if (seen != devices.end()) {
            auto& old = volumes[static_cast<std::size_t>(seen - devices.begin())];
            // Replaces the entry in place, so the volume keeps its position from the first mount
            // seen. On equal length the earlier one stays.
            if (v.mount_point.string().size() < old.mount_point.string().size()) old = std::move(v);
            continue;
        }
        devices.push_back(st.st_dev);
        volumes.push_back(std::move(v));
    }
    // Labels are looked up after duplicates are merged, so the label folder is walked once per
    // kept volume.
    for (auto& v : volumes)
        if (v.device.rfind("/dev/", 0) == 0) v.label = label_of(v.device);
    return volumes;
}

std::optional<space_t> volume_space(const fs::path& mount_point) {
    struct statvfs s {};
    if (::statvfs(mount_point.c_str(), &s) != 0) return std::nullopt;
    // Block counts are in units of f_frsize, and are widened before multiplying. f_bfree includes
    // blocks reserved for the superuser, so an ordinary user may be able to write less.
    return space_t{static_cast<std::uint64_t>(s.f_bfree) * s.f_frsize, static_cast<std::uint64_t>(s.f_blocks) * s.f_frsize};
}

bool same_volume(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    // stat follows symbolic links, so the targets are compared. If either path cannot be examined
    // the answer is false.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

std::vector<fs::path> parse_swap_files(std::string_view swaps) {
    std::vector<fs::path> files;
    bool header = true;
    for_each_line(swaps, [&](std::string_view line) {
        // The first line holds column titles.
        if (header) {
            header = false;
            return;
        }
        std::istringstream in{std::string(line)};
        std::string name, type;
        // Blanks within a file name arrive as octal escapes, so reading by whitespace still gets
        // the whole name.
        if (!(in >> name >> type) || type != "file") return;
        files.emplace_back(unescape_octal(name));
    });
    return files;
}

std::vector<fs::path> swap_files() { return parse_swap_files(read_text("/proc/swaps")); }

std::vector<fs::path> system_library_folders() {
    std::vector<fs::path> folders;
    auto add = [&](const fs::path& p) {
        std::error_code ec;
        // Keeps the first position of a repeated path. Only the spelling is compared, so /lib and
        // /usr/lib are both listed even where one links to the other.
        if (!p.empty() && fs::is_directory(p, ec) && std::find(folders.begin(), folders.end(), p) == folders.end()) folders.push_back(p);
    };
    // The folder the C library was loaded from is the system's own.
    Dl_info info{};
    fs::path libc_folder;
    // dladdr reports which loaded file contains the address of abort, and so gives the C library's
    // path.
    if (::dladdr(reinterpret_cast<void*>(&::abort), &info) && info.dli_fname) {
        std::error_code ec;
        // If the path cannot be resolved this is empty, which add ignores.
        libc_folder = fs::canonical(info.dli_fname, ec).parent_path();
    }
    add(libc_folder);
    const std::string multiarch = libc_folder.filename().string();
    // Recognises multiarch folder names such as "x86_64-linux-gnu". On other layouts the two extra
    // folders are skipped.
    if (multiarch.find("-linux-") != std::string::npos) {
        add(fs::path("/usr/lib") / multiarch);
        add(fs::path("/lib") / multiarch);
    }
    add("/usr/lib64");
    add("/lib64");
    add("/usr/lib");
    add("/lib");
    return folders;
}

namespace {

// Starts SDL's video part for the time of a query when nothing else has.
class video_scope_t {
public:
    video_scope_t() {
        // started_ is set only if this object brought video up, so the destructor never shuts down
        // video that was already running.
        if (!SDL_WasInit(SDL_INIT_VIDEO)) started_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        ok_ = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    }
    ~video_scope_t() {
        if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    bool ok() const { return ok_; }

private:
    bool started_ = false;
    bool ok_ = false;
};

}  // namespace

int display_count() {
    // Must live until the SDL query below is done, since its destructor may stop the video part.
    video_scope_t video;
    if (!video.ok()) return 0;
    const int n = SDL_GetNumVideoDisplays();
    // SDL reports an error as a negative number, which becomes 0 here.
    return n > 0 ? n : 0;
}

std::optional<dpi_t> display_dpi(int display) {
    video_scope_t video;
    if (!video.ok() || display < 0) return std::nullopt;
    float d = 0, h = 0, v = 0;
    // The diagonal figure d is fetched but not used. A zero or negative density counts as unknown
    // even when SDL reports success.
    if (SDL_GetDisplayDPI(display, &d, &h, &v) != 0 || h <= 0 || v <= 0) return std::nullopt;
    return dpi_t{h, v};
}

}  // namespace platform::sysinfo
