// Range shapes of the battle: the cells a skill can be aimed at (its impact
// range) and the cells it hits around the cell it is aimed at (its effect
// range). The shapes come from the battle data document "btRange", read on
// the first look-up into a process-wide table; the two evaluated ranges place
// a shape on the grid, clip it to the grid and keep the result until one of
// their inputs changes.
//
// Everything here runs on the main thread and takes no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/enum_texts.h"
#include "data/grid_cell.h"
#include "olib/pre_shared.h"

namespace orvik::Info::Range {

// A grid cell, or a cell offset from the cell a shape is placed on.
using cell_t = Terrain::grid_cell_t;
// Cells; every sorted list here is in cell order (z, then x).
using cell_list_t = std::vector<cell_t>;

// Hashes a cell for the cache maps.
struct cell_hash_t {
    std::size_t operator()(const cell_t& c) const noexcept {
        const std::uint64_t packed = (std::uint64_t{static_cast<std::uint32_t>(c.z)} << 32) | static_cast<std::uint32_t>(c.x);
        return std::hash<std::uint64_t>{}(packed);
    }
};

// The named range ids.
inline constexpr RANGE_ID range_none = 0;
inline constexpr RANGE_ID range_it = 0x32000001;
inline constexpr RANGE_ID range_infinity = 0x32000002;
inline constexpr RANGE_ID range_near = 0x32100021;

// The directions besides 0 north, 1 east, 2 south and 3 west.
inline constexpr DIR_ID dir_unknown = -1;
inline constexpr DIR_ID dir_all = -2;

// The half width of the square that "infinity" covers when the document
// does not define it: -100 to 100 on both axes.
inline constexpr std::int32_t infinity_reach = 100;

// Bit 0 of an entry's flags: its one list serves every direction. The other
// bits are kept for the battle logic.
inline constexpr std::uint32_t flag_every_direction = 0x1;

// One shape of the table: its flags and its lists of cell offsets. A list
// read from the document is in cell order without duplicates; a list made
// by turning or mirroring keeps the order of its source. A document gives
// one list (north, turned for the others), two (north and east, mirrored
// for south and west) or four (north, east, south, west).
struct range_entry_t {
    std::uint32_t flags = 0;
    std::vector<cell_list_t> lists;
};

using range_table_t = std::unordered_map<RANGE_ID, range_entry_t>;

// Reads "btRange" into the range table (every look-up below does so first
// when the table is empty). Members are taken in document order; the first
// definition of an id wins. A missing document, or one whose root is no
// object, gives only the defaults: "it", the one cell (0, 0), and
// "infinity", the 201 by 201 square, both for every direction; the document
// may define either itself. Document errors are logged as error lines of
// "battle\btRange" and never stop the load.
void load_table();

// Makes the next look-up read the document again (tests, and a data
// overlay change). Lists and shapes already handed out stay valid: the old
// table is kept until the process ends.
void drop_table();

// The list of the entry for dir (0 to 3): the empty list for a bad dir
// (-1 and -2 included), an id missing from the table, or a direction the
// entry has no list for. The reference stays valid until the process ends.
const cell_list_t& find_range(RANGE_ID id, DIR_ID dir);

// The list of entry for dir, growing one list without bit 0, or two lists,
// to four the first time (in place, once). Writes -2 into dir when the
// entry has no list or one list with bit 0, and the direction reduced to 0
// to 3 otherwise. An entry with three lists has no list for west: that
// direction gives the empty list.
const cell_list_t& cells_for_direction(range_entry_t& entry, DIR_ID& dir);

// A shape: the entry's flags, a direction (-2 when the cells cover every
// direction) and the cells, borrowed from the range table or owned. A
// shape that borrows must not outlive the table, which lives until the
// process ends.
class shape_t {
public:
    shape_t() = default;
    static shape_t borrowing(std::uint32_t flags, DIR_ID direction, const cell_list_t& cells) {
        shape_t s(flags, direction);
        s.borrowed_ = &cells;
        return s;
    }
    static shape_t owning(std::uint32_t flags, DIR_ID direction, cell_list_t cells) {
        shape_t s(flags, direction);
        s.owned_ = std::move(cells);
        return s;
    }

    const cell_list_t& cells() const { return borrowed_ ? *borrowed_ : owned_; }
    bool borrows() const { return borrowed_ != nullptr; }

    std::uint32_t flags = 0;
    DIR_ID direction = dir_all;

private:
    shape_t(std::uint32_t flags, DIR_ID direction) : flags(flags), direction(direction) {}

    const cell_list_t* borrowed_ = nullptr;
    cell_list_t owned_;
};

// The shape of an id: dir -2 gives every direction at once (the one list
// with bit 0 set, or the union of the four lists, in cell order); any other
// dir the list that cells_for_direction gives, with dir as passed. An id
// missing from the table gives the diamond of radius 0 whatever dir.
shape_t shape_of(RANGE_ID id, DIR_ID dir);

// Every cell with |x| + |z| <= radius, in cell order; a radius below 1 gives
// the one cell (0, 0). Flags 0, direction -2.
shape_t diamond_shape(std::int32_t radius);

// The size of the grid a range is clipped to; a terrain record converts to
// it (only its width and height are read).
struct grid_extent_t {
    std::int32_t width = 0;
    std::int32_t height = 0;

    grid_extent_t() = default;
    grid_extent_t(std::int32_t width, std::int32_t height) : width(width), height(height) {}
    template <class Grid>
        requires requires(const Grid& g) {
            std::int32_t{g.width};
            std::int32_t{g.height};
        }
    grid_extent_t(const Grid& grid) : width(grid.width), height(grid.height) {}

    bool contains(cell_t c) const { return 0 <= c.x && c.x < width && 0 <= c.z && c.z < height; }
};

// The shape's cells plus, for every cell and every k from 1 to steps, the
// cell k steps in dir (0 to 3), or in each of the four directions for -2;
// in cell order without duplicates. With steps <= 0, no cells or another
// dir, the shape's cells alone. Flags and direction are the shape's.
// The steps come from data and may be any number: an added cell is made
// only when an origin on the field can carry it onto the field (each
// coordinate less than the field's size either way), so the result never
// grows past what a field of that size can show, and placing it on any
// cell of that field and clipping gives what the unbounded shape gives.
shape_t extend_shape(const shape_t& shape, std::int32_t steps, DIR_ID dir, grid_extent_t field);

// The quarter turn (0 north, 1 east, 2 south, 3 west) from the centre of
// one cell toward the centre of another: pi/2 - atan2(-dz, dx) in single
// precision (the arc tangent taken in double), in quarter turns, halves to
// even, reduced modulo 4. Kept exactly so, because exact diagonals must fall
// as they always have: north-east and north-west to north, south-east and
// south-west to south. The same cell has no direction: dir_unknown (callers
// take the facing there).
DIR_ID direction_towards(cell_t from, cell_t to);

// Places the shape on centre: appends centre + offset for every cell of the
// shape to cells, then sorts the whole vector in cell order.
void append_cells(const shape_t& shape, cell_list_t& cells, cell_t centre);

// The cells a range reaches: clipped to the grid, in cell order, and by the
// centre cell that produced them.
struct range_cells_t {
    using by_centre_t = std::unordered_map<cell_t, std::reference_wrapper<const cell_list_t>, cell_hash_t>;

    range_cells_t() = default;
    // The map refers into the cache itself.
    range_cells_t(const range_cells_t&) = delete;
    range_cells_t& operator=(const range_cells_t&) = delete;

    cell_list_t cells;
    by_centre_t by_centre;
    // The lists the map refers to when they are not the cells themselves.
    std::deque<cell_list_t> centre_lists;
};

namespace internal {

// The common part of the evaluated ranges: the grid, the range id, the
// extension (steps added in the shape's direction), the origin cell, the
// facing, and the cell cache, built on first request and dropped when an
// input changes. References it hands out stay valid until the next reset.
class rangeinf_ex : public virtual_t {
public:
    rangeinf_ex(const rangeinf_ex&) = delete;
    rangeinf_ex& operator=(const rangeinf_ex&) = delete;

    // Drops what the range keeps of its shape.
    virtual void reset_shape() {}

    // The cells, computed on first use.
    const cell_list_t& cells() { return cells_around().cells; }
    const range_cells_t::by_centre_t& cells_by_centre() { return cells_around().by_centre; }
    // The cell cache, created and filled when absent.
    range_cells_t& cells_around();
    void reset_cells() { cells_.reset(); }

    // A different value is stored and drops the shape and the cells; an
    // equal value changes nothing.
    void set_range(RANGE_ID id);
    void set_extension(std::int32_t steps);

    grid_extent_t grid() const { return grid_; }
    RANGE_ID range() const { return range_; }
    std::int32_t extension() const { return extension_; }
    cell_t origin() const { return origin_; }
    DIR_ID facing() const { return facing_; }

protected:
    rangeinf_ex(grid_extent_t grid, RANGE_ID id, std::int32_t extension, cell_t origin, DIR_ID facing)
        : grid_(grid), range_(id), extension_(extension), origin_(origin), facing_(facing) {}

    // Fills the empty cache.
    virtual void compute(range_cells_t& cache) = 0;

private:
    grid_extent_t grid_;
    RANGE_ID range_;
    std::int32_t extension_;
    std::unique_ptr<range_cells_t> cells_;
    cell_t origin_;
    DIR_ID facing_;
};

}  // namespace internal

// The cells a skill can be aimed at from the origin: the all-direction
// shape of the range id (extended by the extension in every direction when
// it is not 0) placed on the origin and clipped to the grid. The facing is
// not used. Made with range id 0 and extension 0.
class impact_rangeinf_ex final : public internal::rangeinf_ex {
public:
    impact_rangeinf_ex(grid_extent_t grid, cell_t origin, DIR_ID facing)
        : rangeinf_ex(grid, range_none, 0, origin, facing) {}

    void reset_shape() override { shape_.reset(); }

protected:
    void compute(range_cells_t& cache) override;

private:
    std::optional<shape_t> shape_;
};

// The cells a skill hits around its centres: each centre takes the shape of
// the range id for the direction from the origin to it (the facing for the
// origin itself), extended by the extension in that direction when it is
// not 0, placed on it. The map keeps each centre's cells unclipped; the
// cells are their union clipped to the grid. No centres, no cells.
class effect_rangeinf_ex final : public internal::rangeinf_ex {
public:
    effect_rangeinf_ex(grid_extent_t grid, cell_t origin, DIR_ID facing, RANGE_ID id, std::int32_t extension)
        : rangeinf_ex(grid, id, extension, origin, facing) {}

    void reset_shape() override { shapes_.clear(); }

    // New centres drop the cells; the same centres, element by element,
    // change nothing.
    void set_origins(const cell_list_t& centres);
    // The one centre; always drops the cells.
    void set_origin(cell_t centre);
    const cell_list_t& centres() const { return centres_; }

    // The shape for a direction, made on first request and kept.
    const shape_t& shape_for(DIR_ID dir);

protected:
    void compute(range_cells_t& cache) override;

private:
    cell_list_t centres_;
    std::map<DIR_ID, shape_t> shapes_;
};

}  // namespace orvik::Info::Range
