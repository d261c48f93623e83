/*
 * Walks the cells between two points and supplies helpers for facings, rings of cells, home
 * markers and heights. line_walk samples the line and hands each newly met cell to a visitor,
 * through start, step or end, until one returns true. The visitors differ in what stops them, such
 * as a unit, a refused step or a caller's test, and some keep their findings in their own fields.
 * Marker moves go through marker_accepts first.
 */
#include "battle/logic/grid_walks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "battle/logic/unit_registry.h"
#include "olib/rounding.h"

namespace orvik::Logic {
namespace {

using Info::Terrain::TERRAIN_ID;

struct cell_key_hash_t {
    std::size_t operator()(const cell_t& c) const noexcept { return Info::Terrain::cell_hash_t{}(c); }
};

// One coordinate of step i: the end coordinate is not interpolated.
std::int32_t along(std::int32_t a, std::int32_t b, float t) {
    if (a == b) return a;
    const float v = static_cast<float>(a) + static_cast<float>(b - a) * t;
    // Half rounds to the even neighbour: 0.5 gives 0 and 1.5 gives 2.
    return static_cast<std::int32_t>(Battle::round_half_even(v));
}

}  // namespace

// Counts samples, not cells: a straight line takes one per cell, any other three per unit of
// length, truncated. From (0,0) to (3,4) that is 15.
std::int32_t line_length(cell_t from, cell_t to) {
    const std::int64_t dx = static_cast<std::int64_t>(to.x) - from.x;
    const std::int64_t dz = static_cast<std::int64_t>(to.z) - from.z;
    if (dz == 0) return static_cast<std::int32_t>(std::min<std::int64_t>(std::llabs(dx), INT32_MAX));
    if (dx == 0) return static_cast<std::int32_t>(std::min<std::int64_t>(std::llabs(dz), INT32_MAX));
    const double n = std::sqrt(static_cast<double>(dx * dx + dz * dz)) * 3.0;
    return n >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(n);
}

cell_t line_walk(cell_t from, cell_t to, line_visitor_i& visitor) {
    const std::int32_t n = line_length(from, to);
    std::unordered_set<cell_t, cell_key_hash_t> visited;
    visited.insert(from);
    if (visitor.start(from)) return from;
    // From (0,0) to (2,1) n is 6: the samples give (1,0), (1,1) and then (2,1) itself, so step
    // receives the last cell and end is not called. When from equals to, only start is called.
    for (std::int32_t i = 1; i < n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        const cell_t cell {along(from.x, to.x, t), along(from.z, to.z, t)};
        if (!visited.insert(cell).second) continue;
        cell_t result = invalid_cell;
        if (visitor.step(cell, i, result)) return result;
    }
    if (visited.insert(to).second && visitor.end(to)) return to;
    return invalid_cell;
}

// The actor's own cell, the excluded cell and units in down state 2 do not stop the walk.
bool unit_stop_visitor_t::stops(cell_t cell) const {
    if (cell == actor_cell_ || cell == excluded_) return false;
    for (const unit_t* unit : units_at(cell, team_)) {
        if (unit->down_state() != 2) return true;
    }
    return false;
}

bool unit_stop_visitor_t::step(cell_t cell, std::int32_t, cell_t& result) {
    if (!stops(cell)) return false;
    result = cell;
    return true;
}

bool step_visitor_t::stops(cell_t cell) {
    if (cell == excluded_) return false;
    const bool no_land = profile_[Data::walk_land] <= 0;
    const bool no_water = profile_[Data::walk_water] <= 0;
    // The walk stops at this cell either way; blocked_ tells whether its terrain is closed. A
    // bridge is closed only when both the land and water values are 0 or less, and terrain not
    // listed leaves blocked_ as it was.
    switch (terrain_.cell_at(cell)) {
    case Info::Terrain::terrain_land: blocked_ = no_land; break;
    case Info::Terrain::terrain_water: blocked_ = no_water; break;
    case Info::Terrain::terrain_bridge: blocked_ = no_land && no_water; break;
    case Info::Terrain::terrain_fly: blocked_ = !flies_; break;
    default: break;
    }
    return true;
}

bool step_visitor_t::step(cell_t cell, std::int32_t, cell_t& result) {
    if (!stops(cell)) return false;
    result = cell;
    return true;
}

bool dash_visitor_t::step(cell_t cell, std::int32_t i, cell_t& result) {
    if (cell == target_) return false;
    // The unit moves before on_step_ runs, so the callback sees the new position. Returning true
    // then ends the walk, so one walk moves it at most one cell.
    unit_.set_position(cell, unit_.facing());
    if (on_step_) on_step_(cell, i);
    result = cell;
    return true;
}

bool leap_visitor_t::step(cell_t cell, std::int32_t, cell_t& result) {
    if (traits_.step_index(current_, cell) == -1) {
        // A step_index of -1 refuses the move from current_: landing_ gets the last cell reached,
        // while result gets the refused one.
        landing_ = current_;
        result = cell;
        return true;
    }
    current_ = cell;
    return false;
}

bool leap_visitor_t::end(cell_t cell) {
    if (traits_.step_index(current_, cell) == -1) {
        landing_ = current_;
        return true;
    }
    current_ = cell;
    landing_ = cell;
    return false;
}

bool first_accepted_visitor_t::accept(cell_t cell) {
    // With no test set, no cell is accepted.
    if (!test_ || !test_(cell)) return false;
    found = true;
    result = cell;
    return true;
}

bool first_accepted_visitor_t::step(cell_t cell, std::int32_t, cell_t& out) {
    if (!accept(cell)) return false;
    out = cell;
    return true;
}

std::shared_ptr<home_marker_t> make_home_marker(unit_t& unit, const Info::Terrain::terraininf_t& terrain) {
    // The traits are copied into the test, so a later change to the unit's movement or flight does
    // not reach this marker.
    const Info::Terrain::raw_walk_range_traits_t traits(unit.movement(),
                                                        unit.has_efficacy(EFFICACY_ID::flies) ? 1 : 0);
    return std::make_shared<home_marker_t>(
        terrain, [traits](TERRAIN_ID kind) { return traits.may_enter_kind(kind); }, unit.cell());
}

bool marker_accepts(const home_marker_t& marker, cell_t cell) {
    if (!marker.cell_test) return false;
    const TERRAIN_ID kind = marker.terrain ? marker.terrain->cell_at(cell) : Info::Terrain::terrain_none;
    return marker.cell_test(kind);
}

bool marker_set(home_marker_t& marker, cell_t cell) {
    if (!marker_accepts(marker, cell)) return false;
    marker.cell = cell;
    return true;
}

void update_marker_along_line(unit_t& unit, cell_t from, cell_t to) {
    home_marker_t* marker = unit.home_marker.get();
    if (!marker || !marker->enabled || from == to) return;
    if (from.z == to.z || from.x == to.x) {
        const bool row = from.z == to.z;
        const std::int32_t toward = row ? (from.x > to.x ? 1 : -1) : (from.z > to.z ? 1 : -1);
        // Searches backward from the end, so the accepted cell nearest to it wins. From (2,5) to
        // (6,5) x runs 6, 5, 4, 3; the starting cell is not tried, and with no match the marker
        // stays.
        for (cell_t c = to; c != from; (row ? c.x : c.z) += toward) {
            if (marker_accepts(*marker, c)) {
                marker->cell = c;
                return;
            }
        }
        return;
    }
    marker_set(*marker, to);
}

std::int32_t direction_or_facing(cell_t from, cell_t to, std::int32_t fallback_facing) {
    if (from == invalid_cell || to == invalid_cell || from == to) return fallback_facing;
    const std::int64_t dx = static_cast<std::int64_t>(to.x) - from.x;
    const std::int64_t dz = static_cast<std::int64_t>(to.z) - from.z;
    // 0 is toward smaller z, 1 larger x, 2 larger z, 3 smaller x. Equal distances go to z, so
    // (0,0) to (2,2) gives 2.
    if (std::llabs(dx) > std::llabs(dz)) return dx > 0 ? 1 : 3;
    return dz > 0 ? 2 : 0;
}

std::int32_t direction_or_facing(cell_t from, cell_t to, const unit_t& unit) {
    return direction_or_facing(from, to, unit.facing());
}

std::vector<cell_t> ring_cells(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1, std::int32_t r) {
    std::vector<cell_t> out;
    if (r <= 0) return out;
    // Each diagonal run leaves out the cell that would close its side, which keeps corners from
    // repeating. x1 and z1 are exclusive: a 2 by 2 block at r = 1 gives 8 cells, 4 from the runs
    // and 4 from the edges.
    const auto run = [&out, r](cell_t start, std::int32_t dx, std::int32_t dz) {
        for (std::int32_t i = 0; i < r; ++i) out.push_back({start.x + dx * i, start.z + dz * i});
    };
    if (x1 == x0 + 1 && z1 == z0 + 1) {
        out.reserve(static_cast<std::size_t>(r) * 4);
        run({x0, z0 - r}, -1, +1);
        run({x0 - r, z0}, +1, +1);
        run({x0, z0 + r}, +1, -1);
        run({x0 + r, z0}, -1, -1);
        return out;
    }
    run({x0, z0 - r}, -1, +1);
    run({x0 - r, z1 - 1}, +1, +1);
    run({x1 - 1, z1 - 1 + r}, +1, -1);
    run({x1 - 1 + r, z0}, -1, -1);
    // The straight edges. Each corner run starts on an edge (the top at x0,
    // the left at z1 - 1, the bottom at x1 - 1, the right at z0), so the
    // bottom and left edges take the cells the runs leave: every cell of
    // the ring once.
    for (std::int32_t k = 1; k < x1 - x0; ++k) {
        out.push_back({x0 + k, z0 - r});
        out.push_back({x0 + k - 1, z1 - 1 + r});
    }
    for (std::int32_t k = 1; k < z1 - z0; ++k) {
        out.push_back({x0 - r, z0 + k - 1});
        out.push_back({x1 - 1 + r, z0 + k});
    }
    return out;
}

std::vector<cell_t> free_cell_ring(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1,
                                   std::int32_t r) {
    std::vector<cell_t> ring = ring_cells(x0, z0, x1, z1, r);
    // The free cells keep the order of ring_cells, and the result can be empty.
    std::erase_if(ring, [](cell_t cell) { return cell_occupied(cell); });
    return ring;
}

std::shared_ptr<unit_t> lock_unit(const std::weak_ptr<virtual_t>& holder) {
    // Null when the object is gone or is not a unit_t.
    return std::dynamic_pointer_cast<unit_t>(holder.lock());
}

double next_double_up(double x) {
    if (std::isnan(x) || x == std::numeric_limits<double>::infinity()) return x;
    if (x == 0.0) return std::numeric_limits<double>::denorm_min();
    return std::nextafter(x, std::numeric_limits<double>::infinity());
}

bool contains_sorted(std::span<const std::uint32_t> sorted, std::uint32_t value) {
    // The span must be in ascending order; an empty one holds nothing.
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), value);
    return at != sorted.end() && *at == value;
}

bool has_knockback_row(std::span<const Info::Active::activeinf_t> rows) {
    return std::any_of(rows.begin(), rows.end(), [](const Info::Active::activeinf_t& row) {
        return row.efficacy == Info::Active::EFFICACY_ID::knockback;
    });
}

platform::math::vector3_t height_from_profile(const height_profile_t& profile,
                                              const platform::math::vector3_t& reference,
                                              const platform::math::vector3_t& point) {
    if (profile.empty()) return point;
    const float dx = point.x - reference.x;
    const float dz = point.z - reference.z;
    const float d = std::sqrt(dx * dx + dz * dz);
    // Keys run from the largest down: upper_bound is the largest key below d.
    const auto below = profile.upper_bound(d);
    // With keys 10, 5 and 1, d = 7 takes key 5, and d = 5 takes the exact key. The profile's value
    // replaces y rather than adding to it.
    if (below == profile.end()) return point;
    const auto equal = profile.find(d);
    platform::math::vector3_t lifted = point;
    lifted.y = (equal != profile.end() ? equal : below)->second;
    return lifted;
}

}  // namespace orvik::Logic
