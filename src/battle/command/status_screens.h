// The read-only screens of the player's phase: the items dropped so far
// (event 116 of the battle menu), the units' status list (event 302 of the
// battle menu, from which the party-order dialog opens) and the commanded
// unit's detailed status (event 302 of the unit menu). None of them
// changes the battle; each ends by going back to the screen that pushed
// it, and what it shows (panels, viewers, markers, ranges, its input node)
// goes with it. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/command/player_phase.h"
#include "data/terrain.h"
#include "olib/update_v2.h"
#include "platform/math.h"
#include "ui/screens/list_state.h"
#include "ui/screens/ui_states.h"

namespace orvik::Logic {
class unit_t;
}

namespace orvik::Battle {

using status_nodes_t = std::vector<std::shared_ptr<const void>>;

// The marker image of a cell by its terrain kind: 451 to 454 for kinds 1
// to 4, 455 for no ground and any other kind.
std::int32_t terrain_marker_id(Info::Terrain::TERRAIN_ID kind);

// The status order of the units' list: smaller first by the unit's team,
// then its side (the two keys the battle's unit order starts with); two
// valets then by the party's valet order (Data::compare_units); any other
// pair by their races' order values, then by their unit keys.
bool status_comes_first(Logic::unit_t& a, Logic::unit_t& b);

// The dropped items (event 116): one row per item of the running battle's
// tally (its category icon, its name, the count), under the headers 105
// and 155; empty without a battle.
class show_dropped_items_state_t : public UI::list_state_t {
public:
    show_dropped_items_state_t(const std::shared_ptr<show_dropped_items_state_t>& self,
                               std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument);
    ~show_dropped_items_state_t() override;

    const status_nodes_t& kept_nodes() const noexcept { return kept_; }

protected:
    // First entry: the centred help panel is kept; the list opens.
    std::int32_t decide_entry(bool resumed, const Any::any_t& argument, std::int32_t& keep_mode) override;
    void fill_columns(widget::Menu::list_columns_t& columns, const Any::any_t& argument) override;
    void fill_list_header(widget::Menu::list_header_t& header, const Any::any_t& argument) override;
    std::int32_t fill_rows(rows_t& rows, const Any::any_t& argument, std::int32_t& cursor) override;
    void menu_built(widget::Menu::list_t& menu) override;
    // Exit: the help panel goes.
    void on_leave_hook(bool paused) override;

private:
    status_nodes_t kept_;
};

// The units on the field (event 302 of the battle menu), in the status
// order, with the status panel of the highlighted unit. Highlighting a row
// shows its unit's terrain marker, walk ranges and the opponents turned
// toward it; leaving the screen turns the camera back to where it looked
// when the screen opened.
class show_status_state_t : public UI::list_state_t {
public:
    show_status_state_t(const std::shared_ptr<show_status_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                        const Any::any_t& argument);
    ~show_status_state_t() override;

    // The highlight of a row: the previous highlight's displays go; with
    // no unit an empty record is published; otherwise the unit is
    // published, its cell marked by its terrain kind, the kind stored as
    // the observables' terrain value, its walk ranges shown and its
    // opponents' abilities shown.
    void highlight_unit(Logic::unit_t* unit);
    // Back to the field: the highlight goes (help text 59 shows), the
    // camera turns to the opening point again and the terrain value is
    // that of the point's cell.
    void show_field_again();

    const status_nodes_t& kept_nodes() const noexcept { return kept_; }
    const status_nodes_t& highlight_nodes() const noexcept { return highlight_nodes_; }
    const std::shared_ptr<platform::math::vector3_t>& focus_snapshot() const noexcept { return focus_; }

protected:
    // Resumed: a new snapshot when none is held, and the list's decide
    // handling. First entry: the snapshot, the karma and round viewers, the
    // centred help and status panels; the list opens on its first row.
    std::int32_t decide_entry(bool resumed, const Any::any_t& argument, std::int32_t& keep_mode) override;
    void menu_rectangle(widget::rect_t& rect) override;
    void fill_columns(widget::Menu::list_columns_t& columns, const Any::any_t& argument) override;
    std::int32_t fill_rows(rows_t& rows, const Any::any_t& argument, std::int32_t& cursor) override;
    void menu_built(widget::Menu::list_t& menu) override;
    void on_leave_hook(bool paused) override;

private:
    status_nodes_t kept_;
    status_nodes_t highlight_nodes_;
    std::shared_ptr<platform::math::vector3_t> focus_;
    std::weak_ptr<show_status_state_t> self_;
};

// The commanded unit's status (event 302 of the unit menu): its walk
// ranges, the status panel, its cell's terrain marker. Any decide or
// cancel input closes it.
class detail_status_state_t : public UI::base_ui_state_t, public has_context_t {
public:
    detail_status_state_t(const std::shared_ptr<detail_status_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                          const Any::any_t& argument);
    ~detail_status_state_t() override;

    // First entry shows what the screen keeps; every entry joins its input
    // node to the current inputter container.
    void on_start(bool resumed, const Any::any_t& argument) override;
    // Exit: the node leaves its container.
    void on_stop(bool paused) override;

    // While the step's input is unconsumed, the first newly pressed of:
    // left mouse button, Enter or the pad's A key code (0xC3), pad button 0
    // (decide sound first); right mouse button, Escape or Backspace, pad
    // button 1. It consumes the input and goes back cancelled.
    void step_input(const inputter::state_t& state);

    const status_nodes_t& kept_nodes() const noexcept { return kept_; }
    bool input_attached() const;

private:
    class input_node_t;

    status_nodes_t kept_;
    std::shared_ptr<input_node_t> input_node_;
    std::weak_ptr<detail_status_state_t> self_;
};

}  // namespace orvik::Battle
