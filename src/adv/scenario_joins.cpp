#include "adv/scenario_joins.h"


#include "adv/adv_entry.h"
#include "adv/adv_runtime.h"
#include "adv/links.h"
#include "adv/scene_objects.h"
#include "app/input_devices.h"
#include "app/neighbour_services.h"
#include "app/settings.h"
#include "app/sound_front.h"
#include "olib/shell_services.h"
#include "olib/service.h"
#include "platform/input.h"
#include "script/save_slots.h"

namespace adv {

namespace {

// The unit that will do the work is not in the program yet.
void missing(const char* unit, const char* call) {
    orvik::service::report_null(std::string("scenario ") + unit, call);
}


}  // namespace

bool PopupMenusAllHidden() { return shell::PopupMenuService->all_hidden(); }
bool SystemMenuOpen() { return shell::SystemMenuService->system_menu_open(); }
bool TopLevelMenuOpen() { return ToplevelMenusService->open_count() != 0; }

// ------------------------------------------------------------ load replay, save image

load_replay_t& LoadReplay() {
    static load_replay_t state;
    return state;
}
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
    // The dialog itself is the viewer unit's; until then nothing opens.
    missing("variable viewer", "OpenVariableViewer");
}
void RefreshVariableViewer() { missing("variable viewer", "RefreshVariableViewer"); }

// ------------------------------------------------------------ snapshot, restart

void ResetScenarioJoins() {
    MessageWindows() = message_windows_t{};
    AdvanceModes() = advance_modes_t{};
    ModeIcon().flags = 0;
    TextReveal() = text_reveal_t{};
    GetBacklog().view.reset();
    MessageButtons() = message_buttons_t{};
    Voices() = voices_t{};
    VariableViewer() = variable_viewer_t{};
    Links() = link_selection_t{};
    LoadReplay() = load_replay_t{};
}

}  // namespace adv
