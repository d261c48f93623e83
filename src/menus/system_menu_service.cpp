#include "menus/system_menu_service.h"

#include <algorithm>
#include <memory>

#include "adv/adv_entry.h"
#include "menus/actions.h"
#include "menus/message_box.h"
#include "menus/toplevel.h"
#include "olib/process.h"

namespace menus {

namespace {

class toplevel_menus_t final : public adv::toplevel_menus_service_t {
public:
    void close_all() override {
        CloseAllToplevelMenus();
        // A box whose answer runs the reset (a load, a return to the title)
        // still holds the host while its completion runs. The host belongs
        // to its shared pointers: the reset, which ends the processes above
        // the scenario by their count, must not delete it, so it leaves the
        // stack here and ends when the box lets it go.
        if (const std::shared_ptr<toplevel_t> host = CurrentToplevelHost()) {
            ProcessStackType& stack = ProcessStack();
            stack.erase(std::remove(stack.begin(), stack.end(), static_cast<CProcess*>(host.get())), stack.end());
        }
    }
};

}  // namespace

bool system_menu_service_t::message_box_open() { return IsMessageBoxOpen(); }

void system_menu_service_t::run_slot_command(std::uint32_t command, std::int32_t mode, std::int32_t extra) {
    ExecuteSlotCommand(static_cast<std::int32_t>(command), mode, extra);
}

void system_menu_service_t::return_to_title() { RequestReturnToTitle(); }

// The box posts to the main window, which is the only window that asks.
void system_menu_service_t::request_quit(shell::window_t&) { RequestQuit(); }

bool system_menu_service_t::quit_refused() { return IsQuitBoxOpen(); }

void InstallSystemMenuService() {
    shell::SystemMenuService.install(std::make_shared<system_menu_service_t>());
    adv::ToplevelMenusService.install(std::make_shared<toplevel_menus_t>());
}

}  // namespace menus
