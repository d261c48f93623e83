// The anger search: between turns, a unit of a race with the anger flag may
// take an extra action while the battle's link map holds, for its group, a
// partner that has not let it through yet. The logic's choice of the next
// follow-up action asks it and queues the unit it finds.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "battle/logic/logic_types.h"
#include "data/skill_records.h"
#include "olib/pre_shared.h"

namespace orvik::Battle {
class system_t;
}  // namespace orvik::Battle

namespace orvik::Logic {

// The link groups of the search.
inline constexpr std::int32_t anger_group_humans = 0;
inline constexpr std::int32_t anger_group_enemies = 1;
// The race flag bit of the anger.
inline constexpr std::uint8_t race_flag_anger = 0x04;
// A unit holding this condition never qualifies.
inline constexpr Info::CONDITION_ID anger_barring_condition = 0x290002D0;
// While the battle is locked only units holding this condition qualify.
inline constexpr Info::CONDITION_ID anger_while_locked_condition = 0x29000310;

// The token the caller keeps between searches: while it lives the link
// groups stay; its end removes groups 0 and 1 from the system it saw.
class anger_t : public virtual virtual_t, public pre_shared::enable_pre_shared_from_this<anger_t> {
public:
    explicit anger_t(const std::shared_ptr<anger_t>& owner);
    ~anger_t() override;

    // Set on the first successful search.
    std::weak_ptr<Battle::system_t> system;
    // The logic's own; empty here.
    std::set<std::int32_t> reserved;
};

// The first unit that qualifies, humans (group 0) before enemies (group 1),
// or none. A group with links makes the token when the caller holds none; a
// group in which nobody qualifies is removed from the link map. When
// nothing is found the token is released. The unit found has used up its
// pass from that partner.
unit_t* find_angry_unit(Battle::system_t* system, std::shared_ptr<anger_t>& token);

}  // namespace orvik::Logic
