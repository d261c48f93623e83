/*
 * Collects, chooses and starts the skills that units use on their own around a turn. The queueing
 * functions test each unit's passives and file the chosen skills by order number;
 * drain_skill_queue later takes them out one skill at a time, resolves them and pushes event 111
 * with the outputs. Reactions take a separate path through the shared flow queue, and lost
 * passives are found by comparing a record noted earlier with what each human holds now. The
 * replaceable logic object and the chance streaks are process-wide, while the queues and records
 * belong to the caller.
 */
#include "battle/flow/auto_skills.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

#include "battle/flow/event_payloads.h"
#include "battle/logic/action_input.h"
#include "battle/logic/active_resolution.h"
#include "battle/logic/skill_set.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/battle_events.h"
#include "olib/unbuilt.h"
#include "ui/screens/ui_states.h"

namespace orvik::Battle {

namespace {

using active_outputs_t = std::vector<std::shared_ptr<Logic::active_output_t>>;

// Until the battle logic offers them, the automatic action and the passive
// proposals compute nothing, and say so once.
bool logic_installed();
const unbuilt::piece_t auto_action_piece("the automatic action computation of the battle logic", logic_installed);
const unbuilt::piece_t passive_proposals_piece("the passive skill proposals of efficacies 40 and 41",
                                               logic_installed);
// The interface's own answer, for a logic that does not give one (the
// installed logic does).
const unbuilt::piece_t popup_summon_piece("the pop-up summon of the battle logic", logic_installed);

// Stands in until a real logic is installed. Its empty answers are ordinary results to the
// callers: no output means nothing is pushed, and skill 0 means no proposal.
class null_auto_action_logic_t final : public auto_action_logic_i {
public:
    std::shared_ptr<Logic::active_output_t> compute_auto_action(Logic::unit_t&, gameid::SKILL_ID) override {
        auto_action_piece.reach();
        return nullptr;
    }
    gameid::SKILL_ID propose_passive_skill(Logic::unit_t&, const passiveinf_t&) override {
        passive_proposals_piece.reach();
        return 0;
    }
};

// The static is built on first use and returned by reference, so install_auto_action_logic can
// replace the pointer in place.
std::shared_ptr<auto_action_logic_i>& installed_logic() {
    static std::shared_ptr<auto_action_logic_i> logic = std::make_shared<null_auto_action_logic_t>();
    return logic;
}

bool logic_installed() { return dynamic_cast<null_auto_action_logic_t*>(installed_logic().get()) == nullptr; }

void push_outputs(UI::base_ui_state_t& state, input_info::device device, active_outputs_t outputs) {
    state.push_state(event_active_motion, make_event_argument(device, Any::any_t(std::move(outputs))));
}

// The passives of one efficacy, in the unit's efficacy-map order.
std::vector<const passiveinf_t*> passives_of(Logic::unit_t& unit, EFFICACY_ID efficacy) {
    std::vector<const passiveinf_t*> rows;
    const auto [first, last] = unit.efficacy_rows(efficacy);
    // Entries with a null row are skipped, so callers can dereference every result.
    for (auto it = first; it != last; ++it)
        if (it->second) rows.push_back(it->second);
    return rows;
}

bool any_counted_enemy_awake() {
    for (const Logic::enemy_t* enemy : Logic::list_counted_enemy_units())
        if (enemy->roused != 0) return true;
    return false;
}

// The fewest turns the unit has held the condition; -1 when it holds none.
std::int32_t shortest_hold(const Logic::unit_t& unit, Info::CONDITION_ID condition) {
    // A unit may hold the same condition several times; the most recent hold counts. Holds of 5
    // and 2 turns give 2. The -1 also serves as "nothing found yet" in the loop.
    std::int32_t shortest = -1;
    const auto [first, last] = unit.conditions().equal_range(condition);
    for (auto it = first; it != last; ++it)
        if (shortest < 0 || it->second.elapsed < shortest) shortest = it->second.elapsed;
    return shortest;
}

}  // namespace

auto_passive_t auto_passive_t::of(const passiveinf_t& row) {
    auto_passive_t p;
    p.chance = row.value;
    p.skill = row.a;
    p.second = row.b;
    // The same number is read both ways, and the caller's efficacy decides which reading matters.
    // With c = 0x0302 the flags are 0x02 and the thresholds are 2, 3, 0, 0.
    const std::int32_t c = row.c;
    p.flags = static_cast<std::uint8_t>(c & 0xFF);
    p.condition = row.d;
    for (std::size_t i = 0; i < p.thresholds.size(); ++i)
        p.thresholds[i] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(c) >> (8 * i)) & 0xFF);
    return p;
}

std::uint32_t fnv1a_32(std::int32_t id) noexcept {
    const auto bits = static_cast<std::uint32_t>(id);
    std::uint32_t hash = 2166136261u;
    // The bytes are taken by shifting the value, so the hash does not depend on the machine's byte
    // order.
    for (int i = 0; i < 4; ++i) {
        hash ^= (bits >> (8 * i)) & 0xFFu;
        hash *= 16777619u;
    }
    return hash;
}

std::shared_ptr<Logic::active_output_t> auto_action_logic_i::compute_popup_summon(Logic::unit_t&,
                                                                                  Info::Terrain::grid_cell_t,
                                                                                  const Info::Stage::pop_entry_t&) {
    popup_summon_piece.reach();
    return nullptr;
}

auto_action_logic_i& auto_action_logic() { return *installed_logic(); }

void install_auto_action_logic(std::shared_ptr<auto_action_logic_i> logic) {
    // This drops the previous logic, so a reference obtained from auto_action_logic() must not be
    // kept across an install.
    installed_logic() = logic ? std::move(logic) : std::make_shared<null_auto_action_logic_t>();
}

chance_table_t& auto_skill_chances() {
    static chance_table_t table(chance_table_t::twentieths);
    return table;
}

bool run_skill_for_units(UI::base_ui_state_t& state, gameid::SKILL_ID skill, const std::vector<Logic::unit_t*>& units,
                         const std::shared_ptr<Logic::flow_shared_t>& reactions, input_info::device device) {
    // All units are resolved before anything is pushed, so one event carries every output and the
    // active-motion state is entered once.
    active_outputs_t outputs;
    for (Logic::unit_t* unit : units) {
        if (!unit) continue;
        std::shared_ptr<Logic::active_output_t> output;
        if (!reactions) {
            output = auto_action_logic().compute_auto_action(*unit, skill);
        } else {
            // This branch resolves the action directly and does not use the installed logic. A
            // skill the input refuses leaves the output empty, and that unit is passed over.
            const std::shared_ptr<Logic::action_input_t> input = Logic::make_action_input(*unit);
            if (input->set_skill(Logic::make_skill_use(skill))) {
                input->set_target(unit->cell());
                output = Logic::run_active(*input, reactions, 0);
            }
        }
        if (output) outputs.push_back(std::move(output));
    }
    if (outputs.empty()) return false;
    push_outputs(state, device, std::move(outputs));
    return true;
}

bool run_turn_skill(UI::base_ui_state_t& state, gameid::SKILL_ID skill, const std::vector<Logic::unit_t*>& turn_units) {
    return run_skill_for_units(state, skill, turn_units, nullptr, input_info::device::none);
}

void queue_skill(skill_queue_t& queue, Logic::unit_t& unit, gameid::SKILL_ID skill, gameid::SKILL_ID alternative,
                 double chance) {
    gameid::SKILL_ID chosen;
    // A certain outcome skips the draw, so it leaves the streak records untouched. A chance of
    // 0.25 goes to the draw, which picks the alternative when it fails.
    if (chance <= 0.0)
        chosen = alternative;
    else if (chance >= 1.0)
        chosen = skill;
    else
        chosen = auto_skill_chances().draw(chance) ? skill : alternative;
    std::int32_t order = 0;
    if (!order_number_of(chosen, order)) return;
    // The queue holds units weakly because it can outlast them; drain_skill_queue drops those that
    // are gone.
    queue[order][chosen].push_back(unit.weak_from_this());
}

void queue_passive_skills(skill_queue_t& queue, const std::vector<Logic::unit_t*>& units, EFFICACY_ID efficacy) {
    for (Logic::unit_t* unit : units) {
        if (!unit || unit->down_state() != 0) continue;
        for (const passiveinf_t* row : passives_of(*unit, efficacy)) {
            const auto_passive_t p = auto_passive_t::of(*row);
            if (p.condition != 0) {
                const bool wants_absent = (p.flags & passive_flags::condition_absent) != 0;
                // With the absent flag set, holding the condition rules the passive out; without
                // the flag, lacking it does.
                if (unit->has_condition(p.condition) == wants_absent) continue;
            }
            if ((p.flags & passive_flags::suppressible) != 0 && unit->has_condition(auto_skill_suppressing_condition))
                continue;
            if ((p.flags & passive_flags::needs_awake_counted) != 0 && !any_counted_enemy_awake()) continue;
            queue_skill(queue, *unit, p.skill, p.second, p.chance);
        }
    }
}

void queue_counted_passive_skills(skill_queue_t& queue, const std::vector<Logic::unit_t*>& units,
                                  EFFICACY_ID efficacy) {
    for (Logic::unit_t* unit : units) {
        if (!unit || unit->down_state() != 0) continue;
        for (const passiveinf_t* row : passives_of(*unit, efficacy)) {
            const auto_passive_t p = auto_passive_t::of(*row);
            if (p.second != 0) {
                const auto side = static_cast<std::size_t>(unit->side_index());
                // A side index outside 0 to 3 gets threshold 0, so holding the condition at all is
                // enough. With thresholds 2 and 3, a hold of 2 turns qualifies on side 0 but not
                // on side 1.
                const std::int32_t threshold = side < p.thresholds.size() ? p.thresholds[side] : 0;
                const std::int32_t held = shortest_hold(*unit, p.second);
                if (held < 0 || held < threshold) continue;
            }
            // Here `second` was the counted condition, so it must not be passed as the
            // alternative. A failed draw chooses 0, which queues nothing.
            queue_skill(queue, *unit, p.skill, 0, p.chance);
        }
    }
}

bool drain_skill_queue(UI::base_ui_state_t& state, skill_queue_t& queue,
                       const std::shared_ptr<Logic::flow_shared_t>& reactions) {
    while (!queue.empty()) {
        const auto lowest = queue.begin();
        // Taking the last skill of an order number leaves an empty inner map behind, which is
        // removed here on the next pass or the next call. A non-empty queue therefore does not
        // prove that a skill is left.
        if (lowest->second.empty()) {
            queue.erase(lowest);
            continue;
        }
        // Among skills that share an order number, the hash map's iteration order decides.
        const auto taken = lowest->second.begin();
        const gameid::SKILL_ID skill = taken->first;
        // The users are moved out and the entry erased before the skill runs, so a skill that
        // yields no output is not tried again.
        const skill_users_t users = std::move(taken->second);
        lowest->second.erase(taken);

        // These shared pointers keep the units alive while the raw pointers below are in use.
        std::vector<std::shared_ptr<Logic::unit_t>> alive;
        for (const std::weak_ptr<Logic::unit_t>& user : users)
            if (std::shared_ptr<Logic::unit_t> unit = user.lock()) alive.push_back(std::move(unit));
        if (alive.empty()) continue;
        std::vector<Logic::unit_t*> units;
        units.reserve(alive.size());
        for (const auto& unit : alive) units.push_back(unit.get());
        // Stops at the first push; the remaining skills wait for a later call, once the pushed
        // state has popped.
        if (run_skill_for_units(state, skill, units, reactions, input_info::device::none)) return true;
    }
    return false;
}


bool play_next_reaction(UI::base_ui_state_t& state, const std::shared_ptr<Logic::flow_shared_t>& reactions) {
    if (!reactions || !reactions->has_scripted()) return false;
    std::shared_ptr<Logic::active_output_t> output = Logic::run_scripted_action(reactions);
    // One call tries one reaction. A false answer can therefore come while further reactions are
    // still queued.
    if (!output) return false;
    state.push_state(event_active_motion, make_active_output_event(std::move(output), input_info::device::none));
    return true;
}


bool queue_passive_reactions(UI::base_ui_state_t& state, const std::vector<Logic::unit_t*>& turn_units,
                             const std::shared_ptr<Logic::flow_shared_t>& reactions, EFFICACY_ID efficacy) {
    if (!reactions) return false;
    for (Logic::unit_t* unit : turn_units) {
        if (!unit || unit->down_state() != 0) continue;
        std::vector<gameid::SKILL_ID> proposals;
        for (const passiveinf_t* row : passives_of(*unit, efficacy))
            proposals.push_back(auto_action_logic().propose_passive_skill(*unit, *row));
        // Zero proposals are passed along too, so the choice sees one entry for each passive row.
        const gameid::SKILL_ID chosen = choose_proposed_skill(std::move(proposals));
        if (chosen != 0) push_reaction(*reactions, *unit, unit, chosen, 3);
    }
    // Runs even when no unit proposed anything, so reactions left by earlier actions are played as
    // well.
    return play_next_reaction(state, reactions);
}

void note_lost_passive_keys(lost_passive_keys_t& keys, const std::vector<Logic::unit_t*>& turn_humans) {
    for (Logic::unit_t* human : turn_humans) {
        if (!human) continue;
        // Creates a record even for a human without such passives; collect_lost_passive_skills
        // drops it again as empty.
        auto& held = keys[human->key()];
        for (const passiveinf_t* row : passives_of(*human, auto_efficacy::lost_passive)) held[row->number] = row->a;
    }
}

lost_passive_skills_t collect_lost_passive_skills(lost_passive_keys_t& keys,
                                                  const std::vector<Logic::unit_t*>& turn_humans) {
    lost_passive_skills_t skills;
    for (Logic::unit_t* human : turn_humans) {
        if (!human) continue;
        const auto found = keys.find(human->key());
        if (found == keys.end()) continue;
        // What is still held is struck out, and the rest is what was lost. With rows 5 and 9 noted
        // and only 5 held now, row 9 remains and its skill is used. The remainder stays in the
        // record, so another call reports it again unless the passive has returned.
        for (const passiveinf_t* row : passives_of(*human, auto_efficacy::lost_passive))
            found->second.erase(row->number);
        if (found->second.empty()) {
            keys.erase(found);
            continue;
        }
        // Checked after the record is updated, so it stays current for a human that is out. Only
        // state 2 is excluded here, whereas the queueing functions require state 0.
        if (human->down_state() == 2) continue;
        for (const auto& [number, skill] : found->second) skills[skill].push_back(human);
    }
    for (auto& [skill, users] : skills) {
        // A human is listed twice when two lost rows name the same skill. Sorting by key brings
        // the repeats together for std::unique and gives an order that does not depend on
        // addresses.
        std::sort(users.begin(), users.end(),
                  [](const Logic::unit_t* a, const Logic::unit_t* b) { return a->key() < b->key(); });
        users.erase(std::unique(users.begin(), users.end()), users.end());
    }
    return skills;
}

}  // namespace orvik::Battle
