// Move paths over the battle grid: a route of cells turned into the
// polyline a unit's figure follows. Each point carries its grid and world
// position, the distance from the point before, the direction of the step,
// the ground it moves through, where it jumps or turns, and a multiplier of
// the time its piece takes, from the unit's walk profile.
//
// Routes are stored from the destination (index 0) back to the starting cell
// (last index), consecutive cells being grid neighbours; the points run from
// the start to the destination.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "data/enum_texts.h"
#include "data/grid_cell.h"
#include "data/terrain.h"
#include "data/unit_model_types.h"

namespace orvik::Info::Terrain {

// Point flags (low 16 bits of waypoint_t::flags).
inline constexpr std::int32_t waypoint_start = 0x1;
inline constexpr std::int32_t waypoint_end = 0x2;
inline constexpr std::int32_t waypoint_jump_up = 0x4;
inline constexpr std::int32_t waypoint_jump_down = 0x8;
inline constexpr std::int32_t waypoint_landing = 0x10;
inline constexpr std::int32_t waypoint_turn = 0x20;
inline constexpr std::int32_t waypoint_point_flags = 0xFFFF;
// Edge marks (high 16 bits): where the unit enters or leaves a cell.
inline constexpr std::int32_t waypoint_enter_edge = 1 << 16;
inline constexpr std::int32_t waypoint_leave_edge = 2 << 16;

// The medium of a point reached in the air (jumping or flying).
inline constexpr TERRAIN_ID medium_air = terrain_fly;

// One point of a move path. A default-made point has every member 0 but
// the time factor 1.0.
struct waypoint_t {
    float grid_x = 0, grid_z = 0;
    float world_x = 0, world_y = 0, world_z = 0;
    // The grid distance from the point before (merged points add up).
    float length = 0;
    // The direction of the step, -1 on a start point no step follows yet.
    DIR_ID direction = 0;
    // The ground the unit moves through to reach this point.
    TERRAIN_ID medium = 0;
    // The kind of the cell the point belongs to.
    TERRAIN_ID kind = 0;
    float time_factor = 1.0f;
    // Point flags in the low 16 bits, edge marks in the high 16 bits.
    std::int32_t flags = 0;
    // 1 and 2 on the last two points of a path that stops short.
    std::int32_t approach_mark = 0;
    // What the motion layer hangs on the point; owned by it and moved with it.
    std::vector<std::shared_ptr<void>> attachments;
};

// The tuning keys of the time factors (group 0), each read once and kept.
inline constexpr std::int32_t config_reference_move = 66;  // integer, default 3
inline constexpr std::int32_t config_time_exponent = 67;   // float, default 1.0
inline constexpr std::int32_t default_reference_move = 3;
inline constexpr float default_time_exponent = 1.0f;

// The route's points. Heights of the cells along it come from the ground,
// raised by the height source where it holds something (the destination
// never asks it); with the jump check, steps whose edges differ by more
// than 0.1 in height become jumps (medium air). Empty for an empty route.
std::vector<waypoint_t> build_waypoints(terraininf_t& terrain, const std::vector<grid_cell_t>& path,
                                        const units_traits_i* heights, bool jump_check);

// The path of a walking unit: built with the jump check, smoothed (points
// in line on the same ground merge into the next), timed by the unit's land
// and water moves. With stop_short the unit halts short of the destination
// (shorten_approach) and slows over its last stretch.
std::vector<waypoint_t> walk_path(terraininf_t& terrain, const std::vector<grid_cell_t>& path,
                                  const Data::walk_profile& profile, bool stop_short);

// The path of a flying unit: built over the height source without jumps,
// ending 1.25 above the ground, smoothed so that it never dips below the
// line between its kept points, in the air all along and timed by the
// faster of the unit's two moves.
std::vector<waypoint_t> fly_path(terraininf_t& terrain, const std::vector<grid_cell_t>& path,
                                 const Data::walk_profile& profile, const units_traits_i* heights, bool stop_short);

// The stop-short rule: with two points or more, the last one moves (in the
// world, not on the grid) to 20 % of the way from the one before it, both
// take a fifth of their time and get approach marks 1 and 2; every point
// then keeps only the start flag of the point flags, so smoothing keeps
// them all. Edge marks stay.
void shorten_approach(std::vector<waypoint_t>& points);

// The time factor of a move value above 0: (reference / move) ^ exponent.
float time_factor(std::int32_t move, std::int32_t reference, float exponent);

// The walking time factors for given tuning values (walk_path reads them
// from the tuning table).
void walk_time_factors(std::vector<waypoint_t>& points, const Data::walk_profile& profile, std::int32_t reference,
                       float exponent);

}  // namespace orvik::Info::Terrain
