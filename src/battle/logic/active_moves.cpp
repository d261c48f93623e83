// The efficacies that move units on the grid or change their turn state:
// the dash, the knockback with its chains of pushed units, the random warp,
// the refresh, the leap, the deferred follow-up mark and the turn shift.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "battle/logic/active_computer.h"
#include "battle/logic/dispatch.h"
#include "battle/logic/grid_walks.h"
#include "battle/logic/hit_tests.h"
#include "battle/logic/active_moves.h"
#include "battle/logic/samidare.h"
#include "battle/logic/unit_registry.h"
#include "data/terrain_surface.h"
#include "data/walk_range.h"
#include "olib/rounding.h"

namespace orvik::Logic {

namespace {

using view_t = ActiveOutput::unit_t;
using PASSIVE_EFFICACY = Info::Passive::EFFICACY_ID;
namespace Terrain = Info::Terrain;

// Bits of the first action flag word.
constexpr std::uint32_t units_changed = 0x1u;
// Raised in the first flag word when a push ends short of its distance, whatever stopped it.
constexpr std::uint32_t push_stopped = 0x2u;

cell_t plus(cell_t a, cell_t b) { return {a.x + b.x, a.z + b.z}; }

// The subtraction and the root run in double and only the result is narrowed, so cells at equal
// offsets get exactly equal keys when distances are used for sorting.
float straight_distance(cell_t a, cell_t b) {
    const double dx = static_cast<double>(a.x) - b.x;
    const double dz = static_cast<double>(a.z) - b.z;
    return static_cast<float>(std::sqrt(dx * dx + dz * dz));
}

// A height in quarter units.
std::int32_t quarters(float h) { return static_cast<std::int32_t>(Battle::round_half_even(4.0f * h)); }

// Profile writes keep the larger height.
void raise_point(std::map<std::int32_t, float>& profile, std::int32_t index, float height) {
    // try_emplace leaves an existing point untouched and hands back its position, so the larger
    // height can be merged in place.
    const auto [it, added] = profile.try_emplace(index, height);
    if (!added) it->second = std::max(it->second, height);
}

// Settles each target's hit by the efficacy's table rule and keeps it as
// the target's result when that is still open.
std::int32_t settle_hit(active_computer_t& computer, const activeinf_t& row, ActiveWork::unit_t& target) {
    // The return value is the fresh table result, not target.result. A target already marked as
    // hit keeps that mark even when this value is negative, and callers use the negative value to
    // skip the effect.
    const std::int32_t r = table_hit(computer, row, computer.row_user(), target, false);
    if (target.result == view_t::undecided) target.result = r;
    return r;
}

// Puts the unit back where it stood when made, however the scope is left.
class position_guard_t {
public:
    explicit position_guard_t(unit_t& unit) : unit_(unit), cell_(unit.cell()), facing_(unit.facing()) {}
    ~position_guard_t() {
        // set_position is called only if something changed, so a scope that left the unit alone
        // causes no extra position update.
        if (unit_.cell() != cell_ || unit_.facing() != facing_) unit_.set_position(cell_, facing_);
    }
    // A copy would put the same unit back a second time, at the end of its own scope.
    position_guard_t(const position_guard_t&) = delete;
    position_guard_t& operator=(const position_guard_t&) = delete;

private:
    unit_t& unit_;
    cell_t cell_;
    std::int32_t facing_;
};

}  // namespace

// --- the warp's generator ---------------------------------------------------------

random_t& warp_engine() {
    // Built on first use and shared by every caller, so each real draw changes what the next warp
    // gets.
    static random_t engine;
    return engine;
}

// Replaces the whole engine, so the progress of earlier draws is dropped and the sequence starts
// afresh from the seed.
void set_warp_seed(std::uint64_t seed) { warp_engine() = random_t(seed); }

// --- claims ------------------------------------------------------------------------

void active_computer_t::claim_cell_of(Logic::unit_t& unit) {
    // Claims change lasting state, so a forecast, where open is false, must leave here before
    // touching them.
    if (!open) return;
    claim_ley_lines(unit.team(), unit.cell());
}

// --- dash ------------------------------------------------------------------------------

bool active_computer_t::compute_dash_step(cell_t cell) {
    // The dash walk begins at the aimed cell, which the mover must not enter. Refusing it leaves
    // the position, the step and the claims unchanged.
    if (cell == input->target()) return false;
    Logic::unit_t& actor = *row_user().unit;
    actor.set_position(cell, actor.facing());
    row_user().step = step;
    claim_cell_of(actor);
    return true;
}

// Hits are settled for every target before the mover changes cell, and their results are ignored
// here, so the dash goes ahead even if all targets were missed.
void active_computer_t::compute_dash(const activeinf_t& row, const work_list_t& targets, std::int32_t) {
    for (ActiveWork::unit_t* target : targets)
        if (target != nullptr) (void)settle_hit(*this, row, *target);
    ActiveWork::unit_t& mover = row_user();
    const cell_t aim = input->target();
    // The line is walked from the aim back toward the cell the mover held before the action, so
    // the cells nearest the aim are offered first. The second callback sets no position itself; it
    // only records the step and claims the cell where the mover then stands.
    dash_visitor_t visitor(
        *mover.unit, aim, [this](cell_t cell) { return compute_dash_step(cell); },
        [this, &mover](cell_t, std::int32_t) {
            mover.step = step;
            claim_cell_of(*mover.unit);
        });
    (void)line_walk(aim, mover.cell_before, visitor);
}

// --- knockback ------------------------------------------------------------------------

struct active_computer_t::knock_entry_t {
    ActiveWork::unit_t* work = nullptr;
    // Cells still to be pushed. For a chained unit this is what its pusher had left over.
    std::int32_t distance = 0;
    // The pusher's collision token and record; empty for the row's targets.
    std::weak_ptr<collision_token_t> pusher_token;
    // Also decides the final facing: a unit with a pusher is turned against the push, while one
    // without keeps its facing.
    ActiveWork::unit_t* pusher = nullptr;
};

// Working state of a single compute_knockback call. knock_one reads it and updates it, so each
// push sees the cells and the queue as the earlier pushes left them.
struct active_computer_t::knockback_t {
    const activeinf_t* row = nullptr;
    Terrain::terraininf_t* terrain = nullptr;
    // Taken once before any unit moves, so all queue keys are measured from the same cell.
    cell_t from{};
    // The units on each cell, as the pushes leave them.
    std::unordered_map<cell_t, std::unordered_set<Logic::unit_t*>, Terrain::cell_hash_t> cells;
    std::int32_t direction = 0;
    std::int32_t opposite = 0;
    cell_t step{};
    // By depth, then by the negated distance from the acting unit: the
    // farthest first, equal keys in the order they came.
    std::map<std::int32_t, std::multimap<float, knock_entry_t>> queue;
    // Units already taken from the queue, including those that resisted. It limits each unit to
    // one push per knockback, which also ends chains that would come back to the same unit.
    std::unordered_set<const ActiveWork::unit_t*> pushed;

    // The three direction fields must change together, since the walk reads the near edge with
    // direction, the far edge with opposite, and advances by step.
    void turn(std::int32_t d) {
        direction = d;
        opposite = Info::opposite_direction(d);
        step = Info::direction_step(d);
    }
    // The key uses the unit's cell at the time of queueing. Units at distances 1 and 3 get keys -1
    // and -3, so the one at 3 comes out first and clears its cell before the nearer one is pushed
    // toward it.
    void enqueue(std::int32_t depth, knock_entry_t entry) {
        const float key = -straight_distance(from, entry.work->unit->cell());
        queue[depth].emplace(key, std::move(entry));
    }
    bool occupied(cell_t cell) const {
        // A unit that moves away leaves an empty set behind, so finding the cell in the map does
        // not yet mean that it is taken.
        const auto it = cells.find(cell);
        return it != cells.end() && !it->second.empty();
    }
};

void active_computer_t::compute_knockback(const activeinf_t& row, const work_list_t& targets, std::int32_t) {
    ActiveWork::unit_t& user = row_user();
    knockback_t push;
    push.row = &row;
    push.terrain = &input->terrain();
    push.from = user.unit->cell();
    // Targets and all units are both entered; the sets absorb the duplicates, and a unit found in
    // only one of the lists still blocks.
    for (ActiveWork::unit_t* target : targets)
        if (target != nullptr) push.cells[target->unit->cell()].insert(target->unit);
    for (Logic::unit_t* unit : all_units())
        if (unit != nullptr) push.cells[unit->cell()].insert(unit);
    push.turn(user.unit->facing());
    for (ActiveWork::unit_t* target : targets)
        if (target != nullptr) push.enqueue(0, {target, row.condition, {}, nullptr});
    // Every entry of one depth is handled before the next depth starts, so the row's own targets
    // are all pushed before any unit they ran into. An emptied level is removed on the following
    // turn of the loop.
    while (!push.queue.empty()) {
        auto level = push.queue.begin();
        if (level->second.empty()) {
            push.queue.erase(level);
            continue;
        }
        const std::int32_t depth = level->first;
        // Copied out and erased before the push, because knock_one may add entries to the same
        // queue and the reference into the erased node would dangle.
        const knock_entry_t entry = level->second.begin()->second;
        level->second.erase(level->second.begin());
        knock_one(push, entry, depth);
    }
}

void active_computer_t::knock_one(knockback_t& push, const knock_entry_t& entry, std::int32_t depth) {
    ActiveWork::unit_t& target = *entry.work;
    // The unit is marked before its hit is settled, so one that resists is not tried again when
    // another unit runs into it.
    if (!push.pushed.insert(&target).second) return;
    const activeinf_t& row = *push.row;
    ActiveWork::unit_t& user = row_user();
    Logic::unit_t& unit = *target.unit;

    // A resisting unit stays in push.cells and goes on blocking the units pushed after it.
    if (settle_hit(*this, row, target) < 0) {
        target.note_passives(PASSIVE_EFFICACY::resists_displacement, note_failure_passives);
        return;
    }
    // With flags set, the direction is worked out anew for each unit from the cells held before
    // the action, so targets around the user can fly different ways. Without flags all pushes
    // follow the user's facing.
    if (row.modifier_flags != 0) {
        const std::int32_t d = direction_or_facing(user.cell_before, target.cell_before, user.unit->facing());
        if (d != push.direction) push.turn(d);
    }

    // The walk along the push, with its heights in quarter-cell points.
    Terrain::terraininf_t& field = *push.terrain;
    // These strict rules only decide where the unit may rest. The walk itself is stopped by the
    // field's border, occupied cells and rising edges.
    Info::Range::walk_range_traits_t rules(Terrain::terrain_ref_t(&field), unit.walk_unit(), Info::Range::walk_strict, battle_walk_units());
    const cell_t start = unit.cell();
    cell_t cur = start;
    cell_t last_valid = start;
    cell_t next = plus(cur, push.step);
    std::int32_t steps = 0;
    // True while the unit follows the ground. The first drop clears it for the rest of the walk,
    // and from then on level can only stay or rise.
    bool grounded = true;
    float level = field.edge_height(cur, -1);
    std::map<std::int32_t, float> profile;
    raise_point(profile, 0, level);
    while (steps < entry.distance) {
        // Even points are cell middles and odd points the edges between them. With steps at 1,
        // point 3 is the edge into the third cell and point 4 is that cell's middle.
        const std::int32_t k = 2 * steps + 1;
        const float e = field.edge_height(cur, push.direction);
        level = grounded ? e : std::max(level, e);
        raise_point(profile, k, level);
        // The bounds tests must come first, because the height lookups below need a cell inside
        // the field. On a break, next still names the refused cell, which the collision part uses
        // later.
        if (next.x < 0 || next.z < 0 || next.x >= field.width || next.z >= field.height || push.occupied(next)) break;
        const float e2 = field.edge_height(next, push.opposite);
        // A rise blocks only if it is above the unit's current level and differs in whole
        // quarters. From an edge of 1.0, a height of 1.1 still rounds to 4 quarters and passes,
        // while 1.25 gives 5 and stops a unit at level 1.0. A unit still at 1.5 after an earlier
        // drop flies over it.
        if (e2 > level && quarters(e) < quarters(e2)) break;
        // Must come before level is updated: once the unit has left the ground, level keeps the
        // height of the ledge instead of following the lower edge.
        if (quarters(e) > quarters(e2)) grounded = false;
        level = grounded ? e2 : std::max(level, e2);
        // Second write to the same edge point, so the path keeps the higher of the edge's two
        // sides.
        raise_point(profile, k, level);
        const float c = field.edge_height(next, -1);
        level = grounded ? c : std::max(level, c);
        raise_point(profile, k + 1, level);
        // Cells that refuse a stop are still crossed, so last_valid can lag behind cur.
        if (rules.can_stop(next)) last_valid = next;
        ++steps;
        cur = next;
        next = plus(next, push.step);
    }
    // The two ends may differ: the record, the landing cell and the restore data use the last cell
    // walked, while the unit itself is set on the last cell where it can stop.
    const cell_t last_walked = cur;

    auto record = make_relocation_record();
    target.relocation = record;
    if (steps < entry.distance) {
        record->collision_mark = -1;
        record->collision_object = unit.view.lock();
        action_flags[0] |= push_stopped;
    }
    // Turns half-cell points into world distance: point 3 becomes 1.5 cells times cell_size.
    for (const auto& [index, height] : profile)
        record->path[static_cast<float>(index) * 0.5f * Terrain::cell_size] = height;

    // A drop deeper than the unit climbs (in water, its water climb).
    const float ground = Terrain::cell_center_world(last_walked, 0.0f).y;
    // The fall is the gap between the level carried through the air and the ground below, in whole
    // height steps rounded half to even.
    const auto fall = static_cast<std::int32_t>(Battle::round_half_even((level - ground) / Terrain::height_step));
    const bool water = field.cell_at(last_walked) == Terrain::terrain_water;
    record->in_water = water ? 1 : 0;
    const Data::walk_profile& walk = unit.movement();
    // The profile entry is read as a signed byte, so 0xFF means -1 and even a fall of 0 would
    // exceed it.
    const std::int32_t limit = static_cast<std::int8_t>(walk[water ? Data::walk_water_climb : Data::walk_climb]);
    if (fall > limit) {
        record->fall_mark = -1;
        record->fall_object = unit.view.lock();
        // The word is overwritten, not combined, so the last writer in the action decides the
        // follow-up.
        action_flags[1] = fall_follow_up_skill;
    }

    // Where the unit may be put back: the last cell walked, unless a home
    // marker refuses it.
    bool put_back = target.restore != nullptr && !(unit.home_marker && !marker_accepts(*unit.home_marker, last_walked));
    // A unit that moved and had no restore data gets some here without its home marker being
    // asked. One that did not move stays without.
    if (!target.restore && last_walked != start) {
        target.restore = std::make_shared<restore_locate_data_t>();
        put_back = true;
    }
    if (put_back) {
        target.restore->cell = last_walked;
        target.restore->value = 0;
    }

    // The unit leaves its old cell here and enters the new one after set_position, so later pushes
    // can pass through the freed cell.
    push.cells[start].erase(&unit);
    if (!target.landing_cell) target.landing_cell = std::make_unique<cell_t>();
    *target.landing_cell = last_walked;
    // A unit pushed by another turns toward the push.
    unit.set_position(last_valid, entry.pusher != nullptr ? push.opposite : unit.facing());
    target.step = step;
    // Ties this unit's motion to the collision that caused it, through the token created in the
    // pusher's record.
    if (entry.pusher != nullptr) record->pusher_token = entry.pusher_token;
    push.cells[unit.cell()].insert(&unit);

    if (record->collision_mark != 0) {
        record->collision_token = std::make_shared<collision_token_t>();
        // The record owns the token and queue entries hold only weak references, so a waiting
        // entry does not prolong its life.
        const std::weak_ptr<collision_token_t> token = record->collision_token;
        for (Logic::unit_t* hit : units_at(next)) {
            if (hit == nullptr) continue;
            // Units without a work record in this computation are left where they stand, though
            // they did stop the push.
            ActiveWork::unit_t* work = work_of(*hit);
            if (work == nullptr) continue;
            // Set before queueing, so settle_hit keeps this result. A negative table result still
            // prevents the push.
            work->result = view_t::hit;
            // The leftover distance is passed on: a push of 3 stopped after 1 step sends the next
            // unit 2 cells. A unit already pushed is dropped when its entry comes up.
            push.enqueue(depth + 1, {work, entry.distance - steps, token, &target});
        }
    }
    claim_cell_of(unit);
}

// --- random warp -------------------------------------------------------------------------

void active_computer_t::compute_random_warp(const activeinf_t& row, const work_list_t& targets, std::int32_t) {
    Terrain::terraininf_t& field = input->terrain();
    for (ActiveWork::unit_t* target : targets) {
        if (target == nullptr || settle_hit(*this, row, *target) < 0) continue;
        Logic::unit_t& unit = *target->unit;
        const Data::walk_profile& walk = unit.movement();
        const std::int32_t reach = std::max<std::int32_t>(walk[Data::walk_land], walk[Data::walk_water]);
        // Scales the search with the field so that distant cells come into reach: a reach of 5 on
        // a 32 by 24 field gives 5 * 32 * 2 = 320. The floor of 10 covers units whose reach is 0.
        const std::int32_t budget = std::max(reach * std::max(field.width, field.height) * 2, 10);
        Info::Range::walk_range_traits_t rules(Terrain::terrain_ref_t(&field), unit.walk_unit(),
                                               Info::Range::walk_ignore, battle_walk_units());
        const cell_t from = unit.cell();
        std::vector<cell_t> cells = warp_cells(Info::Range::search(from, rules, budget).cells(), from);
        // Besides leaving the unit in place, this keeps size() - 1 below from wrapping around.
        if (cells.empty()) continue;
        // A forecast draws from a copy, so that it leaves the generator as
        // it was.
        random_t forecast_copy = warp_engine();
        random_t& engine = open ? warp_engine() : forecast_copy;
        const std::uint32_t pick = draw_up_to(engine, static_cast<std::uint32_t>(cells.size() - 1));
        unit.set_position(cells[pick], unit.facing());
        target->step = step;
        claim_cell_of(unit);
    }
}

std::vector<cell_t> warp_cells(std::vector<cell_t> reached, cell_t from) {
    std::erase_if(reached, [from](cell_t cell) {
        // The unit itself stands on this cell and would otherwise rule it out, so the starting
        // cell remains a candidate.
        if (cell == from) return false;
        return !units_at(cell).empty();
    });
    if (reached.size() > 3) {
        random_t forecast_copy = warp_engine();
        // Shuffling before a stable sort leaves cells of equal distance in random order, so the
        // cut below does not favour the search order.
        scatter_shuffle(reached, forecast_active() ? forecast_copy : warp_engine());
        std::stable_sort(reached.begin(), reached.end(), [from](cell_t a, cell_t b) {
            return straight_distance(a, from) > straight_distance(b, from);
        });
        // Keeps the farther half, rounded down: 9 cells become 4. As at least 4 cells get here, at
        // least 2 remain to draw from.
        reached.resize(reached.size() / 2);
    }
    return reached;
}

// --- refresh ------------------------------------------------------------------------------

void active_computer_t::compute_refresh(const activeinf_t& row, const work_list_t& targets, std::int32_t) {
    for (ActiveWork::unit_t* target : targets) {
        if (target == nullptr || settle_hit(*this, row, *target) < 0) continue;
        // The tallies are reset only in a real run. The step and the result below are also
        // recorded for a forecast.
        if (open) target->unit->turn_tallies() = {};
        target->step = step;
        // settle_hit can leave the result open only if the table rule itself returned undecided;
        // such a target counts as hit.
        if (target->result == view_t::undecided) target->result = view_t::hit;
    }
}

// --- leap -----------------------------------------------------------------------------------

active_computer_t::leap_target_t active_computer_t::compute_leap_target(const activeinf_t& row, Logic::unit_t& actor,
                                                                        std::int32_t direction, cell_t target_cell,
                                                                        Terrain::terraininf_t* terrain) {
    // Makes this a pure query for callers: on any return the actor is back on its starting cell
    // with its old facing.
    const position_guard_t guard(actor);
    Terrain::terraininf_t& field = terrain != nullptr ? *terrain : input->terrain();
    const cell_t start = actor.cell();
    const cell_t reach = Info::direction_step(direction);
    // The target's own cell counts as the first: a condition of 1 aims at that cell, and 3 with a
    // direction step of (1, 0) takes a target at (5, 5) to (7, 5).
    const std::int32_t beyond = row.condition - 1;
    cell_t dest{target_cell.x + reach.x * beyond, target_cell.z + reach.z * beyond};
    leap_target_t result{start, false};

    {
        Info::Range::walk_range_traits_t path_rules(Terrain::terrain_ref_t(&field), actor.walk_unit(),
                                                    Info::Range::walk_ignore, battle_walk_units());
        cell_t landing = dest;
        leap_visitor_t path(start, path_rules, {}, landing);
        // The destination is replaced only if the walk ends on a valid cell; otherwise the
        // computed one stands.
        if (line_walk(start, dest, path) != Terrain::invalid_cell) dest = landing;
    }
    // The path ignored what the strict rules forbid, so the landing needs its own check. Walking
    // back from the destination picks the acceptable cell nearest to it.
    Info::Range::walk_range_traits_t stop_rules(Terrain::terrain_ref_t(&field), actor.walk_unit(),
                                                Info::Range::walk_strict, battle_walk_units());
    first_accepted_visitor_t back([&stop_rules](cell_t cell) { return stop_rules.can_stop(cell); });
    (void)line_walk(dest, start, back);
    if (back.found) result = {back.result, true};
    return result;
}

// When no landing is found the actor stays put, and neither the step nor a claim is recorded.
void active_computer_t::leap(const activeinf_t& row) {
    Logic::unit_t& actor = *acting->unit;
    const leap_target_t landing = compute_leap_target(row, actor, actor.facing(), input->target());
    if (!landing.found) return;
    actor.set_position(landing.cell, actor.facing());
    acting->step = step;
    claim_cell_of(actor);
}

// --- deferred follow-up mark -----------------------------------------------------------------

void active_computer_t::compute_follow_up_mark(const activeinf_t& row, const work_list_t& targets, std::int32_t) {
    bool any = false;
    for (ActiveWork::unit_t* target : targets) {
        if (target == nullptr || settle_hit(*this, row, *target) < 0) continue;
        any = true;
        Logic::unit_t& unit = *target->unit;
        auto record = make_relocation_record();
        // The flag the playback reads for a unit the logic moves, beside the
        // record's fourth field.
        record->value = 1;
        record->shown = 1;
        record->fall_mark = -1;
        record->in_water = input->terrain().cell_at(unit.cell()) == Terrain::terrain_water ? 1 : 0;
        const std::shared_ptr<void> view = unit.view.lock();
        // Both fields share ownership of the same view, so it lives at least as long as the record
        // holds them.
        record->fall_object = view;
        record->extra_object = view;
        target->relocation = record;
    }
    // Written once after the loop, and only if some target passed its hit; otherwise the word
    // keeps what an earlier effect put there.
    if (any) action_flags[1] = static_cast<std::uint32_t>(row.condition);
}

// --- turn shift --------------------------------------------------------------------------------

void active_computer_t::compute_turn_shift(const activeinf_t& row, const work_list_t& targets, std::int32_t) {
    for (ActiveWork::unit_t* target : targets) {
        if (target == nullptr || settle_hit(*this, row, *target) < 0) continue;
        // Nonzero flags name a condition that exempts its holder from the shift. Zero means that
        // nobody is exempt.
        if (row.modifier_flags != 0) {
            // Before the action: what the record kept, or what the unit
            // still holds when nothing changed it yet.
            const std::vector<Info::CONDITION_ID> held =
                target->conditions_before ? *target->conditions_before : target->unit->condition_keys();
            if (std::find(held.begin(), held.end(), static_cast<Info::CONDITION_ID>(row.modifier_flags)) != held.end())
                continue;
        }
        // A forecast changes no timing.
        if (!open) continue;
        // The unit's charge and the target's timing take the same amount so that they stay in
        // step; a negative condition shifts both the other way.
        target->unit->charge += row.condition;
        target->timing += row.condition;
        action_flags[0] |= units_changed;
    }
}

}  // namespace orvik::Logic
