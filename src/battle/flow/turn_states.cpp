/*
 * Drives the battle's start and the boundaries of its rounds and turns as step machines that
 * advance when their list node is walked. An event parameter is decoded once into a subject, a
 * round or one unit, and that mode then decides which steps work and which only clear their bit.
 * An advance goes to the driver, which runs pending steps until one reports that something
 * started, then leaves the rest for a later pass. Once no step has anything to do, the state posts
 * its successor. The voice gate and the pending wait are process-wide and outlive a state; step
 * bits, queues and reactions belong to one state object.
 */
#include "battle/flow/turn_states.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/platform_helpers.h"
#include "battle/flow/flow_states.h"
#include "battle/flow/state_factory.h"
#include "battle/flow/turn_start_steps.h"
#include "battle/flow/wait_states.h"
#include "battle/logic/judge_outcome.h"
#include "battle/logic/turn_order.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/system.h"
#include "data/unit.h"

namespace orvik::Battle {

namespace {

constexpr input_info::device turn_device = input_info::device::key;  // 1: the flow states' own
constexpr input_info::device pushed_device = input_info::device::none;

// Takes a list node out of its container; a walk that may be running only
// sees its entry emptied.
void detach_node(advancer::node_t& node) {
    // The link is emptied before the removal, so a second call finds no container and does
    // nothing. That matters because on_stop, advance and the destructor may each detach the same
    // node.
    auto& link = node.link();
    const auto container = link.container.lock();
    link.container.reset();
    if (container) container->remove(&node);
}

template <typename Unit>
bool read_unit(const Any::any_t& inner, turn_subject_t& subject) {
    // Asks for one pointer type only, which is why the caller tries the unit types in turn. A
    // stored null pointer is refused with the subject untouched, so it ends in the caller's throw.
    const auto* pointer = inner.get_if<std::shared_ptr<Unit>>();
    if (!pointer || !*pointer) return false;
    subject.unit = *pointer;
    subject.mode = turn_subject_t::one_unit;
    return true;
}

template <typename Unit>
std::vector<Logic::unit_t*> as_units(const std::vector<Unit*>& units) {
    // The range constructor converts each pointer to its base one by one; a vector of derived
    // pointers can't be converted as a whole.
    return std::vector<Logic::unit_t*>(units.begin(), units.end());
}

// The flow-control parameter of a unit's turn for the player's input or the
// enemy turn.
template <typename Unit>
Any::any_t unit_turn_parameter(const std::shared_ptr<Unit>& unit) {
    // The parameter type follows the static type of the pointer passed in, so callers downcast
    // first: a player gives param_t<player_t>, an enemy param_t<enemy_t>.
    flow_control_state_t::param_t<Unit> param;
    param.unit = unit;
    return make_event_argument(turn_device, Any::any_t(std::move(param)));
}

}  // namespace

// ------------------------------------------------------------ the subject

turn_subject_t read_turn_subject(const Any::any_t& parameter) {
    turn_subject_t subject;
    const Any::any_t* inner = event_payload(parameter);
    if (inner) {
        if (inner->get_if<for_round>()) {
            subject.mode = turn_subject_t::round;
            return subject;
        }
        if (read_unit<Logic::unit_t>(*inner, subject) || read_unit<Logic::human_t>(*inner, subject) ||
            read_unit<Logic::valet_t>(*inner, subject) || read_unit<Logic::player_t>(*inner, subject) ||
            read_unit<Logic::enemy_t>(*inner, subject))
            return subject;
    }
    // Reached for a missing payload as well as for one of an unexpected type, so a subject that is
    // returned is either the round or a unit that is not null. Code below dereferences the unit on
    // that ground.
    throw std::runtime_error(turn_subject_error);
}

Any::any_t make_round_parameter() { return make_event_argument(turn_device, Any::any_t(for_round{})); }

std::vector<Logic::unit_t*> list_subject_units(const turn_subject_t& subject) {
    if (subject.mode == turn_subject_t::one_unit) {
        if (!subject.unit) return {};
        return {subject.unit.get()};
    }
    return Logic::all_units();
}

std::vector<Logic::unit_t*> list_subject_humans(const turn_subject_t& subject) {
    if (subject.mode == turn_subject_t::one_unit) {
        // The cast of an empty pointer is null too, so a subject without a unit gives an empty
        // list here rather than a failure.
        if (dynamic_cast<Logic::human_t*>(subject.unit.get())) return {subject.unit.get()};
        return {};
    }
    return as_units(Logic::list_human_units());
}

double& turn_voice_gate() {
    // Any comparison with not-a-number is false, so a reader has to test for it explicitly; "now >
    // gate" alone would keep the gate shut for good.
    static double gate = std::numeric_limits<double>::quiet_NaN();
    return gate;
}

double& pending_turn_wait() {
    static double seconds = 0.0;
    return seconds;
}

// ------------------------------------------------------------ begin battle

begin_battle_state_t::begin_battle_state_t(const std::shared_ptr<begin_battle_state_t>& self,
                                           std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : UI::base_ui_state_t(self, std::move(context), argument) {
    advance_holding_lists();
}

void begin_battle_state_t::on_start(bool resumed, const Any::any_t&) {
    // Only a fresh entry sets the gate and plays a voice. A resume skips both, so the gate isn't
    // pushed further ahead, and goes straight to the change of state below.
    if (!resumed) {
        turn_voice_gate() = GetTimeSeconds() + voice_delay_seconds;
        Logic::voice_requests_t candidates;
        for (Logic::player_t* unit : Logic::list_player_units())
            (void)unit->queue_voice(candidates, battle_start_voice);
        Logic::unit_t::play_queued_voices(candidates);
    }
    change_state(event_begin_round, make_round_parameter());
}

// ------------------------------------------------------------ turn base

base_team_turn_state_t::base_team_turn_state_t(const std::shared_ptr<base_team_turn_state_t>& self,
                                               std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : UpdateV2::node_t(self),
      UI::base_ui_state_t(self, std::move(context), argument),
      advancer::node_t(self),
      subject_(read_turn_subject(argument)) {}

// Covers a state destroyed without on_stop; after a normal stop the link is already empty and this
// does nothing.
base_team_turn_state_t::~base_team_turn_state_t() { detach_node(*this); }

void base_team_turn_state_t::on_start(bool, const Any::any_t&) { (void)UpdateV2::attach_to_advancer(*this); }

void base_team_turn_state_t::on_stop(bool) { detach_node(*this); }

std::vector<Logic::unit_t*> base_team_turn_state_t::list_turn_units() { return list_subject_units(subject_); }

std::shared_ptr<Logic::unit_t> base_team_turn_state_t::turn_unit() const {
    return subject_.mode == turn_subject_t::one_unit ? subject_.unit : nullptr;
}

bool base_team_turn_state_t::active() const noexcept {
    const std::int32_t s = stage();
    return s == entered || s == resumed;
}

bool base_team_turn_state_t::machine_waits() const noexcept {
    const UI::screen_machine_t* const m = machine();
    // Without a machine the answer is "not waiting", so callers that need a live machine have to
    // check for it themselves.
    return m && m->has_pending();
}

void base_team_turn_state_t::advance(const inputter::state_t&) {
    // The step record has no mark for the first step of a frame: every step
    // the node is given counts as one.
    // A machine shut down without stopping its states may be gone, or the
    // bridge may run another one now: the state is over, so it leaves the
    // walk without touching the machine it was made by.
    if (bridge().machine().get() != machine()) {
        detach_node(*this);
        return;
    }
    // Must stay below the machine comparison: machine_waits follows the stored machine pointer,
    // which may dangle once that machine is gone, while the comparison only looks at its value.
    if (!active() || machine_waits()) return;
    system_t* const system = current_system();
    // Without a running battle no bit is taken, so the steps are still pending on the next
    // advance.
    if (!system) return;
    drive(*system);
}

base_humans_turn_state_t::base_humans_turn_state_t() {
    // One key per bucket on average and at least eight buckets: up to eight keys go in before the
    // table has to grow.
    lost_passives_.max_load_factor(1.0f);
    lost_passives_.rehash(8);
}

bool base_humans_turn_state_t::run_next_lost_passive_skill(UI::base_ui_state_t& state) {
    if (!lost_skills_collected_) {
        // Set before collecting, so a collection that finds nothing isn't repeated on later calls.
        lost_skills_collected_ = true;
        for (const auto& [skill, users] : collect_lost_passive_skills(lost_passives_, turn_humans())) {
            std::vector<std::weak_ptr<Logic::unit_t>> held;
            held.reserve(users.size());
            // Weak references, because the list outlives this call: the states pushed by earlier
            // skills run in between, and a unit may be gone by the time its skill comes up.
            for (Logic::unit_t* user : users) held.push_back(user->weak_from_this());
            lost_skills_.emplace_back(skill, std::move(held));
        }
    }
    while (!lost_skills_.empty()) {
        // The entry is moved out before the erase destroys it, and erased before its skill runs,
        // so no later call can run it again. With three skills of which the first has no living
        // user and the second pushes nothing, one call goes on to the third; if that pushes, the
        // next call finds the list empty and answers false.
        const auto [skill, held] = std::move(lost_skills_.front());
        lost_skills_.erase(lost_skills_.begin());
        // Users gone since the collection use nothing.
        std::vector<std::shared_ptr<Logic::unit_t>> alive;
        // These raw pointers are valid only because the vector above holds a shared reference to
        // each unit until the skill call has returned.
        std::vector<Logic::unit_t*> users;
        for (const std::weak_ptr<Logic::unit_t>& user : held) {
            if (auto unit = user.lock()) {
                users.push_back(unit.get());
                alive.push_back(std::move(unit));
            }
        }
        if (!users.empty() && run_skill_for_units(state, skill, users, nullptr, pushed_device)) return true;
    }
    return false;
}

// ------------------------------------------------------------ turn start

begin_team_turn_state_t::begin_team_turn_state_t(const std::shared_ptr<begin_team_turn_state_t>& self,
                                                 std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : UpdateV2::node_t(self),
      base_team_turn_state_t(self, std::move(context), argument),
      reactions_(std::make_shared<Logic::flow_shared_t>()) {}

void begin_team_turn_state_t::release_action_caches() {
    for (Logic::unit_t* unit : list_turn_units()) unit->drop_turn_tallies();
}

void begin_team_turn_state_t::count_turn(system_t& system) {
    pending_turn_wait() = 0.0;
    if (subject().mode == turn_subject_t::one_unit) {
        // The dereference relies on read_turn_subject having refused empty pointers.
        Logic::unit_t& unit = *subject().unit;
        count_ = ++unit.turn_count;
        system.unit_turn_hook(unit.team() == 1, count_);
    } else {
        system.next_round();
        count_ = system.round_count();
    }
    // The increments come first, so 1 means the very first round or turn. The bits dropped below
    // are still unspent at this point because the driver counts before it runs any step.
    if (count_ != 1) return;
    // A first round or a unit's first turn skips these.
    for (const step_t step : {step_lost_snapshot, step_lost_skills, step_counted_b, step_passives_a, step_passives_b,
                              step_counted_a, step_fixed_a, step_fixed_b, step_fixed_c})
        steps_.drop(step);
}

void begin_team_turn_state_t::drive(system_t& system) {
    const bool one_unit = subject().mode == turn_subject_t::one_unit;
    // Polled on every pass with no bit of its own, so a script call that turns up during a step is
    // pushed before the next step runs.
    if (call_pending_stage_script(*this, system)) return;

    // Asked again whenever a drained skill may have decided the battle.
    if (steps_.take(step_battle_end) && Logic::judge_outcome() != 0) {
        change_state(event_end_battle, Any::any_t());
        return;
    }
    if (steps_.take(step_counting)) count_turn(system);
    if (steps_.take(step_charge) && !one_unit) {
        // Must follow the counting step, which has already moved the system to the new round; the
        // comparison with 1 therefore refers to the round now starting.
        const double step = Logic::charge_step(system.round_count() == 1);
        for (Logic::unit_t* unit : list_turn_units()) Logic::advance_charge(*unit, step);
    }
    if (steps_.take(step_action_cache) && one_unit) release_action_caches();

    if (run_next_step(system)) {
        // Whatever was started may have filled the tallies again, so the next pass drops them
        // before it runs further steps.
        steps_.arm(step_action_cache);
        return;
    }

    // Reached only on a pass where no step started anything. If the triggers leave a script call,
    // this pass ends, and later passes go through the steps again with this bit already spent.
    if (steps_.take(step_triggers)) {
        system.run_stage_triggers();
        if (call_pending_stage_script(*this, system)) return;
    }
    if (steps_.take(step_action_cache_again) && one_unit) release_action_caches();
    // Checked afresh, since the work above may have posted a reservation or changed the stage
    // after advance made the same check.
    if (may_hand_over()) choose_next_state();
}

bool begin_team_turn_state_t::run_next_step(system_t& system) {
    const bool one_unit = subject().mode == turn_subject_t::one_unit;
    // Every successful drain arms the battle-end step, so the driver judges the outcome before
    // anything further from the queue runs.
    const auto drain = [&] {
        if (!drain_skill_queue(*this, skill_queue_, reactions_)) return false;
        steps_.arm(step_battle_end);
        return true;
    };

    // In these conditions the bit is taken before the mode is tested: a round spends it without
    // doing the work, and the step doesn't come back.
    if (steps_.take(step_under_objects) && one_unit) {
        if (const std::shared_ptr<Logic::unit_t> acting = system.acting_unit()) {
            if (trigger_under_objects(*acting)) return true;
        }
    }
    if (reactions_->has_scripted() && play_next_reaction(*this, reactions_)) return true;
    if (steps_.take(step_counted_b) && one_unit)
        queue_counted_passive_skills(skill_queue_, list_turn_units(), auto_efficacy::counted_b);
    // Skills left over from an earlier pass go out here, before the fills below add more.
    if (drain()) return true;
    if (pending_turn_wait() > 0.0) {
        push_wait(*this, pushed_device, pending_turn_wait(), false);
        // Cleared after the push has read it. A leftover of 0.5 gives one half-second wait;
        // without the reset every later pass would push it again.
        pending_turn_wait() = 0.0;
        return true;
    }
    if (steps_.take(step_passives_a) && one_unit)
        queue_passive_skills(skill_queue_, list_turn_units(), auto_efficacy::turn_start_a);
    if (steps_.take(step_passives_b) && one_unit)
        queue_passive_skills(skill_queue_, list_turn_units(), auto_efficacy::turn_start_b);
    if (steps_.take(step_passives_every) && one_unit)
        queue_passive_skills(skill_queue_, list_turn_units(), auto_efficacy::every_turn_start);
    if (steps_.take(step_counted_a) && one_unit)
        queue_counted_passive_skills(skill_queue_, list_turn_units(), auto_efficacy::counted_a);
    // Runs ahead of the skills queued just above. If it starts something, they stay in the queue,
    // and the drain near the top picks them up on a later pass.
    if (steps_.take(step_fixed_a) && one_unit && run_turn_skill(*this, turn_skill::start_a, list_turn_units())) {
        steps_.arm(step_battle_end);
        return true;
    }
    if (drain()) return true;
    if (steps_.take(step_fixed_b) && one_unit && run_turn_skill(*this, turn_skill::start_b, list_turn_units()))
        return true;
    if (steps_.take(step_fixed_c) && one_unit && run_turn_skill(*this, turn_skill::start_c, list_turn_units()))
        return true;
    return false;
}

begin_both_turn_state_t::begin_both_turn_state_t(const std::shared_ptr<begin_both_turn_state_t>& self,
                                                 std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : UpdateV2::node_t(self), begin_team_turn_state_t(self, std::move(context), argument) {}

std::vector<Logic::unit_t*> begin_both_turn_state_t::turn_humans() { return list_subject_humans(subject()); }

bool begin_both_turn_state_t::run_next_step(system_t& system) {
    const bool one_unit = subject().mode == turn_subject_t::one_unit;
    const bool round = subject().mode == turn_subject_t::round;
    step_flags_t& flags = steps();

    // Stage triggers run for a round and for a unit alike; only the valet records are limited to a
    // round. They store the number of the round just counted, as the driver counts first.
    if (flags.take(step_valets_and_triggers)) {
        if (round) {
            for (Logic::valet_t* valet : Logic::list_valet_units())
                system.valet_rounds()[valet->persistent_valet().valet_id] = system.round_count();
        }
        system.run_stage_triggers();
        if (call_pending_stage_script(*this, system)) return true;
    }
    // The order of the tests matters: the event is asked for only in a round and while the bit was
    // still set, so a unit's turn can't use it up.
    if (flags.take(step_midnight_call) && round && system.take_event_once(midnight_event)) {
        push_state(event_scenario_call, make_event_argument(pushed_device, Any::any_t(std::u16string(midnight_label))));
        return true;
    }
    // Taken before the shared steps, so passives that the humans lose during those steps show up
    // when the lost skills are collected further down. Answering true gives up the pass although
    // nothing was pushed.
    if (flags.take(step_lost_snapshot) && one_unit) {
        note_lost_passive_keys(lost_passives(), turn_humans());
        return true;
    }
    // Called again on every pass, so the steps below start only when the shared ones have nothing
    // left, including skills queued in the meantime.
    if (begin_team_turn_state_t::run_next_step(system)) return true;
    if (flags.take(step_passive_reactions) && one_unit &&
        queue_passive_reactions(*this, list_turn_units(), reactions(), auto_efficacy::reaction_at_start))
        return true;
    // One skill per call; the step stays pending while skills wait.
    if (flags.pending(step_lost_skills) && one_unit) {
        if (run_next_lost_passive_skill(*this)) return true;
        flags.drop(step_lost_skills);
    }
    if (flags.take(step_experience) && round) {
        const double share = Logic::player_t::experience_share();
        for (Logic::player_t* player : Logic::list_player_units()) {
            if (player->down_state() == 0) player->add_experience(share);
        }
        return true;
    }
    // Repeats while it summons: each marked cell after the previous one's
    // motion has finished.
    if (flags.pending(step_popup_spawn) && round) {
        if (spawn_popup_enemy(*this, system)) return true;
        flags.drop(step_popup_spawn);
    }
    if (flags.take(step_popup_marks) && round) {
        choose_popup_cells(system);
        return true;
    }
    // The bit is spent even if the gate is still shut, so that turn stays silent rather than
    // speaking late. With a battle begun at 10.0 the gate is 11.0: a turn reaching this at 10.6
    // says nothing, one at 11.2 speaks and sets not-a-number, which lets later turns through
    // regardless of the clock.
    if (flags.take(step_turn_voice) && one_unit) {
        double& gate = turn_voice_gate();
        if (std::isnan(gate) || GetTimeSeconds() > gate) {
            gate = std::numeric_limits<double>::quiet_NaN();
            if (const std::shared_ptr<Logic::unit_t> acting = system.acting_unit()) (void)acting->speak_now();
        }
    }
    return false;
}

void begin_both_turn_state_t::choose_next_state() {
    const std::shared_ptr<Logic::unit_t> unit = turn_unit();
    // A round has an empty unit, and casting it gives empty pointers, so it falls to the last
    // branch, as does a unit that is neither a player nor an enemy.
    if (auto player = std::dynamic_pointer_cast<Logic::player_t>(unit)) {
        change_state(event_player_turn, unit_turn_parameter(player));
    } else if (auto enemy = std::dynamic_pointer_cast<Logic::enemy_t>(unit)) {
        change_state(event_enemy_turn, unit_turn_parameter(enemy));
    } else {
        change_state(event_flow_control, Any::any_t());
    }
}

// ------------------------------------------------------------ turn end

end_team_turn_state_t::end_team_turn_state_t(const std::shared_ptr<end_team_turn_state_t>& self,
                                             std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : UpdateV2::node_t(self),
      base_team_turn_state_t(self, std::move(context), argument),
      reactions_(std::make_shared<Logic::flow_shared_t>()) {}

void end_team_turn_state_t::drive(system_t& system) {
    // Unlike the turn start, this driver neither counts nor judges the battle's outcome; it only
    // runs steps until none is left.
    if (run_next_step(system)) return;
    if (may_hand_over()) choose_next_state();
}

bool end_team_turn_state_t::run_next_step(system_t&) { return false; }

end_both_turn_state_t::end_both_turn_state_t(const std::shared_ptr<end_both_turn_state_t>& self,
                                             std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : UpdateV2::node_t(self), end_team_turn_state_t(self, std::move(context), argument) {}

std::vector<Logic::unit_t*> end_both_turn_state_t::turn_humans() { return list_subject_humans(subject()); }

bool end_both_turn_state_t::run_next_step(system_t&) {
    const bool one_unit = subject().mode == turn_subject_t::one_unit;
    // These bits are numbered by the turn end's own enum, which reuses names of the turn start
    // with other values; the two sets must not be mixed.
    step_flags_t& flags = steps();
    // A round end has nothing of its own.
    if (!one_unit) return false;

    // Has to precede the turn-end skill and the reactions, so that passives lost through them
    // differ from the snapshot when the lost skills are collected.
    if (flags.take(step_lost_snapshot)) {
        note_lost_passive_keys(lost_passives(), turn_humans());
        return true;
    }
    // Has no bit: scripted reactions, including ones added by steps further down, are played one
    // per pass before the next step gets its turn.
    if (reactions()->has_scripted() && play_next_reaction(*this, reactions())) return true;
    if (flags.take(step_fixed_end)) {
        (void)run_turn_skill(*this, turn_skill::end, list_turn_units());
        // The result is ignored on purpose of the step's form: it yields one pass whether or not
        // the skill started.
        return true;
    }
    if (flags.take(step_passive_reactions) &&
        queue_passive_reactions(*this, list_turn_units(), reactions(), auto_efficacy::reaction_at_end))
        return true;
    // One skill per call; the step yields once more after the last one.
    if (flags.pending(step_lost_skills)) {
        if (run_next_lost_passive_skill(*this)) return true;
        flags.drop(step_lost_skills);
        return true;
    }
    return false;
}

void end_both_turn_state_t::choose_next_state() {
    // The mode alone decides here, so every unit's turn end returns to flow control whatever its
    // type, and a round's end opens the next round with a fresh round parameter.
    if (subject().mode == turn_subject_t::one_unit)
        change_state(event_flow_control, Any::any_t());
    else
        change_state(event_begin_round, make_round_parameter());
}

}  // namespace orvik::Battle
