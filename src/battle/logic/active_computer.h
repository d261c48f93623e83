// The computer that resolves one active-skill use: it carries the working
// records of every unit taking part, the caches of the effect areas and of
// the lists of units each row reaches, and the order of everything that
// happens while the skill resolves (costs, follow-ups, counters, the rows'
// effects, reactions and rewards, then the two finishing phases per unit).
// It is the output too: once the resolution ends, the presentation holds it
// through its active_output_t base.
//
// Main thread only.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <unordered_map>
#include <vector>

#include "battle/logic/active_output.h"
#include "battle/logic/amount_operands.h"
#include "battle/logic/target_conditions.h"
#include "data/range_shapes.h"
#include "data/terrain.h"
#include "olib/chance_streak.h"
#include "olib/random.h"

namespace orvik::Logic {

// The key of a list of units reached by a row: the named unit (0 when the
// units come from cells), the row's target selector (bytes 2 and 3 of its
// target), its effect range and whether it takes the acting unit's cell.
struct effect_key_t {
    gameid::UNIT_ID unit_key = 0;
    std::uint16_t selector = 0;
    Info::RANGE_ID effect_range = 0;
    std::uint8_t self = 0;
    auto operator<=>(const effect_key_t&) const = default;
};

using work_list_t = std::vector<ActiveWork::unit_t*>;

class active_computer_t : public active_output_t, public pre_active_computer_t, public virtual virtual_t {
public:
    // Run modes: 0 carries the action out with all it brings; 1 applies the
    // effects without costs and without what only a complete action
    // commits.
    static constexpr std::int32_t mode_execute = 0;
    static constexpr std::int32_t mode_apply = 1;

    // Use make_active_computer.
    active_computer_t(const std::shared_ptr<active_computer_t>& self, action_input_t& input, std::int32_t mode);
    ~active_computer_t() override;

    const view_records_t* pending_view_records() const override { return view_records.get(); }
    std::unique_ptr<view_records_t> take_view_records() override { return std::move(view_records); }

    // --- the resolution ---------------------------------------------------
    // The compute step: everything between making the computer and the
    // finishing phases.
    void compute(const std::shared_ptr<flow_shared_t>& flow);
    // Runs phase A (phase_b false) or phase B on the acting unit's record,
    // then on every record of `works` once each; a record added meanwhile is
    // reached by restarting the walk. Phase A takes the spoils first.
    void finish_records(bool phase_b, const activeinf_t* target_row);
    // Appends a view record for the working record's unit at its cell.
    void note_view_record(ActiveWork::unit_t& work);

    // --- steps that later units fill ----------------------------------
    // True when anything was taken.
    bool take_spoils(ActiveWork::unit_t& work);

    // --- costs and rewards (costs_rewards.cpp) ----------------------------
    // Charges the action's cost record, unless the first row's cost flags
    // say the skill costs nothing: the second gauge (no lower limit), the
    // "Karuma" points (karuma_cost) and one unused carried item of the
    // acting unit's persistent record. An item cost that finds no record or
    // no unused item is logged once with the unit key and the item id.
    void charge_costs();
    // Grants what the action earned into `rewards`, made on first need:
    // experience for the skill and for the enemies that fell (only when
    // `commit` and the acting unit is a player unit, a valet's master
    // sharing), money, "Karuma", race drops and the stage's completion, from
    // the running battle's rewards (Battle::RewardsService).
    void grant_rewards(bool commit);
    // Gives the persistent unit the experience and records the level-up
    // entry under its key.
    void record_level_up(Data::unit_t& unit, std::int32_t experience);
    // Pushes one item into the party's stock and, when the stock takes it,
    // counts it under the item and the unit key in `drops` and tells the
    // battle. A refusal is logged once with the unit key and the item id.
    void record_drop(gameid::UNIT_ID unit_key, gameid::ITEM_ID item);
    active_rewards_t& make_rewards();

    // --- condition triggers (condition_triggers.cpp) ----------------------
    // Instant defeat (efficacy 1), condition (4), cure (5) and steal (14)
    // over the row's targets; each settles its targets' hits.
    void compute_defeat(const activeinf_t& row, const work_list_t& targets, std::int32_t step);
    void compute_condition(const activeinf_t& row, const work_list_t& targets, std::int32_t step);
    void compute_cure(const activeinf_t& row, const work_list_t& targets, std::int32_t step);
    void compute_steal(const activeinf_t& row, const work_list_t& targets, std::int32_t step);
    // The row's condition from one record onto another; true when it was
    // applied.
    bool condition_one(const activeinf_t& row, ActiveWork::unit_t& from, ActiveWork::unit_t& onto, std::int32_t step);
    // Draws one item of `from` and gives it to `to`. Only an item `to`
    // accepts leaves `from`: a refused one is put back where it was (and
    // logged once per unit and item). An accepted item is counted in the
    // rewards. True when an item changed hands.
    bool hand_over_item(ActiveWork::unit_t& from, ActiveWork::unit_t& to);
    // Starts the time stop kept by the holder of a condition just given:
    // the inversion objects, the lock and the holder under "THE_WORLD".
    void start_time_stop(const std::shared_ptr<condition_holder_t>& holder, const ActiveWork::unit_t& caster);

    // --- summons and calls (active_summons.cpp) --------------------------
    // Summon (efficacy 7) and call (efficacy 16) bring one new unit onto the
    // action's target cell from the input's summon choice; failures are
    // logged and end only the row. A call runs only while `call_pending` is
    // set, and clears it: one unit per action. Under a forecast neither
    // makes anything.
    void compute_summon(std::int32_t step);
    void compute_call(std::int32_t step, std::uint8_t& call_pending);
    // The steps both share once the battle unit exists: its view, the
    // working record that shows it appearing (result 1), the watched unit
    // told, the target cell's ley lines claimed. False (the unit gone again)
    // when there is no unit or no view.
    bool finish_appearance(const std::shared_ptr<Logic::unit_t>& unit, std::int32_t creation_mode, std::int32_t step);

    // --- capture (capture.cpp) ------------------------------------------------
    // The capture efficacy's hit on an undecided target: 2 (row flag 0x40)
    // or 1 on success, -1 otherwise.
    std::int32_t capture_chance(const activeinf_t& row, ActiveWork::unit_t& acting_record, ActiveWork::unit_t& target);
    // Efficacy 13: settles each target's hit, captures on a hit while the
    // party has room and appends the messages to the rewards' items_list.
    void compute_capture(const activeinf_t& row, const work_list_t& targets, std::int32_t step);
    // The attempt the down reaction makes for an enemy a player-side unit
    // has just defeated.
    void capture_on_defeat(ActiveWork::unit_t& acting_record, ActiveWork::unit_t& target);
    // The persistent valet of the target's race, its gauges carried over,
    // put in the party when there is room; none when none was made.
    std::shared_ptr<Data::valet_t> make_captured_valet(ActiveWork::unit_t& target, bool by_efficacy);

    // --- passive tests ----------------------------------------------------
    // Whether the passive takes part for this action, its owner and the
    // working record's unit.
    bool passive_holds(Logic::unit_t& owner, ActiveWork::unit_t& work, const Info::Passive::passiveinf_t& passive,
                       bool own_cell, const passive_party_i* result = nullptr,
                       const passive_report_t* report = nullptr);
    // Appends each entry of the range for which passive_holds holds (own
    // cell clear, no result record).
    void passives_holding(Data::passive_range_t range, ActiveWork::unit_t& work,
                          std::vector<const Info::Passive::passiveinf_t*>& out,
                          const passive_report_t* report = nullptr);

    // --- row searches (the run, then the extra rows) -----------------------
    const activeinf_t* first_self_row() const;
    bool any_row_flag(std::uint32_t flag) const;
    // The first condition row (efficacy 4) whose condition record has the
    // bit (0x10 or 0x20) in its flags byte.
    const activeinf_t* condition_row_with_flag(std::uint8_t bit) const;
    const activeinf_t* condition_row(std::int32_t condition) const;
    const activeinf_t* variant_row() const;

    // --- hit tests (hit_tests.cpp) -----------------------------------------
    // The standard rule: a decided result, or 0 when the efficacy's own rule
    // must decide (the caller then passes its decision through store_hit).
    std::int32_t lookup_hit(const activeinf_t& row, ActiveWork::unit_t& acting, ActiveWork::unit_t& target,
                            bool respect_misses, bool covered);
    // Keeps the result for (row, target) and returns it.
    std::int32_t store_hit(const activeinf_t& row, ActiveWork::unit_t& target, std::int32_t result);
    // The acting unit's sure-hit passives: 0 or a hit (not in mode 1).
    std::int32_t sure_hit(ActiveWork::unit_t& acting, ActiveWork::unit_t& target);
    // The target's nullifying passives: 0 or -3 (not in mode 1).
    std::int32_t nullify(ActiveWork::unit_t& acting, ActiveWork::unit_t& target);
    // The simple rule: no hit cache, no nullifying; else the fallback.
    std::int32_t simple_hit(const activeinf_t& row, ActiveWork::unit_t& acting, ActiveWork::unit_t& target,
                            bool respect_misses, bool covered, std::int32_t fallback);
    // The evasion test of an undecided damage target.
    std::int32_t evasion_hit(const activeinf_t& row, ActiveWork::unit_t& acting, ActiveWork::unit_t& target);
    // The condition chance of the row's condition: a hit or -1.
    std::int32_t condition_hit_chance(const activeinf_t& row, bool hostile, ActiveWork::unit_t& target,
                                      ActiveWork::unit_t& acting);
    // Whether a condition-bonus passive takes part for the condition: of the
    // acting unit (acting side) or of the target (`receiving`).
    bool passive_covers_condition(ActiveWork::unit_t& acting, ActiveWork::unit_t& target, Info::CONDITION_ID condition,
                                  const Info::conditioninf_t* record, const Info::Passive::passiveinf_t& passive,
                                  bool receiving);
    // The hit the row would have on the target; 0 for efficacies without a
    // rule.
    std::int32_t predict_hit(const activeinf_t& row, ActiveWork::unit_t& target);
    // The hit tests' caches for this action, by unit key: per row, the sure
    // hits and the nullifications.
    using hit_map_t = std::unordered_map<gameid::UNIT_ID, std::int32_t, key_hash_t>;
    std::unordered_map<const activeinf_t*, hit_map_t> hit_cache;
    hit_map_t sure_hit_cache;
    hit_map_t nullify_cache;

    // --- affected units -------------------------------------------------
    // The unit's working record, made on first request.
    ActiveWork::unit_t* work_of(Logic::unit_t& unit);
    // The in-grid cells of the row's effect area about the target, made once
    // per effect range. A null terrain takes the battle's.
    const Info::Range::cell_list_t& effect_cells(const activeinf_t& row,
                                                 const Info::Terrain::terraininf_t* terrain = nullptr);
    // The working records the row reaches, nearest the target first; one
    // list per effect key for the whole action.
    std::shared_ptr<work_list_t> units_of_row(const activeinf_t& row, bool allow_self, gameid::UNIT_ID key,
                                              bool allow_cover, const Info::Terrain::terraininf_t* terrain = nullptr);
    // Pairs a cover with the unit it protects; false when that unit has one.
    bool link_cover(ActiveWork::unit_t& cover, ActiveWork::unit_t& protected_work);
    // The record of the unit covering this one (writing its key into this
    // view's covered_by), or the record itself.
    ActiveWork::unit_t& cover_of(ActiveWork::unit_t& work);
    // cover_of without writing covered_by.
    ActiveWork::unit_t& peek_cover(ActiveWork::unit_t& work);
    // The record of the unit this one covers, or the record itself.
    ActiveWork::unit_t& covered_record(ActiveWork::unit_t& work);

    // --- amounts: operands, damage, restore, condition tick ---------------
    // (amount_operands.cpp, damage_restore.cpp)
    // The row's acting record while compute_row runs a computation: an extra
    // row's user, else the action's.
    ActiveWork::unit_t* row_acting = nullptr;
    ActiveWork::unit_t& row_user() { return row_acting != nullptr ? *row_acting : *acting; }
    // The unit key the dispatch passed with that row; 0 when none.
    gameid::UNIT_ID row_key = 0;
    // The amount operands of the row for the target and the acting record;
    // `given_key` names the unit whose losses the source kind 0x22 reads.
    amount_operands_t evaluate_operands(const activeinf_t& row, ActiveWork::unit_t& target,
                                        ActiveWork::unit_t& acting_record, gameid::UNIT_ID given_key = 0);
    // With the source kind '!' of the descriptor: whether some affected
    // unit, taken through its cover, has a hit result above 0.
    bool any_hit(std::int32_t descriptor);
    // Damage (efficacy 2), restore (3) and the condition tick (6) over the
    // row's targets; damage_one and restore_one answer whether they applied
    // a change.
    void compute_damage(const activeinf_t& row, const work_list_t& targets, std::int32_t step);
    bool damage_one(const activeinf_t& row, ActiveWork::unit_t& acting_record, ActiveWork::unit_t& target,
                    std::int32_t step);
    void compute_restore(const activeinf_t& row, const work_list_t& targets, std::int32_t step);
    bool restore_one(const activeinf_t& row, ActiveWork::unit_t& acting_record, ActiveWork::unit_t& target,
                     std::int32_t step);
    void compute_condition_tick(const activeinf_t& row, const work_list_t& targets, std::int32_t step);

    // --- moves and turn effects (active_moves.cpp) -----------------------
    // Each move goes through set_position and then claims the ley lines of
    // the new cell for the moved unit's side (not under a forecast).
    // The dash's test of each cell its walk visits: the action's target
    // cell is refused; any other cell takes the acting unit, which records
    // the step and claims the cell.
    bool compute_dash_step(cell_t cell);
    // Efficacy 8: the targets' hits by the table, then the dash walk from
    // the action's target cell back to the acting unit's starting cell.
    void compute_dash(const activeinf_t& row, const work_list_t& targets, std::int32_t step);
    // Efficacy 9: pushes the targets `condition` cells along the acting
    // unit's facing, the farthest first; a push stopped by a unit drags
    // that unit into the action at the next depth with what is left of the
    // distance.
    struct knockback_t;
    struct knock_entry_t;
    void compute_knockback(const activeinf_t& row, const work_list_t& targets, std::int32_t step);
    void knock_one(knockback_t& push, const knock_entry_t& entry, std::int32_t depth);
    // Efficacy 10: a hit target moves to a free cell it could walk to,
    // drawn among the farther half when more than three are free.
    void compute_random_warp(const activeinf_t& row, const work_list_t& targets, std::int32_t step);
    // Efficacy 15: a hit (own team) target's turn tallies start again.
    void compute_refresh(const activeinf_t& row, const work_list_t& targets, std::int32_t step);
    // Efficacy 22: where a leap of the row's distance past the target cell
    // lands: the path is cut at the first step the mover cannot take, then
    // the first cell back toward the start the mover may stop on. The
    // acting unit stands where it stood when this returns or throws. A null
    // terrain takes the battle's.
    struct leap_target_t {
        cell_t cell = Info::Terrain::invalid_cell;
        bool found = false;
    };
    leap_target_t compute_leap_target(const activeinf_t& row, Logic::unit_t& actor, std::int32_t direction,
                                      cell_t target_cell, Info::Terrain::terraininf_t* terrain = nullptr);
    // The dispatch's leap: the acting unit moves to the landing, when any.
    void leap(const activeinf_t& row);
    // Efficacy 23: marks a hit target for a fall played as a follow-up,
    // the row's `condition` naming the follow-up skill.
    void compute_follow_up_mark(const activeinf_t& row, const work_list_t& targets, std::int32_t step);
    // Efficacy 25: adds `condition` to a hit target's charge, unless the
    // target held the condition `modifier_flags` names before the action.
    void compute_turn_shift(const activeinf_t& row, const work_list_t& targets, std::int32_t step);
    // Claims the ley lines of the unit's cell for its side; nothing under a
    // forecast.
    void claim_cell_of(Logic::unit_t& unit);

    // --- fields -----------------------------------------------------------
    // What the passive tests report when a guard passive stops a passive:
    // the ability recorder, set by the compute step (enabled unless the
    // action is only forecast); empty before it runs.
    passive_report_t ability_report;
    std::unique_ptr<view_records_t> view_records;
    // Keeps the input alive as long as the output that refers to its rows
    // and target: a scripted action's input has no other owner.
    std::shared_ptr<action_input_t> input_hold;
    skill_set_t* skill_rows = nullptr;
    std::uint32_t works_version = 0;
    std::int32_t mode = mode_execute;
    std::uint8_t charges = 1;
    std::uint8_t commits = 1;
    works_t* works_list = nullptr;
    std::map<gameid::UNIT_ID, std::int32_t> cover_marks;
    std::unordered_map<Info::RANGE_ID, Info::Range::cell_list_t, key_hash_t> area_cells;
    std::map<effect_key_t, std::shared_ptr<work_list_t>> effect_units;
    // Cleared before each row's dispatch, read after it.
    std::array<std::uint32_t, 2> action_flags{};
    // Set by the compute step: no forecast scope was live, and the flow.
    std::uint8_t open = 1;
    std::shared_ptr<flow_shared_t> flow;
    // The dispatch's state for one action: the units that may cover a
    // target, nearest the acting unit first; each target's cover result (0
    // untested, -1 not covered, 1 covered); the keys of the units that
    // covered; the count of dispatched rows; and the two follow-ups a row
    // may add once per action.
    std::vector<std::shared_ptr<Logic::unit_t>> cover_candidates;
    std::unordered_map<gameid::UNIT_ID, std::int32_t, key_hash_t> cover_cache;
    std::set<gameid::UNIT_ID> covering_units;
    std::int32_t step = 0;
    std::uint8_t collision_follow_up_pending = 1;
    std::uint8_t fall_follow_up_pending = 1;
    // Set when the action begins; the first call row clears it.
    std::uint8_t call_pending = 1;

private:
    // Steps of the compute step.
    void grant_follow_ups();
    void draw_counters();
    void dispatch_variants(const activeinf_t& first, bool scatter);
    void react();
};

// --- reactions of passives ---------------------------------------------------
// The note kind of the abilities a unit showed during the action.
inline constexpr std::int32_t ability_note_kind = 1;

// Calls a callback that takes a unit with each unit it is handed; an empty
// pointer is passed over. Calling it with a unit when the wrapped callback
// is empty throws std::bad_function_call. Copies copy the callback.
class unit_adaptor_t {
public:
    using callback_t = std::function<void(unit_t&)>;
    explicit unit_adaptor_t(callback_t callback) : callback_(std::move(callback)) {}
    void operator()(const std::shared_ptr<unit_t>& unit) const;

private:
    callback_t callback_;
};

// Records an ability a unit showed (the owner key of a guard passive that
// reported itself) in the unit's list of shown abilities: on the computer's
// record of the unit's key, else on the acting unit's record when that is
// the unit's, else nowhere. Does nothing when not enabled. The computer must
// outlive it.
class ability_recorder_t {
public:
    ability_recorder_t(bool enabled, active_computer_t& computer) : enabled_(enabled), computer_(&computer) {}
    void operator()(unit_t& unit, std::int32_t ability) const;

private:
    bool enabled_;
    active_computer_t* computer_;
};

// The counters' chance: one generator and the streak records by twentieth,
// for the whole process (never reset between battles).
struct counter_chance_state_t {
    random_t engine;
    std::unordered_map<std::int32_t, streak_t> streaks;
};
counter_chance_state_t& counter_chance_state();

// Makes a computer through the pre-shared factory.
std::shared_ptr<active_computer_t> make_active_computer(action_input_t& input, std::int32_t mode);
std::shared_ptr<active_computer_t> make_applying_computer(action_input_t& input);

}  // namespace orvik::Logic
