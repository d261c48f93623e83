// Cells of the battle grid: two signed 32-bit coordinates, x toward the east
// and z toward the south, in the coordinate space the tag names. Sorted cell
// lists keep cell order: z ascending, then x ascending.
#pragma once

#include <compare>
#include <cstdint>

namespace orvik::Info::Terrain {
// The coordinate space of the battle grid.
struct grid_tag {};
}  // namespace orvik::Info::Terrain

namespace orvik::Vector {

// An integer (x, z) pair of the space Space; a cell or a cell offset.
template <class Space>
struct xz_i {
    std::int32_t x = 0;
    std::int32_t z = 0;

    friend constexpr bool operator==(const xz_i&, const xz_i&) = default;
    // Cell order: rows first (z), then columns (x), both signed.
    friend constexpr std::strong_ordering operator<=>(const xz_i& a, const xz_i& b) {
        if (const auto by_row = a.z <=> b.z; by_row != 0) return by_row;
        return a.x <=> b.x;
    }
};

}  // namespace orvik::Vector

namespace orvik::Info::Terrain {

// A cell of the battle grid.
using grid_cell_t = Vector::xz_i<grid_tag>;

// The cell that stands for no cell.
inline constexpr grid_cell_t invalid_cell{-32768, -32768};

}  // namespace orvik::Info::Terrain
