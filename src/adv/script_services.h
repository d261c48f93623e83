// Services of the script process: the backlog command the window menu, the
// accelerators and the message box share; the script message box; and,
// kept in the per-user save folder, the read-page marks (which pages of
// which script the reader has seen; they stop skipping at unread text and
// colour read text) and the seen-choice record (which codes were picked at
// which choice of which script); and the in-memory change of one
// character's voice setting made by the settings dialog. Both record files
// are written whole through a temporary file and read whole; a file whose
// counts do not fit its size reads as empty (and is logged). Main thread
// only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/d3d_font.h"

class CMenu;

namespace adv {

// ------------------------------------------------------------ backlog command

// The backlog may be opened: the script process is on top, no top-level,
// system, save or load menu is open, input and logging are not switched
// off (system flags 8 and 5) and the backlog holds a page.
[[nodiscard]] bool CanOpenBacklog();
// The Re-Reading command (F5, window-menu item 41019) and the message box's
// way into the backlog: when the backlog may be opened, the message bar's
// LOG command opens the view at the newest page (view absent or not shown)
// or closes it (shown), with its sound; its answer is the result. False,
// and nothing happens, when the backlog may not be opened (an empty
// backlog among the reasons).
[[nodiscard]] bool ToggleBacklogCommand();

// ------------------------------------------------------------ script message box

// The message box of `_Message`: a popup menu at the screen y, rows of
// trunc(1.2 × the message font height), modal when `modal` is set (a click
// outside it closes it), else disabled (no moves, no highlight); blurred
// while a battle is drawn. The font is the given description or the message
// font, at the message font height. The text is cut at CR, LF and "/" into
// one line each (empty parts skipped): "*" leads a highlighted line
// (0xFF0090FF, not selectable), "+" a centred one, the marker not shown.
// The box takes the focus (the menu focused before becomes its owner and
// gets the focus back when it closes), the wheel and the input devices are
// read afresh, and the lines, each ended by a LF and without "{...}" groups
// (an unclosed "{" drops the rest), go into the backlog as a complete entry
// without name, voice or face. Null, and no backlog entry, when the menu
// could not be opened.
CMenu* ShowScriptMessage(std::int32_t y, std::u16string_view text, bool modal, const graphics::D3DFontDesc* font);
// The box's event handler (codes of popup_event): decide and cancel close
// it; Up or Page Up on the first line, and the wheel turned away from the
// reader (value < 0), open the backlog; Down on the last line and the wheel
// turned toward the reader close it; 20 reads the wheel and the input
// devices afresh. Closing waits (answers 0) while the backlog view is shown
// or the script process's input block runs; otherwise the menu is deleted
// when still listed, the owner (when given and still listed) takes the
// focus again, and the answer is 1. Every other case answers 0.
std::int32_t ScriptMessageEvent(CMenu* menu, std::int32_t code, std::intptr_t value, CMenu* owner);

// ------------------------------------------------------------ read marks

// Bit b of byte k set: page 8k + b of the script has been shown.
struct ReadMarkRecord {
    std::u16string script_name;
    std::vector<std::uint8_t> bits;
};

struct read_mark_state_t {
    std::vector<ReadMarkRecord> records;  // file order, new ones at the end
    bool loaded = false;                  // the file was read (or found missing) once
    bool current_page_unread = false;     // the page just marked had not been read
    bool changed = false;                 // a bit was set since the file was last written
    std::int32_t last_page = -1;
};
read_mark_state_t& ReadMarkState();

// The read-mark file: save number 900 in the user save folder.
std::u16string ReadMarksPath();

// Marks the page of the script (its file-name part, case ignored) as read.
// True when it had not been read before. A negative page gives false. The
// file is read on the first call; when it cannot be read the call gives
// false and the next call tries again. An unread page ends skipping unless
// the setting "MsgSkipUnseen" is on.
[[nodiscard]] bool MarkPageRead(std::u16string_view script, std::int32_t page);
// Empties the records; nothing is current or changed; last page −1.
void ClearReadMarks();
// Writes the read-mark file; true on success (changed is the caller's).
[[nodiscard]] bool SaveReadMarks(std::u16string_view path);

// ------------------------------------------------------------ seen choices

// choices[id]: the codes picked at choice id, in the order first picked.
struct SeenChoiceRecord {
    std::u16string script_name;
    std::vector<std::vector<std::int32_t>> choices;
};

struct seen_choice_state_t {
    std::vector<SeenChoiceRecord> records;
    bool loaded = false;
};
seen_choice_state_t& SeenChoiceState();

// The seen-choice file: save number 901 in the user save folder.
std::u16string SeenChoicesPath();

// Records the code picked at the choice of the script (its file-name part,
// case ignored); the file is written only when the code is new there. A
// negative choice id gives false; so does a file that cannot be read (the
// next call tries again). A failed write is not retried: the pick stays in
// memory.
[[nodiscard]] bool RecordSeenChoice(std::u16string_view script, std::int32_t choice_id, std::int32_t code);
void ClearSeenChoices();
// Replaces the records with the file's; false when it cannot be read. An
// empty or malformed file leaves no records.
[[nodiscard]] bool LoadSeenChoices(std::u16string_view path);
[[nodiscard]] bool SaveSeenChoices(std::u16string_view path);

// ------------------------------------------------------------ voice settings

// The settings dialog's change of a character's voice, in memory only: every
// voice row of the control gets the volume (limited to 0..100), its own
// switch (off when `enabled` is false) and its group's switch as section
// "voice" has it now ("male"/"female", on when missing).
void WriteVoiceSetting(std::int32_t control_id, std::int32_t volume, bool enabled);

}  // namespace adv
