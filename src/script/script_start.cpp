#include "script/script_start.h"

#include <string>

#include "app/neighbour_services.h"
#include "platform/text.h"
#include "script/host_battle.h"
#include "script/script_call.h"
#include "script/script_host.h"

namespace {

// The script host as the shell reaches it. Save slots are not kept yet: the
// null service's answers (and its log line) stand for them.
class script_host_t final : public shell::null_script_host_service_t {
public:
    void destroy() override { DestroyScriptHost(); }
    bool has_script_frames() override {
        const ScriptHost* host = GetScriptHost();
        return host && !host->frames.empty();
    }
    bool exec_script_entry(std::u16string_view file_name, std::u16string_view label) override {
        return StartScriptHost(file_name, label);
    }
};

}  // namespace

void InstallScriptHostServices() {
    shell::ScriptHostService.install(std::make_shared<script_host_t>());
    InstallScriptFunctionService();
}

bool StartScriptHost(std::u16string_view file_name, std::u16string_view label) {
    CreateScriptHost();
    ScriptHost* host = GetScriptHost();
    if (!host || file_name.empty()) return false;
    return ExecScript(host, file_name, platform::text::utf16_to_utf8(label));
}
