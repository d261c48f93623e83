// The battle's set-up: the field the 3D layer loads, the stage's set-up
// commands that place the units, ley-line cells and cameras, the making of
// a battle unit with its view, and the delayed units that wait for a
// script to bring their group in. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "battle/system/bookkeeping.h"
#include "data/stage.h"
#include "olib/layer_3d.h"

namespace orvik::Logic {
class unit_t;
}

namespace orvik::Battle::View {
class unit_t;
}

namespace orvik::Battle {

class system_ex;

// Log lines of the set-up (source battle\btBattle).
inline constexpr int line_field_information_failure = 643;
inline constexpr int line_field_loading_failure = 668;
inline constexpr int line_unit_creation_failure = 1751;

// What a stage command places, kept until the unit is made.
struct stage_unit_t {
    // 0 or less leaves a persistent unit's level.
    std::int32_t level = 0;
    // Starting shares of the two gauges; 1.0 or more leaves a gauge as it is.
    float life_fraction = 1.0f;
    float gauge_fraction = 1.0f;
    // For a human, the human's id.
    gameid::RACE_ID race_id = 0;
    // 0 to 3: north, east, south, west.
    std::int32_t direction = 0;
    std::int32_t cell_x = 0, cell_y = 0;
    // The battle-only id a valet or enemy is given; 0: one is taken.
    gameid::UNIT_ID unit_id = 0;
    std::int32_t kind = 0;
};

// The kinds of stage_unit_t.
inline constexpr std::int32_t stage_human = 0;
inline constexpr std::int32_t stage_valet = 1;
inline constexpr std::int32_t stage_enemy = 2;

// The battle-only effect records played when a delayed unit comes in: an
// enemy's, else a valet's.
inline constexpr std::int32_t enemy_arrival_effect = 0x451;
inline constexpr std::int32_t valet_arrival_effect = 0x450;

// Seconds the core keeps a preloaded model besides the group's own hold.
inline constexpr double preload_keep_seconds = 30.0;

// Loads the field named by the terrain into the 3D layer's new field: the
// "<name>_env.txt" definition (its defaults and a warning when it cannot be
// read) and the "<name>" model of data table 21, whose holder keeps a
// reference. Both paths come from the file-name table, which refuses a name
// that would leave the data folder. False, with the error line, when no
// model was placed.
bool load_field(core::field_work_t& work, std::u16string_view name);

// The unit the record describes, made now (a human already in the battle
// is moved instead), finished by create_unit; empty when nothing was made
// or the unit could not be finished. `round` is the battle's round count.
std::shared_ptr<Logic::unit_t> create_stage_unit(const stage_unit_t& record, std::int32_t round);

// Finishes a new or moved unit: the starting gauges (a human placed with no
// life starts fallen with the fallen condition), then its view (made, or
// moved with it). Without a unit the error line is logged and the answer is
// false.
bool create_unit(Logic::unit_t* unit, const stage_unit_t& record);


// Where a delayed unit of the race comes in: its own cell when a unit may
// stand there, else the first free one behind, ahead, to the one side and
// the other, else the first free cell of the grid ranked by whole units of
// distance from a point set off the cell by its facing (row order among
// equals), else its own cell, not free (the caller then leaves it out).
struct placement_t {
    Info::Terrain::grid_cell_t cell{};
    bool free = false;
};
placement_t place_delayed_unit(const stage_unit_t& record, Info::Terrain::terrain_ref_t terrain,
                               const Info::raceinf_t& race);


// The units the stage holds back by delay group, and the models loaded
// ahead for them.
class delayed_units_t {
public:
    // The new battle-only id; with a group other than 0 the record waits
    // under it and the id is answered, else the unit is made now and its
    // key answered (0 when nothing was made).
    gameid::UNIT_ID add_stage_unit(std::int32_t kind, Info::Stage::position_t cell, Info::DIR_ID direction,
                                   gameid::RACE_ID race, Info::Stage::factors_t fractions, std::int32_t level,
                                   std::int32_t group, std::int32_t round);

    // Brings the group in, in command order: each record whose race has a
    // record is placed, made and faded in over fade_time seconds (none when
    // not above 0) with its arrival effect. A record with no free cell is
    // logged and left out. Then the group's records and preloads go. The
    // keys of the units made.
    std::vector<gameid::UNIT_ID> register_units(std::int32_t group, double fade_time,
                                                Info::Terrain::terrain_ref_t terrain, std::int32_t round);

    // Starts loading the models of the group's units; each holder is kept
    // under the group and in the core's timed keep list.
    void preload(std::int32_t group, core::core_t& core);

    const std::multimap<std::int32_t, stage_unit_t>& waiting() const noexcept { return waiting_; }
    std::size_t preload_count(std::int32_t group) const { return preloads_.count(group); }

private:
    std::multimap<std::int32_t, stage_unit_t> waiting_;
    std::multimap<std::int32_t, std::shared_ptr<void>> preloads_;
};

// The set-up handlers, in the stage's slot order: the placing commands
// place units and ley-line cells, the camera command stores the stage's
// camera records, the roused flag and the events are handled as in battle.
class setup_stage_t final : public Info::Stage::on_stage_i {
public:
    explicit setup_stage_t(system_ex& system) : system_(system) {}

    gameid::UNIT_ID add_human(Info::Stage::position_t position, Info::DIR_ID direction, gameid::RACE_ID race,
                              Info::Stage::factors_t factors, std::int32_t level, std::int32_t group) override;
    gameid::UNIT_ID add_valet(Info::Stage::position_t position, Info::DIR_ID direction, gameid::RACE_ID race,
                              Info::Stage::factors_t factors, std::int32_t level, std::int32_t group) override;
    gameid::UNIT_ID add_enemy(Info::Stage::position_t position, Info::DIR_ID direction, gameid::RACE_ID race,
                              Info::Stage::factors_t factors, std::int32_t level, std::int32_t group) override;
    gameid::UNIT_ID add_reimyaku(Info::Stage::position_t position, gameid::RACE_ID race) override;
    void set_camera(std::int32_t kind, Info::Stage::camera_cell_t cell, Info::Stage::camera_angles_t angles,
                    float hi) override;
    void activate(Info::LOCAL_ID mark, const Info::Stage::mark_resolver& resolver, bool active,
                  std::u16string_view label) override;
    void phase_shift(std::int32_t value) override;

private:
    system_ex& system_;
};


// Runs the stage's commands with the set-up handlers and the battle's
// conditions, then logs "battle view: <n> view units, <m> ley-line views,
// <f> fainting"; nothing without a stage.
void run_stage_setup(system_ex& system);

}  // namespace orvik::Battle
