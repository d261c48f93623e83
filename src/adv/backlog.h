// The backlog: the text pages the reader has already seen, kept so the
// backlog view can show them again and replay their voices. While a page is
// on screen its text, speaker name, face and voices gather in the open
// entry; the entry is committed when the window showing it is fully shown.
// Logged lines (`_RecordLog`), the choice menu and the script message box
// add complete entries of their own without disturbing the open one.
// While the view is shown nothing is added and the open entry stays as it
// is. Main thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "adv/message_font.h"

namespace adv {

class BacklogView;  // adv/backlog_view.h

// One page.
struct BacklogEntry {
    std::u16string name;                // speaker, empty when none
    std::u16string face;                // face picture shown with the page, empty when none
    std::vector<std::u16string> voices;  // every voice started for the page, in order; may hold ""
    font_record_t font{};               // the message font the page was shown with
    std::vector<std::u16string> lines;  // the page's text lines with their markup

    // No text, font record zero but for the scale 1.0, room for three lines.
    BacklogEntry();
};

struct MessageBacklog {
    // The oldest pages are dropped beyond this many, so a long session
    // cannot grow the backlog without bound.
    static constexpr std::size_t max_entries = 10000;

    // The open or closing view, null when none.
    std::unique_ptr<BacklogView> view;
    // The committed pages, oldest first.
    std::deque<BacklogEntry> entries;
    // The absolute index of entries.front(): it grows by one for every page
    // dropped, so an absolute index names the same page for good.
    std::size_t first_index = 0;
    // The page being gathered.
    BacklogEntry open_entry;

    MessageBacklog();
    ~MessageBacklog();  // in backlog.cpp, where the view's type is complete

    // One past the newest page's absolute index.
    [[nodiscard]] std::size_t end_index() const { return first_index + entries.size(); }
    // The page at an absolute index; null when it was dropped or is not there yet.
    [[nodiscard]] const BacklogEntry* At(std::size_t index) const;
};

// The one backlog of the program, made on first use; it lives to the end
// of the program, across restarts, returns to the title and loads.
MessageBacklog& GetBacklog();

// The view exists and its shown flag is set.
[[nodiscard]] bool IsBacklogShown();
// The view object exists: shown, or closing under its fade. The text it
// draws then keeps 28 characters a line and leaves the end-of-text marker.
[[nodiscard]] bool BacklogViewExists();

// Unless the view is shown: the open entry's face (empty clears it).
void SetBacklogFace(std::u16string_view face);
// Unless the view is shown: appends the voice to the open entry ("" when none).
void AddBacklogVoice(std::u16string_view voice);
// Appends one text line to the open entry. When the previous line leaves a
// colour open (its last tag is not "[]") and the new line does not start
// with a tag, the line gets a leading "[]" so it starts in the plain colour.
// The caller (the message-window runner) checks the view is not shown.
void AddBacklogLine(std::u16string_view text);
// Commits the open entry when it holds a voice or a non-blank line, unless
// the view is shown or system flag 6 (no recording) is set; the open entry
// is cleared in every case. Beyond max_entries the oldest page is dropped.
void StartBacklogEntry();
// Adds one complete entry without disturbing the open one: icon codes
// ("{02}") are removed, the text is cut into lines at line breaks (empty
// lines vanish; an empty text gives one empty line), leading item codes
// ("&x", "&-x") and "*", "@", "+", "!" that lead a line are removed, and
// more than three lines are condensed to two or three around the longest.
// The entry always carries one voice element (possibly ""). Nothing is
// committed while the view is shown or system flag 6 is set.
void AddBacklogText(std::u16string_view text, std::u16string_view name, std::u16string_view voice,
                    std::u16string_view face);
// Empties the entry for reuse; its font record becomes the current message
// window's (the window's text font's record when it has one).
void ClearBacklogEntry(BacklogEntry& entry);
// Exchanges every field of the two entries.
void SwapBacklogEntries(BacklogEntry& a, BacklogEntry& b);
// The backlog to the debug output: "<none>" when empty; the view's rows when
// all four hold a page, then "<new>"; then the newest page.
void DumpBacklog();

}  // namespace adv
