/*
 * Gives, counts down and removes a unit's conditions. Giving a condition turns its passive rows
 * into entries of conditions_, stored under the condition's key; a tick lowers their turns and
 * erases the ones that run out. Giving, removing and ending call invalidate_caches() once the
 * change is done. stand_in_conditions() and put_back_conditions() form a pair: the first leaves
 * copies in the unit and hands the caller the originals, the second restores them.
 */
#include "battle/logic/unit_conditions.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "battle/logic/unit.h"

namespace orvik::Logic {

namespace {

// Where the cancel keys lie in the record's behaviour bytes (record bytes
// 4 to 23).
constexpr std::size_t cancel_keys_offset = 0;

// The bit of a group key; 0 for any other key.
std::uint8_t group_bit(Info::CONDITION_ID key) {
    if (key == any_condition_bit_4) return condition_bits::group_bit_4;
    if (key == any_condition_bit_5) return condition_bits::group_bit_5;
    return 0;
}

// Turn arithmetic that stops at the ends of 32 bits instead of wrapping.
std::int32_t plus_one(std::int32_t v) { return v == INT32_MAX ? v : v + 1; }
std::int32_t minus_one(std::int32_t v) { return v == INT32_MIN ? v : v - 1; }

// An entry without a condition record has flags 0 and so counts in the unmarked phase. An entry
// matches just one of the two phases, so ticking both lowers it once.
bool counts_in(const dynamic_passive_t& entry, bool marked_phase) {
    const bool marked = (entry.condition_flags() & condition_bits::marked_phase) != 0;
    return marked == marked_phase;
}

}  // namespace

std::array<Info::CONDITION_ID, 5> cancel_keys(const Info::conditioninf_t& record) {
    std::array<Info::CONDITION_ID, 5> keys {};
    static_assert(sizeof keys <= sizeof record.behaviour - cancel_keys_offset);
    // Copied as bytes because the keys lie in a raw byte field, where reading them through a key
    // pointer could break alignment and aliasing rules. The assert keeps the copy inside the
    // field.
    std::memcpy(keys.data(), record.behaviour + cancel_keys_offset, sizeof keys);
    return keys;
}

dynamic_passive_t::~dynamic_passive_t() = default;

void add_condition_rows(const held_conditions_t& conditions, Data::efficacy_map_t& map) {
    for (const auto& [key, entry] : conditions) {
        if (const auto* row = entry.record()) map.emplace(row->efficacy, row);
    }
}

bool unit_t::has_condition(Info::CONDITION_ID key) const {
    // A group key is not stored, so it is answered by testing the flags of the held entries.
    if (const std::uint8_t bit = group_bit(key)) {
        return std::any_of(conditions_.begin(), conditions_.end(),
                           [bit](const auto& item) { return (item.second.condition_flags() & bit) != 0; });
    }
    return conditions_.count(key) != 0;
}

bool unit_t::add_condition(const Info::conditioninf_t* record, std::int32_t turns, bool own_turn,
                           std::shared_ptr<condition_holder_t>* holder) {
    // Cleared before the early returns, so after a refusal the caller never sees a holder from an
    // earlier call.
    if (holder) holder->reset();
    if (!record) return false;
    const Info::CONDITION_ID key = record->id;
    if ((record->flags & condition_bits::no_stack) && has_condition(key)) return false;
    const auto rows = Info::Passive::find_by_owner(key);
    // Checked before the cancelling below, so a condition without passive rows changes nothing on
    // the unit.
    if (rows.empty()) return false;
    for (const Info::CONDITION_ID cancelled : cancel_keys(*record)) {
        if (cancelled != 0) conditions_.erase(cancelled);
    }
    // Given in the unit's own turn, an unmarked condition gets one turn more: 3 turns are stored
    // as 4, so 3 remain after the next unmarked tick.
    const std::int32_t count = own_turn && !(record->flags & condition_bits::marked_phase) ? plus_one(turns) : turns;
    bool first = true;
    for (const auto& row : rows) {
        // The entry keeps the addresses of the row and the record, so both must outlive it.
        // Without no_stack, a second giving adds further entries that count down on their own.
        auto it = conditions_.emplace(key, dynamic_passive_t(&row, record, count));
        if (first && holder) {
            it->second.holder = std::make_shared<condition_holder_t>();
            *holder = it->second.holder;
        }
        first = false;
    }
    invalidate_caches();
    return true;
}

held_conditions_t unit_t::stand_in_conditions() {
    held_conditions_t stand_in;
    stand_in.reserve(conditions_.size());
    for (const auto& [key, entry] : conditions_) {
        // Entries can only be moved, so the copy is built field by field. It shares the holder
        // with the original, so changes made inside the holder outlast the swap back, unlike
        // changes to the turns.
        dynamic_passive_t copy(entry.record(), entry.condition(), entry.remaining);
        copy.elapsed = entry.elapsed;
        copy.holder = entry.holder;
        stand_in.emplace(key, std::move(copy));
    }
    std::swap(stand_in, conditions_);
    return stand_in;
}

void unit_t::put_back_conditions(held_conditions_t kept) {
    conditions_ = std::move(kept);
    invalidate_caches();
}

bool unit_t::remove_condition(Info::CONDITION_ID key) {
    // Keys are gathered first because erasing inside the walk would invalidate its iterator. A
    // condition with two rows is listed twice; the first erase removes both entries and the second
    // removes 0.
    std::vector<Info::CONDITION_ID> keys;
    if (const std::uint8_t bit = group_bit(key)) {
        for (const auto& [k, entry] : conditions_) {
            if (entry.condition_flags() & bit) keys.push_back(k);
        }
    } else {
        keys.push_back(key);
    }
    std::size_t erased = 0;
    for (const Info::CONDITION_ID k : keys) erased += conditions_.erase(k);
    if (erased == 0) return false;
    invalidate_caches();
    return true;
}

bool unit_t::tick_conditions(bool marked_phase, std::vector<Info::CONDITION_ID>& keys) {
    std::vector<Info::CONDITION_ID> snapshot;
    // Holders of ended entries go when the walk is over, so nothing that a
    // holder keeps can reach the conditions while they are being walked.
    std::vector<std::shared_ptr<condition_holder_t>> released;
    bool ended = false;
    for (auto it = conditions_.begin(); it != conditions_.end();) {
        dynamic_passive_t& entry = it->second;
        if (!counts_in(entry, marked_phase)) {
            ++it;
            continue;
        }
        entry.remaining = minus_one(entry.remaining);
        entry.elapsed = plus_one(entry.elapsed);
        if (entry.remaining > 0) {
            ++it;
            continue;
        }
        // Taken once, before the first erase, so the keys handed back still include the conditions
        // that end in this tick. The caller's list is left untouched when nothing ends.
        if (!ended) snapshot = condition_keys();
        ended = true;
        if (entry.holder) released.push_back(std::move(entry.holder));
        it = conditions_.erase(it);
    }
    if (!ended) return false;
    invalidate_caches();
    keys = std::move(snapshot);
    return true;
}

std::vector<Info::CONDITION_ID> unit_t::condition_keys() const {
    std::vector<Info::CONDITION_ID> keys;
    keys.reserve(conditions_.size());
    for (const auto& item : conditions_) keys.push_back(item.first);
    // One key can have several entries, in no fixed order; sorting makes the result repeatable and
    // brings equal keys together for unique.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

namespace {

std::vector<std::shared_ptr<unit_t>> links_of(const held_conditions_t& conditions, Info::CONDITION_ID key,
                                              std::vector<std::weak_ptr<unit_t>> condition_holder_t::*list) {
    std::vector<std::shared_ptr<unit_t>> out;
    for (auto [it, end] = conditions.equal_range(key); it != end; ++it) {
        const auto& holder = it->second.holder;
        // Only the first entry of a giving can have a holder. Units that are gone are left out,
        // and a unit linked by two givings is returned twice.
        if (!holder) continue;
        for (const auto& weak : (*holder).*list) {
            if (auto unit = weak.lock()) out.push_back(std::move(unit));
        }
    }
    return out;
}

}  // namespace

std::vector<std::shared_ptr<unit_t>> unit_t::condition_links_a() const {
    return links_of(conditions_, links_a_condition, &condition_holder_t::list_a);
}

std::vector<std::shared_ptr<unit_t>> unit_t::condition_links_b() const {
    return links_of(conditions_, links_b_condition, &condition_holder_t::list_b);
}

}  // namespace orvik::Logic
