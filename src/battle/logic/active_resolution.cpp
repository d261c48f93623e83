/*
 * Carries one skill use from its input to a finished result. A full run computes, finishes the
 * records and hands the output to the caller, while a preview computes without a flow and returns
 * nothing. A scripted request is taken from the flow, checked, turned into an ordinary input and
 * then sent through the full run.
 */
#include "battle/logic/active_resolution.h"

#include <algorithm>
#include <optional>
#include <span>

#include "battle/logic/action_input.h"
#include "battle/logic/active_computer.h"
#include "battle/logic/flow_queues.h"
#include "battle/logic/target_areas.h"
#include "battle/logic/unit_registry.h"
#include "data/stock_items.h"

namespace orvik::Logic {

namespace {

// Item skills share their id with the item; the id's top byte is the
// item's category (17 to 20).
bool is_item_skill(gameid::SKILL_ID skill) {
    // 0x11000005 has top byte 17 and counts as an item skill; 0x20001020 has 32 and does not.
    const std::uint32_t category = static_cast<std::uint32_t>(skill) >> 24;
    return category >= 17 && category <= 20;
}

// The carried slot of the unit holding the item unused, or -1.
std::int32_t unused_slot(unit_t& unit, gameid::ITEM_ID item) {
    // Units other than players yield -1. Empty slots are skipped but still counted, so the result
    // indexes the carried list directly, and the first unused copy wins.
    auto* player = dynamic_cast<player_t*>(&unit);
    if (player == nullptr) return -1;
    const auto& items = player->carried().items();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] && items[i]->item() == item && !items[i]->used()) return static_cast<std::int32_t>(i);
    return -1;
}

}  // namespace

std::shared_ptr<active_output_t> run_active(action_input_t& input, const std::shared_ptr<flow_shared_t>& flow,
                                            std::int32_t mode) {
    const activeinf_t* target_row = input.skill().record();
    const auto computer = make_active_computer(input, mode);
    computer->compute(flow);
    computer->finish_records(false, target_row);
    computer->finish_records(true, target_row);
    // The list is rebuilt after computing so that it matches the final working records. The
    // pointers are borrowed from the works map, and their order is that map's, not the order in
    // which units were hit.
    computer->units.clear();
    for (const auto& entry : computer->works)
        if (entry.second) computer->units.push_back(entry.second.get());
    // A moved-from container has no guaranteed content, hence the explicit clear after each move.
    computer->linked_units = std::move(input.linked_units);
    input.linked_units.clear();
    computer->named_objects = std::move(input.named_objects);
    input.named_objects.clear();
    // Whatever the action made has been published: its observers hear the
    // end now, not only when the input goes.
    input.close_watched_unit();
    return computer;
}

// Linked units and named objects stay in the input here, and the watched unit is not closed.
void preview_active(action_input_t& input) {
    const activeinf_t* target_row = input.skill().record();
    const auto computer = make_applying_computer(input);
    computer->compute(nullptr);
    computer->finish_records(true, target_row);
}

std::shared_ptr<active_output_t> run_scripted_action(const std::shared_ptr<flow_shared_t>& flow) {
    if (!flow) return nullptr;
    // Popping consumes the request, so one refused by a later check is not tried again.
    const std::optional<scripted_action_t> popped = flow->pop_scripted();
    if (!popped) return nullptr;
    const scripted_action_t& request = *popped;

    // Comparing addresses as well as looking up the key rejects an object that is still alive but
    // no longer the registered unit under that key.
    const auto unit = request.unit.lock();
    if (!unit || find_unit(unit->key()) != unit.get() || unit->down_state() != 0) return nullptr;

    skill_use_t use;
    if (request.skill == 0) {
        const default_attack_t& attack = unit->normal_attack();
        if (attack.empty()) return nullptr;
        use.skill = skill_set_t(std::span<const activeinf_t>(attack.skill.first, attack.skill.last));
    } else {
        use.skill = make_skill_set(request.skill);
        // An item skill needs an unused copy in the unit's slots; other skills leave the cost as
        // it was made.
        if (use.skill.names_skill() && is_item_skill(request.skill)) {
            const std::int32_t slot = unused_slot(*unit, static_cast<gameid::ITEM_ID>(request.skill));
            if (slot < 0) return nullptr;
            use.cost.item = static_cast<gameid::ITEM_ID>(request.skill);
            use.cost.item_index = slot;
        }
    }
    const activeinf_t* first = use.skill.record();
    if (first == nullptr) return nullptr;

    // The unit's own cell is the fallback, also when the target unit no longer exists; the range
    // check below then judges that cell.
    cell_t aim = unit->cell();
    if (request.target_kind == scripted_action_t::target_kind_t::cell) {
        aim = request.target_cell;
    } else if (request.target_kind == scripted_action_t::target_kind_t::unit) {
        if (const auto target = request.target_unit.lock()) aim = target->cell();
    }

    const auto input = make_action_input(*unit);
    // The first row alone sets the range, measured from the unit's present cell and facing.
    if (!request.ignore_range) {
        Info::Range::impact_rangeinf_ex range(Info::Range::grid_extent_t(input->terrain()), unit->cell(),
                                              unit->facing());
        range.set_range(first->impact_range);
        range.set_extension(impact_extension(*first, range_extension(*unit)));
        const auto& cells = range.cells();
        if (std::find(cells.begin(), cells.end(), aim) == cells.end()) return nullptr;
    }

    // A scripted action is granted, not chosen: even carried out (mode 0)
    // its cost record names no gauge, so only an item skill uses its item.
    const std::int32_t mode = request.mode == 0 || request.mode == 4 ? 0 : 1;
    if (!input->set_skill(use)) return nullptr;
    input->set_target(aim);
    input->scripted = 1;
    // Request modes 0 and 4 run as mode 0, all others as 1.
    return run_active(*input, flow, mode);
}

}  // namespace orvik::Logic
