/*
 * Records what has already happened in a battle, so that an event is taken once, a value goes to
 * each linked partner once and a decided outcome stays unless it is forced. The acting unit, the
 * holds and the locks are kept weakly and may vanish at any time, while the turn-order viewer and
 * the current turn record are kept alive from here. The outcome number lives in a script variable
 * and only its flag is stored in the object.
 */
#include "battle/system/bookkeeping.h"

#include <algorithm>
#include <limits>

#include "battle/system/screen_joins.h"
#include "script/script_vars.h"

namespace orvik::Battle {
namespace {

// The link map's first shape.
constexpr std::size_t link_map_buckets = 8;

// Expired entries go from the end until a live one is met.
bool trim_live(std::vector<std::weak_ptr<void>>& list) {
    while (!list.empty() && list.back().expired()) list.pop_back();
    // Expired entries in front of a live one stay in the list, yet the answer is right: after the
    // loop the list is either empty or ends in a live entry.
    return !list.empty();
}

}  // namespace

std::shared_ptr<void> acquire_turn_order_viewer() { return ScreenJoins->turn_order_viewer(); }

void add_to_tally(item_tally_t& tally, gameid::ITEM_ID item, std::int32_t count) {
    if (item == 0) return;
    std::int32_t& entry = tally[item];
    // The sum is made in 64 bits before it is clamped, so 2147483647 plus 1 stays at 2147483647
    // instead of overflowing.
    entry = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{entry} + count,
                                                               std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

bool tally_has(const item_tally_t& tally, gameid::ITEM_ID item) {
    const auto it = tally.find(item);
    // A negative count also passes as present.
    return it != tally.end() && it->second != 0;
}

void bookkeeping_t::add_event(std::int32_t id) { events_.try_emplace(id, std::uint8_t{0}); }

bool bookkeeping_t::has_event(std::int32_t id) const { return events_.contains(id); }

bool bookkeeping_t::take_event_once(std::int32_t id) {
    const auto it = events_.find(id);
    if (it == events_.end() || it->second != 0) return false;
    it->second = 1;
    return true;
}

std::int32_t bookkeeping_t::mark_popup() {
    // With the round counter at 5 this stores 4; before the first next_round it stores -1.
    last_popup_round_ = round_count_ - 1;
    return last_popup_round_;
}

void bookkeeping_t::link_units(std::int32_t id, std::int32_t partner) {
    if (partner == 0) return;
    if (!link_map_) {
        link_map_ = std::make_unique<std::unordered_map<std::int32_t, partners_t>>(link_map_buckets);
        link_map_->max_load_factor(1.0f);
    }
    partners_t& partners = (*link_map_)[id];
    const bool known = std::any_of(partners.begin(), partners.end(),
                                   [partner](const auto& entry) { return entry.first == partner; });
    if (!known) partners.emplace_back(partner, std::set<std::int32_t>());
}

std::int32_t bookkeeping_t::next_link(std::int32_t id, std::int32_t value) {
    if (value == 0 || !link_map_) return 0;
    const auto it = link_map_->find(id);
    if (it == link_map_->end()) return 0;
    // The insert both tests and notes the value. With partners 7 and 9 linked in that order, value
    // 3 gives 7, then 9, then 0.
    for (auto& [partner, values] : it->second)
        if (values.insert(value).second) return partner;
    return 0;
}

void bookkeeping_t::unlink_unit(std::int32_t id) {
    if (!link_map_) return;
    link_map_->erase(id);
    if (link_map_->empty()) link_map_.reset();
}

bool bookkeeping_t::has_links(std::int32_t id) const { return link_map_ && link_map_->contains(id); }

void bookkeeping_t::add_hold(const std::shared_ptr<void>& object) {
    trim_live(holds_);
    if (object) holds_.emplace_back(object);
}

bool bookkeeping_t::has_live_holds() const { return trim_live(holds_); }

void bookkeeping_t::add_lock(const std::shared_ptr<void>& object) { locks_.emplace_back(object); }

bool bookkeeping_t::has_live_locks() const { return trim_live(locks_); }

void bookkeeping_t::set_turn_order_viewer(bool hold) {
    if (!hold) {
        turn_order_viewer_.reset();
        return;
    }
    if (!turn_order_viewer_) turn_order_viewer_ = acquire_turn_order_viewer();
}

void bookkeeping_t::set_current_turn(std::shared_ptr<face_record_t> turn) {
    current_turn_ = std::move(turn);
    // Read from the member, because the parameter is empty after the move. The pointer stays valid
    // as long as current_turn_ holds the record.
    current_turn_id_ = current_turn_.get();
}

bool bookkeeping_t::has_outcome() const { return GetScriptVar(outcome_variable) != 0; }

std::int32_t bookkeeping_t::outcome() const { return GetScriptVar(outcome_variable); }

bool bookkeeping_t::set_outcome(std::int32_t outcome, std::uint8_t flag, bool force) {
    if (!force && has_outcome()) return false;
    SetScriptVar(outcome_variable, outcome);
    outcome_flag_ = flag;
    return true;
}

}  // namespace orvik::Battle
