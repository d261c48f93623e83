#include "olib/scenario_services.h"

std::function<std::int32_t(std::u16string_view, std::u16string_view)> CallScriptHook;
std::function<std::u16string(std::u16string_view)> ScriptFilePathHook;
std::uint8_t CapturedFlag = 0;
scenario_mode_flags_t ScenarioModeFlags;
std::function<void()> ToggleAutoModeHook;

std::int32_t CallScript(std::u16string_view script_path, std::u16string_view label) {
    return CallScriptHook ? CallScriptHook(script_path, label) : 0;
}

std::u16string ScriptFilePath(std::u16string_view script_file) {
    return ScriptFilePathHook ? ScriptFilePathHook(script_file) : std::u16string();
}

void ToggleAutoMode() {
    if (ToggleAutoModeHook) ToggleAutoModeHook();
}
