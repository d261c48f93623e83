/*
 * Builds two list screens and one plain screen over the running battle, sharing one scheme for
 * what they display. Each panel, marker or range on show is held as a shared_ptr in a vector of
 * the screen, and clearing that vector on exit lets it go; a pause leaves it in place.
 * Highlighting a row publishes its item or unit through the observables, and the unit list also
 * replaces the field displays of the previous row. The unit list saves the camera's focus point
 * when it opens and uses it when cancelled. The detail screen has no menu, so it takes its closing
 * input through a node of its own.
 */
#include "battle/command/status_screens.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "battle/command/action_lists.h"
#include "battle/command/battle_texts_access.h"
#include "battle/command/grid_input.h"
#include "battle/command/list_rows.h"
#include "battle/command/panel_stacks.h"
#include "battle/command/screen_helpers.h"
#include "battle/command/screen_widgets.h"
#include "battle/command/show_map.h"
#include "battle/command/step_input_node.h"
#include "battle/command/walk_areas.h"
#include "battle/hud/karma_viewers.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/system.h"
#include "data/enum_texts.h"
#include "data/skill_records.h"
#include "data/unit.h"
#include "data/unit_orders.h"
#include "olib/shell_services.h"
#include "ui/observables.h"
#include "ui/screens/choice_state.h"
#include "ui/sound_effect.h"

namespace orvik::Battle {

namespace wm = widget::Menu;

namespace {

// Battle texts of group 0.
constexpr std::int32_t dropped_item_title = 105;
constexpr std::int32_t dropped_count_title = 155;
constexpr std::int32_t field_help = 59;

// The status list's place: its left edge and size in design units.
constexpr float status_list_left = 200.0f;
constexpr float status_list_width = 271.0f;
constexpr float status_list_height = 361.0f;

// The input node's priority, that of the other command screens' nodes.
constexpr std::int32_t status_input_priority = 0;

// The inputs that close the detail status, in the order they are tested.
constexpr int mouse_left = 0, mouse_right = 1;
constexpr std::int32_t key_enter = 0x0D, key_pad_a = 0xC3, key_escape = 0x1B, key_backspace = 0x08;

// Copies the characters out, so a row or header owns its string and does not depend on how long
// the shared text lives.
std::u16string status_screens_text_of(const shared_wstring_t& text) { return std::u16string(text.view()); }

// A null node is dropped, so callers can pass on the result of a viewer call untested and the
// vector holds real nodes alone.
void status_screens_keep(status_nodes_t& nodes, std::shared_ptr<const void> node) {
    if (node) nodes.push_back(std::move(node));
}

// The terrain kind of a cell of the running battle; none without one.
Info::Terrain::TERRAIN_ID terrain_kind_at(Info::Terrain::grid_cell_t cell) {
    system_t* const battle = current_system();
    return battle ? battle->terrain().cell_at(cell) : Info::Terrain::terrain_none;
}

// Stores the kind as the terrain value the status panels read.
void publish_terrain(UI::observables_t* values, Info::Terrain::TERRAIN_ID kind) {
    // Missing or disabled observables make this a no-op, which lets the callers publish without
    // testing first.
    if (values && values->is_enabled()) values->set_value(base_grid_input_state_t::terrain_observable_key, kind);
}

// The unit's key doubles as the character id here, so both must stay in the same number space.
void publish_unit(UI::observables_t* values, const Logic::unit_t& unit) {
    if (values && values->is_enabled()) UI::publish_hot_char_id(*values, static_cast<UI::CHAR_ID>(unit.key()));
}

// The unit's cell marked by its terrain kind, its walk ranges shown.
void show_unit_field(Logic::unit_t& unit, status_nodes_t& nodes) {
    // Marker and ranges go into the same vector, so the caller removes both by clearing it.
    // Without a running battle the kind is terrain_none and the marker falls to the off-field
    // image.
    status_screens_keep(nodes, PreviewDisplays->cell_markers(Logic::cell_list_t{unit.cell()},
                                              terrain_marker_id(terrain_kind_at(unit.cell()))));
    (void)show_walk_areas(walk_areas_of(unit), unit.cell(), nodes);
}

// The list's cancel, while its menu is open; on the battle's bridge with
// the frame's cancel button.
void set_list_cancel(UI::list_state_t& state, wm::list_t& menu, std::function<void(std::int32_t)> action) {
    auto cancel = UI::while_menu_open(state, std::move(action));
    if (state.bridge().is_battle())
        menu.set_cancel_with_button(std::move(cancel));
    else
        menu.set_cancel(std::move(cancel));
}

// The valet a player unit stands for, or null.
const Data::valet_t* persistent_valet(Logic::unit_t& unit) {
    const auto* player = dynamic_cast<const Logic::player_t*>(&unit);
    // Null covers two cases: the unit is no player unit, or it is one whose persistent record is
    // not a valet. status_comes_first relies on this to choose its comparison.
    return player ? dynamic_cast<const Data::valet_t*>(&player->persistent()) : nullptr;
}

// A player unit's own name; the others go by their race's name.
std::u16string unit_name(Logic::unit_t& unit) {
    if (const auto* player = dynamic_cast<const Logic::player_t*>(&unit)) return status_screens_text_of(player->persistent().name());
    return status_screens_text_of(battle_text_third(static_cast<std::int32_t>(unit.race())));
}

}  // namespace

std::int32_t terrain_marker_id(Info::Terrain::TERRAIN_ID kind) {
    switch (kind) {
    case Info::Terrain::terrain_land: return cell_marker::land;
    case Info::Terrain::terrain_water: return cell_marker::water;
    case Info::Terrain::terrain_bridge: return cell_marker::bridge;
    case Info::Terrain::terrain_fly: return cell_marker::fly;
    default: return cell_marker::off_field;
    }
}

// The first key that differs decides and later ones are not looked at. With teams 0 and 1 the
// first unit precedes whatever its side. With team, side and race order equal and keys 12 and 7,
// the result is false and the second unit goes first. The valet order applies only when both are
// valets; one valet against another unit is compared by race order. A unit compared with itself by
// keys gives false, as a sort needs.
bool status_comes_first(Logic::unit_t& a, Logic::unit_t& b) {
    if (a.team() != b.team()) return a.team() < b.team();
    if (a.side() != b.side()) return a.side() < b.side();
    const Data::valet_t* const va = persistent_valet(a);
    const Data::valet_t* const vb = persistent_valet(b);
    if (va && vb) return Data::compare_units(*va, *vb);
    const std::int32_t order_a = a.race_info().order, order_b = b.race_info().order;
    if (order_a != order_b) return order_a < order_b;
    return static_cast<std::int32_t>(a.key()) < static_cast<std::int32_t>(b.key());
}

// --- the dropped items ---------------------------------------------------------------

show_dropped_items_state_t::show_dropped_items_state_t(const std::shared_ptr<show_dropped_items_state_t>& self,
                                                       std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : UI::list_state_t(self, std::move(context), argument) {}

show_dropped_items_state_t::~show_dropped_items_state_t() = default;

std::int32_t show_dropped_items_state_t::decide_entry(bool resumed, const Any::any_t&, std::int32_t&) {
    // Kept on the first entry alone: a pause does not clear kept_, so a resumed screen still holds
    // the panel.
    if (!resumed) status_screens_keep(kept_, get_or_make_help_viewer_center());
    return decision_open_menu;
}

// The column numbers are the cell positions used by fill_rows: 0 the icon, 1 the name, 2 the
// count. Changing one side means changing the other and the header.
void show_dropped_items_state_t::fill_columns(wm::list_columns_t& columns, const Any::any_t&) {
    wm::set_list_column(columns, 0, wm::list_column_t(wm::column_side::left, wm::align::left, 1.0f));
    wm::set_list_column(columns, 1, wm::list_column_t(wm::column_side::left, wm::align::left, 11.0f));
    wm::set_list_column(columns, 2, wm::list_column_t(wm::column_side::right, wm::align::right, 2.0f));
}

// Column 0 gets no title, since it holds just the icon.
void show_dropped_items_state_t::fill_list_header(wm::list_header_t& header, const Any::any_t&) {
    header.set_text(1, status_screens_text_of(battle_text_first(dropped_item_title)));
    header.set_text(2, status_screens_text_of(battle_text_first(dropped_count_title)));
}

std::int32_t show_dropped_items_state_t::fill_rows(rows_t& rows, const Any::any_t&, std::int32_t&) {
    system_t* const battle = current_system();
    if (!battle) return 1;
    // The tally is a hash map: its items are listed by id, so that the
    // list reads the same on every run.
    std::vector<std::pair<gameid::ITEM_ID, std::int32_t>> items(battle->dropped_items().begin(),
                                                                battle->dropped_items().end());
    // The pairs compare by id first, and a map holds each id once, so the count never decides the
    // order.
    std::sort(items.begin(), items.end());
    rows.reserve(items.size() + 1);
    UI::observables_t* const values = observables();
    for (const auto& [item, count] : items) {
        // An item without an info record gets no row, so the list can be shorter than the tally.
        if (!Info::find_iteminf(item)) continue;
        // A plain copy for the row's lambda to capture, because structured bindings cannot be
        // captured before C++20.
        const gameid::ITEM_ID id = item;
        wm::list_texts_t cells{status_screens_text_of(Info::item_icon_tag(id)), status_screens_text_of(battle_text_third(id))};
        widget::set_number_text(cells, 2, count);
        rows.push_back(make_list_row(static_cast<std::int32_t>(id), row_color_usable,
                                     std::vector<std::u16string>(cells.begin(), cells.end()), nullptr,
                                     [values, id](status_nodes_t&) {
                                         // The row holds the raw pointer taken when the rows were
                                         // filled, so the observables must outlive the rows.
                                         // Whether they are enabled is tested anew at each
                                         // highlight.
                                         if (values && values->is_enabled()) UI::publish_hot_item(*values, id);
                                     }));
    }
    return 1;
}

void show_dropped_items_state_t::menu_built(wm::list_t& menu) {
    UI::list_state_t::menu_built(menu);
    set_list_cancel(*this, menu, [this](std::int32_t button) { back_cancelled(UI::device_of_button(button)); });
}

void show_dropped_items_state_t::on_leave_hook(bool paused) {
    UI::list_state_t::on_leave_hook(paused);
    if (!paused) kept_.clear();
}

// --- the units' status list ------------------------------------------------------------

show_status_state_t::show_status_state_t(const std::shared_ptr<show_status_state_t>& self,
                                         std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : UI::list_state_t(self, std::move(context), argument), self_(self) {}

show_status_state_t::~show_status_state_t() = default;

std::int32_t show_status_state_t::decide_entry(bool resumed, const Any::any_t&, std::int32_t&) {
    if (resumed) {
        // The screen was opened without a focus point, or the bridge had none then, so it is asked
        // again. An existing snapshot stays, so returning from a pushed dialog does not replace
        // the opening view with the current one.
        if (!focus_) focus_ = bridge().focus_point();
        return decision_accept;
    }
    // Taken before the menu opens and thus before a row is highlighted, so it is the view the
    // player had on the field. It may be null; menu_built and show_field_again both test for that.
    focus_ = bridge().focus_point();
    status_screens_keep(kept_, UI::KARMA_VIEWER::update_karma_from_variable());
    if (system_t* const battle = current_system())
        status_screens_keep(kept_, UI::TURN_NO_VIEWER::show_turn_number(battle->round_count()));
    status_screens_keep(kept_, get_or_make_help_viewer_center());
    status_screens_keep(kept_, get_or_make_status_viewer_from_right_menu());
    return decision_open_menu;
}

// The top follows the default list, while the other edges are fixed from it and the constants: the
// right edge is 200 + 271 = 471, the bottom 361 below the top.
void show_status_state_t::menu_rectangle(widget::rect_t& rect) {
    const float top = UI::default_list_rect().top;
    rect = widget::rect_t{status_list_left, top, status_list_left + status_list_width, top + status_list_height};
}

void show_status_state_t::fill_columns(wm::list_columns_t& columns, const Any::any_t&) {
    wm::set_list_column(columns, 0, wm::list_column_t(wm::column_side::left, wm::align::left, 1.0f));
    wm::set_list_column(columns, 1, wm::list_column_t(wm::column_side::left, wm::align::left, 11.0f));
    for (std::size_t column = 2; column <= 4; ++column)
        wm::set_list_column(columns, column, wm::list_column_t(wm::column_side::right, wm::align::right, 1.0f));
}

std::int32_t show_status_state_t::fill_rows(rows_t& rows, const Any::any_t&, std::int32_t& cursor) {
    std::vector<Logic::unit_t*> units;
    // The registry may hold null entries and units that are not in the battle; both are left out
    // before the sort, whose comparison dereferences its pointers.
    for (Logic::unit_t* unit : Logic::all_units())
        if (unit && unit_in_battle(*unit)) units.push_back(unit);
    // Stable, so units that compare equal keep their registry order.
    std::stable_sort(units.begin(), units.end(),
                     [](Logic::unit_t* a, Logic::unit_t* b) { return status_comes_first(*a, *b); });
    rows.reserve(units.size() + 1);
    for (Logic::unit_t* unit : units) {
        // Rows hold weak references to both the unit and the screen. A strong one to the screen
        // would let the screen's own rows keep it alive, and one to the unit would prolong its
        // life for a mere list entry.
        const std::weak_ptr<Logic::unit_t> weak = unit->shared_unit();
        const std::weak_ptr<show_status_state_t> screen = self_;
        rows.push_back(make_list_row(static_cast<std::int32_t>(unit->key()), row_color_usable,
                                     {status_screens_text_of(Info::element_icon_tag(unit->race())), unit_name(*unit)}, nullptr,
                                     [screen, weak](status_nodes_t&) {
                                         // If the screen is gone nothing happens; if only the unit
                                         // is gone, highlight_unit gets null and publishes an
                                         // empty record. The temporary shared_ptr from lock lives
                                         // until the call returns, so the raw pointer stays valid
                                         // throughout it.
                                         if (const auto self = screen.lock()) self->highlight_unit(weak.lock().get());
                                     }));
    }
    cursor = 0;
    return 1;
}

void show_status_state_t::menu_built(wm::list_t& menu) {
    UI::list_state_t::menu_built(menu);
    // With no saved view there is nothing to turn back to, so the cancel handling of the base
    // class is left as it is.
    if (!focus_) return;
    // Leaving the list puts the field back as it was when the list opened.
    set_list_cancel(*this, menu, [this](std::int32_t button) {
        show_field_again();
        back_cancelled(UI::device_of_button(button));
    });
}

void show_status_state_t::on_leave_hook(bool paused) {
    UI::list_state_t::on_leave_hook(paused);
    // A pause, as when another screen is pushed on top, keeps the highlight and the panels for the
    // return.
    if (paused) return;
    highlight_nodes_.clear();
    kept_.clear();
}

void show_status_state_t::highlight_unit(Logic::unit_t* unit) {
    // Cleared before anything else, so the old marker and ranges go even when there is no new unit
    // or no battle.
    highlight_nodes_.clear();
    UI::observables_t* const values = observables();
    if (!unit) {
        if (values && values->is_enabled()) values->publish(UI::hot_inf_t());
        return;
    }
    publish_unit(values, *unit);
    // Marker, ranges and terrain need the field. Without a battle the highlight ends with the
    // published unit.
    if (!current_system()) return;
    show_unit_field(*unit, highlight_nodes_);
    publish_terrain(values, terrain_kind_at(unit->cell()));
    // Not stored in highlight_nodes_: these viewers keep themselves, so the next highlight's clear
    // does not remove them.
    show_linked_abilities(*unit);
}

void show_status_state_t::show_field_again() {
    highlight_nodes_.clear();
    UI::observables_t* const values = observables();
    if (values && values->is_enabled()) {
        values->publish(UI::hot_inf_t());
        UI::publish_hot_help(*values, field_help, UI::hot_help_third_text);
    }
    // Without a snapshot the camera stays and the terrain value keeps its last setting; the
    // highlight is already gone by now.
    if (!focus_) return;
    bridge().look_at_position(*focus_, false);
    // The focus point becomes a cell by its offset from the field's origin in cell sizes. Rows
    // grow as z falls, hence the minus: an offset of -2.5 cells in z gives row 2. Flooring matters
    // left of the origin: -0.5 cells in x gives column -1, while a bare cast would round toward
    // zero and report column 0.
    system_t* const battle = current_system();
    if (!battle) return;
    const Info::Terrain::terraininf_t& field = battle->terrain();
    const Info::Terrain::grid_cell_t cell{
        static_cast<std::int32_t>(std::floor((focus_->x - field.origin_x) / Info::Terrain::cell_size)),
        static_cast<std::int32_t>(std::floor(-(focus_->z - field.origin_z) / Info::Terrain::cell_size))};
    publish_terrain(values, field.cell_at(cell));
}

// --- the detailed status --------------------------------------------------------------

class detail_status_state_t::input_node_t final
    : public step_input_node_t<detail_status_state_t, &detail_status_state_t::step_input> {
public:
    using step_input_node_t::step_input_node_t;
};

// The action input in the argument sets up the context that context_unit reads later. self_ is
// weak so that the screen does not own itself; on_start hands it to the input node.
detail_status_state_t::detail_status_state_t(const std::shared_ptr<detail_status_state_t>& self,
                                             std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : UI::base_ui_state_t(self, std::move(context), argument),
      has_context_t(nullptr, UI::any_to_action_input(&argument)),
      self_(self) {}

detail_status_state_t::~detail_status_state_t() {
    // Covers a screen destroyed without an exit through on_stop. After a normal exit the pointer
    // is still set, so detach runs a second time and has to accept that.
    if (input_node_) input_node_->detach();
}

void detail_status_state_t::on_start(bool resumed, const Any::any_t& argument) {
    UI::base_ui_state_t::on_start(resumed, argument);
    if (!resumed) {
        const std::shared_ptr<Logic::unit_t>& unit = context_unit();
        // Without a commanded unit the screen still opens with its panels and can be closed; just
        // the field displays and the published unit are left out.
        if (unit) show_unit_field(*unit, kept_);
        status_screens_keep(kept_, get_or_make_help_viewer_center());
        status_screens_keep(kept_, get_or_make_status_viewer_from_user_menu());
        if (unit) publish_unit(observables(), *unit);
    }
    attach_step_input(input_node_, status_input_priority, self_);
}

void detail_status_state_t::on_stop(bool paused) {
    if (!paused) {
        // A pause skips this, so the node and the displays remain; on_start then runs the attach
        // step again on resume without rebuilding the displays.
        if (input_node_) input_node_->detach();
        kept_.clear();
    }
    UI::base_ui_state_t::on_stop(paused);
}

// Having a node is not enough: the container it was linked to must also still exist.
bool detail_status_state_t::input_attached() const { return input_node_ && !input_node_->link().container.expired(); }

void detail_status_state_t::step_input(const inputter::state_t& state) {
    // True means that nobody has used this step's input yet. The field is written below through a
    // const reference, so it has to be mutable.
    if (!state.input_accepted) return;
    const CDIApplication& in = DIApplication;
    struct choice_t {
        bool pressed;
        bool decide;
        input_info::device device;
    };
    // Order is priority, decides before cancels. If the left button and Escape are both pressed in
    // one step, the first entry wins: the decide sound plays, the device is the mouse and Escape
    // is ignored.
    const choice_t choices[] = {
        {MouseButtonPressed(in, mouse_left), true, input_info::device::mouse},
        {key_pressed(in, key_enter) || key_pressed(in, key_pad_a), true, input_info::device::key},
        {pad_button_pressed(in, 0), true, input_info::device::pad},
        {MouseButtonPressed(in, mouse_right), false, input_info::device::mouse},
        {key_pressed(in, key_escape) || key_pressed(in, key_backspace), false, input_info::device::key},
        {pad_button_pressed(in, 1), false, input_info::device::pad},
    };
    for (const choice_t& choice : choices) {
        if (!choice.pressed) continue;
        // Claimed before going back, so that a handler running later in the same step does not act
        // on the same press.
        state.input_accepted = false;
        request_sound(choice.decide ? UI::sound_request_decide : UI::sound_request_cancel);
        // Decide and cancel both end here, as the screen has nothing to choose; they differ in the
        // sound alone. The device goes along to tell what closed the screen.
        back_cancelled(choice.device);
        return;
    }
}

}  // namespace orvik::Battle
