// A move action computed whole before anything is shown: the route from
// the walk range, the waypoints the unit's figure follows, the mover's new
// cell and facing, the ley lines it takes on arrival, the units found at
// the destination and the turning of the opposing units toward it. The
// result, a move output, is what the battle's move motion state plays.
//
// The mover's cell, facing and per-turn tallies change while the move is
// computed; a move record, when the caller keeps a list of them, holds what
// is needed to take the move back.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "battle/logic/ley_claims.h"
#include "battle/logic/logic_types.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "data/game_ids.h"
#include "data/terrain.h"
#include "data/terrain_paths.h"
#include "olib/pre_shared.h"

namespace orvik::Logic {

class action_input_t;

// A line the presentation plays with a move: the race whose line it is, 0
// and the event number.
using speech_entry_t = voice_request_t;

// An opposing unit's answer to a move: the sorted, distinct ids of its
// reaction passives, its direction toward the mover and the unit.
struct move_reaction_t {
    std::vector<std::int32_t> passive_ids;
    std::int32_t direction = 0;
    std::shared_ptr<unit_t> unit;
};

// One move the command input can take back: the mover, the caller's own
// value, the mover's cell and facing before and after, and the state each
// claimed ley line had before the move took it.
struct move_record_t {
    std::shared_ptr<unit_t> mover;
    std::int32_t value = 0;
    std::int32_t from_x = 0, from_y = 0, from_facing = 0;
    std::int32_t to_x = 0, to_y = 0, to_facing = 0;
    ley_states_t first_states;
};
using move_records_t = std::vector<move_record_t>;

// The computed move.
class move_output_t : noncopyable, public pre_shared::enable_pre_shared_from_this<move_output_t> {
public:
    // Filled from the input: the actor's key and team, the input's rate and
    // rate flag, the opposing units' reactions (each turned toward the
    // actor). Sets its own weak self pointer.
    move_output_t(const std::shared_ptr<move_output_t>& owner, action_input_t& input);
    // An output of nobody's move, to be filled by its maker.
    explicit move_output_t(const std::shared_ptr<move_output_t>& owner);
    virtual ~move_output_t();

    gameid::UNIT_ID mover_id = 0;
    // The mover's team: 0 player side, 1 the others.
    std::int32_t side = 0;
    // The mover flies over other units (holds a passive of efficacy 1).
    std::uint8_t over_units = 0;
    std::uint8_t use_rate = 0;
    // The enemy AI's mark that the move is its unit's first action of the
    // turn; 0 from any other mover. The motion state waits longer before
    // such a move and clears the mark when it reads it.
    std::uint8_t ai_mark = 0;
    // Non-zero: the motion state pauses 0.35 s after the ley-line changes.
    std::int32_t mark_wait = 0;
    double rate = 1.0;
    // The playing speed; the enemy AI slows its moves to 0.9.
    double speed = 1.0;
    std::vector<Info::Terrain::waypoint_t> waypoints;
    cell_t destination{};
    // The mover's facing at the destination; -1 until computed.
    std::int32_t facing = -1;
    // The ley lines taken on arrival; side code 2 for a mover of team 1,
    // else 1.
    ley_claims_t claimed;
    // Filled after the computation: the lines said on taking ley lines.
    std::vector<speech_entry_t> speeches;
    std::vector<move_reaction_t> reactions;
};

// The move output's height source for a flying path: the tallest figure
// (height x size x scale of the actor record of the race, the default
// record for a race without one) among the battle units on a cell; 0 for
// the mover's own cell and for an empty cell.
class units_traits_t : public Info::Terrain::units_traits_i {
public:
    explicit units_traits_t(cell_t mover_cell) : mover_cell_(mover_cell) {}
    float extra_height(const Info::Terrain::grid_cell_t& cell) const override;

private:
    cell_t mover_cell_;
};

// Computes one move in place of its output; made for one action input and
// used once. The caller keeps the input alive while the computer lives.
class move_computer_t : public move_output_t, public unit_pack_t, public virtual virtual_t {
public:
    // Use make_move_computer.
    move_computer_t(const std::shared_ptr<move_computer_t>& owner, action_input_t& input);
    ~move_computer_t() override;

    // Fills the output: route, waypoints, the mover placed at the
    // destination, ley lines claimed, "BtlAssailant" and "BtlVictim" set
    // when someone stands there, downed units attached to the stop-short
    // point and one move counted. With a record list, appends the move's
    // record (value is the caller's own).
    void compute(move_records_t* records, std::int32_t value);

    action_input_t* input() const noexcept { return input_; }
    unit_t* mover() const noexcept { return mover_; }

private:
    action_input_t* input_;
    unit_t* mover_;
};

// A new computer for the input's actor, through the pre-shared factory.
std::shared_ptr<move_computer_t> make_move_computer(action_input_t& input);

// Computes the move the input describes and adds the lines said on taking
// ley lines: the mover's line of event 11 for side code 1, the battle's
// lines of event 12 for side code 2.
// Throws std::logic_error when the input is not a move with a destination
// (set_move); nothing is computed then.
std::shared_ptr<move_output_t> run_move(action_input_t& input, std::int32_t value = 0,
                                        move_records_t* records = nullptr);

// The ids of the unit's listed passives that react to moves, sorted and
// without repeats.
std::vector<std::int32_t> move_reaction_ids(unit_t& unit);

// The reactions of the opposing units to a move, in order; each unit is
// turned to its given direction (toward the mover).
std::vector<move_reaction_t> opponent_reactions(const std::vector<std::pair<unit_t*, std::int32_t>>& opponents);

// The enemy AI's touch on its own moves: its mark, and the playing slowed
// to 0.9 of the speed.
void mark_ai_move(move_output_t& output, std::uint8_t mark);

// The speech events of taking ley lines: by a player-side mover, by an
// enemy.
inline constexpr std::int32_t speech_player_claims = 11;
inline constexpr std::int32_t speech_enemy_claims = 12;

}  // namespace orvik::Logic
