/*
 * Walks skill sets, follows the links between skills and picks one skill of several. The cursor
 * steps through the table run and then the extra list, and begin, end and the comparison agree on
 * one form for the place where the run stops. expand_linked_skills uses that walk to collect links
 * and appends the linked rows as extras.
 */
#include "battle/logic/skill_set.h"

#include <algorithm>
#include <climits>
#include <unordered_set>

namespace orvik::Logic {

skill_cursor_t& skill_cursor_t::operator++() {
    if (in_extra_) {
        ++node_;
        return *this;
    }
    ++position_;
    // At the end of the run the cursor moves to the extra list at once, even when that list is
    // empty. It then equals end(), which is written as a place in the extra part.
    if (position_ == set_->last()) {
        in_extra_ = true;
        node_ = set_->extra().begin();
    }
    return *this;
}

bool operator==(const skill_cursor_t& a, const skill_cursor_t& b) {
    if (a.set_ != b.set_ || a.in_extra_ != b.in_extra_) return false;
    // The member of the part not being walked may hold a leftover value, so it is left out of the
    // comparison.
    return a.in_extra_ ? a.node_ == b.node_ : a.position_ == b.position_;
}

const activeinf_t* skill_set_t::record() const {
    if (first_ != last_) return first_;
    if (!extra_.empty()) return &extra_.front().record;
    return nullptr;
}

void skill_set_t::add_extra(const activeinf_t& record, gameid::UNIT_ID user_key, gameid::UNIT_ID target_key) {
    extra_.push_back(extra_skill_t{user_key, target_key, record});
}

void skill_set_t::clear() {
    first_ = last_ = nullptr;
    extra_.clear();
}

skill_cursor_t skill_set_t::begin() const {
    // Without a run the cursor must start in the extra part, or its first read would go through a
    // null row pointer.
    if (first_ == last_) return skill_cursor_t(this, last_, extra_.begin(), true);
    return skill_cursor_t(this, first_, extra_.begin(), false);
}

skill_set_t make_skill_set(gameid::SKILL_ID id) { return skill_set_t(Info::Active::find_activeinf(id)); }

skill_use_t make_skill_use(gameid::SKILL_ID id) { return skill_use_t{make_skill_set(id), skill_cost_t{}}; }

namespace {

constexpr auto queued_follow_up = static_cast<std::int32_t>(Info::Active::EFFICACY_ID::queued_follow_up);

// Remembers every not yet seen id that a row links to.
void note_links(const activeinf_t& row, std::unordered_set<gameid::SKILL_ID>& seen,
                std::vector<gameid::SKILL_ID>& pending) {
    if (static_cast<std::int32_t>(row.efficacy) != queued_follow_up) return;
    if (seen.insert(row.condition).second) pending.push_back(row.condition);
}

}  // namespace

void expand_linked_skills(skill_set_t& set) {
    std::unordered_set<gameid::SKILL_ID> seen;
    std::vector<gameid::SKILL_ID> pending;
    // The set is read to its end before any row is added, so this walk does not meet the new
    // extras.
    for (const activeinf_t& row : set) note_links(row, seen, pending);
    while (!pending.empty()) {
        // The id noted last is taken first: links to 10 and then 20 add the rows of 20 before
        // those of 10.
        const gameid::SKILL_ID id = pending.back();
        pending.pop_back();
        for (const activeinf_t& row : Info::Active::find_activeinf(id)) {
            note_links(row, seen, pending);
            set.add_extra(row);
        }
    }
}

gameid::SKILL_ID choose_skill(std::vector<std::pair<gameid::SKILL_ID, std::int32_t>> candidates) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    candidates.erase(std::unique(candidates.begin(), candidates.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     candidates.end());
    std::erase_if(candidates, [](const auto& c) { return c.first == 0; });
    if (candidates.empty()) return 0;
    // A lone candidate is returned without a look at the table, so it may be an id that has no
    // rows.
    if (candidates.size() == 1) return candidates.front().first;
    // The values passed in are overwritten here and play no part in the choice.
    for (auto& [id, value] : candidates) {
        const auto rows = Info::Active::find_activeinf(id);
        value = rows.empty() ? INT_MIN : rows.front().number;
    }
    const auto* best = &candidates.front();
    for (const auto& c : candidates)
        if (c.second > best->second) best = &c;
    return best->first;
}

}  // namespace orvik::Logic
