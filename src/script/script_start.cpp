#include "script/script_start.h"

#include <string>

#include "app/neighbour_services.h"
#include "app/shell_state.h"
#include "olib/log_stream.h"
#include "platform/menu_model.h"
#include "platform/text.h"
#include "script/save_slots.h"
#include "script/host_battle.h"
#include "script/script_call.h"
#include "script/script_host.h"
#include "script/slot_catalogue.h"

namespace {

// The menu that holds the "Load" and "Save" popups: the File menu of the
// window menu, or of the popup's copy of it in full-screen mode.
platform::menu_t* slot_menu() {
    shell::shell_state_t& s = shell::Shell();
    platform::menu_t* menu = (s.window_mode ? s.window_menu : s.popup_menu).get();
    if (menu && !s.window_mode) menu = menu->sub_menu(0);
    return menu ? menu->sub_menu(0) : nullptr;
}

// The script host as the shell reaches it. The quick save is not kept yet:
// the null service's answer (and its log line) stands for it.
class script_host_t final : public shell::null_script_host_service_t {
public:
    void destroy() override { DestroyScriptHost(); }
    void refresh_save_slots() override { RefreshSaveSlotCatalogue(slot_menu()); }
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
    BuildSlotCommandMaps();
    shell::ScriptHostService.install(std::make_shared<script_host_t>());
    InstallScriptFunctionService();
    InstallSlotCatalogueService();
}

bool StartScriptHost(std::u16string_view file_name, std::u16string_view label) {
    CreateScriptHost();
    ScriptHost* host = GetScriptHost();
    if (!host || file_name.empty()) return false;
    return ExecScript(host, file_name, platform::text::utf16_to_utf8(label));
}
