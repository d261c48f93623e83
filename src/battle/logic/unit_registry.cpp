/*
 * Keeps process-wide tables that find battle units by key, by cell and by efficacy, plus a ratio
 * remembered per race. enter() writes the three unit tables, move() touches only the cells, and
 * leave() takes the unit out using its current cell and key. An entry pairs a plain pointer with a
 * weak reference, and many look-ups erase expired entries as they meet them, so even a query can
 * change the tables. The choice of the next actor at the end works on the caller's list alone.
 */
#include "battle/logic/unit_registry.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "battle/logic/turn_order.h"
#include "battle/logic/unit.h"
#include "data/unit.h"
#include "data/unit_passives.h"

namespace orvik::Logic {

namespace {

// Hash of unit keys: 32-bit FNV-1a over the four bytes, low byte first.
struct unit_key_hash {
    std::size_t operator()(std::uint32_t key) const noexcept {
        std::uint32_t h = 2166136261u;
        for (int i = 0; i < 4; ++i) {
            h ^= (key >> (8 * i)) & 0xFFu;
            h *= 16777619u;
        }
        return h;
    }
};


// The unit map keeps its entries in the order they were first set, so that
// walks are the same on every run: a vector of slots (an erased slot has no
// owner until the slots are compacted) and a hash index of keys to slots.
struct unit_map_t {
    struct slot_t {
        gameid::UNIT_ID key = 0;
        unit_entry_t entry;
    };
    std::vector<slot_t> slots;
    std::unordered_map<gameid::UNIT_ID, std::size_t, unit_key_hash> index;
    std::size_t erased = 0;
    // Walks in progress: slots are not compacted under them.
    int walking = 0;

    // Counts indexed keys: erased slots are left out, but a unit that has expired and not yet been
    // dropped still counts.
    std::size_t size() const { return index.size(); }

    void set(gameid::UNIT_ID key, const unit_entry_t& e) {
        // A key that is already present keeps its slot and so its place in the walk order; a key
        // set again after being erased goes to the end.
        const auto [it, added] = index.try_emplace(key, slots.size());
        if (added)
            slots.push_back({key, e});
        else
            slots[it->second].entry = e;
    }

    // Call it only for a slot that still has an owner: a second call would count the slot twice
    // and could drop the index entry of a newer slot with the same key. It may compact, so slot
    // numbers held by the caller can be out of date afterwards, unless a walk is in progress.
    void erase_slot(std::size_t i) {
        auto& s = slots[i];
        index.erase(s.key);
        s.entry = {};
        ++erased;
        compact();
    }

    void compact() {
        // Compacts once half the slots are erased: with 4 slots, the first erase gives 2 < 4 and
        // waits, the second gives 4 and compacts. This keeps the cost of moving slots small per
        // erase.
        if (walking != 0 || erased * 2 < slots.size()) return;
        std::erase_if(slots, [](const slot_t& s) { return s.entry.owner == nullptr; });
        erased = 0;
        // Removing slots shifts the later ones down, so the slot numbers in the index are written
        // anew.
        for (std::size_t i = 0; i < slots.size(); ++i) index[slots[i].key] = i;
    }

    void clear() {
        slots.clear();
        index.clear();
        erased = 0;
    }
};

using entry_list_t = std::vector<unit_entry_t>;

bool expired(const unit_entry_t& e) { return e.owner == nullptr || e.weak.expired(); }

// The cell index: an open-addressed table (linear probing, a power-of-two
// size) from a cell to its entries. It is read for every hit test and
// written on every move, so a cell keeps its slot and its list's storage
// once it has had a unit: a unit stepping off and on again allocates
// nothing. A slot with an empty list counts as no entry; purge drops them.
class cell_index_t {
public:
    // The cell's list, or null when the cell never had an entry.
    entry_list_t* find(cell_t cell) {
        // An empty table has no slot to probe. The returned pointer holds only until the table
        // grows, is purged or is cleared.
        if (slots_.empty()) return nullptr;
        const std::uint64_t key = pack(cell);
        for (std::size_t i = home(key);; i = (i + 1) & mask_) {
            slot_t& slot = slots_[i];
            // An unused slot ends the probe, since at() would have placed the key there. At least
            // half the slots stay unused, so the loop ends.
            if (!slot.used) return nullptr;
            if (slot.key == key) return &slot.list;
        }
    }
    // The cell's list, made empty when the cell has none.
    entry_list_t& at(cell_t cell) {
        // Keeps the table at most half full: 64 slots take 32 cells, and the next call grows it to
        // 128. Growing moves the lists, so references obtained earlier are no longer valid.
        if ((used_ + 1) * 2 > slots_.size()) grow();
        const std::uint64_t key = pack(cell);
        for (std::size_t i = home(key);; i = (i + 1) & mask_) {
            slot_t& slot = slots_[i];
            if (slot.used && slot.key == key) return slot.list;
            if (!slot.used) {
                slot.used = true;
                slot.key = key;
                ++used_;
                return slot.list;
            }
        }
    }
    // Erases the expired entries of every cell and forgets the cells left
    // without any.
    void purge() {
        // Rebuilt rather than cleared slot by slot: a slot freed in the middle of a probe run
        // would make find() stop before the cells stored behind it. The size is kept, so putting
        // the lists back does not grow the table.
        std::vector<slot_t> old = std::move(slots_);
        reset(old.size());
        for (slot_t& slot : old) {
            if (!slot.used) continue;
            std::erase_if(slot.list, expired);
            if (!slot.list.empty()) at(unpack(slot.key)) = std::move(slot.list);
        }
    }
    void clear() {
        slots_.clear();
        mask_ = 0;
        used_ = 0;
    }

private:
    struct slot_t {
        std::uint64_t key = 0;
        // Needed besides the key, because cell (0, 0) packs to key 0, the same as a fresh slot.
        bool used = false;
        entry_list_t list;
    };

    static std::uint64_t pack(cell_t c) {
        // Both coordinates go through uint32 so that a negative x does not spread its sign into
        // the upper half: x = -1, z = 2 packs to 0x00000002FFFFFFFF.
        return (std::uint64_t {static_cast<std::uint32_t>(c.z)} << 32) | static_cast<std::uint32_t>(c.x);
    }
    static cell_t unpack(std::uint64_t key) {
        return cell_t {static_cast<std::int32_t>(static_cast<std::uint32_t>(key)),
                       static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 32))};
    }
    std::size_t home(std::uint64_t key) const {
        // The low 32 bits of the product depend on x alone, so the slot is taken from the upper
        // half, where z counts too.
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
    }
    void reset(std::size_t size) {
        slots_.clear();
        slots_.resize(size);
        // The mask stands in for a modulo, which works only while the size is a power of two;
        // grow() starts at 64 and doubles.
        mask_ = size == 0 ? 0 : size - 1;
        used_ = 0;
    }
    void grow() {
        std::vector<slot_t> old = std::move(slots_);
        reset(old.empty() ? 64 : old.size() * 2);
        for (slot_t& slot : old)
            if (slot.used) at(unpack(slot.key)) = std::move(slot.list);
    }

    std::vector<slot_t> slots_;
    std::size_t mask_ = 0;
    std::size_t used_ = 0;
};

// The ratios are apart from the unit tables: clear_unit_registry() leaves them in place.
struct tables_t {
    unit_map_t units;
    cell_index_t cells;
    std::unordered_map<std::uint32_t, entry_list_t, unit_key_hash> efficacies;
    std::unordered_map<gameid::RACE_ID, float, unit_key_hash> ratios;
};

tables_t& tables() {
    static tables_t t;
    return t;
}

std::uint32_t efficacy_key(EFFICACY_ID e) { return static_cast<std::uint32_t>(e); }

// Matches by address and not by weak reference, so it also removes a unit whose reference has
// already expired. A key whose list becomes empty is dropped.
template <typename Map, typename Key>
void remove_owner(Map& map, const Key& key, const unit_t* unit) {
    const auto it = map.find(key);
    if (it == map.end()) return;
    std::erase_if(it->second, [unit](const unit_entry_t& e) { return e.owner == unit; });
    if (it->second.empty()) map.erase(it);
}

// The cell's entries with the expired ones erased in place (order kept).
// Null when the cell has none.
entry_list_t* live_cell(cell_t cell) {
    entry_list_t* list = tables().cells.find(cell);
    if (list == nullptr) return nullptr;
    std::erase_if(*list, expired);
    // Callers rely on a non-null result having at least one entry; cell_index_find() reads the
    // front without a check.
    return list->empty() ? nullptr : list;
}

// Removes the unit's entries from the cell (its storage stays).
void remove_from_cell(cell_t cell, const unit_t* unit) {
    if (entry_list_t* list = tables().cells.find(cell))
        std::erase_if(*list, [unit](const unit_entry_t& e) { return e.owner == unit; });
}

template <typename T>
std::vector<T*> cell_units_of(cell_t cell) {
    std::vector<T*> out;
    if (const auto* list = live_cell(cell)) {
        for (const auto& e : *list) {
            // The cast filters by type, and the units come out in the order they entered the cell.
            // The pointers do not keep the units alive.
            if (auto* u = dynamic_cast<T*>(e.owner)) out.push_back(u);
        }
    }
    return out;
}

template <typename T>
bool cell_has(cell_t cell) {
    if (const auto* list = live_cell(cell)) {
        for (const auto& e : *list) {
            if (dynamic_cast<T*>(e.owner)) return true;
        }
    }
    return false;
}

template <typename T, typename Pred>
std::vector<T*> collect(Pred pred) {
    std::vector<T*> out;
    out.reserve(tables().units.size());
    for_each_live_unit([&](unit_t& u) {
        if (auto* t = dynamic_cast<T*>(&u); t && pred(*t)) out.push_back(t);
        // False lets the walk go on; first() returns true once it has a match, which stops the
        // walk early.
        return false;
    });
    return out;
}

template <typename T, typename Pred>
T* first(Pred pred) {
    T* found = nullptr;
    for_each_live_unit([&](unit_t& u) {
        auto* t = dynamic_cast<T*>(&u);
        if (t && pred(*t)) found = t;
        return found != nullptr;
    });
    return found;
}

template <typename T, typename Pred>
std::int32_t count(Pred pred) {
    std::int32_t n = 0;
    for_each_live_unit([&](unit_t& u) {
        if (auto* t = dynamic_cast<T*>(&u); t && pred(*t)) ++n;
        return false;
    });
    return n;
}


constexpr auto every = [](const auto&) { return true; };

// Bit of the creation flags that marks an enemy the battle counts.
constexpr std::uint32_t counted_enemy_flag = 0x200;

// Shifted as unsigned so that a negative key does not fill with sign bits: 0x30000002 gives 0x30.
std::int32_t unit_registry_top_byte(std::int32_t key) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(key) >> 24); }

}  // namespace

// --- writes ----------------------------------------------------------------------

std::vector<EFFICACY_ID> ability_efficacy_rows(const std::vector<std::int32_t>& abilities) {
    std::vector<EFFICACY_ID> rows;
    std::vector<Data::static_passive_t> passives;
    for (const auto ability : abilities) {
        // append_passives_of adds to the list, so without this the rows of earlier abilities would
        // be taken again.
        passives.clear();
        Data::append_passives_of(passives, ability);
        for (const auto& p : passives) {
            // Repeats are kept: a unit entered with the same efficacy twice has two entries there,
            // and units_with_efficacy() returns it twice.
            if (const auto* record = p.record()) rows.push_back(record->efficacy);
        }
    }
    return rows;
}

namespace registry {

// The unit's cell and key must be set before the call, as they decide where it is filed. Calling
// it again for the same unit replaces the key entry but adds a second cell entry.
void enter(unit_t* unit, const std::weak_ptr<unit_t>& weak, const std::vector<EFFICACY_ID>& efficacy_rows) {
    auto& t = tables();
    const unit_entry_t e {unit, weak};
    t.cells.at(unit->cell()).push_back(e);
    t.units.set(unit->key(), e);
    for (const auto efficacy : efficacy_rows) t.efficacies[efficacy_key(efficacy)].push_back(e);
}

// The unit's own cell is not read here, so from must be the cell it is filed under, or the old
// entry stays behind. With an expired reference the unit is only taken out.
void move(unit_t* unit, cell_t from, cell_t to, const std::weak_ptr<unit_t>& weak) {
    remove_from_cell(from, unit);
    if (!weak.expired()) tables().cells.at(to).push_back(unit_entry_t {unit, weak});
}

// Call it while the unit still has the cell and key it is filed under, with the efficacy rows
// given to enter(), or entries are left behind.
void leave(unit_t* unit, const std::vector<EFFICACY_ID>& efficacy_rows) {
    auto& t = tables();
    remove_from_cell(unit->cell(), unit);
    const auto it = t.units.index.find(unit->key());
    // The key may have been set for another unit since; that unit's slot must stay.
    if (it != t.units.index.end() && t.units.slots[it->second].entry.owner == unit) t.units.erase_slot(it->second);
    for (const auto efficacy : efficacy_rows) remove_owner(t.efficacies, efficacy_key(efficacy), unit);
}

void purge_expired() {
    auto& t = tables();
    for (std::size_t i = 0; i < t.units.slots.size(); ++i) {
        const auto& e = t.units.slots[i].entry;
        if (e.owner != nullptr && e.weak.expired()) t.units.erase_slot(i);
    }
    t.cells.purge();
    for (auto it = t.efficacies.begin(); it != t.efficacies.end();) {
        std::erase_if(it->second, expired);
        // erase returns the next iterator, so dropping an emptied list does not break the loop.
        it = it->second.empty() ? t.efficacies.erase(it) : std::next(it);
    }
}

void walk(bool (*visit)(unit_t&, void*), void* context) {
    auto& map = tables().units;
    ++map.walking;
    // Done in a destructor so that an early return or an exception also ends the walk. With nested
    // walks, compaction waits until the outermost one ends.
    struct done_t {
        unit_map_t& map;
        ~done_t() {
            --map.walking;
            map.compact();
        }
    } done {map};
    // Units made during the walk are not visited.
    const std::size_t end = map.slots.size();
    // Slots are reached by number each time, since a unit entering during a visit can make the
    // vector reallocate. No compaction happens here, so the numbers stay right.
    for (std::size_t i = 0; i < end; ++i) {
        if (map.slots[i].entry.owner == nullptr) continue;
        // The strong reference keeps the unit alive through its visit, even if the visit removes
        // its other owners.
        const auto strong = map.slots[i].entry.weak.lock();
        if (!strong) {
            map.erase_slot(i);
            continue;
        }
        if (visit(*strong, context)) return;
    }
}

}  // namespace registry

void clear_unit_registry() {
    auto& t = tables();
    t.units.clear();
    t.cells.clear();
    t.efficacies.clear();
}

// --- ratio memory --------------------------------------------------------------------

float remembered_ratio(gameid::RACE_ID race) {
    const auto& ratios = tables().ratios;
    const auto it = ratios.find(race);
    // A race with nothing remembered reads as 1.0, the same as a stored 1.0;
    // has_remembered_ratio() tells the two apart.
    return it != ratios.end() ? it->second : 1.0f;
}

bool has_remembered_ratio(gameid::RACE_ID race) { return tables().ratios.contains(race); }

void remember_ratio(gameid::RACE_ID race, float ratio) { tables().ratios[race] = ratio; }

void forget_ratio(gameid::RACE_ID race) { tables().ratios.erase(race); }

// --- look-ups by key -------------------------------------------------------------------

std::shared_ptr<unit_t> find_unit_shared(gameid::UNIT_ID key) {
    auto& map = tables().units;
    const auto it = map.index.find(key);
    if (it == map.index.end()) return nullptr;
    auto strong = map.slots[it->second].entry.weak.lock();
    if (!strong) map.erase_slot(it->second);
    return strong;
}

// The shared reference ends with this call, so the pointer is good only while something else owns
// the unit.
unit_t* find_unit(gameid::UNIT_ID key) { return find_unit_shared(key).get(); }

human_t* find_human_by_race(gameid::RACE_ID race) {
    return first<human_t>([race](const human_t& h) { return h.race() == race; });
}

valet_t* find_valet_by_key(std::int32_t valet_key) {
    return first<valet_t>([valet_key](const valet_t& v) {
        return static_cast<std::int32_t>(v.persistent_valet().valet_id) == valet_key;
    });
}

unit_t* find_unit_by_any_key(std::int32_t key) {
    // Compared as unsigned, so a negative key is not mistaken for a race. Key 0x00000005 is looked
    // up as a human's race, 0x30000002 as a unit key, and one starting with 0x35 as a valet key.
    if (static_cast<std::uint32_t>(key) < 0x01000000u) return find_human_by_race(key);
    switch (unit_registry_top_byte(key)) {
        case 0x30:
            return find_unit(key);
        case 0x35:
            return find_valet_by_key(key);
        default:
            return nullptr;
    }
}

// Gives null also when the key finds a unit that is not a player_t.
player_t* find_any_unit(std::int32_t key) { return dynamic_cast<player_t*>(find_unit_by_any_key(key)); }

// --- look-ups by cell ------------------------------------------------------------------

std::vector<unit_t*> units_at(cell_t cell, std::int32_t team) {
    std::vector<unit_t*> out;
    if (const auto* list = live_cell(cell)) {
        out.reserve(list->size());
        for (const auto& e : *list) {
            // A negative team takes units of every team.
            if (team < 0 || e.owner->team() == team) out.push_back(e.owner);
        }
    }
    return out;
}

std::vector<std::shared_ptr<unit_t>> shared_units_at(cell_t cell) {
    std::vector<std::shared_ptr<unit_t>> out;
    if (const auto* list = live_cell(cell)) {
        for (const auto& e : *list) {
            // The result owns the units, so they outlive whatever the caller does to the cell
            // while going through it.
            if (auto strong = e.weak.lock()) out.push_back(std::move(strong));
        }
    }
    return out;
}

std::vector<human_t*> humans_at(cell_t cell) { return cell_units_of<human_t>(cell); }
std::vector<player_t*> players_at(cell_t cell) { return cell_units_of<player_t>(cell); }
std::vector<enemy_t*> enemies_at(cell_t cell) { return cell_units_of<enemy_t>(cell); }
bool has_player_at(cell_t cell) { return cell_has<player_t>(cell); }
bool has_enemy_at(cell_t cell) { return cell_has<enemy_t>(cell); }

bool cell_occupied(cell_t cell) {
    entry_list_t* list = tables().cells.find(cell);
    if (list == nullptr) return false;
    // Trims expired entries from the back only until a live one shows, which is enough for a yes
    // or no; expired entries ahead of it stay.
    while (!list->empty()) {
        if (!expired(list->back())) return true;
        list->pop_back();
    }
    return false;
}

std::size_t cell_entries(cell_t cell) {
    const entry_list_t* list = tables().cells.find(cell);
    // Counts entries as stored, including expired ones that no look-up has erased yet.
    return list != nullptr ? list->size() : 0;
}

// --- the efficacy index -------------------------------------------------------------------

std::vector<unit_t*> units_with_efficacy(EFFICACY_ID efficacy) {
    std::vector<unit_t*> out;
    auto& map = tables().efficacies;
    const auto it = map.find(efficacy_key(efficacy));
    if (it == map.end()) return out;
    // Expired entries go first, because the plain owner pointers are handed out below.
    std::erase_if(it->second, expired);
    if (it->second.empty()) {
        map.erase(it);
        return out;
    }
    out.reserve(it->second.size());
    for (const auto& e : it->second) out.push_back(e.owner);
    return out;
}

// --- walks ------------------------------------------------------------------------------

std::vector<unit_t*> all_units() { return collect<unit_t>(every); }

std::vector<unit_t*> units_of_race(gameid::RACE_ID race) {
    return collect<unit_t>([race](const unit_t& u) { return u.race() == race; });
}

bool any_unit_of_race(gameid::RACE_ID race) {
    return first<unit_t>([race](const unit_t& u) { return u.race() == race; }) != nullptr;
}

std::int32_t count_units_of_race(gameid::RACE_ID race) {
    return count<unit_t>([race](const unit_t& u) { return u.race() == race; });
}

std::vector<human_t*> list_human_units() { return collect<human_t>(every); }
std::vector<valet_t*> list_valet_units() { return collect<valet_t>(every); }
std::vector<player_t*> list_player_units() { return collect<player_t>(every); }
bool any_player() { return first<player_t>(every) != nullptr; }
std::int32_t count_players() { return count<player_t>(every); }
std::vector<enemy_t*> list_enemy_units() { return collect<enemy_t>(every); }
bool any_enemy() { return first<enemy_t>(every) != nullptr; }
std::int32_t count_enemies() { return count<enemy_t>(every); }

std::vector<enemy_t*> list_counted_enemy_units() {
    return collect<enemy_t>([](const enemy_t& e) { return (e.flags() & counted_enemy_flag) != 0; });
}

bool any_counted_enemy() {
    return first<enemy_t>([](const enemy_t& e) { return (e.flags() & counted_enemy_flag) != 0; }) != nullptr;
}

std::vector<unit_t*> units_of_side(std::int32_t side) {
    // Sides 0 and 1 are swapped: side 0 selects team 1 and side 1 selects team 0, while a value
    // such as 2 selects team 2. count_units_by_side_flag() compares the team without this swap.
    const std::int32_t wanted = side == 0 ? 1 : side == 1 ? 0 : side;
    return collect<unit_t>([wanted](const unit_t& u) { return u.team() == wanted; });
}

std::int32_t count_units_by_side_flag(std::int32_t flag) {
    return count<unit_t>([flag](const unit_t& u) { return u.team() == flag; });
}

std::int32_t count_valets_of(const unit_t& master) {
    const auto key = master.key();
    return count<valet_t>([key](const valet_t& v) {
        // A valet whose master is gone is not counted. Masters are compared by key and not by
        // address.
        const auto m = v.master.lock();
        return m && m->key() == key;
    });
}

// --- earlier names --------------------------------------------------------------------------

unit_t* cell_index_find(cell_t cell) {
    const auto* list = live_cell(cell);
    return list ? list->front().owner : nullptr;
}

bool any_player_at(cell_t cell) { return has_player_at(cell); }
bool any_enemy_at(cell_t cell) { return has_enemy_at(cell); }
std::vector<player_t*> player_units() { return list_player_units(); }
std::vector<enemy_t*> enemy_units() { return list_enemy_units(); }

void begin_team_turn(std::int32_t team) {
    // The units are collected before the first call, so drop_turn_tallies() does not run inside a
    // registry walk.
    for (auto* u : all_units()) {
        if (u->team() == team) u->drop_turn_tallies();
    }
}

// --- the next actor --------------------------------------------------------------------------

std::vector<unit_t*>::const_iterator pick_next_actor(std::vector<unit_t*>::const_iterator first,
                                                     std::vector<unit_t*>::const_iterator last) {
    if (first == last) return last;
    const auto ready = [](const unit_t* u) { return takes_turns(*u); };
    // The first unit is the starting choice even when it is not ready, so if none is ready the
    // result is still first and not last.
    auto best = first;
    bool best_ready = ready(*best);
    for (auto it = std::next(first); it != last; ++it) {
        const unit_t* c = *it;
        const unit_t* b = *best;
        const bool c_ready = ready(c);
        bool take = false;
        // A ready unit beats one that is not, whatever their charges; a unit that is not ready
        // never replaces the choice.
        if (c_ready && !best_ready) {
            take = true;
        } else if (c_ready && best_ready) {
            const double cc = c->charge;
            const double bc = b->charge;
            // A NaN charge is neither greater nor equal, so a unit with one does not displace
            // another ready unit.
            if (std::isgreater(cc, bc)) {
                take = true;
            } else if (cc == bc) {
                // Equal charges go to the lower team, then side, then key, which makes the choice
                // independent of list order: at charge 100 each, team 0 acts before team 1. Keys
                // compare as signed numbers, so one with the top bit set comes first.
                if (c->team() != b->team())
                    take = c->team() < b->team();
                else if (c->side() != b->side())
                    take = c->side() < b->side();
                else if (c->key() != b->key())
                    take = static_cast<std::int32_t>(c->key()) < static_cast<std::int32_t>(b->key());
                else
                    take = std::less<const unit_t*> {}(c, b);
            }
        }
        if (take) {
            best = it;
            best_ready = c_ready;
        }
    }
    return best;
}

}  // namespace orvik::Logic
