// How the application shell reaches the script host: its start-up's last
// step enters the scenario's first label, its frame tick asks whether a
// label runs, and its shutdown ends the host. The shell sits beneath the
// script host, so it calls through the hooks this installs.
#pragma once

#include <string_view>

// Fills the shell's script-host hooks (and the scenario entry, until the
// scenario runtime takes it over). Called once, before the shell starts.
void InstallScriptHostServices();

// Makes the script host when there is none ("_global" runs then) and
// executes the label of the script file in place of the innermost one.
// False when the label cannot be entered (logged).
bool StartScriptHost(std::u16string_view file_name, std::u16string_view label);
