#include "battle/command/unit_previews.h"

#include "battle/command/show_map.h"
#include "battle/hud/cockpit_viewers.h"
#include "battle/logic/action_previews.h"
#include "battle/presentation/view_unit.h"

namespace orvik::Battle {

void add_unit_previews(std::vector<std::shared_ptr<const void>>& nodes, Logic::unit_t& actor,
                       const Logic::skill_use_t& use) {
    const auto keep = [&nodes](std::shared_ptr<const void> node) {
        if (node) nodes.push_back(std::move(node));
    };
    for (const Logic::passive_bonus_t& entry : Logic::passive_bonuses(use.skill, actor)) {
        if (const auto view = entry.unit->view.lock())
            keep(View::UnitViewers->make_affinity_view(view, affinity_percentage(entry.bonus)));
    }
    std::vector<Logic::condition_preview_t> resisted;
    Logic::condition_previews(use.skill, Logic::preview_candidates(actor), resisted);
    for (const Logic::condition_preview_t& entry : resisted) {
        if (entry.levels.empty()) continue;
        const auto view = entry.unit->view.lock();
        if (!view) continue;
        std::vector<Info::CONDITION_ID> conditions;
        for (const auto& [condition, level] : entry.levels) conditions.push_back(condition);
        keep(View::UnitViewers->make_resist_conditions_view(view, conditions));
    }
    for (const Logic::gauge_preview_t& entry : Logic::gauge_preview(actor, use))
        keep(UI::LOWER_COCKPIT_VIEWER::request_preview(entry.key, entry.life_after, entry.max_before));
}

}  // namespace orvik::Battle
