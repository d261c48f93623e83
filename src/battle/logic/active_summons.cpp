// Summons (efficacy 7) and calls (efficacy 16): one new battle unit on the
// action's target cell, shown appearing in the action's output.
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "battle/logic/active_computer.h"
#include "battle/logic/appearance_joins.h"
#include "battle/logic/dispatch.h"
#include "battle/logic/hit_tests.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/logic/world.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "data/valet_creation.h"
#include "olib/log_stream.h"
#include "olib/random.h"

namespace orvik::Logic {

namespace {

// The error lines of the summon and the call.
constexpr int line_summon_no_information = 2015;
constexpr int line_summon_no_place = 2021;
constexpr int line_summon_no_valet = 2047;
constexpr int line_summon_no_race = 2061;
constexpr int line_unit_creation_failure = 2080;
constexpr int line_view_creation_failure = 2094;
constexpr int line_call_no_information = 2127;
constexpr int line_call_no_place = 2133;
constexpr int line_call_no_race = 2140;

constexpr const char* no_summon_information = "There is no information to be summoned.";
constexpr const char* no_place = "There is no place to summon.";
constexpr const char* no_call_information = "There is no information to be called.";
constexpr const char* unit_creation_failure = "Logical unit creation failure.";
constexpr const char* view_creation_failure = "View unit creation failure.";

// Valet keys carry this top byte; a debug summon takes a key below the
// limit as a race id.
constexpr std::uint32_t valet_top_byte = 0x35;
constexpr std::uint32_t race_key_limit = 0x1000000;

void error(int line, const char* text) { LOG::write_line(compute_source_path, line, LOG::level_t::error, text); }

// The facing of a summoned enemy: toward the nearest player-side unit, else
// drawn. The generator is the summons' own, seeded once per process.
std::int32_t summon_facing(cell_t at) {
    const player_t* nearest = nullptr;
    double best = 0.0;
    for (player_t* player : player_units()) {
        if (player == nullptr) continue;
        const double dx = static_cast<double>(player->cell().x) - at.x;
        const double dz = static_cast<double>(player->cell().z) - at.z;
        const double d = std::sqrt(dx * dx + dz * dz);
        if (nearest == nullptr || d < best) {
            nearest = player;
            best = d;
        }
    }
    if (nearest != nullptr && nearest->cell() != at) {
        // North (0, -1) is 0, east (1, 0) a quarter turn.
        const double dx = static_cast<double>(nearest->cell().x) - at.x;
        const double dz = static_cast<double>(nearest->cell().z) - at.z;
        const double quarters = std::atan2(dx, -dz) / (std::numbers::pi / 2.0);
        if (std::isfinite(quarters)) {
            const auto turn = static_cast<std::int32_t>(std::nearbyint(quarters));
            return ((turn % 4) + 4) % 4;
        }
    }
    static random_t engine;
    return static_cast<std::int32_t>(engine.next() % 4u);
}

std::int32_t current_round() {
    const world_t* world = current_world();
    return world != nullptr ? world->round_count() : 0;
}

}  // namespace

void active_computer_t::compute_summon(std::int32_t step) {
    // A forecast brings nobody in: the preview puts back only gauges, cells
    // and facing.
    if (forecast_active()) return;
    const summon_choice_t* info = input->summon_choice();
    if (info == nullptr || info->unit_key == 0) {
        error(line_summon_no_information, no_summon_information);
        return;
    }
    const cell_t at = input->target();
    if (cell_index_find(at) != nullptr) {
        error(line_summon_no_place, no_place);
        return;
    }

    std::shared_ptr<Logic::unit_t> unit;
    if (acting->unit->side_flags() != 0) {
        const auto key = static_cast<std::uint32_t>(info->unit_key);
        std::shared_ptr<Data::valet_t> valet;
        if ((key >> 24) == valet_top_byte) valet = Data::find_valet(info->unit_key);
        std::shared_ptr<Data::valet_t> temporary;
        if (!valet && AppearanceJoins->debug_mode()) {
            temporary = Data::create_valet(key < race_key_limit ? static_cast<gameid::RACE_ID>(key) : 0);
            valet = temporary;
        }
        if (!valet) {
            error(line_summon_no_valet, no_summon_information);
            return;
        }
        valet_init_t init;
        init.key = next_battle_unit_key();
        init.persistent = valet;
        init.race = valet->race;
        init.cell = at;
        init.facing = acting->unit->facing();
        init.round = current_round();
        init.master = acting->shared;
        init.creator = temporary;
        unit = pre_shared::make_shared<valet_t>(init);
    } else {
        const auto race = static_cast<gameid::RACE_ID>(info->unit_key);
        if (Info::find_raceinf(race) == nullptr) {
            error(line_summon_no_race, no_summon_information);
            return;
        }
        enemy_init_t init = make_enemy_init(race, static_cast<std::int32_t>(info->enemy_parameter), at,
                                            summon_facing(at), info->mode);
        init.round = current_round();
        init.life_rate = info->life_rate;
        unit = pre_shared::make_shared<enemy_t>(init);
    }
    if (!unit) {
        error(line_unit_creation_failure, unit_creation_failure);
        return;
    }
    (void)finish_appearance(unit, info->mode, step);
}

void active_computer_t::compute_call(std::int32_t step, std::uint8_t& pending) {
    if (pending == 0) return;
    pending = 0;
    if (forecast_active()) return;
    const summon_choice_t* info = input->summon_choice();
    if (info == nullptr || info->unit_key == 0) {
        error(line_call_no_information, no_call_information);
        return;
    }
    const cell_t at = input->target();
    if (cell_index_find(at) != nullptr) {
        error(line_call_no_place, no_place);
        return;
    }
    const auto race = static_cast<gameid::RACE_ID>(info->unit_key);
    if (Info::find_raceinf(race) == nullptr) {
        error(line_call_no_race, no_summon_information);
        return;
    }
    // The second gauge the race had when its last enemy left the field.
    const float second_rate = remembered_ratio(race);
    enemy_init_t init = make_enemy_init(race, static_cast<std::int32_t>(info->enemy_parameter), at,
                                        acting->unit->facing(), info->mode);
    init.round = current_round();
    init.life_rate = 0.0f;
    std::shared_ptr<Logic::unit_t> unit = pre_shared::make_shared<enemy_t>(init);
    if (unit) {
        const std::array<float, 4>& status = unit->status();
        // Written so that a rate that is not a number gives the floor.
        const float life = info->life_rate * status[0];
        const float second = second_rate * status[1];
        unit->set_life(life > 1.0f ? life : 1.0f);
        unit->set_second_gauge(second > 0.0f ? second : 0.0f);
    }
    (void)finish_appearance(unit, info->mode, step);
}

bool active_computer_t::finish_appearance(const std::shared_ptr<Logic::unit_t>& unit, std::int32_t creation_mode,
                                          std::int32_t step_now) {
    if (!unit) {
        error(line_unit_creation_failure, unit_creation_failure);
        return false;
    }
    if (!AppearanceJoins->make_view(*unit, creation_mode == 1 ? 1 : 0)) {
        // The field is as it was: the unit leaves its container and the
        // registries again.
        (void)unit->suicide();
        error(line_view_creation_failure, view_creation_failure);
        return false;
    }
    action_flags[0] |= 0x1u;
    ActiveWork::unit_t& work = *work_of(*unit);
    work.result = ActiveOutput::unit_t::hit;
    work.appeared = 1;
    work.step = step_now;
    if (input->has_watched_unit() && !input->watched_unit().completed()) (void)input->watched_unit().notify(unit);
    claim_ley_lines(acting->unit->team(), input->target());
    // A new unit starts its turn timer empty, as every unit of the stage.
    unit->charge = 0.0;
    return true;
}

}  // namespace orvik::Logic
