// The scripts' battle queries: eighteen plain Lua C functions that read the
// persistent party model, the stock, the running battle's cameras, its
// units' cells and the characters of a stage. They never raise errors of their own (only the
// library's optional integer reader rejects a present non-number), read
// their arguments with the library's integer and boolean readers, clear the
// stack before pushing their results, and answer an id of no unit or a
// missing battle with no result (nil to the script) rather than an error.
//
// Unit ids are 32 bits: a Lua integer is cut to them. Top byte 0 names a
// human (looked up by race id), top byte 0x35 a valet; any other id no
// persistent unit.
//
// The script host runs the binder once for every new Lua state; its battle
// data functions (_BTL_ToName, the carried-item functions) reach the names
// and carried items through unit_name and carried_items_of below, installed
// with the battle area. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/battle_data_host_adapter.h"
#include "data/game_ids.h"

struct lua_State;

namespace orvik::Data {
class carry_on_items_t;
class valet_t;
}  // namespace orvik::Data

namespace orvik::Battle {

struct camera_record_t;

// Registers the eighteen functions as globals of the state, in this order:
// BTL_GetValue, BTL_GetSkills, BTL_GetMasterableSkills, BTL_GetHumans,
// BTL_GetValets, BTL_GetCarryOnItems, BTL_IsCarriedOnItem,
// BTL_CountCarryOnItem, BTL_GetStockItems, BTL_CanSetStockTotalCount,
// BTL_GetInitialCamera, BTL_GetBossCamera, BTL_GetFullCamera,
// _BTL_GetStageInfo, BTL_GetCharInfo, BTL_GetParty, BTL_GetEnhancements,
// BTL_GetUnitCell.
void bind_battle_lua_functions(lua_State* L);

// The value kinds of BTL_GetValue.
namespace value_kind {
inline constexpr std::int32_t parameter_first = 65;       // .. 68, with passive bonuses (number)
inline constexpr std::int32_t status_first = 81;          // .. 84, derived values (integer)
inline constexpr std::int32_t base_parameter_first = 113; // .. 116, before passive bonuses (number)
inline constexpr std::int32_t master_value = 128;         // any unit
inline constexpr std::int32_t individual_sum = 144;       // valets: sum of 145 .. 148
inline constexpr std::int32_t individual_first = 145;
inline constexpr std::int32_t second_sum = 160;           // valets: sum of 161 .. 164
inline constexpr std::int32_t second_first = 161;
inline constexpr std::int32_t random_value = 176;         // valets
}  // namespace value_kind

// The unit carrying the items BTL_CountCarryOnItem counts, whatever id the
// script passes: a kept quirk the sample scripts count on.
inline constexpr gameid::UNIT_ID counted_carrier = 10;

// A unit's display name. A valet: its own name when set, else its race's
// battle name, else empty; a missing valet, like any id without a name
// text, gives the fallback (empty without one). Other non-zero ids: the
// battle name text (group 2) of the id, variant 0 the plain one, a higher
// variant that alternate (the plain one when that alternate is missing or
// empty). The text is the caller's own copy: two names kept at once stay
// right.
std::u16string unit_name(gameid::UNIT_ID id, std::optional<std::u16string_view> fallback, std::uint32_t variant);

// The carried items of the human (id below 0x1000000) or valet (top byte
// 0x35) of the id; null for other ids and missing units.
Data::carry_on_items_t* carried_items_of(gameid::UNIT_ID id);

// Clears the stack and pushes nil (no camera) or a table with "x", "z",
// "axis" and "angle" (degrees), "distance", "ground" (true for ground mode
// 1) and "hi"; returns 1.
int camera_table(lua_State* L, const camera_record_t* camera);

// Pushes one new table at stack index `index` (1 when it is the only value,
// 3 after an outer table and a key) with "race", "name", "element",
// "sprite", "scale", "boss" and "gp". Without a name the race's battle name
// text is used; gp is the sum of the valet's second parameters (0 without
// a valet).
void char_info_table(lua_State* L, gameid::RACE_ID race, const std::u16string* name, const Data::valet_t* valet,
                     int index);

// The scripts' battle data service with the names and carried items above;
// the battle area installs it in place of the battle data's own.
class query_data_host_t final : public Data::data_battle_data_host_t {
public:
    std::u16string unit_name(std::int32_t id, std::optional<std::u16string_view> fallback, bool variant) override;

protected:
    Data::carry_on_items_t* carried_items(std::int32_t id) override;
};

// Installs query_data_host_t as the battle data service and the binder as
// the script host's battle binder.
void InstallQueryFunctions();

}  // namespace orvik::Battle
