// The enemy's move searches: how a cell stands tactically (the cell score
// and the maps behind it), the first decision the enemy turn asks before
// anything else (step onto a long-fallen human, or onto a ley line), and
// the last resort it asks after every other search failed (walk toward the
// nearest target). Each ends in at most one move set on a fresh action
// input (kind 2); the enemy turn executes it.
//
// The threat map, the fallen-human maps and the distance fields are kept in
// the planning context and built on first use; the ley-line map is the
// enemy turn's, built once when its state is made.
//
// Draws (uniform choices and shuffles) come from the acting unit's engine:
// the support engine of its race's set, the one the skill search draws its
// uniform choices from, so that a seeded run replays every choice.
//
// Main thread only.
#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "battle/ai/ai_random.h"
#include "battle/ai/plan_context.h"
#include "battle/logic/target_areas.h"
#include "data/skill_records.h"
#include "olib/random.h"

namespace orvik::Logic {
class action_input_t;
class enemy_t;
class reimyaku_t;
}  // namespace orvik::Logic

namespace orvik::Battle {

// A decision of the enemy's searches: empty, or kind 0, when none.
using decision_t = std::shared_ptr<Logic::action_input_t>;

// "btConfig" group 0 keys of the positioning (integers, default 0 unless
// said otherwise). They are read at each call.
namespace positioning_keys {
inline constexpr std::int32_t water_bonus = 81;
inline constexpr std::int32_t band_bonus = 82;
inline constexpr std::int32_t threat_weight = 83;
inline constexpr std::int32_t leyline_weight = 84;
inline constexpr std::int32_t first_fallen_weight = 85;
inline constexpr std::int32_t second_fallen_weight = 86;
// Turns a human must have lain fallen before an enemy steps onto it
// (default 1).
inline constexpr std::int32_t finish_turns = 63;
}  // namespace positioning_keys

// The distance limit of the walking-distance search.
inline constexpr std::int32_t distance_limit = 0x7fff;
// The score of a cell on which the acting unit cannot stop.
inline constexpr std::int32_t refused_cell_score = INT32_MIN;
// The lowest score of a cell it can stop on: sums saturate at
// [scored_cell_floor, INT32_MAX], so that a refused cell never ties with a
// scored one however large the tuning keys are.
inline constexpr std::int32_t scored_cell_floor = INT32_MIN + 1;
// A unit holding passives of this efficacy keeps a distance band from its
// targets: [first integer value, second integer value] steps.
inline constexpr Info::Passive::EFFICACY_ID distance_band_efficacy = static_cast<Info::Passive::EFFICACY_ID>(58);
// The engine of the unit's set the positioning draws from.
inline constexpr ai_engine_t positioning_engine = ai_engine_t::support;
// No cell: the choices below answer it when there is nothing to choose;
// its column is below 0.
inline constexpr plan_cell_t no_cell {-1, -1};

// Cells with their value (a score or a negated distance), in the order
// they were found.
using scored_cells_t = std::vector<std::pair<plan_cell_t, std::int32_t>>;
// The best (largest) value per cell of the move choice.
using move_map_t = std::map<plan_cell_t, std::int32_t>;

// What one search works on, made on the stack by the search.
struct search_record_t {
    // A fresh action input for the unit at its cell on the context's
    // terrain.
    search_record_t(plan_context_t& context, Logic::enemy_t& unit);

    plan_context_t& context;
    // The unit's walk range: filled by reach_of on first use.
    std::unique_ptr<Logic::overlay_area_t> reach;
    // The cells the unit can move to (the first list of the walk range),
    // in cell order; filled with reach.
    std::vector<plan_cell_t> reach_cells;
    Logic::enemy_t& unit;
    decision_t input;
    const Info::Terrain::terraininf_t& terrain;
    const leyline_map_t& leyline_map;
};

// The unit's walk range, computed once per search.
const Logic::overlay_area_t& reach_of(search_record_t& record);
// The reach cells (computing the walk range when needed).
const std::vector<plan_cell_t>& reach_cells_of(search_record_t& record);

// The engine the positioning draws from: the acting unit's (its linked
// set's positioning_engine).
random_t& positioning_engine_of(Logic::enemy_t& unit);

// How many standing player units reach each cell: the first and second
// lists of each one's walk range, a cell counting once per unit. Built on
// first use and kept in the context.
const cell_counts_t& build_threat_map(plan_context_t& context);
// The summed level of the live ley lines over each cell of their areas.
leyline_map_t build_leyline_map();
// The fallen humans (down state 1) whose race record has flag bit 0
// (first) or bit 1 (second): 2 on their cell, 1 on each of its four
// neighbours, summed. Built on first use and kept in the context.
const cell_counts_t& first_fallen_human_map(plan_context_t& context);
const cell_counts_t& second_fallen_human_map(plan_context_t& context);

// The walking distance from the origin, under the unit's movement rules
// with the other units ignored, to every cell it reaches within
// distance_limit: the origin first (0), then the cells in the order the
// search reached them. Computed once per origin and kept in the context.
const distance_field_t& distance_field_of(plan_context_t& context, Logic::unit_t& unit, plan_cell_t origin);

// The score of a cell for the acting unit: refused_cell_score when it
// cannot stop there; else threat x key 83 + ley line x key 84 + the
// fallen-human maps x keys 85 and 86, plus key 81 on water for a unit that
// moves farther on water than on land, plus, in mode 1, key 82 for every
// standing player unit whose distance to the cell lies in one of the
// unit's distance bands. Mode -1 adds no band bonus.
std::int32_t score_cell(search_record_t& record, plan_cell_t cell, std::int32_t mode);
// score_cell for each cell, in order.
scored_cells_t score_cells(search_record_t& record, const std::vector<plan_cell_t>& cells, std::int32_t mode);

// Sets a move onto a fallen human the unit reaches that has lain fallen
// for at least key 63 turns, preferring humans whose race record has flag
// bit 1; one drawn uniformly among several. True when a move was set.
bool seek_fallen_human(search_record_t& record);
// Sets a move onto a reach cell covered by a ley line that is held by the
// player side or not held by the enemies (see select_leyline_cell). True
// when a move was set.
bool leyline_search(search_record_t& record);
// The ley-line cell among the scored candidates: the best-scored group
// holding cells of the second list of the walk range (one of them drawn
// uniformly), else one of the best-scored candidates (drawn uniformly).
// no_cell when there is no candidate.
plan_cell_t select_leyline_cell(search_record_t& record, const scored_cells_t& candidates);

// The first decision of an enemy's step: a fallen human, else a ley line.
// A move (kind 2) or an empty decision.
decision_t first_decision(Logic::enemy_t& unit, plan_context_t& context);

// A goal of the last resort: a player unit (classes 0, 2 and 3) or a ley
// line of another side (class 1), with its walking distance from the unit.
struct resort_goal_t {
    std::int32_t distance = 0;
    std::int32_t goal_class = 0;
    Logic::unit_t* target = nullptr;         // a unit goal
    Logic::reimyaku_t* ley_line = nullptr;   // an area goal
};
// Every goal the unit can walk to, sorted by distance, then class (stable:
// units in list order before ley lines in map order).
std::vector<resort_goal_t> resort_goals(search_record_t& record);

// The last resort: walk toward the nearest goal. A move or an empty
// decision.
decision_t last_resort(Logic::enemy_t& unit, plan_context_t& context);

// Moves toward the target units: by walking distance, or, for a unit with
// distance bands, to the cells of the bands around them. True when a move
// was set.
bool approach_cells(search_record_t& record, const std::vector<Logic::unit_t*>& targets);
// For every cell of the distance field from `cell` that the unit reaches,
// the map keeps the larger of its value and the negated distance.
void merge_walk_distance(search_record_t& record, move_map_t& map, plan_cell_t cell);
// For every grid cell the unit reaches, the map keeps the larger of its
// value and the negated row-plus-column distance to `cell`.
void merge_band_distance(search_record_t& record, move_map_t& map, plan_cell_t cell);
// choose_move_cell over the map's cells in cell order.
bool choose_move_from_map(search_record_t& record, const move_map_t& map, std::int32_t mode);
// Keeps the candidates of the largest value; several are settled by their
// cell score in the mode, then by a uniform draw. Sets the move when the
// chosen column is 0 or more; true when it did.
bool choose_move_cell(search_record_t& record, scored_cells_t candidates, std::int32_t mode);

}  // namespace orvik::Battle
