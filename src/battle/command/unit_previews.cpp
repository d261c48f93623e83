/*
 * Gathers what a skill use would do to the units and turns it into viewers. The data goes from the
 * battle logic into action_preview_lists, then through add_unit_previews into the caller's nodes,
 * whose shares keep the viewers up; preview_lists_of narrows the same lists to one unit.
 */
#include "battle/command/unit_previews.h"

#include <utility>

#include "battle/hud/cockpit_viewers.h"
#include "battle/presentation/view_unit.h"
#include "olib/rounding.h"

namespace orvik::Battle {

unit_preview_lists_t action_preview_lists(Logic::unit_t& actor, const Logic::skill_use_t& use) {
    unit_preview_lists_t lists;
    lists.affinities = Logic::passive_bonuses(use.skill, actor);
    std::vector<Logic::condition_preview_t> resisted;
    Logic::condition_previews(use.skill, Logic::preview_candidates(actor), resisted);
    // Entries are moved out of the local list, as it is discarded on return.
    for (Logic::condition_preview_t& entry : resisted)
        if (!entry.levels.empty()) lists.resisted.push_back(std::move(entry));
    lists.gauges = Logic::gauge_preview(actor, use);
    return lists;
}

// Matches by the unit's address, so the lists must refer to the same live object.
unit_preview_lists_t preview_lists_of(const unit_preview_lists_t& lists, const Logic::unit_t& unit) {
    unit_preview_lists_t own;
    for (const Logic::passive_bonus_t& entry : lists.affinities)
        if (entry.unit == &unit) own.affinities.push_back(entry);
    for (const Logic::condition_preview_t& entry : lists.resisted)
        if (entry.unit == &unit) own.resisted.push_back(entry);
    for (const Logic::gauge_preview_t& entry : lists.gauges)
        if (entry.unit == &unit) own.gauges.push_back(entry);
    return own;
}

// A tie goes to the even neighbour: 0.125 gives 12.5 and shows 12, while 0.375 gives 37.5 and
// shows 38.
std::int32_t affinity_percentage(double value) {
    return static_cast<std::int32_t>(round_half_even_double(value * 100.0));
}

void add_unit_previews(std::vector<std::shared_ptr<const void>>& nodes, const unit_preview_lists_t& lists) {
    // A viewer that could not be made comes back null and is left out of the nodes.
    const auto keep = [&nodes](std::shared_ptr<const void> node) {
        if (node) nodes.push_back(std::move(node));
    };
    for (const Logic::passive_bonus_t& entry : lists.affinities) {
        if (const auto view = entry.unit ? entry.unit->view.lock() : nullptr)
            keep(View::UnitViewers->make_affinity_view(view, affinity_percentage(entry.bonus)));
    }
    for (const Logic::condition_preview_t& entry : lists.resisted) {
        const auto view = entry.unit ? entry.unit->view.lock() : nullptr;
        if (!view) continue;
        keep(View::UnitViewers->make_resist_conditions_view(view, entry.levels));
    }
    // Gauges are addressed by the unit's key, so no view is looked up for them.
    for (const Logic::gauge_preview_t& entry : lists.gauges)
        keep(UI::LOWER_COCKPIT_VIEWER::request_preview(entry.key, entry.life_after, entry.max_before));
}

void add_unit_previews(std::vector<std::shared_ptr<const void>>& nodes, Logic::unit_t& actor,
                       const Logic::skill_use_t& use) {
    add_unit_previews(nodes, action_preview_lists(actor, use));
}

}  // namespace orvik::Battle
