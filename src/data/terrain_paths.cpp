/*
 * Turns a route of grid cells into the points a figure follows, three per step, then reshapes and
 * times them. walk_path and fly_path run the same stages: build_waypoints lays the points from the
 * terrain's edge heights, shorten_approach pulls in the end when asked, a smoothing pass merges
 * points, time factors are assigned and slow_tail stretches the end. The order matters, since
 * smoothing obeys the point flags set before it and the tail multiplies factors that the stage
 * before assigns. The terrain must be prepared first: without its geometry every edge height is
 * just the base height.
 */
#include "data/terrain_paths.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "data/terrain_surface.h"
#include "files/bt_config.h"

namespace orvik::Info::Terrain {
namespace {

// Steps whose edges differ by more than this are jumps; points off the
// straight line by less than this are merged.
constexpr float jump_threshold = 0.1f;
constexpr float level_tolerance = 0.1f;
// How far above the ground a flying unit ends, in world units.
constexpr float fly_end_lift = 1.25f;
// The stop-short rule: where the last point ends and how the last two slow.
constexpr float approach_ratio = 0.2f;
// The slow tail of a path that stops short.
constexpr float tail_slowdown = 5.0f;
// Measured like waypoint_t::length, where a step between two cell centres adds up to 1.0, so the
// tail covers a little more than one step.
constexpr float tail_length = 1.1f;

struct tuning_t {
    std::int32_t reference;
    float exponent;
};

const tuning_t& tuning() {
    // The first path made fixes both values for the rest of the run, so the configuration has to
    // be loaded before then.
    static const tuning_t values{btConfig::get_int(config_reference_move, default_reference_move),
                                 btConfig::get_float(0, config_time_exponent, default_time_exponent)};
    return values;
}

grid_point_t centre(const grid_cell_t& cell) {
    return {static_cast<float>(cell.x) + 0.5f, static_cast<float>(cell.z) + 0.5f};
}

waypoint_t make_point(const terraininf_t& terrain, const grid_point_t& p, float y, float length, DIR_ID direction,
                      TERRAIN_ID medium, TERRAIN_ID kind, std::int32_t flags) {
    waypoint_t w;
    w.grid_x = p.x;
    w.grid_z = p.z;
    w.world_x = terrain.origin_x + p.x * cell_size;
    w.world_y = y;
    // Grid z runs against world z, so this offset is subtracted while x adds its own.
    w.world_z = terrain.origin_z - p.z * cell_size;
    w.length = length;
    w.direction = direction;
    w.medium = medium;
    w.kind = kind;
    w.flags = flags;
    return w;
}

// The height a point of the straight line from previous to next has where
// current lies along it, and the two lengths summed.
struct line_t {
    float y;
    float length;
};
line_t line_through(const waypoint_t& previous, const waypoint_t& current, const waypoint_t& next) {
    const float sum = current.length + next.length;
    // With no length on either side the weight is 1 and the height is that of next. A leave-edge
    // point (0.5 before it, 0 after) is likewise measured against next, and an enter-edge point (0
    // before, 0.5 after) gets weight 0 and is measured against previous.
    const float t = sum == 0.0f ? 1.0f : current.length / sum;
    return {previous.world_y + (next.world_y - previous.world_y) * t, sum};
}

// Drops inner points that add nothing to the line and hands their length to the next point, so the
// total stays the same. Passes repeat until one removes nothing, because a removal gives the
// points around it new neighbours. On an even slope with heights 0, 0.5, 0.5, 1 the leave edge
// goes first; the enter edge then lies at 0.5, on the middle of the line, and goes too, leaving
// the second centre with length 1.
void smooth_walk(std::vector<waypoint_t>& points) {
    for (bool removed = true; removed && points.size() >= 3;) {
        removed = false;
        for (std::size_t i = 1; i + 1 < points.size();) {
            const waypoint_t& previous = points[i - 1];
            waypoint_t& current = points[i];
            waypoint_t& next = points[i + 1];
            // Besides flagged points, a change of medium stays, since walk_time_factors may give
            // each medium its own factor and the border has to remain where the ground changes.
            if ((current.flags & waypoint_point_flags) != 0 || current.medium != previous.medium) {
                ++i;
                continue;
            }
            // After a take-off the edge points go whatever their height, so the jump becomes one
            // piece from centre to centre: 0.5 + 0 + 0.5 gives the landing a length of 1.
            if ((previous.flags & (waypoint_jump_up | waypoint_jump_down)) != 0) {
                next.length += current.length;
            } else {
                const line_t line = line_through(previous, current, next);
                // The negated less-than keeps a point whose height is NaN.
                if (!(std::fabs(current.world_y - line.y) < level_tolerance)) {
                    ++i;
                    continue;
                }
                next.length = line.length;
            }
            // The index stays, since the following point moves into this place. The references
            // above then name shifted points, so next must get its length before the erase.
            points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        }
    }
}

// Each point is measured against the line between its neighbours, weighted
// by the lengths: an edge pair (two points with no length between them)
// measures each of its points against the other, so a kept pair at the
// bottom of a valley stays there. Deliberate: the motion layer's paths
// have always been shaped this way.
void smooth_fly(std::vector<waypoint_t>& points) {
    for (bool changed = true; changed && points.size() >= 3;) {
        changed = false;
        for (std::size_t i = 1; i + 1 < points.size();) {
            const waypoint_t& previous = points[i - 1];
            waypoint_t& current = points[i];
            waypoint_t& next = points[i + 1];
            const line_t line = line_through(previous, current, next);
            if ((current.flags & waypoint_point_flags) != 0) {
                // Kept points rise onto the line; each rise is at least one
                // float step, so the passes end.
                if (line.y > std::nextafter(current.world_y, std::numeric_limits<float>::infinity())) {
                    current.world_y = line.y;
                    changed = true;
                }
                ++i;
                continue;
            }
            // A point without flags on or under the line goes and the flight passes above it; one
            // that sticks out over the line stays, so the path still clears it.
            if (line.y >= current.world_y) {
                next.length = line.length;
                points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
                changed = true;
            } else {
                ++i;
            }
        }
    }
}

// The factor of a medium (or a kind): land, water, bridge; false for any
// other.
bool factor_of(TERRAIN_ID medium, float land, float water, float& out) {
    // For other media the output is left untouched, which lets walk_time_factors pass a point's
    // own factor and then try another source. A bridge takes the smaller factor, the shorter time.
    switch (medium) {
    case terrain_land: out = land; return true;
    case terrain_water: out = water; return true;
    case terrain_bridge: out = std::min(land, water); return true;
    default: return false;
    }
}

// Walks back from the destination and includes the point whose length takes the sum past the
// limit. With lengths 0.5, 0, 0.5, 0.5 from the end, the sum reaches 1.5 at the fourth point, so
// four points are slowed; a path shorter than the limit is slowed throughout.
void slow_tail(std::vector<waypoint_t>& points) {
    float sum = 0;
    for (auto it = points.rbegin(); it != points.rend(); ++it) {
        sum += it->length;
        it->time_factor *= tail_slowdown;
        if (sum > tail_length) break;
    }
}

}  // namespace

// With reference 3 and exponent 1, a move of 6 gives 0.5 and a move of 2 gives 1.5. Callers here
// keep out moves of 0, which would divide by zero.
float time_factor(std::int32_t move, std::int32_t reference, float exponent) {
    return std::pow(static_cast<float>(reference) / static_cast<float>(move), exponent);
}

// The terrain is not const because edge_height fills its cache on the way. A route of one cell
// gives a single point that carries both the start and the end flag.
std::vector<waypoint_t> build_waypoints(terraininf_t& terrain, const std::vector<grid_cell_t>& path,
                                        const units_traits_i* heights, bool jump_check) {
    std::vector<waypoint_t> points;
    if (path.empty()) return points;
    points.reserve(1 + 3 * (path.size() - 1));

    grid_cell_t u = path.back();
    grid_point_t p = centre(u);
    const TERRAIN_ID start_kind = terrain.cell_at(u);
    points.push_back(make_point(terrain, p, terrain.edge_height(u, -1), 0.0f, -1, start_kind, start_kind,
                                waypoint_start));

    for (std::size_t index = path.size() - 1; index-- > 0;) {
        const grid_cell_t v = path[index];
        const grid_point_t q = centre(v);
        const bool destination = index == 0;
        const units_traits_i* v_heights = destination ? nullptr : heights;
        // Gives direction 0 for a step toward -z, 1 toward +x, 2 toward +z and 3 toward -x.
        const DIR_ID d = Battle::quarter_from_angle(static_cast<float>(std::numbers::pi / 2) -
                                                    std::atan2(-(q.z - p.z), q.x - p.x));
        const float hu = terrain.edge_height(u, d, heights);
        const float hv = terrain.edge_height(v, opposite_direction(d), v_heights);
        const TERRAIN_ID kind_u = terrain.cell_at(u);
        const TERRAIN_ID kind_v = terrain.cell_at(v);

        waypoint_t& last = points.back();
        if (last.direction != d) {
            last.flags |= waypoint_turn;
            last.direction = d;
        }
        // Both heights belong to the same border, seen from either side, so a steep slope whose
        // cells meet level is no jump.
        const bool jump = jump_check && std::fabs(hu - hv) > jump_threshold;
        if (jump) {
            // The take-off point may be the landing of the jump before; its medium is overwritten,
            // but its kind still names the cell's ground.
            last.medium = medium_air;
            last.flags |= hv <= hu ? waypoint_jump_down : waypoint_jump_up;
        }
        const grid_point_t m{(p.x + q.x) * 0.5f, (p.z + q.z) * 0.5f};
        // The two edge points share one grid position, so a difference in height becomes a
        // vertical piece of length 0.
        points.push_back(make_point(terrain, m, hu, 0.5f, d, jump ? medium_air : kind_u, kind_u, waypoint_leave_edge));
        points.push_back(make_point(terrain, m, hv, 0.0f, d, jump ? medium_air : kind_v, kind_v, waypoint_enter_edge));
        points.push_back(make_point(terrain, q, terrain.edge_height(v, -1, v_heights), 0.5f, d, kind_v, kind_v,
                                    jump ? waypoint_landing : 0));
        u = v;
        p = q;
    }
    points.back().flags |= waypoint_end;
    return points;
}

// Expects the unmerged points of build_waypoints, where the one before the last is the destination
// cell's border; the path then ends a fifth of the way from border to centre. With world x at 10
// and 20 the end moves to 12. The lengths are not changed, so slow_tail still counts the full
// step.
void shorten_approach(std::vector<waypoint_t>& points) {
    if (points.size() >= 2) {
        waypoint_t& before = points[points.size() - 2];
        waypoint_t& last = points.back();
        last.world_x = before.world_x + (last.world_x - before.world_x) * approach_ratio;
        last.world_y = before.world_y + (last.world_y - before.world_y) * approach_ratio;
        last.world_z = before.world_z + (last.world_z - before.world_z) * approach_ratio;
        before.time_factor *= approach_ratio;
        last.time_factor *= approach_ratio;
        before.approach_mark = 1;
        last.approach_mark = 2;
    }
    for (waypoint_t& w : points) w.flags = (w.flags & ~waypoint_point_flags) | waypoint_start;
}

void walk_time_factors(std::vector<waypoint_t>& points, const Data::walk_profile& profile, std::int32_t reference,
                       float exponent) {
    if (points.empty()) return;
    const std::int32_t a = profile[Data::walk_land];
    const std::int32_t b = profile[Data::walk_water];
    if (a == reference && b == reference) return;
    if (a == b) {
        if (a <= 0) return;
        const float f = time_factor(a, reference, exponent);
        for (waypoint_t& w : points) w.time_factor = f;
        return;
    }
    // A move of 0 or less has no factor of its own and borrows the other one's. With land 6, water
    // 3, reference 3 and exponent 1, land points get 0.5, water points 1 and bridge points 0.5.
    float fa = a > 0 ? time_factor(a, reference, exponent) : 0.0f;
    float fb = b > 0 ? time_factor(b, reference, exponent) : 0.0f;
    if (a <= 0 && b <= 0) fa = fb = 1.0f;
    else if (a <= 0) fa = fb;
    else if (b <= 0) fb = fa;
    if (fa == fb) {
        for (waypoint_t& w : points) w.time_factor = fa;
        return;
    }
    waypoint_t& first = points.front();
    // The first point has no predecessor to copy from. If it starts with a jump its medium is air,
    // so the kind of its cell decides, and failing that the mean of both factors.
    if (!factor_of(first.medium, fa, fb, first.time_factor) && !factor_of(first.kind, fa, fb, first.time_factor))
        first.time_factor = (fa + fb) * 0.5f;
    // Runs front to back, because a point in the air takes the factor already settled for the
    // point before it.
    for (std::size_t i = 1; i < points.size(); ++i)
        if (!factor_of(points[i].medium, fa, fb, points[i].time_factor))
            points[i].time_factor = points[i - 1].time_factor;
}

std::vector<waypoint_t> walk_path(terraininf_t& terrain, const std::vector<grid_cell_t>& path,
                                  const Data::walk_profile& profile, bool stop_short) {
    std::vector<waypoint_t> points = build_waypoints(terrain, path, nullptr, true);
    // Comes before smoothing, which could merge away the border point it measures from; the start
    // flag it sets then keeps all points through the smoothing.
    if (stop_short) shorten_approach(points);
    smooth_walk(points);
    walk_time_factors(points, profile, tuning().reference, tuning().exponent);
    if (stop_short) slow_tail(points);
    return points;
}

std::vector<waypoint_t> fly_path(terraininf_t& terrain, const std::vector<grid_cell_t>& path,
                                 const Data::walk_profile& profile, const units_traits_i* heights, bool stop_short) {
    std::vector<waypoint_t> points = build_waypoints(terrain, path, heights, false);
    if (stop_short) shorten_approach(points);
    // Added after the shortening, so the full lift counts and not a fifth of it, and before the
    // smoothing, so earlier points are measured against the raised end.
    if (!points.empty()) points.back().world_y += fly_end_lift;
    smooth_fly(points);
    const std::int32_t v = std::max<std::int32_t>(profile[Data::walk_land], profile[Data::walk_water]);
    const tuning_t& t = tuning();
    // A unit with neither move above 0 still flies, at factor 1.
    const float f = v == t.reference || v <= 0 ? 1.0f : time_factor(v, t.reference, t.exponent);
    for (waypoint_t& w : points) {
        w.time_factor = f;
        w.medium = medium_air;
    }
    if (stop_short) slow_tail(points);
    return points;
}

}  // namespace orvik::Info::Terrain
