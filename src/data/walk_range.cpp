#include "data/walk_range.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "olib/rounding.h"

namespace orvik::Info::Range {

namespace {

null_walk_units_service_t null_walk_units;

using Passive::EFFICACY_ID;

bool by_cell(const walk_range_traits_t::unit_at_t& a, const walk_range_traits_t::unit_at_t& b) {
    return a.cell < b.cell;
}

grid_cell_t plus(const grid_cell_t& a, const grid_cell_t& b) { return {a.x + b.x, a.z + b.z}; }
grid_cell_t minus(const grid_cell_t& a, const grid_cell_t& b) { return {a.x - b.x, a.z - b.z}; }

}  // namespace

orvik::service::slot_t<walk_units_service_t> WalkUnitsService("walk units", null_walk_units);

void flank_cells_of(const grid_cell_t& unit_cell, const grid_cell_t& mover_cell, std::vector<grid_cell_t>& out) {
    // The cell centres' difference, in floats as the centres are; the angle
    // in double.
    const float dx = (static_cast<float>(mover_cell.x) + 0.5f) - (static_cast<float>(unit_cell.x) + 0.5f);
    const float dy = (static_cast<float>(mover_cell.z) + 0.5f) - (static_cast<float>(unit_cell.z) + 0.5f);
    constexpr double quarter = std::numbers::pi / 2;
    const double angle = quarter - std::atan2(static_cast<double>(-dy), static_cast<double>(dx));
    const auto turns = static_cast<std::int32_t>(Battle::round_half_even(static_cast<float>(angle / quarter)));
    const DIR_ID toward_mover = ((turns % 4) + 4) % 4;
    out.push_back(plus(unit_cell, direction_step(toward_mover + 1)));
    out.push_back(plus(unit_cell, direction_step(toward_mover + 3)));
}

walk_range_traits_t::walk_range_traits_t(Terrain::terrain_ref_t terrain, walk_unit_i& unit, std::int32_t mode)
    : walk_range_traits_t(terrain, unit, mode, *WalkUnitsService) {}

walk_range_traits_t::walk_range_traits_t(Terrain::terrain_ref_t terrain, walk_unit_i& unit, std::int32_t mode,
                                         walk_units_service_t& units, const Terrain::ground_heights_i& heights)
    : held_walk_profile_t{unit.walk_profile()},
      Terrain::walk_range_traits_t(terrain, held_profile, unit.has_efficacy(EFFICACY_ID::flies) ? 1 : 0, heights),
      unit_(&unit),
      start_(unit.cell()),
      side_(unit.side()),
      mode_(mode),
      units_(&units),
      hostile_(unit.hostility_flags() != 0) {
    for (walk_unit_i* flanker : units.units_with_efficacy(EFFICACY_ID::flank_control)) {
        if (!flanker || flanker->side() == side_ || flanker->is_down()) continue;
        flank_cells_of(flanker->cell(), start_, flank_cells_);
    }
    std::sort(flank_cells_.begin(), flank_cells_.end());
    flank_cells_.erase(std::unique(flank_cells_.begin(), flank_cells_.end()), flank_cells_.end());

    for (walk_unit_i* other : units.all_units()) {
        if (other) units_by_cell_.push_back({other->cell(), other});
    }
    std::stable_sort(units_by_cell_.begin(), units_by_cell_.end(), by_cell);

    // The marks cover the grid's full rows.
    const std::int32_t width = terrain->width, count = terrain->cell_count();
    if (width > 0 && count >= width) {
        marks_width_ = static_cast<std::uint64_t>(width);
        marks_rows_ = static_cast<std::uint64_t>(count / width);
        cell_marks_.assign(static_cast<std::size_t>(marks_width_ * marks_rows_), 0);
        const auto mark = [&](const grid_cell_t& cell, std::uint8_t what) {
            const std::uint64_t x = static_cast<std::uint32_t>(cell.x), z = static_cast<std::uint32_t>(cell.z);
            if (x < marks_width_ && z < marks_rows_)
                cell_marks_[static_cast<std::size_t>(x + marks_width_ * z)] |= what;
        };
        for (const grid_cell_t& cell : flank_cells_) mark(cell, mark_flank);
        for (const unit_at_t& listed : units_by_cell_) mark(listed.cell, mark_listed);
    }
}

bool walk_range_traits_t::is_flank_cell(const grid_cell_t& cell) const {
    const std::int32_t marks = marks_of(cell);
    if (marks >= 0) return (marks & mark_flank) != 0;
    return std::binary_search(flank_cells_.begin(), flank_cells_.end(), cell);
}

bool walk_range_traits_t::listed_unit_shares(const grid_cell_t& cell) const {
    const std::int32_t marks = marks_of(cell);
    if (marks >= 0 && (marks & mark_listed) == 0) return false;
    const auto [first, last] = std::equal_range(units_by_cell_.begin(), units_by_cell_.end(), unit_at_t{cell, nullptr},
                                                by_cell);
    for (auto it = first; it != last; ++it) {
        if (unit_->shares_cell_with(*it->unit)) return true;
    }
    return false;
}

bool walk_range_traits_t::can_pass(const grid_cell_t& cell) {
    // The terrain's rule (its can_pass), inline.
    if (!kind_allows(cell)) return false;
    if (mode_ == walk_ignore) return true;
    if (mode_ == walk_normal) {
        if (listed_unit_shares(cell)) return true;
        return hostile_ ? !units_->player_unit_at(cell) : !units_->enemy_unit_at(cell);
    }
    return unit_->is_at(cell) || !units_->any_unit_at(cell);
}

bool walk_range_traits_t::can_stop(const grid_cell_t& cell) {
    // The terrain's rule (its can_stop), inline.
    if (!kind_allows(cell)) return false;
    return mode_ == walk_ignore || unit_->is_at(cell) || !units_->any_unit_at(cell) || listed_unit_shares(cell);
}

std::int32_t walk_range_traits_t::compute_step_index(const grid_cell_t& a, const grid_cell_t& b) {
    // A flank cell holds whoever entered it; only a unit that started there
    // may leave.
    if (!(a == start_) && is_flank_cell(a)) return -1;
    // The terrain's compute_step_index, inline.
    return terrain_step_index(a, b);
}

std::int32_t walk_range_traits_t::compare_parents(const grid_cell_t& a, const grid_cell_t& b, const grid_cell_t& c,
                                                  const grid_cell_t& d) {
    const bool a_flank = is_flank_cell(a), c_flank = is_flank_cell(c);
    if (a_flank != c_flank) return a_flank ? 1 : -1;
    const bool a_held = units_->any_unit_at(a), c_held = units_->any_unit_at(c);
    if (a_held != c_held) return a_held ? 1 : -1;
    return Terrain::walk_range_traits_t::compare_parents(a, b, c, d);
}

std::int32_t walk_budget(const Data::walk_profile& profile) {
    const std::int32_t p0 = profile[Data::walk_land], p1 = profile[Data::walk_water];
    if (p0 <= 0) return p1 * p1;
    if (p1 <= 0) return p0 * p0;
    return p0 * p1;
}

walk_result_t search(const grid_cell_t& start, walk_range_traits_i& traits) {
    return search(start, traits, walk_budget(traits.walk_profile()));
}

namespace {

// The working state of a search run. Its storage is kept from one run to the
// next: a search over a field fills some tens of kilobytes, and allocating
// them afresh each run (the heap gives them back to the system after each)
// costs more than the search itself. The result gets a copy of the reached
// cells, in one allocation of the right size.
struct search_state_t {
    // The reached cells in the order they were reached, found through the
    // position of each box cell's entry (-1 for none; every slot is -1
    // between runs) or through the hash of the cells beyond the box (see
    // box_reached_t).
    std::vector<reached_map_t::value_type> entries;
    std::vector<std::int32_t> box;
    // The positions of the reached cells beyond the box.
    Terrain::cell_map_t<std::size_t> beyond;
    // Positions of entries among the reached cells.
    std::vector<std::size_t> frontier, wave;
    // One mark per cell of the box round the offsets (see sort_offsets).
    std::vector<std::uint8_t> marks;
    bool busy = false;
};

search_state_t& kept_state() {
    static search_state_t state;
    return state;
}

// Sorts the offsets into cell order without duplicates. They lie in a box
// round the start that is seldom much larger than their number: marking
// them in a bitmap of the box and reading it row by row orders them without
// comparing. A box far larger than the number (rules of a caller's that
// reach far) is sorted as usual.
void sort_offsets(std::vector<grid_cell_t>& offsets, std::vector<std::uint8_t>& marks) {
    std::int64_t min_x = 0, max_x = 0, min_z = 0, max_z = 0;
    for (const grid_cell_t& o : offsets) {
        min_x = std::min<std::int64_t>(min_x, o.x);
        max_x = std::max<std::int64_t>(max_x, o.x);
        min_z = std::min<std::int64_t>(min_z, o.z);
        max_z = std::max<std::int64_t>(max_z, o.z);
    }
    const std::int64_t width = max_x - min_x + 1, rows = max_z - min_z + 1;
    const auto count = static_cast<std::int64_t>(offsets.size());
    if (width > (std::int64_t{1} << 16) || rows > (std::int64_t{1} << 16) || width * rows > 8 * count + 256) {
        std::sort(offsets.begin(), offsets.end());
        offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
        return;
    }
    marks.assign(static_cast<std::size_t>(width * rows), 0);
    for (const grid_cell_t& o : offsets) marks[static_cast<std::size_t>((o.z - min_z) * width + (o.x - min_x))] = 1;
    offsets.clear();
    std::size_t at = 0;
    for (std::int64_t z = min_z; z <= max_z; ++z)
        for (std::int64_t x = min_x; x <= max_x; ++x, ++at)
            if (marks[at]) offsets.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(z)});
}

// The square round the start in which reached cells are found by their
// place: its side is odd and at most max_box_side. It covers every cell a
// search can reach when each step costs at least the smallest positive
// profile value and the budget allows few such steps; cells beyond it are
// found through a hash.
constexpr std::int64_t max_box_side = 127;

struct reach_box_t {
    std::int64_t low_x = 0, low_z = 0, side = 0;

    reach_box_t(const grid_cell_t& start, const Data::walk_profile& profile, std::int32_t budget) {
        std::int32_t cheapest = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const std::int32_t cost = profile[i];
            if (cost > 0 && (cheapest == 0 || cost < cheapest)) cheapest = cost;
        }
        std::int64_t radius = cheapest > 0 && budget > 0 ? budget / cheapest : 0;
        radius = std::min<std::int64_t>(radius, (max_box_side - 1) / 2);
        // Clipped to the cells that exist.
        low_x = std::max<std::int64_t>(std::int64_t{start.x} - radius, INT32_MIN);
        low_z = std::max<std::int64_t>(std::int64_t{start.z} - radius, INT32_MIN);
        side = 2 * radius + 1;
        high_x = std::min<std::int64_t>(low_x + side, std::int64_t{INT32_MAX} + 1);
        high_z = std::min<std::int64_t>(low_z + side, std::int64_t{INT32_MAX} + 1);
    }
    std::size_t area() const { return static_cast<std::size_t>(side * side); }
    // The cell's slot in the box, or -1 outside it.
    std::int64_t slot(const grid_cell_t& cell) const {
        const std::int64_t x = cell.x, z = cell.z;
        if (x < low_x || x >= high_x || z < low_z || z >= high_z) return -1;
        return (z - low_z) * side + (x - low_x);
    }

private:
    std::int64_t high_x = 0, high_z = 0;  // past the last column and row
};

// Copies a reach record member by member. The search builds records a
// member at a time; copied whole, they are read back in wider words than
// they were written in, which the processor cannot forward from its
// pending stores and waits for.
void set_reach(reach_t& to, const reach_t& from) {
    to.parent = from.parent;
    to.cost = from.cost;
    to.stop_ok = from.stop_ok;
    to.remaining = from.remaining;
    to.steps = from.steps;
}

// The reached cells of a run: the same entries, in the same order, as the
// reached map would hold, found through the box or, beyond it, the hash.
class box_reached_t {
public:
    box_reached_t(const reach_box_t& box, search_state_t& state)
        : box_(box), entries_(state.entries), slots_(state.box), beyond_(state.beyond) {
        if (slots_.size() < box_.area()) slots_.resize(box_.area(), -1);
    }
    std::pair<std::size_t, bool> try_emplace(const grid_cell_t& cell, const reach_t& value) {
        const std::int64_t slot = box_.slot(cell);
        if (slot < 0) {
            const auto [at, inserted] = beyond_.try_emplace(cell, entries_.size());
            if (!inserted) return {beyond_.entry(at).second, false};
            add(cell, value);
            return {entries_.size() - 1, true};
        }
        std::int32_t& at = slots_[static_cast<std::size_t>(slot)];
        if (at >= 0) return {static_cast<std::size_t>(at), false};
        // The entry first: the slots of the entries are emptied after the run.
        add(cell, value);
        at = static_cast<std::int32_t>(entries_.size() - 1);
        return {entries_.size() - 1, true};
    }
    reached_map_t::value_type& entry(std::size_t position) { return entries_[position]; }

private:
    void add(const grid_cell_t& cell, const reach_t& value) {
        auto& added = entries_.emplace_back();
        added.first = cell;
        set_reach(added.second, value);
    }

    const reach_box_t& box_;
    std::vector<reached_map_t::value_type>& entries_;
    std::vector<std::int32_t>& slots_;
    Terrain::cell_map_t<std::size_t>& beyond_;
};

// The waves from the start over the reached cells.
void run_waves(const grid_cell_t& start, walk_range_traits_i& traits, const Data::walk_profile& profile,
               std::int32_t budget, box_reached_t& reached, std::vector<std::size_t>& frontier,
               std::vector<std::size_t>& wave) {
    grid_cell_t steps[4];
    for (DIR_ID d = 0; d < 4; ++d) steps[d] = direction_step(d);

    const auto expand = [&](const grid_cell_t from, const reach_t parent) {
        for (const grid_cell_t& step : steps) {
            const grid_cell_t to = plus(from, step);
            const std::int32_t index = traits.step_index(from, to);
            // The rules answer 0 to 3 or -1; anything else, and a step the
            // profile gives no positive cost, is no step: a free or paying
            // step would let the waves run for ever.
            if (index < 0 || index > 3) continue;
            const std::int32_t cost = profile[static_cast<std::size_t>(index)];
            if (cost <= 0) continue;
            const reach_t next{from, cost, false, parent.remaining - cost, parent.steps + 1};
            if (next.remaining < 0) continue;
            const auto [at, inserted] = reached.try_emplace(to, next);
            if (inserted) {
                frontier.push_back(at);
                continue;
            }
            const reach_t& known = reached.entry(at).second;
            if (next.remaining > known.remaining ||
                (next.remaining == known.remaining && !(known.parent == from) &&
                 traits.prefer_parent(from, known.parent, to))) {
                set_reach(reached.entry(at).second, next);
                frontier.push_back(at);
            }
        }
    };

    expand(start, reach_t{no_parent, 0, false, budget, 0});
    while (!frontier.empty()) {
        wave.swap(frontier);
        frontier.clear();
        for (const std::size_t at : wave) {
            const auto& entry = reached.entry(at);
            expand(entry.first, entry.second);
        }
    }
}

}  // namespace

walk_result_t search(const grid_cell_t& start, walk_range_traits_i& traits, std::int32_t budget) {
    const Data::walk_profile& profile = traits.walk_profile();
    walk_result_t result;
    result.start = start;
    // The kept state, unless a search is running already (rules that
    // search while asked); then one of its own.
    search_state_t own;
    search_state_t& state = kept_state().busy ? own : kept_state();
    state.busy = true;
    const reach_box_t box(start, profile, budget);
    state.entries.clear();
    state.beyond.clear();
    state.frontier.clear();
    state.wave.clear();
    // Whatever happens, the kept state is free again and empty after the run.
    struct release_t {
        search_state_t& state;
        const reach_box_t& box;
        ~release_t() {
            for (const auto& entry : state.entries) {
                const std::int64_t slot = box.slot(entry.first);
                if (slot >= 0) state.box[static_cast<std::size_t>(slot)] = -1;
            }
            state.entries.clear();
            state.beyond.clear();
            state.frontier.clear();
            state.wave.clear();
            state.busy = false;
        }
    } release{state, box};
    traits.reset_cache();

    box_reached_t reached(box, state);
    run_waves(start, traits, profile, budget, reached, state.frontier, state.wave);
    for (auto& entry : state.entries) entry.second.stop_ok = traits.can_stop(entry.first);
    traits.reset_cache();

    result.reached.assign_entries(state.entries);
    result.offsets.reserve(state.entries.size() + 1);
    result.offsets.push_back({0, 0});
    for (const auto& entry : state.entries) {
        if (entry.second.stop_ok) result.offsets.push_back(minus(entry.first, start));
    }
    sort_offsets(result.offsets, state.marks);
    return result;
}

std::vector<grid_cell_t> walk_result_t::cells() const {
    std::vector<grid_cell_t> out;
    out.reserve(offsets.size());
    for (const grid_cell_t& offset : offsets) out.push_back(plus(start, offset));
    return out;
}

std::vector<grid_cell_t> walk_result_t::route(const grid_cell_t& target) const {
    std::vector<grid_cell_t> out;
    if (!(target == start)) {
        const std::size_t found = reached.position(target);
        if (found != reached_map_t::npos && reached.entry(found).second.stop_ok) {
            out.push_back(target);
            const reach_t* last = &reached.entry(found).second;
            for (;;) {
                const std::size_t parent = reached.position(last->parent);
                if (parent == reached_map_t::npos || reached.entry(parent).second.steps >= last->steps) break;
                out.push_back(reached.entry(parent).first);
                last = &reached.entry(parent).second;
            }
        }
    }
    if (out.empty()) out.push_back(target);
    out.push_back(start);
    return out;
}

bool can_stand_on(Terrain::terrain_ref_t terrain, const raceinf_t& race, const grid_cell_t& cell) {
    return can_stand_on(terrain, race, cell, *WalkUnitsService);
}

bool can_stand_on(Terrain::terrain_ref_t terrain, const raceinf_t& race, const grid_cell_t& cell,
                  walk_units_service_t& units) {
    if (units.any_unit_at(cell)) return false;
    // The record is packed: its fields are copied before use.
    const gameid::RACE_ID id = race.id;
    const std::int16_t jump = race.jump;
    const auto climb = static_cast<std::int8_t>(static_cast<std::uint8_t>(jump & 0xFF));
    const Data::walk_profile profile{race.move_land, race.move_water, climb, climb};
    std::int32_t flying = 0;
    for (const Passive::passiveinf_t& passive : Passive::find_by_owner(id)) {
        const EFFICACY_ID efficacy = passive.efficacy;
        if (efficacy == EFFICACY_ID::flies) {
            flying = 1;
            break;
        }
    }
    Terrain::walk_range_traits_t rules(terrain, profile, flying);
    return rules.can_stop(cell);
}

}  // namespace orvik::Info::Range
