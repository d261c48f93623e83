// Message pages and save points. The scripts queue the texts of a page into
// the current message window (`_text`), show them and end the page
// (`_page`), and now and then declare a save point (`_save`). A save point
// resets the page counter that the load replay counts up to; the end of a
// page starts the wait for the player, the automatic advance or a timed
// advance, and asks for the save snapshot by the rule that page ends,
// choices and link selections share. Also the window's sprite and frame
// picture (`_frame`), the debug dump of the save header and the stacks
// (Shift+PrintScreen), `_RecordLog` and `_playmovie`. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "script/save_image.h"

namespace adv {

struct save_points_t {
    std::int32_t page_counter = 0;  // pages ended since the last save point
    bool no_label = false;          // the last save point had no label
    bool snapshot_requested = false;
    bool snapshots_suppressed = false;  // `_snapshot_for_save`
    bool last_page_allowed = true;      // the last page allowed save points
    std::u16string snapshot_text;       // texts shown since the last save snapshot
    bool snapshot_restart = false;      // the snapshot was taken: the next text starts the text anew
    std::int32_t page_end_mark = 0;     // 1 once a page ended (voices and backlog input read it)
};
save_points_t& SavePoints();

// The header of the current save point's image: the one the last save
// point (or load) made and a save writes; the dump and `_saved_label` read it.
const SaveHeader& CurrentSaveHeader();

// The title a save point keeps: a leading '*' dropped, at most 63 units.
std::u16string SavePointTitle(std::u16string_view title);

// The save snapshot rule: asks for a snapshot unless the last page refused
// save points while system flag 11 is set, or snapshots are suppressed.
// `_clear` asks by the same rule but leaves the last page's flag as it is.
void ApplySaveSnapshotRule(bool update_last_page = true);

// `_save`: title (a leading '*' dropped, at most 63 characters), label
// (UTF-8; empty: none). Refused with the nest warning inside a called label.
void SetSavePoint(std::u16string_view title, const char* label, bool argument);
// `_page`.
void EndMessagePage(std::int32_t page, bool track, double delay);
// Shows every pending text of the current window in order and empties the list.
void ShowPendingTexts();
// Shows one text in the current window; false (after the "_text" warning) when it cannot be drawn.
bool ShowPendingText(std::u16string_view text);
// `_frame`: the names are UTF-8; nothing unless forced or changed.
void SetMessageFrame(const char* sprite_name, const char* frame_name, bool force);
// Shift+PrintScreen: the save header, the flags, the process and frame
// stacks, the backlog and the open choice, to the debug output.
void DumpSaveHeader();
// `_RecordLog`: one complete backlog entry; each text may be null.
void RecordBacklog(const char* text, const char* name, const char* voice, const char* face);
// `_playmovie`: no movie is played; the face and the scene are cleared. False.
bool PlayMovie(std::u16string_view name);

}  // namespace adv
