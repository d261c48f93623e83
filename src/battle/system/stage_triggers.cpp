/*
 * Answers the conditions that gate the stage's blocks, and carries out or refuses the commands
 * those blocks give during battle. run_stage_triggers builds handlers and conditions over the same
 * bookkeeping and hands both to the stage, so an event added by a block lands in the books whose
 * round counter the conditions read. Units are looked up by id on each call and no unit pointer is
 * kept. create_reimyaku works apart from that run, making the ley cell first and then its view
 * under the same key.
 */
#include "battle/system/stage_triggers.h"

#include "battle/logic/reimyaku.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/screen_joins.h"
#include "olib/battle_entry.h"
#include "olib/log_stream.h"

namespace orvik::Battle {
namespace {

gameid::UNIT_ID refuse(int line, const char* text) {
    LOG::write_line(source_path, line, LOG::level_t::error, text);
    return 0;
}

// The reason the roused flag changed, handed along to the enemy.
constexpr const char* stage_rouse_reason = "initialize.";

}  // namespace

bool stage_conditions_t::reached_round(std::int32_t round) { return books_.round_count() >= round; }

// An unknown unit answers false even for a turn of 0. With turn 3, a unit whose count is 2 fails,
// and one at 3 or 5 passes.
bool stage_conditions_t::reached_turn(std::int32_t turn, gameid::UNIT_ID unit) {
    const Logic::unit_t* found = Logic::find_unit(unit);
    return found && found->turn_count >= turn;
}

// A count of 2 holds with two, one or no enemies counted, and fails with three.
bool stage_conditions_t::enemies_at_most(std::int32_t count) { return count >= Logic::count_enemies(); }

bool stage_conditions_t::is_dead(gameid::UNIT_ID unit) { return Logic::find_unit(unit) != nullptr; }

void set_enemy_roused(Info::LOCAL_ID mark, const Info::Stage::mark_resolver& resolver, bool roused) {
    if (!resolver) return;
    // The cast gives null both for a missing unit and for one that is not an enemy, so the single
    // test below covers both.
    auto* enemy = dynamic_cast<Logic::enemy_t*>(Logic::find_unit(resolver(mark)));
    const std::uint8_t flag = roused ? 1 : 0;
    // Comparing first keeps a repeated command from calling rouse again on an enemy already in
    // that state.
    if (enemy && enemy->roused != flag) enemy->rouse(flag, false, stage_rouse_reason);
}

gameid::UNIT_ID in_battle_stage_t::add_human(Info::Stage::position_t, Info::DIR_ID, gameid::RACE_ID,
                                             Info::Stage::factors_t, std::int32_t, std::int32_t) {
    return refuse(line_no_humans_in_battle, "Can't add humans along the way.");
}

gameid::UNIT_ID in_battle_stage_t::add_valet(Info::Stage::position_t, Info::DIR_ID, gameid::RACE_ID,
                                             Info::Stage::factors_t, std::int32_t, std::int32_t) {
    return refuse(line_no_valets_in_battle, "Can't add valets along the way.");
}

gameid::UNIT_ID in_battle_stage_t::add_enemy(Info::Stage::position_t, Info::DIR_ID, gameid::RACE_ID,
                                             Info::Stage::factors_t, std::int32_t, std::int32_t) {
    return refuse(line_no_enemies_in_battle, "Can't add enemies along the way.");
}

gameid::UNIT_ID in_battle_stage_t::add_reimyaku(Info::Stage::position_t, gameid::RACE_ID) {
    return refuse(line_no_reimyaku_in_battle, "Can't add reimyakus along the way.");
}

void in_battle_stage_t::set_camera(std::int32_t, Info::Stage::camera_cell_t, Info::Stage::camera_angles_t, float) {
    refuse(line_no_camera_in_battle, "Can't change the position of the camera along the way.");
}

void in_battle_stage_t::activate(Info::LOCAL_ID mark, const Info::Stage::mark_resolver& resolver, bool active,
                                 std::u16string_view) {
    set_enemy_roused(mark, resolver, active);
}

void in_battle_stage_t::phase_shift(std::int32_t value) { books_.add_event(value); }

void run_stage_triggers(Info::Stage::stageinf_i* stage, bookkeeping_t& books) {
    if (!stage) return;
    in_battle_stage_t handlers(books);
    stage_conditions_t conditions(books);
    (void)stage->run(handlers, conditions, stage_trigger_label);
}

gameid::UNIT_ID create_reimyaku(cell_t cell, std::uint32_t kind) {
    // Tested before an id is drawn, so this kind uses up no number.
    if (kind == Logic::no_ley_kind) return 0;
    const gameid::UNIT_ID key = next_battle_unit_id();
    const Logic::ley_cell_t made =
        Logic::make_ley_cell(Info::Terrain::grid_cell_t{cell.x, cell.y}, kind, static_cast<std::uint32_t>(key));
    if (!made.object) return 0;
    // The view attaches itself to the battle's suicider container.
    ScreenJoins->show_leyline(made.key, made.centre_x, made.centre_y, made.view_kind, made.object->level());
    return static_cast<gameid::UNIT_ID>(made.key);
}

}  // namespace orvik::Battle
