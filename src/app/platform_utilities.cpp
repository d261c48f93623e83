/*
 * Gathers platform services that share little beyond the clock and error codes: display scaling,
 * polled timers, stored secrets, a read-only stream and cached settings. Timers live in one locked
 * table and run only when DispatchCallbackTimers is called. ProtectData puts the data in the
 * secret store and returns a text reference, which UnprotectData and ForgetProtectedData turn back
 * into the key. Hot keys and the face set are kept for the life of the process once obtained.
 */
#include "app/platform_utilities.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include <zlib.h>

#include "app/platform_helpers.h"
#include "app/random_id.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "files/ui_fonts.h"
#include "platform/clipboard.h"
#include "platform/folders.h"
#include "platform/secret.h"
#include "platform/sysinfo.h"
#include "platform/text.h"

namespace hr = platform::hr;
namespace err = platform::err;

std::u16string GetProgramFolder() {
    std::u16string folder = platform::text::utf8_to_utf16(platform::folders::program_folder().string());
    if (folder.empty() || folder.back() != u'/') folder.push_back(u'/');
    return folder;
}

// Each call starts over from zlib's initial value, so the result covers these 128 bytes alone and
// nothing carries over from an earlier block.
std::uint32_t Crc32Update(std::span<const std::byte, 128> block) {
    return static_cast<std::uint32_t>(::crc32(::crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(block.data()), 128));
}

dpi_pair_t GetWindowDpi(int display) {
    auto dpi = platform::sysinfo::display_dpi(display < 0 ? 0 : display);
    if (!dpi) return {};
    return {static_cast<std::int32_t>(std::lround(dpi->horizontal)), static_cast<std::int32_t>(std::lround(dpi->vertical))};
}

// 96 dots per inch is scale 1.0, so a display at 144 gives 1.5.
dpi_scale_t GetWindowMonitorDpi(int display) {
    const dpi_pair_t dpi = GetWindowDpi(display);
    return {static_cast<float>(dpi.x) / 96.0f, static_cast<float>(dpi.y) / 96.0f};
}

// Negative because a LOGFONT height below zero asks for character height, not cell height. At 96
// dots per inch, 12 points give -16 and 10 points, 13.33 before rounding, give -13.
std::int32_t PointSizeToLogFontHeight(double points) { return -static_cast<std::int32_t>(std::lround(points * 96.0 / 72.0)); }

namespace {

struct timer_entry_t {
    callback_timer_t function;
    void* context;
    double due;
};

// lock guards both the map and next_id; hold it for any access to either.
struct timers_t {
    std::mutex lock;
    std::map<std::uint32_t, timer_entry_t> map;
    std::uint32_t next_id = 1;
};

timers_t& timers() {
    static timers_t t;
    return t;
}

constexpr double timer_period = 0.010;

}  // namespace

std::uint32_t SetCallbackTimer(callback_timer_t function, void* context) {
    if (!function) {
        err::set_last_error(err::invalid_parameter);
        return 0;
    }
    auto& t = timers();
    std::lock_guard guard(t.lock);
    std::uint32_t id = t.next_id++;
    // Zero reports failure to the caller, so the counter skips it when it wraps round.
    if (id == 0) id = t.next_id++;
    t.map[id] = {function, context, GetTimeSeconds() + timer_period};
    return id;
}

bool KillCallbackTimer(std::uint32_t id) {
    auto& t = timers();
    std::lock_guard guard(t.lock);
    return t.map.erase(id) != 0;
}

// Due timers are copied under the lock and called after it is released. The mutex is not
// recursive, so a callback that sets or kills a timer would otherwise deadlock. The copied list,
// not the map, decides what runs in this pass.
void DispatchCallbackTimers() {
    std::vector<std::pair<std::uint32_t, timer_entry_t>> due;
    {
        auto& t = timers();
        std::lock_guard guard(t.lock);
        const double now = GetTimeSeconds();
        for (auto& [id, timer] : t.map) {
            if (timer.due > now) continue;
            due.emplace_back(id, timer);
            // Counted from now, not from the missed due time, so a late pass causes no burst: a
            // timer due at 1.000 and reached at 1.035 runs once and is next due at 1.045.
            timer.due = now + timer_period;
        }
    }
    for (const auto& [id, timer] : due) timer.function(id, timer.context);
}

bool SetClipboardText(std::u16string_view text) { return platform::clipboard::set_text(text); }

namespace {

// A reference names the secret: "halvorine-secret:" and 32 hex digits.
constexpr std::string_view reference_prefix = "halvorine-secret:";

hr::result_t result_of(platform::secret::status_t s) {
    switch (s) {
        case platform::secret::status_t::ok: return hr::s_ok;
        case platform::secret::status_t::no_service: return hr::from_win32(error_service_not_active);
        case platform::secret::status_t::not_found: return hr::from_win32(err::not_found);
        case platform::secret::status_t::timed_out: return hr::from_win32(err::timeout);
        case platform::secret::status_t::failed: break;
    }
    return hr::e_fail;
}

std::optional<std::string> key_of(std::span<const std::byte> reference) {
    const std::string text(reinterpret_cast<const char*>(reference.data()), reference.size());
    // The prefix has 17 characters, so a reference is exactly 49 bytes, with no terminator.
    if (text.size() != reference_prefix.size() + 32 || text.compare(0, reference_prefix.size(), reference_prefix) != 0) return std::nullopt;
    const std::string key = text.substr(reference_prefix.size());
    // The cast matters: isxdigit is undefined for a negative char.
    for (char c : key)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return key;
}

}  // namespace

// The returned block holds only the reference; the data itself stays in the secret store under a
// fresh random key. On failure the block is left empty and result tells why.
protected_block_t ProtectData(std::span<const std::byte> data) {
    protected_block_t out;
    if (data.empty()) {
        out.result = hr::e_invalidarg;
        return out;
    }
    const random_id128_t id = MakeRandomId128();
    std::string key;
    // Each of the four words is padded to eight digits, so 0x1F becomes 0000001f. Without the
    // padding the key could fall short of the 32 digits key_of demands.
    for (int i = 3; i >= 0; --i) key += platform::format(std::string_view("%08x"), id.words[i]);
    out.result = result_of(platform::secret::store(key, data));
    if (hr::succeeded(out.result)) {
        const std::string reference = std::string(reference_prefix) + key;
        const auto* bytes = reinterpret_cast<const std::byte*>(reference.data());
        out.block.assign(bytes, bytes + reference.size());
    }
    return out;
}

protected_block_t UnprotectData(std::span<const std::byte> reference) {
    protected_block_t out;
    const auto key = key_of(reference);
    if (!key) {
        out.result = hr::e_invalidarg;
        return out;
    }
    out.result = result_of(platform::secret::load(*key, out.block));
    // Whatever a failed load may have left in the block is dropped, so callers never see partial
    // data.
    if (hr::failed(out.result)) out.block.clear();
    return out;
}

hr::result_t ForgetProtectedData(std::span<const std::byte> reference) {
    const auto key = key_of(reference);
    if (!key) return hr::e_invalidarg;
    return result_of(platform::secret::erase(*key));
}

hr::result_t ReadOnlyMemoryStream::Read(void* buffer, std::uint32_t count, std::uint32_t* read) {
    if (!buffer) return stg::e_invalidpointer;
    // Capping position_ at the size keeps the unsigned subtraction from wrapping. A short read is
    // still a success: at position 8 of a 10-byte block, asking for 5 gives 2, and at the end 0.
    const std::uint64_t left = block_.size() - std::min<std::uint64_t>(position_, block_.size());
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, left));
    if (n) std::memcpy(buffer, block_.data() + position_, n);
    position_ += n;
    if (read) *read = n;
    return hr::s_ok;
}

hr::result_t ReadOnlyMemoryStream::Write(const void*, std::uint32_t, std::uint32_t*) { return stg::e_accessdenied; }

hr::result_t ReadOnlyMemoryStream::Seek(std::int64_t offset, origin_t origin, std::uint64_t* position) {
    std::uint64_t base = 0;
    switch (origin) {
        case origin_t::set: base = 0; break;
        case origin_t::current: base = position_; break;
        case origin_t::end: base = block_.size(); break;
        default: return stg::e_invalidpointer;
    }
    // Unsigned addition wraps, so a negative offset subtracts: from the end of 10 bytes, -3 gives
    // 7. From the start, -1 gives a huge target above base, which marks the wrap. A refused seek
    // leaves position_ alone, and a target equal to the size is allowed.
    const std::uint64_t target = base + static_cast<std::uint64_t>(offset);
    // Past the end, or wrapped below zero.
    const bool wrapped = offset < 0 ? target > base : target < base;
    if (wrapped || target > block_.size()) return stg::e_invalidfunction;
    position_ = target;
    if (position) *position = target;
    return hr::s_ok;
}

hr::result_t ReadOnlyMemoryStream::SetSize(std::uint64_t) { return stg::e_accessdenied; }
hr::result_t ReadOnlyMemoryStream::Commit() { return hr::s_ok; }
hr::result_t ReadOnlyMemoryStream::Revert() { return stg::e_reverted; }

hr::result_t ReadOnlyMemoryStream::Stat(std::uint64_t* size) const {
    if (!size) return stg::e_invalidpointer;
    *size = block_.size();
    return hr::s_ok;
}

// Takes over the caller's bytes and leaves the vector empty; an empty block gives null, not an
// empty stream.
std::shared_ptr<ReadOnlyMemoryStream> CreateMemoryStream(std::vector<std::byte>& block) {
    if (block.empty()) return nullptr;
    auto stream = std::make_shared<ReadOnlyMemoryStream>(std::move(block));
    block.clear();
    return stream;
}

std::uint32_t GetKeyCustomSetting(std::size_t index) {
    static std::mutex lock;
    static std::optional<std::array<std::uint32_t, 12>> keys;
    if (index >= 12) return 0;
    std::lock_guard guard(lock);
    // Only a successful read is cached. After a failure the next call tries the registry again,
    // while later changes to a value already read are not noticed.
    if (!keys) {
        std::array<std::uint32_t, 12> values{};
        std::uint32_t size = 0;
        if (RegReadValue(section_custom, u"KeyCustom", values, &size)) keys = values;
    }
    return keys ? (*keys)[index] : 0;
}

// Sizes are in bytes, and a string's terminator counts: "ab", a zero and leftover bytes give 3.
// Text without a terminator counts whole, and types not listed give 0.
std::uint32_t RegistryValueSize(platform::registry::value_type_t type, std::span<const std::byte> data) {
    using platform::registry::value_type_t;
    switch (type) {
        case value_type_t::sz:
        case value_type_t::expand_sz: {
            for (std::size_t i = 0; i < data.size(); ++i)
                if (data[i] == std::byte{0}) return static_cast<std::uint32_t>(i + 1);
            return static_cast<std::uint32_t>(data.size());
        }
        case value_type_t::dword:
        case value_type_t::dword_big_endian: return 4;
        // The list ends at two zero bytes in a row, both counted: a, 0, b, 0, 0 gives 5.
        case value_type_t::multi_sz: {
            for (std::size_t i = 0; i + 1 < data.size(); ++i)
                if (data[i] == std::byte{0} && data[i + 1] == std::byte{0}) return static_cast<std::uint32_t>(i + 2);
            return static_cast<std::uint32_t>(data.size());
        }
        case value_type_t::qword: return 8;
        default: return 0;
    }
}

// 32-bit FNV-1a over each unit's low byte, then its high byte, so the hash does not depend on the
// machine's byte order.
std::size_t fnv1a_u16_hash_t::operator()(std::u16string_view text) const {
    std::uint32_t h = 0x811C9DC5u;
    for (char16_t unit : text) {
        h = (h ^ (unit & 0xFFu)) * 16777619u;
        h = (h ^ (unit >> 8)) * 16777619u;
    }
    return h;
}

face_name_set_t MakeFaceNameSet(std::span<const std::u16string> names) {
    face_name_set_t set(8);
    set.max_load_factor(1.0f);
    for (const auto& name : names) set.insert(name);
    return set;
}

// Built on the first call from the names UiText gives at that moment, then shared unchanged; the
// reference stays valid until the program exits.
const face_name_set_t& GetMonostepFaceSet() {
    static const face_name_set_t set = MakeFaceNameSet(UiText::MonostepFaces().first);
    return set;
}
