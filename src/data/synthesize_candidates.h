// The fusion candidates: the valet a fusion would make, before it exists.
// The fusion screens make them (the first stage from the base and the
// material, the second from the first and the inherited skill) and
// publish them as highlighted entries of kinds 12 and 13, shared and
// constant; the status pages read them through the fields below.
#pragma once

#include <cstdint>
#include <vector>

#include "data/game_ids.h"
#include "data/unit_levels.h"
#include "data/unit_model_types.h"
#include "data/unit_records.h"
#include "olib/shared_string.h"

namespace orvik::Data {

// A skill the result would have, and whether it could use it.
struct candidate_skill_t {
    skill_entry_t entry;
    std::uint8_t usable = 0;
};

struct synthesize_candidate1_t {
    // The unit the result is built from: its key and its race.
    gameid::UNIT_ID unit_key = 0;
    gameid::RACE_ID unit_race = 0;
    // The result's race and name.
    gameid::RACE_ID race = 0;
    shared_wstring_t name;
    // The result's experience and level.
    level_state_t progress;
    std::vector<candidate_skill_t> skills;
    std::int32_t points = 0;
    std::vector<Info::ABILITY_ID> abilities;
};

// The first stage with the skill it inherits (0: none).
struct synthesize_candidate2_t : synthesize_candidate1_t {
    gameid::SKILL_ID chosen_skill = 0;
    skill_entry_t inherited;
};

}  // namespace orvik::Data
