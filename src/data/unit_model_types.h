// The small value types of the persistent unit model that the screens are
// handed through the bridge: skill entries, a unit's efficacy map and the
// range of one efficacy in it, the four-byte small status record and ability
// ids. The unit classes themselves are only named here; the screens reach
// them through pointers.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>

#include "data/game_ids.h"
#include "data/skill_records.h"

namespace orvik::Info {

// An ability a unit holds; 0 is none.
using ABILITY_ID = std::int32_t;

}  // namespace orvik::Info

namespace orvik::Data {

class unit_t;
class human_t;
class valet_t;
// A unit's levels and experience.
struct level_state_t;

// An entry of a skill list before filtering (a race's mastery slot, a
// skill a passive grants, a valet's own extra skill).
struct skill_entry_t {
    gameid::SKILL_ID skill = 0;         // 0: none
    std::int16_t min_level = 0;         // inclusive
    std::int16_t level_limit = 0;       // exclusive
    double rate = 0.0;                  // 0 or less: never usable
    std::int32_t source = 0;            // 1 the race, 2 the valet itself, -1 not yet known, else a passive's tag
};

// A usable skill: the run of its active records, the rate and the source.
struct mastered_active_t {
    const Info::Active::activeinf_t* first = nullptr;
    const Info::Active::activeinf_t* last = nullptr;  // one past the run; equal to first for no records
    double rate = 0.0;
    std::int32_t source = 0;
};

// A unit's passives by their kind of effect.
using efficacy_map_t = std::unordered_multimap<Info::Passive::EFFICACY_ID, const Info::Passive::passiveinf_t*>;
// The entries of one efficacy, unordered.
using passive_range_t = std::pair<efficacy_map_t::const_iterator, efficacy_map_t::const_iterator>;

// The four signed bytes a unit's status computation derives beside its
// four status values: the movement pair the status pages show, the
// movement range, and one byte the screens do not read.
struct small_status_t {
    std::int8_t pair_first = 0;
    std::int8_t pair_second = 0;
    std::int8_t range = 0;
    std::int8_t spare = 0;
};
static_assert(sizeof(small_status_t) == 4);

}  // namespace orvik::Data
