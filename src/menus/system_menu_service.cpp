#include "menus/system_menu_service.h"

#include <memory>
#include <string>

#include "adv/adv_entry.h"
#include "menus/actions.h"
#include "menus/message_box.h"
#include "menus/save_load_menu.h"
#include "menus/system_menu.h"
#include "menus/title_process.h"
#include "menus/toplevel.h"
#include "script/script_call.h"

namespace menus {

namespace {

class toplevel_menus_t final : public adv::toplevel_menus_service_t {
public:
    // The reset's first step: a box whose answer runs the reset has closed
    // already, and with the last menu closed the host has left the process
    // stack, so the reset's release of the processes above the scenario
    // never reaches it.
    void close_all() override { CloseAllToplevelMenus(); }
    bool close_members() override { return CloseToplevelMenus(false); }
    bool open_save_menu(bool from_script, bool allow_switch) override {
        return OpenSaveMenu(from_script, allow_switch);
    }
    bool open_load_menu(bool from_script) override { return OpenLoadMenu(from_script); }
    std::int32_t open_count() override { return static_cast<std::int32_t>(ToplevelMenus().size()); }
};

class script_failures_t final : public script_failure_service_t {
public:
    void story_stopped(const ScriptFailure& failure) override { ShowScriptFailure(failure); }
};

}  // namespace

bool system_menu_service_t::message_box_open() { return IsMessageBoxOpen(); }

bool system_menu_service_t::save_load_menu_open() { return IsSaveLoadMenuOpen(); }

bool system_menu_service_t::system_menu_open() { return IsSystemMenuOpen(); }

bool system_menu_service_t::system_menu_available() { return IsSystemMenuAvailable(); }

bool system_menu_service_t::toggle_system_menu() { return ToggleSystemMenu(); }

void system_menu_service_t::run_slot_command(std::uint32_t command, std::int32_t mode, std::int32_t extra) {
    ExecuteSlotCommand(static_cast<std::int32_t>(command), mode, extra);
}

void system_menu_service_t::return_to_title() { RequestReturnToTitle(); }

// The box posts to the main window, which is the only window that asks.
void system_menu_service_t::request_quit(shell::window_t&) { RequestQuit(); }

bool system_menu_service_t::quit_refused() { return IsQuitBoxOpen(); }

void system_menu_service_t::set_me_flag(std::string_view utf8_file, std::int32_t value) {
    (void)CTitleProcess::SetMeFlag(std::string(utf8_file).c_str(), value != 0);
}

void InstallSystemMenuService() {
    shell::SystemMenuService.install(std::make_shared<system_menu_service_t>());
    adv::ToplevelMenusService.install(std::make_shared<toplevel_menus_t>());
    ScriptFailureService.install(std::make_shared<script_failures_t>());
}

}  // namespace menus
