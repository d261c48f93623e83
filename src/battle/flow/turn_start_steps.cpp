/*
 * Carries out the steps around a unit's turn start: the stage's pending script call, the ley-line
 * cells under the unit, and the pop-up enemies. Pop-ups work in two steps that meet in the marks
 * of the cells in state 2: choose_popup_cells sets marks, and spawn_popup_enemy takes a marked
 * cell, clears its mark and pushes the summon. Cell effects and markers go through one replaceable
 * service object, the stage's pop-up rules through popup_host_i. Spawning and shuffling each draw
 * from a process-wide generator of their own.
 */
#include "battle/flow/turn_start_steps.h"

#include <algorithm>
#include <string>
#include <utility>

#include "battle/flow/auto_skills.h"
#include "battle/flow/event_payloads.h"
#include "battle/flow/wait_states.h"
#include "battle/logic/grid_walks.h"
#include "battle/logic/reimyaku.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/battle_events.h"
#include "battle/system/system.h"
#include "battle/system/system_ex.h"
#include "data/unit_records.h"
#include "olib/random_id.h"
#include "olib/unbuilt.h"
#include "ui/screens/ui_states.h"

namespace orvik::Battle {

namespace {

using grid_cell_t = Info::Terrain::grid_cell_t;

// Until the battle logic lets ley-line cells act on units and the
// presentation shows their triggers and markers, nothing acts and nothing
// shows; each says so once.
bool leyline_services_installed();
const unbuilt::piece_t leyline_cells_piece("the ley-line cells acting on the unit standing in them",
                                           leyline_services_installed);
const unbuilt::piece_t leyline_effects_piece("the effects of the ley-line cells that acted",
                                             leyline_services_installed);
const unbuilt::piece_t leyline_markers_piece("the pop-up markers of the ley-line cell views",
                                             leyline_services_installed);

// Answers false for each cell, so trigger_under_objects ends without playing effects while this
// object is installed.
class null_leyline_services_t final : public leyline_services_i {
public:
    bool trigger_leyline_cell(leyline_triggers_t&, Logic::reimyaku_t&, Logic::unit_t&) override {
        leyline_cells_piece.reach();
        return false;
    }
    void play_leyline_triggers(const leyline_triggers_t&) override {
        leyline_effects_piece.reach();
    }
    void show_popup_marker(Logic::reimyaku_t&, bool) override {
        leyline_markers_piece.reach();
    }
};

std::shared_ptr<leyline_services_i>& installed_services() {
    static std::shared_ptr<leyline_services_i> services = std::make_shared<null_leyline_services_t>();
    return services;
}

// Tests the type rather than for null, because the slot holds an object at all times: installing
// null puts the null services back.
bool leyline_services_installed() {
    return dynamic_cast<null_leyline_services_t*>(installed_services().get()) == nullptr;
}

// From the process-wide identifier generator, like every engine of the
// game, so that a run with a fixed seed replays its pop-ups.
std::uint64_t fresh_seed() {
    const random_id128_t id = MakeRandomId128();
    // The word is widened before the shift so that it lands in the upper half: words 1 and 0
    // holding 1 and 2 give 0x100000002.
    return (static_cast<std::uint64_t>(id.words[1]) << 32) | id.words[0];
}

bool unit_stands_at(Logic::unit_t& unit, grid_cell_t cell) {
    // Several units may share a cell, so the unit is looked for by address among all of them.
    const std::vector<Logic::unit_t*> here = Logic::units_at(cell);
    return std::find(here.begin(), here.end(), &unit) != here.end();
}

// The free cells of the list that suit the race, in order.
std::vector<grid_cell_t> suitable(const popup_host_i& host, std::vector<grid_cell_t> cells, std::int32_t move_land,
                                  std::int32_t move_water) {
    // erase_if keeps the order of what remains, and the spawn draw indexes that order, so the same
    // draw over the same cells gives the same place.
    std::erase_if(cells, [&](grid_cell_t cell) {
        return Logic::cell_occupied(cell) || !popup_terrain_suits(host.terrain_at(cell), move_land, move_water);
    });
    return cells;
}

}  // namespace

// --- the stage's pending script call -------------------------------------------

bool push_stage_script_call(UI::base_ui_state_t& state, const std::optional<Info::Stage::script_call_entry_t>& call) {
    if (!call) return false;
    // The payload owns copies of both names, so it does not depend on the stage's entry once
    // pushed.
    scenario_call_t payload(std::u16string(call->module.view()), std::string(call->script.view()));
    state.push_state(event_scenario_call, make_event_argument(input_info::device::none, Any::any_t(std::move(payload))));
    return true;
}

bool call_pending_stage_script(UI::base_ui_state_t& state, system_t& system) {
    // The pending call is fetched only for a system_ex with a stage; any other system answers
    // false.
    auto* const battle = dynamic_cast<system_ex*>(&system);
    if (!battle || !battle->stage()) return false;
    return push_stage_script_call(state, battle->stage()->next_script_call());
}

// --- ley-line cells under the acting unit -----------------------------------------

leyline_services_i& leyline_services() { return *installed_services(); }

void install_leyline_services(std::shared_ptr<leyline_services_i> services) {
    installed_services() = services ? std::move(services) : std::make_shared<null_leyline_services_t>();
}

std::int32_t side_state_of(const Logic::unit_t& unit) { return unit.team() == 1 ? 2 : 1; }

// Walks the cells whose state differs from the unit's side state. Within one cell the scan stops
// at the first position that acts; a refused position lets the scan try the next one the unit
// stands on. The triggers of all cells gather in one object and are played once, after the walk.
bool trigger_under_objects(Logic::unit_t& unit) {
    leyline_triggers_t triggers;
    triggers.unit = &unit;
    bool triggered = false;
    for (Logic::reimyaku_t* const cell : Logic::reimyaku_not_in_state(side_state_of(unit))) {
        // The rectangle is half open: x0 and y0 belong to it, x1 and y1 do not, and its y runs
        // along the grid's z.
        const Info::cell_rect_t rect = cell->rect();
        bool acted = false;
        for (std::int32_t z = rect.y0; z < rect.y1 && !acted; ++z) {
            for (std::int32_t x = rect.x0; x < rect.x1 && !acted; ++x) {
                if (!unit_stands_at(unit, {x, z})) continue;
                acted = leyline_services().trigger_leyline_cell(triggers, *cell, unit);
            }
        }
        triggered = triggered || acted;
    }
    if (!triggered) return false;
    leyline_services().play_leyline_triggers(triggers);
    return true;
}

// --- pop-up enemies ----------------------------------------------------------------

std::int32_t system_popup_host_t::check_popup() { return system_.check_popup(); }
std::int32_t system_popup_host_t::mark_popup() { return system_.mark_popup(); }
Info::Stage::pop_entry_t system_popup_host_t::stage_pick() { return system_.stage_pick(); }
Info::Terrain::TERRAIN_ID system_popup_host_t::terrain_at(grid_cell_t cell) const {
    return system_.terrain().cell_at(cell);
}

// A race with move_land 3 and move_water 0 suits land and bridge but not water; a bridge needs
// just one of the two. Any other terrain refuses every race.
bool popup_terrain_suits(Info::Terrain::TERRAIN_ID terrain, std::int32_t move_land, std::int32_t move_water) {
    switch (terrain) {
        case Info::Terrain::terrain_land: return move_land > 0;
        case Info::Terrain::terrain_water: return move_water > 0;
        case Info::Terrain::terrain_bridge: return move_land > 0 || move_water > 0;
        default: return false;
    }
}

std::vector<grid_cell_t> popup_candidates(const popup_host_i& host, const Logic::reimyaku_t& cell,
                                          std::int32_t move_land, std::int32_t move_water) {
    const Info::cell_rect_t rect = cell.rect();
    std::vector<grid_cell_t> area;
    for (std::int32_t z = rect.y0; z < rect.y1; ++z)
        for (std::int32_t x = rect.x0; x < rect.x1; ++x) area.push_back({x, z});
    std::vector<grid_cell_t> found = suitable(host, std::move(area), move_land, move_water);
    // Rings are tried only while nothing was found, from distance 1 outwards, so the result comes
    // from the nearest distance with a suitable cell. It is empty when even popup_search_distance
    // yields none.
    for (std::int32_t r = 1; found.empty() && r <= popup_search_distance; ++r)
        found = suitable(host, Logic::free_cell_ring(rect.x0, rect.y0, rect.x1, rect.y1, r), move_land, move_water);
    return found;
}

bool spawn_popup_enemy(UI::base_ui_state_t& state, system_t& system) {
    system_popup_host_t host(system);
    return spawn_popup_enemy(state, host);
}

// Pushes at most one summon per call. Cells passed over for want of a race or a free place keep
// their mark and can be tried at a later call.
bool spawn_popup_enemy(UI::base_ui_state_t& state, popup_host_i& host) {
    for (Logic::reimyaku_t* const cell : Logic::reimyaku_in_state(2)) {
        if (cell->mark() == 0) continue;
        // Runs for each marked cell reached, even when no enemy appears from it.
        host.mark_popup();
        const std::vector<Logic::enemy_t*> enemies = Logic::list_enemy_units();
        if (enemies.empty()) return false;

        const Info::Stage::pop_entry_t pick = host.stage_pick();
        if (pick.race == 0) continue;
        const Info::raceinf_t* const race = Info::find_raceinf(pick.race);
        if (!race) continue;
        const std::int32_t move_land = race->move_land;
        const std::int32_t move_water = race->move_water;
        const std::vector<grid_cell_t> candidates = popup_candidates(host, *cell, move_land, move_water);
        if (candidates.empty()) continue;

        // The mark goes before the summon is computed, so a cell whose summon yields no output is
        // used up as well, and the loop moves to the next one.
        cell->set_mark(0);
        leyline_services().show_popup_marker(*cell, false);
        const auto draw = static_cast<std::uint32_t>(popup_spawn_generator().next() & 0xFFFFFFFFu);
        // The list is not empty here, so the remainder is a valid index: a draw of 7 over 3
        // candidates takes index 1.
        const grid_cell_t at = candidates[draw % candidates.size()];

        Logic::unit_t& summoner = *enemies.front();
        std::shared_ptr<Logic::active_output_t> output = auto_action_logic().compute_popup_summon(summoner, at, pick);
        if (!output) continue;
        state.push_state(event_active_motion, make_active_output_event(std::move(output), input_info::device::none));
        return true;
    }
    return false;
}

// Moves the marked cells to the front, shuffles the others and returns the index of the first
// unmarked one. Marks 0, 1, 0, 1 become 1, 1, 0, 0 after one exchange, and the result is 2.
std::size_t order_popup_cells(std::vector<Logic::reimyaku_t*>& cells) {
    // Marked to the front: from the front an unmarked cell, from the back a
    // marked one, exchanged until the scans meet.
    std::size_t front = 0;
    std::size_t back = cells.size();
    while (true) {
        while (front < back && cells[front]->mark() != 0) ++front;
        while (front < back && cells[back - 1]->mark() == 0) --back;
        // After both scans a remaining gap has an unmarked cell at its front and a marked one at
        // its back, so it spans at least two cells; anything less means the scans met.
        if (back - front < 2) break;
        std::swap(cells[front], cells[back - 1]);
        ++front;
        --back;
    }
    const std::size_t unmarked = front;
    popup_generator_t& generator = popup_shuffle_generator();
    // A Fisher-Yates shuffle growing from the left: each cell changes places with one drawn from
    // itself and those before it, never reaching into the marked ones.
    for (std::size_t i = 1; unmarked + i < cells.size(); ++i)
        std::swap(cells[unmarked + i], cells[unmarked + generator.draw_index_up_to(static_cast<std::uint32_t>(i))]);
    return unmarked;
}

void choose_popup_cells(system_t& system) {
    system_popup_host_t host(system);
    choose_popup_cells(host);
}

void choose_popup_cells(popup_host_i& host) {
    const std::int32_t n = host.check_popup();
    // With nothing to mark, the existing marks and their markers stay as they are.
    if (n <= 0) return;
    std::vector<Logic::reimyaku_t*> cells = Logic::reimyaku_in_state(2);
    order_popup_cells(cells);
    const std::size_t marks = std::min(static_cast<std::size_t>(n), cells.size());
    // Marked cells stand first and use up part of n, so n is a total, not an addition: with n 3
    // and two cells marked, one more gets a mark.
    for (std::size_t i = 0; i < marks; ++i) cells[i]->set_mark(1);
    for (Logic::reimyaku_t* const cell : cells) leyline_services().show_popup_marker(*cell, cell->mark() != 0);
}

// An xorshift step whose new state is also the output; changing a shift or their order changes
// every later draw.
std::uint64_t popup_generator_t::next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
}

// Draws from 0 to i without bias by rejecting the incomplete last group of 32-bit values. For i =
// 3 the span 4 divides 2^32, so every draw counts; for i = 2 the span is 3 and only 4294967295 is
// drawn again.
std::uint32_t popup_generator_t::draw_index_up_to(std::uint32_t i) {
    const std::uint64_t span = static_cast<std::uint64_t>(i) + 1;
    const std::uint64_t all = 0xFFFFFFFFu;
    const bool exact = all % span == i;
    while (true) {
        const std::uint64_t v = next() & 0xFFFFFFFFu;
        if (exact || v / span < all / span) return static_cast<std::uint32_t>(v % span);
    }
}

popup_generator_t& popup_spawn_generator() {
    static popup_generator_t generator(fresh_seed());
    return generator;
}

// Kept apart from the spawn generator, so the number of cells shuffled does not shift the spawn
// draws. Each is seeded at its first use.
popup_generator_t& popup_shuffle_generator() {
    static popup_generator_t generator(fresh_seed());
    return generator;
}

}  // namespace orvik::Battle
