/*
 * Runs a constant table of named steps one after another on the calling thread and stops at the
 * first that throws. Several steps only call an accessor and drop its result, so that the value is
 * first asked for here and not in the middle of later work. The last step gives the engine core
 * its file service, data_files_t, and its text lookup. RunProgramStartup passes the table to
 * RunStartupSteps, which does the reporting and also accepts other lists.
 */
#include "graphics/program_start.h"

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/shell_state.h"
#include "app/sound_front.h"
#include "files/bt_config.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "files/hresult_name.h"
#include "files/language.h"
#include "files/process_locale.h"
#include "files/text_cleanup.h"
#include "files/ui_fonts.h"
#include "files/ui_text_tables.h"
#include "graphics/field_extend.h"
#include "graphics/image_cache.h"
#include "olib/file_services.h"
#include "olib/graphic_state.h"
#include "olib/graphics_services.h"
#include "olib/log_stream.h"
#include "olib/program_globals.h"
#include "olib/puppet.h"
#include "platform/codepage.h"
#include "platform/sysinfo.h"

namespace graphics {

namespace {

void start_log() { orvik::LOG::log(); }

void blend_presets() {
    for (int i = 0; i < orvik::graphic::blend_preset_count; ++i) orvik::graphic::blend_preset(i);
    for (int i = 0; i < orvik::graphic::blend_ex_preset_count; ++i) orvik::graphic::blend_ex_preset(i);
}

void random_seeds() { orvik::globals::DrawRandomSeeds(); }

void tuning_table() { orvik::btConfig::table(); }

void utf8_locale() { INTERNATIONAL::InitUtf8Locale(); }

// The main thread may have picked its code page before the language was
// known; it is found again from the process default at its next use.
void thread_code_page() { platform::codepage::clear_thread_ansi(); }

void process_locale() { INTERNATIONAL::InitProcessLocale(); }

// Loose-file candidates and the archive merge both read the overlay folder,
// so it is set before the shell mounts anything.
void overlay_language() { SetOverlayLanguageFolder(INTERNATIONAL::GetLocalizeInfo().overlay_folder); }

void image_cache() {
    InitImageCacheLimit();
    // When the memory cannot be read, 0 is passed on, which leaves the image cache switched off.
    const auto memory = platform::sysinfo::read_memory();
    ProcessSettings().EnableImageCache = ImageCacheSwitchDefault(memory ? memory->total_phys : 0);
}

void thresholds() {
    orvik::globals::GroundThreshold();
    orvik::globals::TerrainSlopeThreshold();
}

// Built from the screen size configured so far.
void default_field_definition() { InitDefaultFieldDefinition(); }

void palettes() { orvik::globals::InitInterfacePalettes(); }

// The file layer as the engine core reaches it.
class data_files_t final : public data_file_service_t {
public:
    const char* result_name(orvik::graphic::result_t result) override { return Direct3DResultName(result); }
    bool load_named_file(std::u16string_view name, std::vector<std::uint8_t>& data) override {
        // A string view need not end in a terminator, so the name is copied before c_str is used;
        // the other methods here do the same.
        const std::u16string path(name);
        file_data_t file = orvik::load_named_file(path.c_str());
        if (!file) return false;
        // The bytes are copied because the loaded file's buffer belongs to the local file object.
        // On failure the caller's data is left as it was.
        data.assign(file.data.get(), file.data.get() + file.size);
        return true;
    }
    bool data_file_name(std::int32_t table, std::u16string_view name, std::u16string& path) override {
        // Allocated on the heap, as 32768 UTF-16 units take 64 KiB. The caller's path is replaced
        // only when a name was made, and ends at the first terminator.
        std::vector<char16_t> buffer(32768);
        const std::u16string owned(name);
        if (CreateFileNameTo(buffer.data(), buffer.size(), DataFileNames, table, owned.c_str()) < 0) return false;
        path = buffer.data();
        return true;
    }
    bool file_exists(std::u16string_view path) override {
        const std::u16string owned(path);
        return FileExists(owned.c_str());
    }
};

void core_hooks() {
    DataFileService.install(std::make_shared<data_files_t>());
    // The lambda captures nothing and looks the text up at each call, so no text is read during
    // this step.
    TRANS_CODE::SetNameMappingTexts(
        [](unsigned index) { return orvik::UI::get_ui_text(UiText::system_texts, index); });
}

// Array order is run order, so a new step belongs after those whose results it needs. The name is
// what the observer hears and what the log shows on failure.
constexpr startup_step_t steps[] = {
    {"log stream", start_log},
    {"blend presets", blend_presets},
    {"random seeds", random_seeds},
    {"tuning table", tuning_table},
    {"utf-8 locale", utf8_locale},
    {"thread code page", thread_code_page},
    {"process locale", process_locale},
    {"overlay language", overlay_language},
    {"image cache", image_cache},
    {"thresholds", thresholds},
    {"default field definition", default_field_definition},
    {"palettes", palettes},
    {"core hooks", core_hooks},
};

}  // namespace

std::span<const startup_step_t> ProgramStartupSteps() { return steps; }

void RunProgramStartup(const std::function<void(const char* step)>& observer) { RunStartupSteps(steps, observer); }

void RunStartupSteps(std::span<const startup_step_t> list, const std::function<void(const char* step)>& observer) {
    for (const startup_step_t& step : list) {
        // An empty std::function would throw when called, hence the test. The call stands outside
        // the try block, so an exception from the observer itself passes on without a log line.
        if (observer) observer(step.name);
        try {
            step.run();
        } catch (const std::exception& e) {
            orvik::LOG::write_line(program_start_source_path, line_step_failed, orvik::LOG::level_t::error,
                                   std::string("start-up step \"") + step.name + "\" failed: " + e.what());
            // Rethrows the original exception with its type intact, and the remaining steps do not
            // run.
            throw;
        } catch (...) {
            // Reached by thrown values not derived from std::exception; they offer no reason text,
            // so only the step's name is logged.
            orvik::LOG::write_line(program_start_source_path, line_step_failed, orvik::LOG::level_t::error,
                                   std::string("start-up step \"") + step.name + "\" failed");
            throw;
        }
    }
}

std::uint32_t ImageCacheSwitchDefault(std::uint64_t total_physical) {
    // The limit is 1 shifted left by 30, or 1073741824 bytes: exactly that much gives 1, one byte
    // less gives 0.
    return total_physical >= (std::uint64_t{1} << 30) ? 1u : 0u;
}

}  // namespace graphics
