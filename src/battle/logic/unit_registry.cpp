#include "battle/logic/unit_registry.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "battle/logic/unit.h"

namespace orvik::Logic {

namespace {

using entry_t = unit_entry_t;

// Hash of unit keys: 32-bit FNV-1a over the four bytes, low byte first.
struct unit_key_hash {
    std::size_t operator()(gameid::UNIT_ID key) const noexcept {
        std::uint32_t h = 2166136261u;
        auto v = static_cast<std::uint32_t>(key);
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFFu;
            h *= 16777619u;
        }
        return h;
    }
};

// Weak entries only: the battle owns the units.
struct registry_t {
    std::vector<entry_t> order;
    std::unordered_map<gameid::UNIT_ID, entry_t, unit_key_hash> by_key;
    std::map<cell_t, std::vector<entry_t>> cells;
};

registry_t& tables() {
    static registry_t r;
    return r;
}

bool alive(const entry_t& e) { return e.owner && !e.weak.expired(); }

void leave_cell(unit_t* unit, cell_t cell) {
    auto& cells = tables().cells;
    const auto it = cells.find(cell);
    if (it == cells.end()) return;
    std::erase_if(it->second, [unit](const entry_t& e) { return e.owner == unit; });
    if (it->second.empty()) cells.erase(it);
}

}  // namespace

namespace registry {

void enter(unit_t* unit, const std::weak_ptr<unit_t>& weak) {
    auto& r = tables();
    const entry_t e {unit, weak};
    r.order.push_back(e);
    r.by_key[unit->key()] = e;
    r.cells[unit->cell()].push_back(e);
}

void move(unit_t* unit, cell_t from, cell_t to, const std::weak_ptr<unit_t>& weak) {
    leave_cell(unit, from);
    if (!weak.expired()) tables().cells[to].push_back(entry_t {unit, weak});
}

void leave(unit_t* unit) {
    auto& r = tables();
    std::erase_if(r.order, [unit](const entry_t& e) { return e.owner == unit; });
    const auto it = r.by_key.find(unit->key());
    if (it != r.by_key.end() && it->second.owner == unit) r.by_key.erase(it);
    leave_cell(unit, unit->cell());
}

}  // namespace registry

// --- registry
// -----------------------------------------------------------------------

unit_t* find_unit(gameid::UNIT_ID key) {
    const auto& r = tables();
    const auto it = r.by_key.find(key);
    return it != r.by_key.end() && alive(it->second) ? it->second.owner : nullptr;
}

std::shared_ptr<unit_t> find_unit_shared(gameid::UNIT_ID key) {
    const auto& r = tables();
    const auto it = r.by_key.find(key);
    return it != r.by_key.end() ? it->second.weak.lock() : nullptr;
}

std::vector<unit_t*> all_units() {
    std::vector<unit_t*> out;
    for (const auto& e : tables().order) {
        if (alive(e)) out.push_back(e.owner);
    }
    return out;
}

std::vector<player_t*> player_units() {
    std::vector<player_t*> out;
    for (auto* u : all_units()) {
        if (auto* p = dynamic_cast<player_t*>(u)) out.push_back(p);
    }
    return out;
}

std::vector<enemy_t*> enemy_units() {
    std::vector<enemy_t*> out;
    for (auto* u : all_units()) {
        if (auto* p = dynamic_cast<enemy_t*>(u)) out.push_back(p);
    }
    return out;
}

std::vector<unit_t*> units_of_side(std::int32_t k) {
    const std::int32_t wanted = k == 0 ? 1 : k == 1 ? 0 : k;
    std::vector<unit_t*> out;
    for (auto* u : all_units()) {
        if (u->team() == wanted) out.push_back(u);
    }
    return out;
}

unit_t* cell_index_find(cell_t cell) {
    const auto& cells = tables().cells;
    const auto it = cells.find(cell);
    if (it == cells.end()) return nullptr;
    for (const auto& e : it->second) {
        if (alive(e)) return e.owner;
    }
    return nullptr;
}

std::vector<unit_t*> units_at(cell_t cell, std::int32_t side) {
    std::vector<unit_t*> out;
    const auto& cells = tables().cells;
    const auto it = cells.find(cell);
    if (it == cells.end()) return out;
    for (const auto& e : it->second) {
        if (alive(e) && (side < 0 || e.owner->team() == side)) out.push_back(e.owner);
    }
    return out;
}

bool any_player_at(cell_t cell) {
    for (auto* u : units_at(cell)) {
        if (dynamic_cast<player_t*>(u)) return true;
    }
    return false;
}

bool any_enemy_at(cell_t cell) {
    for (auto* u : units_at(cell)) {
        if (dynamic_cast<enemy_t*>(u)) return true;
    }
    return false;
}

std::vector<unit_t*> units_with_efficacy(EFFICACY_ID efficacy) {
    std::vector<unit_t*> out;
    for (auto* u : all_units()) {
        if (u->has_efficacy(efficacy)) out.push_back(u);
    }
    return out;
}

void begin_team_turn(std::int32_t team) {
    for (auto* u : all_units()) {
        if (u->team() == team) u->drop_turn_tallies();
    }
}

void clear_unit_registry() {
    auto& r = tables();
    r.order.clear();
    r.by_key.clear();
    r.cells.clear();
}

}  // namespace orvik::Logic
