/*
 * Turns a section and a value name into a key path and hands each read, write, test or delete to
 * the platform registry. Nothing is kept between calls, neither a handle nor a cached value. The
 * readers work on their own copy and touch the caller's memory only once the checks have passed,
 * so a default placed there beforehand survives a failure. The writers all end in RegWriteValue,
 * which reports a failed write to the debug output.
 */
#include "app/registry_settings.h"

#include <algorithm>
#include <cstring>

#include "files/debug_print.h"
#include "platform/path.h"
#include "platform/text.h"

namespace reg = platform::registry;
namespace err = platform::err;

std::u16string SettingsKeyPath(std::u16string_view section) {
    std::u16string path = u"Software\\";
    path += settings_maker_folder;
    path += u'\\';
    path += settings_product_key;
    if (!section.empty()) {
        path += u'\\';
        path += section;
    }
    return path;
}

bool RegReadValue(std::u16string_view section, std::u16string_view name, std::span<std::byte> dest, std::uint32_t cap, std::uint32_t* size) {
    if (size) *size = 0;
    reg::value_t value;
    if (reg::get_value(SettingsKeyPath(section), name, value) != err::success) return false;
    std::size_t limit = dest.size();
    if (cap != 0) limit = std::min<std::size_t>(limit, cap);
    if (value.data.size() > limit) return false;
    // The stored type is not looked at, only the size. An empty value is a success with size 0,
    // and the copy is skipped because memcpy must not get a null pointer even for no bytes.
    if (!value.data.empty()) std::memcpy(dest.data(), value.data.data(), value.data.size());
    if (size) *size = static_cast<std::uint32_t>(value.data.size());
    return true;
}

bool RegReadText(std::u16string_view section, std::u16string_view name, std::string& out, std::size_t max_bytes) {
    reg::value_t value;
    if (reg::get_value(SettingsKeyPath(section), name, value) != err::success) return false;
    if (value.data.empty() || value.data.size() > max_bytes) return false;
    std::string text;
    if (value.type == reg::value_type_t::sz || value.type == reg::value_type_t::expand_sz) {
        std::u16string units;
        // Stopping at i + 1 leaves out an odd last byte: 5 bytes give the units at 0 and 2.
        for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
            const auto unit = static_cast<char16_t>(std::to_integer<unsigned>(value.data[i]) |
                                                    std::to_integer<unsigned>(value.data[i + 1]) << 8);
            if (unit == u'\0') break;
            units.push_back(unit);
        }
        if (!platform::text::utf16_to_utf8_strict(units, text)) return false;
    } else {
        text.assign(reinterpret_cast<const char*>(value.data.data()), value.data.size());
        while (!text.empty() && text.back() == '\0') text.pop_back();
    }
    // A value holding nothing but NULs passes the size test above and is caught here.
    if (text.empty()) return false;
    out = std::move(text);
    return true;
}

bool RegWriteValue(std::u16string_view section, std::u16string_view name, reg::value_type_t type, std::span<const std::byte> data) {
    const err::code_t code = reg::set_value(SettingsKeyPath(section), name, type, data);
    if (code == err::success) return true;
    const std::u16string operation = u"RegSetValueEx(" + std::u16string(name) + u")";
    DebugPrintFileError(operation, code, platform::path::to_game(reg::store_file()));
    return false;
}

bool RegWriteDword(std::u16string_view section, std::u16string_view name, std::uint32_t value) {
    return RegWriteValue(section, name, reg::value_type_t::dword, std::as_bytes(std::span<const std::uint32_t, 1>(&value, 1)));
}

int RegWriteDwordUnlessDefault(std::u16string_view section, std::u16string_view name, std::uint32_t value, std::uint32_t default_value) {
    // The store is asked only when the value equals its default. With default 5, a stored 3 and a
    // new 5, the 5 is written; skipping it would bring the 3 back at the next read.
    if (value == default_value && !RegValueExists(section, name)) return -1;
    return RegWriteDword(section, name, value) ? 1 : 0;
}

bool RegValueExists(std::u16string_view section, std::u16string_view name) {
    return reg::value_exists(SettingsKeyPath(section), name);
}

bool RegDeleteSettingValue(std::u16string_view section, std::u16string_view name) {
    const std::u16string key = SettingsKeyPath(section);
    // A missing section already counts as deleted, so repeating a delete succeeds.
    if (!reg::key_exists(key)) return true;
    const auto rc = reg::delete_value(key, name);
    return rc == err::success || rc == err::file_not_found;
}
