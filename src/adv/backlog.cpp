/*
 * Gathers the page on screen in one open entry, commits it to a bounded deque, and lets complete
 * entries be added beside it. The setters and AddBacklogLine fill the open entry;
 * StartBacklogEntry swaps it into the deque when it has content, then clears it. AddBacklogText
 * uses the same path: it parks the open entry, builds and commits its own in that place, and swaps
 * the parked one back. Pages are named by absolute index, so dropping the oldest does not rename
 * the others.
 */
#include "adv/backlog.h"

#include <algorithm>
#include <utility>

#include "adv/adv_runtime.h"
#include "adv/backlog_view.h"
#include "adv/message_markup.h"
#include "files/debug_print.h"
#include "graphics/d3d_font.h"

namespace adv {

namespace {

constexpr std::size_t reserved_lines = 3;
// A logged entry with more lines than this is condensed.
constexpr std::size_t max_logged_lines = 3;
constexpr std::size_t expand_buffer = 4096;

bool is_hex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A word character as the logged lines' item codes know it.
bool is_word(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

// Every "{...}" of hexadecimal digits only (an icon code such as "{02}", also "{}") removed.
std::u16string remove_icon_codes(std::u16string_view text) {
    // A brace that is not closed, or that holds anything but hexadecimal digits, is copied as text
    // and the scan goes on right after it: "a{02}b" becomes "ab", while "{0g}" stays whole.
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == u'{') {
            std::size_t j = i + 1;
            while (j < text.size() && is_hex(text[j])) ++j;
            if (j < text.size() && text[j] == u'}') {
                i = j + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// CR LF and lone CR become LF; each run between line breaks is a line
// (empty lines vanish). A text without a line break is one line.
std::vector<std::u16string> cut_lines(std::u16string_view text) {
    // This early return also keeps an empty text as one empty line, whereas a text made of line
    // breaks alone gives no line at all.
    if (text.find_first_of(u"\r\n") == std::u16string_view::npos) return {std::u16string(text)};
    std::vector<std::u16string> lines;
    std::u16string line;
    for (char16_t c : text) {
        if (c == u'\r' || c == u'\n') {
            if (!line.empty()) lines.push_back(std::move(line));
            // A moved-from string has an unspecified value, so it is cleared before the next line
            // gathers in it.
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// The item codes that lead a logged line: "&x" or "&-x" (x one word
// character), "*", "@", "+" or "!", repeatedly. The same characters later
// in the line are text ("Hello!" stays as it is).
std::u16string remove_leading_item_codes(std::u16string_view line) {
    // For "*&-a@Hello!" pos goes 1 past the star, 4 past "&-a" and 5 past the "@"; the H then ends
    // the loop and "Hello!" is returned. An "&" with no word character after it also ends the loop
    // and stays in the text.
    std::size_t pos = 0;
    for (;;) {
        const std::u16string_view rest = line.substr(pos);
        if (rest.empty()) break;
        const char16_t c = rest[0];
        if (c == u'*' || c == u'@' || c == u'+' || c == u'!') {
            ++pos;
        } else if (c == u'&') {
            const std::size_t word = rest.size() > 1 && rest[1] == u'-' ? 2 : 1;
            if (word >= rest.size() || !is_word(rest[word])) break;
            pos += word + 1;
        } else {
            break;
        }
    }
    return std::u16string(line.substr(pos));
}

// The number of units the line shows (markup removed), at most 4095.
std::size_t visible_length(const std::u16string& line) {
    char16_t shown[expand_buffer];
    graphics::D3DFont::ExpandText(shown, line.data(), line.data() + line.size());
    return std::char_traits<char16_t>::length(shown);
}

std::u16string join(std::vector<std::u16string>::const_iterator first,
                    std::vector<std::u16string>::const_iterator last) {
    return JoinBacklogLines(std::span<const std::u16string>(first, last));
}

// More than three lines: blank lines go; more than three still are joined
// around the longest line so the view's row stays short.
void condense(std::vector<std::u16string>& lines) {
    if (lines.size() <= max_logged_lines) return;
    // Blank lines go first because that alone may bring the count down to three, and then the
    // remaining lines stay separate.
    std::erase_if(lines, [](const std::u16string& l) { return IsBlankLine(l); });
    if (lines.size() <= max_logged_lines) return;

    std::vector<std::size_t> lengths;
    lengths.reserve(lines.size());
    // Lengths are taken without markup, so a line with long tags does not pass for the longest
    // one.
    for (const auto& l : lines) lengths.push_back(visible_length(l));
    const std::size_t longest = *std::max_element(lengths.begin(), lengths.end());
    // Several lines may share the greatest length, so both the first and the last of them are
    // found; a longest line at either end allows two rows instead of three.
    const std::size_t first_longest = std::size_t(std::find(lengths.begin(), lengths.end(), longest) - lengths.begin());
    const std::size_t last_longest =
        lengths.size() - 1 - std::size_t(std::find(lengths.rbegin(), lengths.rend(), longest) - lengths.rbegin());

    std::vector<std::u16string> out;
    const auto begin = lines.cbegin(), end = lines.cend();
    // Lengths 9, 4, 4, 4 give the first line and the other three joined; 5, 9, 4, 9 give the first
    // three joined and the last line; 4, 6, 9, 5 give the first two joined, the third alone and
    // the fourth. When both ends are longest, the first one wins.
    if (first_longest == 0) {
        out = {lines.front(), join(begin + 1, end)};
    } else if (last_longest == lines.size() - 1) {
        out = {join(begin, end - 1), lines.back()};
    } else {
        const auto f = begin + std::ptrdiff_t(first_longest);
        out = {join(begin, f), *f, join(f + 1, end)};
    }
    lines = std::move(out);
}

// The presence of a voice element counts, even an empty string, so an entry with blank text can
// still be committed.
bool entry_has_content(const BacklogEntry& e) {
    if (!e.voices.empty()) return true;
    return std::any_of(e.lines.begin(), e.lines.end(), [](const std::u16string& l) {
        return l.find_first_not_of(MarkupBlankCharacters()) != std::u16string::npos;
    });
}

// The current message window's font: its text font's record when it has one.
font_record_t current_window_font() {
    const MessageWindowRecord& w = CurrentMessageWindow();
    return w.text_font ? FontRecordOf(*w.text_font) : w.font_record;
}

void dump_entry(const BacklogEntry& e) {
    DebugPrintW(u" name  : %s", e.name.c_str());
    if (!e.face.empty()) DebugPrintW(u" face  : %s", e.face.c_str());
    for (const auto& v : e.voices) DebugPrintW(u" voice : %s", v.c_str());
    for (std::size_t i = 0; i < e.lines.size(); ++i)
        DebugPrintW(i == 0 ? u" msg   : %s" : u"         %s", e.lines[i].c_str());
}

}  // namespace

BacklogEntry::BacklogEntry() {
    font.scale = 1.0f;
    lines.reserve(reserved_lines);
}

MessageBacklog::MessageBacklog() = default;
MessageBacklog::~MessageBacklog() = default;

const BacklogEntry* MessageBacklog::At(std::size_t index) const {
    // The range is checked before the subtraction, which would wrap around for an index below
    // first_index. With first_index 5 and three entries, 5 to 7 are valid.
    if (index < first_index || index >= end_index()) return nullptr;
    return &entries[index - first_index];
}

MessageBacklog& GetBacklog() {
    // Never destroyed: the view it owns holds graphics that must not outlive the device.
    static MessageBacklog* backlog = new MessageBacklog;
    return *backlog;
}

bool IsBacklogShown() {
    // A view that is fading out still exists but has its shown flag cleared, so pages are gathered
    // again during the fade.
    const auto& view = GetBacklog().view;
    return view && view->shown;
}

bool BacklogViewExists() { return GetBacklog().view != nullptr; }

void SetBacklogFace(std::u16string_view face) {
    if (IsBacklogShown()) return;
    GetBacklog().open_entry.face = std::u16string(face);
}

void AddBacklogVoice(std::u16string_view voice) {
    if (IsBacklogShown()) return;
    GetBacklog().open_entry.voices.emplace_back(voice);
}

void AddBacklogLine(std::u16string_view text) {
    auto& lines = GetBacklog().open_entry.lines;
    if (lines.empty() || (!text.empty() && text.front() == u'[')) {
        lines.emplace_back(text);
        return;
    }
    const std::u16string& last = lines.back();
    const std::size_t close = last.rfind(u']');
    // No tag, a tag at the very start, or the reset tag "[]" last: the colour is plain.
    if (close == std::u16string::npos || close == 0 || last[close - 1] == u'[') {
        lines.emplace_back(text);
        return;
    }
    // After "[x]Hi" the line "there" is stored as "[]there"; after "[x]Hi[]" the last bracket
    // closes an empty tag and "there" is stored unchanged.
    lines.push_back(u"[]" + std::u16string(text));
}

void StartBacklogEntry() {
    MessageBacklog& backlog = GetBacklog();
    if (!IsBacklogShown() && !GetSystemFlag(system_flag::disable_record) && entry_has_content(backlog.open_entry)) {
        backlog.entries.emplace_back();
        // The swap hands the gathered strings to the new deque element without copying them and
        // leaves a fresh entry open.
        SwapBacklogEntries(backlog.entries.back(), backlog.open_entry);
        if (backlog.entries.size() > MessageBacklog::max_entries) {
            // The removal and the index step belong together: At subtracts first_index, so one
            // without the other would make every absolute index name a different page.
            backlog.entries.pop_front();
            ++backlog.first_index;
        }
    }
    // Clearing stands outside the condition so that a page that was not committed does not run
    // into the next one.
    ClearBacklogEntry(backlog.open_entry);
}

void AddBacklogText(std::u16string_view text, std::u16string_view name, std::u16string_view voice,
                    std::u16string_view face) {
    MessageBacklog& backlog = GetBacklog();
    // The page being gathered waits here while the open entry is used to build the added one.
    BacklogEntry waiting;
    SwapBacklogEntries(waiting, backlog.open_entry);
    BacklogEntry& e = backlog.open_entry;

    const bool shown = IsBacklogShown();
    if (!shown) {
        e.name = std::u16string(name);
        e.face = std::u16string(face);
    }
    // This call checks for the shown view itself. The element it adds, even when empty, is what
    // makes StartBacklogEntry accept an entry whose text is blank.
    AddBacklogVoice(voice);
    if (!shown) {
        e.font = current_window_font();
        if (text.empty())
            e.lines.emplace_back();
        else
            for (auto& line : cut_lines(remove_icon_codes(text))) e.lines.push_back(std::move(line));
    }

    std::vector<std::u16string> lines;
    lines.reserve(e.lines.size());
    // Codes are removed line by line before condensing, because once lines are joined, a code that
    // led the second line would stand in the middle and no longer be found.
    for (const auto& line : e.lines) lines.push_back(remove_leading_item_codes(line));
    condense(lines);
    e.lines = std::move(lines);

    StartBacklogEntry();
    // StartBacklogEntry has left the open entry cleared, so this swap only puts the waiting page
    // back.
    SwapBacklogEntries(waiting, backlog.open_entry);
}

void ClearBacklogEntry(BacklogEntry& entry) {
    entry.lines.clear();
    // The font is the one of the window that is current at this moment, so the entry depends on
    // when it is cleared.
    entry.font = current_window_font();
    entry.voices.clear();
    entry.face.clear();
    entry.name.clear();
}

void SwapBacklogEntries(BacklogEntry& a, BacklogEntry& b) {
    std::swap(a.name, b.name);
    std::swap(a.face, b.face);
    std::swap(a.voices, b.voices);
    std::swap(a.font, b.font);
    std::swap(a.lines, b.lines);
}

void DumpBacklog() {
    const MessageBacklog& backlog = GetBacklog();
    if (backlog.entries.empty()) {
        DebugPrintW(u"<none>");
        return;
    }
    const auto row_entry = [&](std::size_t row) {
        const std::int32_t index = backlog.view->rows[row];
        return index < 0 ? nullptr : backlog.At(static_cast<std::size_t>(index));
    };
    // The shown test must come first, since row_entry reads the view without a null check. A row
    // of -1 or a dropped page gives null.
    if (IsBacklogShown() && row_entry(std::size_t(backlog_view_rows) - 1)) {
        for (std::size_t row = 0; row < std::size_t(backlog_view_rows) && row_entry(row); ++row) {
            DebugPrintW(u"<back %d>", static_cast<std::int32_t>(row));
            dump_entry(*row_entry(row));
        }
        DebugPrintW(u"<new>");
    }
    dump_entry(backlog.entries.back());
}

}  // namespace adv
