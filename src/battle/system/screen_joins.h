// What the running battle asks of its screens, which stand above it: the
// screen machine's transitions and first state, the HUD's state of one
// battle, the grid lines, the turn-order viewer, the message bar, the views
// of the ley lines and of the stage's units, and the observed values of a
// unit's view. The battle start-up installs the screens' implementation;
// the null one says so in the log and shows nothing. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "data/game_ids.h"
#include "olib/service.h"
#include "olib/shared_string.h"
#include "ui/bridge.h"

namespace orvik::Logic {
class unit_t;
}  // namespace orvik::Logic

namespace orvik::Battle::View {
class observable_unit_t;
}  // namespace orvik::Battle::View

namespace orvik::Battle {

class system_t;

// What the set-up shows: its view units, ley-line views and fainting units.
struct battle_view_count_t {
    std::int32_t units = 0;
    std::int32_t ley_lines = 0;
    std::int32_t fainting = 0;
};

class screen_joins_t {
public:
    virtual ~screen_joins_t() = default;

    // The battle's screen machine: its transitions when the battle is made,
    // its first state when the battle starts.
    virtual void register_transitions(UI::screen_machine_t& machine) = 0;
    virtual void start_machine(UI::screen_machine_t& machine) = 0;
    // The HUD's state of one battle, cleared at its start and its end: no
    // unit's entries, and the "Karuma" it shows.
    virtual void reset_hud(std::int32_t karma) = 0;
    // The grid lines rebuilt for the battle's field.
    virtual void set_up_grid_lines(system_t& system) = 0;
    // A handle that keeps the turn-order viewer shown; and its preview
    // dropped.
    virtual std::shared_ptr<void> turn_order_viewer() = 0;
    virtual void clear_turn_order_preview() = 0;
    // A line on the message bar, shown while the holder keeps it.
    virtual void post_message(std::shared_ptr<void>& holder, const shared_wstring_t& line) = 0;
    // A ley line's view at its cell's centre, and its colour mode changed
    // (false: the line has no view).
    virtual void show_leyline(std::uint32_t key, float centre_x, float centre_y, std::int32_t kind,
                              std::int32_t level) = 0;
    virtual bool recolour_leyline(std::uint32_t key, std::int32_t mode) = 0;
    // The life the HUD shows of a unit.
    virtual void set_unit_life(gameid::UNIT_ID key, std::int32_t now, std::int32_t maximum) = 0;
    // A stage unit's view, made for it or put on its cell; one placed fallen
    // shows no life.
    virtual void show_stage_unit(Logic::unit_t& unit, bool fallen, std::int32_t life_maximum) = 0;
    // A unit that comes in after the set-up: it fades in over the time (0:
    // at once) and plays its arrival effect (0: none).
    virtual void show_arrival(Logic::unit_t& unit, double fade_time, std::int32_t effect) = 0;
    // Starts loading the model of a puppet of the kind ('M' or 'S'); the
    // handle keeps it loaded.
    virtual std::shared_ptr<void> preload_model(char kind, std::u16string_view name) = 0;
    virtual battle_view_count_t count_views() = 0;
    // The observed values of the unit's view; null while it has none.
    virtual std::shared_ptr<View::observable_unit_t> observed(const Logic::unit_t& unit) = 0;
};

extern service::slot_t<screen_joins_t> ScreenJoins;

}  // namespace orvik::Battle
