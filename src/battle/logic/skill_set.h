// How the battle logic names one active skill: a run of rows of the sorted
// active-skill table (the rows of one skill id) followed by a list of extra
// rows, each a copy of a table row with the unit that uses it and the unit
// it is aimed at. A cursor walks the run, then the extra rows.
#pragma once

#include <cstdint>
#include <iterator>
#include <list>
#include <span>
#include <utility>
#include <vector>

#include "battle/logic/unit.h"
#include "data/game_ids.h"
#include "data/skill_records.h"

namespace orvik::Logic {

using activeinf_t = Info::Active::activeinf_t;

// One extra row of a skill set.
struct extra_skill_t {
    gameid::UNIT_ID user_key = 0;    // 0: the action's acting unit
    gameid::UNIT_ID target_key = 0;  // 0: the action's own targets
    activeinf_t record{};
};

class skill_set_t;

// Walks the rows of a skill set: the run row by row, then the extra rows.
class skill_cursor_t {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = activeinf_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const activeinf_t*;
    using reference = const activeinf_t&;

    skill_cursor_t() = default;

    const activeinf_t& operator*() const { return in_extra_ ? node_->record : *position_; }
    const activeinf_t* operator->() const { return &**this; }
    skill_cursor_t& operator++();
    skill_cursor_t operator++(int) {
        skill_cursor_t before = *this;
        ++*this;
        return before;
    }
    // Equal when over the same set, in the same part, at the same place.
    friend bool operator==(const skill_cursor_t& a, const skill_cursor_t& b);

    // The extra row under the cursor, or null while it walks the run.
    const extra_skill_t* extra() const { return in_extra_ ? &*node_ : nullptr; }
    bool in_extra() const { return in_extra_; }

private:
    friend class skill_set_t;
    using node_t = std::list<extra_skill_t>::const_iterator;
    skill_cursor_t(const skill_set_t* set, const activeinf_t* position, node_t node, bool in_extra)
        : set_(set), position_(position), node_(node), in_extra_(in_extra) {}

    const skill_set_t* set_ = nullptr;
    const activeinf_t* position_ = nullptr;
    node_t node_{};
    bool in_extra_ = false;
};

class skill_set_t {
public:
    using extra_list_t = std::list<extra_skill_t>;

    skill_set_t() = default;
    // A run of table rows, with no extra rows.
    explicit skill_set_t(std::span<const activeinf_t> run)
        : first_(run.empty() ? nullptr : run.data()), last_(run.empty() ? nullptr : run.data() + run.size()) {}
    // Copies copy the extra rows.
    skill_set_t(const skill_set_t&) = default;
    skill_set_t& operator=(const skill_set_t&) = default;
    skill_set_t(skill_set_t&&) noexcept = default;
    skill_set_t& operator=(skill_set_t&&) noexcept = default;

    const activeinf_t* first() const { return first_; }
    const activeinf_t* last() const { return last_; }
    std::span<const activeinf_t> run() const {
        return first_ == last_ ? std::span<const activeinf_t>{} : std::span<const activeinf_t>(first_, last_);
    }
    const extra_list_t& extra() const { return extra_; }
    std::int32_t extra_count() const { return static_cast<std::int32_t>(extra_.size()); }

    // The set's row: the run's first, else the first extra row; null when
    // the set names no skill.
    const activeinf_t* record() const;
    bool names_skill() const { return record() != nullptr; }

    // Appends a copy of a row to the extra list.
    void add_extra(const activeinf_t& record, gameid::UNIT_ID user_key = 0, gameid::UNIT_ID target_key = 0);
    // Forgets the run and frees every extra row.
    void clear();

    skill_cursor_t begin() const;
    skill_cursor_t end() const { return skill_cursor_t(this, last_, extra_.end(), true); }

private:
    const activeinf_t* first_ = nullptr;
    const activeinf_t* last_ = nullptr;
    extra_list_t extra_;
};

// The rows of one skill id (empty when the table has none).
skill_set_t make_skill_set(gameid::SKILL_ID id);

// What a caller hands the action input for a skill use.
struct skill_use_t {
    skill_set_t skill;
    skill_cost_t cost;
};

// A skill use for the rows of one id, at no cost.
skill_use_t make_skill_use(gameid::SKILL_ID id);

// Adds to the set's extra rows the rows of every skill it links to through
// a queued follow-up row (efficacy 24, the linked id in its condition
// field), and of the skills those link to, each linked id once, so that
// links in a cycle end. The extra rows are used by the acting unit against
// the action's own targets.
void expand_linked_skills(skill_set_t& set);

// Picks one skill id from (id, value) pairs: repeated ids and id 0 are
// dropped; of several, the one whose first table row comes latest in the
// file wins, the smaller id on a tie. An id without table rows ranks below
// every id that has some, so a skill that does not exist is never chosen
// over one that does. No candidate: 0.
gameid::SKILL_ID choose_skill(std::vector<std::pair<gameid::SKILL_ID, std::int32_t>> candidates);

}  // namespace orvik::Logic
