// A small field for the walk rules' tests: a grid drawn row by row (z
// downward), one character a cell: '#' no ground, '.' land, 'w' water, 'b'
// bridge, 'f' fly. Every cell centre lies at height 0 unless lifted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/terrain.h"
#include "data/terrain_walk.h"

namespace battle_data_test {

struct walk_field_t final : orvik::Info::Terrain::ground_heights_i {
    using grid_cell_t = orvik::Info::Terrain::grid_cell_t;

    explicit walk_field_t(std::vector<std::string> rows) {
        using namespace orvik::Info::Terrain;
        terrain.width = static_cast<std::int32_t>(rows.front().size());
        terrain.height = static_cast<std::int32_t>(rows.size());
        for (const std::string& row : rows)
            for (char c : row)
                terrain.cells.push_back(c == '.' ? terrain_land : c == 'w' ? terrain_water : c == 'b' ? terrain_bridge
                                                              : c == 'f' ? terrain_fly
                                                                         : terrain_none);
        heights.assign(terrain.cells.size(), 0.0f);
    }
    void lift(const grid_cell_t& cell, float world_height) { heights[cell.x + terrain.width * cell.z] = world_height; }
    float center_height(const grid_cell_t& cell) const override {
        return terrain.contains(cell) ? heights[cell.x + terrain.width * cell.z] : 0.0f;
    }
    orvik::Info::Terrain::terrain_ref_t ref() { return orvik::Info::Terrain::terrain_ref_t(&terrain); }
    // The cells of the grid marked 'o' in a picture of the same size.
    std::vector<grid_cell_t> marked(const std::vector<std::string>& picture) const {
        std::vector<grid_cell_t> out;
        for (std::int32_t z = 0; z < static_cast<std::int32_t>(picture.size()); ++z)
            for (std::int32_t x = 0; x < static_cast<std::int32_t>(picture[z].size()); ++x)
                if (picture[z][x] == 'o') out.push_back({x, z});
        return out;
    }

    orvik::Info::Terrain::terraininf_t terrain;
    std::vector<float> heights;
};

}  // namespace battle_data_test
