// Straight-line walks over the battle grid and the small helpers of the
// battle logic: the one line walk with its visitors (units in the way, the
// step test, a dash, a leap path, the first accepted cell), the home marker
// a unit keeps, cell rings around a rectangle, direction and lookup helpers
// and the request for a unit's view unit.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "battle/logic/logic_types.h"
#include "battle/logic/unit.h"
#include "data/grid_cell.h"
#include "data/terrain.h"
#include "data/terrain_walk.h"
#include "data/unit_model_types.h"
#include "platform/math.h"

namespace orvik::Logic {

using Info::Terrain::invalid_cell;

// What a line walk asks at each cell. start and end answer whether the
// walk returns that cell; step may end the walk early with a result.
class line_visitor_i {
public:
    virtual ~line_visitor_i() = default;
    virtual bool start(cell_t cell) = 0;
    // Step i of n. Answers true to end the walk with `result`.
    virtual bool step(cell_t cell, std::int32_t i, cell_t& result) = 0;
    virtual bool end(cell_t cell) = 0;
};

// The number of steps of a walk: |dx| on a row, |dz| on a column, else
// three times the straight distance, truncated.
std::int32_t line_length(cell_t from, cell_t to);

// Walks the straight line from `from` to `to`, each rounded cell once, and
// answers the cell the visitor stops at, or invalid_cell.
cell_t line_walk(cell_t from, cell_t to, line_visitor_i& visitor);

// Stops at a cell where a unit (of one team, or any) stands that is not
// out (down state 2); never at the actor's cell nor at the excluded cell.
class unit_stop_visitor_t final : public line_visitor_i {
public:
    // team -1: every unit.
    unit_stop_visitor_t(cell_t actor_cell, cell_t excluded, std::int32_t team)
        : actor_cell_(actor_cell), excluded_(excluded), team_(team) {}
    bool stops(cell_t cell) const;
    bool start(cell_t cell) override { return stops(cell); }
    bool step(cell_t cell, std::int32_t, cell_t& result) override;
    bool end(cell_t cell) override { return stops(cell); }

private:
    cell_t actor_cell_;
    cell_t excluded_;
    std::int32_t team_;
};

// The step test: the first cell other than the excluded one stops the
// walk and sets `blocked` by its terrain kind against the walk profile.
class step_visitor_t final : public line_visitor_i {
public:
    step_visitor_t(const Info::Terrain::terraininf_t& terrain, const Data::walk_profile& profile, bool flies,
                   cell_t excluded, bool& blocked)
        : terrain_(terrain), profile_(profile), flies_(flies), excluded_(excluded), blocked_(blocked) {}
    bool stops(cell_t cell);
    bool start(cell_t cell) override { return stops(cell); }
    bool step(cell_t cell, std::int32_t, cell_t& result) override;
    bool end(cell_t cell) override { return stops(cell); }

private:
    const Info::Terrain::terraininf_t& terrain_;
    Data::walk_profile profile_;
    bool flies_;
    cell_t excluded_;
    bool& blocked_;
};

// A dash: the acting unit moves to the first visited cell that is not the
// action's target, `on_step` is told the cell and the step, and the walk
// ends there.
class dash_visitor_t final : public line_visitor_i {
public:
    using test_t = std::function<bool(cell_t)>;
    using step_hook_t = std::function<void(cell_t, std::int32_t)>;
    dash_visitor_t(unit_t& unit, cell_t target, test_t start_test, step_hook_t on_step)
        : unit_(unit), target_(target), start_test_(std::move(start_test)), on_step_(std::move(on_step)) {}
    bool start(cell_t cell) override { return start_test_ && start_test_(cell); }
    bool step(cell_t cell, std::int32_t i, cell_t& result) override;
    bool end(cell_t cell) override { return start_test_ && start_test_(cell); }

private:
    unit_t& unit_;
    cell_t target_;
    test_t start_test_;
    step_hook_t on_step_;
};

// A leap path: follows the mover's steps from `from`; the first step the
// walk traits refuse ends the walk at that cell with `landing` at the last
// cell reached. A passable end answers none with `landing` at the end.
class leap_visitor_t final : public line_visitor_i {
public:
    using test_t = std::function<bool(cell_t)>;
    leap_visitor_t(cell_t from, Info::Range::walk_range_traits_i& traits, test_t start_test, cell_t& landing)
        : current_(from), traits_(traits), start_test_(std::move(start_test)), landing_(landing) {}
    bool start(cell_t cell) override { return start_test_ && start_test_(cell); }
    bool step(cell_t cell, std::int32_t, cell_t& result) override;
    bool end(cell_t cell) override;

private:
    cell_t current_;
    Info::Range::walk_range_traits_i& traits_;
    test_t start_test_;
    cell_t& landing_;
};

// The first cell the caller's test accepts, kept with a found flag.
class first_accepted_visitor_t final : public line_visitor_i {
public:
    explicit first_accepted_visitor_t(std::function<bool(cell_t)> test) : test_(std::move(test)) {}
    bool start(cell_t cell) override { return accept(cell); }
    bool step(cell_t cell, std::int32_t, cell_t& result) override;
    bool end(cell_t cell) override { return accept(cell); }
    bool found = false;
    cell_t result = invalid_cell;

private:
    bool accept(cell_t cell);
    std::function<bool(cell_t)> test_;
};

// The cell a unit holding a passive of efficacy 66 returns to.
class home_marker_t {
public:
    using cell_test_t = std::function<bool(Info::Terrain::TERRAIN_ID)>;
    home_marker_t(const Info::Terrain::terraininf_t& terrain, cell_test_t test, cell_t cell)
        : terrain(&terrain), cell_test(std::move(test)), cell(cell) {}

    const Info::Terrain::terraininf_t* terrain;
    cell_test_t cell_test;
    cell_t cell;
    std::uint8_t enabled = 1;
};

// A marker at the unit's cell whose test is the walk rule of the unit's
// race (its walk profile, flying with a passive of efficacy 1).
std::shared_ptr<home_marker_t> make_home_marker(unit_t& unit, const Info::Terrain::terraininf_t& terrain);
// The marker's test over the cell's terrain value (0 outside the grid).
bool marker_accepts(const home_marker_t& marker, cell_t cell);
// Marks the cell when the marker accepts it.
bool marker_set(home_marker_t& marker, cell_t cell);
// After a relocation from `from` to `to`: on a row or a column, the
// accepted cell nearest `to` (from `to` toward `from`, `from` excluded)
// becomes the mark; otherwise `to` when accepted.
void update_marker_along_line(unit_t& unit, cell_t from, cell_t to);

// The quarter turn from one cell toward the other; the fallback when a
// cell is none or both are equal.
std::int32_t direction_or_facing(cell_t from, cell_t to, std::int32_t fallback_facing);
std::int32_t direction_or_facing(cell_t from, cell_t to, const unit_t& unit);

// The cells at distance r around the rectangle [x0, x1) x [z0, z1).
std::vector<cell_t> ring_cells(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1, std::int32_t r);
// The cells of that ring on which no live unit is registered, in the
// ring's order.
std::vector<cell_t> free_cell_ring(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1,
                                   std::int32_t r);

// The battle unit a weak reference names, when alive.
std::shared_ptr<unit_t> lock_unit(const std::weak_ptr<virtual_t>& holder);
// 1 to 0xFFFFFF: a human character's key.
constexpr bool is_human_key(std::uint32_t key) { return key >= 1 && key <= 0xFFFFFF; }
// The next double above x; x itself for NaN and +infinity.
double next_double_up(double x);
bool contains_sorted(std::span<const std::uint32_t> sorted, std::uint32_t value);
// Some row has efficacy 9 (knockback).
bool has_knockback_row(std::span<const Info::Active::activeinf_t> rows);

// The point lifted by the profile at its x-z distance d from the
// reference: the height of key d, else of the largest key below d;
// unchanged when no key lies below d.
platform::math::vector3_t height_from_profile(const height_profile_t& profile,
                                              const platform::math::vector3_t& reference,
                                              const platform::math::vector3_t& point);

}  // namespace orvik::Logic
