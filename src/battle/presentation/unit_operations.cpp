/*
 * Shows single effects on one unit: number pop-ups, camera turns, ability viewers, light turns,
 * immediate placement and voices. The plain functions act at once and return quietly when what
 * they need is absent. The make_ functions wrap the same work in runner callbacks, so it happens
 * when the callback runs, not when it is made. Callbacks that take a key look the unit up at that
 * moment, while those that take a unit pointer hold the unit until they are released.
 */
#include "battle/presentation/unit_operations.h"

#include <numbers>
#include <utility>

#include "battle/presentation/motion_commands.h"
#include "battle/presentation/puppet_control.h"
#include "battle/system/effect_playback.h"
#include "battle/system/system.h"

namespace orvik::Battle::View {
namespace {

// The facing angle of a grid direction taken modulo 4: a quarter turn per
// step, 0 facing the grid's -y.
float direction_facing(std::int32_t direction) {
    // The remainder in C++ keeps the sign, so 4 is added before the second modulo: -1 gives 3 and
    // a facing of three quarter turns, and 5 gives 1.
    return static_cast<float>(((direction % 4) + 4) % 4) * static_cast<float>(std::numbers::pi / 2);
}

}  // namespace

std::int32_t number_effect_id(std::int32_t kind) {
    switch (kind) {
    case 2: return 1019;
    case 3: return 1020;
    case 4: return 1021;
    case 5: return 1022;
    case 6: return 1018;
    default: return 0;
    }
}

void show_number(std::int32_t kind, std::int32_t value, const std::shared_ptr<Unit::unit_world_i>& unit,
                 std::optional<Unit::grid_position_t> cell) {
    const std::int32_t effect = number_effect_id(kind);
    // An effect id of 0 stands for a kind without a pop-up, so it must not reach play_effect.
    if (!unit || effect == 0) return;
    const Unit::grid_position_t at = cell ? *cell : unit->grid_position();
    // Only the first half of the pair is passed on; a unit without a sprite direction passes none.
    const std::optional<std::pair<std::int32_t, bool>> sprite = unit->sprite_direction();
    const effect_target_t source =
        Battle::make_effect_target(unit->race_record_id(), unit->size(), {at.x, at.y, at.level}, static_cast<double>(value),
                           1, sprite ? std::optional<std::int32_t>(sprite->first) : std::nullopt);
    // The pop-up ends by itself; nothing keeps it.
    (void)play_effect(effect, source, 0.0);
}

std::shared_ptr<Runner::node_t> make_number_callback(std::int32_t kind, std::int32_t value,
                                                     std::shared_ptr<Unit::unit_world_i> unit,
                                                     std::optional<Unit::grid_position_t> cell) {
    // When no cell is given, the unit's grid position is read as the callback runs, so the number
    // appears where the unit is by then.
    return Runner::make_callback(
        [kind, value, unit = std::move(unit), cell] { show_number(kind, value, unit, cell); });
}

void look_at_unit(gameid::UNIT_ID key, float seconds) {
    const unit_t* view = find_unit(key);
    system_t* const system = current_system();
    if (!view || !system) return;
    // The target is a copy, so lifting it does not move the unit.
    platform::math::vector3_t target = view->current_position();
    target.y += look_at_lift;
    (void)system->look_at_position(target.x, target.y, target.z, seconds, 0, nullptr);
}

std::shared_ptr<Runner::node_t> make_look_at_callback(gameid::UNIT_ID key, float seconds) {
    // Only the key is captured, so a waiting callback does not keep the unit alive, and it does
    // nothing if the unit has gone by then.
    return Runner::make_callback([key, seconds] { look_at_unit(key, seconds); });
}

void show_ability(std::int32_t value, Unit::unit_world_i* unit) {
    // The cast turns both a null pointer and a unit of another class into null, so one check
    // covers both.
    auto* view = dynamic_cast<unit_t*>(unit);
    if (!view) return;
    // The viewer needs shared ownership but the caller hands in a raw pointer, so the owner is
    // recovered from the object itself.
    const std::shared_ptr<unit_t> shared = view->shared_from_this_as<unit_t>();
    if (!shared) return;
    // The viewer shows itself for as long as the HUD keeps it.
    (void)UnitViewers->make_ability_viewer(shared, value);
}

std::shared_ptr<Runner::node_t> make_ability_callback(std::int32_t value, std::shared_ptr<Unit::unit_world_i> unit) {
    return Runner::make_callback([value, unit = std::move(unit)] { show_ability(value, unit.get()); });
}

void show_related_unit(const std::vector<std::int32_t>& values, const std::shared_ptr<Unit::unit_world_i>& unit,
                       std::int32_t direction) {
    if (!unit) return;
    for (const std::int32_t value : values) show_ability(value, unit.get());
    // The turn node may be null, in which case only the viewers are shown. Otherwise it is started
    // at once and runs by itself, not as part of the caller's chain.
    if (const Motion::node_ref turn = Motion::make_light_turn_node(direction, unit->weak_puppet())) turn->start();
}

void set_unit_place(gameid::UNIT_ID key, std::int32_t cell_x, std::int32_t cell_y, std::int32_t direction) {
    unit_t* view = find_unit(key);
    if (!view) return;
    // The level is read back from the unit, so only the cell and direction change. This comes
    // before ground_position() is asked for below, and it is done even when the unit has no live
    // puppet.
    view->set_grid_position({cell_x, cell_y, view->height_level.get()}, direction);
    puppet::implement_t* live = puppet::live_of(view->raw_puppet());
    if (!live) return;
    // On the cell's ground: a hovering unit's sway lifts it from there.
    live->set_position(view->ground_position());
    if (live->part()) {
        // The facing is set directly, without a turn animation; a direction of -1 is taken modulo
        // 4 here and gives direction 3.
        live->part()->facing = direction_facing(direction);
        live->part()->reset_turn();
    }
}

std::shared_ptr<Runner::node_t> make_place_callback(gameid::UNIT_ID key, std::int32_t cell_x, std::int32_t cell_y,
                                                    std::int32_t direction) {
    return Runner::make_callback(
        [key, cell_x, cell_y, direction] { set_unit_place(key, cell_x, cell_y, direction); });
}

std::shared_ptr<Runner::node_t> make_voice_callback(std::vector<sound::voice_key_t> voices) {
    // The list is shared between copies of the callback, so clearing it in one copy empties it for
    // the others too. An empty list returns before play_voice is reached.
    auto list = std::make_shared<std::vector<sound::voice_key_t>>(std::move(voices));
    return Runner::make_callback([list] {
        if (list->empty()) return;
        (void)sound::play_voice(*list, 1.0f, 0.0f);
        list->clear();
    });
}

}  // namespace orvik::Battle::View
