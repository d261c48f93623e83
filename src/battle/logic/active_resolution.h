// The entry points of the active-skill resolution, which turns an action
// input aimed at a cell into an active output. The resolution itself comes
// with later work: until then each entry point says so in the log once and
// answers its empty result.
#pragma once

#include <cstdint>
#include <memory>

#include "battle/logic/logic_types.h"

namespace orvik::Logic {

class action_input_t;

// The whole resolution of a skill use. Mode 0 carries the action out; mode
// 1 applies its effects without charging its costs and without the
// follow-ups, counters, tallies and experience of a complete action. The
// flow holds the follow-up queue the resolution appends to. Not built yet:
// null.
std::shared_ptr<active_output_t> run_active(action_input_t& input, const std::shared_ptr<flow_shared_t>& flow,
                                            std::int32_t mode);

// The preview run of a skill use (mode 1, no flow), whose results the
// forecast scope keeps. Not built yet: does nothing.
void preview_active(action_input_t& input);

}  // namespace orvik::Logic
