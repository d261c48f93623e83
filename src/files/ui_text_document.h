// The interface text document: the current language's pack, read once, and
// what it does to the window menus and the dialogs. Also the error channel
// through which every interface text error reaches the log, even before the
// log file exists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "files/ui_fonts.h"
#include "platform/dialog_model.h"
#include "platform/format.h"
#include "platform/menu_model.h"

namespace UiText {

// ---- Document

// The root object of the current language's pack, or null when it could not
// be read; read on the first call (from any thread) and never again.
const nlohmann::json* GetDocument();

// Reads "<pack_name>.bin" in the folder and decodes it. Failures are
// reported ("Error: <pack>.bin: ...") and give nothing; so does a root that
// is not an object.
std::optional<nlohmann::json> LoadDocument(const std::filesystem::path& folder, std::u16string_view pack_name);

// ---- Error channel

// Writes the line to the log once the log file's path is fixed (first the
// lines that wait); before that the line waits in the log buffer.
void PostLogLine(std::u16string_view line);
// Writes the waiting lines in their order and empties the buffer.
void flush_log_buffer();
// Whether lines wait in the log buffer.
bool log_lines_waiting();

// A wide pattern (%s wide, %S narrow) formatted into 32768 characters; a
// longer line is cut.
void ReportErrorWV(std::u16string_view format, std::span<const platform::fmt_arg_t> args);
// A narrow pattern (%s narrow UTF-8, %S wide) formatted into 32768 bytes,
// then converted from UTF-8.
void ReportErrorV(std::string_view format, std::span<const platform::fmt_arg_t> args);

template <typename... A>
void ReportErrorW(std::u16string_view format, const A&... a) {
    const platform::fmt_arg_t args[] = {platform::fmt_arg_t(a)..., platform::fmt_arg_t(0)};
    ReportErrorWV(format, std::span<const platform::fmt_arg_t>(args, sizeof...(A)));
}
template <typename... A>
void ReportError(std::string_view format, const A&... a) {
    const platform::fmt_arg_t args[] = {platform::fmt_arg_t(a)..., platform::fmt_arg_t(0)};
    ReportErrorV(format, std::span<const platform::fmt_arg_t>(args, sizeof...(A)));
}

// ---- Menus

// The item that opened a submenu: its menu and position. Empty at the top.
struct menu_parent_t {
    platform::menu_t* menu = nullptr;
    std::uint32_t position = 0;
};

// Applies "menu"/name of the document to the menu and returns the menu.
// Nothing happens without a menu, a name, a document, a "menu" object or
// such a member. The names in use are "151" (the main window's menu bar),
// "152" and "153" (the disguise windows' menus).
platform::menu_t* ApplyMenuTexts(platform::menu_t* menu, const char* name);
platform::menu_t* ApplyMenuTexts(const nlohmann::json* document, platform::menu_t* menu, const char* name);

// One level of the walk over a menu array: pairs of key and value, where a
// positive number is a command id, zero or a negative number the position
// of a submenu (its text, or a nested array for its items), and null the
// item that opened the current submenu.
void ApplyMenuArray(menu_parent_t parent, platform::menu_t* menu, const nlohmann::json& value, const char* name);

// Sets the item's text from a string value (UTF-8). False without a menu,
// for a value that is not a string, when the item does not exist, and for a
// text that does not fit the 4096-unit menu text buffer (it is refused, not
// cut).
bool SetMenuItemText(platform::menu_t* menu, std::uint32_t item, bool by_position, const nlohmann::json& value);

// ---- Dialogs

struct dialog_table_t {
    std::optional<float> point_size;             // "height"
    std::optional<std::u16string> caption;       // "caption"
    std::unordered_map<std::int32_t, std::u16string> texts;  // "table": control id to text
};

// Fills the table from document[section][name] (or, when direct, from the
// id/text pairs stored straight under document[section][name]).
void ReadDialogEntry(dialog_table_t& table, const char* name, const char* section, bool direct);
void ReadDialogEntry(const nlohmann::json* document, dialog_table_t& table, const char* name, const char* section,
                     bool direct);
// The pairs of container[key]: control id (a number), text (a string).
void ReadTextTable(dialog_table_t& table, const nlohmann::json& container, const char* key, const char* section);

// What a localised dialog does when it starts: reads "dialog"/name, gives
// each control its text and the dialog its caption, and returns the dialog
// font description (the dialog box font at the entry's point size) that
// the caller puts on the dialog.
font_desc_t& ApplyDialogTexts(font_desc_t& out, platform::dialog_t* dialog, const char* name);
font_desc_t& ApplyDialogTexts(const nlohmann::json* document, const font_desc_t& dialog_box, font_desc_t& out,
                              platform::dialog_t* dialog, const char* name);

// The dialog box font with lfHeight for the table's point size (9 when it
// has none) at 96 pixels an inch: 9 points give -12.
font_desc_t& FontFromPoints(font_desc_t& out, const dialog_table_t& table);
font_desc_t& FontFromPoints(font_desc_t& out, const dialog_table_t& table, const font_desc_t& dialog_box);

// Sets a window's text, filled with spaces where the control centres or
// aligns its text (buttons, list and combo boxes, captions), so that the
// text keeps its place. False without a window.
bool SetControlText(platform::window_t* window, const char16_t* text);

enum class pad_mode_t { left, right, centre };

// The text filled with spaces for the mode; the result belongs to the
// calling thread and stays valid until its next call.
const char16_t* PadControlText(const char16_t* text, pad_mode_t mode);
// Spaces (U+0020) at the end of the text; length -1 counts to the
// terminator; a null text counts 0.
int CountTrailingSpaces(const char16_t* text, int length);

}  // namespace UiText
