#include "battle/logic/reimyaku.h"

#include <algorithm>
#include <unordered_set>
#include <unordered_map>

#include "data/terrain_walk.h"

namespace orvik::Logic {
namespace {

using Info::Terrain::grid_cell_t;

// The ley lines under each cell, in the order they were made. Entries leave
// with their ley line.
std::unordered_map<grid_cell_t, std::vector<reimyaku_t*>, Info::Terrain::cell_hash_t>& cell_map() {
    static std::unordered_map<grid_cell_t, std::vector<reimyaku_t*>, Info::Terrain::cell_hash_t> map;
    return map;
}

}  // namespace

std::int32_t ley_level_of(std::uint32_t kind) {
    for (std::int32_t level = 2; level <= 4; ++level) {
        const std::uint32_t base = ley_kind_base + ley_kind_step * static_cast<std::uint32_t>(level);
        if (kind == base || kind == base + ley_kind_side1 || kind == base + ley_kind_side2) return level;
    }
    return 1;
}

std::uint32_t ley_kind_of(std::int32_t level, std::int32_t s) {
    const std::uint32_t base = ley_kind_base + ley_kind_step * static_cast<std::uint32_t>(std::clamp(level, 1, 4));
    return s == 1 ? base + ley_kind_side1 : s == 2 ? base + ley_kind_side2 : base;
}

std::shared_ptr<reimyaku_t> reimyaku_t::create(const reimyaku_init_t& init) {
    return std::shared_ptr<reimyaku_t>(new reimyaku_t(init));
}

reimyaku_t::reimyaku_t(const reimyaku_init_t& init)
    : kind_(init.kind),
      state_flags_(init.state_flags),
      key_(init.key),
      x0_(init.x0),
      y0_(init.y0),
      x1_(init.x1),
      y1_(init.y1),
      level_(ley_level_of(init.kind)) {
    size_ = level_ >= 3 ? 2 : 1;
    for (std::int32_t y = y0_; y < y1_; ++y)
        for (std::int32_t x = x0_; x < x1_; ++x) cell_map()[grid_cell_t{x, y}].push_back(this);
}

reimyaku_t::~reimyaku_t() {
    auto& map = cell_map();
    for (std::int32_t y = y0_; y < y1_; ++y)
        for (std::int32_t x = x0_; x < x1_; ++x) {
            const auto it = map.find(grid_cell_t{x, y});
            if (it == map.end()) continue;
            std::erase(it->second, this);
            if (it->second.empty()) map.erase(it);
        }
}

bool reimyaku_t::set_state(std::int32_t s) {
    if (s < 0 || s > 2) return false;
    const std::uint32_t kind = ley_kind_of(level_, s);
    if (kind == kind_) return false;
    std::uint32_t flags = state_flags_ & ~(ley_held_side1 | ley_held_side2);
    if (s == 1) flags |= ley_held_side1;
    if (s == 2) flags |= ley_held_side2;
    if (s != 2) mark_ = 0;
    kind_ = kind;
    state_flags_ = flags;
    return true;
}

std::vector<reimyaku_t*> reimyaku_at(const Info::Terrain::grid_cell_t& cell) {
    const auto& map = cell_map();
    const auto it = map.find(cell);
    return it == map.end() ? std::vector<reimyaku_t*>{} : it->second;
}

ley_totals_t ley_lines_of_class(std::int32_t ley_class) {
    // A ley line over several cells is listed under each of them.
    std::unordered_set<const reimyaku_t*> seen;
    ley_totals_t totals;
    for (const auto& [cell, lines] : cell_map()) {
        for (const reimyaku_t* line : lines) {
            if (!seen.insert(line).second || line->state() != ley_class) continue;
            ++totals.count;
            totals.strength += line->level();
        }
    }
    return totals;
}

}  // namespace orvik::Logic
