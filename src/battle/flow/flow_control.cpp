/*
 * Decides who acts next and keeps the posted turn order in step. on_start first settles a decided
 * battle and the waiting reactions, then asks next_actor and changes to a unit's turn, the end of
 * the round or the end of the battle. next_actor predicts the order, chooses from it and posts it
 * for the viewer. run_pending_reactions, which the enemy turn uses too, pushes one motion per call
 * and relies on the calling state to call it again on resume.
 */
#include "battle/flow/flow_control.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "battle/command/face_record.h"
#include "battle/flow/auto_skills.h"
#include "battle/flow/state_factory.h"
#include "battle/flow/turn_states.h"
#include "battle/logic/active_output.h"
#include "battle/logic/active_resolution.h"
#include "battle/logic/judge_outcome.h"
#include "battle/logic/turn_order.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/anger_search.h"
#include "battle/system/system.h"

namespace orvik::Battle {

namespace {

using UI::TURN_ORDER_VIEWER::posted_order_t;
using UI::TURN_ORDER_VIEWER::turn_order_record_t;

// The fewest turns the prediction asks for.
constexpr std::int32_t least_prediction = 30;

std::uint32_t& serial_storage() noexcept {
    static std::uint32_t serial = 0;
    return serial;
}

turn_order_record_t unit_record(const Logic::unit_t& unit, std::uint32_t sequence) {
    turn_order_record_t record;
    record.kind = turn_order_record_t::unit;
    record.key = static_cast<std::int32_t>(unit.key());
    record.face = face_number(unit);
    record.side = unit.team();
    record.mark = unit.side_class();
    record.sequence = static_cast<std::int32_t>(sequence);
    return record;
}

// The kind tells how to read the key: here it is the round's number, in a unit's record the unit's
// key.
turn_order_record_t round_record(std::int32_t round) {
    turn_order_record_t record;
    record.kind = turn_order_record_t::round;
    record.key = round;
    return record;
}

}  // namespace

// --- the state ------------------------------------------------------------------

flow_control_state_t::flow_control_state_t(const std::shared_ptr<flow_control_state_t>& self,
                                           std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : UI::base_ui_state_t(self, std::move(context), argument) {
    advance_holding_lists();
}

void flow_control_state_t::on_start(bool, const Any::any_t& argument) {
    if (Logic::judge_outcome() != Logic::outcome_undecided) {
        abort_to_end_battle(*this);
        return;
    }
    // The first pass finds no queue and makes an empty one, so there is nothing to play and it
    // goes straight on.
    if (flow_shared) {
        // Keep the queue alive while its reactions play, whoever lets it go.
        const std::shared_ptr<Logic::flow_shared_t> shared = flow_shared;
        if (run_pending_reactions(shared, *this, argument, nullptr, nullptr)) return;
    } else {
        flow_shared = std::make_shared<Logic::flow_shared_t>();
    }

    system_t* system = current_system();
    if (system) {
        // Runs before next_actor, so that whatever the triggers change in the units is already in
        // the prediction.
        system->run_stage_triggers();
        system->set_turn_order_viewer(true);
    }

    const auto [unit, ready] = next_actor(nullptr);
    // Happens when there are no units or the prediction holds no unit's turn; neither a turn nor a
    // round could follow.
    if (!unit) {
        abort_to_end_battle(*this);
        return;
    }
    if (ready) {
        std::shared_ptr<Logic::unit_t> actor = unit->shared_unit();
        if (system) {
            // Only a player unit gets a face record; for any other unit the current turn is set to
            // null.
            system->set_current_turn(dynamic_cast<Logic::player_t*>(unit) ? make_face_record(*unit) : nullptr);
            system->set_acting_unit(actor);
        }
        Logic::take_turn(*unit);
        change_state(event_begin_turn, make_event_argument(UI::param_input_device(argument), Any::any_t(std::move(actor))));
        return;
    }
    // Nobody is ready, so what the last turn left in the system is cleared before the round ends.
    if (system) {
        system->clear_acting_unit();
        system->set_current_turn(nullptr);
    }
    change_state(event_end_round, make_round_parameter());
}

void abort_to_end_battle(UI::base_ui_state_t& state) {
    if (system_t* system = current_system()) {
        system->clear_acting_unit();
        system->set_current_turn(nullptr);
    }
    state.change_state(event_end_battle, Any::any_t());
}

// --- the turn order -------------------------------------------------------------

std::int32_t prediction_length(std::size_t units) {
    // Units are capped at half the 32-bit maximum before doubling, so the cast cannot overflow. 10
    // units give 20 and are raised to 30; 20 units give 40.
    const std::size_t doubled = std::min<std::size_t>(units, std::numeric_limits<std::int32_t>::max() / 2) * 2;
    return std::max(least_prediction, static_cast<std::int32_t>(doubled));
}

std::uint32_t turn_serial() noexcept { return serial_storage(); }

std::uint32_t advance_turn_serial() noexcept {
    std::uint32_t& serial = serial_storage();
    // Skips 0 at the wrap, since next_actor gives 0 to the records that carry no serial.
    serial = serial == std::numeric_limits<std::uint32_t>::max() ? 1 : serial + 1;
    return serial;
}

void set_turn_serial(std::uint32_t value) noexcept { serial_storage() = value; }

std::optional<posted_order_t>& turn_order_preview() { return UI::TURN_ORDER_VIEWER::pending_turn_order(); }

void clear_turn_order_preview() { turn_order_preview().reset(); }

std::pair<Logic::unit_t*, bool> next_actor(Logic::unit_t* previous) {
    const std::vector<Logic::unit_t*> units = Logic::all_units();
    if (units.empty()) return {nullptr, false};
    const system_t* system = current_system();
    const std::int32_t round = system ? system->round_count() : 0;
    const std::vector<Logic::turn_entry_t> prediction =
        Logic::predict_turn_order(units, prediction_length(units.size()), previous, round);

    // Round marks may stand before the first unit's turn, so the first entry cannot simply be
    // taken.
    const auto first = std::find_if(prediction.begin(), prediction.end(), [](const Logic::turn_entry_t& entry) {
        return entry.kind == Logic::turn_entry_t::unit_turn && entry.unit != nullptr;
    });
    if (first == prediction.end()) return {nullptr, false};
    Logic::unit_t* chosen = first->unit;
    // The previous unit counts as ready whatever its charge, because its turn is still running.
    const bool ready = chosen->charge >= Logic::charge_to_act || chosen == previous;
    // Only a new choice moves the serial; a call during a running turn keeps it. This must come
    // before the loop, which writes the serial into the first unit's record.
    if (!previous) (void)advance_turn_serial();

    posted_order_t preview;
    preview.acting = ready;
    preview.records.reserve(prediction.size());
    for (auto it = prediction.begin(); it != prediction.end(); ++it) {
        switch (it->kind) {
        case Logic::turn_entry_t::unit_turn:
            // With serial 7 and three unit turns, the records carry 7, 0 and 0.
            preview.records.push_back(unit_record(*it->unit, it == first ? turn_serial() : 0));
            break;
        case Logic::turn_entry_t::round_start:
            preview.records.push_back(round_record(it->round));
            break;
        default:
            // Thrown before anything is posted, so no half-built order reaches the viewer.
            throw std::logic_error("next_actor: a predicted turn of an unknown kind");
        }
    }
    UI::TURN_ORDER_VIEWER::post_turn_order(std::move(preview));
    return {chosen, ready};
}

// --- reactions ------------------------------------------------------------------------

bool run_pending_reactions(const std::shared_ptr<Logic::flow_shared_t>& shared, UI::base_ui_state_t& state,
                           const Any::any_t& argument, Logic::unit_t* previous,
                           const reaction_progress_t& progress) {
    // Called for the order it posts, not for its result; this happens even when there is no queue.
    if (previous) (void)next_actor(previous);
    if (!shared) return false;

    shared->schedule_follow_ups();
    if (shared->has_scripted()) {
        shared->sort_scripted_by_order_key();
        // The loop relies on run_scripted_action taking an action off the queue even when it
        // yields no output; otherwise it would never end.
        while (shared->has_scripted()) {
            // Reported before each attempt, while false follows only once an output is ready to
            // push. Two actions without output and then one with it report true, true, true,
            // false.
            if (progress) progress(true);
            std::shared_ptr<Logic::active_output_t> output = Logic::run_scripted_action(shared);
            if (!output) continue;
            if (progress) progress(false);
            state.push_state(event_active_motion, make_active_output_event(std::move(output), UI::param_input_device(argument)));
            return true;
        }
    }

    // Reached only when no scripted action gave a motion, so scripted actions go before
    // follow-ups.
    if (const std::optional<Logic::follow_up_t> follow_up = Logic::next_follow_up(*shared)) {
        return run_skill_for_units(state, follow_up->skill, {follow_up->unit.get()}, nullptr, UI::param_input_device(argument));
    }
    return false;
}

}  // namespace orvik::Battle

namespace orvik::Logic {

std::optional<follow_up_t> next_follow_up(flow_shared_t& shared) {
    Battle::system_t* system = Battle::current_system();
    // Without a running system no angry unit is looked for, and next_auto_skill gets a null unit.
    unit_t* ending = system ? find_angry_unit(system, shared.anger_token) : nullptr;
    follow_up_t next = next_auto_skill(shared, ending);
    if (!next) return std::nullopt;
    return next;
}

}  // namespace orvik::Logic
