/*
 * Keeps registry-style keys and typed values in one JSON file. Each query loads the whole file
 * into a model_t and searches it without regard to case; nothing is cached between calls. Writers
 * take the process mutex, then the lock file, and only then load, change and save, so that no
 * other writer's change is lost in between. Readers take neither lock for the load, because save
 * replaces the file by a rename and they see either the old or the new content whole. Value data
 * passes through value_to_json and value_from_json, which must stay each other's inverse.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/folders.h"
#include "platform/text.h"

namespace platform::registry {

namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Guards custom_file and the write cycles. It is not recursive, so code that holds it must not
// call store_file, which locks it too.
std::mutex& store_mutex() {
    static std::mutex m;
    return m;
}

// Empty means that no file was set and store_file uses the default one. Access it only with
// store_mutex held.
fs::path& custom_file() {
    static fs::path f;
    return f;
}

// The type names written to the file; other numbers are written as numbers.
struct type_name_t {
    value_type_t type;
    const char* name;
};
constexpr type_name_t type_names[] = {
    {value_type_t::none, "REG_NONE"},
    {value_type_t::sz, "REG_SZ"},
    {value_type_t::expand_sz, "REG_EXPAND_SZ"},
    {value_type_t::binary, "REG_BINARY"},
    {value_type_t::dword, "REG_DWORD"},
    {value_type_t::dword_big_endian, "REG_DWORD_BIG_ENDIAN"},
    {value_type_t::link, "REG_LINK"},
    {value_type_t::multi_sz, "REG_MULTI_SZ"},
    {value_type_t::qword, "REG_QWORD"},
};

json type_to_json(value_type_t t) {
    for (const auto& n : type_names)
        if (n.type == t) return n.name;
    return static_cast<std::uint32_t>(t);
}

// Accepts the two forms type_to_json writes: a known name, matched with exact case, or an unsigned
// number up to 32 bits. Unknown names, negative numbers and fractions give nullopt, which makes
// the whole value malformed.
std::optional<value_type_t> type_from_json(const json& j) {
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        for (const auto& n : type_names)
            if (s == n.name) return n.type;
        return std::nullopt;
    }
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        if (v <= 0xFFFFFFFFu) return static_cast<value_type_t>(v);
    }
    return std::nullopt;
}

// Two lower-case digits for each byte, high half first: the bytes 0x0A 0xFF become "0aff".
std::string to_hex(std::span<const std::byte> data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(data.size() * 2);
    for (auto b : data) {
        const auto v = static_cast<unsigned>(b);
        s.push_back(digits[v >> 4]);
        s.push_back(digits[v & 15]);
    }
    return s;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reverses to_hex and also takes upper-case digits. An odd length or a foreign character fails,
// and out may then hold the bytes decoded so far. An empty string is valid and gives no bytes.
bool from_hex(const std::string& s, std::vector<std::byte>& out) {
    if (s.size() % 2) return false;
    out.clear();
    out.reserve(s.size() / 2);
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<std::byte>(hi * 16 + lo));
    }
    return true;
}

// Registry strings are UTF-16LE with a terminating unit; such data is
// written as readable text, anything else as hex so nothing is lost.
std::optional<std::string> string_form(std::span<const std::byte> data) {
    // The terminator alone takes two bytes, so empty or odd-sized data cannot be a terminated
    // string.
    if (data.size() < 2 || data.size() % 2) return std::nullopt;
    std::u16string units(data.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned>(data[2 * i]) | (static_cast<unsigned>(data[2 * i + 1]) << 8));
    if (units.back() != u'\0') return std::nullopt;
    units.pop_back();
    // A zero inside the text would make it ambiguous where the string ends, so such data goes to
    // hex. The bytes 41 00 00 00 pass as "A", while 41 00 alone lacks the terminator and is
    // refused above.
    if (units.find(u'\0') != std::u16string::npos) return std::nullopt;
    std::string utf8;
    if (!text::utf16_to_utf8_strict(units, utf8)) return std::nullopt;
    return utf8;
}

// The type is stored beside the data in each case, so a dword of the wrong size or an unterminated
// string falls back to hex and still keeps its type and exact bytes.
json value_to_json(value_type_t type, std::span<const std::byte> data) {
    json j = json::object();
    j["type"] = type_to_json(type);
    if (type == value_type_t::dword && data.size() == 4) {
        std::uint32_t v = 0;
        std::memcpy(&v, data.data(), 4);
        j["dword"] = v;
    } else if (type == value_type_t::sz || type == value_type_t::expand_sz) {
        if (auto s = string_form(data)) j["string"] = *s;
        else j["hex"] = to_hex(data);
    } else {
        j["hex"] = to_hex(data);
    }
    return j;
}

// The member that is present decides how the data is read, tried in the order dword, string, hex;
// the type is not compared with it. On false, out may be partly changed.
bool value_from_json(const json& j, value_t& out) {
    if (!j.is_object()) return false;
    auto t = j.find("type");
    if (t == j.end()) return false;
    auto type = type_from_json(*t);
    if (!type) return false;
    out.type = *type;
    out.data.clear();
    if (auto d = j.find("dword"); d != j.end()) {
        if (!d->is_number_unsigned() || d->get<std::uint64_t>() > 0xFFFFFFFFu) return false;
        // Copied in the machine's own byte order, as value_to_json does, so the four bytes come
        // back as they were given.
        const auto v = static_cast<std::uint32_t>(d->get<std::uint64_t>());
        out.data.resize(4);
        std::memcpy(out.data.data(), &v, 4);
        return true;
    }
    if (auto s = j.find("string"); s != j.end()) {
        if (!s->is_string()) return false;
        std::u16string units;
        if (!text::utf8_to_utf16_strict(s->get_ref<const std::string&>(), units)) return false;
        // Puts back the terminator that string_form took off, so "A" becomes the four bytes 41 00
        // 00 00 again.
        units.push_back(u'\0');
        out.data.resize(units.size() * 2);
        for (std::size_t i = 0; i < units.size(); ++i) {
            out.data[2 * i] = static_cast<std::byte>(units[i] & 0xFF);
            out.data[2 * i + 1] = static_cast<std::byte>(units[i] >> 8);
        }
        return true;
    }
    if (auto h = j.find("hex"); h != j.end()) return h->is_string() && from_hex(h->get_ref<const std::string&>(), out.data);
    return false;
}

// A key path with empty components dropped: "Software\\A\\" is "Software\A".
std::vector<std::u16string> split_key(std::u16string_view key) {
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    // The bound includes key.size(), so the last component is handled even without a trailing
    // separator. An empty key gives no parts.
    while (start <= key.size()) {
        auto end = key.find(u'\\', start);
        if (end == std::u16string_view::npos) end = key.size();
        if (end > start) parts.emplace_back(key.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Joins the first count parts, where count may not exceed parts.size(). With the parts Software
// and A, a count of 1 gives "Software" and 2 gives "Software\A".
std::u16string join_key(const std::vector<std::u16string>& parts, std::size_t count) {
    std::u16string s;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) s.push_back(u'\\');
        s += parts[i];
    }
    return s;
}

// The one spelling under which paths are stored and looked up. Callers of find_key must pass a
// path in this form, since find_key compares whole strings and would miss "Software\A\" when
// "Software\A" is stored.
std::u16string normal_key(std::u16string_view key) {
    const auto parts = split_key(key);
    return join_key(parts, parts.size());
}

bool same_name(std::string_view utf8, std::u16string_view name) {
    return text::compare_no_case(text::utf8_to_utf16(utf8), name) == 0;
}

// The loaded file: {"keys": {"<key path>": {"<value name>": {...}}}}.
struct model_t {
    json keys = json::object();
    // Set when the file has content that is not a settings document; save then moves that file
    // aside instead of overwriting it.
    bool corrupt = false;
};

// A linear search, because JSON objects look names up by exact case. Returns keys.end() when
// nothing matches.
json::iterator find_key(json& keys, std::u16string_view path) {
    for (auto it = keys.begin(); it != keys.end(); ++it)
        if (same_name(it.key(), path)) return it;
    return keys.end();
}

json::iterator find_value(json& values, std::u16string_view name) {
    for (auto it = values.begin(); it != values.end(); ++it)
        if (same_name(it.key(), name)) return it;
    return values.end();
}

err::code_t read_file(const fs::path& file, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that does not exist gets its own code, which load turns into an empty store.
    if (fd < 0) return errno == ENOENT ? err::file_not_found : err::from_errno(errno, file);
    char buf[16384];
    err::code_t rc = err::success;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the read before any data came, so it is simply repeated.
            if (errno == EINTR) continue;
            rc = err::from_errno(errno);
            break;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return rc;
}

err::code_t load(const fs::path& file, model_t& m) {
    m = model_t{};
    std::string bytes;
    if (auto rc = read_file(file, bytes); rc != err::success) return rc == err::file_not_found ? err::success : rc;  // no settings yet
    // With exceptions turned off, a syntax error gives a discarded document instead of a throw.
    json doc = json::parse(bytes, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        // Still a success: the caller goes on with an empty model, and the flag tells save to keep
        // the damaged file.
        m.corrupt = true;
        return err::success;
    }
    auto k = doc.find("keys");
    if (k == doc.end() || !k->is_object()) {
        // An empty object {} holds nothing worth keeping, but {"a": 1} does and counts as corrupt.
        m.corrupt = !doc.empty();
        return err::success;
    }
    // Keep only well-formed entries; a hand-edited file with two spellings of
    // one name keeps the first.
    for (auto it = k->begin(); it != k->end(); ++it) {
        if (!it->is_object()) continue;
        const auto path = normal_key(text::utf8_to_utf16(it.key()));
        // Compares the normalised path without case, so "software\A\" after "Software\A" is taken
        // as a duplicate and skipped.
        if (find_key(m.keys, path) != m.keys.end()) continue;
        json values = json::object();
        for (auto v = it->begin(); v != it->end(); ++v) {
            value_t probe;
            // The decoded probe only tests the entry; the JSON itself is kept. Entries skipped
            // here are not in the model, so the next save leaves them out of the file.
            if (!value_from_json(*v, probe)) continue;
            if (find_value(values, text::utf8_to_utf16(v.key())) != values.end()) continue;
            values[v.key()] = *v;
        }
        m.keys[text::utf16_to_utf8(path)] = std::move(values);
    }
    return err::success;
}

err::code_t fsync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return err::from_errno(errno, folder);
    const int r = ::fsync(fd);
    // Read before close, which may change errno.
    const int e = errno;
    ::close(fd);
    // Some file systems cannot flush a folder; the rename itself is done.
    return r == 0 || e == EINVAL || e == EROFS ? err::success : err::from_errno(e);
}

err::code_t write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return err::from_errno(errno);
        }
        // A write may take only part of the bytes, so the next one continues from there.
        done += static_cast<std::size_t>(n);
    }
    return err::success;
}

// Temporary file beside the target, flushed, renamed over it, folder flushed.
err::code_t save(const fs::path& file, const model_t& m) {
    // A bare file name has no parent path; its folder is then the current one.
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (m.corrupt && fs::exists(file, ec)) {
        fs::path keep = file;
        // For example, settings.json is kept as settings.json.corrupt, and an earlier file of that
        // name is replaced.
        keep += ".corrupt";
        fs::rename(file, keep, ec);
    }
    json doc = json::object();
    doc["keys"] = m.keys;
    const std::string bytes = doc.dump(2) + "\n";

    // The temporary file must lie in the target's folder, because rename is atomic only within one
    // file system. mkostemp replaces the six X characters in tmpl itself, so tmpl holds the real
    // name afterwards.
    std::string tmpl = (folder / (file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return err::from_errno(errno, file);
    err::code_t rc = write_all(fd, bytes);
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on an incomplete file.
    if (rc == err::success && ::fsync(fd) != 0) rc = err::from_errno(errno);
    // Closed in each case, even after an error. A failing close counts as well, since some file
    // systems report write errors only there, but it does not replace an earlier error.
    if (::close(fd) != 0 && rc == err::success) rc = err::from_errno(errno);
    if (rc == err::success && ::rename(tmpl.c_str(), file.c_str()) != 0) rc = err::from_errno(errno, file);
    // Up to this point the target is untouched, so a failure costs only the temporary file.
    if (rc != err::success) {
        ::unlink(tmpl.c_str());
        return rc;
    }
    return fsync_folder(folder);
}

// Serialises read-modify-write cycles of this and other processes.
class file_lock_t {
public:
    explicit file_lock_t(const fs::path& file) {
        std::error_code ec;
        if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);
        // The lock is on a separate file that is never renamed. A lock on the store itself would
        // stay with the old file once save has put a new one in its place.
        fs::path lock = file;
        lock += ".lock";
        fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~file_lock_t() {
        // Closing the descriptor releases the lock. The lock file itself stays on disk for the
        // next writer.
        if (fd_ >= 0) ::close(fd_);
    }
    file_lock_t(const file_lock_t&) = delete;
    file_lock_t& operator=(const file_lock_t&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

// Returns a copy made under the mutex, so the caller can use the path after the lock is gone.
fs::path store_file() {
    std::lock_guard lock(store_mutex());
    if (!custom_file().empty()) return custom_file();
    return folders::settings_folder() / "settings.json";
}

void set_store_file(const fs::path& file) {
    std::lock_guard lock(store_mutex());
    custom_file() = file;
}

// A missing store file, key or value all give file_not_found; other read errors are passed on. The
// load has already dropped values that do not decode.
err::code_t get_value(std::u16string_view key, std::u16string_view name, value_t& out) {
    model_t m;
    if (auto rc = load(store_file(), m); rc != err::success) return rc;
    auto k = find_key(m.keys, normal_key(key));
    if (k == m.keys.end()) return err::file_not_found;
    auto v = find_value(*k, name);
    if (v == k->end()) return err::file_not_found;
    return value_from_json(*v, out) ? err::success : err::invalid_data;
}

bool key_exists(std::u16string_view key) {
    model_t m;
    if (load(store_file(), m) != err::success) return false;
    return find_key(m.keys, normal_key(key)) != m.keys.end();
}

// Decodes the value as get_value does, so a store that cannot be read also gives false.
bool value_exists(std::u16string_view key, std::u16string_view name) {
    value_t v;
    return get_value(key, name, v) == err::success;
}

err::code_t set_value(std::u16string_view key, std::u16string_view name, value_type_t type, std::span<const std::byte> data) {
    const auto parts = split_key(key);
    if (parts.empty()) return err::invalid_parameter;
    // Fetched before the lock below, since store_file takes the same mutex.
    const fs::path file = store_file();
    std::lock_guard lock(store_mutex());
    // Declared after the mutex guard, so it is released first, and both are held until save has
    // finished.
    file_lock_t flock(file);
    model_t m;
    if (auto rc = load(file, m); rc != err::success) return rc;
    json::iterator k = m.keys.end();
    // Creates each missing ancestor too: "Software\A\B" makes sure of "Software", "Software\A" and
    // "Software\A\B". enum_subkeys relies on this, as it sees only keys that have an entry of
    // their own.
    for (std::size_t i = 1; i <= parts.size(); ++i) {
        const auto path = join_key(parts, i);
        k = find_key(m.keys, path);
        if (k == m.keys.end()) {
            m.keys[text::utf16_to_utf8(path)] = json::object();
            // Adding a member to an ordered_json object may move its storage and invalidate
            // iterators, so the key is looked up again.
            k = find_key(m.keys, path);
        }
    }
    auto v = find_value(*k, name);
    // Replacing in place keeps the value's position and the spelling of its stored name, even when
    // name differs in case.
    if (v != k->end()) *v = value_to_json(type, data);
    else (*k)[text::utf16_to_utf8(name)] = value_to_json(type, data);
    return save(file, m);
}

err::code_t delete_value(std::u16string_view key, std::u16string_view name) {
    const fs::path file = store_file();
    std::lock_guard lock(store_mutex());
    file_lock_t flock(file);
    model_t m;
    if (auto rc = load(file, m); rc != err::success) return rc;
    auto k = find_key(m.keys, normal_key(key));
    if (k == m.keys.end()) return err::file_not_found;
    auto v = find_value(*k, name);
    if (v == k->end()) return err::file_not_found;
    // Only the value goes; a key left without values stays in the file and still exists for
    // key_exists.
    k->erase(v);
    return save(file, m);
}

// Lists in file order. A store that cannot be read and an unknown key both give an empty list.
std::vector<value_info_t> enum_values(std::u16string_view key) {
    std::vector<value_info_t> out;
    model_t m;
    if (load(store_file(), m) != err::success) return out;
    auto k = find_key(m.keys, normal_key(key));
    if (k == m.keys.end()) return out;
    for (auto v = k->begin(); v != k->end(); ++v) {
        value_t val;
        if (!value_from_json(*v, val)) continue;
        // The size is that of the decoded data in bytes, terminator included: the string "ab"
        // counts 6.
        out.push_back({text::utf8_to_utf16(v.key()), val.type, static_cast<std::uint32_t>(val.data.size())});
    }
    return out;
}

std::vector<std::u16string> enum_subkeys(std::u16string_view key) {
    std::vector<std::u16string> out;
    model_t m;
    if (load(store_file(), m) != err::success) return out;
    const auto parent = split_key(key);
    for (auto it = m.keys.begin(); it != m.keys.end(); ++it) {
        const auto parts = split_key(text::utf8_to_utf16(it.key()));
        // Only direct children count: below "Software", the key "Software\A" has one part more and
        // fits, while "Software\A\B" has two more and is skipped. An empty key has no parts, so it
        // lists the top-level keys.
        if (parts.size() != parent.size() + 1) continue;
        bool under = true;
        for (std::size_t i = 0; i < parent.size() && under; ++i) under = text::compare_no_case(parts[i], parent[i]) == 0;
        if (under) out.push_back(parts.back());
    }
    return out;
}

}  // namespace platform::registry
