/*
 * Gives the scenario code its menu tests, the load replay record and the variable viewer, and puts
 * the records of the scenario units back to their start. The menu tests ask the services anew on
 * each call; the two records are function statics, made on first use.
 */
#include "adv/scenario_joins.h"


#include "adv/adv_entry.h"
#include "adv/adv_runtime.h"
#include "adv/links.h"
#include "adv/scene_objects.h"
#include "adv/variable_viewer.h"
#include "app/input_devices.h"
#include "app/modal_dialog.h"
#include "app/neighbour_services.h"
#include "app/settings.h"
#include "app/sound_front.h"
#include "olib/shell_services.h"
#include "olib/service.h"
#include "platform/input.h"
#include "script/save_slots.h"

namespace adv {

bool PopupMenusAllHidden() { return shell::PopupMenuService->all_hidden(); }
bool SystemMenuOpen() { return shell::SystemMenuService->system_menu_open(); }
bool TopLevelMenuOpen() { return ToplevelMenusService->open_count() != 0; }

// ------------------------------------------------------------ load replay, save image

load_replay_t& LoadReplay() {
    static load_replay_t state;
    return state;
}
// The leading :: picks the global function; without it the call would find this one and recurse
// without end.
void CaptureSavePoint(std::u16string_view title, const char* label, bool argument) {
    ::CaptureSavePoint(title, label, argument);
}

// ------------------------------------------------------------ choices

// ------------------------------------------------------------ variable viewer

variable_viewer_t& VariableViewer() {
    static variable_viewer_t state;
    return state;
}
void OpenVariableViewer() {
    variable_viewer_t& viewer = VariableViewer();
    if (viewer.open) return;
    platform::dialog_t* dialog =
        shell::CreateModelessDialog(variable_viewer_dialog, static_cast<platform::window::window_t*>(MainWindowHandle),
                                    0, VariableViewerProc);
    // The record is filled only once the dialog exists, so a failed attempt leaves it closed and a
    // later call can try again.
    if (!dialog) return;
    viewer.open = true;
    viewer.dialog = dialog;
}
void RefreshVariableViewer() {
    if (platform::dialog_t* dialog = VariableViewer().dialog) dialog->send(platform::dm::user);
}
void CloseVariableViewer() {
    platform::dialog_t* dialog = VariableViewer().dialog;
    // The pointer is copied out and the record cleared before the dialog is destroyed, so code
    // that runs during the destruction already finds no open viewer.
    VariableViewer() = variable_viewer_t{};
    if (dialog) shell::DestroyModelessDialog(dialog);
}

// ------------------------------------------------------------ snapshot, restart

void ResetScenarioJoins() {
    // Replacing the record releases the planes, fonts and textures the windows still hold, so
    // those objects must still be alive here.
    MessageWindows() = message_windows_t{};
    AdvanceModes() = advance_modes_t{};
    ModeIcon().flags = 0;
    TextReveal() = text_reveal_t{};
    GetBacklog().view.reset();
    MessageButtons() = message_buttons_t{};
    Voices() = voices_t{};
    CloseVariableViewer();
    Links() = link_selection_t{};
    LoadReplay() = load_replay_t{};
}

}  // namespace adv
