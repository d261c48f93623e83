// Small services of the shell, the settings and help dialogs, the online
// services and the save code: the program folder, a CRC-32 of 128-byte
// blocks, display DPI, callback timers, the clipboard, data protection for
// the current user, a read-only stream over a memory block, the custom key
// table and registry value sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/error.h"
#include "platform/registry.h"

// The folder of the program file, with a trailing separator.
std::u16string GetProgramFolder();

// The IEEE 802.3 CRC-32 of exactly 128 bytes.
std::uint32_t Crc32Update(std::span<const std::byte, 128> block);

struct dpi_pair_t {
    std::int32_t x = 96, y = 96;
};
// The DPI of a display (index), else of the first display; 96 and 96 when
// no display answers.
dpi_pair_t GetWindowDpi(int display);
struct dpi_scale_t {
    float x = 1.0f, y = 1.0f;
};
// The display's DPI divided by 96.
dpi_scale_t GetWindowMonitorDpi(int display);
// The font height of a point size at 96 DPI: -round(points × 96 / 72),
// halves away from zero.
std::int32_t PointSizeToLogFontHeight(double points);

// Timers that call function(id, context) every 10 ms from the message
// loop's DispatchCallbackTimers. 0 without a function (last error
// invalid_parameter).
using callback_timer_t = void (*)(std::uint32_t id, void* context);
std::uint32_t SetCallbackTimer(callback_timer_t function, void* context);
bool KillCallbackTimer(std::uint32_t id);
// Calls the timers that are due, outside the timer lock. Main thread.
void DispatchCallbackTimers();

// False when the clipboard cannot be opened; the caller keeps its text then.
bool SetClipboardText(std::u16string_view text);

// Data protection for the current user. ProtectData keeps the bytes in the
// desktop's Secret Service and gives back a reference to them (never the
// bytes); UnprotectData gives the bytes of such a reference. Without a
// Secret Service nothing is stored and the result says so: the bytes are
// never written in the clear.
struct protected_block_t {
    std::vector<std::byte> block;
    platform::hr::result_t result = platform::hr::e_fail;
};
inline constexpr platform::err::code_t error_service_not_active = 1062;
protected_block_t ProtectData(std::span<const std::byte> data);
protected_block_t UnprotectData(std::span<const std::byte> reference);
// Forgets the bytes behind a reference.
platform::hr::result_t ForgetProtectedData(std::span<const std::byte> reference);

// Storage error codes of the stream.
namespace stg {
inline constexpr platform::hr::result_t e_invalidfunction = static_cast<platform::hr::result_t>(0x80030001u);
inline constexpr platform::hr::result_t e_accessdenied = static_cast<platform::hr::result_t>(0x80030005u);
inline constexpr platform::hr::result_t e_invalidpointer = static_cast<platform::hr::result_t>(0x80030009u);
inline constexpr platform::hr::result_t e_reverted = static_cast<platform::hr::result_t>(0x80030102u);
}  // namespace stg

// A read-only stream that owns its block.
class ReadOnlyMemoryStream {
public:
    enum class origin_t { set = 0, current = 1, end = 2 };
    explicit ReadOnlyMemoryStream(std::vector<std::byte> block) : block_(std::move(block)) {}

    platform::hr::result_t Read(void* buffer, std::uint32_t count, std::uint32_t* read);
    platform::hr::result_t Write(const void* buffer, std::uint32_t count, std::uint32_t* written);
    platform::hr::result_t Seek(std::int64_t offset, origin_t origin, std::uint64_t* position);
    platform::hr::result_t SetSize(std::uint64_t size);
    platform::hr::result_t Commit();
    platform::hr::result_t Revert();
    // The stream's size (the one field of its status a reader needs).
    platform::hr::result_t Stat(std::uint64_t* size) const;
    std::uint64_t position() const { return position_; }

private:
    std::vector<std::byte> block_;
    std::uint64_t position_ = 0;
};
// Takes the block (the caller's is left empty); null without a block.
std::shared_ptr<ReadOnlyMemoryStream> CreateMemoryStream(std::vector<std::byte>& block);

// The index-th of the twelve values of "KeyCustom" in section "custom";
// 0 until the value could be read, which each call tries again.
std::uint32_t GetKeyCustomSetting(std::size_t index);

// The bytes a value of that type takes: a string to its terminator, a
// multi-string to its closing pair of zero bytes, 4 or 8 for numbers, 0 for
// other types. Bounded by the data given.
std::uint32_t RegistryValueSize(platform::registry::value_type_t type, std::span<const std::byte> data);

// 32-bit FNV-1a over the text's UTF-16 units, low byte first.
struct fnv1a_u16_hash_t {
    std::size_t operator()(std::u16string_view text) const;
};
using face_name_set_t = std::unordered_set<std::u16string, fnv1a_u16_hash_t>;
// The current language's "monostep" face names, built on the first call.
const face_name_set_t& GetMonostepFaceSet();
// The set of the given names, each distinct name once.
face_name_set_t MakeFaceNameSet(std::span<const std::u16string> names);
