// Small showings about one battle unit outside a motion script: a number
// over the unit, the camera turning to it, its ability viewer, the answer of
// a related unit, its view put on a cell at once, and voices. Most come also
// as runner callbacks, so that the motion states, the reactions and unit
// movement can chain them behind timers and moves.
//
// Every operation finds its view unit by key or takes it through its world
// interface; a key without a view unit, an empty unit reference or a unit
// without a puppet does nothing. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/sound_front.h"
#include "battle/presentation/view_unit.h"
#include "data/game_ids.h"
#include "olib/runner.h"

namespace orvik::Battle::View {

// The btEffect of a number pop-up kind: 2 → 1019, 3 → 1020, 4 → 1021,
// 5 → 1022, 6 → 1018; 0 for every other kind (nothing shown).
std::int32_t number_effect_id(std::int32_t kind);

// Shows the value over the unit through the effect of the kind, at the
// given cell or else at the unit's grid position. Nothing for an empty unit
// or a kind outside the table.
void show_number(std::int32_t kind, std::int32_t value, const std::shared_ptr<Unit::unit_world_i>& unit,
                 std::optional<Unit::grid_position_t> cell = std::nullopt);
// A one-shot callback that runs show_number with these values; it holds
// the unit.
std::shared_ptr<Runner::node_t> make_number_callback(std::int32_t kind, std::int32_t value,
                                                     std::shared_ptr<Unit::unit_world_i> unit,
                                                     std::optional<Unit::grid_position_t> cell = std::nullopt);

// The camera lift over a unit's current position that look_at_unit aims at.
inline constexpr float look_at_lift = 5.0f;
// Turns the running battle's camera to the view unit of the key, 5.0 above
// its current position, over the seconds. Nothing for a key without a view
// unit or without a running battle.
void look_at_unit(gameid::UNIT_ID key, float seconds);
std::shared_ptr<Runner::node_t> make_look_at_callback(gameid::UNIT_ID key, float seconds);

// Makes the view unit's ability viewer with the value (the battle HUD's).
// Units that are not view units, and a null unit, are ignored.
void show_ability(std::int32_t value, Unit::unit_world_i* unit);
// A callback that runs show_ability; it does nothing when the unit is empty.
std::shared_ptr<Runner::node_t> make_ability_callback(std::int32_t value, std::shared_ptr<Unit::unit_world_i> unit);

// One entry of the logic's lists of related units: show_ability for each
// value in order, then a light turn of the unit's puppet to the direction.
// Nothing for an empty unit.
void show_related_unit(const std::vector<std::int32_t>& values, const std::shared_ptr<Unit::unit_world_i>& unit,
                       std::int32_t direction);

// Puts the view unit of the key on the cell at once: its grid position
// takes the cell (the level stays its altitude) and the direction; its
// puppet stands on the cell's ground (height 0, unlike place_puppet) facing
// the direction. Nothing for a key without a view unit.
void set_unit_place(gameid::UNIT_ID key, std::int32_t cell_x, std::int32_t cell_y, std::int32_t direction);
std::shared_ptr<Runner::node_t> make_place_callback(gameid::UNIT_ID key, std::int32_t cell_x, std::int32_t cell_y,
                                                    std::int32_t direction);

// A callback that plays its voices through the voice table at volume 1.0
// and then empties its list, so a second run plays nothing.
std::shared_ptr<Runner::node_t> make_voice_callback(std::vector<sound::voice_key_t> voices);

}  // namespace orvik::Battle::View
