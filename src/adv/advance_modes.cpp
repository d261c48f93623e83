#include "adv/advance_modes.h"

#include "adv/adv_runtime.h"
#include "adv/scenario_joins.h"
#include "app/settings.h"
#include "graphics/sprite.h"
#include "olib/service.h"

namespace adv {

namespace {

void missing(const char* unit, const char* call) {
    orvik::service::report_null(std::string("scenario ") + unit, call);
}

}  // namespace

// ------------------------------------------------------------ advance modes

advance_modes_t& AdvanceModes() {
    static advance_modes_t state;
    return state;
}

bool SkipRequested() { return GetSystemFlag(system_flag::msg_skip_mode); }
bool AutoModeOn() { return GetSystemFlag(system_flag::msg_auto_mode); }

void ToggleSkipMode() {
    const bool may_start = (ProcessSettings().MsgSkipUnseen != 0 || AdvanceModes().current_text_read) &&
                           PopupMenusAllHidden();
    const bool requested = may_start ? !SkipRequested() : false;
    StoreSystemFlag(system_flag::msg_skip_mode, requested);
    SetAutoModeOff();
    const bool blocked = GetSystemFlag(system_flag::disable_input) || GetSystemFlag(system_flag::disable_skip);
    StoreSystemFlag(system_flag::msg_skip_flag, requested && !blocked);
    UpdateMessageButtons();
    UpdateModeIcon();
}

void SetAutoModeOff() {
    if (!AutoModeOn()) return;
    StoreSystemFlag(system_flag::msg_auto_mode, false);
    auto& modes = AdvanceModes();
    MessageWindows().page_waits = MessageWindows().saved_page_waits;
    if (modes.auto_interval != 0) modes.auto_countdown = 0;
}

void ToggleAutoMode() {
    const bool was_on = AutoModeOn();
    const bool on = PopupMenusAllHidden() ? !was_on : false;
    if (was_on && !on) SetAutoModeOff();
    StoreSystemFlag(system_flag::msg_auto_mode, on);
    StoreSystemFlag(system_flag::msg_skip_mode, false);
    if (on && BacklogView().shown) CloseBacklogView();
    UpdateMessageButtons();
    UpdateModeIcon();
}

void SwitchModesOff() {
    StoreSystemFlag(system_flag::msg_skip_mode, false);
    SetAutoModeOff();
}

mode_icon_t& ModeIcon() {
    static mode_icon_t icon;
    return icon;
}

bool CreateModeIcon() {
    ModeIcon().flags = mode_icon_t::attempted | mode_icon_t::marker_visible;
    missing("mode icon", "CreateModeIcon");
    return true;
}
void DestroyModeIcon() {
    ModeIcon().flags = 0;
    ModeIcon().sprite.reset();
}
void SetModeIconVisible(bool show) {
    if (show) ModeIcon().flags |= mode_icon_t::marker_visible;
    else ModeIcon().flags &= ~mode_icon_t::marker_visible;
}
void ShowModeIconBegin() { missing("mode icon", "ShowModeIconBegin"); }
void ShowModeIconEnd() { missing("mode icon", "ShowModeIconEnd"); }
void DrawModeIcon() { missing("mode icon", "DrawModeIcon"); }
void UpdateModeIcon() { missing("mode icon", "UpdateModeIcon"); }

}  // namespace adv
