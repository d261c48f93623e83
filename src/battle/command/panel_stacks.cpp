/*
 * Pairs each panel kind with its stack and leaves the work to a shared lookup. The top_ functions
 * only look, while the get_or_make_ ones fall back to a new panel. Both functions of a kind must
 * name the same stack, or one would miss the panel the other finds.
 */
#include "battle/command/panel_stacks.h"

#include "olib/pre_shared.h"

namespace orvik::Battle {

namespace {

// show applies to a newly made panel only; one found on top is returned as it stands.
template <typename Panel>
std::shared_ptr<Panel> get_or_make(UI::visiblable_t::group_t& stack, bool show) {
    if (auto top = UI::current_in_group<Panel>(stack)) return top;
    auto made = pre_shared::make_shared<Panel>();
    if (show) made->show();
    return made;
}

}  // namespace

std::shared_ptr<UI::help_viewer_for_battle_t> top_help_viewer() {
    return UI::current_in_group<UI::help_viewer_for_battle_t>(UI::help_panel_stack());
}

// Reads the same stack as top_help_viewer, so while one of the two finds its panel the other
// returns null.
std::shared_ptr<UI::help_viewer_center_for_battle_t> top_help_viewer_center() {
    return UI::current_in_group<UI::help_viewer_center_for_battle_t>(UI::help_panel_stack());
}

std::shared_ptr<UI::detail_status_viewer_for_battle_from_user_menu_t> top_status_viewer_from_user_menu() {
    return UI::current_in_group<UI::detail_status_viewer_for_battle_from_user_menu_t>(UI::status_panel_stack());
}

std::shared_ptr<UI::detail_status_viewer_for_battle_from_right_menu_t> top_status_viewer_from_right_menu() {
    return UI::current_in_group<UI::detail_status_viewer_for_battle_from_right_menu_t>(UI::status_panel_stack());
}

std::shared_ptr<UI::help_viewer_for_battle_t> get_or_make_help_viewer() {
    return get_or_make<UI::help_viewer_for_battle_t>(UI::help_panel_stack(), false);
}

std::shared_ptr<UI::help_viewer_center_for_battle_t> get_or_make_help_viewer_center() {
    return get_or_make<UI::help_viewer_center_for_battle_t>(UI::help_panel_stack(), false);
}

std::shared_ptr<UI::detail_status_viewer_for_battle_from_user_menu_t> get_or_make_status_viewer_from_user_menu() {
    return get_or_make<UI::detail_status_viewer_for_battle_from_user_menu_t>(UI::status_panel_stack(), true);
}

std::shared_ptr<UI::detail_status_viewer_for_battle_from_right_menu_t> get_or_make_status_viewer_from_right_menu() {
    return get_or_make<UI::detail_status_viewer_for_battle_from_right_menu_t>(UI::status_panel_stack(), true);
}

}  // namespace orvik::Battle
