// The grid cells an action involves before it is taken: where a unit can
// move and strike (the command input's overlay and the enemy AI's first
// look), which cells a skill can be aimed at and which of them hold
// something it may hit, which cells its effect covers around each aim, which
// units it hits, and, for a move followed by a skill, from which reachable
// cell each target is best reached.
//
// Nothing here changes the battle, except that the move-then-act area
// places the actor on each destination through the cell index while it runs
// and always puts it back on its starting cell.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "battle/logic/skill_set.h"
#include "battle/logic/target_conditions.h"
#include "battle/logic/unit.h"
#include "data/range_shapes.h"
#include "data/terrain.h"
#include "data/walk_range.h"

namespace orvik::Logic {

class action_input_t;

using cell_list_t = Info::Range::cell_list_t;
using cell_hash_t = Info::Range::cell_hash_t;

// What a skill may do at an aimed cell.
inline constexpr std::int32_t target_kind_area = -1;     // an area skill
inline constexpr std::int32_t target_kind_any = 0;       // the aimed cell needs no target
inline constexpr std::int32_t target_kind_single = 1;    // every aimed cell must hold a target

// The movement left at the actor's own cell: staying put counts as the most.
inline constexpr std::int32_t movement_left_here = 2147483647;

// The units a skill hits: sorted (by address) and without duplicates.
struct hit_result_t {
    std::uint8_t found = 0;
    std::vector<std::reference_wrapper<unit_t>> units;
};

// The overlay of a unit: where it can move, strike, and what the strike
// covers beyond.
struct overlay_area_t {
    cell_list_t origin_cells;
    cell_list_t attack_cells;
    cell_list_t effect_cells;
};

// The cells of a chosen skill.
struct target_area_t {
    cell_list_t valid_cells;        // aimed cells holding a valid target
    cell_list_t other_cells;        // the other aimable cells
    cell_list_t effect_cells;       // covered by an effect, not aimable
    std::unordered_map<cell_t, cell_list_t, cell_hash_t> effect_map;  // valid cell -> its effect cells
};

// Where a move-then-act reaches a target from.
struct move_choice_t {
    cell_t destination{};
    std::int32_t movement_left = 0;
    std::int32_t facing = 0;  // toward the aimed cell
    cell_list_t effect_cells;
};

// The hit test of one aim of a move-then-act visit: the actor (standing on
// the destination), the aimed cell, the skill's row, its target kind, the
// summon key and the terrain.
using move_hit_test_t = std::function<hit_result_t(unit_t& actor, cell_t aim, const activeinf_t& skill,
                                                   std::int32_t kind, gameid::UNIT_ID summon_key,
                                                   const Info::Terrain::terraininf_t& terrain)>;

class move_action_area_t {
public:
    struct destination_t {
        cell_list_t valid_aims;    // aimed with a valid target
        cell_list_t other_aims;    // aimed without one
        cell_list_t effect_cells;  // of the valid aims
    };

    std::unordered_map<cell_t, destination_t, cell_hash_t> destinations;
    cell_list_t valid_cells;   // the union of the valid aims
    cell_list_t other_cells;   // the union of the other aims, minus the valid ones
    cell_list_t effect_cells;  // the union of the effect cells
    cell_list_t walk_cells;    // the destinations the movement search lists
    std::unordered_map<cell_t, move_choice_t, cell_hash_t> choices;     // aimed cell -> where from
    std::unordered_map<cell_t, cell_list_t, cell_hash_t> target_units;  // aimed cell -> cells of units hit

    // Fills the area from the actor's movement search. The actor is placed
    // on each destination in turn and is back on its starting cell when
    // this returns or throws. A null terrain takes the battle's.
    void compute(const Info::Range::walk_result_t& walk, unit_t& actor, const skill_set_t& skill,
                 gameid::UNIT_ID summon_key, Info::Terrain::terraininf_t* terrain = nullptr);
    // The same with the caller's hit test in place of the skill's own.
    void compute(const Info::Range::walk_result_t& walk, unit_t& actor, const skill_set_t& skill,
                 gameid::UNIT_ID summon_key, Info::Terrain::terraininf_t* terrain, const move_hit_test_t& hit_test);
};

// The range extension of a unit: the sum of its efficacy-52 passives.
std::int32_t range_extension(unit_t& unit);

// The quarter turn (0 north .. 3 west) from one cell toward another; -1 for
// the same cell.
using Info::Range::direction_towards;

// The unit's movement search (mode 1) and the overlay of its basic attack
// from the cells it may stop on. A null terrain takes the battle's.
overlay_area_t walk_range(unit_t& unit, Info::Terrain::terraininf_t* terrain = nullptr);
// The overlay of the unit's basic attack from the origin cells (in cell
// order). Without a terrain the effect cells stay empty.
overlay_area_t attack_area(unit_t& unit, cell_list_t origins, Info::Terrain::terraininf_t* terrain = nullptr);

// 1: every aimed cell must hold a target; 0: the aimed cell needs none;
// -1: an area skill.
std::int32_t target_kind(const activeinf_t& skill);

// The cells the input's skill can be aimed at: first those holding a valid
// target, then the others (both in cell order). Only a single-target skill
// has others.
std::pair<cell_list_t, cell_list_t> target_cells(action_input_t& input, const skill_set_t& skill,
                                                 gameid::UNIT_ID summon_key);
// The target area of the two lists of target_cells.
target_area_t target_area(action_input_t& input, std::pair<cell_list_t, cell_list_t>&& cells,
                          const skill_set_t& skill);

// What the skill hits aimed at the cell, height filter included.
hit_result_t cell_targets(unit_t& actor, cell_t cell, const activeinf_t& skill, gameid::UNIT_ID summon_key,
                          const Info::Terrain::terraininf_t* terrain = nullptr);
// The area part of cell_targets, without the height filter.
hit_result_t area_targets(unit_t& actor, cell_t cell, const activeinf_t& skill, gameid::UNIT_ID unit_key,
                          const Info::Terrain::terraininf_t* terrain = nullptr);
// The hits at one cell: the units there that the condition selects, or,
// for a condition that selects none, whether the unit of the key (a valet
// key or a race id; 0 for anything) may be placed there.
hit_result_t single_cell_targets(unit_t& actor, cell_t cell, target_condition_t condition, gameid::UNIT_ID unit_key,
                                 const Info::Terrain::terraininf_t* terrain = nullptr);
// single_cell_targets with the skill's condition and, for a summon, the key.
hit_result_t skill_cell_targets(unit_t& actor, cell_t cell, const activeinf_t& skill, gameid::UNIT_ID summon_key,
                                const Info::Terrain::terraininf_t* terrain = nullptr);

// The move-then-act area of the input's actor: from its movement search
// when it may move now, else from its own cell alone.
move_action_area_t move_action_area(action_input_t& input, const skill_set_t& skill, gameid::UNIT_ID summon_key);

}  // namespace orvik::Logic
