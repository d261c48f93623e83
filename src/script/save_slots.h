// The 110 save slots (100 user slots, 10 automatic ones) and the global data
// file that keeps the memory variables. The current save point is kept as a
// save image in memory; saving writes it, loading reads a slot, checks it
// whole and only then replaces the running game. Slots are named by the
// window menu's command ids. What a save or load needs of the scenario above
// (its page counter and choices, its reset and the replay) comes through
// load_replay_service_t; the catalogue and thumbnails through
// slot_catalogue_service_t. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "olib/service.h"
#include "script/save_image.h"

constexpr std::int32_t save_slot_count = 110;
constexpr std::int32_t user_slot_count = 100;
constexpr std::int32_t auto_slot_first = 100;
constexpr std::int32_t auto_slot_last = 109;
constexpr std::int32_t global_data_file_number = 980;
constexpr std::int32_t load_command_first = 40200;
constexpr std::int32_t save_command_first = 40400;

namespace save_result {
constexpr std::int32_t saved = 0;
constexpr std::int32_t write_failed = 2;
constexpr std::int32_t capture_failed = 3;
constexpr std::int32_t no_slot = 4;
constexpr std::int32_t slot_in_use = 5;
}  // namespace save_result

namespace load_result {
constexpr std::int32_t loaded = 0;
constexpr std::int32_t bad_file = 1;
constexpr std::int32_t restore_failed = 3;
constexpr std::int32_t no_slot = 4;
}  // namespace load_result

inline bool IsAutoSlot(std::int32_t slot) { return slot >= auto_slot_first && slot <= auto_slot_last; }

// The command-id maps, built once: the slot of a load (40200+n) or save
// (40400+n) command id, or -1.
void BuildSlotCommandMaps();
std::int32_t SlotOfLoadCommand(std::int32_t command);
std::int32_t SlotOfSaveCommand(std::int32_t command);

// A slot's file number (slot + 1) and file ("save\saveNNN.dat" in the user's
// save folder); the global data file is number 980.
std::int32_t SlotFileNumber(std::int32_t slot);
std::u16string SaveFileName(std::int32_t file_number);
inline std::u16string SlotFileName(std::int32_t slot) { return SaveFileName(SlotFileNumber(slot)); }
inline std::u16string GlobalDataFileName() { return SaveFileName(global_data_file_number); }

// What the scenario above the script host does for a save and a load. The
// scenario installs it; the null one records an empty replay, resets and
// replays nothing, and says so in the log once.
class load_replay_service_t {
public:
    virtual ~load_replay_service_t() = default;
    // The replay record of the current save point: the pages ended since it
    // (0 when it had a label of its own or page skipping is set) and the
    // choices taken since.
    virtual ReplayRecord replay_record() = 0;
    // Menus closed, voices and sounds stopped, scene objects and message
    // windows cleared.
    virtual void reset_runtime() = 0;
    // After a load's variables are in: the load sound, the system flags, the
    // music stopped and set to restart.
    virtual void restore_after_load() = 0;
    // The input devices' event counter becomes the script process's baseline.
    virtual void set_input_baseline() = 0;
    // Runs the label again silently to the record's page.
    virtual void start_replay(const ReplayRecord& record) = 0;
    virtual bool replay_running() = 0;
};
class null_load_replay_service_t : public load_replay_service_t {
public:
    ReplayRecord replay_record() override { return said("replay_record"), ReplayRecord{}; }
    void reset_runtime() override { said("reset_runtime"); }
    void restore_after_load() override { said("restore_after_load"); }
    void set_input_baseline() override { said("set_input_baseline"); }
    void start_replay(const ReplayRecord&) override { said("start_replay"); }
    bool replay_running() override { return said("replay_running"), false; }

private:
    static void said(const char* call) { orvik::service::report_null("load replay", call); }
};
extern orvik::service::slot_t<load_replay_service_t> LoadReplayService;

// The slot catalogue and its thumbnails. File times are UTC in 100 ns ticks.
// The null one knows no used slot and says so in the log once.
class slot_catalogue_service_t {
public:
    virtual ~slot_catalogue_service_t() = default;
    virtual void ensure_loaded() = 0;
    virtual bool slot_used(std::int32_t slot) = 0;
    virtual std::uint64_t slot_file_time(std::int32_t slot) = 0;
    // After a successful write: the entry takes the header's fields and the
    // present time and is marked used.
    virtual void update_entry(std::int32_t slot, const SaveHeader& header) = 0;
    virtual void delete_thumbnail(std::int32_t slot) = 0;
    // An automatic slot's thumbnail comes from the next snapshot.
    virtual void queue_thumbnail(std::int32_t slot) = 0;
    // A user slot's thumbnail from the current save snapshot, at once.
    virtual void write_thumbnail(std::int32_t slot) = 0;
};
class null_slot_catalogue_service_t : public slot_catalogue_service_t {
public:
    void ensure_loaded() override { said("ensure_loaded"); }
    bool slot_used(std::int32_t) override { return said("slot_used"), false; }
    std::uint64_t slot_file_time(std::int32_t) override { return said("slot_file_time"), 0; }
    void update_entry(std::int32_t, const SaveHeader&) override { said("update_entry"); }
    void delete_thumbnail(std::int32_t) override { said("delete_thumbnail"); }
    void queue_thumbnail(std::int32_t) override { said("queue_thumbnail"); }
    void write_thumbnail(std::int32_t) override { said("write_thumbnail"); }

private:
    static void said(const char* call) { orvik::service::report_null("slot catalogue", call); }
};
extern orvik::service::slot_t<slot_catalogue_service_t> SlotCatalogueService;

// The state of the last save point (or load), which a save writes.
SaveImage& CurrentSaveImage();
// -1 until first determined.
std::int32_t CurrentAutoSaveSlot();
std::int32_t LastLoadedSlot();
// Back to the start: fresh image, no automatic slot, no loaded slot.
void ResetSaveSlots();

// Builds the current image from the save point; with auto_save also writes
// the next automatic slot. A save result.
std::int32_t CaptureSavePoint(std::u16string_view title, const char* label, bool auto_save);
// Determines the current automatic slot once: the newest used automatic slot
// (see the tie rule in the source), or 109 so that the first save takes 100.
void InitAutoSaveSlot();
std::int32_t SaveGameData(std::int32_t save_command, bool overwrite);
std::int32_t LoadGameData(std::int32_t load_command);
bool LoadGlobalGameData();
// name null: every memory variable; else only that one.
bool RewriteMemoryVariable(const char* name);
