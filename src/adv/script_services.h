// Services of the script process kept in the per-user save folder: the
// read-page marks (which pages of which script the reader has seen; they
// stop skipping at unread text and colour read text) and the seen-choice
// record (which codes were picked at which choice of which script); and the
// in-memory change of one character's voice setting made by the settings
// dialog. Both record files are written whole through a temporary file and
// read whole; a file whose counts do not fit its size reads as empty (and
// is logged). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace adv {

// ------------------------------------------------------------ backlog command

// The backlog may be opened: the script process is on top, no top-level,
// system, save or load menu is open, input and logging are not switched
// off (system flags 8 and 5) and the backlog holds a page.
[[nodiscard]] bool CanOpenBacklog();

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
