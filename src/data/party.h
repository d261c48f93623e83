// The party: the ordered list of valets that go into battle beside the
// humans, at most as many as the tuning table allows. The script functions
// (BTL_AddParty, BTL_DelParty …), the battle's end, summons, the valet
// registry and the camp's list orders use it. Reset with the units when a
// story starts or a save is loaded. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "data/game_ids.h"
#include "files/bt_config.h"

namespace orvik::Data {

class valet_t;

// Tuning value of group 0: how many valets the party may hold (default 1;
// a negative value counts as 0).
inline constexpr std::int32_t config_party_limit = 62;
inline constexpr std::int32_t default_party_limit = 1;

// party_index's answer for a valet outside the party: sorts after every
// member.
inline constexpr std::int32_t not_in_party = 2147483647;

// The valet keys in party order.
using party_t = std::vector<std::uint32_t>;
const party_t& party() noexcept;

// The party limit from the tuning table, at least 0.
std::int32_t party_limit(btConfig::table_t& config = btConfig::table());

// Whether the key is in the party; false for 0.
bool is_in_party(gameid::UNIT_ID key) noexcept;
// False for key 0, for a key the valet table does not hold (humans are
// never in the party), for a key already in the party and when the party
// is full.
bool can_add_party(gameid::UNIT_ID key, btConfig::table_t& config = btConfig::table());
// Appends the key when can_add_party holds; whether it did.
bool add_party(gameid::UNIT_ID key, btConfig::table_t& config = btConfig::table());
// Removes every occurrence of the key, keeping the others in order; true
// when the party got shorter.
bool del_party(gameid::UNIT_ID key);
// The valet's position in the party, or not_in_party.
std::int32_t party_index(const valet_t& valet) noexcept;

// An empty party (with the units' reset).
void clear_party() noexcept;
// Replaces the party with the keys as they stand: no limit and no test of
// the keys (a save's restore, which checks them itself and keeps a party
// saved under a larger limit whole).
void restore_party(party_t keys);

}  // namespace orvik::Data
