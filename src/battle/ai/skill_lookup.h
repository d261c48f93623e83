// The small lookups the enemy AI leans on everywhere: the records of an
// active skill, membership of a cell in a sorted cell list, and the offset
// between two cells.
#pragma once

#include <span>
#include <vector>

#include "data/grid_cell.h"
#include "data/skill_records.h"

namespace orvik::Battle {

using grid_cell_t = Info::Terrain::grid_cell_t;

// The records of one skill, [first, last); empty when first equals last.
// Info::Active::find_activeinf gives it: the equal range of the id in
// "btActive" (read again first when the table is marked for loading); for
// an id without records both ends sit where the id would be inserted.
using skill_records_t = std::span<const Info::Active::activeinf_t>;

// The records of a skill (Info::Active::find_activeinf under the AI's name
// for the range).
skill_records_t skill_records(gameid::SKILL_ID id);

// True when the list, sorted in cell order (rows, then columns), holds the
// cell; found by bisection, so an unsorted list gives no sure answer.
bool cell_in_list(grid_cell_t cell, const std::vector<grid_cell_t>& sorted_cells);

// The offset from b to a: (a.x - b.x, a.z - b.z).
grid_cell_t cell_sub(grid_cell_t a, grid_cell_t b);

}  // namespace orvik::Battle
