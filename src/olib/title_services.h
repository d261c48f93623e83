// What the scripts' title functions need of the title screen, which sits
// above the script host and the scenario: its state and process, its item
// sets and extra menu, the title data files, the gallery's seen flags and
// the page table. The menus install the service at start-up; until then the
// null service makes nothing, loads nothing, answers "nothing there" (false,
// 0, -1, no entry) and says in the log once per call that it was reached.
//
// Texts are the scripts' bytes (UTF-8 here), handed on without conversion.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "olib/service.h"

// A gallery name entry: the names of one picture's variants joined by "+",
// kept in a 64-byte record of the name file, so at most 63 bytes before its
// NUL. It has at most 8 names (one flag bit each); the extra menu offers one
// label per name.
inline constexpr std::size_t title_entry_record_size = 64;
inline constexpr std::size_t title_entry_limit = title_entry_record_size - 1;
inline constexpr std::size_t title_entry_names = 8;
inline constexpr char title_name_separator = '+';

// The names of one entry (its first title_entry_limit bytes split at "+"),
// in order; an empty piece is a name too. A ninth name makes the entry
// malformed: tooMany, the first eight kept. The flag searches, the
// completion check, the extra menu and the scripts' gallery calls all split
// entries here.
struct TitleEntryNames {
    std::vector<std::string_view> names;  // views into the entry
    bool tooMany = false;
};
TitleEntryNames SplitTitleEntry(std::string_view entry);

class title_service_t {
public:
    virtual ~title_service_t() = default;

    // --- The title state and its process.
    // A fresh title state with no items; an old title process is released.
    virtual void init() = 0;  // InitTitle
    // Starts the title process on top of the process stack when none runs,
    // then sets "Result" to 0 and moves the pointer onto itself so that a
    // mouse move follows. Without a title state nothing starts (logged); with
    // a process running nothing happens.
    virtual void exec() = 0;  // _ExecTitle
    // The next update of the process captures the title into "BG" and ends
    // it; nothing without a title state.
    virtual void exit() = 0;  // ExitTitle
    // Draws the title and copies the screen into the layer "title"; without
    // a title state nothing (logged).
    virtual void capture() = 0;  // CaptureTitle
    // Hover, pressed, chosen and the two choice indices become -1.
    virtual void init_mouse() = 0;  // InitMouse
    // Wakes a dormant title process (update and draw on) behind an input
    // guard; without a process nothing (logged).
    virtual void active_mouse() = 0;  // ActiveMouse
    // An item set: the items added between begin and end replace the old
    // ones when end comes, so the old page stays up until the new one is
    // complete. Nothing without a title state.
    virtual void begin_items() = 0;  // BeginAddTitleItem
    virtual void end_items() = 0;    // EndAddTitleItem
    // The title process ended and the title state let go, with their
    // pictures: the shell's shutdown calls it before the graphics go.
    virtual void release() = 0;
    // Adds an item from its definition (image) and its name; false without a
    // title state or when the item cannot be made.
    virtual bool add_item(std::string_view image, std::string_view name) = 0;  // _AddTitleItem
    // Opens the extra menu of name entry `entry` with up to eight labels;
    // false when it cannot open (no title, a bad entry, too many names).
    virtual bool me_menu(std::int32_t entry, const std::array<std::string, title_entry_names>& labels) = 0;

    // --- The title data files (data files, id 4). Each gives false, with
    // its log line, when the file cannot be used.
    // The scramble code from the file's first word; kept on failure.
    virtual bool load_scramble_data(std::string_view name) = 0;  // LoadTitleScranbleData
    // The name entries, 64-byte records.
    virtual bool load_name_data(std::string_view name) = 0;  // LoadTitleNameData
    // The balloon texts, 64-byte records; a missing file is fine (true).
    virtual bool load_balloon_data(std::string_view name) = 0;  // LoadTitleBalloonData
    // The page count of each mode; the title mode is -1 afterwards. A file
    // under 4 bytes clears the name entries.
    virtual bool load_page_data(std::string_view name) = 0;  // LoadTitlePageData
    // Reads the flag file (save number 999) and replays its names: false
    // without name entries or scramble code, or for a file in an unknown
    // mode; true with a missing file (every flag clear).
    virtual bool load_flag_data() = 0;  // LoadTitleFlagData

    // --- The gallery's flags: one byte per name entry, bit k for its k-th name.
    // The entry's byte; 0 outside the table (negative indices included).
    virtual std::int32_t flag_byte(std::int32_t entry) = 0;  // GetSave99Flag
    // Inside the table: the byte becomes value's low 8 bits and the flag
    // file is written; outside nothing.
    virtual void set_flag_byte(std::int32_t entry, std::int32_t value) = 0;  // SetSave99Flag
    // Whether the first entry naming the file has its bit set; false for no
    // such entry, an empty name or one beginning with "*".
    virtual bool find_flag(std::string_view name) = 0;  // CheckFlag
    // Marks every name of every entry seen, and writes the file when save is
    // true; false without entries or for a malformed entry.
    virtual bool set_full_comp_flag(bool save) = 0;  // SetFullCompFlag
    // Every name that is not a placeholder is seen.
    virtual bool full_comp_flag() = 0;  // CheckFullCompFlag

    // --- Modes and pages. Pages count from 1; -1 is "none".
    virtual void set_mode(std::int32_t mode) = 0;  // SetTitleMode
    virtual std::int32_t mode() = 0;               // GetTitleMode
    // For a mode that is not negative (the table grows as needed, for the
    // modes a title can have).
    virtual void set_page_count(std::int32_t count) = 0;  // SetTitlePageMax
    virtual void set_page(std::int32_t page) = 0;         // SetTitlePage
    // -1 when the mode is negative or has no page yet.
    virtual std::int32_t page() = 0;  // GetTitlePage
    // One page on (+1) or back (-1), wrapping between 1 and the count; from
    // no page both go to the last page. Nothing without paging.
    virtual void step_page(std::int32_t delta) = 0;  // NextTitlePage, BackTitlePage

    // --- What the scripts' gallery calls read.
    // Name entry `entry` (its "+"-separated names); none outside the table.
    virtual std::optional<std::string> name_entry(std::int32_t entry) = 0;
    // The name entry of the open extra menu; -1 when none.
    virtual std::int32_t me_menu_entry() = 0;
};

class null_title_service_t : public title_service_t {
public:
    void init() override { said("init"); }
    void release() override { said("release"); }
    void exec() override { said("exec"); }
    void exit() override { said("exit"); }
    void capture() override { said("capture"); }
    void init_mouse() override { said("init_mouse"); }
    void active_mouse() override { said("active_mouse"); }
    void begin_items() override { said("begin_items"); }
    void end_items() override { said("end_items"); }
    bool add_item(std::string_view, std::string_view) override { return said("add_item"), false; }
    bool me_menu(std::int32_t, const std::array<std::string, title_entry_names>&) override {
        return said("me_menu"), false;
    }
    bool load_scramble_data(std::string_view) override { return said("load_scramble_data"), false; }
    bool load_name_data(std::string_view) override { return said("load_name_data"), false; }
    bool load_balloon_data(std::string_view) override { return said("load_balloon_data"), false; }
    bool load_page_data(std::string_view) override { return said("load_page_data"), false; }
    bool load_flag_data() override { return said("load_flag_data"), false; }
    std::int32_t flag_byte(std::int32_t) override { return said("flag_byte"), 0; }
    void set_flag_byte(std::int32_t, std::int32_t) override { said("set_flag_byte"); }
    bool find_flag(std::string_view) override { return said("find_flag"), false; }
    bool set_full_comp_flag(bool) override { return said("set_full_comp_flag"), false; }
    bool full_comp_flag() override { return said("full_comp_flag"), false; }
    void set_mode(std::int32_t) override { said("set_mode"); }
    std::int32_t mode() override { return said("mode"), -1; }
    void set_page_count(std::int32_t) override { said("set_page_count"); }
    void set_page(std::int32_t) override { said("set_page"); }
    std::int32_t page() override { return said("page"), -1; }
    void step_page(std::int32_t) override { said("step_page"); }
    std::optional<std::string> name_entry(std::int32_t) override { return said("name_entry"), std::nullopt; }
    std::int32_t me_menu_entry() override { return said("me_menu_entry"), -1; }

private:
    static void said(const char* call) { orvik::service::report_null("title", call); }
};
extern orvik::service::slot_t<title_service_t> TitleService;
