// How the valet order keys and the party become list orders: the camp's
// unit lists, the battle's valet choice and the scripts' unit lists. The
// order keys are signed sort keys, the last the most significant, a
// negative key sorting descending; with none the valets sort by
// acquisition. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "data/game_ids.h"
#include "data/unit.h"
#include "data/unit_model_types.h"

namespace orvik::Info {
// A sort key as the order dialog answers it: an order key, or 0 when no
// order was chosen.
enum VALET_ORDER_ID : std::int32_t {};
}  // namespace orvik::Info

namespace orvik::Data {

// The order keys.
inline constexpr std::int32_t order_by_race_order = 1;
inline constexpr std::int32_t order_by_element = 2;
inline constexpr std::int32_t order_by_level = 3;
inline constexpr std::int32_t order_by_heredity = 4;
inline constexpr std::int32_t order_by_name = 5;
inline constexpr std::int32_t order_by_serial = 6;

// The valet's value for the key: 1 its race's order, 2 its race's
// element, 3 its level, 4 the sum of its four heredity values (in 64 bits),
// 6 its acquisition serial. Names (key 5) are compared by compare_by_key
// directly: key 5 and every unknown key give the largest 64-bit value.
std::int64_t unit_order_value(const valet_t& valet, std::int32_t key);
// -1, 0 or 1 as a's value is smaller, equal or larger: for key 5 the
// display names code unit by code unit (16-bit, unsigned), a name before
// every longer name it begins; the order values otherwise.
std::int32_t compare_by_key(const valet_t& a, const valet_t& b, std::int32_t key);
// Whether a sorts before b by the order keys (order_keys(),
// data/unit_registry.h): with none, by acquisition (key 6 ascending);
// otherwise from the last key to the first, each compared by its magnitude,
// a negative key descending, until one tells them apart; false when none
// does. A key whose magnitude names no value (0, 7 and up; the most
// negative 32-bit value has no magnitude) tells nothing apart.
bool compare_units(const valet_t& a, const valet_t& b);

// Stable sorts. Unit references: empty ones first, then the units that are
// no valets (the humans) by their order value (their race's order)
// ascending, then the valets by the order keys.
void sort_by_order_keys(std::vector<std::shared_ptr<unit_t>>& units);
// Valet ids: present valets by the order keys, then ids without a valet in
// their previous order.
void sort_by_order_keys(std::vector<gameid::UNIT_ID>& valets);
// Party members in party order (party_index, data/party.h), then every
// other entry (valets outside the party, humans, empty references) in its
// previous order.
void sort_by_party_position(std::vector<std::shared_ptr<unit_t>>& units);
// Not stable: by the number (the position in the file) of each entry's
// first active-skill record, ascending; entries without a record (an empty
// range) last.
void sort_by_first_skill_record(std::vector<mastered_active_t>& entries);

}  // namespace orvik::Data
