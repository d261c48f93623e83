// The entry points of the active-skill resolution, which turns an action
// input aimed at a cell into an active output (active_computer.h holds the
// computer that does the work).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "battle/logic/logic_types.h"
#include "data/game_ids.h"
#include "data/grid_cell.h"

namespace orvik::Logic {

class action_input_t;
class unit_t;

// The whole resolution of a skill use. Mode 0 carries the action out; mode
// 1 applies its effects without charging its costs and without the
// follow-ups, counters, tallies and experience of a complete action. The
// flow holds the follow-up queue the resolution appends to. An input that
// carries no rows still gives an output (the acting unit missed).
std::shared_ptr<active_output_t> run_active(action_input_t& input, const std::shared_ptr<flow_shared_t>& flow,
                                            std::int32_t mode);

// The preview run of a skill use: mode 1 with no flow, then the finishing
// phase B on every record. The caller reads what the records keep (the
// forecast scope it holds, the units it restores).
void preview_active(action_input_t& input);

// A skill use asked for by a script or by a follow-up of another action.
struct scripted_request_t {
    std::weak_ptr<unit_t> unit;
    std::weak_ptr<unit_t> target_unit;  // when target_is_cell is 0; may be empty
    Info::Terrain::grid_cell_t target_cell = Info::Terrain::invalid_cell;
    std::uint8_t target_is_cell = 0;
    gameid::SKILL_ID skill = 0;  // 0: the unit's default attack
    std::int32_t mode = 0;       // 0 and 4 carry the action out, others apply it
    std::uint8_t ignore_range = 0;
};
using scripted_queue_t = std::deque<scripted_request_t>;

// Pops the oldest request and runs it with the flow. None when the queue is
// empty or the request is refused: the unit is gone or down, the skill has
// no rows, the target lies outside the skill's impact range (unless the
// request ignores it), or, for a request that carries the action out, the
// unit cannot pay the skill's costs. A refusal charges nothing.
std::shared_ptr<active_output_t> run_scripted_action(scripted_queue_t& queue,
                                                    const std::shared_ptr<flow_shared_t>& flow);

}  // namespace orvik::Logic
