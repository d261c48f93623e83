/*
 * Puts the current language pack's texts into menus, dialogs and controls, and collects the errors
 * met on the way as log lines. The pack is a JSON document that is loaded on first need and then
 * shared; menu and dialog names select entries in it, and arrays of key and text pairs in an entry
 * say which item or control gets which text. Whatever the document leaves out keeps the text it
 * already has. Dialog texts first go into a table and from there through the padding step to the
 * controls, while the table's point size becomes a font description for the caller. Log lines wait
 * in a locked buffer until the log file path is built.
 */
#include "files/ui_text_document.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <mutex>
#include <vector>

#include "files/json_access.h"
#include "files/trans_code.h"
#include "files/ui_text_language.h"
#include "olib/log_stream.h"
#include "platform/folders.h"
#include "platform/path.h"
#include "platform/text.h"

using nlohmann::json;

namespace UiText {

namespace {

constexpr std::size_t report_capacity = 32768;
// UTF-16 units for one menu text, held on the stack. Only the leaf function that sets an item has
// this array, so nested submenus don't multiply it.
constexpr int menu_text_capacity = 4096;

// ---- Error channel

struct log_buffer_t {
    // Guards lines. It is not recursive, so code that holds it must not call the log functions
    // below.
    std::mutex lock;
    std::vector<std::u16string> lines;
};

// Built on first use, so a report made during static initialization finds a ready buffer.
log_buffer_t& log_buffer() {
    static log_buffer_t buffer;
    return buffer;
}

bool log_path_fixed() { return LogFilePathBuilt(); }

// ---- Numbers of the menu and table keys

// A number of any kind as a 64-bit integer, reals truncated toward zero;
// nothing for other kinds and for reals beyond the integers.
std::optional<std::int64_t> truncated_number(const json& v) {
    // is_number_integer is true for unsigned values as well, so they are excluded here and get the
    // range check below.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        // A larger value would turn negative in the cast, and a negative menu key means a position
        // instead of an item id.
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        // Written as a negated range test so that NaN fails it too. The bounds lie just inside the
        // 64-bit range, which keeps the cast defined; -2.7 gives -2.
        if (!(d >= -9.2e18 && d <= 9.2e18)) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

}  // namespace

// Once the path is built, waiting lines are written before the new one, so the log keeps the order
// of posting. Before that the line is only stored.
void PostLogLine(std::u16string_view line) {
    if (log_path_fixed()) {
        if (log_lines_waiting()) flush_log_buffer();
        // A view need not end in a null, which the writer's plain pointer requires.
        const std::u16string copy(line);
        LogWriteLineW(copy.c_str());
        return;
    }
    auto& b = log_buffer();
    std::lock_guard guard(b.lock);
    b.lines.emplace_back(line);
}

void flush_log_buffer() {
    std::vector<std::u16string> lines;
    {
        auto& b = log_buffer();
        std::lock_guard guard(b.lock);
        // Swapping takes the lines out under the lock and leaves the writing until after it is
        // released, so other threads can post while the file is written.
        lines.swap(b.lines);
    }
    for (const auto& l : lines) LogWriteLineW(l.c_str());
}

bool log_lines_waiting() {
    auto& b = log_buffer();
    std::lock_guard guard(b.lock);
    return !b.lines.empty();
}

void ReportErrorWV(std::u16string_view format, std::span<const platform::fmt_arg_t> args) {
    std::vector<char16_t> buffer(report_capacity);
    platform::vformat_to(buffer.data(), buffer.size(), format, args);
    PostLogLine(buffer.data());
}

// Formats in UTF-8 and widens the finished line, so narrow arguments are converted together with
// the format text.
void ReportErrorV(std::string_view format, std::span<const platform::fmt_arg_t> args) {
    std::vector<char> buffer(report_capacity);
    platform::vformat_to(buffer.data(), buffer.size(), format, args);
    PostLogLine(TRANS_CODE::Utf8ToWide(buffer.data()));
}

// ---- Document

std::optional<json> LoadDocument(const std::filesystem::path& folder, std::u16string_view pack_name) {
    // Each failure below is reported once, with the pack name, and gives nullopt; the caller then
    // works without a document.
    const std::u16string file_name = std::u16string(pack_name) + u".bin";
    // The name comes from a pack: it names a file in the program folder and
    // nothing else.
    const auto resolved = platform::path::resolve(folder, file_name);
    if (resolved.status == platform::path::status_t::refused || file_name.find_first_of(u"/\\") != file_name.npos) {
        ReportErrorW(u"Error: %s.bin: %S", pack_name, "The language pack name is not a file name.");
        return std::nullopt;
    }
    // A name that resolved to nothing still gets a path, so that the loader's own failure is what
    // gets reported.
    const std::filesystem::path path = resolved.found() ? resolved.path : folder / platform::path::to_native(file_name);
    JsonDocumentResult loaded = LoadJsonDocument(platform::path::to_game(path).c_str());
    if (const auto* text = std::get_if<std::string>(&loaded)) {
        if (text->empty())
            ReportErrorW(u"Error: %s.bin: Unknown error.", pack_name);
        else
            ReportErrorW(u"Error: %s.bin: %S", pack_name, *text);
        return std::nullopt;
    }
    json& root = std::get<json>(loaded);
    if (!root.is_object()) {
        ReportErrorW(u"Error: %s.bin: Root was not a JSON object.", pack_name);
        return std::nullopt;
    }
    // root is a reference into loaded, so without the move the whole document would be copied.
    return std::move(root);
}

// The static makes the first call load the document and later calls reuse the outcome, a failure
// included. A pack name that changes afterwards has no effect here. The pointer stays valid until
// the program's statics are destroyed.
const json* GetDocument() {
    static const std::optional<json> document = LoadDocument(platform::folders::program_folder(), CurrentPackName());
    return document ? &*document : nullptr;
}

// ---- Menus

bool SetMenuItemText(platform::menu_t* menu, std::uint32_t item, bool by_position, const json& value) {
    if (!menu || !value.is_string()) return false;
    const auto& utf8 = value.get_ref<const std::string&>();
    // The converter takes its length as an int, so a longer text is refused before the cast.
    if (utf8.size() > static_cast<std::size_t>(INT_MAX)) return false;
    char16_t buffer[menu_text_capacity];
    // 65001 is the UTF-8 code page. The count that comes back gives the length of the view below.
    const TRANS_CODE::result_t r = TRANS_CODE::MultiToWide(65001, utf8.data(), static_cast<int>(utf8.size()), nullptr,
                                                           buffer, menu_text_capacity);
    if (!r.ok()) return false;
    return menu->set_item_text(item, by_position, std::u16string_view(buffer, static_cast<std::size_t>(r.count)));
}

// Handles one menu level. A string names the item that opens this menu; an array holds key and
// text pairs. In [null, "File", 40, "Open", -2, ["41", "x"]] null names the opening item, 40 is an
// item id, and -2 descends into the submenu at position 2, where the key "41" is skipped because
// it is a string.
void ApplyMenuArray(menu_parent_t parent, platform::menu_t* menu, const json& value, const char* name) {
    if (value.is_string()) {
        SetMenuItemText(parent.menu, parent.position, true, value);
        return;
    }
    if (!value.is_array()) return;
    // The unpaired last element is reported and then ignored by the loop bound.
    if (value.size() % 2 != 0) ReportErrorW(u"Error: Odd amount of data in %S for %S.", name, "menu");
    for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
        const json& key = value[i];
        const json& text = value[i + 1];
        if (key.is_null()) {
            SetMenuItemText(parent.menu, parent.position, true, text);
            continue;
        }
        const auto n = truncated_number(key);
        if (!n) continue;
        if (*n > 0) {
            if (*n <= UINT32_MAX) SetMenuItemText(menu, static_cast<std::uint32_t>(*n), false, text);
        } else if (menu && -*n <= UINT32_MAX) {
            const auto position = static_cast<std::uint32_t>(-*n);
            ApplyMenuArray({menu, position}, menu->sub_menu(position), text, name);
        }
    }
}

platform::menu_t* ApplyMenuTexts(const json* document, platform::menu_t* menu, const char* name) {
    if (!menu || !name || !document) return menu;
    const json* menus = JsonFindObject(*document, "menu");
    if (!menus) return menu;
    const json* entry = JsonFind(*menus, name);
    if (!entry) return menu;
    // The top level has no parent item, so a null key or a plain string changes nothing here.
    ApplyMenuArray({}, menu, *entry, name);
    return menu;
}

platform::menu_t* ApplyMenuTexts(platform::menu_t* menu, const char* name) {
    // Tested before GetDocument, so a call with nothing to do doesn't load the pack.
    if (!menu || !name) return menu;
    return ApplyMenuTexts(GetDocument(), menu, name);
}

// ---- Dialogs

void ReadTextTable(dialog_table_t& table, const json& container, const char* key, const char* section) {
    const json* pairs = JsonFindArray(container, key);
    if (!pairs) return;
    if (pairs->size() % 2 != 0) ReportErrorW(u"Error: Odd amount of data in %S for %S.", key, section);
    for (std::size_t i = 0; i + 1 < pairs->size(); i += 2) {
        const json& text = (*pairs)[i + 1];
        const auto id = truncated_number((*pairs)[i]);
        if (!id || !text.is_string()) continue;
        // Ids are kept as signed 32-bit values, so -1 and 4294967295 are the same key. A repeated
        // id replaces the earlier text.
        table.texts[static_cast<std::int32_t>(static_cast<std::uint32_t>(*id))] = JsonStringToWide(text);
    }
}

// With direct set, the section holds the pair array itself under name; otherwise name leads to an
// object with height, caption and table. Values that are absent leave the table as it was.
void ReadDialogEntry(const json* document, dialog_table_t& table, const char* name, const char* section,
                     bool direct) {
    if (!name || !section || !document) return;
    const json* s = JsonFindObject(*document, section);
    if (!s) return;
    if (direct) {
        ReadTextTable(table, *s, name, section);
        return;
    }
    const json* entry = JsonFindObject(*s, name);
    if (!entry) return;
    if (const auto height = JsonGetFloat(*entry, "height")) table.point_size = *height;
    if (auto caption = JsonGetWString(*entry, "caption")) table.caption = std::move(*caption);
    ReadTextTable(table, *entry, "table", section);
}

void ReadDialogEntry(dialog_table_t& table, const char* name, const char* section, bool direct) {
    if (!name || !section) return;
    ReadDialogEntry(GetDocument(), table, name, section, direct);
}

// Copies the dialog box font and replaces only its height, taking 9 points if the table has no
// usable size. At 96 pixels per inch 9 points are 12 pixels, stored as -12; 10 points are 13.33,
// stored as -13. A negative lfHeight asks for character height instead of cell height.
font_desc_t& FontFromPoints(font_desc_t& out, const dialog_table_t& table, const font_desc_t& dialog_box) {
    double points = table.point_size ? static_cast<double>(*table.point_size) : 9.0;
    if (!std::isfinite(points)) points = 9.0;
    out = dialog_box;
    const double pixels = std::round(points * 96.0 / 72.0);  // halves away from zero
    // The clamp is symmetric, so the value fits 32 bits on either side of the negation.
    out.logfont.lfHeight = static_cast<std::int32_t>(-std::clamp(pixels, -2147483647.0, 2147483647.0));
    return out;
}

font_desc_t& FontFromPoints(font_desc_t& out, const dialog_table_t& table) {
    return FontFromPoints(out, table, dialog_box_font());
}

// Sets the texts on the dialog but only describes the font; applying it is left to the caller. out
// is filled even when the document, name or dialog is null.
font_desc_t& ApplyDialogTexts(const json* document, const font_desc_t& dialog_box, font_desc_t& out,
                              platform::dialog_t* dialog, const char* name) {
    dialog_table_t table;
    ReadDialogEntry(document, table, name, "dialog", false);
    if (dialog) {
        for (const auto& [id, text] : table.texts) SetControlText(dialog->item(id), text.c_str());
        if (table.caption) SetControlText(dialog, table.caption->c_str());
    }
    return FontFromPoints(out, table, dialog_box);
}

font_desc_t& ApplyDialogTexts(font_desc_t& out, platform::dialog_t* dialog, const char* name) {
    return ApplyDialogTexts(name ? GetDocument() : nullptr, dialog_box_font(), out, dialog, name);
}

int CountTrailingSpaces(const char16_t* text, int length) {
    if (!text) return 0;
    // A negative length means that the text ends in a null and is measured here.
    const int n = length < 0 ? static_cast<int>(platform::text::length(text)) : length;
    int count = 0;
    while (count < n && text[n - 1 - count] == u' ') ++count;
    return count;
}

// The result lives in a buffer of the calling thread and lasts until its next call. text must not
// point into that buffer, which is cleared first. Padding already padded text makes it longer
// again, so pass the plain text; text of spaces alone stays unchanged.
const char16_t* PadControlText(const char16_t* text, pad_mode_t mode) {
    thread_local std::u16string result;
    result.clear();
    const std::size_t n = platform::text::length(text);
    if (n == 0) return result.c_str();
    const std::u16string_view x(text, n);
    std::size_t leading = 0;
    while (leading < n && x[leading] == u' ') ++leading;
    const auto trailing = static_cast<std::size_t>(CountTrailingSpaces(text, static_cast<int>(n)));
    switch (mode) {
    case pad_mode_t::left:
        result.assign(x);
        // Adds one space for each character before the trailing run: "Open" grows to 8 characters,
        // "Open" with 2 spaces after it to 10.
        if (trailing < n) result.append(n - trailing, u' ');
        break;
    case pad_mode_t::right:
        if (leading < n) result.assign(n, u' ');
        result.append(x);
        break;
    case pad_mode_t::centre: {
        // Half the length, rounded up, goes on each side: "Close" gets 3 and 3 and becomes 11
        // long. Both runs can reach h only if the text is all spaces.
        const std::size_t h = (n + 1) / 2;
        if (std::min(leading, trailing) < h) {
            result.assign(h, u' ');
            result.append(x);
            result.append(h, u' ');
        } else {
            result.assign(x);
        }
        break;
    }
    }
    return result.c_str();
}

// Chooses the padding from the window's class and style. Children of other classes, and top
// windows without a caption, get the text exactly as given; null text empties the window.
bool SetControlText(platform::window_t* window, const char16_t* text) {
    if (!window) return false;
    const std::u16string_view x = text ? std::u16string_view(text) : std::u16string_view();
    const std::uint32_t style = window->style();
    std::optional<pad_mode_t> mode;
    if (window->is_child()) {
        const std::u16string& cls = window->class_name();
        if (cls == platform::window_class::button) {
            const std::uint32_t type = style & platform::bs::type_mask;
            const bool pushlike = (style & platform::bs::pushlike) != 0;
            const bool left = (style & platform::bs::left) != 0;
            const bool right = (style & platform::bs::right) != 0;
            switch (type) {
            case platform::bs::checkbox:
            case platform::bs::autocheckbox:
                if (pushlike) {
                    // left is tested first, so a style with both bits set pads as left.
                    mode = left ? pad_mode_t::left : right ? pad_mode_t::right : pad_mode_t::centre;
                    break;
                }
                [[fallthrough]];
            case platform::bs::radiobutton:
            case platform::bs::threestate:
            case platform::bs::autothreestate:
            case platform::bs::autoradiobutton:
                // Here either alignment bit gives centre padding, unlike the push-like case above.
                mode = (left || right) ? pad_mode_t::centre : pad_mode_t::left;
                break;
            case platform::bs::groupbox:
            case platform::bs::userbutton:
            case platform::bs::pushbox:
            case platform::bs::ownerdraw:
                break;
            default:  // push buttons, and the types 12 to 15
                mode = left ? pad_mode_t::left : right ? pad_mode_t::right : pad_mode_t::centre;
                break;
            }
        } else if (cls == platform::window_class::list_box || cls == platform::window_class::combo_box) {
            mode = pad_mode_t::left;
        }
    } else if (style & platform::ws::caption) {
        mode = pad_mode_t::left;
    }
    if (!mode) {
        window->set_text(x);
    } else {
        // The copy lets callers pass an earlier result of PadControlText, whose buffer the next
        // call clears.
        const std::u16string copy(x);
        window->set_text(PadControlText(copy.c_str(), *mode));
    }
    return true;
}

}  // namespace UiText
