// The numbered interface text tables: each of "system", "saveload" and "app"
// has built-in English texts, which the current language's interface text
// document may override text by text. A section is loaded once, on the first
// lookup of any of its texts; array entries are decoded on their first
// lookup. Every bad entry is reported.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <span>

#include <nlohmann/json.hpp>

#include "files/ui_text_builtin.h"
#include "platform/error.h"
#include "platform/format.h"

namespace UiText {

struct text_entry_t {
    enum : std::int8_t { not_decoded = 0, text_status = 1, no_text = 2, failed = -1 };
    std::u16string text;  // empty for no text and for a failure
    std::atomic<std::int8_t> status{not_decoded};
};

struct text_table_t {
    enum : std::int32_t { not_loaded = 0, loaded = 1, load_failed = -1 };

    explicit text_table_t(const char* section_name) : name(section_name) {}
    text_table_t(const text_table_t&) = delete;
    text_table_t& operator=(const text_table_t&) = delete;

    std::mutex lock;  // publishing the entries and every change of an entry
    std::unique_ptr<text_entry_t[]> entries;
    std::size_t count = 0;
    std::atomic<std::int32_t> state{not_loaded};
    const nlohmann::json* source = nullptr;  // the section's array; a null value for the object form
    const char* name;                        // "system", "saveload" or "app"
    std::u16string pack_name;                // for the reports
};

// A table with its built-in texts: what the lookup by number takes.
struct text_source_t {
    text_table_t* table = nullptr;
    const builtin_texts_t* builtin = nullptr;
};

extern text_table_t system_text_table;
extern text_table_t saveload_text_table;
extern text_table_t app_text_table;

extern const text_source_t system_texts;
extern const text_source_t saveload_texts;
extern const text_source_t app_texts;

// Loads the table's section of the current document. Call it only while the
// state is 0; afterwards it is 1 (loaded) or -1 (no overrides). Never throws.
void GetMessage(text_table_t& table);
// The same from the given document (null: none), reporting with the pack name.
void GetMessage(text_table_t& table, const nlohmann::json* document, std::u16string_view pack_name);

// The override of the index, or null (no override, or a null value). Only
// while the state is 1. unusable is set past the entries and for an entry
// that could not be decoded (whose text is then empty). Never throws.
const char16_t* GetMessageById(text_table_t& table, std::uint32_t index, bool& unusable);

// A string is its text; null is no text (S_FALSE); anything else is its
// rendering. A failure gives a negative code and an empty text.
platform::hr::result_t DecodeValueText(const nlohmann::json& value, std::u16string& out);
// An array stands for its first element; an empty one is E_BOUNDS.
platform::hr::result_t DecodeElementText(const nlohmann::json& element, std::u16string& out);
// Renders any value as display text, without quotes or escapes:
// {a:1,b:[1,null]}.
void WriteValueText(std::u16string& out, const nlohmann::json& value);

struct table_key_t {
    enum class kind_t { blank, not_a_number, number };
    kind_t kind = kind_t::blank;
    std::int32_t value = 0;
};
// Spaces and tabs around; an optional "-", then decimal digits that fit 32
// bits, and nothing else.
table_key_t ParseTableKey(const char* text, std::size_t length);

// UTF-8 to UTF-16; a failed conversion is thrown as a long (its code).
std::u16string WideFromUtf8(std::string_view text);
// UTF-8 to UTF-16; never throws (a failure gives an empty text).
std::u16string ToWide(std::string_view text);

}  // namespace UiText

namespace orvik::UI {

// The text of the index in the current language: the override when the
// language has one, else the built-in text (null past the built-in table).
const char16_t* get_ui_text(const UiText::text_source_t& source, std::uint32_t index);

// The text of the index used as a printf-style pattern over the arguments,
// cut to fit a buffer of capacity units (terminator included), as the game's
// fixed buffers cut it. A language pack replaces patterns too, so a pack
// text whose conversions do not match the arguments (anything but a clean
// or cut result of the checked formatter) is logged and the
// built-in text is formatted instead; when that fails as well, or there is
// no text, the result is empty.
std::u16string vformat_ui_text(const UiText::text_source_t& source, std::uint32_t index, std::size_t capacity,
                               std::span<const platform::fmt_arg_t> args);
template <typename... A>
std::u16string format_ui_text(const UiText::text_source_t& source, std::uint32_t index, std::size_t capacity,
                              const A&... a) {
    const platform::fmt_arg_t args[] = {platform::fmt_arg_t(a)..., platform::fmt_arg_t(0)};
    return vformat_ui_text(source, index, capacity, std::span<const platform::fmt_arg_t>(args, sizeof...(A)));
}

}  // namespace orvik::UI
