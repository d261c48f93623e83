// The walk rules of the terrain: which cells a unit may stand on or pass
// by their terrain kind, what a step from one cell to a neighbour costs
// (as an index into the unit's walk profile), how high a step may climb,
// and which of two ways into a cell is better. They know the grid and the
// unit's walk profile, and nothing of other units; the battle's rules for
// one moving unit (data/walk_range.h) add those.
//
// The rules interface below is what the movement range search asks. A
// rules object is made for one search and one unit, fills its caches as
// the search asks and is emptied by reset_cache. Main thread only.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/grid_cell.h"
#include "data/terrain.h"
#include "data/unit_model_types.h"
#include "olib/pre_shared.h"

namespace orvik::Info::Terrain {

// Hashes a cell for the maps keyed by cells: the two coordinates as one
// 64-bit word through a 64-bit finaliser, so that every input bit reaches
// every output bit and neighbouring cells spread over the buckets.
struct cell_hash_t {
    std::size_t operator()(const grid_cell_t& cell) const noexcept {
        std::uint64_t v = static_cast<std::uint64_t>(static_cast<std::uint32_t>(cell.x)) |
                          static_cast<std::uint64_t>(static_cast<std::uint32_t>(cell.z)) << 32;
        v ^= v >> 33;
        v *= 0xff51afd7ed558ccdULL;
        v ^= v >> 33;
        v *= 0xc4ceb9fe1a85ec53ULL;
        v ^= v >> 33;
        return static_cast<std::size_t>(v);
    }
};

// A map from cells to values that keeps its entries in one vector, in the
// order they were inserted, found through an open-addressed index. Entries
// are addressed by their position, which stays valid until clear; a search
// touches a few hundred cells many times over, and this keeps each touch to
// one probe of a small table.
template <class V>
class cell_map_t {
public:
    using value_type = std::pair<grid_cell_t, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    // The position of the cell's entry, or npos.
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t position(const grid_cell_t& cell) const {
        if (slots_.empty()) return npos;
        for (std::size_t i = hash(cell) & mask();; i = (i + 1) & mask()) {
            const std::int32_t at = slots_[i];
            if (at < 0) return npos;
            if (entries_[static_cast<std::size_t>(at)].first == cell) return static_cast<std::size_t>(at);
        }
    }
    // The cell's entry, inserted with the value when it has none; true when
    // inserted.
    std::pair<std::size_t, bool> try_emplace(const grid_cell_t& cell, const V& value) {
        if ((entries_.size() + 1) * 2 > slots_.size()) grow();
        std::size_t i = hash(cell) & mask();
        for (;; i = (i + 1) & mask()) {
            const std::int32_t at = slots_[i];
            if (at < 0) break;
            if (entries_[static_cast<std::size_t>(at)].first == cell) return {static_cast<std::size_t>(at), false};
        }
        slots_[i] = static_cast<std::int32_t>(entries_.size());
        entries_.emplace_back(cell, value);
        return {entries_.size() - 1, true};
    }
    value_type& entry(std::size_t position) { return entries_[position]; }
    const value_type& entry(std::size_t position) const { return entries_[position]; }

    const_iterator find(const grid_cell_t& cell) const {
        const std::size_t at = position(cell);
        return at == npos ? entries_.end() : entries_.begin() + static_cast<std::ptrdiff_t>(at);
    }
    std::size_t count(const grid_cell_t& cell) const { return position(cell) == npos ? 0 : 1; }
    // The cell's value; the cell must have one.
    const V& at(const grid_cell_t& cell) const;
    // Becomes the map of the entries, in their order; no two may share a
    // cell.
    void assign_entries(const std::vector<value_type>& entries) {
        entries_ = entries;
        rehash(compact_size());
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() {
        entries_.clear();
        std::fill(slots_.begin(), slots_.end(), -1);
    }
    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    static std::size_t hash(const grid_cell_t& cell) { return cell_hash_t{}(cell); }
    std::size_t mask() const { return slots_.size() - 1; }
    // The smallest table that holds the entries (none when there are none).
    std::size_t compact_size() const {
        if (entries_.empty()) return 0;
        std::size_t size = 64;
        while ((entries_.size() + 1) * 2 > size) size *= 2;
        return size;
    }
    void grow() { rehash(slots_.empty() ? 64 : slots_.size() * 2); }
    void rehash(std::size_t size) {
        std::vector<std::int32_t> slots(size, -1);
        slots_.swap(slots);
        for (std::size_t n = 0; n < entries_.size(); ++n) {
            std::size_t i = hash(entries_[n].first) & mask();
            while (slots_[i] >= 0) i = (i + 1) & mask();
            slots_[i] = static_cast<std::int32_t>(n);
        }
    }

    std::vector<value_type> entries_;
    std::vector<std::int32_t> slots_;  // -1 empty, else a position in entries_
};

// Thrown by cell_map_t::at for a cell without an entry.
[[noreturn]] void throw_missing_cell();

template <class V>
const V& cell_map_t<V>::at(const grid_cell_t& cell) const {
    const std::size_t found = position(cell);
    if (found == npos) throw_missing_cell();
    return entries_[found].second;
}

}  // namespace orvik::Info::Terrain

namespace orvik::Info::Range {

using Terrain::grid_cell_t;

// What the movement range search asks of a rules object. The defaults are
// those of a rule set that allows everything it is not asked to decide.
class walk_range_traits_i : public virtual virtual_t {
public:
    // Forgets whatever the rules keep between questions.
    virtual void reset_cache() {}
    // The moving unit's four profile values; a step of index i costs
    // walk_profile()[i].
    virtual const Data::walk_profile& walk_profile() const = 0;
    // True when the unit may end its move on the cell.
    virtual bool can_stop(const grid_cell_t& cell);
    // The profile index 0 to 3 of the step from one cell to the other, or
    // -1 when the step is impossible.
    virtual std::int32_t step_index(const grid_cell_t& from, const grid_cell_t& to) = 0;
    // Compares the step a -> b with the step c -> d: -1 when the first is
    // the better way, 1 when it is the worse, 0 when they are equal.
    virtual std::int32_t compare_parents(const grid_cell_t& a, const grid_cell_t& b, const grid_cell_t& c,
                                         const grid_cell_t& d);
    // True when reaching target from parent a is better than from parent b.
    virtual bool prefer_parent(const grid_cell_t& a, const grid_cell_t& b, const grid_cell_t& target);
};

}  // namespace orvik::Info::Range

namespace orvik::Info::Terrain {

// How a unit moves, by which of its two movements it has.
inline constexpr std::int32_t walk_mode_both = 0;   // land and water
inline constexpr std::int32_t walk_mode_land = 1;   // land only
inline constexpr std::int32_t walk_mode_water = 2;  // water only
inline constexpr std::int32_t walk_mode_none = -1;  // neither

// The unit's movement flags, from its walk profile and its flying value.
struct raw_walk_range_traits_t {
    raw_walk_range_traits_t(const Data::walk_profile& profile, std::int32_t flying);

    bool land;          // moves on land
    bool water;         // moves on water
    bool water_better;  // moves farther on water than on land
    bool no_movement;   // moves on neither
    bool flies;
    std::int32_t mode;  // walk_mode_*

    // Whether the unit may enter a cell of the kind: land with land
    // movement or none at all (a unit that cannot move still stands
    // somewhere), water with water movement, a bridge with either or none,
    // a fly cell only flying; no ground and unknown kinds never.
    bool may_enter_kind(TERRAIN_ID kind) const {
        switch (kind) {
        case terrain_land: return land || no_movement;
        case terrain_water: return water;
        case terrain_bridge: return land || water || no_movement;
        case terrain_fly: return flies;
        default: return false;
        }
    }
};

// The ground heights the walk rules compare: the world height of a cell's
// centre. The battle's rules read the current terrain; tests give fields of
// their own.
class ground_heights_i {
public:
    virtual ~ground_heights_i() = default;
    virtual float center_height(const grid_cell_t& cell) const = 0;
};
// The centre heights of the terrain prepared last (the default terrain
// before any), as the surface places cell centres.
const ground_heights_i& current_ground_heights();

// The difference of two heights in whole levels: |second - first| / 1.25,
// halves to even. A difference that is not a number or beyond the 32-bit
// range counts as the largest, which no climb allows.
std::int32_t height_levels(float first, float second);

// The walk rules of the terrain alone.
class walk_range_traits_t : public Range::walk_range_traits_i, public raw_walk_range_traits_t {
public:
    // The profile must outlive the rules. The unit flies when flying is
    // above 0. Heights come from the current terrain unless given.
    walk_range_traits_t(terrain_ref_t terrain, const Data::walk_profile& profile, std::int32_t flying,
                        const ground_heights_i& heights = current_ground_heights());
    ~walk_range_traits_t() override;
    walk_range_traits_t(const walk_range_traits_t&) = delete;
    walk_range_traits_t& operator=(const walk_range_traits_t&) = delete;

    // Empties the three caches.
    void reset_cache() override;
    const Data::walk_profile& walk_profile() const override { return *profile_; }
    // The kind rule on the cell's kind (no ground outside the grid).
    bool can_stop(const grid_cell_t& cell) override;
    // compute_step_index, asked once per ordered pair and kept.
    std::int32_t step_index(const grid_cell_t& from, const grid_cell_t& to) override;
    // A flying unit finds every way equal. Otherwise the step that climbs
    // fewer levels is better; at equal climbs, and only for a unit whose
    // land and water movements differ, the way from the cell whose move
    // value (land: land movement, water: water movement, bridge: the larger,
    // else 0) is larger is better.
    std::int32_t compare_parents(const grid_cell_t& a, const grid_cell_t& b, const grid_cell_t& c,
                                 const grid_cell_t& d) override;
    // The kind rule, as can_stop.
    virtual bool can_pass(const grid_cell_t& cell);
    // The step a -> b, uncached: -1 onto no ground; a flying unit takes its
    // single step index, any other unit must be able to pass b and then
    // takes the index of b's kind by its mode; the step is refused when it
    // climbs more levels than the unit's climb (or water climb, when that is
    // larger and either cell is water or a bridge).
    virtual std::int32_t compute_step_index(const grid_cell_t& a, const grid_cell_t& b);

    const terrain_ref_t& terrain() const { return terrain_; }
    std::int32_t flying_value() const { return flying_; }
    // The index of every step of a flying unit and of a unit with one
    // movement; the index of a bridge cell in mode 0.
    std::int32_t single_step_index() const { return single_step_; }
    std::int32_t bridge_step_index() const { return bridge_step_; }

protected:
    // The kind rule of can_stop and can_pass, for the rules built on these.
    bool kind_allows(const grid_cell_t& cell) const { return may_enter_kind(terrain_->cell_at(cell)); }
    // compute_step_index of these rules, inline for the rules built on them
    // (can_pass is still asked through the virtual call).
    std::int32_t terrain_step_index(const grid_cell_t& a, const grid_cell_t& b);

private:
    // The direction of the step from a to b when b is a's neighbour, else -1.
    static std::int32_t neighbour_direction(const grid_cell_t& a, const grid_cell_t& b) {
        const std::int64_t dx = std::int64_t{b.x} - a.x, dz = std::int64_t{b.z} - a.z;
        if (dx == 0) return dz == -1 ? 0 : dz == 1 ? 2 : -1;
        if (dz == 0) return dx == 1 ? 1 : dx == -1 ? 3 : -1;
        return -1;
    }
    static bool is_water_or_bridge(TERRAIN_ID kind) { return kind == terrain_water || kind == terrain_bridge; }
    // The height difference of a and b in levels, cached. The kept answer
    // is looked up inline; the rest is measure_levels.
    std::int32_t levels_between(const grid_cell_t& a, const grid_cell_t& b) {
        const std::int32_t direction = neighbour_direction(a, b);
        cell_cache_t* const cache = direction < 0 ? nullptr : cache_of(a);
        if (cache && cache->levels[direction] != unknown_levels) return cache->levels[direction];
        return measure_levels(a, b, direction, cache);
    }
    std::int32_t move_value(const grid_cell_t& cell);

    terrain_ref_t terrain_;
    const Data::walk_profile* profile_;
    std::int32_t flying_;
    std::int32_t single_step_;
    std::int32_t bridge_step_;
    const ground_heights_i* heights_;
    // The three caches, kept per cell A of the grid: the step index and the
    // height difference of the step from A to each of its four neighbours,
    // and the move value of A; beside them A's centre height, so that the
    // surface is asked once per cell. They are kept by cell index. Each
    // entry carries the generation of the caches it was filled for; an entry
    // of an older generation (emptied by reset_cache since) counts as
    // unknown and is refilled on first use, so emptying the caches touches
    // no entry. Pairs that are not neighbours, or that leave the grid (which
    // the search never asks from), go to the maps beside.
    static constexpr std::int8_t unknown_step = -2;
    static constexpr std::int32_t unknown_levels = -1;
    static constexpr std::int32_t unknown_move = INT32_MIN;
    struct cell_cache_t {
        std::int8_t step[4] = {unknown_step, unknown_step, unknown_step, unknown_step};
        std::int32_t levels[4] = {unknown_levels, unknown_levels, unknown_levels, unknown_levels};
        std::int32_t move = unknown_move;
        float height = NAN;
        std::uint64_t generation = 0;
    };
    // The cell's cache; null outside the grid, and for cells the entries
    // do not reach yet (they are then answered uncached). Inline: every
    // step asks it.
    cell_cache_t* cache_of(const grid_cell_t& cell) {
        const std::int32_t index = terrain_->index_of(cell);
        if (index < 0 || static_cast<std::size_t>(index) >= grid_cache_.size()) return nullptr;
        cell_cache_t& cache = grid_cache_[static_cast<std::size_t>(index)];
        if (cache.generation != generation_) {
            cache = cell_cache_t{};
            cache.generation = generation_;
        }
        return &cache;
    }
    // The rest of levels_between, with the direction and a's cache (when
    // b is a's neighbour) as it found them.
    std::int32_t measure_levels(const grid_cell_t& a, const grid_cell_t& b, std::int32_t direction,
                                cell_cache_t* cache_a);
    // Gives every cell of the grid an entry. Asked where the questions
    // start, so that no entry moves while one is in use.
    void reach_grid() {
        if (grid_cache_.size() < static_cast<std::size_t>(terrain_->cell_count())) grow_grid_cache();
    }
    void grow_grid_cache();
    // A generation no cache entry has been filled for: a process-wide count
    // (64 bits, so it never comes round again), as entries pass from rules
    // to rules.
    static std::uint64_t next_generation();
    // The storage of the per-cell caches of the rules dropped last, handed
    // on to the next rules made. Rules live for one search: without it each
    // search would allocate, fill and give back to the system a cache entry
    // for every cell of the grid.
    static std::vector<cell_cache_t>& spare_grid_cache();
    float center_height(const grid_cell_t& cell, cell_cache_t* cache);
    struct pair_hash_t {
        std::size_t operator()(const std::pair<grid_cell_t, grid_cell_t>& pair) const noexcept;
    };
    using pair_cache_t = std::unordered_map<std::pair<grid_cell_t, grid_cell_t>, std::int32_t, pair_hash_t>;

    std::vector<cell_cache_t> grid_cache_;
    std::uint64_t generation_;
    pair_cache_t far_steps_;
    pair_cache_t far_levels_;
};

inline std::int32_t walk_range_traits_t::terrain_step_index(const grid_cell_t& a, const grid_cell_t& b) {
    const TERRAIN_ID kind = terrain_->cell_at(b);
    if (kind == terrain_none) return -1;

    std::int32_t index = -1;
    if (flies) {
        index = single_step_;
    } else if (can_pass(b)) {
        switch (mode) {
        case walk_mode_both:
            index = kind == terrain_land     ? 1
                    : kind == terrain_water  ? 0
                    : kind == terrain_bridge ? bridge_step_
                                             : -1;
            break;
        case walk_mode_land: index = kind == terrain_land || kind == terrain_bridge ? single_step_ : -1; break;
        case walk_mode_water: index = is_water_or_bridge(kind) ? single_step_ : -1; break;
        default: break;
        }
    }
    if (index == -1) return -1;

    const std::int32_t levels = levels_between(a, b);
    if (levels != 0) {
        std::int32_t limit = (*profile_)[Data::walk_climb];
        const std::int32_t water_limit = (*profile_)[Data::walk_water_climb];
        if (limit < water_limit && (is_water_or_bridge(terrain_->cell_at(a)) || is_water_or_bridge(kind)))
            limit = water_limit;
        if (levels > limit) return -1;
    }
    return index;
}

}  // namespace orvik::Info::Terrain
