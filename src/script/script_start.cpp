#include "script/script_start.h"

#include <string>

#include "app/neighbour_services.h"
#include "platform/text.h"
#include "script/script_call.h"
#include "script/script_host.h"

void InstallScriptHostServices() {
    shell::neighbour_services_t& services = shell::Services();
    services.script_host.destroy = DestroyScriptHost;
    services.script_host.has_script_frames = [] {
        const ScriptHost* host = GetScriptHost();
        return host && !host->frames.empty();
    };
    services.scenario.exec_script_entry = [](std::u16string_view file_name, std::u16string_view label) {
        StartScriptHost(file_name, label);
    };
}

bool StartScriptHost(std::u16string_view file_name, std::u16string_view label) {
    CreateScriptHost();
    ScriptHost* host = GetScriptHost();
    if (!host || file_name.empty()) return false;
    return ExecScript(host, file_name, platform::text::utf16_to_utf8(label));
}
