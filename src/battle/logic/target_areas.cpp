/*
 * Works out which cells an action can aim at, which units it would hit there and, for a move
 * followed by an action, where to stand for each aim. Range shapes are placed on cells and clipped
 * to the grid, and the cell lists are kept sorted because the subtractions search them by halves.
 * The hit tests read the actor's present cell and facing, so the move computation puts the actor
 * on each destination before testing and restores it afterwards. Where no terrain is given, the
 * current world's is used, or the default terrain when there is no world.
 */
#include "battle/logic/target_areas.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <span>

#include "battle/logic/action_input.h"
#include "battle/logic/unit_registry.h"
#include "battle/logic/world.h"
#include "data/unit.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "files/bt_config.h"
#include "olib/rounding.h"

namespace orvik::Logic {

namespace {

using namespace Info::Terrain;
using Info::Range::cell_list_t;
using Info::Range::shape_t;
using PassiveEfficacy = Info::Passive::EFFICACY_ID;
using ActiveEfficacy = Info::Active::EFFICACY_ID;

// The tuning key of the height reach without the actor's own limits.
constexpr std::int32_t config_height_reach = 73;
// Bits of an active row's flags read here.
constexpr std::uint32_t height_filter = Info::Active::flags::target_filter_8;
// With this bit a non-flying actor's reach comes from its movement profile instead of the tuning
// value.
constexpr std::uint32_t height_filter_own_limits = Info::Active::flags::target_filter_4;

// Leaves the list in the order remove_sorted needs. std::unique drops equal neighbours only, so
// the sort has to come first.
void sort_unique(cell_list_t& cells) {
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
}

// Removes from `cells` (sorted) every cell of `drop` (sorted).
void remove_sorted(cell_list_t& cells, const cell_list_t& drop) {
    if (drop.empty()) return;
    cells.erase(std::remove_if(cells.begin(), cells.end(),
                               [&drop](const cell_t& c) { return std::binary_search(drop.begin(), drop.end(), c); }),
                cells.end());
}

// Erasing keeps the order of what remains, so a sorted list may go on to remove_sorted without
// another sort.
void clip(cell_list_t& cells, const terraininf_t& terrain) {
    const Info::Range::grid_extent_t grid(terrain);
    cells.erase(std::remove_if(cells.begin(), cells.end(), [&grid](const cell_t& c) { return !grid.contains(c); }),
                cells.end());
}

// Appends without clearing, so the shapes of several origins can gather in one list. Cells may
// repeat or lie outside the grid; the callers sort and clip.
void place(const shape_t& shape, cell_t centre, cell_list_t& out) {
    for (const cell_t& offset : shape.cells()) out.push_back(cell_t{centre.x + offset.x, centre.z + offset.z});
}

terraininf_t& target_areas_battle_terrain() {
    if (world_t* system = current_world()) return system->terrain();
    return default_terrain();
}
const terraininf_t& target_areas_terrain_or_battle(const terraininf_t* given) { return given ? *given : target_areas_battle_terrain(); }

// A condition with none of the low seven bits set asks for a free cell instead of units, and
// single_cell_targets then goes by whether the cell is occupied.
bool selects_units(target_condition_t condition) { return (condition.units & 0x7f) != 0; }

// Units are told apart by address, not by value: sorting by address brings repeats of one unit
// together for std::unique. The list therefore ends in address order, which says nothing about
// where the units stand or in what order they were found.
void finish(hit_result_t& result) {
    auto& units = result.units;
    std::sort(units.begin(), units.end(),
              [](const unit_t& a, const unit_t& b) { return std::less<const unit_t*>{}(&a, &b); });
    units.erase(std::unique(units.begin(), units.end(),
                            [](const unit_t& a, const unit_t& b) { return &a == &b; }),
                units.end());
    result.found = units.empty() ? 0 : 1;
}

// The all-direction aim shape of a skill, widened by the extension.
shape_t aim_shape(const activeinf_t& skill, std::int32_t extension, Info::Range::grid_extent_t field) {
    shape_t shape = Info::Range::shape_of(skill.impact_range, Info::Range::dir_all);
    // A range_it skill keeps its aim shape whatever the extension.
    if (extension != 0 && skill.impact_range != Info::Range::range_it)
        shape = Info::Range::extend_shape(shape, extension, Info::Range::dir_all, field);
    return shape;
}

// 20 times the ground height at the centre of the cell, halves to even.
float level_of(const terraininf_t& terrain, cell_t cell, float raise = 0.0f) {
    // The raise is added before scaling and rounding. A ground height of 1.125 gives 22.5 and is
    // rounded to 22.
    const grid_point_t centre{static_cast<float>(cell.x) + 0.5f, static_cast<float>(cell.z) + 0.5f};
    return Battle::round_half_even((terrain.height_at(centre) + raise) * 20.0f);
}

// Drops the units beyond the skill's height reach from the actor.
void filter_by_height(unit_t& actor, const activeinf_t& skill, const terraininf_t& terrain, hit_result_t& result) {
    // Heights are measured from the actor's present cell. During move_action_area_t::compute that
    // is the destination being visited, not the cell the actor started from.
    const float own = level_of(terrain, actor.cell());
    const bool own_limits = (skill.flags & height_filter_own_limits) != 0 && !actor.has_efficacy(PassiveEfficacy::flies);
    // The tuning value is doubled to get a count of height steps: the default of 1 gives a reach
    // of 2. A flying actor uses this reach even when the skill asks for the actor's own limits.
    const std::int32_t configured = 2 * btConfig::get_int(config_height_reach, 1);
    std::int8_t first = 0, second = 0;
    if (own_limits) {
        const Data::walk_profile& profile = actor.movement();
        first = profile[2];
        second = profile[3];
    }
    const TERRAIN_ID own_kind = terrain.cell_at(actor.cell());
    std::vector<std::reference_wrapper<unit_t>> kept;
    for (unit_t& unit : result.units) {
        std::int32_t reach = configured;
        if (own_limits) {
            reach = first;
            // With equal limits the terrain makes no difference and the lookup is skipped.
            // Otherwise water at either end takes the second limit, and a bridge at either end
            // takes the larger one. With limits 2 and 1, land to land allows 2, land to bridge 2,
            // and bridge to water 1, since water is tested before bridge.
            if (first != second) {
                const TERRAIN_ID kind = terrain.cell_at(unit.cell());
                if (own_kind == terrain_water || kind == terrain_water)
                    reach = second;
                else if (own_kind == terrain_bridge || kind == terrain_bridge)
                    reach = std::max(first, second);
            }
        }
        const float level = level_of(terrain, unit.cell());
        // The limit is the difference between two rounded levels, the actor's cell raised by the
        // reach and the same cell unraised, so it is in the same rounded units as the level
        // differences it is compared with.
        const float limit = std::fabs(level_of(terrain, actor.cell(), static_cast<float>(reach) * height_step) - own);
        if (level == own || std::fabs(level - own) <= limit) kept.push_back(unit);
    }
    result.units = std::move(kept);
    // The filter may have dropped the last unit, so the result flag has to be set again.
    result.found = result.units.empty() ? 0 : 1;
}

// Land and water movement and flight of what a summon key places.
struct placed_walker_t {
    // The defaults describe a walker that may stand nowhere, which is what an unknown key ends up
    // with.
    std::int8_t land = 0;
    std::int8_t water = 0;
    bool flies = false;
};

// The top byte of the key tells what is placed: 0x35 is a valet, looked up with its computed
// status, while a key from 1 to 16777215 (0xffffff, so a top byte of 0) is a race id read from the
// race table. Any other key, or one the lookup does not find, keeps the empty walker that
// may_stand refuses on every terrain.
placed_walker_t placed_walker(gameid::UNIT_ID key) {
    placed_walker_t walker;
    const auto top = static_cast<std::uint32_t>(key) >> 24;
    if (top == 0x35) {
        if (std::shared_ptr<Data::valet_t> valet = Data::find_valet(key)) {
            const Data::walk_profile profile = valet->compute_status();
            walker.land = profile[0];
            walker.water = profile[1];
            walker.flies = valet->has_efficacy(PassiveEfficacy::flies);
        }
    } else if (key >= 1 && key <= 16777215) {
        if (const Info::raceinf_t* race = Info::find_raceinf(key)) {
            walker.land = race->move_land;
            walker.water = race->move_water;
            for (const Info::Passive::passiveinf_t& passive : Info::Passive::find_by_owner(key))
                if (passive.efficacy == PassiveEfficacy::flies) walker.flies = true;
        }
    }
    return walker;
}

// A bridge takes either kind of movement. Flight opens terrain_fly alone: a flying walker still
// needs land movement above 0 for land and water movement above 0 for water.
bool may_stand(const placed_walker_t& walker, TERRAIN_ID kind) {
    switch (kind) {
    case terrain_land: return walker.land > 0;
    case terrain_bridge: return walker.land > 0 || walker.water > 0;
    case terrain_water: return walker.water > 0;
    case terrain_fly: return walker.flies;
    default: return false;
    }
}

// The key matters to a summon only. For other skills it becomes 0, which makes single_cell_targets
// skip the question of whether the placed unit could stand there.
gameid::UNIT_ID unit_key_of(const activeinf_t& skill, gameid::UNIT_ID summon_key) {
    return skill.efficacy == ActiveEfficacy::summon ? summon_key : 0;
}

// The effect shapes of one range id and extension by direction, made on
// first request, as an effect range keeps them.
class effect_shapes_t {
public:
    effect_shapes_t(Info::RANGE_ID id, std::int32_t extension, Info::Range::grid_extent_t field)
        : id_(id), extension_(extension), field_(field) {}
    // Directions 0 to 3 have fixed slots and any other value goes to the map. The returned
    // reference stays good as long as this object lives: a slot is filled once, and map entries do
    // not move when others are added.
    const shape_t& for_direction(std::int32_t direction) {
        if (direction >= 0 && direction < 4) {
            auto& slot = quarters_[static_cast<std::size_t>(direction)];
            if (!slot) slot = make(direction);
            return *slot;
        }
        auto found = others_.find(direction);
        if (found == others_.end()) found = others_.emplace(direction, make(direction)).first;
        return found->second;
    }

private:
    shape_t make(std::int32_t direction) const {
        shape_t shape = Info::Range::shape_of(id_, direction);
        if (extension_ != 0) shape = Info::Range::extend_shape(shape, extension_, direction, field_);
        return shape;
    }
    Info::RANGE_ID id_;
    std::int32_t extension_;
    Info::Range::grid_extent_t field_;
    std::optional<shape_t> quarters_[4];
    std::map<std::int32_t, shape_t> others_;
};

// One aim of one visit: the aimed cell, the destination, the movement left
// there, the direction toward the aim, the visit's sequence and whether the
// hit test found something.
struct candidate_t {
    cell_t aim;
    cell_t destination;
    std::int32_t left = 0;
    std::int32_t direction = 0;
    // The candidate's position in the list when it was recorded. The later sort by aim uses it to
    // bring back the visit order within one aim.
    std::uint32_t order = 0;
    bool found = false;
};

// The working lists of a move-then-act computation, kept from one run to
// the next so that a run allocates none of them; a nested run (a hit test
// that computes another area) takes lists of its own.
struct move_scratch_t {
    std::vector<candidate_t> candidates;
    // Points into candidates, so it may be filled only after that list has stopped growing and has
    // been sorted.
    std::vector<const candidate_t*> entries;
    cell_list_t effect;
    // The routes of the walk cells, one after the other, and where each
    // begins and ends (0, 0 while not built) by the walk cell's position.
    cell_list_t routes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> route_spans;
    // Spare lists for routes to destinations that are not walk cells. There are two because a vote
    // reads both routes at once.
    cell_list_t route_a, route_b;
    // Set while a lease holds the thread's kept lists, which sends a nested run to lists of its
    // own.
    bool busy = false;
};

class move_scratch_lease_t {
public:
    move_scratch_lease_t() : kept_(kept()) {
        if (kept_.busy) {
            own_ = std::make_unique<move_scratch_t>();
            lists_ = own_.get();
        } else {
            kept_.busy = true;
            lists_ = &kept_;
        }
        // Clearing keeps the allocated memory for this run. The route spans must be emptied too,
        // because kept_route takes a filled list to belong to the present walk. The two spare
        // lists are cleared when they are used.
        lists_->candidates.clear();
        lists_->entries.clear();
        lists_->effect.clear();
        lists_->routes.clear();
        lists_->route_spans.clear();
    }
    move_scratch_lease_t(const move_scratch_lease_t&) = delete;
    move_scratch_lease_t& operator=(const move_scratch_lease_t&) = delete;
    ~move_scratch_lease_t() {
        // A nested lease must leave the flag alone: clearing it would let the next run take the
        // lists while the outer run still works in them.
        if (!own_) kept_.busy = false;
    }
    move_scratch_t& operator*() const { return *lists_; }

private:
    static move_scratch_t& kept() {
        // One set of lists per thread, so runs on different threads do not share them.
        thread_local move_scratch_t lists;
        return lists;
    }
    move_scratch_t& kept_;
    std::unique_ptr<move_scratch_t> own_;
    move_scratch_t* lists_ = nullptr;
};

// An offset of the aim shape and the quarter turn toward it, worked out
// when an aim first lands inside the grid (the facing serves the offset
// (0, 0)).
struct aim_offset_t {
    // Lies outside the directions in use; 0 could not serve as the mark because it is a direction
    // itself.
    static constexpr std::int32_t not_yet = INT_MIN;
    cell_t offset;
    std::int32_t direction = not_yet;
};

// Puts the actor back where it stood when the guard was made.
class position_guard_t {
public:
    explicit position_guard_t(unit_t& actor) : actor_(actor), cell_(actor.cell()), facing_(actor.facing()) {}
    position_guard_t(const position_guard_t&) = delete;
    position_guard_t& operator=(const position_guard_t&) = delete;
    // Runs on any way out of the scope, an exception from a hit test included, so the actor does
    // not stay on a destination that was only being tried.
    ~position_guard_t() {
        if (actor_.cell() != cell_ || actor_.facing() != facing_) actor_.set_position(cell_, facing_);
    }

private:
    unit_t& actor_;
    cell_t cell_;
    std::int32_t facing_;
};

// Of two routes of equal length, how many steps the walk rules prefer in
// the first minus how many in the second.
std::int32_t route_votes(Info::Range::walk_range_traits_t& rules, std::span<const cell_t> a, std::span<const cell_t> b) {
    // Routes list the target first, so cell i + 1 is the parent of cell i. A negative answer
    // favours the first route: answers of -1, -1 and 1 give 1 vote, and a result above 0 means the
    // first route is preferred.
    std::int32_t votes = 0;
    for (std::size_t i = 0; i + 1 < a.size() && i + 1 < b.size(); ++i) {
        // The same step on both routes weighs the same either way.
        if (a[i] == b[i] && a[i + 1] == b[i + 1]) continue;
        const std::int32_t answer = rules.compare_parents(a[i + 1], a[i], b[i + 1], b[i]);
        if (answer < 0) ++votes;
        else if (answer > 0) --votes;
    }
    return votes;
}

// The number of cells of the route to a destination: its steps and the
// start, as walk_result_t::route lists them.
std::size_t route_length(const Info::Range::walk_result_t& walk, const cell_t& destination) {
    if (destination != walk.start) {
        const auto found = walk.reached.find(destination);
        // The recorded step count spares building the route: 3 steps make 4 cells with the start.
        // The start itself, and a cell where the mover may not stop, take the slower way below.
        if (found != walk.reached.end() && found->second.stop_ok)
            return static_cast<std::size_t>(found->second.steps) + 1;
    }
    return walk.route(destination).size();
}

// Appends the route to a destination, target first, as walk_result_t::route
// lists it: the destination and its parents while their steps fall (only
// when the destination is a reached cell, not the start, where the mover
// may stop; else the destination alone), then the start.
void append_route(const Info::Range::walk_result_t& walk, const cell_t& destination, cell_list_t& out) {
    // The list may already hold other routes, so the size on entry is what shows later whether
    // this call has added anything.
    const std::size_t first = out.size();
    if (destination != walk.start) {
        const auto found = walk.reached.find(destination);
        if (found != walk.reached.end() && found->second.stop_ok) {
            out.push_back(destination);
            const Info::Range::reach_t* last = &found->second;
            for (;;) {
                const auto parent = walk.reached.find(last->parent);
                // The step count has to fall with each parent, which ends the walk back even if
                // the parent links were to form a loop.
                if (parent == walk.reached.end() || parent->second.steps >= last->steps) break;
                out.push_back(parent->first);
                last = &parent->second;
            }
        }
    }
    // The destination goes in by itself when no parents were followed. With the start added below,
    // an appended route thus has at least two cells, which kept_route relies on.
    if (out.size() == first) out.push_back(destination);
    out.push_back(walk.start);
}

// Chooses among destinations with the same movement left: the shorter
// route, then at equal length (of more than one cell) the route the walk
// rules prefer in more steps; a tie keeps the earlier. The walk rules are
// made on the first vote, and the route of each walk cell is built once.
class route_chooser_t {
public:
    // Keeps references only, so the arguments must outlive the chooser, and walk_cells must be
    // sorted because kept_route searches it by halves.
    route_chooser_t(const Info::Range::walk_result_t& walk, const cell_list_t& walk_cells, unit_t& actor,
                    terraininf_t& field, move_scratch_t& lists)
        : walk_(walk), walk_cells_(walk_cells), actor_(actor), field_(field), lists_(lists) {}

    // Returns an index into entries; the caller makes sure the list is not empty. Each entry is
    // compared with the one chosen so far, not with all the others, so the visit order of the
    // entries counts. With lengths 4, 3 and 3 the second replaces the first by length, and the
    // third replaces the second only if it wins the vote.
    std::size_t choose(const std::vector<const candidate_t*>& entries) {
        std::size_t chosen = 0;
        if (entries.size() < 2) return chosen;
        std::size_t best_length = route_length(walk_, entries[0]->destination);
        for (std::size_t i = 1; i < entries.size(); ++i) {
            const std::size_t length = route_length(walk_, entries[i]->destination);
            bool better = length < best_length;
            if (!better && length == best_length && length > 1) {
                const cell_t& a = entries[i]->destination;
                const cell_t& b = entries[chosen]->destination;
                // Both kept routes are built before either is read: building
                // one may move the other.
                const auto* kept_a = kept_route(a);
                const auto* kept_b = kept_route(b);
                better = route_votes(rules(), route(a, kept_a, lists_.route_a), route(b, kept_b, lists_.route_b)) > 0;
            }
            if (better) {
                chosen = i;
                best_length = length;
            }
        }
        return chosen;
    }

private:
    Info::Range::walk_range_traits_t& rules() {
        if (!rules_)
            rules_ = std::make_unique<Info::Range::walk_range_traits_t>(terrain_ref_t(&field_), actor_.walk_unit(),
                                                                        Info::Range::walk_normal, battle_walk_units());
        return *rules_;
    }
    using span_t = std::pair<std::uint32_t, std::uint32_t>;
    // Where the kept route of a walk cell lies, built on first request;
    // null for any other cell.
    const span_t* kept_route(const cell_t& destination) {
        const auto at = std::lower_bound(walk_cells_.begin(), walk_cells_.end(), destination);
        if (at == walk_cells_.end() || *at != destination) return nullptr;
        auto& spans = lists_.route_spans;
        if (spans.empty()) spans.assign(walk_cells_.size(), {0, 0});
        span_t& span = spans[static_cast<std::size_t>(at - walk_cells_.begin())];
        // A built route ends at position 2 or later, since append_route adds at least two cells,
        // so an end of 0 can mark a span that is not built yet.
        if (span.second == 0) {
            // Positions are stored instead of pointers because the shared list may move as it
            // grows. A first route of 4 cells takes 0 to 4 and a following one of 3 cells takes 4
            // to 7.
            span.first = static_cast<std::uint32_t>(lists_.routes.size());
            append_route(walk_, destination, lists_.routes);
            span.second = static_cast<std::uint32_t>(lists_.routes.size());
        }
        return &span;
    }
    // The kept route, or the route built into the spare list.
    std::span<const cell_t> route(const cell_t& destination, const span_t* kept, cell_list_t& spare) {
        if (kept) return std::span<const cell_t>(lists_.routes.data() + kept->first, kept->second - kept->first);
        spare.clear();
        append_route(walk_, destination, spare);
        return spare;
    }

    const Info::Range::walk_result_t& walk_;
    const cell_list_t& walk_cells_;
    unit_t& actor_;
    terraininf_t& field_;
    move_scratch_t& lists_;
    std::unique_ptr<Info::Range::walk_range_traits_t> rules_;
};

// An area skill goes straight to area_targets, so the height filter inside cell_targets applies
// here to the single kind alone. The any kind counts as found without naming a unit, so its aims
// are valid but have no target cells.
hit_result_t real_hit_test(unit_t& actor, cell_t aim, const activeinf_t& skill, std::int32_t kind,
                           gameid::UNIT_ID summon_key, const terraininf_t& terrain) {
    if (kind == target_kind_area) return area_targets(actor, aim, skill, unit_key_of(skill, summon_key), &terrain);
    if (kind == target_kind_any) return hit_result_t{1, {}};
    return cell_targets(actor, aim, skill, summon_key, &terrain);
}

}  // namespace

std::int32_t range_extension(unit_t& unit) { return unit.efficacy_52_total(); }

overlay_area_t walk_range(unit_t& unit, terraininf_t* terrain) {
    terraininf_t& field = terrain ? *terrain : target_areas_battle_terrain();
    Info::Range::walk_range_traits_t rules(terrain_ref_t(&field), unit.walk_unit(), Info::Range::walk_normal,
        battle_walk_units());
    const Info::Range::walk_result_t walk = Info::Range::search(unit.cell(), rules);
    // The pointer is passed on as it was given, not the terrain resolved above, because
    // attack_area works out effect cells only when the caller names a terrain.
    return attack_area(unit, walk.cells(), terrain);
}

// Takes the cells the unit could attack from, in sorted order, since they are searched by halves
// when they are subtracted below. A unit without a normal attack gets its origins back and nothing
// else.
overlay_area_t attack_area(unit_t& unit, cell_list_t origins, terraininf_t* terrain) {
    overlay_area_t area;
    const default_attack_t& attack = unit.normal_attack();
    if (attack.empty()) {
        area.origin_cells = std::move(origins);
        return area;
    }
    const activeinf_t& skill = *attack.skill.first;
    const std::int32_t extension = range_extension(unit);
    const shape_t shape = aim_shape(skill, extension, target_areas_terrain_or_battle(terrain));

    cell_list_t& aims = area.attack_cells;
    for (const cell_t& origin : origins) place(shape, origin, aims);
    sort_unique(aims);

    cell_list_t& effects = area.effect_cells;
    if (terrain && skill.effect_range != Info::Range::range_it && !aims.empty()) {
        const std::int32_t effect_steps = effect_extension(skill, extension);
        for (const cell_t& origin : origins) {
            // There is no direction from the unit's cell to itself, so that origin uses the
            // present facing. The other origins are treated as if the unit had turned toward them
            // on the way.
            const std::int32_t facing = origin == unit.cell() ? unit.facing() : direction_towards(unit.cell(), origin);
            Info::Range::effect_rangeinf_ex range(Info::Range::grid_extent_t(*terrain), origin, facing,
                                                  skill.effect_range, effect_steps);
            range.set_origins(aims);
            const cell_list_t& cells = range.cells();
            effects.insert(effects.end(), cells.begin(), cells.end());
        }
        sort_unique(effects);
        remove_sorted(effects, aims);
    }

    const terraininf_t& field = terrain ? *terrain : target_areas_battle_terrain();
    clip(aims, field);
    clip(effects, field);
    // After these subtractions the three lists share no cell: an origin outranks an aim, and an
    // aim outranks an effect cell. A cell that falls in all three is kept in origin_cells alone.
    remove_sorted(aims, origins);
    remove_sorted(effects, origins);
    area.origin_cells = std::move(origins);
    return area;
}

// The order of the tests matters. A range_near skill with the height filter must count as single
// before its effect range is looked at, because the any kind would report a hit without running
// the filter.
std::int32_t target_kind(const activeinf_t& skill) {
    if (skill.effect_range == Info::Range::range_it) return target_kind_single;
    if (skill.impact_range == Info::Range::range_near && (skill.flags & height_filter) != 0) return target_kind_single;
    if (skill.effect_range == Info::Range::range_infinity || skill.effect_range == Info::Range::range_near)
        return target_kind_any;
    return target_kind_area;
}

std::pair<cell_list_t, cell_list_t> target_cells(action_input_t& input, const skill_set_t& skill,
                                                 gameid::UNIT_ID summon_key) {
    std::pair<cell_list_t, cell_list_t> result;
    const activeinf_t* record = skill.record();
    if (!record) return result;
    // The input must have an actor once the set names a skill; the pointer is not tested.
    unit_t& actor = *input.actor();
    Info::Range::impact_rangeinf_ex& impact = input.impact_range();
    // The input's own impact range is changed and stays set to this skill after the call.
    impact.set_range(record->impact_range);
    impact.set_extension(impact_extension(*record, range_extension(actor)));
    cell_list_t cells = impact.cells();
    // Area and any skills are not tested cell by cell: all their cells are returned as valid and
    // the second list stays empty.
    if (cells.empty() || target_kind(*record) != target_kind_single) {
        result.first = std::move(cells);
        return result;
    }
    for (const cell_t& cell : cells) {
        if (cell_targets(actor, cell, *record, summon_key, &input.terrain()).found)
            result.first.push_back(cell);
        else
            result.second.push_back(cell);
    }
    return result;
}

// Expects the pair target_cells made for the same skill and moves both lists out of it, so the
// caller's pair should not be read afterwards.
target_area_t target_area(action_input_t& input, std::pair<cell_list_t, cell_list_t>&& cells,
                          const skill_set_t& skill) {
    target_area_t area;
    area.valid_cells = std::move(cells.first);
    area.other_cells = std::move(cells.second);
    const activeinf_t* record = skill.record();
    if (!record) return area;
    Info::Range::effect_rangeinf_ex& effect = input.effect_range();
    effect.set_range(record->effect_range);
    effect.set_extension(effect_extension(*record, range_extension(*input.actor())));
    // The origins are set before the empty check, so that the input's effect range does not keep
    // the centres of an earlier skill when this one has no valid cell.
    effect.set_origins(area.valid_cells);
    if (area.valid_cells.empty()) return area;
    area.effect_cells = effect.cells();
    remove_sorted(area.effect_cells, area.valid_cells);
    // The map takes the ranges centre by centre, without the subtraction just made, so a valid
    // cell may still show up in a list here although effect_cells no longer has it.
    for (const auto& [centre, list] : effect.cells_by_centre()) area.effect_map.emplace(centre, list.get());
    return area;
}

hit_result_t single_cell_targets(unit_t& actor, cell_t cell, target_condition_t condition, gameid::UNIT_ID unit_key,
                                 const terraininf_t* terrain) {
    hit_result_t result;
    const terraininf_t& field = target_areas_terrain_or_battle(terrain);
    if (selects_units(condition)) {
        const std::vector<unit_t*> standing = units_at(cell);
        // The cell's own condition is tested once for all who stand there, and the relation to the
        // actor for each unit.
        if (!standing.empty() && cell_matches(actor, cell, condition, &field)) {
            for (unit_t* unit : standing)
                if (relation_matches(actor, *unit, condition)) result.units.push_back(*unit);
        }
        finish(result);
        return result;
    }
    // The free-cell case: success is found set to 1 with an empty unit list, so callers must go by
    // found and not by the number of units.
    if (cell_occupied(cell) || !cell_matches(actor, cell, condition, &field)) return result;
    // Key 0 means that no particular unit is to be placed, so any matching free cell will do.
    // Otherwise the unit must be able to stand on the cell's terrain.
    if (unit_key == 0 || may_stand(placed_walker(unit_key), field.cell_at(cell))) result.found = 1;
    return result;
}

// Tests the one cell whatever the skill's effect range is, and leaves out the height filter that
// cell_targets applies.
hit_result_t skill_cell_targets(unit_t& actor, cell_t cell, const activeinf_t& skill, gameid::UNIT_ID summon_key,
                                const terraininf_t* terrain) {
    return single_cell_targets(actor, cell, target_condition_t::of(skill), unit_key_of(skill, summon_key), terrain);
}

hit_result_t area_targets(unit_t& actor, cell_t cell, const activeinf_t& skill, gameid::UNIT_ID unit_key,
                          const terraininf_t* terrain) {
    const target_condition_t condition = target_condition_t::of(skill);
    // A free-cell condition concerns the aimed cell alone, so the effect shape is not laid out for
    // it.
    if (!selects_units(condition)) return single_cell_targets(actor, cell, condition, unit_key, terrain);
    hit_result_t result;
    const terraininf_t& field = target_areas_terrain_or_battle(terrain);
    // The cell condition is tested on the aimed cell only. The other cells of the shape are
    // searched for units without it.
    if (!cell_matches(actor, cell, condition, &field)) return result;
    const std::int32_t direction = cell == actor.cell() ? actor.facing() : direction_towards(actor.cell(), cell);
    shape_t shape = Info::Range::shape_of(skill.effect_range, direction);
    const std::int32_t extension = range_extension(actor);
    // The actor's extension widens the effect shape only for skills that carry this flag.
    if ((skill.cost_flags & Info::Active::cost_flags::extend_effect_range) != 0 && extension != 0)
        shape = Info::Range::extend_shape(shape, extension, direction, field);
    for (const cell_t& offset : shape.cells()) {
        for (unit_t* unit : units_at(cell_t{cell.x + offset.x, cell.z + offset.z}))
            if (relation_matches(actor, *unit, condition)) result.units.push_back(*unit);
    }
    finish(result);
    return result;
}

hit_result_t cell_targets(unit_t& actor, cell_t cell, const activeinf_t& skill, gameid::UNIT_ID summon_key,
                          const terraininf_t* terrain) {
    const terraininf_t& field = target_areas_terrain_or_battle(terrain);
    const gameid::UNIT_ID key = unit_key_of(skill, summon_key);
    hit_result_t result = skill.effect_range == Info::Range::range_it
                              ? single_cell_targets(actor, cell, target_condition_t::of(skill), key, &field)
                              : area_targets(actor, cell, skill, key, &field);
    // The filter sets found anew from the unit list, so a free-cell hit, which is found with no
    // units, must not reach it or it would be turned into a miss.
    if ((skill.flags & height_filter) != 0 && result.found && !result.units.empty())
        filter_by_height(actor, skill, field, result);
    return result;
}

void move_action_area_t::compute(const Info::Range::walk_result_t& walk, unit_t& actor, const skill_set_t& skill,
                                 gameid::UNIT_ID summon_key, terraininf_t* terrain) {
    compute(walk, actor, skill, summon_key, terrain, move_hit_test_t(real_hit_test));
}

// Starts from an empty area, so the object can be used again. It first visits the start and the
// walk cells, testing every aim inside the grid and recording a candidate for each. It then sorts
// the candidates by aim and settles on one destination per aim, and last it merges the lists
// gathered by destination. Without a skill record only walk_cells is filled.
void move_action_area_t::compute(const Info::Range::walk_result_t& walk, unit_t& actor, const skill_set_t& skill,
                                 gameid::UNIT_ID summon_key, terraininf_t* terrain, const move_hit_test_t& hit_test) {
    *this = move_action_area_t{};
    walk_cells = walk.cells();
    const activeinf_t* record = skill.record();
    if (!record) return;
    terraininf_t& field = terrain ? *terrain : target_areas_battle_terrain();
    const Info::Range::grid_extent_t grid(field);

    const std::int32_t extension = range_extension(actor);
    const shape_t shape = aim_shape(*record, impact_extension(*record, extension), grid);
    const std::int32_t kind = target_kind(*record);
    const std::int32_t effect_steps = effect_extension(*record, extension);

    // Read before the visits move the actor, since its own cell and facing change with each
    // destination.
    const cell_t start = actor.cell();
    const std::int32_t start_facing = actor.facing();
    effect_shapes_t effect_shapes(record->effect_range, effect_steps, grid);
    // The effect range of origin d turned toward t, with t its one centre:
    // the shape for that direction placed on t, clipped, in cell order.
    const auto effect_of = [&](const cell_t& t, std::int32_t direction, cell_list_t& out) {
        out.clear();
        place(effect_shapes.for_direction(direction), t, out);
        clip(out, field);
        std::sort(out.begin(), out.end());
    };
    // The aims of a destination d are d plus the shape's offsets, in cell
    // order; the direction toward each depends on its offset alone.
    std::vector<aim_offset_t> offsets;
    offsets.reserve(shape.cells().size());
    for (const cell_t& offset : shape.cells()) offsets.push_back(aim_offset_t{offset});
    std::stable_sort(offsets.begin(), offsets.end(),
                     [](const aim_offset_t& a, const aim_offset_t& b) { return a.offset < b.offset; });
    const bool aims_own_cell = std::any_of(offsets.begin(), offsets.end(),
                                           [](const aim_offset_t& a) { return a.offset == cell_t{0, 0}; });

    // One more than the walk cells, for the start, which is visited even when the walk does not
    // list it.
    destinations.reserve(walk_cells.size() + 1);
    const move_scratch_lease_t lease;
    std::vector<candidate_t>& candidates = (*lease).candidates;
    std::vector<const candidate_t*>& entries = (*lease).entries;
    cell_list_t& effect = (*lease).effect;

    auto visit = [&](const cell_t& d) {
        // The start may come up again among the walk cells. The second visit ends here, so its
        // aims are not recorded twice.
        auto [slot, inserted] = destinations.try_emplace(d);
        if (!inserted) return;
        destination_t& lists = slot->second;
        if (offsets.empty()) return;
        std::int32_t left = movement_left_here;
        std::int32_t facing = start_facing;
        if (d != start) {
            const auto found = walk.reached.find(d);
            // A cell the mover cannot stop on keeps its entry in destinations, but with empty
            // lists and no candidates.
            if (found == walk.reached.end() || !found->second.stop_ok) return;
            // Raises the lowest possible value by one, to -2147483647, so that it stays above the
            // INT_MIN from which the choice below starts comparing.
            left = std::max(found->second.remaining, -2147483647);
            // The facing serves only an aim at the destination itself.
            if (aims_own_cell) facing = direction_towards(start, d);
        }
        lists.other_aims.reserve(std::min<std::size_t>(offsets.size(), 16));
        for (aim_offset_t& aim : offsets) {
            const cell_t t{d.x + aim.offset.x, d.z + aim.offset.z};
            if (!grid.contains(t)) continue;
            // Kept in the offset itself, so the turn is worked out once and serves the later
            // destinations too.
            if (aim.direction == aim_offset_t::not_yet) aim.direction = direction_towards(cell_t{0, 0}, aim.offset);
            const std::int32_t direction = t == d ? facing : aim.direction;
            const hit_result_t hit = hit_test(actor, t, *record, kind, summon_key, field);
            if (hit.found) {
                // Hits on one aim from several destinations gather in the same list; the repeats
                // are removed at the end. An aim found without units still gets an entry, with an
                // empty list.
                cell_list_t& hit_cells = target_units[t];
                for (const unit_t& unit : hit.units) hit_cells.push_back(unit.cell());
                effect_of(t, direction, effect);
                lists.effect_cells.insert(lists.effect_cells.end(), effect.begin(), effect.end());
                lists.valid_aims.push_back(t);
            } else {
                lists.other_aims.push_back(t);
            }
            candidates.push_back(candidate_t{t, d, left, direction, static_cast<std::uint32_t>(candidates.size()),
                                             hit.found != 0});
        }
    };

    {
        position_guard_t guard(actor);
        visit(start);
        // For range_infinity the start is the only destination tried, so every choice made below
        // names the start.
        if (record->effect_range != Info::Range::range_infinity) {
            for (const cell_t& d : walk_cells) {
                // The move has to come before the visit, because the hit tests take distance,
                // direction and height from where the actor stands.
                actor.set_position(d, start_facing);
                visit(d);
            }
        }
    }

    // Each aim's choice record, run over its candidates in visit order: aims
    // with a valid hit displace aims without one, and among either kind the
    // destinations with the most movement left stay.
    std::sort(candidates.begin(), candidates.end(), [](const candidate_t& a, const candidate_t& b) {
        // The visit number breaks ties between equal aims. std::sort does not keep equal elements
        // in order, and the choice below depends on the order of visits.
        return a.aim != b.aim ? a.aim < b.aim : a.order < b.order;
    });
    std::size_t aimed = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (i == 0 || candidates[i].aim != candidates[i - 1].aim) ++aimed;
    choices.reserve(aimed);
    route_chooser_t chooser(walk, walk_cells, actor, field, *lease);
    for (auto first = candidates.begin(); first != candidates.end();) {
        const cell_t t = first->aim;
        auto last = first;
        // Starting from 0 means that, while no hit is known, a destination with negative movement
        // left is passed over.
        std::int32_t best = 0;
        bool set = false;
        bool any_other = false;
        entries.clear();
        for (; last != candidates.end() && last->aim == t; ++last) {
            const candidate_t& c = *last;
            any_other = any_other || !c.found;
            // The first hit throws out what was gathered without one by lowering the bar to
            // INT_MIN. Take a miss with 3 left, a hit with 1, a miss with 2 and a hit with 1: the
            // first is entered, the second replaces it, the third is skipped and the fourth joins
            // the second, which leaves two entries for the route choice.
            if (c.found && !set) {
                set = true;
                best = INT_MIN;
            } else if (!c.found && set) {
                continue;
            }
            if (best > c.left) continue;
            if (best < c.left) {
                best = c.left;
                entries.clear();
            }
            entries.push_back(&c);
        }
        first = last;
        // The unions of the aims, in cell order: valid from any destination,
        // else other.
        if (set)
            valid_cells.push_back(t);
        else if (any_other)
            other_cells.push_back(t);
        // Happens when no destination hits and all have negative movement left: the aim is listed
        // in other_cells but gets no choice.
        if (entries.empty()) continue;
        const candidate_t& chosen = *entries[chooser.choose(entries)];
        // The effect is laid out again because the shared list holds whatever was computed last,
        // not the range for the chosen direction.
        effect_of(t, chosen.direction, effect);
        choices.emplace(t, move_choice_t{chosen.destination, chosen.left, chosen.direction, effect});
    }

    for (auto& [t, cells] : target_units) sort_unique(cells);
    std::size_t effect_total = 0;
    for (const auto& [d, lists] : destinations) effect_total += lists.effect_cells.size();
    effect_cells.reserve(effect_total);
    for (const auto& [d, lists] : destinations)
        effect_cells.insert(effect_cells.end(), lists.effect_cells.begin(), lists.effect_cells.end());
    // Neighbouring destinations often cover the same cells, hence the removal of repeats. Unlike
    // in target_area, the valid aims are not taken out of this list.
    sort_unique(effect_cells);
}

move_action_area_t move_action_area(action_input_t& input, const skill_set_t& skill, gameid::UNIT_ID summon_key) {
    unit_t& actor = *input.actor();
    move_action_area_t area;
    if (actor.check_usable() == reason::allowed) {
        Info::Range::walk_range_traits_t rules(terrain_ref_t(&input.terrain()), actor.walk_unit(),
                                               Info::Range::walk_normal,
        battle_walk_units());
        const Info::Range::walk_result_t walk = Info::Range::search(actor.cell(), rules);
        area.compute(walk, actor, skill, summon_key, &input.terrain());
    } else {
        // With nothing reached, only the start passes the visit's checks, so the area shows what
        // the skill could do from where the actor stands.
        area.compute(Info::Range::walk_result_t{}, actor, skill, summon_key, &input.terrain());
    }
    return area;
}

}  // namespace orvik::Logic
