// The panels the battle screens share, and the two stacks they are shown
// on. A screen asks for the panel of its kind on top of the stack and keeps
// the handle while it shows it; only when the top panel is of another kind
// (or there is none) a new panel is made, which covers the one below it.
// When the last handle of a panel goes, the panel it covered is shown
// again (visiblable_t's group rules). The help panels share the help
// stack; the status panels of the unit menu and of the battle menu's status
// screen share the status stack, as the camp's status panels do.
//
// The help panels are the help panes of ui/screens/help_viewer.h, the
// status panels the detail status viewers of
// ui/screens/detail_status_viewer.h. Main thread only.
#pragma once

#include <memory>

#include "ui/screens/detail_status_viewer.h"
#include "ui/screens/help_viewer.h"
#include "ui/screens/panels.h"
#include "ui/screens/status_viewer.h"

namespace orvik::UI {

// The help pane of the active-skill list, further left, with held counts
// and slot marks.
class help_viewer_for_battle_t final : public help_viewer_t {
public:
    explicit help_viewer_for_battle_t(const std::shared_ptr<help_viewer_for_battle_t>& self)
        : help_viewer_t(self, help_flags_t {1, 1, 1}) {}
};

// The help pane of the status and dropped-item screens, with held counts
// and slot marks.
class help_viewer_center_for_battle_t final : public help_viewer_t {
public:
    explicit help_viewer_center_for_battle_t(const std::shared_ptr<help_viewer_center_for_battle_t>& self)
        : help_viewer_t(self, help_flags_t {0, 1, 1}) {}
};

}  // namespace orvik::UI

namespace orvik::Battle {

// The top panel of each kind's stack when it is of that kind (expired
// entries at either end are dropped on the way); null otherwise. Panels
// below the top are never searched.
std::shared_ptr<UI::help_viewer_for_battle_t> top_help_viewer();
std::shared_ptr<UI::help_viewer_center_for_battle_t> top_help_viewer_center();
std::shared_ptr<UI::detail_status_viewer_for_battle_from_user_menu_t> top_status_viewer_from_user_menu();
std::shared_ptr<UI::detail_status_viewer_for_battle_from_right_menu_t> top_status_viewer_from_right_menu();

// The top panel of the kind, or a new one on top of its stack; a new panel
// is shown at once.
std::shared_ptr<UI::help_viewer_for_battle_t> get_or_make_help_viewer();
std::shared_ptr<UI::help_viewer_center_for_battle_t> get_or_make_help_viewer_center();
std::shared_ptr<UI::detail_status_viewer_for_battle_from_user_menu_t> get_or_make_status_viewer_from_user_menu();
std::shared_ptr<UI::detail_status_viewer_for_battle_from_right_menu_t> get_or_make_status_viewer_from_right_menu();

}  // namespace orvik::Battle
