// The map browsing state of a player unit's turn (event 301): the map
// cursor moves freely over the field, the HUD describes the cell and the
// unit under it, and deciding on a unit shows that unit's walk ranges, turns
// the camera to it and shows the abilities its opponents hold against it.
// The root pushes it when the command menu is cancelled (or after the debug
// console); leaving it returns to the root, which reopens the command menu.
// It hosts the debug console on the cell under the cursor.
//
// Also here, shared with the command menu: the linked abilities of a unit.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/command/grid_input.h"
#include "battle/command/unit_previews.h"
#include "data/enum_texts.h"
#include "data/game_ids.h"
#include "data/skill_records.h"
#include "data/terrain.h"

namespace orvik::Logic {
class unit_t;
}

namespace orvik::Battle {

// One opponent of a unit that holds abilities against its moves: the
// standing unit of another team, the ids of its listed abilities of
// efficacy 68 (flag bit 0; sorted, each once) and the direction from its
// cell toward the unit.
struct linked_ability_t {
    std::shared_ptr<Logic::unit_t> unit;
    std::vector<std::int32_t> abilities;
    Info::DIR_ID direction = 0;
};

// The unit's opponents with such abilities, in the order of the battle's
// unit list. Nothing for a unit outside the battle.
std::vector<linked_ability_t> linked_abilities_of(Logic::unit_t& unit);

// Shows the linked abilities of the unit: each opponent's view shows every
// ability value and its puppet turns in place toward the unit. The viewers
// keep themselves; an opponent without a view shows nothing.
void show_linked_abilities(Logic::unit_t& unit);

// What the battle logic previews for the unit on the map: the entries of
// its per-unit lists for the basic attack of the unit whose turn it is (the
// map itself aims no action). Empty outside a running player turn and for
// an acting unit without a basic attack.
unit_preview_lists_t unit_preview_lists(const Logic::unit_t& unit);

class show_map_state_t : public base_grid_input_state_t {
public:
    // The grid lines' holder kind while the map is browsed.
    static constexpr std::int32_t map_grid_lines = 2;

    show_map_state_t(const std::shared_ptr<show_map_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                     const Any::any_t& argument);
    ~show_map_state_t() override;

    // Advances the battle data's holding lists, runs the grid entry and, on
    // the first entry only, puts the cursor on the acting unit (unless the
    // root reopened the map after the debug console, which leaves the
    // cursor where it was) and shows the map's grid lines until exit.
    void on_start(bool resumed, const Any::any_t& argument) override;
    // The grid leave; the examined ranges and unit go; on exit the grid
    // lines too.
    void on_stop(bool paused) override;

    // Unit cycling, then, while the step's input is still unconsumed, the
    // debug console on the cursor's cell.
    void input(const inputter::state_t& state) override;
    // The grid's handling, then the cell's marker by its terrain kind (455
    // off the field) and, when exactly one unit stands there, its previews.
    void on_cursor_notice(grid_cell_t cell, handles_t& handles) override;

    // On a unit: the acting unit returns to the command menu (cancel
    // sound); another unit is examined (decide sound). On an empty cell the
    // ranges shown go (cancel sound); with none shown nothing happens. A
    // pad decision is ignored while the pad holds an overlay.
    void on_decide(const inputter::state_t& state, const grid_cell_t& cell, bool accepted,
                   input_info::device device) override;
    // Back to the command menu with the cursor on the acting unit.
    void on_cancel(const inputter::state_t& state, input_info::device device) override;

    // The cells of all battle units in map order.
    std::vector<grid_cell_t> cycle_cells() override;
    // The first jump while nothing is examined goes to the acting unit and
    // examines it, whatever cell was asked; later jumps examine the unit on
    // the cell, or clear the examined ranges on an empty one.
    void jump_to(grid_cell_t cell) override;

    // Shows the unit's walk ranges (replacing those shown), turns the
    // camera to it and shows its linked abilities.
    void examine_unit(Logic::unit_t& unit);
    // With a cursor and an acting unit, the cursor goes to its cell.
    void cursor_to_acting_unit();

    const nodes_t& examined_nodes() const noexcept { return examined_nodes_; }
    std::shared_ptr<Logic::unit_t> examined_unit() const { return examined_.lock(); }
    const std::shared_ptr<const void>& grid_lines() const noexcept { return grid_lines_; }

private:
    void forget_examined();

    nodes_t examined_nodes_;
    std::weak_ptr<Logic::unit_t> examined_;
    std::shared_ptr<const void> grid_lines_;
    bool first_entry_ = true;
};

}  // namespace orvik::Battle
