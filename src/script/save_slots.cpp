/*
 * Keeps one save image in memory, writes it to numbered slot files and restores the running game
 * from them. CaptureSavePoint fills the image from the top script frame, the local variables and
 * the unit model; SaveGameData adds the replay block and writes whatever image is held, so a
 * capture or a load has to come first. LoadGameData checks a slot in local objects, then moves it
 * into the shared state and runs its label. An automatic save also becomes the global data file,
 * whose memory variables a load lays over the slot's own.
 */
#include "script/save_slots.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "files/debug_print.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"
#include "olib/unit_model_services.h"
#include "platform/path.h"
#include "platform/text.h"
#include "script/script_call.h"
#include "script/script_host.h"
#include "script/script_vars.h"

namespace {

null_load_replay_service_t null_load_replay;
null_slot_catalogue_service_t null_slot_catalogue;

struct slot_state_t {
    SaveImage image;
    std::int32_t auto_slot = -1;
    // -2 until a load succeeds, -1 once an automatic save has moved on to a new slot, else the
    // slot loaded last. Neither negative value can equal an automatic slot that has been
    // determined.
    std::int32_t last_loaded = -2;
    double load_time = 0.0;
};
slot_state_t& State() {
    static slot_state_t state;
    return state;
}

// Command ids indexed by slot; the two maps below are their inverse.
std::int32_t load_commands[save_slot_count];
std::int32_t save_commands[save_slot_count];
std::map<std::int32_t, std::int32_t> load_map;
std::map<std::int32_t, std::int32_t> save_map;

// One pass over a table of command ids in slot order.
std::map<std::int32_t, std::int32_t> BuildSlotCommandMap(const std::int32_t (&table)[save_slot_count]) {
    std::map<std::int32_t, std::int32_t> map;
    // emplace would keep the first slot of a repeated id, but the ids filled in are consecutive,
    // so each slot gets an entry.
    for (std::int32_t slot = 0; slot < save_slot_count; ++slot) map.emplace(table[slot], slot);
    return map;
}

std::int32_t lookup(const std::map<std::int32_t, std::int32_t>& map, std::int32_t command) {
    // The map is a reference to one of the two globals, so what BuildSlotCommandMaps fills is seen
    // by the find below. With save_map, 40405 gives slot 5 and 40510 is not found, which gives -1.
    if (map.empty()) BuildSlotCommandMaps();
    const auto it = map.find(command);
    return it == map.end() || it->second >= save_slot_count ? -1 : it->second;
}

bool copy_save_file(const std::u16string& from, const std::u16string& to) {
    // With an error code passed in, a file system failure comes back as false instead of an
    // exception, and the caller can fall back to writing the file itself.
    std::error_code ec;
    return std::filesystem::copy_file(platform::path::to_native(from), platform::path::to_native(to),
                                      std::filesystem::copy_options::overwrite_existing, ec) &&
           !ec;
}

// The global data file's image and its variables; false when it is missing,
// unreadable, has no body or no variable block.
bool read_global_data(SaveImage& image, ScriptVarMap& vars) {
    // A file whose body length does not fit can still be read, with an empty body, so the body is
    // tested as well.
    if (!ReadSaveFile(GlobalDataFileName(), save_default_code_page, image) || image.body.empty()) return false;
    return ParseScrBlock(vars, image.body);
}

}  // namespace

orvik::service::slot_t<load_replay_service_t> LoadReplayService("load replay", null_load_replay);
orvik::service::slot_t<slot_catalogue_service_t> SlotCatalogueService("slot catalogue", null_slot_catalogue);

void BuildSlotCommandMaps() {
    for (std::int32_t slot = 0; slot < save_slot_count; ++slot) {
        // Slot 0 gets 40200 and 40400, slot 109 gets 40309 and 40509, so the load and save ranges
        // do not overlap.
        load_commands[slot] = load_command_first + slot;
        save_commands[slot] = save_command_first + slot;
    }
    load_map = BuildSlotCommandMap(load_commands);
    save_map = BuildSlotCommandMap(save_commands);
}

std::int32_t SlotOfLoadCommand(std::int32_t command) { return lookup(load_map, command); }
std::int32_t SlotOfSaveCommand(std::int32_t command) { return lookup(save_map, command); }

std::int32_t SlotFileNumber(std::int32_t slot) { return slot + 1; }

std::u16string SaveFileName(std::int32_t file_number) {
    // A null name becomes the empty path, which LoadGlobalGameData tests for before it looks for
    // the file.
    const char16_t* name = CreateUserFileName(UserFileNames, 1, file_number);
    return name ? std::u16string(name) : std::u16string();
}

SaveImage& CurrentSaveImage() { return State().image; }
std::int32_t CurrentAutoSaveSlot() { return State().auto_slot; }
std::int32_t LastLoadedSlot() { return State().last_loaded; }
void ResetSaveSlots() { State() = slot_state_t(); }

std::int32_t CaptureSavePoint(std::u16string_view title, const char* label, bool auto_save) {
    slot_state_t& s = State();
    SaveHeader& h = s.image.header;
    h.set_total_size(save_header_size);
    h.set_version(save_version);
    h.set_marker(save_used_marker);
    h.set_program_version(SaveProgramVersion());
    h.set_product_code(save_product_code);
    // An empty title, or one that begins with '*', leaves the title the header already had from
    // the last save point or load.
    if (!title.empty() && title.front() != u'*') h.set_title(title);
    const ScriptHost* host = GetScriptHost();
    const ScriptFrame* top = host && !host->frames.empty() ? &host->frames.back() : nullptr;
    h.set_script_name(top ? std::u16string_view(top->script_name) : std::u16string_view());
    // A label given by the caller wins; without one the top frame's label is stored, and without a
    // frame the empty text.
    h.set_label(label && *label ? std::string_view(label) : top ? std::string_view(top->label) : std::string_view());

    s.image.body.clear();
    s.image.body.reserve(save_body_reserve);
    // The variable block has to come first: its size word is how a load finds where the unit block
    // starts.
    AppendScrBlock(s.image.body, ScriptLocalVars());
    if (!orvik::Data::capture_units(s.image.body)) return save_result::capture_failed;
    if (!auto_save) return save_result::saved;

    InitAutoSaveSlot();
    // A save point reached less than a second after loading the current automatic slot writes that
    // same slot again. Otherwise each load that runs straight into a save point would use up
    // another slot.
    if (s.last_loaded == s.auto_slot && GetTimeSeconds() - s.load_time < 1.0)
        return SaveGameData(save_command_first + s.auto_slot, false);
    s.last_loaded = -1;
    // The slots are used in a ring: 105 is followed by 106, and 109 by 100, because 110 is not an
    // automatic slot.
    s.auto_slot = IsAutoSlot(s.auto_slot + 1) ? s.auto_slot + 1 : auto_slot_first;
    return SaveGameData(save_command_first + s.auto_slot, false);
}

void InitAutoSaveSlot() {
    slot_state_t& s = State();
    if (s.auto_slot >= 0) return;
    s.auto_slot = auto_slot_last;
    slot_catalogue_service_t& catalogue = *SlotCatalogueService;
    catalogue.ensure_loaded();
    bool any = false;
    std::uint64_t latest = 0;
    for (std::int32_t slot = auto_slot_first; slot <= auto_slot_last; ++slot) {
        if (!catalogue.slot_used(slot)) continue;
        const std::uint64_t time = catalogue.slot_file_time(slot);
        // With >= the highest-numbered of several equally new slots wins this pass; the next pass
        // may choose a lower one.
        if (!any || time >= latest) {
            any = true;
            latest = time;
            s.auto_slot = slot;
        }
    }
    if (!any) return;
    // Of several slots written at the same latest time, the current one is
    // the last of the run that starts the list before an older slot.
    for (std::int32_t slot = auto_slot_first; slot <= auto_slot_last; ++slot) {
        // Say 100, 101, 102 and 109 share the latest time and 103 is older: the first pass ends on
        // 109, this one stops at 103 with 102, and the next save takes 103. If the first used slot
        // is older, the loop stops at once and the first pass stands. Unused slots do not end the
        // run.
        if (!catalogue.slot_used(slot)) continue;
        if (catalogue.slot_file_time(slot) != latest) break;
        s.auto_slot = slot;
    }
}

std::int32_t SaveGameData(std::int32_t save_command, bool overwrite) {
    const std::int32_t slot = SlotOfSaveCommand(save_command);
    if (slot < 0) return save_result::no_slot;
    slot_catalogue_service_t& catalogue = *SlotCatalogueService;
    const bool automatic = IsAutoSlot(slot);
    // A catalogue not read yet would call every slot free.
    catalogue.ensure_loaded();
    // An automatic slot is replaced without asking; a user slot in use needs overwrite.
    if (!overwrite && !automatic && catalogue.slot_used(slot)) return save_result::slot_in_use;

    slot_state_t& s = State();
    // Built when writing, not when capturing, so that it covers the pages and choices that came
    // after the save point.
    s.image.replay = BuildReplayBlock(LoadReplayService->replay_record());
    if (!WriteSaveFile(SlotFileName(slot), s.image)) {
        // The catalogue and the global data file keep describing what is on
        // disk: a slot that was not written is reported, not recorded.
        DebugPrintf("%s:%s: error. %s game data(%zu) save error.", "saveload", "SaveGameData",
                    automatic ? "Auto" : "Normal", static_cast<std::size_t>(SlotFileNumber(slot)));
        return save_result::write_failed;
    }
    if (automatic) {
        // The slot file just written is copied; the image is serialised a second time only when
        // the copy fails. If both fail, that is logged and the slot still counts as saved.
        if (!copy_save_file(SlotFileName(slot), GlobalDataFileName()) && !WriteSaveFile(GlobalDataFileName(), s.image))
            DebugPrintf("%s:%s: error. Global game data(%d) save error.", "saveload", "SaveGameData",
                        global_data_file_number);
        // The old picture goes now because its replacement waits for the next snapshot. While a
        // replay runs, none is queued.
        catalogue.delete_thumbnail(slot);
        if (!LoadReplayService->replay_running()) catalogue.queue_thumbnail(slot);
    } else {
        catalogue.write_thumbnail(slot);
    }
    catalogue.update_entry(slot, s.image.header);
    return save_result::saved;
}

std::int32_t LoadGameData(std::int32_t load_command) {
    const std::int32_t slot = SlotOfLoadCommand(load_command);
    if (slot < 0) return load_result::no_slot;
    // The whole slot is read and checked before the running game is
    // touched: a damaged slot is refused, says why, and leaves the game going
    // on as it was. Only a restore that fails after the reset answers
    // restore_failed: the game it was part of is gone by then.
    const auto refuse = [](const char* why, std::int32_t result) {
        DebugPrintf("%s:%s: error. %s", "saveload", "LoadGameData", why);
        return result;
    };
    SaveImage image;
    std::string fault;
    if (!ReadWholeSaveFile(SlotFileName(slot), save_default_code_page, image, fault))
        return refuse(fault.c_str(), load_result::bad_file);
    ScriptVarMap vars;
    // An empty body skips the variable and unit steps here and below, and the label is still run.
    if (!image.body.empty() && !ParseScrBlock(vars, image.body)) {
        // A narrow pattern: its %S takes the wide text.
        DebugPrintf("%S:%s: error. Script::SetData", u"script", "LoadScriptData");
        DebugPrintf("%s:%s: error. LoadScriptData", "saveload", "LoadGameData");
        return load_result::bad_file;
    }
    // The block size is limited to the body, so units cannot lie beyond units_end.
    const std::uint8_t* units = image.body.data() + ScrBlockSize(image.body);
    const std::uint8_t* units_end = image.body.data() + image.body.size();
    if (!image.body.empty() && !orvik::Data::check_units(units, units_end))
        return refuse("The unit tree does not hold every unit, the party and the money.", load_result::bad_file);

    slot_state_t& s = State();
    // The unit pointers lead into the local image's body. They are carried over the move as an
    // offset and built again from the vector that now owns the bytes.
    const std::size_t units_at = static_cast<std::size_t>(units - image.body.data());
    s.image = std::move(image);
    units = s.image.body.data() + units_at;
    units_end = s.image.body.data() + s.image.body.size();
    load_replay_service_t& scenario = *LoadReplayService;
    scenario.reset_runtime();
    if (!s.image.body.empty()) {
        ScriptLocalVars() = std::move(vars);
        scenario.restore_after_load();
        // The unit model reports an unreadable tree by an exception; it
        // goes no further than here (the load menu's script called us).
        // The tree was checked above, so neither is expected.
        try {
            if (!orvik::Data::restore_units(units, units_end)) return load_result::restore_failed;
        } catch (const std::exception& e) {
            DebugPrintf("%s:%s: error. %s", "saveload", "LoadGameData", e.what());
            return load_result::restore_failed;
        }
    }
    // Must follow the slot's variables, so that memory variables take the global file's values and
    // not those of the time of saving. When the file cannot be read, the slot's values stay.
    LoadGlobalGameData();

    const std::u16string path = ScriptFileName(platform::text::utf8_to_utf16(s.image.header.script_name()));
    CreateScriptHost();
    scenario.set_input_baseline();
    // If the label does not run, load_init and the replay are left out, but the answer is still
    // loaded, since the saved state is in place.
    if (ExecScript(GetScriptHost(), path, s.image.header.label())) {
        if (ScriptHost* host = GetScriptHost()) CallScriptFunction(host, "load_init", nullptr, 0, nullptr);
        ReplayRecord record;
        if (!s.image.replay.empty() && ParseReplayBlock(s.image.replay, record)) scenario.start_replay(record);
    }
    s.last_loaded = slot;
    // Taken after the label has been entered; CaptureSavePoint measures its one second from here.
    s.load_time = GetTimeSeconds();
    return load_result::loaded;
}

bool LoadGlobalGameData() {
    const std::u16string path = GlobalDataFileName();
    if (path.empty() || !FileExists(path.c_str())) return false;
    SaveImage image;
    ScriptVarMap vars;
    if (!read_global_data(image, vars)) return false;
    ScriptVarMap& local = ScriptLocalVars();
    for (const std::string& name : MemoryVarNames()) {
        const auto it = vars.find(name);
        // A memory variable the file lacks is set to the default value, even over one that the
        // slot supplied. Nothing is changed before the file has been read whole.
        local[name] = it == vars.end() ? ScriptVarValue() : it->second;
    }
    return true;
}

bool RewriteMemoryVariable(const char* name) {
    SaveImage image;
    ScriptVarMap vars;
    if (!read_global_data(image, vars)) return false;
    const ScriptVarMap& local = ScriptLocalVars();
    const auto take = [&](const std::string& n) {
        const auto it = local.find(n);
        // A variable that is not set locally is written as the default value.
        vars[n] = it == local.end() ? ScriptVarValue() : it->second;
    };
    if (!name) {
        for (const std::string& n : MemoryVarNames()) take(n);
    } else {
        if (!*name) return false;
        take(name);
    }
    const std::size_t size = ScrBlockSize(image.body);
    // The records start at byte 12, after the magic, the word 1 and the size word at byte 8.
    if (vars.empty() || size < 12) return false;

    // Edit the records in place, then append the names the block lacks at
    // its end, ahead of the unit block.
    std::vector<std::uint8_t>& body = image.body;
    std::set<std::string, std::less<>> met;
    std::size_t at = 12;
    while (at < size) {
        const auto nul = std::find(body.begin() + static_cast<std::ptrdiff_t>(at),
                                   body.begin() + static_cast<std::ptrdiff_t>(size), 0);
        const std::size_t name_end = static_cast<std::size_t>(nul - body.begin());
        // A record is a name, its NUL and 8 value bytes: "hp" at 12 has its NUL at 14 and its
        // value at 15 to 22, and the next record starts at 23. Without a NUL, name_end equals size
        // and the test ends the walk before anything beyond the block is touched.
        if (name_end + 1 + 8 > size) break;
        const std::string record(reinterpret_cast<const char*>(&body[at]), name_end - at);
        // Values all have the same width, so replacing one moves nothing. vars also holds the
        // file's own values, so variables not taken over are rewritten unchanged.
        if (const auto it = vars.find(record); it != vars.end())
            std::copy(it->second.bytes.begin(), it->second.bytes.end(), body.begin() + static_cast<std::ptrdiff_t>(name_end + 1));
        met.insert(record);
        at = name_end + 1 + 8;
    }
    std::vector<std::uint8_t> added;
    for (const auto& [n, value] : vars) {
        // Names met are compared whole: a name whose hash matched another's
        // would otherwise never be appended.
        if (met.contains(n)) continue;
        added.insert(added.end(), n.begin(), n.end());
        added.push_back(0);
        added.insert(added.end(), value.bytes.begin(), value.bytes.end());
    }
    // Inserting at size pushes the unit block back whole. The size word has to grow by the same
    // amount, or the unit block would be looked for too early: a block of 23 bytes with "x" added
    // becomes 33.
    body.insert(body.begin() + static_cast<std::ptrdiff_t>(size), added.begin(), added.end());
    const std::uint32_t new_size = static_cast<std::uint32_t>(size + added.size());
    write_u32(body.data() + 8, new_size);
    return WriteSaveFile(GlobalDataFileName(), image);
}
