// The two queues the battle flow keeps between actions: the follow-up
// requests that an action's effects and reactions append (a revival's
// skill, a queued follow-up skill, a retaliation), and the scripted actions
// that the resolution pops and runs after each action; beside them the
// automatic skills that units use on their own. Flow control makes
// one shared object and the flow states pass it along.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "battle/logic/logic_types.h"
#include "data/game_ids.h"
#include "data/grid_cell.h"

namespace orvik::Logic {

class anger_t;

// One request for an action after the current one. The target is a unit,
// or a cell when `to_cell` is set; skill 0 means the unit's default attack.
struct follow_up_request_t {
    std::shared_ptr<unit_t> unit;
    std::shared_ptr<unit_t> target_unit;
    Info::Terrain::grid_cell_t target_cell{};
    std::uint8_t to_cell = 0;
    gameid::SKILL_ID skill = 0;
    std::int32_t mode = 0;
    std::uint8_t ignore_range = 0;
};

// One scripted action waiting to run: a unit that may have gone meanwhile,
// and its target (none, a unit that may have gone, or a cell).
struct scripted_action_t {
    enum class target_kind_t : std::uint8_t { none, unit, cell };

    std::weak_ptr<unit_t> unit;
    target_kind_t target_kind = target_kind_t::none;
    std::weak_ptr<unit_t> target_unit;
    Info::Terrain::grid_cell_t target_cell{};
    gameid::SKILL_ID skill = 0;
    std::int32_t mode = 0;
    std::uint8_t ignore_range = 0;
    // Where the action stands among the others waiting: smaller first,
    // equal keys in the order they were queued. Follow-up requests keep 0.
    std::int32_t order_key = 0;

    // The scripted action a follow-up request asks for.
    static scripted_action_t of(const follow_up_request_t& request);
};

// A skill that a unit is to use on its own between actions
// (auto_skill_queue.h). The unit is held weakly: one that leaves the field
// before its request comes up is dropped.
struct auto_skill_request_t {
    std::weak_ptr<unit_t> unit;
    gameid::SKILL_ID skill = 0;
};

class flow_shared_t {
public:
    // --- follow-up requests, oldest first ---------------------------------
    void request(follow_up_request_t request);
    const std::deque<follow_up_request_t>& follow_ups() const noexcept { return follow_ups_; }
    // Moves every pending follow-up request, oldest first, to the back of
    // the scripted-action queue.
    void schedule_follow_ups();

    // --- scripted actions, oldest first -------------------------------------
    void push_scripted(scripted_action_t action);
    // The oldest scripted action, taken out of the queue; none when empty.
    std::optional<scripted_action_t> pop_scripted();
    bool has_scripted() const noexcept { return !scripted_.empty(); }
    std::size_t scripted_count() const noexcept { return scripted_.size(); }
    // Orders the waiting scripted actions by ascending order key; equal
    // keys keep their order.
    void sort_scripted_by_order_key();

    // The anger search's token while the search between turns holds its
    // link groups (anger_search.h); released with the queues.
    std::shared_ptr<anger_t> anger_token;

    // The automatic skills waiting, oldest first (auto_skill_queue.h).
    std::deque<auto_skill_request_t> auto_skills;

private:
    std::deque<follow_up_request_t> follow_ups_;
    std::deque<scripted_action_t> scripted_;
};

}  // namespace orvik::Logic
