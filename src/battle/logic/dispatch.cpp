/*
 * Settles which targets a skill's rows hit, then runs the rows one at a time over the working
 * records held by the active computer. prepare_cover has to come first, because it resets the step
 * counter, the one-shot flags and the cover cache that later calls read. A pre-pass or the
 * scattered sequence writes hit results into the records. dispatch_row then raises the step,
 * clears the action flags, computes the row and lets settle_row act on the flags left behind.
 * finish_cover belongs after the rows, since it reads the covering units that cover_test collected
 * on the way.
 */
#include "battle/logic/dispatch.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <unordered_set>

#include "battle/logic/grid_walks.h"
#include "battle/logic/hit_tests.h"
#include "battle/logic/target_conditions.h"
#include "data/terrain_surface.h"
#include "files/bt_config.h"
#include "olib/log_stream.h"

namespace orvik::Logic {

namespace {

using ACTIVE_EFFICACY = Info::Active::EFFICACY_ID;
using PASSIVE_EFFICACY = Info::Passive::EFFICACY_ID;

// Row flags.
constexpr std::uint32_t flag_hostile = 0x00000040;
// One row with this bit is enough to make predicted_rows drop every row without it.
constexpr std::uint32_t flag_predicted = 0x00040000;
// A row with this bit lets a miss settled earlier stand, and is left out of prediction when no row
// is flagged for it.
constexpr std::uint32_t flag_keep_misses = 0x00080000;

// The scattered hits' tuning key: how many times an occupied cell outweighs
// an empty one.
constexpr std::int32_t config_scatter_weight = 79;

// The view record of a scattered hit on an empty cell.
constexpr gameid::UNIT_ID empty_cell_record = 1;
constexpr std::int32_t empty_cell_scale = 8;

// The life a revived unit is given: the smallest float above 1.0.
const float revived_life = std::nextafter(1.0f, 2.0f);

// The passives of one efficacy the unit holds, in the order of its passive
// table.
std::vector<const Info::Passive::passiveinf_t*> dispatch_passives_in_order(unit_t& unit, PASSIVE_EFFICACY efficacy) {
    std::vector<const Info::Passive::passiveinf_t*> out;
    const auto range = unit.efficacy_rows(efficacy);
    // Null rows are dropped here, so callers may dereference every pointer they get.
    for (auto it = range.first; it != range.second; ++it)
        if (it->second) out.push_back(it->second);
    // The lookup range promises no order by number, and down_reaction takes the first passive that
    // qualifies, so the sort decides which one wins.
    std::sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->number < b->number; });
    return out;
}

// Euclidean distance over x and z: cells (0,0) and (3,4) are 5 apart. The first operand is widened
// to double before subtracting, so the difference is not taken in the cells' own type.
float dispatch_straight_distance(cell_t a, cell_t b) {
    const double dx = static_cast<double>(a.x) - b.x;
    const double dz = static_cast<double>(a.z) - b.z;
    return static_cast<float>(std::sqrt(dx * dx + dz * dz));
}

// The key 0 means that the row is not an extra one; mark_row reads it as "no restriction to one
// unit".
gameid::UNIT_ID extra_user_key(const skill_cursor_t& row) { return row.extra() ? row.extra()->user_key : 0; }

// Whether the row may reach the unit: its cell passes the row's cell tests
// and the unit the row's relation test.
bool row_reaches(active_computer_t& computer, const activeinf_t& row, unit_t& unit) {
    // The acting record and its unit must be set before any reach test.
    unit_t& actor = *computer.acting->unit;
    const auto condition = target_condition_t::of(row);
    return cell_matches(actor, unit.cell(), condition, &computer.input->terrain()) &&
           relation_matches(actor, unit, condition);
}

// The working records of the input's target units that the row may reach.
work_list_t reached_target_works(active_computer_t& computer, const activeinf_t& row) {
    // The unit's present cell is tested, so the list is good only until a row moves someone;
    // forecast_dispatch therefore builds it anew for each row.
    work_list_t out;
    for (unit_t* unit : computer.input->target_units())
        if (unit && row_reaches(computer, row, *unit)) out.push_back(computer.work_of(*unit));
    return out;
}

// The records of `works` in map order.
std::vector<std::shared_ptr<ActiveWork::unit_t>> works_in_order(const active_computer_t& computer) {
    // The copy shares ownership of the records, so callers can loop over it without depending on
    // the map staying unchanged.
    std::vector<std::shared_ptr<ActiveWork::unit_t>> out;
    out.reserve(computer.works.size());
    for (const auto& [key, work] : computer.works)
        if (work) out.push_back(work);
    return out;
}

// Adds the skill's rows as extra rows aimed at each unit whose relocation
// record carries the mark.
template <typename Marked>
void add_follow_up_rows(active_computer_t& computer, gameid::SKILL_ID skill, Marked marked) {
    const skill_set_t rows = make_skill_set(skill);
    // A skill without rows adds nothing, but the caller has already cleared its one-shot flag, so
    // the chance is used up for this action.
    if (rows.run().empty()) return;
    for (const auto& work : works_in_order(computer)) {
        if (!work->relocation || !marked(*work->relocation)) continue;
        // Each row of the skill is added once per marked unit: 2 rows and 3 marked units give 6
        // extra rows, each carrying its unit's key as the user key.
        for (const activeinf_t& row : rows.run()) computer.skill_rows->add_extra(row, 0, work->unit_key);
    }
}

// The row's marks (efficacy-55 passives of the owner key in its motion
// field), for the units the row reached in this step.
void mark_row(active_computer_t& computer, const activeinf_t& row, const work_list_t& targets,
              gameid::UNIT_ID user_key) {
    if (row.motion == 0) return;
    for (const auto& passive : Info::Passive::find_by_owner(row.motion)) {
        if (passive.efficacy != PASSIVE_EFFICACY::row_mark) continue;
        const auto id = static_cast<std::uint32_t>(passive.b);
        // The passive's operand a picks who is marked: 0 the acting unit, 1 the row's targets, 2
        // the units affected so far in the action. Other values mark nobody.
        switch (passive.a) {
        case 0:
            // A record's step equals the computer's only if this very row stamped it, so a unit
            // touched just by an earlier row gets no mark.
            if (computer.acting->step == computer.step) computer.acting->mark(id);
            break;
        case 1:
            for (ActiveWork::unit_t* work : targets)
                if (work->step == computer.step) work->mark(id);
            break;
        case 2:
            for (const auto& work : works_in_order(computer))
                if (work->affected && (user_key == 0 || work->unit_key == user_key)) work->mark(id);
            break;
        default:
            break;
        }
    }
}

// Efficacy 11: the acting unit and each target hit swap cells.
void exchange_places(active_computer_t& computer, const activeinf_t& row, const work_list_t& targets) {
    ActiveWork::unit_t& acting = *computer.acting;
    for (ActiveWork::unit_t* target : targets) {
        // Asked for every target, even one whose hit is decided otherwise, so the covering unit is
        // recorded for finish_cover in each case.
        const bool covered = cover_test(computer, *target) == 1;
        // Unlike the other rows, an always-hit exchange reaches a covered
        // target too: the always-hit bit is asked before the cover.
        const bool keeps_miss = (row.flags & flag_keep_misses) && target->result < 0;
        // The result is sought in a fixed order: a kept miss, then sure_hit, then the always-hit
        // bit, then simple_hit with 1 as its fallback. A 0 means "no answer yet" and passes the
        // question on.
        std::int32_t r = keeps_miss ? target->result : computer.sure_hit(acting, *target);
        if (r == 0 && (row.flags & Info::Active::flags::always_hit)) r = hit_of(row);
        if (r == 0) r = computer.simple_hit(row, acting, *target, false, covered, 1);
        // A result from a pre-pass is not overwritten, though the swap below still goes by r.
        if (target->result == ActiveOutput::unit_t::undecided) target->result = r;
        // A miss moves nobody, and the acting unit cannot swap with itself.
        if (r < 0 || target->unit == acting.unit) continue;
        unit_t& a = *acting.unit;
        unit_t& b = *target->unit;
        // Both cells are read before either unit moves. They are read anew for each target, so
        // swaps chain: with the acting unit on P, and targets on Q and R, the first ends on P, the
        // second on Q and the acting unit on R.
        const cell_t a_cell = a.cell();
        const cell_t b_cell = b.cell();
        a.set_position(b_cell, a.facing());
        b.set_position(a_cell, b.facing());
        // Each takes the ley lines of its new cell for its own side: the
        // player's side or the enemies'.
        for (unit_t* moved : {&a, &b}) computer.claim_ley_lines(moved->team(), moved->cell());
        // Stamping both records makes mark_row count them as reached by this row.
        acting.step = computer.step;
        target->step = computer.step;
    }
}

// Efficacy 24: the acting unit's follow-up skill, aimed at the action's
// cell, range ignored.
void queue_follow_up_skill(active_computer_t& computer, const activeinf_t& row) {
    // Without a flow there is no queue to take the request, and the row does nothing.
    if (!computer.flow) return;
    follow_up_request_t request;
    request.unit = computer.acting->shared;
    request.target_cell = computer.input->target();
    request.to_cell = 1;
    // For this efficacy the row's condition field holds the id of the skill to queue.
    request.skill = static_cast<gameid::SKILL_ID>(row.condition);
    request.mode = 0;
    request.ignore_range = 1;
    computer.flow->request(std::move(request));
}

// The first unit of the list standing on the cell.
ActiveWork::unit_t* work_at(const work_list_t& units, cell_t cell) {
    for (ActiveWork::unit_t* work : units)
        if (work && work->unit && work->unit->cell() == cell) return work;
    return nullptr;
}

}  // namespace

// --- the forecast stack ---------------------------------------------------------

forecast_stack_t& forecast_stack() {
    static forecast_stack_t stack;
    return stack;
}

void push_forecast_scope(const std::shared_ptr<forecast_scope_t>& scope) { forecast_stack().push_back(scope); }

std::shared_ptr<forecast_scope_t> current_forecast() {
    auto& stack = forecast_stack();
    // Expired references are removed only down to the newest live scope; those beneath it stay
    // until they come to the top. The returned pointer keeps the scope alive while the caller uses
    // it.
    while (!stack.empty()) {
        if (auto scope = stack.back().lock()) return scope;
        stack.pop_back();
    }
    return nullptr;
}

bool forecast_active() { return current_forecast() != nullptr; }

std::shared_ptr<std::unordered_set<Info::Active::EFFICACY_ID>> forecast_skipped_efficacies() {
    auto scope = current_forecast();
    if (!scope) return nullptr;
    // The pointer shares the scope's ownership but points at its member, so the set stays valid
    // even if the scope's owner lets go meanwhile.
    return {scope, &scope->skipped_efficacies};
}

std::shared_ptr<std::unordered_set<gameid::UNIT_ID>> forecast_defeated_units() {
    auto scope = current_forecast();
    if (!scope) return nullptr;
    return {scope, &scope->defeated_units};
}

// --- relocation records -----------------------------------------------------------

std::shared_ptr<re_locate_data_t> make_relocation_record() { return std::make_shared<re_locate_data_t>(); }

// --- the dispatch -----------------------------------------------------------------

bool predictable(const activeinf_t& row) {
    const auto e = static_cast<std::int32_t>(row.efficacy);
    // Efficacies 7, 12 and 16 to 21, and anything outside 0 to 25, have no prediction and are left
    // out of both pre-passes.
    return (e >= 0 && e <= 6) || (e >= 8 && e <= 11) || (e >= 13 && e <= 15) || (e >= 22 && e <= 25);
}

void dispatch_row(active_computer_t& computer, const activeinf_t& row, const work_list_t& targets,
                  gameid::UNIT_ID user_key, bool in_run) {
    // A skipped row returns before the step is raised and before settle_row, so it leaves no trace
    // in the counters or flags.
    if (!computer.open) {
        const auto skipped = forecast_skipped_efficacies();
        if (skipped && skipped->contains(row.efficacy)) return;
    }
    // The step is raised before the row runs, so after prepare_cover the first row is step 1 and
    // no row runs as step 0.
    ++computer.step;
    // Cleared for each row, since settle_row would otherwise act again on flags left by the row
    // before.
    computer.action_flags = {};

    switch (row.efficacy) {
    case ACTIVE_EFFICACY::exchange_places:
        exchange_places(computer, row, targets);
        break;
    case ACTIVE_EFFICACY::leap:
        computer.leap(row);
        break;
    case ACTIVE_EFFICACY::queued_follow_up:
        queue_follow_up_skill(computer, row);
        break;
    // The computation receives the new step to stamp on the records it reaches, which mark_row
    // then compares.
    default:
        compute_row(computer, row, targets, computer.step, in_run, user_key);
        break;
    }

    settle_row(computer, row, targets, user_key);
}

void settle_row(active_computer_t& computer, const activeinf_t& row, const work_list_t& targets,
                gameid::UNIT_ID user_key) {
    // This part also applies when the computer is not open; everything after the next line does
    // not.
    if (computer.action_flags[0] & 0x1u) computer.effect_units.clear();
    if (!computer.open) return;

    mark_row(computer, row, targets, user_key);
    if ((computer.action_flags[0] & 0x2u) && computer.collision_follow_up_pending) {
        // Cleared before the rows are added, so that a second stopped push in the same action adds
        // none. prepare_cover sets it again.
        computer.collision_follow_up_pending = 0;
        add_follow_up_rows(computer, collision_follow_up_skill,
                           [](const re_locate_data_t& r) { return r.collision_mark != 0; });
    }
    // Here the flag word is itself the skill id, and 0 means no fall follow-up.
    if (computer.action_flags[1] != 0 && computer.fall_follow_up_pending) {
        computer.fall_follow_up_pending = 0;
        add_follow_up_rows(computer, static_cast<gameid::SKILL_ID>(computer.action_flags[1]),
                           [](const re_locate_data_t& r) { return r.fall_mark != 0; });
    }
}

std::vector<const activeinf_t*> predicted_rows(const active_computer_t& computer) {
    const skill_set_t& rows = *computer.skill_rows;
    // One flagged row changes the rule for the whole skill: with rows A (flagged), B (plain) and C
    // (keeps misses), only A is taken; without the flag on A, both A and B are.
    const bool any_flagged = std::any_of(rows.begin(), rows.end(),
                                         [](const activeinf_t& row) { return (row.flags & flag_predicted) != 0; });
    std::vector<const activeinf_t*> out;
    for (const activeinf_t& row : rows) {
        const bool taken = any_flagged ? (row.flags & flag_predicted) != 0 : (row.flags & flag_keep_misses) == 0;
        // The pointers refer to rows owned by the computer's skill set and must not outlive it.
        if (taken && predictable(row)) out.push_back(&row);
    }
    return out;
}

void hit_prepass(active_computer_t& computer) {
    const bool cover = scatter_flag(computer);
    unit_t& actor = *computer.acting->unit;
    for (const activeinf_t* row : predicted_rows(computer)) {
        // Copied, because the knockback sort below reorders the list.
        work_list_t targets = *computer.units_of_row(*row, false, 0, cover, &computer.input->terrain());
        if (row->efficacy == ACTIVE_EFFICACY::knockback) {
            // Farthest first; the shared list keeps its own order.
            const cell_t from = actor.cell();
            std::sort(targets.begin(), targets.end(), [from](const auto* a, const auto* b) {
                return dispatch_straight_distance(a->unit->cell(), from) > dispatch_straight_distance(b->unit->cell(), from);
            });
        }
        for (ActiveWork::unit_t* target : targets) {
            const std::int32_t r = computer.predict_hit(*row, *target);
            // Results merge so that the best hit wins whatever the row order: 1 then 2 gives 2, -1
            // then 1 gives 1, and 1 then -1 stays 1. Between two misses the lower value is kept,
            // so -1 then -2 gives -2.
            if (r > 0 && r > target->result)
                target->result = r;
            else if (r < 0 && target->result <= 0)
                target->result = std::min(target->result, r);
            // Set for misses as well: affected means that a predicted row reached the unit, not
            // that it was hit.
            target->affected = 1;
        }
    }
}

void forecast_prepass(active_computer_t& computer) {
    std::vector<ActiveWork::unit_t*> reached;
    for (const activeinf_t* row : predicted_rows(computer))
        for (ActiveWork::unit_t* work : reached_target_works(computer, *row)) reached.push_back(work);
    // A unit reached by two rows is listed twice, which does no harm: results are only raised to a
    // hit, and a higher one is kept.
    for (ActiveWork::unit_t* work : reached) {
        if (work->result < ActiveOutput::unit_t::hit) work->result = ActiveOutput::unit_t::hit;
        work->affected = 1;
    }
}

void forecast_dispatch(active_computer_t& computer) {
    const skill_set_t& rows = *computer.skill_rows;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        const work_list_t targets = reached_target_works(computer, *it);
        // A row that reaches nobody is not dispatched at all, so it takes no step and leaves no
        // marks.
        if (!targets.empty()) dispatch_row(computer, *it, targets, extra_user_key(it), !it.in_extra());
    }
}

// --- cover --------------------------------------------------------------------------

void prepare_cover(active_computer_t& computer, bool open_and_charges) {
    // The old state goes even when cover does not apply, because cover_test takes an empty
    // candidate list to mean that nobody is covered.
    computer.cover_candidates.clear();
    computer.cover_cache.clear();
    computer.covering_units.clear();
    computer.step = 0;
    computer.collision_follow_up_pending = 1;
    computer.fall_follow_up_pending = 1;
    computer.call_pending = 1;
    const activeinf_t* first = computer.skill_rows->record();
    if (!open_and_charges || !first || (first->cover_flags & 0x02) == 0) return;

    unit_t& actor = *computer.acting->unit;
    const auto condition = target_condition_t::of(*first);
    std::unordered_set<unit_t*> seen;
    // The lookup can name a unit more than once, so the set keeps each candidate single.
    for (unit_t* unit : units_with_efficacy(PASSIVE_EFFICACY::covers)) {
        if (!unit || !seen.insert(unit).second) continue;
        // The first row's relation test decides for the whole action who may cover.
        if (relation_matches(actor, *unit, condition)) computer.cover_candidates.push_back(unit->shared_unit());
    }
    const cell_t from = computer.acting->cell_before;
    // Nearest to the acting unit's starting cell first; cover_test stops at the first match, so
    // this order chooses who covers.
    std::sort(computer.cover_candidates.begin(), computer.cover_candidates.end(), [from](const auto& a, const auto& b) {
        return dispatch_straight_distance(a->cell(), from) < dispatch_straight_distance(b->cell(), from);
    });
}

std::int32_t cover_test(active_computer_t& computer, ActiveWork::unit_t& target) {
    if (computer.cover_candidates.empty()) return -1;
    // A new entry starts at 0, which stands for "not decided"; the stored answers are 1 and -1.
    std::int32_t& cached = computer.cover_cache[target.unit_key];
    if (cached != 0) return cached;
    // Stored before the search, so each early exit and a search without a match leave "not
    // covered" in the cache.
    cached = -1;
    ActiveWork::unit_t& acting = *computer.acting;
    if (target.unit == acting.unit) return cached;

    // Both ends of the line are the cells from before the action, so moves made by earlier rows do
    // not turn it. The candidates' cells are read as they are now.
    const cell_t from = acting.cell_before;
    const cell_t at = target.cell_before;
    const std::int32_t d = direction_or_facing(from, at, acting.facing_before);
    for (const auto& candidate : computer.cover_candidates) {
        if (candidate.get() == target.unit) continue;
        const cell_t c = candidate->cell();
        bool on_line = false;
        // The direction fixes the axis and the side of the target. For a target on (3,5) and
        // direction 0, a candidate on (3,7) covers, but those on (3,4) and (4,7) do not. No
        // distance limit applies.
        switch (d) {
        case 0: on_line = c.x == at.x && c.z > at.z; break;
        case 1: on_line = c.z == at.z && c.x < at.x; break;
        case 2: on_line = c.x == at.x && c.z < at.z; break;
        default: on_line = c.z == at.z && c.x > at.x; break;
        }
        if (!on_line) continue;
        cached = 1;
        // Only this one candidate is recorded, even if others stand on the same line.
        computer.covering_units.insert(candidate->key());
        break;
    }
    return cached;
}

void finish_cover(active_computer_t& computer) {
    if (computer.cover_candidates.empty()) return;
    const cell_t toward = computer.acting->cell_before;
    for (const auto& work : works_in_order(computer)) {
        if (!computer.covering_units.contains(work->unit_key)) continue;
        unit_t& unit = *work->unit;
        // A unit whose facing has changed since the action began keeps its new facing; its
        // passives are noted all the same.
        if (unit.facing() == work->facing_before)
            unit.set_position(unit.cell(), direction_or_facing(unit.cell(), toward, unit.facing()));
        work->note_passives(PASSIVE_EFFICACY::covers, active_output_t::note_failure_passives);
    }
}

// --- scattered hits -----------------------------------------------------------------

bool scatter_flag(active_computer_t& computer) {
    const activeinf_t* first = computer.skill_rows->record();
    if (!computer.open || !computer.charges || !first) return false;
    if ((first->flags & flag_hostile) == 0) return false;
    // The first target byte must have bit 0x04 and lack bit 0x01: 0x04 passes, 0x05 and 0x01 do
    // not.
    if ((first->target[0] & 0x04) == 0 || (first->target[0] & 0x01) != 0) return false;
    static constexpr std::int32_t allowed[] = {0, 2, 3, 4, 5, 8, 9, 14, 22, 23, 24};
    const skill_set_t& rows = *computer.skill_rows;
    // A single row of an efficacy outside the list turns scattering off for the whole action.
    return std::all_of(rows.begin(), rows.end(), [](const activeinf_t& row) {
        return std::find(std::begin(allowed), std::end(allowed), static_cast<std::int32_t>(row.efficacy)) !=
               std::end(allowed);
    });
}

std::shared_ptr<samidare_t> make_scattered_hits(active_computer_t& computer, bool flag) {
    const activeinf_t* first = computer.skill_rows->record();
    if (!first || (first->cost_flags & 0x01) == 0) return nullptr;
    const auto* terrain = &computer.input->terrain();
    const work_list_t units = *computer.units_of_row(*first, false, 0, flag, terrain);
    const Info::Range::cell_list_t cells = computer.effect_cells(*first, terrain);
    const std::size_t n = cells.size();
    if (n == 0) return nullptr;

    // At least 1, or occupied cells would have no references, and an area full of units would
    // leave the pool empty for the draw below.
    std::int32_t k = std::max(btConfig::get_int(config_scatter_weight, 1), 1);
    if (k > scatter_weight_cap) {
        static bool logged = false;
        if (!logged) {
            logged = true;
            DebugPrintf("Scattered hits: tuning key %d (%d) is lowered to %d.", config_scatter_weight, k,
                        scatter_weight_cap);
        }
        // The pool can grow to k * n * n entries, so the cap bounds its size: 25 occupied cells at
        // weight 4 already make 2500.
        k = scatter_weight_cap;
    }

    // The pool: n references per cell, k times as many for an occupied one.
    std::vector<std::uint32_t> pool;
    std::vector<ActiveWork::unit_t*> occupant(n, nullptr);
    std::size_t pool_size = 0;
    for (std::size_t i = 0; i < n; ++i) {
        occupant[i] = work_at(units, cells[i]);
        // Each cell has at least n references, so all n draws can fall on one cell. With n = 3, k
        // = 4 and one occupied cell the pool holds 12 + 3 + 3 = 18, and a draw finds that cell 12
        // times in 18.
        pool_size += (occupant[i] ? static_cast<std::size_t>(k) : 1) * n;
    }
    pool.reserve(pool_size);
    for (std::size_t i = 0; i < n; ++i)
        pool.insert(pool.end(), (occupant[i] ? static_cast<std::size_t>(k) : 1) * n, static_cast<std::uint32_t>(i));

    random_t& engine = scatter_engine();
    scatter_shuffle(pool, engine);
    std::vector<std::uint32_t> counts(n, 0);
    // The first n entries of the shuffled pool are n draws without putting back, so the number of
    // hits equals the number of cells.
    for (std::size_t h = 0; h < n; ++h) ++counts[pool[h]];

    auto sequence = std::make_shared<samidare_t>();
    for (std::size_t i = 0; i < n; ++i)
        for (std::uint32_t c = 0; c < counts[i]; ++c) sequence->hits.push_back({cells[i], occupant[i]});
    // The hits were appended cell by cell, so a second shuffle is needed to mix their order in
    // time.
    scatter_shuffle(sequence->hits, engine);

    for (const samidare_t::hit_t& hit : sequence->hits) {
        if (!hit.work) {
            if (!computer.view_records) computer.view_records = std::make_unique<view_records_t>();
            view_record_t record;
            record.unit_key = empty_cell_record;
            record.scale = empty_cell_scale;
            record.cell = hit.cell;
            record.world = Info::Terrain::cell_center_world(hit.cell, 0.0f);
            record.height = record.world.y;
            computer.view_records->push_back(record);
            continue;
        }
        hit.work->result = ActiveOutput::unit_t::hostile_hit;
        // Added once per hit, so a unit struck three times is listed three times.
        sequence->hit_works.push_back(hit.work);
        computer.note_view_record(*hit.work);
    }
    for (ActiveWork::unit_t* work : units)
        if (work->result == ActiveOutput::unit_t::undecided) work->result = ActiveOutput::unit_t::missed;
    return sequence;
}

// --- reactions and follow-ups -----------------------------------------------------------

void down_reaction(active_computer_t& computer, ActiveWork::unit_t& work, bool reacting) {
    // Only a unit that was up before the action and is down now goes on.
    if (work.down_state() == 0 || work.down_before != 0) return;
    if (reacting && computer.acting->unit->side_flags() != 0) computer.capture_on_defeat(*computer.acting, work);
    if (!work.player) return;
    unit_t& unit = *work.unit;
    // Revival needs a first gauge of at least 1 before the action and a life below 1 now.
    if (work.gauge_before[0] < 1.0f || unit.life() >= 1.0f) return;
    for (const auto* passive : dispatch_passives_in_order(unit, PASSIVE_EFFICACY::revival)) {
        // A passive that names no skill, or a skill without rows, is passed over and the next in
        // table order is tried.
        if (passive->a == 0 || make_skill_set(static_cast<gameid::SKILL_ID>(passive->a)).run().empty()) continue;
        if (!computer.passive_holds(unit, work, *passive, false)) continue;
        // A fall kept up for a follow-up move ends here.
        if (unit.keep_up) {
            unit.keep_up = false;
            unit.update_down_state();
        }
        // Life goes just above the 1.0 tested earlier, so a second call for this unit stops there
        // and does not revive it again.
        unit.set_life(revived_life);
        if (computer.flow) {
            follow_up_request_t request;
            request.unit = work.shared;
            request.target_unit = work.shared;
            request.skill = static_cast<gameid::SKILL_ID>(passive->a);
            request.mode = 2;
            computer.flow->request(std::move(request));
        }
        // The first passive that holds ends the search, so one call revives at most once.
        return;
    }
}

// Skill 0 in the request stands for the default attack. Nothing is resolved here: the request
// waits in the flow, which shares ownership of both units through it.
void queue_default_attack(flow_shared_t& flow, unit_t& unit, unit_t& target, std::int32_t mode) {
    follow_up_request_t request;
    request.unit = unit.shared_unit();
    request.target_unit = target.shared_unit();
    request.skill = 0;
    request.mode = mode;
    flow.request(std::move(request));
}

}  // namespace orvik::Logic
