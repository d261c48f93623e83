/*
 * Answers a movement search's questions about single steps: whether a unit may enter a cell, which
 * profile index the step uses, and which of two steps is the better way in. A question first makes
 * the per-cell cache cover the grid, then looks there for the answer and works it out from cell
 * kinds, walk profile and centre heights only when it is unknown. Pairs that are not neighbours or
 * start off the grid go through hash maps instead. The cache storage passes from one rules object
 * to the next, and generation numbers keep old answers from being read as new.
 */
#include "data/terrain_walk.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "data/terrain_surface.h"
#include "olib/rounding.h"

namespace orvik::Info::Terrain {

namespace {

// The centre heights of the current terrain, asked when needed.
class current_heights_t final : public ground_heights_i {
public:
    float center_height(const grid_cell_t& cell) const override { return cell_center_world(cell, 0.0f).y; }
};

}  // namespace

void throw_missing_cell() { throw std::out_of_range("no entry for the cell"); }

// The factor 31 makes the hash depend on the order, as A to B and B to A are separate entries, and
// keeps a pair of equal cells from cancelling to 0.
std::size_t walk_range_traits_t::pair_hash_t::operator()(
    const std::pair<grid_cell_t, grid_cell_t>& pair) const noexcept {
    const cell_hash_t hash;
    return hash(pair.first) ^ (hash(pair.second) * 31);
}

// Rules objects keep the address of what they are given, so the default must live as long as the
// program. It holds no state and reads whichever terrain is current at each call.
const ground_heights_i& current_ground_heights() {
    static const current_heights_t heights;
    return heights;
}

std::int32_t height_levels(float first, float second) {
    // Most steps are flat: equal finite heights are 0 levels apart without
    // the rounding (infinities differ by not a number, below).
    if (first == second && std::isfinite(first)) return 0;
    // Rises of 1.875 and 3.125 are 1.5 and 2.5 steps of 1.25, and both round to 2 levels.
    const float levels = Battle::round_half_even(std::fabs(second - first) / height_step);
    // The test is negated so that not a number, which fails every comparison, also ends here and
    // never reaches the cast.
    if (!(levels < 2147483520.0f)) return INT32_MAX;  // the largest float below 2^31
    return static_cast<std::int32_t>(levels);
}

// The flags no_movement and mode read land and water, so those two must stay declared before them
// in the struct.
raw_walk_range_traits_t::raw_walk_range_traits_t(const Data::walk_profile& profile, std::int32_t flying)
    : land(profile[Data::walk_land] > 0),
      water(profile[Data::walk_water] > 0),
      water_better(profile[Data::walk_land] < profile[Data::walk_water]),
      no_movement(!land && !water),
      flies(flying > 0),
      mode(land && water ? walk_mode_both : land ? walk_mode_land : water ? walk_mode_water : walk_mode_none) {}

walk_range_traits_t::walk_range_traits_t(terrain_ref_t terrain, const Data::walk_profile& profile,
                                         std::int32_t flying, const ground_heights_i& heights)
    : raw_walk_range_traits_t(profile, flying),
      terrain_(terrain),
      profile_(&profile),
      flying_(flying),
      single_step_(-1),
      bridge_step_(-1),
      heights_(&heights),
      generation_(next_generation()) {
    // With neither movement both indices stay -1, so even a flying unit has every step refused.
    switch (mode) {
    case walk_mode_both:
        single_step_ = flies ? (water_better ? 0 : 1) : -1;
        bridge_step_ = profile[Data::walk_land] >= profile[Data::walk_water] ? 1 : 0;
        break;
    case walk_mode_land: single_step_ = bridge_step_ = 0; break;
    case walk_mode_water: single_step_ = bridge_step_ = 1; break;
    default: break;
    }
    // The spare is left empty by the swap, so a second rules object alive at the same time shares
    // no entries and grows its own.
    grid_cache_.swap(spare_grid_cache());
}

walk_range_traits_t::~walk_range_traits_t() {
    // The entries go on as they are: their generation marks them unknown.
    std::vector<cell_cache_t>& spare = spare_grid_cache();
    // Only the larger storage is kept; the smaller one is freed with this object.
    if (grid_cache_.size() > spare.size()) spare.swap(grid_cache_);
}

// The first number given out is 1, so freshly made entries, which carry 0, never count as filled.
std::uint64_t walk_range_traits_t::next_generation() {
    static std::uint64_t last = 0;
    return ++last;
}

std::vector<walk_range_traits_t::cell_cache_t>& walk_range_traits_t::spare_grid_cache() {
    static std::vector<cell_cache_t> spare;
    return spare;
}

// The maps carry no generation, so they have to be cleared outright.
void walk_range_traits_t::reset_cache() {
    generation_ = next_generation();
    far_steps_.clear();
    far_levels_.clear();
}

// Growing may move the entries and leave pointers from cache_of dangling, so it must come before
// any are taken.
void walk_range_traits_t::grow_grid_cache() { grid_cache_.resize(static_cast<std::size_t>(terrain_->cell_count())); }

float walk_range_traits_t::center_height(const grid_cell_t& cell, cell_cache_t* cache) {
    if (!cache) return heights_->center_height(cell);
    // Not a number marks a height not asked yet; a surface that answers
    // not a number is asked again, and the step is refused all the same.
    if (std::isnan(cache->height)) cache->height = heights_->center_height(cell);
    return cache->height;
}

bool walk_range_traits_t::can_stop(const grid_cell_t& cell) { return kind_allows(cell); }

bool walk_range_traits_t::can_pass(const grid_cell_t& cell) { return kind_allows(cell); }

std::int32_t walk_range_traits_t::step_index(const grid_cell_t& from, const grid_cell_t& to) {
    reach_grid();
    const std::int32_t direction = neighbour_direction(from, to);
    cell_cache_t* const cache = direction < 0 ? nullptr : cache_of(from);
    if (!cache) {
        const auto key = std::make_pair(from, to);
        if (const auto found = far_steps_.find(key); found != far_steps_.end()) return found->second;
        const std::int32_t index = compute_step_index(from, to);
        far_steps_.emplace(key, index);
        return index;
    }
    // A refused step is kept as -1, a known answer distinct from the unknown mark -2.
    if (cache->step[direction] != unknown_step) return cache->step[direction];
    const std::int32_t index = compute_step_index(from, to);
    // Indices outside -1..3 are not kept, so they are never mistaken for
    // the unknown mark. The entry is looked up again: the rules asked on
    // the way may have emptied the caches.
    if (index >= -1 && index <= 3) {
        if (cell_cache_t* const kept = cache_of(from)) kept->step[direction] = static_cast<std::int8_t>(index);
    }
    return index;
}

std::int32_t walk_range_traits_t::compute_step_index(const grid_cell_t& a, const grid_cell_t& b) {
    return terrain_step_index(a, b);
}

std::int32_t walk_range_traits_t::measure_levels(const grid_cell_t& a, const grid_cell_t& b, std::int32_t direction,
                                                 cell_cache_t* cache_a) {
    // A step off the grid's edge has no second entry and is kept in the map. The test on cache_a
    // also guards the indexing below, since direction may be -1 only when it is null.
    cell_cache_t* const cache_b = cache_a ? cache_of(b) : nullptr;
    if (!cache_a || !cache_b) {
        const auto key = std::make_pair(a, b);
        if (const auto found = far_levels_.find(key); found != far_levels_.end()) return found->second;
        const std::int32_t levels = height_levels(center_height(a, cache_of(a)), center_height(b, cache_of(b)));
        far_levels_.emplace(key, levels);
        return levels;
    }
    // The difference is the same both ways: the step back is kept too.
    const std::int32_t levels = height_levels(center_height(a, cache_a), center_height(b, cache_b));
    cache_a->levels[direction] = levels;
    // Opposite directions are two apart: a step in direction 1 is also stored as the neighbour's
    // direction 3.
    cache_b->levels[(direction + 2) % 4] = levels;
    return levels;
}

std::int32_t walk_range_traits_t::move_value(const grid_cell_t& cell) {
    cell_cache_t* const cache = cache_of(cell);
    if (cache && cache->move != unknown_move) return cache->move;
    const std::int32_t land_move = (*profile_)[Data::walk_land];
    const std::int32_t water_move = (*profile_)[Data::walk_water];
    std::int32_t value = 0;
    switch (terrain_->cell_at(cell)) {
    case terrain_land: value = land_move; break;
    case terrain_water: value = water_move; break;
    case terrain_bridge: value = land_move > water_move ? land_move : water_move; break;
    default: break;  // outside the grid too: no ground, no move value
    }
    if (cache) cache->move = value;
    return value;
}

// The move values compared are those of the cells left, a and c. With land 4 and water 2 and equal
// climbs, leaving land beats leaving water and gives -1.
std::int32_t walk_range_traits_t::compare_parents(const grid_cell_t& a, const grid_cell_t& b, const grid_cell_t& c,
                                                  const grid_cell_t& d) {
    if (flies) return 0;
    reach_grid();
    const std::int32_t h1 = levels_between(a, b), h2 = levels_between(c, d);
    if (h1 != h2) return h1 >= h2 ? 1 : -1;
    if ((*profile_)[Data::walk_land] != (*profile_)[Data::walk_water]) {
        const std::int32_t m1 = move_value(a), m2 = move_value(c);
        if (m1 != m2) return m1 <= m2 ? 1 : -1;
    }
    return 0;
}

}  // namespace orvik::Info::Terrain

namespace orvik::Info::Range {

bool walk_range_traits_i::can_stop(const grid_cell_t&) { return true; }

std::int32_t walk_range_traits_i::compare_parents(const grid_cell_t&, const grid_cell_t&, const grid_cell_t&,
                                                  const grid_cell_t&) {
    return 0;
}

// Equal ways give false in either order, so a tie never favours a over b.
bool walk_range_traits_i::prefer_parent(const grid_cell_t& a, const grid_cell_t& b, const grid_cell_t& target) {
    return compare_parents(a, target, b, target) < 0;
}

}  // namespace orvik::Info::Range
