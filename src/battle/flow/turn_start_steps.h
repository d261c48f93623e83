// Steps of a turn start that stand on their own: the stage's pending script
// call, the ley-line cells under the acting unit, and the enemies that pop
// up on the ley-line cells the enemies hold. The turn-start state calls
// them in its order; each answers whether it started something (a pushed
// state or an effect) so that the state can yield.
//
// Pop-up enemies take two round starts: a round start marks some of the
// enemies' ley-line cells (choose_popup_cells), and the next round start
// spawns an enemy on each marked cell (spawn_popup_enemy runs before the
// marking, so a cell marked now never spawns in the same round start).
//
// Main thread only; the two generators of the pop-up steps are
// process-wide and unguarded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "battle/logic/logic_types.h"
#include "data/grid_cell.h"
#include "data/stage.h"
#include "data/terrain.h"

namespace orvik::UI {
class base_ui_state_t;
}  // namespace orvik::UI

namespace orvik::Logic {
class reimyaku_t;
}  // namespace orvik::Logic

namespace orvik::Battle {

class system_t;

// --- the stage's pending script call -------------------------------------------
// When the stage has a script call waiting, takes it and pushes event 113
// over the state with {device -1, (its module as the argument text, its
// name as the label)}; true when it pushed.
bool call_pending_stage_script(UI::base_ui_state_t& state, system_t& system);
// The same with the call already taken (none: nothing is pushed).
bool push_stage_script_call(UI::base_ui_state_t& state, const std::optional<Info::Stage::script_call_entry_t>& call);

// --- ley-line cells under the acting unit -----------------------------------------
// The ley-line cells that acted on a unit at its turn start, with what each
// did, for the presentation to play in one go.
struct leyline_triggers_t {
    struct entry_t {
        std::uint32_t cell_key = 0;
        std::int32_t effect = 0;  // the logic's effect of the cell on the unit
    };
    Logic::unit_t* unit = nullptr;
    std::vector<entry_t> entries;
};

// What the turn start needs of the battle logic and the presentation for
// the ley-line cells. The installed one answers; the null one says "Not
// built yet" in the log once and does nothing.
class leyline_services_i {
public:
    virtual ~leyline_services_i() = default;
    // Lets the cell act on the unit standing in it; records the cell and its
    // effect in the collector and answers true when it acted.
    virtual bool trigger_leyline_cell(leyline_triggers_t& collector, Logic::reimyaku_t& cell,
                                      Logic::unit_t& unit) = 0;
    // Plays the effects of the cells that acted.
    virtual void play_leyline_triggers(const leyline_triggers_t& triggers) = 0;
    // Shows or hides the pop-up marker of the cell's view.
    virtual void show_popup_marker(Logic::reimyaku_t& cell, bool shown) = 0;
};

leyline_services_i& leyline_services();
// Installs the implementation; null puts the null one back.
void install_leyline_services(std::shared_ptr<leyline_services_i> services);

// The side state of a unit: 2 for a unit whose enemy flag is 1, else 1.
std::int32_t side_state_of(const Logic::unit_t& unit);

// Each ley-line cell in another state than the unit's side walks its cells
// row by row; where the unit stands registered, the cell may act on it
// (then the next cell). When any acted, the collected effects are played
// and the answer is true.
bool trigger_under_objects(Logic::unit_t& unit);

// --- pop-up enemies ----------------------------------------------------------------
// What the pop-up steps use of the running battle.
class popup_host_i {
public:
    virtual ~popup_host_i() = default;
    // How many cells to mark this round (the stage's pop-up pacing).
    virtual std::int32_t check_popup() = 0;
    // Remembers this round as the last pop-up round.
    virtual std::int32_t mark_popup() = 0;
    // The next enemy the stage offers; race 0 none.
    virtual Info::Stage::pop_entry_t stage_pick() = 0;
    // The terrain kind of a cell (none outside the grid).
    virtual Info::Terrain::TERRAIN_ID terrain_at(Info::Terrain::grid_cell_t cell) const = 0;
};

// The running battle as the pop-up steps' host.
class system_popup_host_t final : public popup_host_i {
public:
    explicit system_popup_host_t(system_t& system) : system_(system) {}
    std::int32_t check_popup() override;
    std::int32_t mark_popup() override;
    Info::Stage::pop_entry_t stage_pick() override;
    Info::Terrain::TERRAIN_ID terrain_at(Info::Terrain::grid_cell_t cell) const override;

private:
    system_t& system_;
};

// The skill through which the first enemy summons a pop-up enemy.
inline constexpr gameid::SKILL_ID popup_summon_skill = 0x20001010;
// How far around a cell's area a pop-up enemy may appear.
inline constexpr std::int32_t popup_search_distance = 4;

// A race with these movement bytes may stand on the terrain: land needs the
// land byte above 0, water the water byte, a bridge either; nothing else.
bool popup_terrain_suits(Info::Terrain::TERRAIN_ID terrain, std::int32_t move_land, std::int32_t move_water);
// Where a pop-up enemy of the race may appear for the cell's area: its free
// cells that suit the race, else the free suitable cells at distance 1,
// then 2, up to popup_search_distance around it; empty when none.
std::vector<Info::Terrain::grid_cell_t> popup_candidates(const popup_host_i& host, const Logic::reimyaku_t& cell,
                                                         std::int32_t move_land, std::int32_t move_water);

// Walks the enemies' ley-line cells in list order; on the first marked one
// from which an enemy can be summoned, clears its mark (and its view's
// marker) and pushes event 111 with {device -1, the summon's output}: true.
// False when nothing was pushed (no enemy left on the field, no race drawn,
// no room for it, no output).
bool spawn_popup_enemy(UI::base_ui_state_t& state, system_t& system);
bool spawn_popup_enemy(UI::base_ui_state_t& state, popup_host_i& host);

// Marks the number of the enemies' ley-line cells the stage asks for this
// round: marked ones first, then the others in random order; cells beyond
// the count keep their marks. Every cell's view marker then shows its mark.
void choose_popup_cells(system_t& system);
void choose_popup_cells(popup_host_i& host);

// The steps' own: the marked cells to the front by exchanges from both
// ends, then a Fisher-Yates pass over the rest. Answers where the unmarked
// part begins.
std::size_t order_popup_cells(std::vector<Logic::reimyaku_t*>& cells);

// The process-wide xorshift64 generators (shifts 13, 7, 17) of the pop-up
// steps: one chooses a spawn cell, one shuffles the cells to mark. Each is
// seeded once, on first use.
class popup_generator_t {
public:
    explicit popup_generator_t(std::uint64_t seed) : state_(seed ? seed : 1) {}
    std::uint64_t next();
    // j uniform in 0..i: v = the low 32 bits of a draw, j = v mod (i + 1);
    // v is drawn again while v / (i + 1) is not below 0xFFFFFFFF / (i + 1),
    // unless 0xFFFFFFFF mod (i + 1) equals i.
    std::uint32_t draw_index_up_to(std::uint32_t i);
    std::uint64_t state() const noexcept { return state_; }
    // Starts the sequence again from the seed (0 counts as 1); for tests.
    void reseed(std::uint64_t seed) noexcept { state_ = seed ? seed : 1; }

private:
    std::uint64_t state_;
};
popup_generator_t& popup_spawn_generator();
popup_generator_t& popup_shuffle_generator();

}  // namespace orvik::Battle
