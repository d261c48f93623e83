// The system menus as the shell reaches them: the window commands that save,
// load, return to the title and quit, the system menu's toggle (F6), and the
// questions the window menu asks before it offers them (a message box, the
// system menu, a save or load menu, a quit box open). Main thread only.
#pragma once

#include "app/neighbour_services.h"

namespace menus {

class system_menu_service_t : public shell::null_system_menu_service_t {
public:
    // An in-game message box is on the top-level stack.
    bool message_box_open() override;
    bool save_load_menu_open() override;
    bool system_menu_open() override;
    bool system_menu_available() override;
    // ToggleSystemMenu's answer: true when the menu opened or its episode
    // closed.
    bool toggle_system_menu() override;
    // A window-menu slot command: ExecuteSlotCommand with the mode as its
    // ask and the extra value as its notice.
    void run_slot_command(std::uint32_t command, std::int32_t mode, std::int32_t extra) override;
    // Asks whether to return to the title.
    void return_to_title() override;
    // Asks whether to quit; the box posts the quit message to the main
    // window when the user agrees.
    void request_quit(shell::window_t& window) override;
    // True while the quit question is open, so the window menu greys Exit.
    bool quit_refused() override;
    // The gallery's seen flag of the file; a value other than 0 also
    // writes the flag file when the flag is new.
    void set_me_flag(std::string_view utf8_file, std::int32_t value) override;
};

// Puts the service in the shell's slot, the top-level menus' closing in the
// scenario's reset, and the notice of a script error that stopped the story
// in the script host's failure service.
void InstallSystemMenuService();

}  // namespace menus
