// The small value types of the persistent unit model that the screens are
// handed through the bridge: skill entries, a unit's efficacy map and the
// range of one efficacy in it, the four-byte small status record and ability
// ids. The unit classes themselves are only named here; the screens reach
// them through pointers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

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

// One passive a unit holds. The record access is virtual so that kinds of
// passive other than a plain record can join later.
class passive_t {
public:
    virtual ~passive_t() = default;
    // The record; null for a passive without one.
    virtual const Info::Passive::passiveinf_t* record() const = 0;
};

// A passive that is just a record of the passive table; the record may be
// null, and the efficacy map skips such passives.
class static_passive_t final : public passive_t {
public:
    explicit static_passive_t(const Info::Passive::passiveinf_t* record = nullptr) : record_(record) {}
    const Info::Passive::passiveinf_t* record() const override { return record_; }

private:
    const Info::Passive::passiveinf_t* record_;
};

// A unit's collected passives: the efficacy map and the passives it was
// built from, kept in one shared block, so that a block thrown away by a
// refresh can outlive it while pointers into it are still held.
using passive_block_t = std::pair<efficacy_map_t, std::vector<static_passive_t>>;
using passive_cache_t = std::shared_ptr<passive_block_t>;

// How far a unit walks: [0] on land, [1] on water, [2] and [3] the two
// height limits of the walk rules. Each 0 or 1 to 127.
using walk_profile = std::array<std::int8_t, 4>;
// The positions in a walk profile.
inline constexpr std::size_t walk_land = 0;
inline constexpr std::size_t walk_water = 1;
inline constexpr std::size_t walk_climb = 2;
inline constexpr std::size_t walk_water_climb = 3;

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
