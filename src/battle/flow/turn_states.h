// The states at the start of the battle and at the boundaries of its rounds
// and turns.
//
// A battle is a run of rounds. The first state changes (102) to a turn
// start for the round; a round's turn start runs the round-start steps and
// hands over (103) to flow control, which starts one unit turn after
// another (104) and ends the round (108). A unit's turn start runs the
// unit's steps and changes to the player's command input (105) or the
// enemy turn (106); both end the turn (107) in a turn end, which returns
// to flow control (103). A round's turn end goes straight on (102) to the
// next round's turn start.
//
// The turn states run their steps one frame at a time: each step clears its
// pending bit before it works, a step that pushes a state (a motion, a
// wait, a message, a scenario call) makes the state wait until that state
// has popped, and the steps marked "every call" run again on each pass.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/flow/auto_skills.h"
#include "battle/flow/event_payloads.h"
#include "battle/logic/flow_queues.h"
#include "battle/system/battle_events.h"
#include "olib/update_v2.h"
#include "ui/screens/ui_states.h"

namespace orvik::Logic {
class unit_t;
}  // namespace orvik::Logic

namespace orvik::Battle {

class system_t;

// What a turn state is about: the whole round or one unit.
struct turn_subject_t {
    enum mode_t : std::uint8_t { round = 0, one_unit = 1, none = 255 };
    std::shared_ptr<Logic::unit_t> unit;  // empty unless one_unit
    std::uint8_t mode = none;
};

// The text of the failure of read_turn_subject.
inline constexpr char turn_subject_error[] = "Expected round or turn unit.";

// Reads a turn parameter: (device, for_round) is the round; (device, a
// shared pointer to a unit_t, human_t, valet_t, player_t or enemy_t) that
// is not empty is that unit. Anything else, an empty unit pointer included,
// throws std::runtime_error with turn_subject_error.
turn_subject_t read_turn_subject(const Any::any_t& parameter);

// The turn parameter of a round: (1, for_round).
Any::any_t make_round_parameter();

// The units of the subject: the one unit (none when its pointer is empty),
// or for the round every unit of the battle in the order of the global unit
// list, down ones included.
std::vector<Logic::unit_t*> list_subject_units(const turn_subject_t& subject);
// The humans of the subject: the one unit when it is a human (else none),
// or for the round every human unit of the battle.
std::vector<Logic::unit_t*> list_subject_humans(const turn_subject_t& subject);

// The steps still to run of one state object: all set when it is made.
// A step takes its bit before it works, so it runs once unless a later step
// arms it again.
class step_flags_t {
public:
    // True once: clears the bit when it was set.
    bool take(std::uint32_t step) noexcept {
        const std::uint32_t bit = std::uint32_t{1} << step;
        const bool was = (bits_ & bit) != 0;
        bits_ &= ~bit;
        return was;
    }
    bool pending(std::uint32_t step) const noexcept { return (bits_ & (std::uint32_t{1} << step)) != 0; }
    void arm(std::uint32_t step) noexcept { bits_ |= std::uint32_t{1} << step; }
    void drop(std::uint32_t step) noexcept { bits_ &= ~(std::uint32_t{1} << step); }
    std::uint32_t bits() const noexcept { return bits_; }

private:
    std::uint32_t bits_ = 0xFFFFFFFFu;
};

// The voice gate: seconds on the clock of GetTimeSeconds before which no
// turn-start voice plays; not-a-number once the first one may play. The
// battle's first state sets it one second ahead. Process-wide.
double& turn_voice_gate();
// Seconds of wait that the presentation's motion steps leave for the turn
// start to push; 0 none. Cleared at each counting step. Process-wide.
double& pending_turn_wait();

// The first state of the battle machine. Entered: opens the voice gate one
// second ahead and plays the battle-start voice of one player unit that may
// say it. Entered or resumed: changes (102) to the first round's turn start.
class begin_battle_state_t : public UI::base_ui_state_t {
public:
    static constexpr double voice_delay_seconds = 1.0;
    static constexpr std::int32_t battle_start_voice = 1;

    begin_battle_state_t(const std::shared_ptr<begin_battle_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                         const Any::any_t& argument);

    void on_start(bool resumed, const Any::any_t& argument) override;
};

// The base of the turn states: the subject, read from the event parameter
// when the state is made (a bad parameter throws, see read_turn_subject, and
// no state is entered), and a per-frame node attached only while the state
// is entered or resumed, so that only the top state of the machine steps.
class base_team_turn_state_t : public UI::base_ui_state_t, public advancer::node_t {
public:
    ~base_team_turn_state_t() override;

    // Entered or resumed: attaches the node to the current advancer
    // container. Paused or exited: detaches it.
    void on_start(bool resumed, const Any::any_t& argument) override;
    void on_stop(bool paused) override;

    // The units of the turn (list_subject_units of the subject).
    virtual std::vector<Logic::unit_t*> list_turn_units();
    // Posts the change to the state after the turn.
    virtual void choose_next_state() = 0;

    // The unit of a one-unit turn, else empty.
    std::shared_ptr<Logic::unit_t> turn_unit() const;
    const turn_subject_t& subject() const noexcept { return subject_; }

    // Acts once per frame while the state is entered or resumed; stays idle
    // while the machine has a reservation waiting, so that what a step
    // posted takes effect before the next step runs.
    void advance(const inputter::state_t& state) final;

protected:
    base_team_turn_state_t(const std::shared_ptr<base_team_turn_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                           const Any::any_t& argument);

    // One frame of the driver (the machine has nothing waiting).
    virtual void drive(system_t& system) = 0;
    // Runs pending steps; true when a step started something (a pushed
    // state, an action) and the turn must wait.
    virtual bool run_next_step(system_t& system) = 0;

    // The state is entered or resumed.
    bool active() const noexcept;
    // The machine running the state (the battle's machine) has a
    // reservation waiting.
    bool machine_waits() const noexcept;
    // active() and nothing waits: the turn may hand over.
    bool may_hand_over() const noexcept { return active() && !machine_waits(); }

private:
    turn_subject_t subject_;
};

// The turns that know their humans: the lost-passive snapshot of efficacy 20
// is taken of them.
class base_humans_turn_state_t {
public:
    virtual ~base_humans_turn_state_t() = default;
    // The human units of the turn.
    virtual std::vector<Logic::unit_t*> turn_humans() = 0;

    lost_passive_keys_t& lost_passives() noexcept { return lost_passives_; }

    // Runs the skills of the passives the humans lost, one pushing skill per
    // call: a second push in one step would meet the first one's
    // reservation. The first call collects them; the rest wait for the next
    // call. True when a skill pushed; false once none is left.
    bool run_next_lost_passive_skill(UI::base_ui_state_t& state);

protected:
    base_humans_turn_state_t();

private:
    lost_passive_keys_t lost_passives_;
    // The collected skills with their users, in skill order.
    std::vector<std::pair<gameid::SKILL_ID, std::vector<std::weak_ptr<Logic::unit_t>>>> lost_skills_;
    bool lost_skills_collected_ = false;
};

// The steps every turn start has, and the turn start's driver.
class begin_team_turn_state_t : public base_team_turn_state_t {
public:
    // The bits of the step flags.
    enum step_t : std::uint32_t {
        // the driver
        step_battle_end,
        step_counting,
        step_charge,
        step_action_cache,
        step_triggers,
        step_action_cache_again,
        // the turn start of both kinds of turn
        step_valets_and_triggers,
        step_midnight_call,
        step_lost_snapshot,
        step_passive_reactions,
        step_lost_skills,
        step_experience,
        step_popup_spawn,
        step_popup_marks,
        step_turn_voice,
        // the shared steps
        step_under_objects,
        step_counted_b,
        step_passives_a,
        step_passives_b,
        step_passives_every,
        step_counted_a,
        step_fixed_a,
        step_fixed_b,
        step_fixed_c,
    };

    step_flags_t& steps() noexcept { return steps_; }
    skill_queue_t& skill_queue() noexcept { return skill_queue_; }
    const std::shared_ptr<Logic::flow_shared_t>& reactions() const noexcept { return reactions_; }
    // The count made by the counting step: the round, or the unit's own
    // turn; 0 before it ran.
    std::int32_t count() const noexcept { return count_; }

protected:
    begin_team_turn_state_t(const std::shared_ptr<begin_team_turn_state_t>& self,
                            std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument);

    void drive(system_t& system) override;
    // The shared steps, in their order.
    bool run_next_step(system_t& system) override;

private:
    void count_turn(system_t& system);
    void release_action_caches();

    step_flags_t steps_;
    skill_queue_t skill_queue_;
    std::shared_ptr<Logic::flow_shared_t> reactions_;
    std::int32_t count_ = 0;
};

// The turn start the factory builds, for a round (102) and for one unit
// (104). Hands over to flow control after a round, to the player's command
// input or to the enemy turn after a unit's turn start.
class begin_both_turn_state_t : public begin_team_turn_state_t, public base_humans_turn_state_t {
public:
    // The scenario label the stage's event 1 calls at a round start.
    static constexpr char16_t midnight_label[] = u"ushimitsu";
    static constexpr std::int32_t midnight_event = 1;

    begin_both_turn_state_t(const std::shared_ptr<begin_both_turn_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                            const Any::any_t& argument);

    std::vector<Logic::unit_t*> turn_humans() override;
    void choose_next_state() override;

protected:
    bool run_next_step(system_t& system) override;
};

// The steps every turn end has, and the turn end's driver.
class end_team_turn_state_t : public base_team_turn_state_t {
public:
    enum step_t : std::uint32_t {
        step_lost_snapshot,
        step_fixed_end,
        step_passive_reactions,
        step_lost_skills,
    };

    step_flags_t& steps() noexcept { return steps_; }
    const std::shared_ptr<Logic::flow_shared_t>& reactions() const noexcept { return reactions_; }

protected:
    end_team_turn_state_t(const std::shared_ptr<end_team_turn_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                          const Any::any_t& argument);

    void drive(system_t& system) override;
    // Nothing of its own.
    bool run_next_step(system_t& system) override;

private:
    step_flags_t steps_;
    std::shared_ptr<Logic::flow_shared_t> reactions_;
};

// The turn end the factory builds: a unit's (107) runs the turn-end skills
// and reactions and returns to flow control; a round's (108) has no steps
// and starts the next round.
class end_both_turn_state_t : public end_team_turn_state_t, public base_humans_turn_state_t {
public:
    end_both_turn_state_t(const std::shared_ptr<end_both_turn_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                          const Any::any_t& argument);

    std::vector<Logic::unit_t*> turn_humans() override;
    void choose_next_state() override;

protected:
    bool run_next_step(system_t& system) override;
};

}  // namespace orvik::Battle
