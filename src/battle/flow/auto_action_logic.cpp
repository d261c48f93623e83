/*
 * Implements the automatic-skill interface on top of the battle logic. Automatic actions and
 * pop-up summons share one helper that builds an action input, aims it and resolves it, while
 * passive proposals go through trigger evaluation instead. The class holds no state of its own;
 * callers of auto_action_logic() reach it once the object made here has been given to
 * install_auto_action_logic.
 */
#include "battle/flow/auto_action_logic.h"

#include "battle/logic/action_input.h"
#include "battle/logic/active_resolution.h"
#include "battle/logic/passive_triggers.h"
#include "battle/logic/skill_set.h"
#include "battle/logic/unit.h"
#include "battle/logic/world.h"

namespace orvik::Battle {

namespace {

// The skill used by the unit at its own cell in mode 0; with a summon
// choice when the pick names a race. A skill without rows yields no output.
std::shared_ptr<Logic::active_output_t> run_at_own_cell(Logic::unit_t& unit, gameid::SKILL_ID skill,
                                                        const Info::Stage::pop_entry_t* pick, Logic::cell_t cell) {
    // The use record also carries the cost that a summon choice needs below.
    const Logic::skill_use_t use = Logic::make_skill_use(skill);
    if (use.skill.run().empty()) return nullptr;
    const std::shared_ptr<Logic::action_input_t> input = Logic::make_action_input(unit);
    (void)input->set_skill(use);
    if (pick != nullptr)
        input->set_summon_choice(pick->race, static_cast<std::uint32_t>(pick->level), 0, pick->life, use.cost);
    // The target is whatever cell the caller passes: the unit's own for an automatic action, but
    // the pop-up cell for a summon, which need not be where the summoner stands.
    input->set_target(cell);
    return Logic::run_active(*input, nullptr, 0);
}

class auto_action_logic_t final : public auto_action_logic_i {
public:
    std::shared_ptr<Logic::active_output_t> compute_auto_action(Logic::unit_t& unit, gameid::SKILL_ID skill) override {
        return run_at_own_cell(unit, skill, nullptr, unit.cell());
    }
    gameid::SKILL_ID propose_passive_skill(Logic::unit_t& unit, const passiveinf_t& passive) override {
        Logic::world_t* world = Logic::current_world();
        // Without a world there is no terrain to build the trigger context from; 0 means no
        // proposal.
        if (world == nullptr) return 0;
        Logic::trigger_context_t context(unit, world->terrain());
        return Logic::evaluate_trigger(context, passive, true);
    }
    std::shared_ptr<Logic::active_output_t> compute_popup_summon(Logic::unit_t& summoner,
                                                                 Info::Terrain::grid_cell_t cell,
                                                                 const Info::Stage::pop_entry_t& pick) override {
        return run_at_own_cell(summoner, popup_skill, &pick, {cell.x, cell.z});
    }
};

}  // namespace

std::shared_ptr<auto_action_logic_i> make_auto_action_logic() { return std::make_shared<auto_action_logic_t>(); }

}  // namespace orvik::Battle
