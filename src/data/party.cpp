/*
 * Keeps the party as one process-wide vector of valet keys in unsigned 32-bit form, which the
 * queries search from the front and the edits change in place. New members pass can_add_party
 * first, while restore_party installs its list untested, so the vector may hold more keys than
 * party_limit.
 */
#include "data/party.h"

#include <algorithm>
#include <utility>

#include "data/unit.h"
#include "data/unit_registry.h"

namespace orvik::Data {

namespace {

party_t& members() noexcept {
    static party_t list;
    return list;
}

std::uint32_t party_key(gameid::UNIT_ID key) noexcept { return static_cast<std::uint32_t>(key); }

}  // namespace

// This is the live list: later edits show through the reference, and adding or removing a key can
// invalidate iterators into it.
const party_t& party() noexcept { return members(); }

std::int32_t party_limit(btConfig::table_t& config) {
    return std::max(config.get_int(config_party_limit, default_party_limit), 0);
}

bool is_in_party(gameid::UNIT_ID key) noexcept {
    if (key == 0) return false;
    const party_t& list = members();
    return std::find(list.begin(), list.end(), party_key(key)) != list.end();
}

bool can_add_party(gameid::UNIT_ID key, btConfig::table_t& config) {
    if (key == 0 || !find_valet(key) || is_in_party(key)) return false;
    // Three keys restored under a limit of 1 stay, but nothing can join until the party is empty.
    return members().size() < static_cast<std::size_t>(party_limit(config));
}

bool add_party(gameid::UNIT_ID key, btConfig::table_t& config) {
    if (!can_add_party(key, config)) return false;
    members().push_back(party_key(key));
    return true;
}

bool del_party(gameid::UNIT_ID key) {
    party_t& list = members();
    const std::size_t before = list.size();
    // Key 0 is not refused here, so a 0 that came in through restore_party can still be removed.
    std::erase(list, party_key(key));
    return list.size() < before;
}

std::int32_t party_index(const valet_t& valet) noexcept {
    const party_t& list = members();
    const auto at = std::find(list.begin(), list.end(), party_key(valet.id()));
    return at == list.end() ? not_in_party : static_cast<std::int32_t>(at - list.begin());
}

void clear_party() noexcept { members().clear(); }

void restore_party(party_t keys) { members() = std::move(keys); }

}  // namespace orvik::Data
