// The registries of battle units: the unit map (by unit key), the cell
// index (by grid cell), the efficacy index (by the efficacy of the units'
// passives) and the ratio memory (by race). They never own a unit: every
// entry holds a weak reference, and every read drops the entries whose unit
// has gone (lazy purge). The four maps live for the whole run and outlive
// every battle.
//
// Unit results are non-owning pointers, good for the current step only.
// Main thread only; no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "battle/logic/logic_types.h"
#include "data/game_ids.h"
#include "data/grid_cell.h"
#include "data/skill_records.h"

namespace orvik::Logic {

using cell_t = Info::Terrain::grid_cell_t;
using EFFICACY_ID = Info::Passive::EFFICACY_ID;

// The element of every registry of units. `owner` is the entry's identity:
// it is compared with a unit, never used to reach it.
struct unit_entry_t {
    unit_t* owner = nullptr;
    std::weak_ptr<unit_t> weak;
};

// --- writes, made by the units themselves ------------------------------------
// The efficacy of every passive row of every ability (a passive owner key),
// in order: what a unit stands under in the efficacy index.
std::vector<EFFICACY_ID> ability_efficacy_rows(const std::vector<std::int32_t>& abilities);

namespace registry {
// Appends the unit under its cell, sets the unit-map entry under its key
// (replacing any) and appends it once per efficacy row (see
// ability_efficacy_rows).
void enter(unit_t* unit, const std::weak_ptr<unit_t>& weak, const std::vector<EFFICACY_ID>& efficacy_rows);
// The unit moved: its entries leave the old cell; one is appended under the
// new cell when the weak reference is still live.
void move(unit_t* unit, cell_t from, cell_t to, const std::weak_ptr<unit_t>& weak);
// The unit leaves: its cell entries, its unit-map entry (only when it is the
// owner of the entry under its key) and its entries under the efficacy rows
// go; emptied efficacy keys are erased. A cell keeps its emptied list, which
// reads as no entry, until purge_expired.
void leave(unit_t* unit, const std::vector<EFFICACY_ID>& efficacy_rows);
// Erases every expired entry of the unit map and of both indexes, and the
// cells left without entries; live entries stay (the battle's teardown).
void purge_expired();
}  // namespace registry

// Forgets every entry of the unit map and of both indexes (tests).
void clear_unit_registry();

// --- ratio memory -------------------------------------------------------------
// The second-gauge ratio with which the last enemy of the race left the
// field, or 1.0 when none is remembered.
float remembered_ratio(gameid::RACE_ID race);
bool has_remembered_ratio(gameid::RACE_ID race);
void remember_ratio(gameid::RACE_ID race, float ratio);
void forget_ratio(gameid::RACE_ID race);

// --- look-ups by key ----------------------------------------------------------
unit_t* find_unit(gameid::UNIT_ID key);
std::shared_ptr<unit_t> find_unit_shared(gameid::UNIT_ID key);
human_t* find_human_by_race(gameid::RACE_ID race);
valet_t* find_valet_by_key(std::int32_t valet_key);
// Below 0x01000000 a human by race, top byte 0x30 the unit map, 0x35 the
// valets, any other key none.
unit_t* find_unit_by_any_key(std::int32_t key);
// As find_unit_by_any_key, as a player: an enemy's key gives none.
player_t* find_any_unit(std::int32_t key);

// --- look-ups by cell (each erases the expired entries it meets) ---------------
// With a team (0 the player side, 1 the others) only that team's units.
std::vector<unit_t*> units_at(cell_t cell, std::int32_t team = -1);
std::vector<std::shared_ptr<unit_t>> shared_units_at(cell_t cell);
std::vector<human_t*> humans_at(cell_t cell);
std::vector<player_t*> players_at(cell_t cell);
std::vector<enemy_t*> enemies_at(cell_t cell);
bool has_player_at(cell_t cell);
bool has_enemy_at(cell_t cell);
// Reads the cell's entries from the back: stops at the first live one.
bool cell_occupied(cell_t cell);
// The entries under the cell, live or expired, without purging (diagnostics).
std::size_t cell_entries(cell_t cell);

// --- the efficacy index --------------------------------------------------------
// Once per passive row of the efficacy, in the index's order.
std::vector<unit_t*> units_with_efficacy(EFFICACY_ID efficacy);

// --- walks of the unit map ------------------------------------------------------
// Visits every live unit with a strong reference held; the visitor answers
// true to stop. Expired entries met on the way are erased.
template <typename Visit>
void for_each_live_unit(Visit&& visit);
std::vector<unit_t*> all_units();
std::vector<unit_t*> units_of_race(gameid::RACE_ID race);
bool any_unit_of_race(gameid::RACE_ID race);
std::int32_t count_units_of_race(gameid::RACE_ID race);
std::vector<human_t*> list_human_units();
std::vector<valet_t*> list_valet_units();
std::vector<player_t*> list_player_units();
bool any_player();
std::int32_t count_players();
std::vector<enemy_t*> list_enemy_units();
bool any_enemy();
std::int32_t count_enemies();
// Enemies whose creation flags have bit 0x200.
std::vector<enemy_t*> list_counted_enemy_units();
bool any_counted_enemy();
// The units whose enemy flag is 1 for side 0, 0 for side 1, the side itself
// otherwise.
std::vector<unit_t*> units_of_side(std::int32_t side);
std::int32_t count_units_by_side_flag(std::int32_t flag);
// The valets whose master is the unit.
std::int32_t count_valets_of(const unit_t& master);

// The unit occupying the cell (the first registered there), or null.
unit_t* cell_index_find(cell_t cell);
bool any_player_at(cell_t cell);
bool any_enemy_at(cell_t cell);
std::vector<player_t*> player_units();
std::vector<enemy_t*> enemy_units();
// A team's turn begins: every unit of that team drops its turn tallies.
void begin_team_turn(std::int32_t team);

// --- the next actor --------------------------------------------------------------
// The position of the unit that acts next (ready first, then the greater
// charge, players before enemies, the smaller side, key and address); the
// first when none is ready, the end when the range is empty.
std::vector<unit_t*>::const_iterator pick_next_actor(std::vector<unit_t*>::const_iterator first,
                                                     std::vector<unit_t*>::const_iterator last);

namespace registry {
// The walk's step: visits the unit-map entries, erasing the expired ones.
// The visitor answers true to stop.
void walk(bool (*visit)(unit_t&, void*), void* context);
}  // namespace registry

template <typename Visit>
void for_each_live_unit(Visit&& visit) {
    using visit_t = std::remove_reference_t<Visit>;
    registry::walk([](unit_t& unit, void* context) -> bool { return (*static_cast<visit_t*>(context))(unit); },
                   &visit);
}

}  // namespace orvik::Logic
