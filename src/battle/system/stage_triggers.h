// The stage's commands while the battle runs: the turn boundaries run the
// stage's pending blocks with the in-battle handlers, which refuse what may
// only happen at set-up (placing units, ley lines, the camera) and carry
// out the rest (rousing an enemy, adding an event). The conditions that
// gate the blocks are answered the same way at set-up and in battle.
// Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "battle/system/bookkeeping.h"
#include "data/stage.h"

namespace orvik::Battle {

// The context text the stage's runs are given.
inline constexpr std::u16string_view stage_trigger_label = u"initialize.";

// Log lines of the in-battle refusals (source battle\btBattle).
inline constexpr int line_no_humans_in_battle = 829;
inline constexpr int line_no_valets_in_battle = 830;
inline constexpr int line_no_enemies_in_battle = 831;
inline constexpr int line_no_reimyaku_in_battle = 832;
inline constexpr int line_no_camera_in_battle = 836;

// The battle's answers to the stage's conditions, given the round counter
// of the bookkeeping:
//   reached_round(n)      the round counter is at least n;
//   reached_turn(n, id)   the battle unit of the id exists and its own turn
//                         count is at least n;
//   enemies_at_most(n)    n is at least the number of live enemy units;
//   is_dead(id)           the battle unit of the id exists (the unit-present
//                         condition, kept as the battle answers it).
class stage_conditions_t final : public Info::Stage::conditional_i {
public:
    explicit stage_conditions_t(const bookkeeping_t& books) : books_(books) {}

    bool reached_round(std::int32_t round) override;
    bool reached_turn(std::int32_t turn, gameid::UNIT_ID unit) override;
    bool enemies_at_most(std::int32_t count) override;
    bool is_dead(gameid::UNIT_ID unit) override;

private:
    const bookkeeping_t& books_;
};

// The stage's set-enemy-roused command, at set-up and in battle: the mark's
// unit, when it is an enemy, takes the flag when its own differs.
void set_enemy_roused(Info::LOCAL_ID mark, const Info::Stage::mark_resolver& resolver, bool roused);

// The in-battle handlers, in the stage's slot order. The placing commands
// and the camera log their refusal and make nothing (answer 0); the roused
// flag and the events are handled as at set-up.
class in_battle_stage_t final : public Info::Stage::on_stage_i {
public:
    explicit in_battle_stage_t(bookkeeping_t& books) : books_(books) {}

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
    // The add-event command.
    void phase_shift(std::int32_t value) override;

private:
    bookkeeping_t& books_;
};

// Runs the stage's pending blocks with the in-battle handlers and the
// conditions; nothing without a stage.
void run_stage_triggers(Info::Stage::stageinf_i* stage, bookkeeping_t& books);

// The set-up's add-ley-line command: makes the ley line of the kind at the
// cell under a new battle-only id and returns the id; 0 for the
// no-ley-line kind (nothing made, nothing logged) and on failure (logged).
gameid::UNIT_ID create_reimyaku(cell_t cell, std::uint32_t kind);

}  // namespace orvik::Battle
