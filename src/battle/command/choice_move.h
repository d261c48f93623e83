// The move destination choice (event 117): the command menu pushes it with
// its action input when the player picks Move. It shows the unit's walk
// ranges and marks the cell under the cursor; deciding a cell of the move
// area writes the move into the action input and goes back, and the menu
// hands the finished input on to the root, which runs the move. Deciding
// the unit's own cell, or cancelling, goes back without a move. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/command/grid_input.h"
#include "battle/command/player_phase.h"
#include "battle/command/walk_areas.h"

namespace orvik::Battle {

// The instruction line the choice posts while it is open (group 0).
inline constexpr std::int32_t move_choice_instruction = 76;

class choice_move_state_t : public base_grid_input_state_t, public has_context_t {
public:
    // The context is the action input the argument carries; its actor is
    // the unit, whose walk ranges are computed here once.
    choice_move_state_t(const std::shared_ptr<choice_move_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                        const Any::any_t& argument);
    ~choice_move_state_t() override;

    // A finished action coming back goes on down at once; otherwise the
    // grid entry, the unit highlighted with the cursor on it, its ranges,
    // the pulse of its cockpit's element icon, the grid lines and the
    // instruction line.
    void on_start(bool resumed, const Any::any_t& argument) override;
    // The ranges and the grid lines pass to the battle's core, which keeps
    // them until its next draw; the instruction goes; then the grid leave.
    void on_stop(bool paused) override;

    // The grid's handling, then the marker of the cell under the cursor.
    void on_cursor_notice(grid_cell_t cell, handles_t& handles) override;
    // Only the cells of the move area other than the unit's own.
    bool can_pick(const grid_cell_t& cell) override;
    void on_decide(const inputter::state_t& state, const grid_cell_t& cell, bool accepted,
                   input_info::device device) override;
    void on_cancel(const inputter::state_t& state, input_info::device device) override;
    // Every battle unit, in the map's order.
    std::vector<grid_cell_t> cycle_cells() override;

    // The decision on a cell, as the cursor hands it over.
    void decide(const inputter::state_t& state, grid_cell_t cell, input_info::device device);
    void cancel(const inputter::state_t& state, input_info::device device);

    const std::shared_ptr<Logic::unit_t>& unit() const noexcept { return unit_; }
    const walk_areas_t& areas() const noexcept { return areas_; }
    // What the state keeps shown while it is active: the ranges, the
    // cockpit's pulse token and the grid lines.
    const nodes_t& kept_nodes() const noexcept { return kept_; }

private:
    std::shared_ptr<Logic::unit_t> unit_;
    walk_areas_t areas_;
    nodes_t kept_;
    std::shared_ptr<void> instruction_;
};

}  // namespace orvik::Battle
