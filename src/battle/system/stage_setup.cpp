/*
 * Loads a battle's field and turns the records of its stage into units on the grid. The stage runs
 * against handlers that pass each unit request to the system; a request of group 0 is carried out
 * at once, while others wait until their group is registered. Both ways end in create_stage_unit,
 * which builds the logical unit, and create_unit, which sets its starting gauges and then shows
 * it. Waiting units first get a free cell, and their models can be preloaded in the meantime.
 */
#include "battle/system/stage_setup.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "battle/logic/gauge_changes.h"
#include "battle/logic/reimyaku.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/effect_playback.h"
#include "battle/system/screen_joins.h"
#include "battle/system/stage_triggers.h"
#include "battle/system/system_ex.h"
#include "data/battle_texts.h"
#include "data/skill_records.h"
#include "data/terrain.h"
#include "data/unit.h"
#include "data/unit_levels.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "data/walk_range.h"
#include "files/file_names.h"
#include "graphics/field_view.h"
#include "graphics/model.h"
#include "olib/battle_entry.h"
#include "olib/log_stream.h"
#include "olib/pre_shared.h"
#include "olib/rounding.h"
#include "olib/unbuilt.h"
#include "olib/update_v2.h"
#include "platform/format.h"
#include "platform/text.h"

namespace orvik::Battle {

namespace {

using grid_cell_t = Info::Terrain::grid_cell_t;

// The row of the data file-name table that names the fields: the model
// "mesh\map\<name>.x" and, as a name with its own extension, the
// definition text beside it.
constexpr std::int32_t field_file_row = 21;
// The battle texts' group of names by race.
constexpr std::int32_t race_name_group = 2;

// The path of a name through the field row: empty when the table refuses
// the name (it would leave the data folder); the table logs why.
std::u16string field_path(const std::u16string& name) {
    const char16_t* path = CreateFileName(DataFileNames, field_file_row, name.c_str());
    return path ? std::u16string(path) : std::u16string();
}

// The fraction of a maximum a gauge starts with: half to even, not above
// the maximum rounded down and not below 1.
float starting_gauge(float maximum, float fraction) {
    // A maximum of 5 at 0.5 gives 2.5, which rounds to the even 2. A maximum of 80 at 0.25 gives
    // 20. A fraction of 0 or less ends at 1, because the lower limit is applied last.
    const float value = round_half_even(maximum * fraction);
    return std::max(std::min(value, std::floor(maximum)), 1.0f);
}

// The race's name from the battle texts, narrow; empty without one.
std::string race_name(gameid::RACE_ID race) {
    const text_holder_t* name = Info::find_bt_text(race_name_group, race);
    return name ? std::string(name->text().view()) : std::string();
}

// The arrival effect of a unit by its creation flags; 0 for none.
std::int32_t arrival_effect(std::uint32_t flags) {
    // The enemy bits are tested first, so they win if the valet flag is set as well.
    if (flags & 0xFF00u) return enemy_arrival_effect;
    if (flags & Logic::unit_flags::valet) return valet_arrival_effect;
    return 0;
}

const unbuilt::piece_t articulated_models_piece("preloading the models of articulated actors");

// Starts loading the model an actor record names, as a puppet would load
// it; the holder keeps it loaded (an object already loaded is shared by
// the next puppet that asks). Null for a kind that loads no file here.
std::shared_ptr<void> preload_actor_model(const Info::actorinf_t& actor) {
    // The mask keeps the argument within 0 to 255, the range toupper requires besides EOF; a
    // lower-case kind is accepted too.
    const char kind = static_cast<char>(std::toupper(actor.kind & 0xFF));
    if (kind != 'M' && kind != 'S') {
        articulated_models_piece.reach();
        return nullptr;
    }
    const std::u16string name = platform::text::utf8_to_utf16(actor.model_name());
    return ScreenJoins->preload_model(kind, name);
}

// A null unit gives key 0, which is how a failed creation reaches the caller.
gameid::UNIT_ID key_of(const std::shared_ptr<Logic::unit_t>& unit) { return unit ? unit->key() : 0; }

}  // namespace

// --- the field -----------------------------------------------------------

bool load_field(core::field_work_t& work, std::u16string_view name) {
    // A view need not end in a zero, but the formatter and the file table take C strings, so the
    // name is copied first.
    const std::u16string own(name);
    const std::u16string definition_name = platform::format(std::u16string_view(u"%s_env.txt"), own.c_str());
    const graphics::field_load_t loaded = graphics::LoadFieldInto(work, field_path(definition_name), field_path(own));
    // A definition that can't be read is only a warning and loading goes on; without a model the
    // function returns false and adds nothing to the work's list.
    if (!loaded.definition_read) {
        LOG::write_line(source_path, line_field_information_failure, LOG::level_t::warning,
                        u"field information loading failure \"" + definition_name + u"\"");
    }
    if (!loaded.model) {
        LOG::write_line(source_path, line_field_loading_failure, LOG::level_t::error,
                        u"field loading failure \"" + own + u"\"");
        return false;
    }
    // The layer releases its field objects when it replaces the field.
    loaded.model->AddRef();
    // This entry goes with the reference added just above; without it the layer's later release
    // would have no matching count.
    work.models.push_back(loaded.model);
    return true;
}

// --- units ---------------------------------------------------------------

std::shared_ptr<Logic::unit_t> create_stage_unit(const stage_unit_t& record, std::int32_t round) {
    const grid_cell_t cell{record.cell_x, record.cell_y};
    std::shared_ptr<Logic::unit_t> unit;
    switch (record.kind) {
        case stage_human: {
            const std::shared_ptr<Data::human_t> persistent = Data::find_human(record.race_id);
            // The level is set on the persistent human before a battle unit is built from it. A
            // level of 0 or less leaves the present one unchanged.
            if (record.level > 0 && persistent) (void)Data::set_level(*persistent, record.level);
            // A human already in the battle is moved and turned instead of being made twice; the
            // round is not applied to it. If neither a battle unit nor a persistent human exists,
            // the unit stays null and create_unit reports the failure.
            if (Logic::human_t* existing = Logic::find_human_by_race(record.race_id)) {
                existing->set_position(cell, record.direction);
                unit = existing->shared_unit();
            } else if (persistent) {
                Logic::human_init_t init;
                init.persistent = persistent;
                // A human's key is its race id, whatever unit id the record carries; valets and
                // enemies use the record's id, or a new one when it is 0.
                init.key = record.race_id;
                init.race = record.race_id;
                init.cell = cell;
                init.facing = record.direction;
                init.round = round;
                unit = pre_shared::make_shared<Logic::human_t>(init);
            }
            break;
        }
        case stage_valet: {
            const gameid::UNIT_ID id = record.unit_id != 0 ? record.unit_id : next_battle_unit_id();
            for (const std::shared_ptr<Data::valet_t>& persistent : Data::valets_of_race(record.race_id)) {
                // Persistent valets that the lookup already finds are passed over, and the first
                // one left is used. The break below limits a record to one unit; with no valet
                // left the unit stays null.
                if (Logic::find_valet_by_key(static_cast<std::int32_t>(persistent->valet_id))) continue;
                if (record.level > 0) (void)Data::set_level(*persistent, record.level);
                Logic::valet_init_t init;
                init.persistent = persistent;
                init.key = id;
                init.race = record.race_id;
                init.cell = cell;
                init.facing = record.direction;
                init.round = round;
                init.life_ratio = persistent->for_battle().factor_1;
                init.second_ratio = persistent->for_battle().factor_2;
                unit = pre_shared::make_shared<Logic::valet_t>(init);
                break;
            }
            break;
        }
        case stage_enemy: {
            const gameid::UNIT_ID id = record.unit_id != 0 ? record.unit_id : next_battle_unit_id();
            // An enemy has no persistent unit behind it, so race and level go straight into its
            // initial values. The round is filled in separately before the unit is made.
            Logic::enemy_init_t init = Logic::make_enemy_init(record.race_id, record.level, cell, record.direction, 0, id);
            init.round = round;
            unit = pre_shared::make_shared<Logic::enemy_t>(init);
            break;
        }
        default:
            break;
    }
    // Null is the one case create_unit refuses, so an unknown kind and a missing human or valet
    // all end here with a logged error.
    if (!create_unit(unit.get(), record)) return nullptr;
    return unit;
}

bool create_unit(Logic::unit_t* unit, const stage_unit_t& record) {
    if (!unit) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", static_cast<std::uint32_t>(record.race_id));
        LOG::write_line(source_path, line_unit_creation_failure, LOG::level_t::error,
                        std::string("Logical unit creation failure. #") + hex + " : " + race_name(record.race_id));
        return false;
    }

    bool started_down = false;
    const float life_maximum = unit->status()[0];
    // Only a human can start fallen. An enemy or valet with a life fraction of 0 takes the next
    // branch and starts with 1 life. A fraction of 1 or more enters neither branch and leaves the
    // life as the unit was made.
    if (record.life_fraction <= 0.0f && (unit->flags() & Logic::unit_flags::human)) {
        started_down = true;
        unit->set_life(0.0f);
        ScreenJoins->set_unit_life(unit->key(), 0, static_cast<std::int32_t>(life_maximum));
        // The fallen condition is added only if its record exists; life 0 and the fallen view
        // apply either way.
        if (const Info::conditioninf_t* fallen = Info::find_conditioninf(Logic::fallen_condition))
            (void)unit->add_condition(fallen, fallen->duration[0][1], true);
    } else if (record.life_fraction < 1.0f) {
        unit->set_life(starting_gauge(life_maximum, record.life_fraction));
        ScreenJoins->set_unit_life(unit->key(), static_cast<std::int32_t>(unit->life()),
                                   static_cast<std::int32_t>(life_maximum));
    }
    // The second gauge has no fallen case: a fraction of 0 gives 1, for humans too.
    if (record.gauge_fraction < 1.0f)
        unit->set_second_gauge(starting_gauge(unit->status()[1], record.gauge_fraction));

    // The view comes last, after life and conditions have their starting values, and is told
    // separately that the unit is down.
    ScreenJoins->show_stage_unit(*unit, started_down, static_cast<std::int32_t>(life_maximum));
    return true;
}

// --- delayed units ------------------------------------------------------

placement_t place_delayed_unit(const stage_unit_t& record, Info::Terrain::terrain_ref_t terrain,
                               const Info::raceinf_t& race) {
    const grid_cell_t own{record.cell_x, record.cell_y};
    // One test serves all three searches below: the own cell, its four neighbours, then the whole
    // grid. The race takes part in it, so a cell free for one race may be refused to another.
    const auto placeable = [&](const grid_cell_t& cell) { return Info::Range::can_stand_on(terrain, race, cell); };
    if (placeable(own)) return {own, true};

    // Behind, ahead, one side, the other.
    for (const std::int32_t turn : {2, 0, -1, 1}) {
        const grid_cell_t step = Info::direction_step(record.direction + turn);
        const grid_cell_t next{own.x + step.x, own.z + step.z};
        if (placeable(next)) return {next, true};
    }

    // The grid by the distance from a point a little in front of the unit,
    // whole units times 100, row order among equals.
    static constexpr std::int32_t offsets[4][2] = {{-125, -500}, {500, -125}, {125, 500}, {-500, 125}};
    // The mask keeps the index within 0 to 3, so direction 5 uses row 1.
    const auto& offset = offsets[static_cast<std::size_t>(record.direction & 3)];
    // The offsets are thousandths of a cell and are subtracted from the cell's centre. Direction 0
    // at cell (4, 6) gives the point (4.5 + 0.125, 6.5 + 0.5), which is (4.625, 7.0).
    const double px = record.cell_x + 0.5 - offset[0] / 1000.0;
    const double py = record.cell_y + 0.5 - offset[1] / 1000.0;
    struct ranked_t {
        std::int64_t key;
        grid_cell_t cell;
    };
    std::vector<ranked_t> ranked;
    // The lower limit of 0 matters because a negative product cast to an unsigned size would ask
    // for a huge reservation.
    ranked.reserve(static_cast<std::size_t>(std::max(0, terrain->width * terrain->height)));
    for (std::int32_t y = 0; y < terrain->height; ++y) {
        for (std::int32_t x = 0; x < terrain->width; ++x) {
            const double distance = std::hypot(x + 0.5 - px, y + 0.5 - py);
            // The cast cuts the distance before the multiplication, so cells at 1.01 and 1.23 both
            // get key 100 and tie.
            ranked.push_back({static_cast<std::int64_t>(distance) * 100, grid_cell_t{x, y}});
        }
    }
    // Ties are common with such coarse keys. The stable sort keeps them in the order they were
    // added, by rows and then columns, so the same field gives the same cell again.
    std::stable_sort(ranked.begin(), ranked.end(), [](const ranked_t& a, const ranked_t& b) { return a.key < b.key; });
    for (const ranked_t& r : ranked)
        if (placeable(r.cell)) return {r.cell, true};
    // The own cell comes back here although it is not free; callers must test the flag before
    // using it.
    return {own, false};
}

gameid::UNIT_ID delayed_units_t::add_stage_unit(std::int32_t kind, Info::Stage::position_t cell,
                                                Info::DIR_ID direction, gameid::RACE_ID race,
                                                Info::Stage::factors_t fractions, std::int32_t level,
                                                std::int32_t group, std::int32_t round) {
    stage_unit_t record;
    record.level = level;
    record.life_fraction = fractions.first;
    record.gauge_fraction = fractions.second;
    record.race_id = race;
    record.direction = direction;
    record.cell_x = cell.x;
    record.cell_y = cell.y;
    // The id is drawn even for a unit that only waits, so the script has one to hold before the
    // unit exists. The record keeps it, and a valet or enemy is later made under it.
    record.unit_id = next_battle_unit_id();
    record.kind = kind;
    // The round is not stored with a waiting record; register_units supplies the round of the
    // actual arrival.
    if (group != 0) {
        waiting_.emplace(group, record);
        return record.unit_id;
    }
    return key_of(create_stage_unit(record, round));
}

std::vector<gameid::UNIT_ID> delayed_units_t::register_units(std::int32_t group, double fade_time,
                                                             Info::Terrain::terrain_ref_t terrain,
                                                             std::int32_t round) {
    std::vector<gameid::UNIT_ID> made;
    const auto [first, last] = waiting_.equal_range(group);
    // The records are copied out first: making a unit may run code that
    // asks for more units.
    std::vector<stage_unit_t> records;
    for (auto it = first; it != last; ++it) records.push_back(it->second);
    // Erasing before any unit is made means that records added to this group during the loop below
    // stay waiting for a later call instead of being wiped out.
    waiting_.erase(group);

    // Each record is placed just before its unit is made, so the search sees the field as the
    // group's earlier arrivals left it.
    for (stage_unit_t record : records) {
        const Info::raceinf_t* race = Info::find_raceinf(record.race_id);
        // Skipped records have already left the waiting list, so they are not tried again; the
        // result can hold fewer ids than the group had records.
        if (!race) continue;
        const placement_t placed = place_delayed_unit(record, terrain, *race);
        if (!placed.free) {
            // Never stacked on a held cell: the unit stays out.
            DebugPrintf("register_units: no free cell for the delayed unit #%x at (%d, %d); it stays out.",
                        static_cast<std::uint32_t>(record.race_id), record.cell_x, record.cell_y);
            continue;
        }
        // create_stage_unit reads the cell from the record, so the chosen one must be written back
        // first; z of the grid cell is y of the record.
        record.cell_x = placed.cell.x;
        record.cell_y = placed.cell.z;
        const std::shared_ptr<Logic::unit_t> unit = create_stage_unit(record, round);
        if (!unit) continue;
        made.push_back(unit->key());

        // The unit's view was already made inside create_stage_unit, so the arrival has something
        // to fade in.
        ScreenJoins->show_arrival(*unit, fade_time, arrival_effect(unit->flags()));
    }
    // The handles go only after the units are made, so the models stay loaded while the new views
    // ask for them.
    preloads_.erase(group);
    return made;
}

void delayed_units_t::preload(std::int32_t group, core::core_t& core) {
    // The records are only read here and go on waiting. A group without records preloads nothing.
    const auto [first, last] = waiting_.equal_range(group);
    for (auto it = first; it != last; ++it) {
        // The default actor stands in for a race without one, as for its view.
        const Info::actorinf_t* actor = Info::find_actorinf_or_default(it->second.race_id);
        if (!actor) continue;
        std::shared_ptr<void> holder = preload_actor_model(*actor);
        if (!holder) continue;
        // The core gets the handle before the move on the next line empties it. The model is thus
        // kept by two holders: the core for a fixed time, and the group's entry until the group is
        // registered.
        core.keep_for(preload_keep_seconds, holder);
        preloads_.emplace(group, std::move(holder));
    }
}

// --- the set-up handlers ---------------------------------------------------

gameid::UNIT_ID setup_stage_t::add_human(Info::Stage::position_t position, Info::DIR_ID direction,
                                         gameid::RACE_ID race, Info::Stage::factors_t factors, std::int32_t level,
                                         std::int32_t group) {
    // The three handlers for humans, valets and enemies differ only in the kind they pass, which
    // selects the branch in create_stage_unit.
    return system_.add_stage_unit(stage_human, position, direction, race, factors, level, group);
}

gameid::UNIT_ID setup_stage_t::add_valet(Info::Stage::position_t position, Info::DIR_ID direction,
                                         gameid::RACE_ID race, Info::Stage::factors_t factors, std::int32_t level,
                                         std::int32_t group) {
    return system_.add_stage_unit(stage_valet, position, direction, race, factors, level, group);
}

gameid::UNIT_ID setup_stage_t::add_enemy(Info::Stage::position_t position, Info::DIR_ID direction,
                                         gameid::RACE_ID race, Info::Stage::factors_t factors, std::int32_t level,
                                         std::int32_t group) {
    return system_.add_stage_unit(stage_enemy, position, direction, race, factors, level, group);
}

gameid::UNIT_ID setup_stage_t::add_reimyaku(Info::Stage::position_t position, gameid::RACE_ID race) {
    // Ley lines bypass the stage-unit records: they have no level, fractions or group, so they
    // can't be delayed.
    return create_reimyaku(cell_t{position.x, position.y}, static_cast<std::uint32_t>(race));
}

void setup_stage_t::set_camera(std::int32_t kind, Info::Stage::camera_cell_t cell,
                               Info::Stage::camera_angles_t angles, float hi) {
    system_.set_stage_camera(kind, cell, angles, hi);
}

void setup_stage_t::activate(Info::LOCAL_ID mark, const Info::Stage::mark_resolver& resolver, bool active,
                             std::u16string_view) {
    set_enemy_roused(mark, resolver, active);
}

// The value is recorded as an event in the same bookkeeping that the stage's conditions are built
// on in run_stage_setup.
void setup_stage_t::phase_shift(std::int32_t value) { system_.bookkeeping().add_event(value); }

void run_stage_setup(system_ex& system) {
    const std::shared_ptr<Info::Stage::stageinf_t>& stage = system.stage();
    // Without a stage nothing is set up and no counts are logged.
    if (!stage) return;
    setup_stage_t handlers(system);
    stage_conditions_t conditions(system.bookkeeping());
    (void)stage->run(handlers, conditions, stage_trigger_label);
    // Counted after the run, so the log line covers the views the handlers made; units still
    // waiting in a group have none yet.
    const battle_view_count_t shown = ScreenJoins->count_views();
    DebugPrintf("battle view: %d view units, %d ley-line views, %d fainting", shown.units, shown.ley_lines,
                shown.fainting);
}

}  // namespace orvik::Battle
