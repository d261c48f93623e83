// The entry points of the active-skill resolution, which turns an action
// input aimed at a cell into an active output (active_computer.h holds the
// computer that does the work).
#pragma once

#include <cstdint>
#include <memory>

#include "battle/logic/logic_types.h"

namespace orvik::Logic {

class action_input_t;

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

// Pops the oldest scripted action of the flow's queue and runs it with the
// flow. None when the queue is empty or the action is refused: the unit is
// gone or down, the skill has no rows, the target lies outside the skill's
// impact range (unless the action ignores it), or, for an action that is
// carried out (request mode 0 or 4), the unit cannot pay the skill's costs.
// A refusal charges nothing. Other request modes apply the skill (mode 1).
std::shared_ptr<active_output_t> run_scripted_action(const std::shared_ptr<flow_shared_t>& flow);

}  // namespace orvik::Logic
