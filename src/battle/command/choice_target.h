// The target choice: after an action has been chosen, the player picks on
// the grid the cell it lands on. The first state (event 123) offers every
// cell the action reaches from where the unit stands or after a move; a
// cell that needs the move first splits the choice: the action is recorded
// in the reopener, the input becomes that move, and after it the second
// state (event 124) offers the cells reachable from the new place, the one
// chosen before always among them, and finishes the action there.
// Cancelling the second state takes the move back. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <utility>
#include <vector>

#include "battle/command/grid_input.h"
#include "battle/command/half_unit.h"
#include "battle/command/impact_reach.h"
#include "battle/command/player_phase.h"
#include "data/range_shapes.h"

namespace orvik::Battle {

// The markers of the cells the action covers, of the cursor's cell among
// them, and of both while the cursor's cell cannot be decided.
inline constexpr std::int32_t target_area_marker = 456;
inline constexpr std::int32_t target_invalid_marker = 457;
inline constexpr std::int32_t target_cursor_marker = 458;
// The message while the unit is to move first: a pattern with the action's
// caption as its one argument (group 0).
inline constexpr std::int32_t target_after_move_text = 242;

// Where the cursor's cell snaps to: whether it may be decided and the cell
// a decision takes.
struct snap_t {
    bool valid = false;
    grid_cell_t cell{};
    friend bool operator==(const snap_t&, const snap_t&) = default;
};

// The snapping of a cell for an action of the effect range over the reach,
// for a unit on unit_cell. An impact cell is valid as it stands. Otherwise,
// without auto-correction, nothing is valid; an action on the one cell
// ("it") is never corrected; an action over the whole field ("infinity")
// takes a cell of the reach's third cells as it stands. Else the plans
// whose covered cells hold the cell compete, in the plans' cell order: the
// higher score, then the smaller move distance (|dx| + |dy| of the
// destination from the unit), target distance (of the target from the
// cell), move length and target length (the same offsets each + 0.5,
// Euclidean) wins, a full tie keeping the earlier plan. The candidate starts
// at the cell with score 0, so a plan scoring below 0 never wins. A plan
// whose target is no impact cell competes only while no plan with an
// impact-cell target has been seen; the snap is valid only when one has
// and the winner is another cell than the cell. The cell returned is the
// winner in every case.
snap_t snap_target(const Logic::impactable_with_move_and_effect_t& reach, grid_cell_t cell, grid_cell_t unit_cell,
                   Info::RANGE_ID effect_range, bool auto_correct);

// Whether the option "BtlAutoCorrect" asks the cursor to snap.
bool auto_correct_enabled();

// Unit cycling's order of target cells: a cell with units before one
// without; two with units by their least units (compare_target_units); two
// without by cell order.
bool compare_target_cells(grid_cell_t a, grid_cell_t b);
void sort_target_cells(std::vector<grid_cell_t>& cells);

// The reopener of a split choice (mode 0): the record's unit, a copy of its
// selection and cost, its valet choice in use (owning none of its own), and
// the record itself.
std::shared_ptr<reopener_t> make_reopener_from_capture(std::unique_ptr<Logic::captured_active_skill_t> captured);

// The pick rule the grid base gets for a selection: the pick bytes of its
// first record (the run's first, else its first extra row), none for a
// selection that names no skill.
std::optional<pick_rule_t> selection_pick_rule(const Logic::skill_set_t& selection);

class base_choice_move2impact_state_t : public base_grid_input_state_t, public virtual has_context_t {
public:
    using reach_t = Logic::impactable_with_move_and_effect_t;
    using reach_factory_t = std::function<std::unique_ptr<reach_t>()>;

    ~base_choice_move2impact_state_t() override;

    // The shared entry: the grid entry, the unit highlighted, the grid
    // lines, the caption while the unit cannot move, the action's previews
    // over the units it touches.
    void on_start(bool resumed, const Any::any_t& argument) override;
    // Both half units and everything the entry showed go, then the grid
    // leave.
    void on_stop(bool paused) override;

    // A cell may be picked when it snaps valid.
    bool can_pick(const grid_cell_t& cell) override;
    // The area the action covers from the snapped cell, its markers, the
    // half units at the move's destination or where the action puts the
    // unit, and the caption (text 242 around it while the unit is to move).
    void on_cursor_notice(grid_cell_t cell, handles_t& handles) override;
    void on_decide(const inputter::state_t& state, const grid_cell_t& cell, bool accepted,
                   input_info::device device) override;
    void on_cancel(const inputter::state_t& state, input_info::device device) override;
    // The impact cells in sort_target_cells order.
    std::vector<grid_cell_t> cycle_cells() override;

    snap_t snap(grid_cell_t cell) const;

    // The decision on the snapped cell goes on when this answers true.
    virtual bool first_step(grid_cell_t cell, input_info::device device);
    virtual void cancel(input_info::device device) = 0;

    // Per counted step: the first after the entry makes the cursor tell
    // its cell again, once the choice has been handed over.
    void step(const inputter::state_t& state);

    const reach_t& reach() const noexcept { return *reach_raw_; }
    reach_t& reach() noexcept { return *reach_raw_; }
    bool entered() const noexcept { return entered_; }
    const std::shared_ptr<UI::half_unit_i>& destination_preview() const noexcept { return destination_; }
    const std::shared_ptr<UI::half_unit_i>& displacement_preview() const noexcept { return displacement_; }
    std::optional<pick_rule_t> pick_rule() const {
        return has_rule_ ? std::optional<pick_rule_t>(rule_) : std::nullopt;
    }
    const std::vector<std::shared_ptr<const void>>& kept_nodes() const noexcept { return kept_; }

protected:
    // The factory makes the reach; an empty one throws
    // std::bad_function_call.
    base_choice_move2impact_state_t(const std::shared_ptr<base_choice_move2impact_state_t>& self,
                                    std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& argument,
                                    const reach_factory_t& factory);

    // Hands the cursor its candidates: the best of them for the unit's
    // place and facing, each representative for the cells it stands for.
    void hand_cursor(const std::vector<grid_cell_t>& cells,
                     const std::vector<UI::Cursor::group_t>* groups = nullptr);
    Logic::unit_t* acting_unit() const;

    bool entered_ = false;

private:
    class step_node_t;

    std::weak_ptr<base_choice_move2impact_state_t> self_;
    // The grid base reads the rule through a pointer to it.
    bool has_rule_ = false;
    pick_rule_t rule_{};
    std::unique_ptr<reach_t> reach_;
    reach_t* reach_raw_ = nullptr;
    std::shared_ptr<UI::half_unit_i> destination_;
    std::shared_ptr<UI::half_unit_i> displacement_;
    std::vector<std::shared_ptr<const void>> kept_;
    std::shared_ptr<void> caption_;
    std::shared_ptr<step_node_t> step_node_;
};

// Event 123.
class choice_move2impact_state_t : public base_choice_move2impact_state_t {
public:
    choice_move2impact_state_t(const std::shared_ptr<choice_move2impact_state_t>& self,
                               std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument);

    // A finished action goes on down at once; otherwise the shared entry
    // and the cursor on the best of the cells the unit reaches from where
    // it stands (all impact cells when none).
    void on_start(bool resumed, const Any::any_t& argument) override;
    // A cell whose plan moves the unit first splits the choice; answers
    // false then, or when the unit cannot move.
    bool first_step(grid_cell_t cell, input_info::device device) override;
    bool split_move(grid_cell_t cell, input_info::device device) { return first_step(cell, device); }
    // Back with the bare device and the cancel sound; no reopener.
    void cancel(input_info::device device) override;
};

// What the second state holds before its base is built: the action
// recorded before the move.
class _choice_moved2action_state_t : public virtual has_context_t {
public:
    const Logic::captured_active_skill_t* captured() const noexcept { return captured_raw_; }

    // The reach from the unit's new place, holding the recorded cell among
    // its impact cells and not among its second cells. The second state's
    // base is built with it, so it asks nothing of that state.
    std::unique_ptr<Logic::impactable_with_move_and_effect_t> reach_after_move();

protected:
    _choice_moved2action_state_t();
    ~_choice_moved2action_state_t() override;

    std::unique_ptr<Logic::captured_active_skill_t> captured_;
    Logic::captured_active_skill_t* captured_raw_ = nullptr;

private:
    // The context's input, taken while this part is built: the reach is
    // made before the state around it is.
    Logic::action_input_t* input_raw_ = nullptr;
};

// Event 124.
class choice_moved2action_state_t : public _choice_moved2action_state_t, public base_choice_move2impact_state_t {
public:
    choice_moved2action_state_t(const std::shared_ptr<choice_moved2action_state_t>& self,
                                std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument);

    // A finished action goes on down at once; otherwise the shared entry,
    // the unit turned the recorded way, the cursor on the recorded cell.
    void on_start(bool resumed, const Any::any_t& argument) override;
    // The record goes back to the input, a copy of the choice without it
    // becomes the reopener, and response 39 goes down with the cancel sound.
    void cancel(input_info::device device) override;

    std::unique_ptr<reach_t> make_reach() { return reach_after_move(); }
};

}  // namespace orvik::Battle
