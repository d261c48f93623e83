/*
 * Picks the cell an enemy unit moves to, through two searches that each fill one action input. The
 * first decision goes onto a fallen human in reach, or else onto a ley line; the last resort ranks
 * player units and ley lines by walking distance and steps towards the nearest. Candidate cells
 * are compared by a score weighted from configuration, and cells still equal are drawn with the
 * unit's positioning engine. The context keeps the maps and distance fields once built and the
 * search record keeps the reach, so both hold for one unit while no unit moves.
 */
#include "battle/ai/positioning.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <unordered_map>

#include "battle/ai/ai_random.h"
#include "battle/ai/behaviours.h"
#include "battle/ai/skill_lookup.h"
#include "battle/logic/action_input.h"
#include "battle/logic/reimyaku.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "data/range_shapes.h"
#include "data/terrain.h"
#include "data/walk_range.h"
#include "files/bt_config.h"

namespace orvik::Battle {

namespace {

using Info::Terrain::terraininf_t;

// The battle logic's queries take the terrain by a non-const pointer; they
// only read it.
terraininf_t* logic_terrain(const terraininf_t& terrain) { return const_cast<terraininf_t*>(&terrain); }

// The fallback of 0 turns a score term off: a weight of 0 adds nothing to a cell.
std::int32_t key_value(std::int32_t key, std::int32_t fallback = 0) { return btConfig::get_int(key, fallback); }

// Adds to a running score and saturates at the limits of a scored cell.
std::int64_t saturate(std::int64_t value) {
    return std::clamp<std::int64_t>(value, scored_cell_floor, std::numeric_limits<std::int32_t>::max());
}
// Saturates after each term, so the order of terms matters at the limits: a sum at 2147483647 plus
// 10 stays there, and a following -5 gives 2147483642.
std::int64_t add_weighted(std::int64_t sum, std::int64_t count, std::int64_t weight) {
    // |count| and |weight| stay below 2^31 and 2^32: the product fits.
    return saturate(sum + saturate(count * weight));
}

// Looks up without inserting, so scoring a cell leaves the shared maps unchanged.
std::int32_t value_at(const std::map<plan_cell_t, std::int32_t>& map, plan_cell_t cell) {
    const auto it = map.find(cell);
    return it == map.end() ? 0 : it->second;
}

// Steps along rows and columns, whatever stands between: (2, 3) to (5, 1) is 3 + 2 = 5. The
// differences are taken in 64 bits so that far coordinates cannot overflow.
std::int32_t row_column_distance(plan_cell_t a, plan_cell_t b) {
    const std::int64_t d = std::llabs(std::int64_t {a.x} - b.x) + std::llabs(std::int64_t {a.z} - b.z);
    return static_cast<std::int32_t>(std::min<std::int64_t>(d, std::numeric_limits<std::int32_t>::max()));
}

// The [minimum, maximum] bands of the unit's distance-band passives.
std::vector<std::pair<std::int32_t, std::int32_t>> distance_bands(Logic::unit_t& unit) {
    std::vector<std::pair<std::int32_t, std::int32_t>> bands;
    for (auto [it, end] = unit.efficacy_rows(distance_band_efficacy); it != end; ++it) {
        const Info::Passive::passiveinf_t* passive = it->second;
        if (passive == nullptr) continue;
        const std::int32_t minimum = passive->a;
        const std::int32_t maximum = passive->b;
        bands.emplace_back(minimum, maximum);
    }
    return bands;
}

// Both ends of a band count as inside. Overlapping bands give one yes, so a distance is not
// counted once for each band.
bool in_some_band(const std::vector<std::pair<std::int32_t, std::int32_t>>& bands, std::int32_t distance) {
    return std::any_of(bands.begin(), bands.end(),
                       [distance](const auto& band) { return band.first <= distance && distance <= band.second; });
}

// The side of a unit for the ley lines: 1 player side, 2 enemy side, else 0.
std::int32_t unit_side(const Logic::unit_t& unit) {
    // Side flags are tested first, so a unit with both kinds of flags counts as player side.
    if (unit.side_flags() != 0) return 1;
    if (unit.enemy_flags() != 0) return 2;
    return 0;
}

void set_move(search_record_t& record, plan_cell_t cell) { record.input->set_move(cell, true); }

// Weights the human's own cell 2 and its four direct neighbours 1. Weights add up: with humans on
// (4, 4) and (5, 4), each of these two cells holds 2 + 1 = 3. Neighbours past the grid's edge get
// entries too, which matter only if such a cell is looked up.
void add_fallen_human(cell_counts_t& map, plan_cell_t cell) {
    map[cell] += 2;
    static constexpr plan_cell_t neighbours[] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    for (const plan_cell_t& offset : neighbours) map[plan_cell_t {cell.x + offset.x, cell.z + offset.z}] += 1;
}

// Both fallen-human maps at once: they walk the same humans.
void build_fallen_maps(plan_context_t& context) {
    auto first = std::make_unique<cell_counts_t>();
    auto second = std::make_unique<cell_counts_t>();
    for (Logic::human_t* human : Logic::list_human_units()) {
        if (human == nullptr || human->down_state() != 1) continue;
        // The two flag bits are tested separately, so a human with both goes into both maps.
        const std::uint8_t flags = human->race_info().flags;
        if (flags & 0x01) add_fallen_human(*first, human->cell());
        if (flags & 0x02) add_fallen_human(*second, human->cell());
    }
    // A map that already exists is kept, because callers may still hold a reference to it.
    if (!context.first_fallen_map) context.first_fallen_map = std::move(first);
    if (!context.second_fallen_map) context.second_fallen_map = std::move(second);
}

// Keeps the entries of the largest value.
void keep_largest(scored_cells_t& cells) {
    // The largest element of an empty list could not be read, so this exit must come first.
    if (cells.empty()) return;
    const std::int32_t best =
        std::max_element(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
            ->second;
    std::erase_if(cells, [best](const auto& entry) { return entry.second != best; });
}

// Returns no_cell for an empty list, which callers recognise by its negative x. A single cell is
// returned without touching the engine, so adding a draw there would shift the unit's later random
// results.
plan_cell_t draw_cell(search_record_t& record, const std::vector<plan_cell_t>& cells) {
    if (cells.empty()) return no_cell;
    if (cells.size() == 1) return cells.front();  // nothing is drawn
    return cells[uniform_index(positioning_engine_of(record.unit), cells.size())];
}

// The ley lines a unit would step onto in the first decision: held by the
// player side, or not held by the enemies.
bool qualifies_for_first_decision(const Logic::reimyaku_t& line) {
    return line.first_claim() != 0 || line.second_claim() == 0;
}

}  // namespace

// The input and the maps are taken from the constructor's arguments rather than from other
// members, so the members' declaration order does not matter here. The input starts at the unit's
// present cell and facing and gets its move from set_move later.
search_record_t::search_record_t(plan_context_t& context_, Logic::enemy_t& unit_)
    : context(context_),
      unit(unit_),
      input(Logic::make_action_input(unit_, unit_.cell(), unit_.facing(), logic_terrain(context_.terrain))),
      terrain(context_.terrain),
      leyline_map(context_.leyline_map) {}

// Computes the walk range on the first call and returns the same object afterwards. Its origin
// cells are copied to reach_cells, the list of cells the searches may move to; its attack cells
// serve as a second list in select_leyline_cell.
const Logic::overlay_area_t& reach_of(search_record_t& record) {
    if (!record.reach) {
        record.reach = std::make_unique<Logic::overlay_area_t>(
            Logic::walk_range(record.unit, logic_terrain(record.terrain)));
        record.reach_cells = record.reach->origin_cells;
    }
    return *record.reach;
}

const std::vector<plan_cell_t>& reach_cells_of(search_record_t& record) {
    (void)reach_of(record);
    return record.reach_cells;
}

random_t& positioning_engine_of(Logic::enemy_t& unit) {
    return unit_engine_set(unit)[positioning_engine];
}

// Counts for each cell how many standing player units can walk to it or attack it. A cell covered
// by two of them holds 2.
const cell_counts_t& build_threat_map(plan_context_t& context) {
    if (context.threat_map) return *context.threat_map;
    auto map = std::make_unique<cell_counts_t>();
    for (Logic::player_t* player : Logic::list_player_units()) {
        if (player == nullptr || player->down_state() != 0) continue;
        const Logic::overlay_area_t area = Logic::walk_range(*player, logic_terrain(context.terrain));
        std::vector<plan_cell_t> cells = area.origin_cells;
        cells.insert(cells.end(), area.attack_cells.begin(), area.attack_cells.end());
        // A cell may be in both the walk list and the attack list. Without removing repeats one
        // player would count twice there.
        std::sort(cells.begin(), cells.end());
        cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
        for (const plan_cell_t& cell : cells) ++(*map)[cell];
    }
    context.threat_map = std::move(map);
    return *context.threat_map;
}

leyline_map_t build_leyline_map() {
    leyline_map_t map;
    for (Logic::reimyaku_t* line : Logic::all_reimyaku()) {
        if (line == nullptr) continue;
        const Info::cell_rect_t rect = line->rect();
        const std::int32_t value = line->level();
        // The upper bounds are excluded: a rectangle with x0 = 2 and x1 = 4 covers columns 2 and
        // 3. An empty rectangle adds no cell.
        for (std::int32_t z = rect.y0; z < rect.y1; ++z) {
            for (std::int32_t x = rect.x0; x < rect.x1; ++x) {
                std::int32_t& sum = map[plan_cell_t {x, z}];
                // Overlapping areas add their levels. The sum is formed in 64 bits and clamped
                // before it is stored, so it cannot wrap.
                sum = static_cast<std::int32_t>(std::clamp<std::int64_t>(
                    std::int64_t {sum} + value, std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max()));
            }
        }
    }
    return map;
}

const cell_counts_t& first_fallen_human_map(plan_context_t& context) {
    if (!context.first_fallen_map) build_fallen_maps(context);
    return *context.first_fallen_map;
}

const cell_counts_t& second_fallen_human_map(plan_context_t& context) {
    if (!context.second_fallen_map) build_fallen_maps(context);
    return *context.second_fallen_map;
}

// The cache key is the origin alone, while the search uses the walking rules of the given unit. A
// context must therefore not be shared between units. The returned reference survives later
// insertions, since an unordered map does not move its elements when it grows.
const distance_field_t& distance_field_of(plan_context_t& context, Logic::unit_t& unit, plan_cell_t origin) {
    const auto found = context.distance_fields.find(origin);
    if (found != context.distance_fields.end()) return found->second;
    Info::Range::walk_range_traits_t rules(Info::Terrain::terrain_ref_t(logic_terrain(context.terrain)),
                                           unit.walk_unit(), Info::Range::walk_ignore, Logic::battle_walk_units());
    const Info::Range::walk_result_t walk = Info::Range::search(origin, rules, distance_limit);
    distance_field_t field;
    field.reserve(walk.reached.size() + 1);
    // The search may reach its start again by a step out and back; the
    // origin is at distance 0 whatever it lists.
    field.emplace_back(origin, 0);
    for (const auto& [cell, reach] : walk.reached) {
        if (cell == origin) continue;
        // The search reports what is left of the limit, so the distance is the part used up: a
        // cell with distance_limit - 3 remaining is at distance 3.
        field.emplace_back(cell, distance_limit - reach.remaining);
    }
    return context.distance_fields.emplace(origin, std::move(field)).first->second;
}

std::int32_t score_cell(search_record_t& record, plan_cell_t cell, std::int32_t mode) {
    // A cell the unit may not stop on gets the refused score at once, before any map is built. It
    // stays in the caller's list with that score.
    if (!record.input->walk_rules().can_stop(cell)) return refused_cell_score;
    plan_context_t& context = record.context;
    std::int64_t score = 0;
    // A map whose weight is 0 adds nothing, so it is not built for the
    // score: the threat map alone walks every standing player unit.
    if (const std::int32_t weight = key_value(positioning_keys::threat_weight); weight != 0)
        score = add_weighted(score, value_at(build_threat_map(context), cell), weight);
    score = add_weighted(score, value_at(record.leyline_map, cell), key_value(positioning_keys::leyline_weight));
    if (const std::int32_t weight = key_value(positioning_keys::first_fallen_weight); weight != 0)
        score = add_weighted(score, value_at(first_fallen_human_map(context), cell), weight);
    if (const std::int32_t weight = key_value(positioning_keys::second_fallen_weight); weight != 0)
        score = add_weighted(score, value_at(second_fallen_human_map(context), cell), weight);

    if (record.terrain.cell_at(cell) == Info::Terrain::terrain_water) {
        // The bonus needs a strictly larger water value than land value in the movement profile;
        // equal values give nothing.
        const Data::walk_profile& movement = record.unit.movement();
        if (movement[Data::walk_land] < movement[Data::walk_water])
            score = add_weighted(score, 1, key_value(positioning_keys::water_bonus));
    }

    // Mode 1 adds the band bonus once for each standing player whose distance to the cell lies in
    // some band. With a bonus of 10 and two of three players in a band, the cell gains 20.
    if (mode == 1) {
        const auto bands = distance_bands(record.unit);
        if (!bands.empty()) {
            const std::int32_t bonus = key_value(positioning_keys::band_bonus);
            for (Logic::player_t* player : Logic::list_player_units()) {
                if (player == nullptr || player->down_state() != 0) continue;
                if (in_some_band(bands, row_column_distance(player->cell(), cell)))
                    score = add_weighted(score, 1, bonus);
            }
        }
    }
    return static_cast<std::int32_t>(score);
}

scored_cells_t score_cells(search_record_t& record, const std::vector<plan_cell_t>& cells, std::int32_t mode) {
    scored_cells_t scored;
    scored.reserve(cells.size());
    for (const plan_cell_t& cell : cells) scored.emplace_back(cell, score_cell(record, cell, mode));
    return scored;
}

// Moves onto the cell of a fallen human in reach. Returns false and leaves the input without a
// move when there is none, so the caller can try the next search.
bool seek_fallen_human(search_record_t& record) {
    const std::int32_t turns = key_value(positioning_keys::finish_turns, 1);
    const std::vector<plan_cell_t>& reach = reach_cells_of(record);
    std::vector<plan_cell_t> preferred;
    std::vector<plan_cell_t> others;
    for (Logic::human_t* human : Logic::list_human_units()) {
        if (human == nullptr || human->down_state() != 1) continue;
        // With a minimum of 1, a human whose fall_turn equals its turn_count is passed over (0 <
        // 1) and becomes a target once the difference is 1.
        if (std::int64_t {human->turn_count} - human->fall_turn < turns) continue;
        if (!cell_in_list(human->cell(), reach)) continue;
        (human->race_info().flags & 0x02 ? preferred : others).push_back(human->cell());
    }
    // Humans with race flag 0x02 shut out the others entirely; the others are drawn from only when
    // no such human qualifies.
    const std::vector<plan_cell_t>& chosen = preferred.empty() ? others : preferred;
    if (chosen.empty()) return false;
    set_move(record, draw_cell(record, chosen));
    return true;
}

// Prefers cells that are also on the reach's attack list, even over better scores. If A and B
// score 5 and C scores 3, and only C is on that list, C is chosen. If none is on it, the draw is
// between A and B.
plan_cell_t select_leyline_cell(search_record_t& record, const scored_cells_t& candidates) {
    if (candidates.empty()) return no_cell;
    const std::vector<plan_cell_t>& second = reach_of(record).attack_cells;
    // The cells of a group on the second list: one of them, or none.
    const auto group_cell = [&](const std::vector<plan_cell_t>& group) {
        std::vector<plan_cell_t> kept;
        for (const plan_cell_t& cell : group) {
            if (cell_in_list(cell, second)) kept.push_back(cell);
        }
        return draw_cell(record, kept);
    };

    if (candidates.size() == 1) {
        const plan_cell_t cell = group_cell({candidates.front().first});
        if (cell.x >= 0) return cell;
    } else {
        scored_cells_t sorted = candidates;
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        // Walks the groups of equal score from the highest down. Each group holds at least the
        // entry at begin, so the loop moves on every time.
        for (std::size_t begin = 0; begin < sorted.size();) {
            std::size_t end = begin;
            std::vector<plan_cell_t> group;
            while (end < sorted.size() && sorted[end].second == sorted[begin].second) group.push_back(sorted[end++].first);
            const plan_cell_t cell = group_cell(group);
            if (cell.x >= 0) return cell;
            begin = end;
        }
    }

    scored_cells_t best = candidates;
    keep_largest(best);
    std::vector<plan_cell_t> cells;
    for (const auto& entry : best) cells.push_back(entry.first);
    return draw_cell(record, cells);
}

bool leyline_search(search_record_t& record) {
    std::vector<plan_cell_t> candidates;
    for (const plan_cell_t& cell : reach_cells_of(record)) {
        const std::vector<Logic::reimyaku_t*> lines = Logic::reimyaku_at(cell);
        if (std::any_of(lines.begin(), lines.end(),
                        [](const Logic::reimyaku_t* line) { return line && qualifies_for_first_decision(*line); }))
            candidates.push_back(cell);
    }
    if (candidates.empty()) return false;
    scored_cells_t scored;
    // A lone candidate has nothing to be compared with, so its score of 0 is a placeholder and no
    // map is built for it.
    if (candidates.size() == 1) {
        scored.emplace_back(candidates.front(), 0);
    } else {
        scored = score_cells(record, candidates, -1);
    }
    const plan_cell_t cell = select_leyline_cell(record, scored);
    if (cell.x < 0) return false;
    set_move(record, cell);
    return true;
}

// The order sets the priority: ley lines are looked at only when no fallen human qualifies. The
// input is shared, so it outlives the local record; an empty decision tells the caller that
// neither search found a move.
decision_t first_decision(Logic::enemy_t& unit, plan_context_t& context) {
    search_record_t record(context, unit);
    if (seek_fallen_human(record)) return record.input;
    if (leyline_search(record)) return record.input;
    return {};
}

// Lists what the unit could walk towards, nearest first. A player unit's distance is that of the
// nearest cell from which the normal attack reaches it; a ley line's is that of its nearest cell.
// Goals without a reachable cell are left out.
std::vector<resort_goal_t> resort_goals(search_record_t& record) {
    Logic::enemy_t& unit = record.unit;
    const distance_field_t& field = distance_field_of(record.context, unit, unit.cell());
    std::unordered_map<plan_cell_t, std::int32_t, Info::Terrain::cell_hash_t> distances;
    distances.reserve(field.size());
    for (const auto& [cell, distance] : field) distances.emplace(cell, distance);
    // Gives -1 for a cell outside the field, which the loops below test before comparing
    // distances.
    const auto distance_of = [&](plan_cell_t cell) -> std::int64_t {
        const auto it = distances.find(cell);
        return it == distances.end() ? -1 : it->second;
    };

    std::vector<resort_goal_t> goals;
    const Logic::default_attack_t& attack = unit.normal_attack();
    // A unit without a normal attack gets no player targets and can still head for ley lines.
    if (!attack.empty()) {
        const Info::Active::activeinf_t& skill = *attack.skill.first;
        // The attack's shape is laid around the target to find cells the unit might attack from.
        // These are only proposals: attack_area checks each one below.
        Info::Range::shape_t shape = Info::Range::shape_of(skill.impact_range, Info::Range::dir_all);
        const std::int32_t widening = Logic::range_extension(unit);
        if (widening > 0) shape = Info::Range::extend_shape(shape, widening, Info::Range::dir_all, Info::Range::grid_extent_t(record.terrain));
        for (Logic::player_t* target : Logic::list_player_units()) {
            if (target == nullptr || target->down_state() == 2) continue;
            const plan_cell_t at = target->cell();
            std::vector<plan_cell_t> positions;
            Info::Range::append_cells(shape, positions, at);
            // Removes only repeats that stand next to each other. A later repeat of an accepted
            // cell is dropped by the distance test, as it is no nearer than the best.
            positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
            std::int64_t best = -1;
            for (const plan_cell_t& position : positions) {
                const std::int64_t d = distance_of(position);
                // Tested before attack_area, so the area is computed only for cells nearer than
                // the best one found.
                if (d < 0 || (best >= 0 && d >= best)) continue;
                const Logic::overlay_area_t from =
                    Logic::attack_area(unit, {position}, logic_terrain(record.terrain));
                if (!cell_in_list(at, from.attack_cells)) continue;
                best = d;
            }
            if (best < 0) continue;
            // The class breaks ties in distance, lowest first: 0 a fallen human, 1 a ley line, 2 a
            // standing human, 3 any other player unit.
            std::int32_t goal_class = 3;
            if (target->flags() & Logic::unit_flags::human) goal_class = target->down_state() == 0 ? 2 : 0;
            goals.push_back({static_cast<std::int32_t>(best), goal_class, target, nullptr});
        }
    }

    const std::int32_t side = unit_side(unit);
    for (Logic::reimyaku_t* line : Logic::all_reimyaku()) {
        if (line == nullptr || line->state() == side) continue;
        const Info::cell_rect_t rect = line->rect();
        std::int64_t best = -1;
        for (std::int32_t z = rect.y0; z < rect.y1; ++z) {
            for (std::int32_t x = rect.x0; x < rect.x1; ++x) {
                const std::int64_t d = distance_of({x, z});
                if (d >= 0 && (best < 0 || d < best)) best = d;
            }
        }
        if (best < 0) continue;
        goals.push_back({static_cast<std::int32_t>(best), 1, nullptr, line});
    }

    // Distance outranks class: a ley line at 4 comes before a fallen human at 5, while at equal
    // distance the fallen human comes first. The stable sort keeps full ties in the order they
    // were found.
    std::stable_sort(goals.begin(), goals.end(), [](const resort_goal_t& a, const resort_goal_t& b) {
        if (a.distance != b.distance) return a.distance < b.distance;
        return a.goal_class < b.goal_class;
    });
    return goals;
}

decision_t last_resort(Logic::enemy_t& unit, plan_context_t& context) {
    search_record_t record(context, unit);
    std::vector<resort_goal_t> goals = resort_goals(record);
    if (goals.empty()) return {};
    const resort_goal_t& first = goals.front();
    std::vector<resort_goal_t> best;
    // The goals are sorted, so those equal to the first stand together at the front and the loop
    // may stop at the first difference.
    for (const resort_goal_t& goal : goals) {
        if (goal.distance != first.distance || goal.goal_class != first.goal_class) break;
        best.push_back(goal);
    }
    // Shuffling and taking the front picks one tied goal at random. A single best goal uses no
    // random number.
    if (best.size() > 1) shuffle_with(positioning_engine_of(unit), best);
    const resort_goal_t goal = best.front();

    bool moved = false;
    if (goal.target != nullptr) {
        moved = approach_cells(record, {goal.target});
    } else {
        move_map_t map;
        const Info::cell_rect_t rect = goal.ley_line->rect();
        const Info::raceinf_t& race = unit.race_info();
        const Info::Terrain::terrain_ref_t terrain(logic_terrain(record.terrain));
        for (std::int32_t z = rect.y0; z < rect.y1; ++z) {
            for (std::int32_t x = rect.x0; x < rect.x1; ++x) {
                // Cells of the area the unit's race cannot stand on are no destination. If none is
                // left, the map stays empty and no move is made.
                if (Info::Range::can_stand_on(terrain, race, {x, z})) merge_walk_distance(record, map, {x, z});
            }
        }
        moved = choose_move_from_map(record, map, -1);
    }
    return moved ? record.input : decision_t {};
}

// Without distance bands the unit closes in on the nearest target by walking distance. With them
// it heads for the ring of cells at a wanted distance from a target, measured by rows and columns.
// Null targets are skipped; with no usable target the result is false.
bool approach_cells(search_record_t& record, const std::vector<Logic::unit_t*>& targets) {
    const auto bands = distance_bands(record.unit);
    move_map_t map;
    if (bands.empty()) {
        for (Logic::unit_t* target : targets) {
            if (target != nullptr) merge_walk_distance(record, map, target->cell());
        }
        return choose_move_from_map(record, map, -1);
    }

    // A ring wider than the grid adds only cells farther from every grid
    // cell than the grid's own span: the bands are cut there, which keeps
    // the result and bounds the work whatever the data says.
    const std::int64_t span = std::int64_t {std::max(record.terrain.width, 0)} + std::max(record.terrain.height, 0);
    std::vector<plan_cell_t> offsets;
    for (const auto& [minimum, given_maximum] : bands) {
        const std::int64_t maximum = std::min<std::int64_t>(given_maximum, std::max<std::int64_t>(minimum, span));
        // Each row of the ring: |dx| from `low` to `rest`.
        for (std::int64_t dz = -maximum; dz <= maximum; ++dz) {
            const std::int64_t rest = maximum - std::llabs(dz);
            // Keeps |dx| + |dz| between the band's ends. For a band of 2 to 3 and dz = 1, low is 1
            // and rest is 2, so dx takes -2, -1, 1 and 2. A band whose minimum exceeds its maximum
            // yields no offsets.
            const std::int64_t low = std::max<std::int64_t>(0, std::int64_t {minimum} - std::llabs(dz));
            for (std::int64_t dx = low; dx <= rest; ++dx) {
                offsets.push_back({static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dz)});
                if (dx != 0) offsets.push_back({static_cast<std::int32_t>(-dx), static_cast<std::int32_t>(dz)});
            }
        }
    }
    std::sort(offsets.begin(), offsets.end());
    // Overlapping bands produce the same offset more than once; each needs merging only once.
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    for (Logic::unit_t* target : targets) {
        if (target == nullptr) continue;
        const plan_cell_t at = target->cell();
        // Ring cells may lie outside the grid near its edge. They serve only as points to measure
        // from, since the map's keys come from the unit's reach.
        for (const plan_cell_t& offset : offsets) merge_band_distance(record, map, {at.x + offset.x, at.z + offset.z});
    }
    return choose_move_from_map(record, map, 1);
}

void merge_walk_distance(search_record_t& record, move_map_t& map, plan_cell_t cell) {
    const std::vector<plan_cell_t>& reach = reach_cells_of(record);
    for (const auto& [at, distance] : distance_field_of(record.context, record.unit, cell)) {
        if (!cell_in_list(at, reach)) continue;
        // Distances are stored negated, so the largest value is the nearest cell. A cell 4 steps
        // from one target and 7 from another keeps -4.
        const auto [it, inserted] = map.emplace(at, -distance);
        if (!inserted) it->second = std::max(it->second, -distance);
    }
}

// Values each reach cell by its nearest ring cell. A reach cell lying on the ring itself gets 0,
// the highest value possible.
void merge_band_distance(search_record_t& record, move_map_t& map, plan_cell_t cell) {
    // The reach cells on the grid are the grid cells the unit reaches.
    for (const plan_cell_t& at : reach_cells_of(record)) {
        if (!record.terrain.contains(at)) continue;
        const std::int32_t value = -row_column_distance(at, cell);
        const auto [it, inserted] = map.emplace(at, value);
        if (!inserted) it->second = std::max(it->second, value);
    }
}

bool choose_move_from_map(search_record_t& record, const move_map_t& map, std::int32_t mode) {
    return choose_move_cell(record, scored_cells_t(map.begin(), map.end()), mode);
}

// Decides in up to three steps: the largest map value, then the cell score among those still
// equal, then a draw. A single nearest cell is taken without being scored, so threat and bonuses
// only break ties in distance.
bool choose_move_cell(search_record_t& record, scored_cells_t candidates, std::int32_t mode) {
    if (candidates.empty()) return false;
    keep_largest(candidates);
    plan_cell_t chosen = candidates.front().first;
    if (candidates.size() > 1) {
        // Overwrites the distances with scores; all remaining entries had the same distance, so
        // nothing needed is lost.
        for (auto& entry : candidates) entry.second = score_cell(record, entry.first, mode);
        keep_largest(candidates);
        std::vector<plan_cell_t> cells;
        for (const auto& entry : candidates) cells.push_back(entry.first);
        chosen = draw_cell(record, cells);
    }
    if (chosen.x < 0) return false;
    set_move(record, chosen);
    return true;
}

}  // namespace orvik::Battle
