/*
 * Finds interface texts by number and formats them. A lookup loads the table's section on first
 * need, then asks for the override, and takes the built-in text when it gets null. Loading and
 * decoding run without the table's lock; only the result is published under it, with the state or
 * status stored last, because readers test those without locking. A table leaves not_loaded once,
 * for loaded or load_failed, and neither is ever tried again. Exceptions met while loading or
 * decoding end as a state, a status or an error code.
 */
#include "files/ui_text_tables.h"

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <vector>

#include "files/json_access.h"
#include "files/trans_code.h"
#include "files/ui_text_document.h"
#include "files/ui_text_language.h"
#include "olib/log_stream.h"

using nlohmann::json;
namespace hr = platform::hr;

namespace UiText {

text_table_t system_text_table("system");
text_table_t saveload_text_table("saveload");
text_table_t app_text_table("app");

const text_source_t system_texts{&system_text_table, &builtin::system_texts};
const text_source_t saveload_texts{&saveload_text_table, &builtin::saveload_texts};
const text_source_t app_texts{&app_text_table, &builtin::app_texts};

namespace {

// S_FALSE is a success code, so it needs its own test: it marks a null value, for which the lookup
// gives no override. No code maps to not_decoded, so an entry is decoded and stored once.
std::int8_t status_of(hr::result_t code) {
    if (code < 0) return text_entry_t::failed;
    return code == hr::s_false ? text_entry_t::no_text : text_entry_t::text_status;
}

// Call it only inside a catch block: the bare throw raises the current exception again to sort it
// by type, and without one the program would terminate. The result is negative in every case, so
// callers can rely on the sign.
hr::result_t code_of_caught() noexcept {
    hr::result_t code = hr::e_fail;
    try {
        throw;
    } catch (long thrown) {
        code = static_cast<hr::result_t>(thrown);
    } catch (...) {
        code = TRANS_CODE::HResultOfCurrentException();
    }
    return code < 0 ? code : hr::e_fail;
}

// Widens char by char, which is right only for ASCII, such as the digits, signs and points of
// numbers.
void append_narrow(std::u16string& out, const std::string& ascii) { out.append(ascii.begin(), ascii.end()); }

void fail(text_table_t& table) {
    if (table.state.load() != text_table_t::not_loaded) return;
    // The state is tested again under the lock, so that a table another thread has loaded
    // meanwhile is not marked as failed. GetMessage's own guard is already released when its catch
    // block calls this.
    std::lock_guard guard(table.lock);
    if (table.state.load() == text_table_t::not_loaded) table.state.store(text_table_t::load_failed);
}

}  // namespace

std::u16string WideFromUtf8(std::string_view text) {
    std::u16string out;
    if (text.empty()) return out;
    // The converter takes its length as an int, so a longer text must be refused before the cast.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw long(hr::e_invalidarg);
    TRANS_CODE::StringWriter<char16_t> writer(out);
    const TRANS_CODE::result_t r =
        TRANS_CODE::write_converted(65001, text.data(), static_cast<int>(text.size()), nullptr, writer, false);
    // Thrown as a long so that code_of_caught can pass on this very code.
    if (r.hr < 0) throw long(r.hr);
    return out;
}

std::u16string ToWide(std::string_view text) {
    std::u16string out;
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return out;
    TRANS_CODE::StringWriter<char16_t> writer(out);
    TRANS_CODE::Writer8::write_converted(text.data(), static_cast<int>(text.size()), nullptr, writer, false);
    return out;
}

// Appends to out and calls itself for nested values, so one string collects the whole tree. For
// example, [true,"x",{"n":2}] gives [1,x,{n:2}].
void WriteValueText(std::u16string& out, const json& value) {
    switch (value.type()) {
    case json::value_t::null:
        out += u"null";
        break;
    case json::value_t::object: {
        out += u'{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += u',';
            first = false;
            out += WideFromUtf8(key);
            out += u':';
            WriteValueText(out, member);
        }
        out += u'}';
        break;
    }
    case json::value_t::array: {
        out += u'[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i) out += u',';
            WriteValueText(out, value[i]);
        }
        out += u']';
        break;
    }
    case json::value_t::string:
        out += WideFromUtf8(value.get_ref<const std::string&>());
        break;
    case json::value_t::boolean:
        out += value.get<bool>() ? u'1' : u'0';
        break;
    case json::value_t::number_integer:
        append_narrow(out, std::to_string(value.get<std::int64_t>()));
        break;
    case json::value_t::number_unsigned:
        append_narrow(out, std::to_string(value.get<std::uint64_t>()));
        break;
    case json::value_t::number_float: {
        // The classic locale keeps the decimal point whatever the global locale is. The stream's
        // default precision gives six significant digits: 3.14159265 becomes 3.14159, and 2.0
        // becomes 2.
        std::ostringstream s;
        s.imbue(std::locale::classic());
        s << value.get<double>();
        append_narrow(out, s.str());
        break;
    }
    default:
        out += WideFromUtf8(value.dump());
        break;
    }
}

hr::result_t DecodeValueText(const json& value, std::u16string& out) {
    try {
        if (value.is_string()) {
            out = WideFromUtf8(value.get_ref<const std::string&>());
            return hr::s_ok;
        }
        out.clear();
        if (value.is_null()) return hr::s_false;
        // Rendered into a local string, so out takes the text only once the whole value has been
        // rendered.
        std::u16string text;
        WriteValueText(text, value);
        out = std::move(text);
        return hr::s_ok;
    } catch (...) {
        out.clear();
        return code_of_caught();
    }
}

// Only one array level is opened: ["Save","x"] gives Save, while [[1,2]] gives the rendering
// [1,2].
hr::result_t DecodeElementText(const json& element, std::u16string& out) {
    if (!element.is_array()) return DecodeValueText(element, out);
    if (element.empty()) {
        out.clear();
        return hr::e_bounds;
    }
    return DecodeValueText(element[0], out);
}

// For example, " 12 " is 12 and "-5" is -5, while "-", "+5" and "1 2" are not numbers. A null,
// empty or all-blank key is blank.
table_key_t ParseTableKey(const char* text, std::size_t length) {
    table_key_t key;
    if (!text) return key;
    std::size_t begin = 0, end = length;
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    if (begin == end) return key;
    // Set before the digits are read, so each early return below reports a key that is not a
    // number.
    key.kind = table_key_t::kind_t::not_a_number;
    bool negative = false;
    if (text[begin] == '-') {
        negative = true;
        ++begin;
    }
    if (begin == end) return key;
    std::int64_t value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return key;
        value = value * 10 + (text[i] - '0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the key is.
        // 2147483648 itself must pass here, because with a minus sign it is the lowest 32-bit
        // number; without one the test below refuses it.
        if (value > 2147483648LL) return key;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return key;
    key.kind = table_key_t::kind_t::number;
    key.value = static_cast<std::int32_t>(value);
    return key;
}

void GetMessage(text_table_t& table, const json* document, std::u16string_view pack_name) {
    try {
        if (!document) return fail(table);
        const char* section = table.name;
        std::unique_ptr<text_entry_t[]> entries;
        std::size_t count = 0;
        const json* source = nullptr;
        if (const json* array = JsonFindArray(*document, section)) {
            count = array->size();
            // Array entries start as not_decoded and GetMessageById decodes them one by one. The
            // source points into the document, which therefore must outlive the table.
            entries.reset(new text_entry_t[count]);
            source = array;
        } else if (const json* object = JsonFindObject(*document, section)) {
            // The highest key is unknown until the end, and text_entry_t holds an atomic and
            // cannot be moved as a growing vector requires. The pairs are collected here and go
            // into an array of the final size.
            std::vector<std::pair<std::u16string, std::int8_t>> found;
            for (const auto& [key, value] : object->items()) {
                const table_key_t k = ParseTableKey(key.data(), key.size());
                if (k.kind == table_key_t::kind_t::blank) continue;
                if (k.kind == table_key_t::kind_t::not_a_number) {
                    ReportError("Error: '%S.bin': %s: %s: Unknown key.", pack_name, section, key);
                    continue;
                }
                std::u16string text;
                const hr::result_t code = DecodeValueText(value, text);
                if (code < 0)
                    ReportError("Error: '%S.bin': %s: %s: Decode error. (0x%08x)", pack_name, section, key,
                                static_cast<std::uint32_t>(code));
                if (k.value < 0) {
                    ReportError("Error: '%S.bin': %s: %s: The key was a negative number.", pack_name, section, key);
                    continue;
                }
                const auto index = static_cast<std::size_t>(k.value);
                // Gaps count as no text: keys "0" and "3" make four entries, and lookups of 1 and
                // 2 find no override. If two keys name the same index, as "3" and " 3" do, the one
                // read later stays.
                if (index >= found.size()) found.resize(index + 1, {std::u16string(), text_entry_t::no_text});
                found[index] = {std::move(text), status_of(code)};
            }
            count = found.size();
            entries.reset(new text_entry_t[count]);
            for (std::size_t i = 0; i < count; ++i) {
                entries[i].text = std::move(found[i].first);
                entries[i].status.store(found[i].second);
            }
            source = &JsonNullValue();
        } else {
            return fail(table);
        }
        std::lock_guard guard(table.lock);
        // Two threads may both have built the entries; the first to get here publishes and the
        // other's work is dropped. The state is stored last because lookups read the other fields
        // without the lock once they see loaded.
        if (table.state.load() == text_table_t::not_loaded) {
            table.source = source;
            table.entries = std::move(entries);
            table.count = count;
            table.pack_name.assign(pack_name);
            table.state.store(text_table_t::loaded);
        }
    } catch (...) {
        fail(table);
    }
}

void GetMessage(text_table_t& table) {
    try {
        // GetMessage with a document catches its own exceptions; this try is for those thrown
        // while the document or the pack name is fetched.
        GetMessage(table, GetDocument(), CurrentPackName());
    } catch (...) {
        fail(table);
    }
}

// Null means no text or an unusable index. An entry that failed gives a pointer to its empty text,
// with unusable set. A stored text is not changed again, so the pointer lasts as long as the
// table's entries.
const char16_t* GetMessageById(text_table_t& table, std::uint32_t index, bool& unusable) {
    try {
        if (table.state.load() != text_table_t::loaded || index >= table.count) {
            unusable = true;
            return nullptr;
        }
        text_entry_t& entry = table.entries[index];
        if (entry.status.load() == text_entry_t::not_decoded) {
            std::u16string text;
            // Decoding and reporting happen before the lock is taken, so two threads may both
            // decode the same entry. The second finds the status changed and drops its text.
            const json& element = table.source->is_array() ? (*table.source)[index] : JsonNullValue();
            const hr::result_t code = DecodeElementText(element, text);
            if (code < 0)
                ReportError("Error: '%S.bin': %s: %u: Decode error. (0x%08x)", table.pack_name, table.name, index,
                            static_cast<std::uint32_t>(code));
            std::lock_guard guard(table.lock);
            if (entry.status.load() == text_entry_t::not_decoded) {
                // The text must be in place before the status is stored, since readers go by the
                // status and then read the text without the lock.
                entry.text = std::move(text);
                entry.status.store(status_of(code));
            }
        }
        const std::int8_t status = entry.status.load();
        unusable = status <= text_entry_t::not_decoded;
        return status == text_entry_t::no_text ? nullptr : entry.text.c_str();
    } catch (...) {
        unusable = true;
        return nullptr;
    }
}

}  // namespace UiText

namespace orvik::UI {

const char16_t* get_ui_text(const UiText::text_source_t& source, std::uint32_t index) {
    // Errors reported before the log file had a path are still waiting; a lookup made after the
    // path is fixed writes them out.
    if (UiText::log_lines_waiting() && LogFilePathBuilt()) UiText::flush_log_buffer();
    if (source.table) {
        UiText::text_table_t& table = *source.table;
        if (table.state.load() == UiText::text_table_t::not_loaded) UiText::GetMessage(table);
        // Read again because the load just above may have ended in load_failed, which leaves only
        // the built-in text.
        if (table.state.load() == UiText::text_table_t::loaded) {
            bool unusable = false;
            if (const char16_t* text = UiText::GetMessageById(table, index, unusable)) return text;
        }
    }
    return source.builtin ? source.builtin->at(index) : nullptr;
}

namespace {

// A cut text is what the fixed buffer holds; every other fault means the
// pattern does not fit the arguments.
bool usable(const platform::format_result_t& result) {
    return result.ok() || result.status == platform::format_status_t::overflow;
}

bool format_into(std::u16string& out, std::u16string_view pattern, std::size_t capacity,
                 std::span<const platform::fmt_arg_t> args, platform::format_result_t& result) {
    // No room even for a terminator: the empty text counts as a success and the result is left
    // untouched.
    if (capacity == 0) return out.clear(), true;
    out.assign(capacity, u'\0');
    result = platform::vformat_to(out.data(), capacity, pattern, args);
    // Drops the terminator and the unused rest of the buffer, so the string's size is the length
    // of the text.
    out.resize(std::char_traits<char16_t>::length(out.c_str()));
    return usable(result);
}

}  // namespace

std::u16string vformat_ui_text(const UiText::text_source_t& source, std::uint32_t index, std::size_t capacity,
                               std::span<const platform::fmt_arg_t> args) {
    std::u16string out;
    platform::format_result_t result;
    const char16_t* text = get_ui_text(source, index);
    if (!text) return out;
    if (format_into(out, text, capacity, args, result)) return out;
    const char16_t* builtin = source.builtin ? source.builtin->at(index) : nullptr;
    const char* table = source.table ? source.table->name : "built-in";
    DebugPrintf("UiText: %s %u does not fit its arguments (%s)", table, index,
                platform::format_status_name(result.status));
    // When the text that failed was the built-in one, the pointers are equal and it is not tried a
    // second time.
    if (builtin && builtin != text && format_into(out, builtin, capacity, args, result)) return out;
    out.clear();
    return out;
}

}  // namespace orvik::UI
