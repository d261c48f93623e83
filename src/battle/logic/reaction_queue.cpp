/*
 * Builds scripted actions for the flow's queue and picks one skill when several are proposed. The
 * choice rests on the order number in the first row of each skill's record, and the caller pushes
 * the winner as a separate step.
 */
#include "battle/logic/reaction_queue.h"

#include <algorithm>
#include <limits>
#include <span>
#include <utility>

#include "battle/logic/unit.h"
#include "data/skill_records.h"

namespace orvik::Logic {

bool order_number_of(gameid::SKILL_ID skill, std::int32_t& order) {
    // On false the caller's order is left unwritten.
    if (skill == 0) return false;
    const std::span<const Info::Active::activeinf_t> rows = Info::Active::find_activeinf(skill);
    if (rows.empty()) return false;
    order = rows.front().number;
    return true;
}

void push_reaction(flow_shared_t& reactions, unit_t& actor, unit_t* target,
                   gameid::SKILL_ID skill, std::int32_t order_key) {
    scripted_action_t entry;
    // The entry holds weak references, so a queued reaction does not keep its units alive.
    entry.unit = actor.weak_from_this();
    if (target) {
        entry.target_kind = scripted_action_t::target_kind_t::unit;
        entry.target_unit = target->weak_from_this();
    }
    entry.skill = skill;
    entry.mode = order_key;
    entry.order_key = order_key;
    entry.ignore_range = 0;
    reactions.push_scripted(std::move(entry));
}

gameid::SKILL_ID choose_proposed_skill(std::vector<gameid::SKILL_ID> proposals) {
    std::sort(proposals.begin(), proposals.end());
    proposals.erase(std::unique(proposals.begin(), proposals.end()), proposals.end());
    std::erase(proposals, 0);
    if (proposals.empty()) return 0;
    gameid::SKILL_ID best = 0;
    std::int64_t best_rank = std::numeric_limits<std::int64_t>::min();
    // Ascending ids, so that the first of equal ranks is kept.
    for (const gameid::SKILL_ID skill : proposals) {
        std::int32_t order = 0;
        // Ranks are 64-bit so that a skill without a record can stand one above the largest 32-bit
        // order number.
        const std::int64_t rank =
            order_number_of(skill, order) ? order : std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
        // Strictly greater: if skills 7 and 9 both have order 5, 7 stays.
        if (rank > best_rank) {
            best_rank = rank;
            best = skill;
        }
    }
    return best;
}

}  // namespace orvik::Logic
