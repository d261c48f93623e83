#include "data/unit_orders.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "data/party.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "olib/shared_string.h"

namespace orvik::Data {

namespace {

constexpr std::int64_t unknown_key_value = std::numeric_limits<std::int64_t>::max();
// What a skill entry without an active-skill record counts as: after every
// record.
constexpr std::int32_t no_skill_record = std::numeric_limits<std::int32_t>::max();

template <typename T>
std::int32_t three_way(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The key an order key names, whatever its direction. The most negative
// 32-bit key has no magnitude of its own and names no key.
std::int32_t key_magnitude(std::int32_t key) {
    if (key == std::numeric_limits<std::int32_t>::min()) return 0;
    return key < 0 ? -key : key;
}

const valet_t* as_valet(const unit_t* unit) { return dynamic_cast<const valet_t*>(unit); }

// Unit reference lists: empty references first, then the units that are
// no valets (the humans) by their order value, then the valets by the
// order keys.
bool unit_sorts_before(const unit_t* a, const unit_t* b) {
    if (!a || !b) return !a && b;
    const valet_t* valet_a = as_valet(a);
    const valet_t* valet_b = as_valet(b);
    if (valet_a && valet_b) return compare_units(*valet_a, *valet_b);
    if (valet_a || valet_b) return valet_b != nullptr;
    return a->order_value() < b->order_value();
}

std::int32_t first_record_number(const mastered_active_t& entry) {
    if (entry.first == nullptr || entry.first == entry.last) return no_skill_record;
    // The record is packed: its number is copied out, never bound.
    const std::int32_t number = entry.first->number;
    return number;
}

}  // namespace

std::int64_t unit_order_value(const valet_t& valet, std::int32_t key) {
    switch (key) {
    case order_by_race_order: {
        // Race records are packed: the fields are copied out, never bound.
        const std::int32_t order = Info::get_raceinf(valet.race)->order;
        return order;
    }
    case order_by_element: {
        const std::int32_t element = Info::get_raceinf(valet.race)->element;
        return element;
    }
    case order_by_level:
        return valet.level_state.level.value;
    case order_by_heredity: {
        std::int64_t sum = 0;
        for (const std::int32_t value : valet.heredity_params) sum += value;
        return sum;
    }
    case order_by_serial:
        return static_cast<std::int64_t>(valet.serial);
    default:
        return unknown_key_value;
    }
}

std::int32_t compare_by_key(const valet_t& a, const valet_t& b, std::int32_t key) {
    if (key == order_by_name) {
        const shared_wstring_t name_a = a.name();
        const shared_wstring_t name_b = b.name();
        // char16_t is unsigned: the views compare code unit by code unit as
        // unsigned 16-bit values, a name before every longer name it begins.
        return three_way(name_a.view().compare(name_b.view()), 0);
    }
    return three_way(unit_order_value(a, key), unit_order_value(b, key));
}

bool compare_units(const valet_t& a, const valet_t& b) {
    const std::vector<std::int32_t>& keys = order_keys();
    if (keys.empty()) return compare_by_key(a, b, order_by_serial) < 0;
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        const std::int32_t c = compare_by_key(a, b, key_magnitude(*key));
        if (c != 0) return *key < 0 ? c > 0 : c < 0;
    }
    return false;
}

void sort_by_order_keys(std::vector<std::shared_ptr<unit_t>>& units) {
    std::stable_sort(units.begin(), units.end(),
                     [](const std::shared_ptr<unit_t>& a, const std::shared_ptr<unit_t>& b) {
                         return unit_sorts_before(a.get(), b.get());
                     });
}

void sort_by_order_keys(std::vector<gameid::UNIT_ID>& valets) {
    // Each id looked up once, not at every comparison.
    std::vector<std::pair<gameid::UNIT_ID, std::shared_ptr<valet_t>>> entries;
    entries.reserve(valets.size());
    for (const gameid::UNIT_ID id : valets) entries.emplace_back(id, find_valet(id));
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        if (!a.second || !b.second) return a.second && !b.second;
        return compare_units(*a.second, *b.second);
    });
    for (std::size_t i = 0; i < entries.size(); ++i) valets[i] = entries[i].first;
}

void sort_by_party_position(std::vector<std::shared_ptr<unit_t>>& units) {
    // Each position looked up once; the list is only written once sorted.
    std::vector<std::pair<std::int32_t, std::shared_ptr<unit_t>>> entries;
    entries.reserve(units.size());
    for (const std::shared_ptr<unit_t>& unit : units) {
        const valet_t* valet = as_valet(unit.get());
        entries.emplace_back(valet ? party_index(*valet) : not_in_party, unit);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < entries.size(); ++i) units[i] = std::move(entries[i].second);
}

void sort_by_first_skill_record(std::vector<mastered_active_t>& entries) {
    std::sort(entries.begin(), entries.end(), [](const mastered_active_t& a, const mastered_active_t& b) {
        return first_record_number(a) < first_record_number(b);
    });
}

}  // namespace orvik::Data
