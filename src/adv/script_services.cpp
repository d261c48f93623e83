/*
 * Keeps two sets of records per script, the pages already read and the choice codes already
 * picked, and shows script messages as popup menus tied to the backlog. Both sets are loaded from
 * their save files on first use, looked up by bare script name and written back whole through a
 * small writer and reader pair whose layouts must agree. ShowScriptMessage builds a menu whose
 * events come back to ScriptMessageEvent, which closes the box or toggles the backlog. The last
 * function writes a voice control's volume and mute bits into the setting words.
 */
#include "adv/script_services.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "adv/adv_runtime.h"
#include "adv/advance_modes.h"
#include "adv/backlog.h"
#include "adv/choices.h"
#include "adv/message_buttons.h"
#include "adv/message_font.h"
#include "adv/scenario_joins.h"
#include "adv/script_process.h"
#include "adv/text_speed.h"
#include "adv/voices.h"
#include "app/neighbour_services.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "files/binvalue.h"
#include "files/debug_print.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "files/save_file.h"
#include "olib/battle_entry.h"
#include "olib/process.h"
#include "olib/shell_services.h"
#include "ui/menu/popup_menu.h"

namespace adv {

namespace {

// Put into the row's file name pattern, 900 gives save900.dat for the read marks and 901 gives
// save901.dat for the seen choices.
constexpr std::int32_t read_marks_save_number = 900;
constexpr std::int32_t seen_choices_save_number = 901;
constexpr std::int32_t save_file_row = 1;  // "save\save%03d" ".dat"
constexpr std::int32_t bits_per_byte = 8;
constexpr std::int32_t max_voice_volume = 100;

// Folds only A to Z; every other character has to match exactly.
char16_t script_services_fold(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool script_services_same_name(std::u16string_view a, std::u16string_view b) {
    // std::equal walks b for as long as a lasts, so the sizes must be compared first.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return script_services_fold(x) == script_services_fold(y);
           });
}

// The script name without its folder and extension: the records' key.
std::u16string record_key(std::u16string_view script) {
    // "data\Ep01.txt" becomes "Ep01". The folder goes first so that a dot in a folder name is not
    // taken for the extension. Scripts of the same name in different folders share one record.
    const std::size_t slash = script.find_last_of(u"\\/");
    if (slash != std::u16string_view::npos) script.remove_prefix(slash + 1);
    const std::size_t dot = script.rfind(u'.');
    if (dot != std::u16string_view::npos) script = script.substr(0, dot);
    return std::u16string(script);
}

// Returns null when there is no match. The pointer goes into the vector, so adding a record can
// invalidate it.
template <class Record>
Record* find_record(std::vector<Record>& records, std::u16string_view key) {
    const auto it = std::find_if(records.begin(), records.end(),
                                 [&](const Record& r) { return script_services_same_name(r.script_name, key); });
    return it == records.end() ? nullptr : &*it;
}

std::u16string save_path(std::int32_t number) {
    const char16_t* path = CreateUserFileName(UserFileNames, save_file_row, number);
    // An empty string stands for "no path"; both file_exists and writer_t::save turn it down.
    return path ? std::u16string(path) : std::u16string();
}

// ------------------------------------------------------------ the files' layout

class writer_t {
public:
    // Lowest byte first whatever the machine's byte order, as reader_t::u32 expects: 0x01020304 is
    // stored as 04 03 02 01.
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(v >> (8 * i)));
    }
    // UTF-16 units, low byte first, closed by a zero unit. No length is stored, so a name
    // containing a zero unit would end there when read back.
    void name(std::u16string_view s) {
        for (char16_t c : s) bytes.insert(bytes.end(), {std::uint8_t(c & 0xFF), std::uint8_t(c >> 8)});
        bytes.insert(bytes.end(), {0, 0});
    }
    [[nodiscard]] bool save(std::u16string_view path) const {
        return !path.empty() && SaveFile(path, bytes.data(), std::uint32_t(bytes.size()), true) != 0;
    }
    std::vector<std::uint8_t> bytes;
};

// Reads the files' fields; every count is checked against the bytes still
// left before anything is sized from it, so a damaged file cannot ask for
// a huge allocation or read past its end.
class reader_t {
public:
    reader_t(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    [[nodiscard]] bool u32(std::uint32_t& v) {
        if (left() < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(data_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return true;
    }
    // A count of items of at least `item_size` bytes each.
    [[nodiscard]] bool count(std::uint32_t& n, std::size_t item_size) {
        // Reading the number comes first, so left() covers only what follows it. Dividing instead
        // of multiplying keeps a huge count from overflowing: with 100 bytes left and items of 6,
        // at most 16 pass. item_size must not be 0.
        return u32(n) && std::size_t(n) <= left() / item_size;
    }
    [[nodiscard]] bool name(std::u16string& s) {
        s.clear();
        for (;;) {
            // Running out of bytes before the zero unit fails the read, so an unterminated name is
            // not accepted.
            if (left() < 2) return false;
            const char16_t c = char16_t(data_[pos_] | (data_[pos_ + 1] << 8));
            pos_ += 2;
            if (c == 0) return true;
            s += c;
        }
    }
    [[nodiscard]] bool bytes(std::vector<std::uint8_t>& out, std::size_t n) {
        if (left() < n) return false;
        out.assign(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return true;
    }
    [[nodiscard]] std::size_t left() const { return size_ - pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// The smallest stored record: an empty name (its zero) and one count.
constexpr std::size_t min_record_size = 2 + 4;

// The callers treat the failures differently: unreadable means the file gave no data and may be
// tried again, while bad means its contents did not parse and count as empty.
enum class load_t { unreadable, bad, ok };

void log_bad_file(std::u16string_view path) {
    const std::u16string p(path);
    DebugPrintW(u"%s: damaged record file, read as empty", p.c_str());
}

load_t parse_read_marks(const std::uint8_t* data, std::size_t size, std::vector<ReadMarkRecord>& out) {
    reader_t r(data, size);
    std::uint32_t n = 0;
    if (!r.count(n, min_record_size)) return load_t::bad;
    // Filled aside and moved to out only at the end, so a failure halfway leaves no partial list
    // there.
    std::vector<ReadMarkRecord> records(n);
    for (auto& record : records) {
        std::uint32_t m = 0;
        if (!r.name(record.script_name) || !r.count(m, 1) || !r.bytes(record.bits, m)) return load_t::bad;
    }
    out = std::move(records);
    return load_t::ok;
}

load_t parse_seen_choices(const std::uint8_t* data, std::size_t size, std::vector<SeenChoiceRecord>& out) {
    reader_t r(data, size);
    std::uint32_t n = 0;
    if (!r.count(n, min_record_size)) return load_t::bad;
    std::vector<SeenChoiceRecord> records(n);
    for (auto& record : records) {
        std::uint32_t k = 0;
        // Each choice holds at least its own 4-byte code count, which makes 4 the smallest item
        // size for this check.
        if (!r.name(record.script_name) || !r.count(k, 4)) return load_t::bad;
        record.choices.resize(k);
        for (auto& codes : record.choices) {
            std::uint32_t c = 0;
            if (!r.count(c, 4)) return load_t::bad;
            codes.resize(c);
            for (auto& code : codes) {
                std::uint32_t v = 0;
                (void)r.u32(v);  // the count was checked against the bytes left
                code = std::int32_t(v);
            }
        }
    }
    out = std::move(records);
    return load_t::ok;
}

// Reads the file and hands its bytes to parse. On unreadable, out is left as it was, because it is
// cleared only after the load succeeds. An empty file is a valid one without records.
template <class Record, class Parse>
load_t load_records(std::u16string_view path, std::vector<Record>& out, Parse parse) {
    const std::u16string p(path);
    const file_data_t file = orvik::LoadFile(p.c_str());
    if (!file) return load_t::unreadable;
    out.clear();
    if (file.size == 0) return load_t::ok;
    const load_t result = parse(file.data.get(), file.size, out);
    if (result == load_t::bad) {
        out.clear();
        log_bad_file(path);
    }
    return result;
}

// Lets the callers tell a missing file, which simply means no records yet, from one that exists
// but cannot be read.
bool file_exists(const std::u16string& path) { return !path.empty() && FileExists(path.c_str()); }

// ------------------------------------------------------------ the message box

// Row height of the box: this times the message font height, in single
// precision.
constexpr float message_row_factor = 1.2f;
constexpr std::uint32_t highlighted_line_color = 0xFF0090FF;
constexpr std::uint32_t plain_line_color = 0xFFFFFFFF;
// The lines are text, not choices: none of them is highlighted; the
// highlighted ones cannot be selected, the "+" ones are centred.
constexpr std::uint32_t plain_line_flags = popup_item_flag::no_highlight;
constexpr std::uint32_t highlighted_line_flags = popup_item_flag::no_highlight | popup_item_flag::unselectable;
constexpr std::uint32_t centred_line_flags = popup_item_flag::no_highlight | popup_item_flag::centred;
constexpr char16_t highlight_marker = u'*';
constexpr char16_t centre_marker = u'+';

// The press or wheel turn that opened or closed the box is not taken again
// by the script process or the next menu.
void script_services_reset_wheel_and_poll() {
    ScriptRuntime().wheel = DIApplication.wheel_offset;
    DIApplication.Poll(CDIApplication::poll_all);
}

// The text without its "{...}" groups; an unclosed "{" ends the text.
std::u16string without_braced_groups(std::u16string_view text) {
    // "a{b}c{d" gives "ac". Groups do not nest: the first "}" closes, so "{a{b}c}" gives "c}".
    std::u16string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find(u'{', at);
        if (open == std::u16string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, open - at));
        const std::size_t close = text.find(u'}', open + 1);
        if (close == std::u16string_view::npos) break;
        at = close + 1;
    }
    return out;
}

bool close_message_box(CMenu* menu, CMenu* owner) {
    // While the backlog covers the box or input is blocked, the box stays open and the caller
    // reports the event as not taken.
    if (IsBacklogShown() || ScriptRuntime().input_block > 0.0) return false;
    // The registration check guards against deleting a menu that is already gone. After a true
    // result the menu pointer must not be used again.
    if (IsRegisteredPopupMenu(menu)) delete menu;
    if (owner && IsRegisteredPopupMenu(owner)) owner->SetFocus();
    return true;
}

}  // namespace

// ------------------------------------------------------------ backlog command

bool CanOpenBacklog() {
    return CProcess::IsTopNamed("Script") && !TopLevelMenuOpen() && !shell::SystemMenuService->save_load_menu_open() &&
           !GetSystemFlag(system_flag::disable_input) && !GetSystemFlag(system_flag::disable_log) &&
           !GetBacklog().entries.empty();
}

bool ToggleBacklogCommand() {
    // The same conditions gate closing as well as opening; when they fail nothing changes and the
    // result is false.
    if (!CanOpenBacklog()) return false;
    return ExecuteMessageButton(message_button::log, !IsBacklogShown());
}

// ------------------------------------------------------------ script message box

CMenu* ShowScriptMessage(std::int32_t y, std::u16string_view text, bool modal, const graphics::D3DFontDesc* font) {
    const std::int32_t font_height = MessageFontHeightSetting();
    // The fraction is cut, not rounded: a font height of 28 gives 33.6 and so rows of 33.
    const auto row_height = static_cast<std::int32_t>(std::trunc(message_row_factor * static_cast<float>(font_height)));
    // The owner is held with its serial: a menu made later at its address
    // is not given the focus.
    CMenu* owner = CMenu::Focused();
    const std::uint32_t owner_serial = owner ? owner->serial() : 0;
    // The handler outlives this call, so it captures the pointer and serial by value and checks
    // both anew at every event. The registration test comes first, since serial() may only be
    // asked of a menu that still exists.
    auto handler = [owner, owner_serial](CMenu* menu, std::int32_t code, std::intptr_t value, void*) {
        CMenu* live_owner = owner && IsRegisteredPopupMenu(owner) && owner->serial() == owner_serial ? owner : nullptr;
        return ScriptMessageEvent(menu, code, value, live_owner);
    };
    std::uint32_t flags = modal ? popup_flag::modal : popup_flag::disabled;
    if (orvik::Battle::current_battle_core() && orvik::Battle::battle_visible()) flags |= popup_flag::blur;
    auto* made = new CMenu();  // registers itself in the popup-menu list
    CMenu* menu = made->Open(y, row_height, handler, nullptr, flags);
    if (!menu) return nullptr;  // Open deleted it

    // Opening gives the menu the interface font: the box's own is set after.
    graphics::D3DFontDesc description = font ? *font : MessageFontRecord();
    // The height setting also replaces the height of a font passed in, so the text matches the row
    // height computed from it.
    description.font.lfHeight = font_height;
    menu->SetFont(description);

    std::u16string collected;
    std::size_t at = 0;
    // "\r", "\n" and "/" all split lines, so "*A/B" gives a highlighted "A" and a plain "B". The
    // step to end + 1 carries the position past the text's size after the last piece, which ends
    // the loop, also for an empty text.
    while (at <= text.size()) {
        std::size_t end = text.find_first_of(u"\r\n/", at);
        if (end == std::u16string_view::npos) end = text.size();
        std::u16string_view token = text.substr(at, end - at);
        at = end + 1;
        // Drops the empty piece between "\r" and "\n", and with it every blank line. The test runs
        // before the marker is removed, so a lone "*" or "+" still adds an empty row.
        if (token.empty()) continue;
        CMenu::item_t line;
        line.flags = plain_line_flags;
        line.color = plain_line_color;
        if (token.front() == highlight_marker) {
            token.remove_prefix(1);
            line.flags = highlighted_line_flags;
            line.color = highlighted_line_color;
        } else if (token.front() == centre_marker) {
            token.remove_prefix(1);
            line.flags = centred_line_flags;
        }
        line.text = std::u16string(token);
        menu->AddItem(line);
        collected.append(token);
        collected.push_back(u'\n');
    }
    // Laid out only once all the lines are in.
    menu->Layout();

    script_services_reset_wheel_and_poll();
    menu->SetFocus();
    // The backlog receives the lines without markers and braced groups; the menu items above keep
    // their braces.
    AddBacklogText(without_braced_groups(collected), {}, {}, {});
    return menu;
}

// Returns 1 only when the box was closed by this event, and 0 for everything else, including a
// close that was refused.
std::int32_t ScriptMessageEvent(CMenu* menu, std::int32_t code, std::intptr_t value, CMenu* owner) {
    switch (code) {
    case popup_event::decide:
    case popup_event::cancel:
        return close_message_box(menu, owner) ? 1 : 0;
    case popup_event::page_up:
    case popup_event::up:
        // Going up from the first row opens the backlog; from any lower row it does nothing here.
        if (!IsBacklogShown() && value == 0) (void)ToggleBacklogCommand();
        return 0;
    case popup_event::down: {
        // Down closes the box only from the last row: with three items last is 2, so values 0 and
        // 1 are left alone. A null or empty menu gives -1, which any row passes.
        const auto last = static_cast<std::intptr_t>(menu ? menu->items.size() : 0) - 1;
        if (value < last) return 0;
        return close_message_box(menu, owner) ? 1 : 0;
    }
    case popup_event::wheel:
        if (value == 0 || IsBacklogShown()) return 0;
        // A negative turn goes back to the backlog, a positive one closes the box as a decide
        // would.
        if (value < 0) {
            (void)ToggleBacklogCommand();
            return 0;
        }
        return close_message_box(menu, owner) ? 1 : 0;
    case popup_event::destroyed:
        script_services_reset_wheel_and_poll();
        return 0;
    default:
        return 0;
    }
}

// ------------------------------------------------------------ read marks

read_mark_state_t& ReadMarkState() {
    static read_mark_state_t state;
    return state;
}

std::u16string ReadMarksPath() { return save_path(read_marks_save_number); }

// The loaded flag is not touched: once it is set, the next MarkPageRead goes on from the empty
// records instead of reading the file again.
void ClearReadMarks() {
    auto& s = ReadMarkState();
    s.records.clear();
    s.current_page_unread = false;
    s.changed = false;
    s.last_page = -1;
}

// Returns true when the page had not been read before this call, and marks it read. A negative
// page or an unreadable file returns false with nothing recorded.
bool MarkPageRead(std::u16string_view script, std::int32_t page) {
    auto& s = ReadMarkState();
    s.current_page_unread = false;
    if (page < 0) return false;
    if (!s.loaded) {
        ClearReadMarks();
        const std::u16string path = ReadMarksPath();
        // A damaged file reads as empty (logged); only an unreadable one is tried again.
        if (file_exists(path) && load_records(path, s.records, parse_read_marks) == load_t::unreadable) return false;
        // Also set when no file exists, so the disk is not asked again for every page.
        s.loaded = true;
    }
    const std::u16string key = record_key(script);
    // One bit per page, lowest bit first: page 13 lands in byte 1, bit 5, mask 0x20.
    const std::size_t byte = std::size_t(page / bits_per_byte);
    ReadMarkRecord* record = find_record(s.records, key);
    if (!record) record = &s.records.emplace_back(ReadMarkRecord{key, {}});
    // New bytes start at 0, so the pages skipped over count as unread. The array only grows, and
    // marks already set stay.
    if (record->bits.size() < byte + 1) record->bits.resize(byte + 1, 0);

    const std::uint8_t bit = std::uint8_t(1u << (page % bits_per_byte));
    const bool unread = (record->bits[byte] & bit) == 0;
    // Taken from the bit before it is set below; setting it first would make every page look read.
    s.current_page_unread = unread;
    AdvanceModes().current_text_read = !unread;
    // Raised only by a new mark, so rereading old pages leaves it alone. SaveReadMarks writes the
    // records without resetting it.
    if (unread) s.changed = true;
    record->bits[byte] |= bit;

    // Skipping stops at the first unread page unless the reader asked to skip those too.
    if (unread && ProcessSettings().MsgSkipUnseen == 0 && SkipRequested()) ToggleSkipMode();
    s.last_page = page;
    return unread;
}

// Layout: the record count, then for each record its name, its byte count and the bytes
// themselves. parse_read_marks reads the same order, so the two must change together.
bool SaveReadMarks(std::u16string_view path) {
    writer_t w;
    const auto& records = ReadMarkState().records;
    w.u32(std::uint32_t(records.size()));
    for (const auto& record : records) {
        w.name(record.script_name);
        w.u32(std::uint32_t(record.bits.size()));
        w.bytes.insert(w.bytes.end(), record.bits.begin(), record.bits.end());
    }
    return w.save(path);
}

// ------------------------------------------------------------ seen choices

seen_choice_state_t& SeenChoiceState() {
    static seen_choice_state_t state;
    return state;
}

std::u16string SeenChoicesPath() { return save_path(seen_choices_save_number); }

void ClearSeenChoices() { SeenChoiceState().records.clear(); }

// Replaces the records in memory. False means only that the file could not be read; a damaged or
// empty one returns true with no records. The loaded flag is left to RecordSeenChoice.
bool LoadSeenChoices(std::u16string_view path) {
    ClearSeenChoices();
    return load_records(path, SeenChoiceState().records, parse_seen_choices) != load_t::unreadable;
}

// Layout: the record count, then for each record its name and choice count, and for each choice
// its code count and codes. A choice's id is not stored; its position in the list is the id, so
// empty choices must be written too.
bool SaveSeenChoices(std::u16string_view path) {
    writer_t w;
    const auto& records = SeenChoiceState().records;
    w.u32(std::uint32_t(records.size()));
    for (const auto& record : records) {
        w.name(record.script_name);
        w.u32(std::uint32_t(record.choices.size()));
        for (const auto& codes : record.choices) {
            w.u32(std::uint32_t(codes.size()));
            for (const std::int32_t code : codes) w.u32(std::uint32_t(code));
        }
    }
    return w.save(path);
}

// Returns true once the code is on record, whether it was new or already there, and false for a
// negative id or an unreadable file.
bool RecordSeenChoice(std::u16string_view script, std::int32_t choice_id, std::int32_t code) {
    if (choice_id < 0) return false;
    auto& s = SeenChoiceState();
    if (!s.loaded) {
        ClearSeenChoices();
        const std::u16string path = SeenChoicesPath();
        // Giving up here protects the stored picks: the save below writes the whole list, so going
        // on after a failed load would replace the file with this one pick.
        if (file_exists(path) && !LoadSeenChoices(path)) return false;
        s.loaded = true;
    }
    const std::u16string key = record_key(script);
    const std::size_t id = std::size_t(choice_id);
    SeenChoiceRecord* record = find_record(s.records, key);
    if (record && id < record->choices.size()) {
        const auto& codes = record->choices[id];
        // A known pick returns before anything is added, so codes stay unique within a choice and
        // the file is not rewritten.
        if (std::find(codes.begin(), codes.end(), code) != codes.end()) return true;
    }
    if (!record) record = &s.records.emplace_back(SeenChoiceRecord{key, {}});
    // Ids index the list directly: recording id 3 in a new record makes four choices, the first
    // three empty.
    if (record->choices.size() < id + 1) record->choices.resize(id + 1);
    record->choices[id].push_back(code);
    (void)SaveSeenChoices(SeenChoicesPath());  // not retried: the pick stays in memory
    return true;
}

// ------------------------------------------------------------ voice settings

void WriteVoiceSetting(std::int32_t control_id, std::int32_t volume, bool enabled) {
    // Both groups start at 1, so a group counts as on unless the registry read puts a 0 here.
    std::uint32_t male = 1, female = 1;
    (void)RegReadValue(section_voice, u"male", male);
    (void)RegReadValue(section_voice, u"female", female);
    const auto characters = DefaultVoiceCharacters();
    for (std::size_t row = 0; row < characters.size(); ++row) {
        const voice_character_t& c = characters[row];
        // A control id of 0 ends the table.
        if (c.control_id == 0) break;
        // The loop goes on after a match, so every row sharing this control gets the same volume.
        if (c.control_id != control_id) continue;
        std::uint32_t& word = VoiceSetting(static_cast<std::int32_t>(row)).word;
        // Clears only the volume and the two off bits; whatever else the word holds is kept.
        word &= ~(voice_volume_mask | voice_character_off | voice_group_off);
        // The clamp keeps the volume between 0 and 100, so 130 is stored as 100 and a negative
        // value as 0.
        word |= std::uint32_t(std::clamp(volume, 0, max_voice_volume));
        if (!enabled) word |= voice_character_off;
        // The group's mute has its own bit beside the character's, so switching a character on
        // does not lift the mute of its group.
        if ((c.female ? female : male) == 0) word |= voice_group_off;
    }
}

}  // namespace adv
