/*
 * Plays one enemy's turn as a chain of single decisions. A run of on_start pushes one motion at
 * most and returns; the resume after that motion goes through the same sequence from the top,
 * until nothing can be done and end_turn hands over. decide_action gathers candidates and asks the
 * behaviours, while execute_action turns a chosen input into an output, pushes its motion and
 * resets context_. That reset is the sign that an action has been executed, so no step may use the
 * context after it. The ley-line map and the barred skills outlast it and serve the whole turn.
 */
#include "battle/flow/enemy_turn.h"

#include <array>
#include <atomic>

#include "battle/ai/behaviours.h"
#include "battle/ai/positioning.h"
#include "battle/ai/skill_lookup.h"
#include "battle/ai/skill_search.h"
#include "battle/flow/flow_control.h"
#include "battle/flow/state_factory.h"
#include "battle/flow/turn_states.h"
#include "battle/flow/wait_states.h"
#include "battle/logic/action_input.h"
#include "battle/logic/active_output.h"
#include "battle/logic/active_resolution.h"
#include "battle/logic/judge_outcome.h"
#include "battle/logic/move_computer.h"
#include "battle/logic/reimyaku.h"
#include "battle/logic/target_areas.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/system.h"
#include "olib/log_stream.h"

namespace orvik::Battle {

namespace {

// The starting bucket count of the turn's maps.
constexpr std::size_t map_buckets = 8;

// The set of candidates the decision walks: set B first when it was built.
constexpr std::int32_t mode_first_set = -1;
constexpr std::int32_t mode_second_set = 1;

std::atomic<std::uint32_t>& move_serial_counter() {
    static std::atomic<std::uint32_t> counter{0};
    return counter;
}

// Null when the argument has no payload or the payload is not the enemy parameter; on_start then
// takes its path without a unit.
std::shared_ptr<Logic::enemy_t> enemy_of(const Any::any_t& argument) {
    if (const Any::any_t* payload = event_payload(argument))
        if (const auto* param = payload->get_if<flow_control_state_t::param_t<Logic::enemy_t>>()) return param->unit;
    return nullptr;
}

std::shared_ptr<Logic::flow_shared_t> reactions_of(const Any::any_t& argument) {
    if (const Any::any_t* payload = event_payload(argument))
        if (const auto* param = payload->get_if<flow_control_state_t::param_t<Logic::enemy_t>>()) return param->shared;
    return nullptr;
}

// The last leader rouses itself only on a stage whose flag is 0 and while
// the enemies hold no ley line.
bool leader_may_rouse_alone() {
    system_t* system = current_system();
    // Without a running system there is no stage to forbid it, so the flag counts as 0.
    const bool stage_allows = system == nullptr || system->stage_flag() == 0;
    return stage_allows && !Logic::any_reimyaku_in_state(2) && Logic::count_enemies() == 1;
}

// A player unit stands where the unit can walk or strike.
bool player_in_reach(Logic::enemy_t& unit, Info::Terrain::terraininf_t& terrain) {
    // The range is computed once for the unit; the player units are then only looked up in its two
    // cell lists.
    const Logic::overlay_area_t area = Logic::walk_range(unit, &terrain);
    for (Logic::player_t* player : Logic::list_player_units()) {
        const Logic::cell_t cell = player->cell();
        if (cell_in_list(cell, area.origin_cells) || cell_in_list(cell, area.attack_cells)) return true;
    }
    return false;
}

Info::Terrain::terraininf_t& battle_terrain() {
    if (system_t* system = current_system()) return system->terrain();
    return Info::Terrain::default_terrain();
}

}  // namespace

// --- the state -------------------------------------------------------------------

compute_enemy_state_t::compute_enemy_state_t(const std::shared_ptr<compute_enemy_state_t>& self,
                                             std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : UI::base_ui_state_t(self, std::move(context), argument),
      reactions_(reactions_of(argument)),
      unit_(enemy_of(argument)),
      barred_(map_buckets),
      attention_(map_buckets) {
    // Built once here and not on resume, so every decision of the turn plans with the same map.
    leylines_ = build_leyline_map();
    advance_holding_lists();
}

compute_enemy_state_t::~compute_enemy_state_t() = default;

void compute_enemy_state_t::on_start(bool, const Any::any_t& argument) {
    advance_holding_lists();
    // Judged again on each resume, because the motion that has just ended may have decided the
    // battle.
    if (Logic::judge_outcome() != Logic::outcome_undecided) {
        change_state(event_end_battle, Any::any_t());
        return;
    }
    if (!unit_) {
        // The turn start always hands an enemy over; a turn without one has
        // nothing to play and nobody to end the turn for.
        if (!reported_no_unit_) DebugPrintf("Battle: an enemy turn without an enemy unit does nothing.");
        reported_no_unit_ = true;
        return;
    }
    // The state keeps its unit alive while the steps run.
    const std::shared_ptr<Logic::enemy_t> unit = unit_;
    // Passing the unit as the previous actor also posts the turn order afresh with its turn still
    // running. After a reaction's motion this state resumes and begins again at the outcome check.
    if (run_pending_reactions(reactions_, *this, argument, unit.get(), nullptr)) return;
    rouse_if_called(*unit);
    if (decide_action(*unit, argument, battle_terrain(), {})) return;
    end_turn(*unit);
}

void compute_enemy_state_t::rouse_if_called(Logic::enemy_t& unit) {
    // While roused stays 0 the test is made again on each resume, so a player unit that comes into
    // reach during the turn still counts.
    if (unit.down_state() != 0 || unit.container() == nullptr || unit.roused != 0) return;
    const std::uint32_t flags = unit.flags();
    // The leader flag is tested first, so a unit with both flags goes this way. A leader that may
    // not rouse alone falls through to the reach test below.
    if (flags & Logic::unit_flags::boss) {
        if (leader_may_rouse_alone()) {
            unit.rouse(1, true, rouse_reason_alone);
            return;
        }
    } else if (!(flags & Logic::unit_flags::enemy)) {
        // Only a leader rouses such a unit.
        return;
    }
    if (player_in_reach(unit, battle_terrain())) unit.rouse(1, true, rouse_reason_reach);
}

void compute_enemy_state_t::end_turn(Logic::enemy_t& unit) {
    // What the unit may still do is spent, so the turn end sees it done.
    if (unit.check_usable() == 0) {
        // The count is fixed before the loop, which bounds it even if check_usable stays 0. With 2
        // moves per turn and 1 made, count_move runs once at most; with the allowance used up, it
        // does not run.
        for (std::int32_t left = unit.moves_per_turn() - unit.turn_tallies().moves; left > 0; --left) {
            if (unit.check_usable() != 0) break;
            unit.count_move();
        }
    }
    if (unit.can_use_any_skill()) {
        for (std::int32_t left = unit.actions_per_turn() - unit.turn_tallies().actions; left > 0; --left) {
            if (!unit.can_use_any_skill()) break;
            unit.count_action();
        }
    }
    // Asked after both loops, so the answers take in the moves and actions just counted.
    if (unit.can_act() == 0 && unit.can_move(true) == 0 && (unit.flags() & Logic::unit_flags::human) &&
        unit.has_anything_to_do())
        unit.mark_moved();
    (void)unit.remove_condition(Logic::time_stop_exempt);
    // The payload is stored as a pointer to the base unit type, so its reader has to ask for that
    // type and not for an enemy pointer.
    change_state(event_end_turn,
                 make_event_argument(input_info::device::key, Any::any_t(std::shared_ptr<Logic::unit_t>(unit_))));
}

bool compute_enemy_state_t::decide_action(Logic::enemy_t& unit, const Any::any_t& parameter,
                                          Info::Terrain::terraininf_t& terrain, const behaviour_entries_t& external) {
    if (!context_) context_ = std::make_unique<plan_context_t>(terrain, leylines_, barred_);

    candidate_set_t set_a;
    // Set A has to be built first, since only its result tells whether set B is wanted.
    build_candidate_set(set_a, *context_, unit, mode_first_set);
    std::optional<candidate_set_t> set_b;
    if (set_a.second_set_wanted) build_candidate_set(set_b.emplace(), *context_, unit, mode_second_set);

    // can_act holds the walking test and can_move the skill test. Both are taken once and stand
    // for the whole call.
    const bool can_act = unit.check_usable() == 0;
    const bool can_move = unit.can_use_any_skill();
    bool allow_default = true;
    bool allow_last_resort = true;

    // A false result leaves the context in place, so the next attempt can go on with it; a true
    // one has reset it, and the call must end here.
    if (can_act && execute_action(first_decision(unit, *context_), parameter)) return true;

    const std::array<const candidate_set_t*, 2> sets{set_b ? &*set_b : nullptr, &set_a};
    for (const candidate_set_t* set : sets) {
        if (set == nullptr || !set->any) continue;
        // The external behaviours with their parameters, then the unit's
        // own with a fresh empty one each. A behaviour that executed an
        // action (its motion pushed) has dropped the context with it.
        const auto ask = [&](ai_t& behaviour, const Any::any_t& own) {
            const ai_t::result_t result = behaviour.decide(*this, unit, *context_, *set, parameter, terrain, can_act,
                                                           can_move, own);
            // The flags are only ever cleared. A behaviour that forbids the default action while
            // set B is walked forbids it for set A as well, while the last resort stays open
            // unless it is forbidden too.
            if (!result.allow_last_resort) allow_last_resort = false;
            if (!result.allow_default) allow_default = false;
            // The context is tested besides the report because a behaviour may have executed an
            // action without saying so; asking the next one would then dereference a null context.
            return result.acted || !context_;
        };
        for (const behaviour_entry_t& entry : external) {
            if (entry.second != nullptr && ask(*entry.second, entry.first)) return true;
        }
        for (const std::unique_ptr<ai_t>& behaviour : unit_behaviours(unit)) {
            if (behaviour && ask(*behaviour, Any::any_t())) return true;
        }
        // Tried within each set, so the default action of set B goes before any behaviour is asked
        // about set A.
        if (can_move && allow_default && execute_action(default_action(unit, *context_, *set, terrain), parameter))
            return true;
    }
    // Stands outside the loop and is therefore reached even when both sets are empty.
    if (can_act && allow_last_resort && execute_action(last_resort(unit, *context_), parameter)) return true;
    return false;
}

bool compute_enemy_state_t::execute_action(const std::shared_ptr<Logic::action_input_t>& input,
                                           const Any::any_t& parameter) {
    if (!input || input->kind() == Logic::action_input_t::kind_none || input->actor() == nullptr) return false;
    // An actor that is not an enemy is refused. The shared pointer keeps the actor alive while its
    // action is computed.
    const std::shared_ptr<Logic::enemy_t> actor =
        std::dynamic_pointer_cast<Logic::enemy_t>(input->actor()->shared_unit());
    if (!actor) return false;
    const Logic::turn_tallies_t& tallies = actor->turn_tallies();
    // Taken before the action is computed, because tallies is a reference and would show a move or
    // action counted meanwhile. Tallies of 0 and 0 give true, 1 and 0 give false.
    const bool first = tallies.moves <= 0 && tallies.actions <= 0;

    switch (input->kind()) {
    case Logic::action_input_t::kind_skill: {
        std::shared_ptr<Logic::active_output_t> output = Logic::run_active(*input, reactions_, 0);
        // Nothing has been pushed or reset yet, so the caller may try another action.
        if (!output) return false;
        // Has to be set before the output is moved into the event argument.
        output->first_action = first ? 1 : 0;
        push_state(event_active_motion, make_active_output_event(std::move(output), UI::param_input_device(parameter)));
        context_.reset();
        return true;
    }
    case Logic::action_input_t::kind_move: {
        // The serial is drawn before the result is known, so a move without output leaves a gap in
        // the numbers. Serials from 2147483648 up arrive negative after the cast, but still not 0.
        std::shared_ptr<Logic::move_output_t> output =
            Logic::run_move(*input, static_cast<std::int32_t>(next_move_serial()));
        if (!output) return false;
        Logic::mark_ai_move(*output, first ? 1 : 0);
        push_state(event_move_motion, make_move_output_event(std::move(output), UI::param_input_device(parameter)));
        context_.reset();
        return true;
    }
    default:
        return false;
    }
}

// --- the move serial -------------------------------------------------------------

std::uint32_t next_move_serial() {
    std::atomic<std::uint32_t>& counter = move_serial_counter();
    // fetch_add returns the old value, hence the addition: a counter at 0 gives 1. At 4294967295
    // the sum wraps to 0, and the branch below draws again and gives 1.
    std::uint32_t serial = counter.fetch_add(1) + 1;
    if (serial == 0) {
        // Past the top: start again so that 0 is never handed out.
        counter.exchange(0);
        serial = counter.fetch_add(1) + 1;
    }
    return serial;
}

void set_move_serial(std::uint32_t value) { move_serial_counter().store(value); }

}  // namespace orvik::Battle
