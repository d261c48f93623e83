// The game's settings in the registry: every value lives under the current
// user's key "Software\MorwickWorks\halvorine_1_trial", in the sections
// "main", "voice", "custom" and "Main" (the same key as "main": registry
// names ignore case). Each function opens the settings store for its one
// operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/registry.h"

inline constexpr std::u16string_view settings_maker_folder = u"MorwickWorks";
inline constexpr std::u16string_view settings_product_key = u"halvorine_1_trial";

// "Software\MorwickWorks\halvorine_1_trial", then "\" and the section when
// one is given.
std::u16string SettingsKeyPath(std::u16string_view section);

// Reads a value of any type into dest. The read is bounded by the smaller
// of cap (0: none) and the destination's size: a larger stored value fails
// and leaves dest as it was; a smaller one overwrites only its own bytes.
// The size read goes to *size (0 on failure).
bool RegReadValue(std::u16string_view section, std::u16string_view name, std::span<std::byte> dest, std::uint32_t cap = 0,
                  std::uint32_t* size = nullptr);
template <typename T>
bool RegReadValue(std::u16string_view section, std::u16string_view name, T& dest, std::uint32_t* size = nullptr) {
    static_assert(std::is_trivially_copyable_v<T>);
    return RegReadValue(section, name, std::as_writable_bytes(std::span<T, 1>(&dest, 1)), sizeof(T), size);
}

// Reads a text setting as UTF-8: a string value (REG_SZ, REG_EXPAND_SZ)
// is UTF-16LE up to its terminator, any other type its bytes as they are,
// trailing NULs dropped. False when the value is missing, empty, longer
// than max_bytes or not valid UTF-16; out is left as it was then.
bool RegReadText(std::u16string_view section, std::u16string_view name, std::string& out, std::size_t max_bytes = 1024);
bool RegWriteValue(std::u16string_view section, std::u16string_view name, platform::registry::value_type_t type, std::span<const std::byte> data);
bool RegWriteDword(std::u16string_view section, std::u16string_view name, std::uint32_t value);
// -1: the value equals its default and is not stored, nothing written;
// 1 written; 0 the write failed. A stored value is always rewritten.
int RegWriteDwordUnlessDefault(std::u16string_view section, std::u16string_view name, std::uint32_t value, std::uint32_t default_value);
bool RegValueExists(std::u16string_view section, std::u16string_view name);
// True when the value was deleted or was not there (nor its section).
bool RegDeleteSettingValue(std::u16string_view section, std::u16string_view name);
