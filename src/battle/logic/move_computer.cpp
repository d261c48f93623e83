/*
 * Turns a move input into a finished output and changes the battle units on the way. run_move
 * checks the input and builds the computer, whose base constructor already turns the opponents;
 * compute then finds the route and waypoints, places the mover, claims ley lines and looks at who
 * stands on the destination. The order matters: the record's starting values and the flying
 * heights need the mover's old cell, while the claims need the new one. Voice lines come last,
 * since they depend on whether anything was claimed.
 */
#include "battle/logic/move_computer.h"

#include <algorithm>
#include <stdexcept>

#include "battle/logic/action_input.h"
#include "battle/logic/action_voices.h"
#include "battle/logic/grid_walks.h"
#include "battle/logic/reimyaku.h"
#include "data/skill_records.h"
#include "data/unit_records.h"
#include "data/walk_range.h"
#include "script/script_vars.h"

namespace orvik::Logic {

namespace {

using Info::Passive::EFFICACY_ID;

// The game variables the scenario reads after a battle: who moved last and
// onto whom.
constexpr const char* assailant_variable = "BtlAssailant";
constexpr const char* victim_variable = "BtlVictim";

// Reaction passives that take part (flag bit 0).
constexpr std::uint32_t reaction_listed = 0x1;

// The way to the target, destination first and start last; empty when the
// mover cannot stop on the target. The walk range answers (target, start)
// for such a target, which is no way at all: followed, it would carry the
// figure straight across whatever lies between. For the start itself it
// answers (start, start), a step of no length with no direction; the way
// is then the one cell.
std::vector<cell_t> route_to(Info::Range::walk_result_t& range, cell_t target) {
    if (target != range.start) {
        const std::vector<cell_t> cells = range.cells();
        // The binary search relies on the walk range giving its cells in sorted order.
        if (!std::binary_search(cells.begin(), cells.end(), target)) return {};
    }
    std::vector<cell_t> route = range.route(target);
    // Only neighbouring repeats collapse, so (start, start) becomes one cell and the order of the
    // way is kept.
    route.erase(std::unique(route.begin(), route.end()), route.end());
    return route;
}

// A quarter-turn index, as a unit may face.
bool is_facing(std::int32_t direction) { return direction >= 0 && direction <= 3; }

}  // namespace

// --- output ----------------------------------------------------------------

move_output_t::move_output_t(const std::shared_ptr<move_output_t>& owner, action_input_t& input) {
    set_weak_this(owner);
    unit_t& actor = *input.actor();
    mover_id = actor.key();
    side = actor.team();
    use_rate = input.use_rate;
    rate = input.rate();
    claimed.side_code = side != 0 ? 2 : 1;
    // This call turns the opponents as well as listing them, so merely constructing an output from
    // an input already changes units on the field.
    reactions = opponent_reactions(input.opponents());
}

move_output_t::move_output_t(const std::shared_ptr<move_output_t>& owner) { set_weak_this(owner); }

move_output_t::~move_output_t() = default;

std::vector<std::int32_t> move_reaction_ids(unit_t& unit) {
    std::vector<std::int32_t> ids;
    const Data::passive_range_t rows = unit.efficacy_rows(EFFICACY_ID::move_reactions);
    for (auto it = rows.first; it != rows.second; ++it) {
        const Info::Passive::passiveinf_t* record = it->second;
        if (record && (record->flags & reaction_listed)) ids.push_back(record->owner);
    }
    // unique drops only adjacent repeats, hence the sort: owners 7, 3, 7 become 3, 7.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::vector<move_reaction_t> opponent_reactions(const std::vector<std::pair<unit_t*, std::int32_t>>& opponents) {
    std::vector<move_reaction_t> out;
    out.reserve(opponents.size());
    for (const auto& [unit, direction] : opponents) {
        // A null unit is left out, so the result can be shorter than the input and its indexes
        // need not match.
        if (unit == nullptr) continue;
        move_reaction_t reaction;
        reaction.passive_ids = move_reaction_ids(*unit);
        // Passing the unit's own cell back changes its facing alone.
        unit->set_position(unit->cell(), direction);
        reaction.direction = direction;
        reaction.unit = unit->shared_unit();
        out.push_back(std::move(reaction));
    }
    return out;
}

void mark_ai_move(move_output_t& output, std::uint8_t mark) {
    output.ai_mark = mark;
    // The factor multiplies the present speed, so marking the same output twice would leave 0.81
    // of it.
    output.speed *= 0.9;
}

// --- height source ---------------------------------------------------------

float units_traits_t::extra_height(const Info::Terrain::grid_cell_t& cell) const {
    // While the path is computed the mover still stands on its starting cell, and its own figure
    // must not count as an obstacle there.
    if (cell == mover_cell_) return 0.0f;
    float tallest = 0.0f;
    bool any = false;
    for (unit_t* unit : units_at(cell)) {
        if (unit == nullptr) continue;
        const Info::actorinf_t* actor = Info::find_actorinf_or_default(unit->race());
        const float height = actor->height * actor->size * actor->scale;
        // The first figure is taken as it is and later ones only if taller: 1.8 and then 2.4 on
        // one cell give 2.4.
        tallest = any ? std::max(tallest, height) : height;
        any = true;
    }
    return tallest;
}

// --- computer --------------------------------------------------------------

move_computer_t::move_computer_t(const std::shared_ptr<move_computer_t>& owner, action_input_t& input)
    : move_output_t(owner, input), unit_pack_t(input.actor()->shared_unit()), input_(&input), mover_(input.actor()) {}

move_computer_t::~move_computer_t() = default;

std::shared_ptr<move_computer_t> make_move_computer(action_input_t& input) {
    return pre_shared::make_shared<move_computer_t>(input);
}

void move_computer_t::compute(move_records_t* records, std::int32_t value) {
    unit_t& mover = *mover_;
    action_input_t& in = *input_;
    over_units = mover.has_efficacy(EFFICACY_ID::flies) ? 1 : 0;

    move_record_t* record = nullptr;
    if (records != nullptr) {
        // The reference and the pointer taken from it point into the caller's vector, so nothing
        // may be appended to that list until compute has finished with the record.
        move_record_t& added = records->emplace_back();
        added.mover = mover.shared_unit();
        added.value = value;
        added.from_x = mover.cell().x;
        // The record's y fields hold the cell's z coordinate, here and for the destination.
        added.from_y = mover.cell().z;
        added.from_facing = mover.facing();
        record = &added;
    }

    const cell_t target = in.target();
    const std::vector<cell_t> route = route_to(in.walk_range(), target);

    if (mover.home_marker && mover.home_marker->enabled) {
        // The route runs from the destination back to the start, so the search ends at the
        // accepted cell nearest the destination.
        for (const cell_t& cell : route)
            if (marker_set(*mover.home_marker, cell)) break;
    }

    const bool stop_short = in.onto_downed != 0;
    if (over_units) {
        // Must be built before set_position below, while mover.cell() is still the starting cell.
        const units_traits_t heights(mover.cell());
        waypoints = Info::Terrain::fly_path(in.terrain(), route, mover.movement(), &heights, stop_short);
    } else {
        waypoints = Info::Terrain::walk_path(in.terrain(), route, mover.movement(), stop_short);
    }

    destination = target;
    // A path of one point has no direction (-1): the mover keeps its facing.
    facing = !waypoints.empty() && is_facing(waypoints.back().direction) ? waypoints.back().direction
                                                                          : mover.facing();
    // From here on mover.cell() is the destination; the record's end values and the ley-line
    // lookup below read it from the mover.
    mover.set_position(destination, facing);

    if (record != nullptr) {
        record->to_x = mover.cell().x;
        record->to_y = mover.cell().z;
        record->to_facing = mover.facing();
    }

    // Without a record the claims are still made, but no earlier states are kept to restore them
    // from.
    for (reimyaku_t* ley_line : reimyaku_at(mover.cell()))
        if (ley_line != nullptr) claimed.claim(*ley_line, record != nullptr ? &record->first_states : nullptr);

    const std::vector<std::shared_ptr<unit_t>> present = shared_units_at(destination);
    if (!present.empty()) {
        // A downed unit is preferred as the victim over the first one listed: with a standing unit
        // first and a downed one second, the second is named.
        const auto downed = std::find_if(present.begin(), present.end(),
                                         [](const std::shared_ptr<unit_t>& u) { return u && u->down_state() != 0; });
        const unit_t& victim = downed != present.end() ? **downed : *present.front();
        ::SetScriptVar(assailant_variable, mover.race());
        ::SetScriptVar(victim_variable, victim.race());
    }

    // Searching from the back finds the last waypoint marked 1; when no waypoint has that mark,
    // nothing is attached.
    const auto marked = std::find_if(waypoints.rbegin(), waypoints.rend(),
                                     [](const Info::Terrain::waypoint_t& p) { return p.approach_mark == 1; });
    if (marked != waypoints.rend()) {
        for (const std::shared_ptr<unit_t>& unit : present) {
            if (!unit || unit->down_state() == 0) continue;
            // The view is held weakly by the unit, so one that is already gone is skipped. The
            // attachment is a shared reference and keeps the view alive as long as the waypoint
            // holds it.
            if (std::shared_ptr<Battle::View::unit_t> view = unit->view.lock())
                marked->attachments.push_back(std::shared_ptr<void>(std::move(view)));
        }
    }

    mover.count_move();
}

std::shared_ptr<move_output_t> run_move(action_input_t& input, std::int32_t value, move_records_t* records) {
    if (input.kind() != action_input_t::kind_move || input.target() == Info::Terrain::invalid_cell)
        throw std::logic_error("run_move: the action input is not a move with a destination");
    std::shared_ptr<move_computer_t> computer = make_move_computer(input);
    computer->compute(records, value);
    // A move that took no ley line leaves the speeches empty.
    if (!computer->claimed.claims.empty()) {
        if (computer->claimed.side_code == 1) {
            computer->mover()->queue_voice(computer->speeches, speech_player_claims);
        } else {
            std::vector<speech_entry_t> lines = battle_speeches(speech_enemy_claims);
            computer->speeches.insert(computer->speeches.end(), lines.begin(), lines.end());
        }
    }
    // The output returned is the computer itself seen through its base class, so it still carries
    // the raw pointer to the input for as long as the caller keeps it.
    return computer;
}

}  // namespace orvik::Logic
