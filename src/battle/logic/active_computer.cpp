/*
 * Resolves one use of an active skill on shared working records, one per unit taking part. The
 * constructor makes the acting unit's record, and compute() must run next: it charges costs,
 * settles hits, appends follow-up and counter rows, dispatches the rows, then runs voices,
 * reactions and rewards. finish_records() then closes each record, in two phases. The steps
 * communicate through `works`, through `skill_rows`, which grows as extra rows are appended, and
 * through the cached unit lists in `effect_units`. `open`, `charges` and `commits` decide which
 * steps run, so a forecast or a plain application goes through the same path with fewer effects.
 */
#include "battle/logic/active_computer.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <unordered_set>

#include "battle/logic/action_voices.h"
#include "battle/logic/affected_units.h"
#include "battle/logic/dispatch.h"
#include "battle/logic/passive_triggers.h"
#include "battle/logic/reaction_queue.h"
#include "battle/logic/samidare.h"
#include "battle/logic/target_areas.h"
#include "battle/logic/unit_conditions.h"
#include "battle/logic/unit_registry.h"
#include "data/skill_records.h"
#include "data/unit_records.h"
#include "olib/chance_streak.h"
#include "olib/random.h"

namespace orvik::Logic {


namespace {

using Info::Passive::EFFICACY_ID;
using Info::Passive::passiveinf_t;

// Skill id of the countering unit's own default attack.
constexpr std::int32_t counter_default_attack = 0x20000001;
// The first row's flag that keeps the acting unit from facing the target.
constexpr std::uint32_t keep_facing = 0x01000000;
// compute() looks for this flag on any row, not just the first, when it decides whether a skill
// that hit nobody also counts as missed for the acting unit.
constexpr std::uint32_t keep_misses = 0x00080000;

// The random-variant rows' generator.
random_t& variant_engine() {
    // One generator for the whole process, so draws continue a single sequence from action to
    // action. It is separate from the counters' generator, whose state draw_counters() may roll
    // back.
    static random_t engine;
    return engine;
}

// Whether the cell lies in the skill's impact range taken from the unit.
bool impact_reaches(unit_t& unit, const activeinf_t& row, cell_t cell, const Info::Terrain::terraininf_t& field) {
    // Built anew at each call from the unit's present cell and facing, so the answer can change
    // once the unit has moved or turned.
    Info::Range::impact_rangeinf_ex range(Info::Range::grid_extent_t(field), unit.cell(), unit.facing());
    range.set_range(row.impact_range);
    range.set_extension(impact_extension(row, range_extension(unit)));
    const auto& cells = range.cells();
    return std::find(cells.begin(), cells.end(), cell) != cells.end();
}

// The records of works in map order, taken before a walk that may add
// records.
std::vector<std::shared_ptr<ActiveWork::unit_t>> records_of(const pre_active_computer_t::works_t& works) {
    // The copies share ownership: a record outlives the caller's walk even if its map entry goes.
    // Records added during the walk are not in the list, and empty entries are dropped.
    std::vector<std::shared_ptr<ActiveWork::unit_t>> out;
    out.reserve(works.size());
    for (const auto& entry : works)
        if (entry.second) out.push_back(entry.second);
    return out;
}

// The unit's passives of one efficacy, in its passive table order.
constexpr auto passives_of = &passives_in_order;

// Both keys travel with each extra row until dispatch. A user key of 0 leaves the action's own
// acting unit as the user; a target key of 0 has the targets gathered from cells instead of from a
// named unit.
void append_rows(skill_set_t& rows, gameid::SKILL_ID skill, gameid::UNIT_ID user_key, gameid::UNIT_ID target_key) {
    const skill_set_t found = make_skill_set(skill);
    for (const activeinf_t& row : found) rows.add_extra(row, user_key, target_key);
}

// Builds the whole set just to ask this, so it costs as much as fetching the rows.
bool has_rows(gameid::SKILL_ID skill) { return make_skill_set(skill).names_skill(); }

}  // namespace

// Any mode but mode_apply charges, and only mode_execute commits: mode 0 sets both, mode 1
// neither. A skill without a first row still turns the acting unit, since `turn` is cleared only
// by a row carrying keep_facing.
active_computer_t::active_computer_t(const std::shared_ptr<active_computer_t>& self, action_input_t& input,
                                     std::int32_t run_mode)
    : active_output_t(self, input), mode(run_mode), charges(run_mode != mode_apply), commits(run_mode == mode_execute) {
    this->input = &input;
    input_hold = input.shared_from_this();
    skill_rows = &input.skill();
    works_list = &works;
    const activeinf_t* first = input.skill().record();
    const bool turn = first == nullptr || (first->flags & keep_facing) == 0;
    const cell_t aim = input.target();
    // `acting` and `user` are plain pointers into this record; `acting_work` and the entry in
    // `works` own it. The input must therefore have an actor by now.
    acting_work = std::make_shared<ActiveWork::unit_t>(*this, input.actor()->shared_unit(), &aim, turn);
    acting = acting_work.get();
    user = acting;
    // The acting unit always takes part.
    works.emplace(acting->unit_key, acting_work);
}

active_computer_t::~active_computer_t() {
    // The views die with the working records, before the output base runs
    // its own reset.
    reset_presentation();
    user = nullptr;
    units.clear();
}

// --- callbacks handed out by the computer ------------------------------------

void unit_adaptor_t::operator()(const std::shared_ptr<unit_t>& unit) const {
    if (unit) callback_(*unit);
}

void ability_recorder_t::operator()(unit_t& unit, std::int32_t ability) const {
    if (!enabled_) return;
    ActiveWork::unit_t* work = nullptr;
    if (const auto found = computer_->works.find(unit.key()); found != computer_->works.end() && found->second)
        work = found->second.get();
    else if (computer_->acting != nullptr && computer_->acting->unit_key == unit.key())
        work = computer_->acting;
    if (work != nullptr) work->note(static_cast<std::uint32_t>(ability), ability_note_kind);
}

// --- passive tests --------------------------------------------------------

bool active_computer_t::passive_holds(Logic::unit_t& owner, ActiveWork::unit_t& work, const passiveinf_t& passive,
                                      bool own_cell, const passive_party_i* result, const passive_report_t* report) {
    // For the acting unit's own record the opposing side is that same unit; for any other record
    // it is the acting unit. Without a report from the caller, guard passives report to
    // `ability_report`, which compute() sets up.
    passive_context_t context;
    context.own = work.unit;
    context.opposing = &work == acting ? work.unit : acting->unit;
    return passive_applies(*skill_rows, owner, context, Info::Passive::condition_t::of(passive), own_cell,
                           &input->terrain(), result, report != nullptr ? report : &ability_report);
}

void active_computer_t::passives_holding(Data::passive_range_t range, ActiveWork::unit_t& work,
                                         std::vector<const passiveinf_t*>& out, const passive_report_t* report) {
    for (auto it = range.first; it != range.second; ++it)
        if (it->second != nullptr && passive_holds(*work.unit, work, *it->second, false, nullptr, report))
            out.push_back(it->second);
}

// --- row searches -----------------------------------------------------------

const activeinf_t* active_computer_t::first_self_row() const {
    for (const activeinf_t& row : *skill_rows)
        if ((row.target[0] & 0x01) != 0) return &row;
    return nullptr;
}

bool active_computer_t::any_row_flag(std::uint32_t flag) const {
    return std::any_of(skill_rows->begin(), skill_rows->end(),
                       [flag](const activeinf_t& row) { return (row.flags & flag) != 0; });
}

// A condition id without a record is passed over, so the search goes on to later rows.
const activeinf_t* active_computer_t::condition_row_with_flag(std::uint8_t bit) const {
    for (const activeinf_t& row : *skill_rows) {
        if (row.efficacy != Info::Active::EFFICACY_ID::condition) continue;
        const Info::conditioninf_t* record = Info::find_conditioninf(row.condition);
        if (record != nullptr && (record->flags & bit) != 0) return &row;
    }
    return nullptr;
}

const activeinf_t* active_computer_t::condition_row(std::int32_t condition) const {
    for (const activeinf_t& row : *skill_rows)
        if (row.efficacy == Info::Active::EFFICACY_ID::condition && row.condition == condition) return &row;
    return nullptr;
}

const activeinf_t* active_computer_t::variant_row() const {
    for (const activeinf_t& row : *skill_rows)
        if (row.efficacy == Info::Active::EFFICACY_ID::random_variant) return &row;
    return nullptr;
}

// --- the compute step ------------------------------------------------------

void active_computer_t::note_view_record(ActiveWork::unit_t& work) {
    if (!view_records) view_records = std::make_unique<view_records_t>();
    // Fields that cannot be filled keep their defaults: the scale when the race has no actor
    // record, the world position and height when the cell is off the terrain. The record is
    // appended all the same. The scale is cut to a whole number, so a product of 18.75 is stored
    // as 18.
    view_record_t record;
    record.unit_key = work.unit_key;
    // The size of the unit's figure: the three factors of its actor record.
    if (const Info::actorinf_t* actor = Info::find_actorinf(work.race_key))
        record.scale = static_cast<std::int32_t>(actor->height * actor->size * actor->scale);
    record.cell = work.unit->cell();
    if (Info::Range::grid_extent_t(input->terrain()).contains(record.cell)) {
        record.world = Info::Terrain::cell_center_world(record.cell, 0.0f);
        record.height = record.world.y;
    }
    view_records->push_back(record);
}

void active_computer_t::compute(const std::shared_ptr<flow_shared_t>& flow_state) {
    flow = flow_state;
    // Fixed here for the whole action. The ability recorder, the costs and the choice between real
    // and forecast steps below all read it, so it has to be set first.
    open = forecast_active() ? 0 : 1;
    // A forecast shows no abilities.
    ability_report.callback = ability_recorder_t(open != 0, *this);
    if (charges && open) charge_costs();
    prepare_cover(*this, open && charges);

    const activeinf_t* first = skill_rows->record();
    // Without a first row there is nothing to hit or dispatch: the acting unit is marked missed
    // and voices, reactions and rewards are skipped. finish_cover() still runs, to match
    // prepare_cover().
    if (first == nullptr) {
        acting->result = ActiveOutput::unit_t::missed;
    } else {
        cover_marks.clear();
        // Besides shaping the scattered hits, this flag is passed to units_of_row() as its
        // permission to use covers.
        const bool scatter = open && scatter_flag(*this);
        std::shared_ptr<samidare_t> scattered;
        if (open) scattered = make_scattered_hits(*this, scatter);
        if (!scattered) {
            if (open) {
                hit_prepass(*this);
                const std::uint8_t aim = first->target[0];
                bool later_self_row = false;
                std::size_t rows = 0;
                for (const activeinf_t& row : *skill_rows) {
                    if (rows++ > 0 && (row.target[0] & 0x01) != 0) later_self_row = true;
                }
                const bool any_hit = std::any_of(works.begin(), works.end(), [](const auto& entry) {
                    return entry.second && entry.second->result > 0;
                });
                // The acting unit counts as missed only if it is still undecided, the first row
                // aims at something besides bit 0, a later row has bit 0, some row has
                // keep_misses, and the prepass left no result above 0. Example: rows with target
                // bytes 0x02 and 0x01, the flag set and every target at -1 give missed; one target
                // at 1 leaves the acting unit at 0.
                if (acting->result == 0 && rows > 1 && (aim & 0x1E) != 0 && later_self_row &&
                    any_row_flag(keep_misses) && !any_hit)
                    acting->result = ActiveOutput::unit_t::missed;
            } else {
                forecast_prepass(*this);
            }
        }

        // Both steps append to `skill_rows`, so they must come before the dispatch loops, which
        // take begin() and end() afterwards and so reach the new rows too. They come after the
        // prepass because counters depend on which records it marked as affected.
        if (commits) grant_follow_ups();
        if (commits) draw_counters();

        // The rows' effects.
        if (scattered) {
            // Scattered hits take precedence over variants and bring their own target list, the
            // same for every row. The last argument is false for extra rows, which lets the
            // dispatch tell them from the skill's own.
            for (auto row = skill_rows->begin(); row != skill_rows->end(); ++row)
                dispatch_row(*this, *row, scattered->hit_works, row.extra() ? row.extra()->user_key : 0,
                             !row.in_extra());
        } else if (variant_row() == nullptr) {
            if (open) {
                for (auto row = skill_rows->begin(); row != skill_rows->end(); ++row) {
                    // Nonzero for counter rows, which name the unit they strike; the skill's own
                    // rows pass 0.
                    const gameid::UNIT_ID target_key = row.extra() ? row.extra()->target_key : 0;
                    const auto targets = units_of_row(*row, true, target_key, scatter, &input->terrain());
                    dispatch_row(*this, *row, *targets, row.extra() ? row.extra()->user_key : 0, !row.in_extra());
                }
            } else {
                forecast_dispatch(*this);
            }
        } else if (open) {
            // A skill with a variant row dispatches nothing under a forecast.
            dispatch_variants(*first, scatter);
        }

        // Must follow the dispatch, because it compares each unit's state now with its state when
        // its record was made, and precede react(), whose results would otherwise be voiced as
        // part of the action.
        if (open) action_voices(*this, charges);
        if (open && !input->scripted) react();
        if (commits) acting->unit->count_skill_use(*first);
        // Runs in mode_apply too; `commits` only tells it to leave out the experience.
        if (open) grant_rewards(commits);
    }

    finish_cover(*this);
}

// Appends the skills that the acting unit's passives add. Passives are tested with own_cell set,
// unlike the counters, and a skill without rows adds nothing.
void active_computer_t::grant_follow_ups() {
    unit_t& actor = *acting->unit;
    for (const passiveinf_t* passive : passives_of(actor, EFFICACY_ID::follow_up))
        if (passive_holds(actor, *acting, *passive, true) && has_rows(passive->a))
            append_rows(*skill_rows, passive->a, 0, 0);
    for (const passiveinf_t* passive : passives_of(actor, EFFICACY_ID::follow_up_on_condition)) {
        if (!passive_holds(actor, *acting, *passive, true)) continue;
        // The value is a condition id or one of two special values that accept any condition whose
        // record has bit 0x10 or 0x20. Only the presence of such a row counts, not whether the
        // condition takes hold, and rows appended by an earlier passive count as well.
        const auto condition = static_cast<std::int32_t>(passive->value);
        const activeinf_t* row = condition == any_condition_bit_4   ? condition_row_with_flag(0x10)
                                 : condition == any_condition_bit_5 ? condition_row_with_flag(0x20)
                                                                    : condition_row(condition);
        if (row != nullptr && has_rows(passive->a)) append_rows(*skill_rows, passive->a, 0, 0);
    }
}

// Each holding passive of an affected unit draws separately, so one unit can add several counters.
// The rows join this same action and are dispatched after the skill's own.
void active_computer_t::draw_counters() {
    // Reach is measured to this recorded cell, whereas react() measures retaliation to the
    // attacker's present cell.
    const cell_t attacker_cell = acting->cell_before;
    bool added = false;
    for (const auto& record : records_of(works)) {
        if (!record->affected) continue;
        // When another unit covers this one, the cover's passives, position and attack are used.
        ActiveWork::unit_t& stand_in = cover_of(*record);
        unit_t& counter_unit = *stand_in.unit;
        for (const passiveinf_t* passive : passives_of(counter_unit, EFFICACY_ID::counter)) {
            if (!passive_holds(counter_unit, stand_in, *passive, false)) continue;
            const double p = passive->value;
            // Clamping keeps the key within the 21 streak records: a key of 23 uses record 20 and
            // a key of -2 uses record 0.
            const std::int32_t bucket =
                std::clamp(Battle::rate_step_key(p, Battle::chance_table_t::twentieths), 0, 20);
            random_t& engine = counter_chance_state().engine;
            streak_t& streak = counter_chance_state().streaks[bucket];
            // Copies, not references: the draw changes both the shared generator and the streak,
            // and a refusal below must restore both together. They outlive this action, so a
            // half-restored pair would carry over into later counters.
            const random_t engine_before = engine;
            const streak_t streak_before = streak;
            bool success = Battle::streak_chance_draw(streak, p, engine);
            if (success) {
                const auto reach = static_cast<std::int32_t>(passive->value4);
                if (reach != 0) {
                    const activeinf_t* reach_row = nullptr;
                    // Declared outside the branch because `reach_row` points into it and is still
                    // read by the range test.
                    skill_set_t reach_rows;
                    if (reach == counter_default_attack) {
                        reach_row = counter_unit.normal_attack().skill.first;
                    } else {
                        reach_rows = make_skill_set(reach);
                        reach_row = reach_rows.record();
                    }
                    if (reach_row == nullptr || !impact_reaches(counter_unit, *reach_row, attacker_cell, input->terrain())) {
                        // A won draw the range refuses leaves no trace; a lost
                        // draw keeps its step, so that a run of failures moves on.
                        engine = engine_before;
                        streak = streak_before;
                        success = false;
                    }
                }
            }
            if (!success) continue;
            // An attacker that has ability `value2` is answered with the skill in `value3` instead
            // of the passive's usual one; 0 turns this choice off.
            const auto k = static_cast<std::int32_t>(passive->value2);
            const bool knows = k != 0 && acting->unit->has_ability(k);
            const gameid::SKILL_ID skill = knows ? static_cast<gameid::SKILL_ID>(passive->value3) : passive->a;
            // Unlike a refusal by range, a won draw stays spent here.
            if (!has_rows(skill)) continue;
            // Flag 0x04 aims the counter at the attacker; without it the counter's rows name the
            // countering unit itself, as a skill on oneself needs.
            const gameid::UNIT_ID aimed = (passive->flags & 0x04) != 0 ? acting->unit_key : counter_unit.key();
            append_rows(*skill_rows, skill, counter_unit.key(), aimed);
            added = true;
        }
    }
    // Lists gathered before the counters were added are dropped, so each row is dispatched with a
    // freshly gathered one.
    if (added) effect_units.clear();
}

// Each target draws its own variant and then receives every row alone, so two targets of one
// action can get different effects. In the three integer fields 0 and 0x80000000 mean no
// candidate.
void active_computer_t::dispatch_variants(const activeinf_t& first, bool scatter) {
    std::vector<std::uint32_t> candidates;
    for (const std::uint32_t value : {static_cast<std::uint32_t>(first.condition), first.modifier_flags, first.effect_flags})
        if (value != 0 && value != 0x80000000u) candidates.push_back(value);
    // By index: the record is packed, and a reference to its doubles may
    // not be aligned.
    for (std::size_t i = 0; i < std::extent_v<decltype(activeinf_t::modifier)>; ++i) {
        const double value = first.modifier[i];
        // A value beyond the 64-bit range (or not a number) names nothing.
        if (value != 0.0 && std::fabs(value) < 9.2e18)
            candidates.push_back(static_cast<std::uint32_t>(static_cast<std::int64_t>(value)));
    }
    // Leaves before any draw: the modulo below needs at least one candidate.
    if (candidates.empty()) return;
    const auto targets = units_of_row(first, true, 0, scatter, &input->terrain());
    for (ActiveWork::unit_t* work : *targets) {
        work->step = 0;
        // With candidates 3, 7 and 9, a draw of 10 gives index 1 and so variant 7. The dispatch
        // needs it set before the first row.
        work->variant = candidates[variant_engine().next() % candidates.size()];
        const work_list_t alone{work};
        for (auto row = skill_rows->begin(); row != skill_rows->end(); ++row)
            dispatch_row(*this, *row, alone, row.extra() ? row.extra()->user_key : 0, !row.in_extra());
    }
}

// Down, gauge and condition reactions run in that order, each over all the other units before the
// acting one. Without a flow only the down reactions run, as the rest have nowhere to queue.
void active_computer_t::react() {
    // The acting unit's own record is always among the records; it gets
    // its turn after the others, once.
    auto others = [this] {
        // Called again for each pass, so a record added by one pass takes part in the next.
        auto records = records_of(works);
        std::erase(records, acting_work);
        return records;
    };
    for (const auto& record : others()) down_reaction(*this, *record, true);
    down_reaction(*this, *acting, false);
    if (flow) {
        for (const auto& record : others()) gauge_reaction(*record, *flow);
        gauge_reaction(*acting, *flow);
        for (const auto& record : others()) condition_reaction(*record, *flow);
        condition_reaction(*acting, *flow);
        if (input->summon_choice() != nullptr)
            for (const auto& record : records_of(works)) summon_reaction(*record, *flow, input->terrain());
        if (charges) after_action_reaction(*acting, *flow, input->terrain());
    }
    // From here on only retaliation remains, which mode_apply leaves out.
    if (!charges) return;
    unit_t& attacker = *acting->unit;
    for (const auto& record : records_of(works)) {
        unit_t& unit = *record->unit;
        if (&unit == &attacker || unit.down_state() != 0) continue;
        for (const passiveinf_t* passive : passives_of(unit, EFFICACY_ID::retaliation)) {
            if (!passive_holds(unit, *record, *passive, false)) continue;
            const activeinf_t* attack = unit.normal_attack().skill.first;
            // Without a default attack no other retaliation passive can help this unit, so its
            // search ends.
            if (attack == nullptr || unit.normal_attack().empty()) break;
            if (impact_reaches(unit, *attack, attacker.cell(), input->terrain())) {
                if (flow) queue_default_attack(*flow, unit, attacker, mode_execute);
                // One default attack at most per unit, however many retaliation passives hold.
                break;
            }
        }
    }
}

// The caller runs phase A over all records before phase B. `target_row` is handed on unchanged to
// every record.
void active_computer_t::finish_records(bool phase_b, const activeinf_t* target_row) {
    auto finish = [&](ActiveWork::unit_t& work, bool is_acting) {
        if (phase_b)
            work.phase_b(*this, *input, target_row, is_acting);
        else
            work.phase_a(*this, *input, target_row, is_acting);
    };
    finish(*acting, true);
    // Starts with the acting record, finished just above, so the walk skips it. This set is also
    // what ends the restarts: each one follows a newly finished record, and none is finished twice
    // in one call.
    std::unordered_set<const ActiveWork::unit_t*> visited{acting};
    bool restart = true;
    while (restart) {
        restart = false;
        for (auto entry = works.begin(); entry != works.end(); ++entry) {
            // A copy of the pointer, so the record survives if finishing it changes the map.
            const std::shared_ptr<ActiveWork::unit_t> work = entry->second;
            if (!work || !visited.insert(work.get()).second) continue;
            // Example: finishing the second of three records adds a fourth, so the size no longer
            // matches and the walk restarts; the first two are skipped as visited and the other
            // two finished. Leaving the loop at once matters, since `entry` may no longer be
            // valid.
            const std::uint32_t version = works_version;
            const std::size_t size = works.size();
            if (!phase_b) take_spoils(*work);
            finish(*work, false);
            // A record added meanwhile (also one that did not count as a
            // change, which may still have moved the map's entries) starts
            // the walk again.
            if (works_version != version || works.size() != size) {
                restart = true;
                break;
            }
        }
    }
}

counter_chance_state_t& counter_chance_state() {
    static counter_chance_state_t state;
    return state;
}

// --- factories --------------------------------------------------------------

std::shared_ptr<active_computer_t> make_active_computer(action_input_t& input, std::int32_t mode) {
    // The factory supplies the constructor's leading `self` argument, which is why a computer is
    // not made directly.
    return pre_shared::make_shared<active_computer_t>(input, mode);
}

std::shared_ptr<active_computer_t> make_applying_computer(action_input_t& input) {
    return make_active_computer(input, active_computer_t::mode_apply);
}

}  // namespace orvik::Logic
