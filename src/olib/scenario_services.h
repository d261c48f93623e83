// What the engine core needs of the scenario runtime, kept beneath it: the
// script call a battle hands control to, the captured flag, the skip and
// automatic-advance flags. The scenario installs the hooks; an empty hook
// does nothing and reports that nothing started. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Starts the label of a script file; non-zero when the call started.
extern std::function<std::int32_t(std::u16string_view script_path, std::u16string_view label)> CallScriptHook;
std::int32_t CallScript(std::u16string_view script_path, std::u16string_view label);

// The path of a script named by its file (the data-file table's script
// entry). Empty hook: an empty path, which no script call starts from.
extern std::function<std::u16string(std::u16string_view script_file)> ScriptFilePathHook;
std::u16string ScriptFilePath(std::u16string_view script_file);

// Set by a captured battle scene every frame and at its end; the scenario
// reads and clears it.
extern std::uint8_t CapturedFlag;

struct scenario_mode_flags_t {
    std::int32_t skip = 0;
    std::int32_t auto_advance = 0;
};
extern scenario_mode_flags_t ScenarioModeFlags;

// Switches the automatic text advance according to the settings.
extern std::function<void()> ToggleAutoModeHook;
void ToggleAutoMode();
