// The base of every player-phase screen that points at grid cells with the
// map cursor (the map browsing state, the move destination choice, the
// target choices after a move). While it is active the state owns a cursor
// context and is its receiver: it tells the HUD what lies under the cursor
// (the highlighted unit or field object, the terrain kind, the markers of a
// unit's valets), shows the terrain overlay and the enemies' ranges when the
// player holds the overlay keys, and lets the player jump the cursor from
// unit to unit (Tab and Shift+Tab, mouse buttons 4 and 5, pad button 3 with
// button 2 held for the other way). What a decision or a cancel on a cell
// does is the deriving state's.
//
// Pausing the state (a screen pushed over it) releases its cursor, so the
// cursor serves the screen on top. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "battle/command/walk_areas.h"
#include "battle/hud/map_cursor.h"
#include "olib/update_v2.h"
#include "ui/screens/ui_states.h"

class CDIApplication;

namespace orvik::Logic {
class unit_t;
class under_t;
}  // namespace orvik::Logic

namespace orvik::Battle {

// How a deriving state prefers one of several units on a cell.
struct pick_rule_t {
    // 0x60: by down state (with 0x40 the lower wins, otherwise the higher);
    // 0x06: by team relative to the context unit (with 0x04 its own team
    // wins, with only 0x02 another team wins).
    std::uint8_t first = 0;
    // 0x30: by the terrain kind of the unit's cell, land lowest, water
    // highest, the other kinds between (with 0x20 the higher wins,
    // otherwise the lower).
    std::uint8_t second = 0;
};

// The unit a cell answers among the units on it (none: null). With a pick
// rule its masks decide first; without one the lower first ordering key of
// the turn order (players before enemies), then the lower down state; last
// the higher charge (negative counted as 0), the earlier unit on a tie.
Logic::unit_t* pick_unit(const std::vector<Logic::unit_t*>& units, const pick_rule_t* rule,
                         const Logic::unit_t* context, const Info::Terrain::terraininf_t* terrain);

// The order of units in unit cycling: the first ordering key of the turn
// order, its second ordering key, race, unit key and address, ascending.
bool compare_target_units(const Logic::unit_t* a, const Logic::unit_t* b);

// The cells of all battle units, sorted by compare_target_units: the order
// of unit cycling.
std::vector<grid_cell_t> all_unit_cells_in_map_order();

// The cycle ring: each cell linked to the next and to the previous one.
struct cycle_ring_t {
    std::map<grid_cell_t, grid_cell_t> next;
    std::map<grid_cell_t, grid_cell_t> previous;
};

// Builds the ring from the cells in cycling order; a repeated cell keeps
// its first place.
cycle_ring_t make_cycle_ring(const std::vector<grid_cell_t>& cells);

// The cell a cycling step from the cell goes to: its linked cell in that
// direction, or, for a cell off the ring, the ring cell nearest to it
// (Euclidean distance; the first in cell order among equally near ones),
// whichever direction was asked. None for an empty ring.
std::optional<grid_cell_t> cycle_target(const cycle_ring_t& ring, grid_cell_t from, bool forward);

// The direction a step's input asks unit cycling for: +1 next, -1
// previous, 0 none. The fifth mouse button newly pressed means next, the
// fourth previous; Tab's repeat trigger means previous with a Shift key
// held, else next; pad button 3's trigger means previous with pad button 2
// held, else next.
std::int32_t cycle_direction(const CDIApplication& input);

class base_grid_input_state_t : public UI::base_ui_state_t, public UI::Cursor::notice_i {
public:
    using nodes_t = display_nodes_t;
    using handles_t = UI::Cursor::handles_t;

    // The input node's place among the battle's input nodes.
    static constexpr std::int32_t input_priority = static_cast<std::int32_t>(0x80000001u);
    // The terrain overlay's alpha.
    static constexpr float terrain_overlay_alpha = 0.333333f;
    // The bridge's observable integer that holds the terrain kind under the
    // cursor.
    static constexpr std::int32_t terrain_observable_key = 12;

    ~base_grid_input_state_t() override;

    // The grid entry: clears the highlighted entry, keeps the HUD following
    // it (made on the first entry, kept until exit), holds the bridge's
    // activity token while active, makes the cursor, drops the cycle ring
    // and attaches the per-step input. Deriving states call it first.
    void on_start(bool resumed, const Any::any_t& argument) override;
    // The grid leave: the display nodes, the cursor, the activity token and
    // the input go; on exit also the highlight subscription.
    void on_stop(bool paused) override;

    // The unit on a cell, null when none (also off the field and once the
    // state has left).
    virtual Logic::unit_t* unit_at(grid_cell_t cell);
    // The field object on a cell, null when none (also off the field and
    // once the state has left); among several, the first registered there
    // (every field object of the logic is a typed one that nothing blocks).
    virtual std::shared_ptr<Logic::under_t> field_object_at(grid_cell_t cell);
    // The cells of unit cycling, in cycling order.
    virtual std::vector<grid_cell_t> cycle_cells() = 0;
    // Moves the cursor to the cell.
    virtual void jump_to(grid_cell_t cell);

    // The cursor now stands on the cell: publishes the terrain kind and the
    // highlighted unit, field object or nothing, and shows the markers of
    // the unit's valets. Deriving states extend it and add their own
    // markers to the handles.
    virtual void on_cursor_notice(grid_cell_t cell, handles_t& handles);

    // The per-step input while the state is active: unit cycling, when the
    // step's input is not consumed yet. Deriving states extend it.
    virtual void input(const inputter::state_t& state);

    // The cursor's receiver.
    void on_cursor(const grid_cell_t& cell, input_info::device device, handles_t& handles) override;
    // The terrain overlay of the field, through the display arbiter.
    void add_first_overlay(handles_t& handles) override;
    // The united ranges of every enemy unit.
    void add_second_overlay(handles_t& handles) override;

    // True while the cursor shows an overlay held by the pad: a pad
    // decision is then ignored.
    bool ignores_pad_decisions() const;

    // Moves the cursor to the cell when it belongs to the running battle;
    // false otherwise or for a cell off the field.
    bool move_cursor_to(grid_cell_t cell);

    const std::shared_ptr<UI::Cursor::context_t>& cursor() const noexcept { return cursor_; }
    grid_cell_t cursor_cell() const noexcept { return cursor_cell_; }
    bool active() const noexcept { return active_; }
    void drop_cycle_ring() { ring_.reset(); }
    bool has_cycle_ring() const noexcept { return ring_.has_value(); }
    nodes_t& display_nodes() noexcept { return display_nodes_; }
    Logic::unit_t* context_unit_of_grid() const noexcept { return grid_unit_; }
    Info::Terrain::terraininf_t* terrain() const noexcept { return terrain_; }

protected:
    // Reads the running battle's terrain. The context unit and the pick
    // rule may be null (the map browsing state); the rule is the deriving
    // state's and outlives it.
    base_grid_input_state_t(const std::shared_ptr<base_grid_input_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                            const Any::any_t& argument, Logic::unit_t* context_unit, const pick_rule_t* rule);

    // Unit cycling: with a direction asked and the input not consumed, the
    // cursor jumps to the next or previous unit cell, the input is consumed
    // and the decide sound plays.
    void cycle_units(const inputter::state_t& state);
    // Publishes the unit's key as the highlighted unit.
    void publish_unit(const Logic::unit_t& unit);
    // The state as the cursor's receiver.
    std::shared_ptr<UI::Cursor::notice_i> receiver();

private:
    class input_node_t;

    std::weak_ptr<base_grid_input_state_t> self_;
    grid_cell_t cursor_cell_{};
    Info::Terrain::terraininf_t* terrain_ = nullptr;
    std::shared_ptr<UI::Cursor::context_t> cursor_;
    std::shared_ptr<const void> highlight_subscription_;
    std::shared_ptr<std::int32_t> activity_token_;
    nodes_t display_nodes_;
    Logic::unit_t* grid_unit_ = nullptr;
    const pick_rule_t* rule_ = nullptr;
    std::optional<cycle_ring_t> ring_;
    std::shared_ptr<input_node_t> input_node_;
    bool active_ = false;
};

}  // namespace orvik::Battle
