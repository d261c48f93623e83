/*
 * Forwards record lookups to the skill table, tests membership by bisection over a list the caller
 * has already sorted, and subtracts cells.
 */
#include "battle/ai/skill_lookup.h"

#include <algorithm>

namespace orvik::Battle {

skill_records_t skill_records(gameid::SKILL_ID id) { return Info::Active::find_activeinf(id); }

bool cell_in_list(grid_cell_t cell, const std::vector<grid_cell_t>& sorted_cells) {
    return std::binary_search(sorted_cells.begin(), sorted_cells.end(), cell);
}

grid_cell_t cell_sub(grid_cell_t a, grid_cell_t b) { return {a.x - b.x, a.z - b.z}; }

}  // namespace orvik::Battle
