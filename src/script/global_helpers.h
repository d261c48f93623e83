// The hand-written global functions the script host registers beside the
// generated script API: file and folder lists, the text-input dialog,
// argument-list utilities, number tests, splitting a text into bytes or
// grapheme clusters, a text's width in pixels, removing message markup, the
// web links, and the two entry points of the account service with the
// userdata that carries its device-login answer. Script texts are UTF-8.
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/d3d_font.h"
#include "olib/service.h"

struct lua_State;

// The registry metatable of the AuthSource userdata.
inline constexpr const char* auth_source_metatable = "NET2_AuthSource_MetaTable";

// Sets the globals "_find_file", "_find_dir", "_input_text",
// "_inputed_text", "_argc", "_argv", "_reduce", "_nil_coalescing",
// "_remove_no_print_char", "IsFinite", "IsInfinite", "IsNaN",
// "ToCharacterArray", "ToGraphemeArray", "_GetPixelLength",
// "_GetWebSiteInfomations", "NET2_DoSilentLogin", "NET2_ShowDialogLogin", in
// that order, then makes the AuthSource metatable. Leaves the stack as it
// was.
//
// What the scripts see:
// - _find_file([pattern]), _find_dir([pattern]): an array of the names of
//   the visible files (folders) that the last argument (default "*")
//   matches, sorted by name; see FindDataEntries. A last argument that is
//   not a string or a number raises the interpreter's argument error.
// - _input_text(title, text): drops the waiting keyboard messages, polls the
//   input devices once and asks the main window for the text-input dialog
//   (message 1047); a request not yet shown is replaced and never shown.
// - _inputed_text(): takes the last request: 1 or 0 (closed with OK or not)
//   and its text; -2 alone when there is none.
// - _argc(...): the count. _argv(n, ...): the n-th value, counted from the
//   end for a negative n (-1 the last); nil for 0 or out of range.
// - _reduce(n, ...): without the first n values, or for a negative n
//   without the last -n; no arguments raise "There is nothing in the
//   arguments.".
// - _nil_coalescing(...): the first value that is not nil (false counts);
//   "There is no non-nil arguments." when there is none.
// - _remove_no_print_char(text, leading): see RemoveNoPrintChar.
// - IsFinite, IsInfinite, IsNaN (value): false for no argument and for a
//   value that is not a number.
// - ToCharacterArray(text): one string per byte. ToGraphemeArray(text): one
//   string per grapheme cluster. Both empty for an empty or missing text.
// - _GetPixelLength(text[, flags]): the text's drawn width; see
//   ScriptPixelLength.
// - _GetWebSiteInfomations([filter]): an array of {text, link number}.
// - NET2_DoSilentLogin(): the account service's code (40 when it gave
//   none), or 42 and an AuthSource userdata holding a copy of its device
//   authorization.
// - NET2_ShowDialogLogin(source): the code of the device-login dialog for
//   an AuthSource userdata (anything else raises the argument error; one
//   whose collector already ran gives 40).
void RegisterGlobalHelpers(lua_State* L);

// The entries below the program folder that a game pattern finds: the
// folder part (everything before the last separator) goes through the file
// layer's resolver, so an absolute name or ".." finds nothing and nothing
// outside the program folder is listed; the last part is a wildcard ('*'
// any run, '?' one character, letter case ignored). Hidden entries (a name
// beginning with ".") are skipped, and with it "." and "..". Files or
// folders as asked, sorted by name; empty when the folder cannot be listed.
std::vector<std::u16string> FindDataEntries(std::u16string_view pattern, bool folders);

// The text without the colour and empty tags of the message markup: every
// "[...]" and "{...}" with only ASCII letters and digits inside goes; ruby
// groups and other tags stay. With leading, the run of leading codes goes
// first: "*", "@", "+", "!" and "&" followed by an optional "+" or "-" and
// one more character (not a line end).
std::u16string RemoveNoPrintChar(std::u16string_view text, bool leading);

// The font flags of _GetPixelLength: the low four bits choose the font (1
// the message font of the settings, 2 the language's proportional
// interface font, 3 its dialog font, any other its message font); 0x10
// measures with the current choice menu's font when there is one.
namespace pixel_length_flag {
inline constexpr std::int32_t kind_mask = 0xF;
inline constexpr std::int32_t message_setting = 1, interface_proportional = 2, dialog = 3;
inline constexpr std::int32_t choice_menu = 0x10;
}  // namespace pixel_length_flag

// The width in pixels of the text drawn in the font the flags choose: the
// message fonts at 1.1 times the base text height (truncated), the others
// at the base text height. 0 when no font can be made.
std::int32_t ScriptPixelLength(std::u16string_view text, std::int32_t flags);

// What _GetPixelLength needs of the scenario runtime above: its message
// font record (the settings' font) and the current choice menu's font.
// Without the scenario the record is the language's message font and no
// choice menu exists; the log says so once.
class script_font_service_t {
public:
    virtual ~script_font_service_t() = default;
    virtual graphics::D3DFontDesc message_font_record() = 0;
    // The text's width in the font of the choice menu under construction;
    // nothing when there is none or it has no font.
    virtual std::optional<std::int32_t> choice_menu_text_width(std::u16string_view text) = 0;
};
class null_script_font_service_t : public script_font_service_t {
public:
    graphics::D3DFontDesc message_font_record() override;
    std::optional<std::int32_t> choice_menu_text_width(std::u16string_view) override;
};
extern orvik::service::slot_t<script_font_service_t> ScriptFontService;
