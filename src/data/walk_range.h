// The movement range search: every cell a battle unit can reach with its
// movement budget, the cells where it may end its move, and the route back
// to its start. The battle's rules for one moving unit add the other units
// to the terrain's walk rules: whether they block a cell, whether the mover
// may stop beside them, and the cells that flanking enemies control.
//
// The rules are built for one query (one unit, one moment) and dropped; the
// walk result is what callers keep. Main thread only.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "data/terrain_walk.h"
#include "data/unit_records.h"
#include "data/walk_units.h"

namespace orvik::Info::Range {

// How other units count for the mover.
inline constexpr std::int32_t walk_strict = 0;   // no unit's cell may be passed or taken
inline constexpr std::int32_t walk_normal = 1;   // friends may be passed, not foes
inline constexpr std::int32_t walk_ignore = 2;   // units are not looked at

// The battle's walk rules for one moving unit.
// The unit's walk profile as it was when the rules were made: the rules
// keep their own copy, for the unit's cached profile goes when its caches
// are dropped (a forecast that changes its gauges drops them), while the
// rules of an action input live on.
struct held_walk_profile_t {
    Data::walk_profile held_profile;
};

class walk_range_traits_t : private held_walk_profile_t, public Terrain::walk_range_traits_t {
public:
    // The rules of the unit on the terrain, with the battle's units read
    // from the registry now (units by cell, flank cells) and later (who
    // stands where). The unit must outlive the rules.
    walk_range_traits_t(Terrain::terrain_ref_t terrain, walk_unit_i& unit, std::int32_t mode);
    // The same with a registry and heights of the caller's.
    walk_range_traits_t(Terrain::terrain_ref_t terrain, walk_unit_i& unit, std::int32_t mode,
                        walk_units_service_t& units,
                        const Terrain::ground_heights_i& heights = Terrain::current_ground_heights());

    // The terrain must allow it; then mode 2, the mover's own cell, an
    // empty cell or one whose units share it with the mover.
    bool can_stop(const grid_cell_t& cell) override;
    // Of two ways into a cell, the one from outside the flank cells is
    // better, then the one from an empty cell; else the terrain decides.
    std::int32_t compare_parents(const grid_cell_t& a, const grid_cell_t& b, const grid_cell_t& c,
                                 const grid_cell_t& d) override;
    // The terrain must allow it; then mode 2 passes everything; mode 1
    // passes a cell whose units share it with the mover, and otherwise one
    // without foes (an enemy mover is held up by player units, any other
    // by enemies); mode 0 only the mover's own cell or an empty one.
    bool can_pass(const grid_cell_t& cell) override;
    // The terrain's index, but a unit that entered a flank cell stops there:
    // no step leaves a flank cell other than the start.
    std::int32_t compute_step_index(const grid_cell_t& a, const grid_cell_t& b) override;

    walk_unit_i& unit() const { return *unit_; }
    const grid_cell_t& start() const { return start_; }
    std::int32_t side() const { return side_; }
    std::int32_t mode() const { return mode_; }
    // The cells beside each standing foe with flank control, across the
    // line from it to the mover; sorted, without duplicates.
    const std::vector<grid_cell_t>& flank_cells() const { return flank_cells_; }
    bool is_flank_cell(const grid_cell_t& cell) const;

    // A battle unit at construction, by its cell.
    struct unit_at_t {
        grid_cell_t cell;
        walk_unit_i* unit;
    };
    // Every battle unit at construction, sorted by cell (registry order
    // within a cell).
    const std::vector<unit_at_t>& units_by_cell() const { return units_by_cell_; }

private:
    // Whether a unit listed at the cell may share it with the mover.
    bool listed_unit_shares(const grid_cell_t& cell) const;
    // What the flank cells and the units by cell hold for a cell of the grid
    // at construction, one byte per cell (the two marks below), so that the
    // questions of every step look the cell up in place of searching the
    // lists; -1 for cells beyond the grid, which are searched for.
    static constexpr std::uint8_t mark_flank = 1;
    static constexpr std::uint8_t mark_listed = 2;
    std::int32_t marks_of(const grid_cell_t& cell) const {
        const std::uint64_t x = static_cast<std::uint32_t>(cell.x), z = static_cast<std::uint32_t>(cell.z);
        if (x >= marks_width_ || z >= marks_rows_) return -1;
        return cell_marks_[static_cast<std::size_t>(x + marks_width_ * z)];
    }

    walk_unit_i* unit_;
    grid_cell_t start_;
    std::int32_t side_;
    std::int32_t mode_;
    std::vector<grid_cell_t> flank_cells_;
    std::vector<unit_at_t> units_by_cell_;
    walk_units_service_t* units_;
    // Whether the mover's hostility flags are set: a unit's flags stay as
    // they are while rules made for one query live.
    bool hostile_;
    std::uint64_t marks_width_ = 0, marks_rows_ = 0;
    std::vector<std::uint8_t> cell_marks_;
};

// The cells a flanking unit on `unit_cell` controls against a mover on
// `mover_cell`: the two cells beside it across the line between them, the
// direction of the line rounded to a quarter turn with halves to even.
void flank_cells_of(const grid_cell_t& unit_cell, const grid_cell_t& mover_cell, std::vector<grid_cell_t>& out);

// The parent of the start cell.
inline constexpr grid_cell_t no_parent{INT_MIN, INT_MIN};

// One reached cell.
struct reach_t {
    grid_cell_t parent = no_parent;
    std::int32_t cost = 0;       // the profile value paid for the last step
    bool stop_ok = false;        // the mover may end its move here
    std::int32_t remaining = 0;  // budget left
    std::int32_t steps = 0;      // steps from the start
};
using reached_map_t = Terrain::cell_map_t<reach_t>;

// What a search found.
struct walk_result_t {
    grid_cell_t start{};
    reached_map_t reached;
    // Where the mover may stop, relative to the start (cell - start), in
    // cell order, always holding (0, 0).
    std::vector<grid_cell_t> offsets;

    // The cells where the mover may stop, in cell order.
    std::vector<grid_cell_t> cells() const;
    // The way from the target back to the start, target first and start
    // last: (target, start) for a target the mover cannot stop on, and
    // (start, start) for the start itself.
    std::vector<grid_cell_t> route(const grid_cell_t& target) const;
};

// The budget of a walk profile, with p0 the land and p1 the water movement:
// p1 x p1 without land movement, p0 x p0 with land but no water movement,
// else p0 x p1. A step of index i costs profile[i].
std::int32_t walk_budget(const Data::walk_profile& profile);

// The wave search from the start, with the budget of the rules' profile or
// one of the caller's. Each wave expands every cell the previous one
// reached or improved, in order, each toward north, east, south and west;
// a cell is taken over by a way that leaves more budget, or as much budget
// from another parent the rules prefer. The rules' caches are emptied
// before and after.
walk_result_t search(const grid_cell_t& start, walk_range_traits_i& traits);
walk_result_t search(const grid_cell_t& start, walk_range_traits_i& traits, std::int32_t budget);

// Whether a unit of the race may be placed on the cell: nobody stands there
// and the terrain lets the race stop there. The race walks with its land
// and water movement and the low byte of its jump height as both climbs,
// and flies when one of its own passives has flight.
bool can_stand_on(Terrain::terrain_ref_t terrain, const raceinf_t& race, const grid_cell_t& cell);
bool can_stand_on(Terrain::terrain_ref_t terrain, const raceinf_t& race, const grid_cell_t& cell,
                  walk_units_service_t& units);

}  // namespace orvik::Info::Range
