/*
 * Forwards script calls and the automatic-advance switch to whichever scenario service sits in the
 * slot, and defines the flags shared with the scenario.
 */
#include "olib/scenario_services.h"

#include "olib/file_services.h"

namespace {
null_scenario_service_t null_scenario;
// The data-file table's script entry.
constexpr std::int32_t script_file_id = 6;
}  // namespace

orvik::service::slot_t<scenario_service_t> ScenarioService("scenario", null_scenario);
std::uint8_t CapturedFlag = 0;
scenario_mode_flags_t ScenarioModeFlags;

std::int32_t CallScript(std::u16string_view script_path, std::u16string_view label) {
    // No argument is not the same as an empty one: only a call with an argument is refused for an
    // unknown label.
    return ScenarioService->call_script(script_path, label, std::nullopt);
}

std::int32_t CallScript(std::u16string_view script_path, std::u16string_view label, std::u16string_view argument) {
    return ScenarioService->call_script(script_path, label, argument);
}

std::u16string ScriptFilePath(std::u16string_view script_file) {
    std::u16string path;
    // A failed lookup may leave text in path, so it is cleared to keep the promise of an empty
    // result.
    if (!DataFileService->data_file_name(script_file_id, script_file, path)) path.clear();
    return path;
}

void ToggleAutoMode() { ScenarioService->toggle_auto_mode(); }
