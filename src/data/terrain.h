// The battle grid of a field: square cells of 5 world units laid over the 3D
// field, each with a terrain kind. The document "btTerrain" gives, per
// field, the grid size and the cells that are not land; its records live in
// one process-wide table for the whole run, so callers keep plain pointers
// to them. A field without a record is fought on the default terrain, one
// land cell.
//
// The ground under each cell (heights, placement in the world, picking) is
// fitted from the field's walk mesh and stored in the same record; those
// operations are declared here as members and defined with the surface
// (data/terrain_surface.h).
//
// Main thread only; nothing here locks.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "data/enum_texts.h"
#include "data/grid_cell.h"
#include "olib/shared_string.h"
#include "platform/math.h"

namespace orvik::Info {

// The direction (d + 2) wrapped into 0..3 (negative sums wrap upward).
DIR_ID opposite_direction(DIR_ID direction);
// The unit step of a grid direction, shared with the battle logic: 0 north
// (0, -1), 1 east (1, 0), 2 south (0, 1), 3 west (-1, 0). Other values are
// wrapped into 0..3 first (negative values upward).
Terrain::grid_cell_t direction_step(DIR_ID direction);

}  // namespace orvik::Info

namespace orvik::Info::Terrain {

// The terrain kind of a cell.
using TERRAIN_ID = std::int32_t;
inline constexpr TERRAIN_ID terrain_none = 0;    // no ground: nobody stands or walks here
inline constexpr TERRAIN_ID terrain_land = 1;    // ground, the kind of every cell not listed
inline constexpr TERRAIN_ID terrain_water = 2;
inline constexpr TERRAIN_ID terrain_bridge = 3;  // usable both as land and as water
inline constexpr TERRAIN_ID terrain_fly = 4;     // reachable by flying units only

// The index that stands for no cell; every index test treats it as outside.
inline constexpr std::int32_t invalid_index = -32768;

// World units across a cell, and of one height level.
inline constexpr float cell_size = 5.0f;
inline constexpr float height_step = 1.25f;
// The height from which vertical rays are cast before a terrain is prepared.
inline constexpr float default_top = 1000.0f;

// The largest number of cells a "btTerrain" field may have; a size beyond
// it (or one whose product overflows) is logged and the field skipped. The
// largest battle field is a few dozen cells across.
inline constexpr std::int64_t max_cell_count = 1 << 20;

// A fractional grid position or offset: x along world +X, z along world -Z,
// in cells. Cell (x, z) covers [x, x + 1) x [z, z + 1).
struct grid_point_t {
    float x = 0, z = 0;
    bool operator==(const grid_point_t&) const = default;
};

// The ground of one cell, fitted from the walk mesh. Each cell is split
// into four quarters by its diagonals: 0 toward +z, 1 toward +x, 2 toward
// -z, 3 toward -x.
struct cell_geometry_t {
    platform::math::plane_t planes[4];
    // Ground height at the middle of the edge in each grid direction; not a
    // number until first asked (edge_height fills them).
    float edge_heights[4] = {NAN, NAN, NAN, NAN};
    // Mean height at the centre over the quarter planes the vertical line
    // through it meets; 0 when it meets none.
    float average_height = 0;
};

class walk_mesh_i;

// Extra height a cell holds for the walk rules (units standing on it): one
// question, NAN meaning nothing extra.
class units_traits_i {
public:
    virtual ~units_traits_i() = default;
    virtual float extra_height(const grid_cell_t& cell) const = 0;
};

// A cell filter of pick_cell.
using cell_filter_t = std::function<bool(const grid_cell_t&)>;

// One field's grid.
struct terraininf_t {
    // The cell highlights and the ripple's clock (data/terrain_cursors.h,
    // data/terrain_ripple.h).
    class cursors_t;
    class undulate_t;

    shared_wstring_t name;  // the walk mesh is "<name>_way"
    std::int32_t width = 0;
    std::int32_t height = 0;
    // World X of the grid's x = 0 edge and world Z of its z = 0 edge; 0
    // until prepared.
    float origin_x = 0;
    float origin_z = 0;
    std::vector<TERRAIN_ID> cells;  // index x + width * z
    float top = default_top;
    // The lowest cell height, a multiple of height_step (set by prepare).
    float base = 0;
    std::vector<cell_geometry_t> geometry;  // one per cell once prepared
    std::weak_ptr<walk_mesh_i> walk_mesh;   // while the battle holds it

    std::int32_t cell_count() const { return static_cast<std::int32_t>(cells.size()); }
    // 0 <= x < width and x + width * z below the cell count, both as
    // unsigned values: negative coordinates and the invalid cell are outside.
    bool contains(const grid_cell_t& cell) const { return index_of(cell) != invalid_index; }
    // The cell's index, or invalid_index outside the grid. Inline, with
    // cell_at: the walk rules ask them for every step of a search.
    std::int32_t index_of(const grid_cell_t& cell) const {
        // Unsigned, as the grid has always tested, and wide enough that no
        // row far below the grid wraps back into it.
        const std::uint64_t x = static_cast<std::uint32_t>(cell.x);
        const std::uint64_t z = static_cast<std::uint32_t>(cell.z);
        if (width <= 0 || x >= static_cast<std::uint64_t>(width)) return invalid_index;
        const std::uint64_t index = x + static_cast<std::uint64_t>(width) * z;
        if (index >= cells.size()) return invalid_index;
        return static_cast<std::int32_t>(index);
    }
    // The kind of a cell inside the grid; terrain_none for every other cell.
    TERRAIN_ID cell_at(const grid_cell_t& cell) const {
        const std::int32_t index = index_of(cell);
        return index == invalid_index ? terrain_none : cells[static_cast<std::size_t>(index)];
    }
    // (index mod width, index div width) for an index of the grid (as
    // unsigned), else the invalid cell.
    grid_cell_t cell_of_index(std::int32_t index) const;

    // The surface (data/terrain_surface.cpp).

    // Makes this terrain current, makes or reuses its walk mesh and, on the
    // first call only, fits the cells' ground to it. The battle keeps the
    // answer while it runs; the terrain keeps only a weak reference. Empty
    // when no walk mesh object could be made (the ground is then y = 0).
    std::shared_ptr<walk_mesh_i> prepare();
    // The world point of grid position p: Y from the plane of offset's
    // quarter in cell index (none outside the geometry, or for a non-finite
    // offset), plus dy.
    platform::math::vector3_t surface_point(std::int32_t index, const grid_point_t& p, const grid_point_t& offset,
                                            float dy) const;
    // The ground height at p, in the cell under it (the Y of point_at with
    // dy 0).
    float height_at(const grid_point_t& p) const;
    // The world point on the ground at p, raised by dy.
    platform::math::vector3_t point_at(const grid_point_t& p, float dy) const;
    // The ground height in the middle of the cell's edge toward direction
    // (0..3; another value gives the average height), cached per cell and
    // direction; base outside the geometry. With units: the units' extra
    // height e, when not NAN, gives max(e + average height, e).
    float edge_height(const grid_cell_t& cell, DIR_ID direction, const units_traits_i* units = nullptr);
    // The cell's height in levels above base, halves to even; 0 outside
    // the geometry.
    std::int32_t level_at(const grid_cell_t& cell) const;
    // The cell under a screen point: the nearest walk mesh hit that is not
    // too steep (and, with a filter, the first such hit it accepts; when it
    // accepts none, the nearest all the same). Not tested against the grid;
    // the invalid cell without a walk mesh or a usable hit.
    grid_cell_t pick_cell(float screen_x, float screen_y, const cell_filter_t& filter = {}) const;
};

// The default terrain: no name, 1 x 1, one land cell, origin (0, 0), top
// 1000, base 0, never prepared.
terraininf_t& default_terrain();

using terrain_table_t = std::unordered_map<std::int32_t, terraininf_t>;

// The process-wide table, filled by load_terrain_table.
terrain_table_t& terrain_table();
// Reads "btTerrain" into the table unless it already holds a record. A
// missing file or a root that is no object leaves it empty. Members are
// read in document order; a repeated key keeps its first record; a member
// that is no array, or whose size is too large, is logged and skipped.
void load_terrain_table();
// The record of a terrain key, or null.
terraininf_t* find_terrain(std::int32_t key);
// For tests: the next load reads the document into a fresh table. Records
// handed out before stay valid to the end of the run.
void drop_terrain_table();

// The battle's terrain: one word pointing at a record of the table or at the
// default terrain (never null).
class terrain_ref_t {
public:
    terrain_ref_t() : terrain_(&default_terrain()) {}
    explicit terrain_ref_t(terraininf_t* terrain) : terrain_(terrain ? terrain : &default_terrain()) {}

    terraininf_t& operator*() const { return *terrain_; }
    terraininf_t* operator->() const { return terrain_; }
    terraininf_t* get() const { return terrain_; }
    bool is_default() const { return terrain_ == &default_terrain(); }

private:
    terraininf_t* terrain_;
};

// "none", "land", "water", "bridge", "fly" for 0..4; any other kind is
// written "terrain(%d)" into the buffer, which is answered.
const char* terrain_text(enum_text_buffer_t& buffer, TERRAIN_ID kind);

// The error line of a member that is no array.
inline constexpr const char* source_path = "battle\\btTerrain";
inline constexpr int line_unknown_type = 474;

}  // namespace orvik::Info::Terrain
