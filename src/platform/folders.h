// The folders the game reads from and writes to: the program folder from the
// executable's own path, and the per-user folders after the XDG rules.
#pragma once

#include <filesystem>

namespace platform::folders {

// The running executable and the folder that holds it.
std::filesystem::path program_path();
std::filesystem::path program_folder();

// $XDG_DATA_HOME or ~/.local/share; $XDG_CONFIG_HOME or ~/.config;
// $XDG_CACHE_HOME or ~/.cache. A relative XDG value is ignored, as the rules say.
// Home is $HOME when absolute, else the user's password entry; with neither
// these are empty rather than relative to the working folder.
std::filesystem::path data_home();
std::filesystem::path config_home();
std::filesystem::path cache_home();

// The game's own per-user folders: writes (log, saves, screenshots) under
// data_home()/halvorine, settings under config_home()/halvorine. Not created here.
std::filesystem::path user_data_folder();
std::filesystem::path settings_folder();

// $TMPDIR or /tmp.
std::filesystem::path temp_folder();

}  // namespace platform::folders
