// The motion states: what the battle pushes to show an action the logic has
// computed. Event 110 pushes move_motion_state_t with a move output, event
// 111 active_motion_state_t with an active output; the argument is
// {device, payload} where the payload holds one shared output or a vector
// of them (played side by side). Entered, a state builds a chain of runner
// nodes that shows the output over time and asks the machine to go back to
// the state below when the chain ends. While it plays no other screen runs.
//
// One pop per state, whatever happens: `pop_pending` is set when the state
// is made and cleared by the first pop it asks for. The chain holds the
// state only weakly (through its closing callback), so a battle torn down
// while a motion plays ends the state without a second pop; the destructor
// pops when the state goes before its chain ended.
//
// Also here: the operations of the same family that the player phase and
// the turn states use (a unit put back, ley-line changes replayed) and the
// two helpers the playing of moves and active skills share (ley-line
// callbacks on a chain, a busy handle that keeps the scene busy).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/logic/ley_claims.h"
#include "battle/logic/logic_types.h"
#include "data/game_ids.h"
#include "data/grid_cell.h"
#include "olib/runner.h"
#include "olib/update_v2.h"
#include "ui/screens/ui_states.h"

namespace orvik::Logic {
class active_output_t;
}  // namespace orvik::Logic

namespace orvik::Battle {

// A list of ley-line changes is the logic's claim list: the list value
// (side_code, 1 or 2: the colour mode the ley-line views take) and per
// entry the ley line (not read by the presentation), the signed state
// (mark: positive switches the highlight on, negative off, 0 leaves it)
// and the key of the ley-line cell view (id).
using reimyaku_change_list_t = Logic::ley_claims_t;

// The waits around the camera move before one output: the first motion of
// an action waits longer on both sides.
inline constexpr double first_action_wait_before = 0.225;
inline constexpr double first_action_wait_after = 0.225;
inline constexpr double motion_wait_before = 0.0;
inline constexpr double motion_wait_after = 0.1;
// How long the camera takes to turn to the acting unit.
inline constexpr float motion_look_seconds = 1.5f;
// The pause after a list of ley-line changes that asks for one.
inline constexpr double reimyaku_change_wait = 0.35;

// Appends to the chain, for each entry in order, a callback that updates
// the ley-line view of the entry's key (colour mode from the list value,
// highlight from the entry's state; nothing when the view has gone), and,
// with `wait` and at least one entry, a 0.35 s timer behind the last one.
// An empty list appends nothing. The values are copied now.
Runner::node_ref_t append_reimyaku_changes(const Runner::node_ref_t& chain, const reimyaku_change_list_t& list,
                                           bool wait);

// The list's callbacks (without the wait) behind a node that ends on the
// next step, started at once.
void apply_reimyaku_changes(const reimyaku_change_list_t& list);

// Behind a node that ends on the next step, started at once: the view unit
// of the key is put on the cell facing the direction (its altitude kept),
// then the camera turns to it over 1.5 s. Nothing for a key without a view
// unit.
void put_unit_back(Info::Terrain::grid_cell_t cell, gameid::UNIT_ID key, std::int32_t direction);

// A busy handle (a shared integer 0) registered weakly with the current
// Apothanasia container, so the scene counts as busy until the handle is
// released. Without a current container the handle keeps nothing busy.
std::shared_ptr<std::int32_t> make_busy_handle();

// The shared part of both motion states: the one pop.
class _base_motion_state_t : public UI::base_state_t {
public:
    // A state torn down before its chain ended asks for its pop here.
    ~_base_motion_state_t() override;

    // Set when made; cleared by the first pop.
    bool pop_pending() const noexcept { return pop_pending_; }

protected:
    _base_motion_state_t(const std::shared_ptr<_base_motion_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                         const Any::any_t& argument);

    // When the pop is still pending: clears it and asks the machine to go
    // back to the state below with an empty argument. Errors of the machine
    // pass to the caller.
    void pop_once();
    // A one-shot node that holds the state weakly and, when it runs while
    // the state lives and is the machine's current state, calls pop_once.
    // A state that something else covers keeps its pop pending and pops
    // when it is resumed.
    std::shared_ptr<Runner::node_t> make_closing_callback();

private:
    bool pop_pending_ = true;
    // The machine, watched so that a pop is never asked of one that is
    // being destroyed.
    std::weak_ptr<UpdateV2::node_t> machine_ref_;
};

// The entry of a motion state over outputs of type T.
template <typename T>
class base_motion_state_t : public _base_motion_state_t {
public:
    using output_t = T;

    // Entered: hides the HUD panel while the state lives, reads the
    // argument and plays it (one output with its waits and camera move, or
    // every output of a vector at once), popping when everything has ended;
    // with no output, pops at once. Resumed: pops at once if the pop is
    // still pending, playing nothing.
    void on_start(bool resumed, const Any::any_t& argument) override;

    // Appends the show of one output to the chain and returns the extended
    // chain, whose last node ends when the show is over. Starts nothing.
    virtual Runner::node_ref_t play(const Runner::node_ref_t& chain, const std::shared_ptr<T>& output) = 0;

protected:
    base_motion_state_t(const std::shared_ptr<base_motion_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                        const Any::any_t& argument)
        : _base_motion_state_t(self, std::move(context), argument) {}

private:
    void play_one(const std::shared_ptr<T>& output);
    void play_all(const std::vector<std::shared_ptr<T>>& outputs);
};

extern template class base_motion_state_t<Logic::move_output_t>;
extern template class base_motion_state_t<Logic::active_output_t>;

// Plays a move: the walk or flight along the path, the ley-line changes
// and the voices.
class move_motion_state_t : public base_motion_state_t<Logic::move_output_t> {
public:
    move_motion_state_t(const std::shared_ptr<move_motion_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                        const Any::any_t& argument);

    // The view unit (if any) takes its end position at once; with a path,
    // the mover walks it (flies when hovering) while a busy handle keeps
    // the scene busy and, when asked, an after-image trail follows; then
    // the ley-line changes (0.35 s wait when the mark wait is non-zero) and
    // the voices.
    Runner::node_ref_t play(const Runner::node_ref_t& chain,
                            const std::shared_ptr<Logic::move_output_t>& output) override;
};

// Plays an active skill (active_playback.cpp).
class active_motion_state_t : public base_motion_state_t<Logic::active_output_t> {
public:
    active_motion_state_t(const std::shared_ptr<active_motion_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                          const Any::any_t& argument);

    Runner::node_ref_t play(const Runner::node_ref_t& chain,
                            const std::shared_ptr<Logic::active_output_t>& output) override;
};

}  // namespace orvik::Battle
