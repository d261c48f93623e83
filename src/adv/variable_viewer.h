// The variable viewer: a debugging window over the game that lists script
// variables with their values in decimal and hexadecimal and a comment for
// each. The names and comments come from the script folder's
// "_variable.esc"; the script process opens the viewer as a modeless dialog
// (resource 129) when the program runs in a window and the debug word has
// been typed, and refreshes it whenever the values may have changed.
//
// The list file: everything up to a token (split at CR, LF and TAB) equal to
// interface text 224 is skipped. After it, a "/" skips the rest of its line,
// a name (a letter or "_", then letters, digits and "_") is listed, "end"
// ends the list, and the name's comment is the text after the slashes,
// blanks and tabs that follow the name on its own line:
//     Result    // what the last choice answered
// A name whose line has no comment gets an empty one; the comment search
// stops at the name's line end, so a name on the next line is still listed.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialog_model.h"

namespace adv {

inline constexpr std::int32_t variable_viewer_dialog = 129;
inline constexpr std::int32_t variable_list_control = 1202;
// The interface text that marks the start of the list.
inline constexpr std::uint32_t variable_list_marker_text = 224;
inline constexpr std::u16string_view variable_list_file = u"_variable.esc";
inline constexpr std::u16string_view variable_viewer_caption = u"Value List";

// The columns of the list, in order.
enum class variable_column : std::int32_t { number = 0, name = 1, dec = 2, hex = 3, comment = 4 };

struct variable_list_t {
    std::vector<std::u16string> names;
    std::vector<std::u16string> comments;  // one per name; empty when the name has none
};
// Parses the list file's text (see above) after the marker; nothing when
// no token equals the marker.
variable_list_t ParseVariableList(std::u16string_view text, std::u16string_view marker);

// The viewer's dialog procedure: WM_INITDIALOG reads the file and fills the
// list, WM_USER refreshes the Dec and Hex columns from the current values
// (GetScriptVar), WM_SIZE fits the list to the dialog, WM_CLOSE ends the
// dialog and clears the script process's viewer (VariableViewer()),
// WM_DESTROY empties the viewer state.
std::intptr_t VariableViewerProc(platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                                 platform::lparam_t lparam);

// The names the open viewer lists, in file order (empty while none is open).
const std::vector<std::string>& VariableViewerNames();

}  // namespace adv
