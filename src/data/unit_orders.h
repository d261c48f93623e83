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

namespace orvik::Data {

// The order keys.
inline constexpr std::int32_t order_by_race_order = 1;
inline constexpr std::int32_t order_by_element = 2;
inline constexpr std::int32_t order_by_level = 3;
inline constexpr std::int32_t order_by_heredity = 4;
inline constexpr std::int32_t order_by_name = 5;
inline constexpr std::int32_t order_by_serial = 6;

// The valet's value for the key (names are compared by compare_by_key
// directly); the largest 64-bit value for an unknown key.
std::int64_t unit_order_value(const valet_t& valet, std::int32_t key);
// -1, 0 or 1: names code unit by code unit (16-bit, unsigned) for key 5,
// the order values otherwise.
std::int32_t compare_by_key(const valet_t& a, const valet_t& b, std::int32_t key);
// Whether a sorts before b by the order keys.
bool compare_units(const valet_t& a, const valet_t& b);

// Stable sorts. Unit references: empty ones first, then the units by the
// order keys (units that are no valets sort by their order value).
void sort_by_order_keys(std::vector<std::shared_ptr<unit_t>>& units);
// Valet ids: present valets by the order keys, then ids without a valet in
// their previous order.
void sort_by_order_keys(std::vector<gameid::UNIT_ID>& valets);
// Party members in party order, then every other unit in its previous
// order.
void sort_by_party_position(std::vector<std::shared_ptr<unit_t>>& units);
// Not stable: by the number of each entry's first active-skill record,
// entries without one last.
void sort_by_first_skill_record(std::vector<mastered_active_t>& entries);

}  // namespace orvik::Data
