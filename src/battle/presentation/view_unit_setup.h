// What the presentation needs to build the view unit of a battle unit, and
// the seam through which the battle logic asks for one. The presentation
// installs its builder; until it does, a request says so in the log once
// and answers no view unit.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "data/game_ids.h"
#include "data/grid_cell.h"
#include "data/unit_records.h"

namespace orvik::Battle::View {

class unit_t;

// Filled by the battle from a battle unit and a creation flag.
struct view_unit_setup_t {
    gameid::UNIT_ID key = 0;
    gameid::UNIT_ID persistent_key = 0;
    gameid::RACE_ID race = 0;
    const Info::raceinf_t* race_record = nullptr;
    Info::Terrain::grid_cell_t cell {};
    std::int32_t facing = 0;
    bool flies = false;    // holds a passive of efficacy 1
    bool created = false;  // the unit was made in creation mode 1
    std::int32_t level = 1;
    float life = 0.0f;
    float second_gauge = 0.0f;
    float life_max = 0.0f;
    float second_gauge_max = 0.0f;
    std::vector<std::uint32_t> marks;
};

// Builds a view unit in place through the pre-shared factory.
using view_unit_builder_t = std::function<std::shared_ptr<unit_t>(const view_unit_setup_t&)>;

// Installs the presentation's builder (an empty one removes it).
void install_view_unit_builder(view_unit_builder_t builder);

}  // namespace orvik::Battle::View
