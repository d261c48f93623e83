/*
 * Answers the scripts' questions about units, items, stages and cameras from the persistent data
 * tables and, for cells and cameras, from the running battle. InstallQueryFunctions installs a
 * binder and a data host; the binder then writes the functions of one name table into a Lua
 * state's globals. Each function reads its arguments, empties the Lua stack and only then pushes
 * its results, because the table builders work with fixed stack positions. Returning 0 gives the
 * script no value, which it reads as nil.
 */
#include "battle/system/query_functions.h"

#include <lua.hpp>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/system.h"
#include "data/battle_texts.h"
#include "data/party.h"
#include "data/stage.h"
#include "data/stock_items.h"
#include "data/unit.h"
#include "data/unit_orders.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "data/unit_status.h"
#include "files/string_cast.h"
#include "platform/text.h"
#include "script/battle_binder.h"

namespace orvik::Battle {

namespace {

// Battle text group of the units' names.
constexpr std::int32_t unit_name_text_group = Data::race_name_text_group;
// Radians to degrees, as the 32-bit float nearest 180/pi.
constexpr float degrees_per_radian = 57.29578f;
// The block a stage query runs.
constexpr std::u16string_view stage_query_label = u"query.";

// A Lua integer cut to the 32 bits of an id or a kind.
std::uint32_t to_u32(lua_Integer value) { return static_cast<std::uint32_t>(value); }
// Going through the unsigned type keeps just the low 32 bits, so a 64-bit 0xFFFFFFFF becomes -1.
std::int32_t to_i32(lua_Integer value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

// The top byte tells which kind of unit an id belongs to: 0x02000005 gives 2.
std::uint32_t id_top(std::uint32_t id) { return id >> 24; }
bool is_unit_id(std::uint32_t id) { return id_top(id) == unit_id_human_top || id_top(id) == unit_id_valet_top; }

// Resolves human and valet ids only; an id with another top byte gives null, so a battle-only unit
// has to be looked up in the battle's own registry, as BTL_GetUnitCell does.
std::shared_ptr<Data::unit_t> find_persistent_unit(std::uint32_t id) {
    const auto key = static_cast<gameid::UNIT_ID>(id);
    if (id_top(id) == unit_id_human_top) return Data::find_human(key);
    if (id_top(id) == unit_id_valet_top) return Data::find_valet(key);
    return nullptr;
}

// The common unit look-up: the id (argument 2 for BTL_GetValue, else 1) is
// read, the stack cleared; null when the id names no existing unit.
std::shared_ptr<Data::unit_t> unit_argument(lua_State* L, int position) {
    // A missing or nil argument reads as id 0, while a value that cannot be read as a number
    // raises a Lua error. No object that needs destroying exists yet at that moment.
    const std::uint32_t id = to_u32(luaL_optinteger(L, position, 0));
    if (!is_unit_id(id)) {
        lua_settop(L, 0);
        return nullptr;
    }
    std::shared_ptr<Data::unit_t> unit = find_persistent_unit(id);
    lua_settop(L, 0);
    return unit;
}

// The explicit length keeps embedded zero characters, and Lua copies the bytes, so the local
// string may end with the call.
void push_utf16(lua_State* L, std::u16string_view text) {
    const std::string utf8 = platform::text::utf16_to_utf8(text);
    lua_pushlstring(L, utf8.data(), utf8.size());
}

// Pushes a new array of the values, keys 1, 2, 3 ... without gaps.
template <typename Values>
void push_integer_array(lua_State* L, const Values& values) {
    // While a value lies on top, the table is at -2, and lua_rawseti pops the value again. The
    // table is therefore left alone on top; an empty list gives an empty table, not nil.
    lua_newtable(L);
    int key = 0;
    for (const auto value : values) {
        lua_pushinteger(L, static_cast<lua_Integer>(value));
        lua_rawseti(L, -2, ++key);
    }
}

// The four parameters with the unit's passive bonuses: each base value
// plus value x rate plus flat, the first at least 1, the second at least 0.
std::array<float, 4> parameters_with_passives(Data::unit_t& unit) {
    std::array<float, 4> base = unit.compute_parameters();
    // The floors are applied before the passives as well, so a first base value of 0 with a rate
    // of 0.5 and no flat part ends at 1.5, not 0.
    base[0] = std::max(base[0], 1.0f);
    base[1] = std::max(base[1], 0.0f);
    std::array<float, 4> rate {};
    std::array<float, 4> flat {};
    const Data::efficacy_map_t& passives = unit.efficacy_map();
    // One key can hold several records. Their rates and flat parts are summed first and applied
    // once, so the order of the records does not compound the bonuses.
    for (auto [it, end] = passives.equal_range(Info::Passive::EFFICACY_ID::parameter_modifier); it != end; ++it) {
        if (!it->second) continue;
        // Copied out: the record is packed.
        const std::int32_t a = it->second->a;
        const double value = it->second->value;
        const double value2 = it->second->value2;
        // The low byte counts the parameters from 1: 0x0102 gives index 1, the second parameter. A
        // low byte of 0 gives -1 and one above 4 gives an index past the arrays, so the next line
        // drops both.
        const int index = (a & 0xFF) - 1;
        if (index < 0 || index > 3) continue;
        rate[index] += static_cast<float>(value);
        flat[index] += static_cast<float>(value2);
    }
    std::array<float, 4> out {};
    // With base 100, two records of rate 0.1 and a flat 5 in one of them, this gives 100 x 0.2 +
    // 100 + 5 = 125.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = base[i] * rate[i] + base[i] + flat[i];
    // Negative bonuses can undercut the first floors: base 10 with a rate of -1 comes to 0 and is
    // raised to 1 here.
    out[0] = std::max(out[0], 1.0f);
    out[1] = std::max(out[1], 0.0f);
    return out;
}

// Summed in 64 bits, because four 32-bit values can pass the 32-bit range, as four times
// 1,000,000,000 does.
std::int64_t sum_of(const std::array<std::int32_t, 4>& values) {
    std::int64_t sum = 0;
    for (const std::int32_t v : values) sum += v;
    return sum;
}

// The result of BTL_GetValue pushed for the unit; false for no result.
bool push_value(lua_State* L, std::int32_t kind, Data::unit_t& unit) {
    using namespace value_kind;
    // Each range covers four consecutive kinds, and the distance from its first kind is the array
    // index: parameter_first + 2 reads the third value.
    if (kind >= parameter_first && kind < parameter_first + 4) {
        lua_pushnumber(L, parameters_with_passives(unit)[static_cast<std::size_t>(kind - parameter_first)]);
        return true;
    }
    if (kind >= status_first && kind < status_first + 4) {
        lua_pushinteger(L, unit.compute_status()[static_cast<std::size_t>(kind - status_first)]);
        return true;
    }
    // The same parameters before passives and floors, so a raw first value of 0 is reported as 0
    // here but as at least 1 in the range above.
    if (kind >= base_parameter_first && kind < base_parameter_first + 4) {
        lua_pushnumber(L, unit.compute_parameters()[static_cast<std::size_t>(kind - base_parameter_first)]);
        return true;
    }
    if (kind == master_value) {
        // A human's is its race's mastery record's own passive, a valet's
        // the own passive drawn at its creation.
        lua_pushinteger(L, unit.own_passive());
        return true;
    }
    // The kinds from here on are answered for valets only. The pointer cast gives null for any
    // other unit, which ends the call without a result.
    const auto* valet = dynamic_cast<const Data::valet_t*>(&unit);
    if (!valet) return false;
    switch (kind) {
    case individual_sum: lua_pushinteger(L, static_cast<lua_Integer>(sum_of(valet->individual_params))); return true;
    case second_sum: lua_pushinteger(L, static_cast<lua_Integer>(sum_of(valet->heredity_params))); return true;
    case random_value: lua_pushinteger(L, static_cast<lua_Integer>(valet->random_word)); return true;
    default: break;
    }
    // These kinds are ranges, so they are tested after the switch has let the single kinds go by;
    // a kind that matches neither range ends in false.
    if (kind >= individual_first && kind < individual_first + 4) {
        lua_pushinteger(L, valet->individual_params[static_cast<std::size_t>(kind - individual_first)]);
        return true;
    }
    if (kind >= second_first && kind < second_first + 4) {
        lua_pushinteger(L, valet->heredity_params[static_cast<std::size_t>(kind - second_first)]);
        return true;
    }
    return false;
}

int BTL_GetValue(lua_State* L) {
    // Read before the unit, because unit_argument empties the stack and the kind would be gone.
    const std::int32_t kind = to_i32(lua_tointeger(L, 1));
    const std::shared_ptr<Data::unit_t> unit = unit_argument(L, 2);
    if (!unit) return 0;
    return push_value(L, kind, *unit) ? 1 : 0;
}

int BTL_GetSkills(lua_State* L) {
    const std::shared_ptr<Data::unit_t> unit = unit_argument(L, 1);
    if (!unit) return 0;
    std::vector<gameid::SKILL_ID> ids;
    // A null or empty span has no record to take an id from and is skipped; otherwise the first
    // record's id stands for the whole span.
    for (const Data::mastered_active_t& entry : unit->get_skills())
        if (entry.first && entry.first != entry.last) ids.push_back(entry.first->id);
    push_integer_array(L, ids);
    return 1;
}

int BTL_GetMasterableSkills(lua_State* L) {
    const std::shared_ptr<Data::unit_t> unit = unit_argument(L, 1);
    if (!unit) return 0;
    // Every skill the unit can come to master: its skill list before the
    // level band is applied.
    std::vector<gameid::SKILL_ID> ids;
    for (const Data::skill_entry_t& entry : unit->base_skills(unit->efficacy_map())) ids.push_back(entry.skill);
    push_integer_array(L, ids);
    return 1;
}

int BTL_GetEnhancements(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

int BTL_GetHumans(lua_State* L) {
    lua_settop(L, 0);
    // A table marked dirty is refreshed before the loop walks it, so that the list is not built
    // from outdated entries.
    if (Data::humans_dirty()) Data::refresh_humans();
    // By the races' order, the id breaking ties.
    std::vector<std::pair<std::int64_t, gameid::UNIT_ID>> ranked;
    for (const auto& [key, human] : Data::human_table())
        if (human) ranked.emplace_back(human->order_value(), key);
    // Pairs compare by order value first and by id second: (5, 9), (5, 3), (2, 7) come out as the
    // ids 7, 3, 9.
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::uint32_t> ids;
    for (const auto& entry : ranked) ids.push_back(static_cast<std::uint32_t>(entry.second));
    push_integer_array(L, ids);
    return 1;
}

int BTL_GetValets(lua_State* L) {
    lua_settop(L, 0);
    std::vector<gameid::UNIT_ID> keys;
    for (const auto& [key, valet] : Data::valet_table())
        if (valet && valet->is_available()) keys.push_back(static_cast<gameid::UNIT_ID>(key));
    // Sorting by id first hands the order-key sort the same starting order however the valet table
    // happens to be walked.
    std::sort(keys.begin(), keys.end());
    Data::sort_by_order_keys(keys);
    std::vector<std::uint32_t> ids;
    for (const gameid::UNIT_ID key : keys) ids.push_back(static_cast<std::uint32_t>(key));
    push_integer_array(L, ids);
    return 1;
}

int BTL_GetParty(lua_State* L) {
    lua_settop(L, 0);
    // The ids go out in the order the party holds them, unlike the two sorted lists above.
    push_integer_array(L, Data::party());
    return 1;
}

// The item ids of a list, an empty slot as item 0.
std::vector<std::uint32_t> item_ids(const Data::carry_on_items_t& list) {
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Data::carry_on_item_t* item = list.at(i);
        // Writing 0 keeps the positions aligned with the slots: item 7, an empty slot and item 9
        // give 7, 0, 9, so a script's index i is slot i - 1.
        ids.push_back(item ? static_cast<std::uint32_t>(item->item()) : 0u);
    }
    return ids;
}

int BTL_GetCarryOnItems(lua_State* L) {
    const std::shared_ptr<Data::unit_t> unit = unit_argument(L, 1);
    if (!unit) return 0;
    push_integer_array(L, item_ids(unit->carried()));
    return 1;
}

// How many entries of the list hold the item (in the consumed state when
// one is given).
std::int32_t count_entries(const Data::carry_on_items_t& list, gameid::ITEM_ID item, std::optional<bool> consumed) {
    std::int32_t count = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Data::carry_on_item_t* entry = list.at(i);
        // Empty slots are passed over before the comparison, so a question about item 0 does not
        // count them, although item_ids lists them as 0.
        if (!entry || entry->item() != item) continue;
        if (consumed && entry->consumed() != *consumed) continue;
        ++count;
    }
    return count;
}

int BTL_IsCarriedOnItem(lua_State* L) {
    // Scripts rely on the argument count: with two arguments (or one) the
    // item is not read and the question is whether anything is carried.
    const int n = lua_gettop(L);
    bool carried = false;
    if (n > 0) {
        if (const Data::carry_on_items_t* list = carried_items_of(static_cast<gameid::UNIT_ID>(to_u32(lua_tointeger(L, 1))))) {
            if (n <= 2) {
                carried = list->size() > 0;
            } else {
                const auto item = static_cast<gameid::ITEM_ID>(to_u32(lua_tointeger(L, 2)));
                // The state in argument 3 is read only when a fourth argument is present: (unit,
                // item, true) accepts the item in either state, while (unit, item, true, x)
                // accepts consumed entries only.
                const std::optional<bool> consumed = n >= 4 ? std::optional<bool>(lua_toboolean(L, 3) != 0) : std::nullopt;
                carried = count_entries(*list, item, consumed) > 0;
            }
        }
    }
    lua_settop(L, 0);
    lua_pushboolean(L, carried);
    return 1;
}

int BTL_CountCarryOnItem(lua_State* L) {
    const int n = lua_gettop(L);
    // The list counted is always that of counted_carrier, whichever unit the script passes;
    // without that human the answer is 0, not nil.
    const std::shared_ptr<Data::human_t> human = Data::find_human(counted_carrier);
    std::int32_t count = 0;
    if (human) {
        const Data::carry_on_items_t& list = human->carried();
        // The unit argument is read only to find where the item stands.
        const int k = n == 0 ? 0 : (to_i32(lua_tointeger(L, 1)) >= 10 ? 2 : 1);
        // A first argument of 10 or more puts the item at argument 2, a smaller one at argument 1.
        // So (12, 5) has n = k = 2 and gives the list's size, (12, 5, x) counts item 5 in either
        // state, and (12, 5, true, x) counts only its consumed entries.
        if (n <= k) {
            count = static_cast<std::int32_t>(list.size());
        } else {
            const auto item = static_cast<gameid::ITEM_ID>(to_u32(lua_tointeger(L, k)));
            const std::optional<bool> consumed =
                n > k + 1 ? std::optional<bool>(lua_toboolean(L, k + 1) != 0) : std::nullopt;
            count = count_entries(list, item, consumed);
        }
    }
    lua_settop(L, 0);
    lua_pushinteger(L, count);
    return 1;
}

int BTL_GetStockItems(lua_State* L) {
    lua_settop(L, 0);
    std::vector<std::uint32_t> ids;
    // Null entries and totals of zero or less are left out; the rest keep the stock's own order.
    for (const auto& [item, entry] : Data::stock().entries())
        if (entry && entry->total > 0) ids.push_back(static_cast<std::uint32_t>(item));
    push_integer_array(L, ids);
    return 1;
}

int BTL_CanSetStockTotalCount(lua_State* L) {
    const auto item = static_cast<gameid::ITEM_ID>(to_u32(lua_tointeger(L, 1)));
    const std::int32_t wanted = to_i32(lua_tointeger(L, 2));
    lua_settop(L, 0);
    // The same answer the stock gives when the total is set.
    const Data::accepted_total_t accepted = Data::stock().set_total(item, wanted);
    // Two results, the verdict and the total the stock accepted: if 120 is wanted and 99 accepted,
    // the script gets false and 99.
    lua_pushboolean(L, accepted.total == wanted);
    lua_pushinteger(L, accepted.total);
    return 2;
}

// The member pointer is a template argument, so each camera gets its own plain lua_CFunction and
// needs no upvalue. Without a battle, or when the battle gives no camera, the script receives nil.
template <std::optional<camera_record_t> (battle_camera_i::*Camera)()>
int camera_function(lua_State* L) {
    system_t* const system = current_system();
    if (!system) return camera_table(L, nullptr);
    const std::optional<camera_record_t> camera = (system->*Camera)();
    return camera_table(L, camera ? &*camera : nullptr);
}

int BTL_GetCharInfo(lua_State* L) {
    const std::uint32_t id = to_u32(lua_tointeger(L, 1));
    lua_settop(L, 0);
    std::shared_ptr<Data::valet_t> valet;
    // Stays 0 for a valet id that finds no valet and for an id that is neither valet nor human;
    // the table is then built for race 0.
    gameid::RACE_ID race = 0;
    if (id_top(id) == unit_id_valet_top) {
        valet = Data::find_valet(static_cast<gameid::UNIT_ID>(id));
        if (valet) race = valet->race;
    } else if (id_top(id) == unit_id_human_top) {
        race = static_cast<gameid::RACE_ID>(id);  // a human's id is its race
    }
    const std::u16string name = unit_name(static_cast<gameid::UNIT_ID>(id), std::nullopt, 0);
    char_info_table(L, race, &name, valet.get(), 1);
    return 1;
}

// A stage query's receiver: keeps the race of every enemy the stage adds,
// each once, in the order first met; places nothing.
class enemy_race_collector_t final : public Info::Stage::on_stage_i {
public:
    std::vector<gameid::RACE_ID> races;

    // The add calls answer unit id 0 because no unit is made; add_enemy alone records something.
    gameid::UNIT_ID add_human(Info::Stage::position_t, Info::DIR_ID, gameid::RACE_ID, Info::Stage::factors_t,
                              std::int32_t, std::int32_t) override {
        return 0;
    }
    gameid::UNIT_ID add_valet(Info::Stage::position_t, Info::DIR_ID, gameid::RACE_ID, Info::Stage::factors_t,
                              std::int32_t, std::int32_t) override {
        return 0;
    }
    gameid::UNIT_ID add_enemy(Info::Stage::position_t, Info::DIR_ID, gameid::RACE_ID race, Info::Stage::factors_t,
                              std::int32_t, std::int32_t) override {
        // The search before the append keeps the first-met order: enemies of races 4, 2, 4 leave
        // 4, 2.
        if (std::find(races.begin(), races.end(), race) == races.end()) races.push_back(race);
        return 0;
    }
    gameid::UNIT_ID add_reimyaku(Info::Stage::position_t, gameid::RACE_ID) override { return 0; }
    void set_camera(std::int32_t, Info::Stage::camera_cell_t, Info::Stage::camera_angles_t, float) override {}
    void activate(Info::LOCAL_ID, const Info::Stage::mark_resolver&, bool, std::u16string_view) override {}
    void phase_shift(std::int32_t) override {}
};

// No battle runs behind a stage query: every condition is unmet.
class unmet_conditions_t final : public Info::Stage::conditional_i {
public:
    bool reached_round(std::int32_t) override { return false; }
    bool reached_turn(std::int32_t, gameid::UNIT_ID) override { return false; }
    bool enemies_at_most(std::int32_t) override { return false; }
    bool is_dead(gameid::UNIT_ID) override { return false; }
};

int BTL_GetStageInfo(lua_State* L) {
    const std::uint32_t stage = to_u32(lua_tointeger(L, 1));
    const std::int32_t option = to_i32(luaL_optinteger(L, 2, 0));
    const bool flag = lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    lua_newtable(L);
    const std::shared_ptr<Info::Stage::stageinf_t> record = Info::Stage::load_stage(stage, option, flag);
    enemy_race_collector_t collector;
    unmet_conditions_t conditions;
    record->run(collector, conditions, stage_query_label);
    int key = 0;
    for (const gameid::RACE_ID race : collector.races) {
        // The result table is at index 1 and the key at 2, so char_info_table builds its table at
        // 3, the index passed to it. lua_settable then pops key and table, restoring the stack for
        // the next race.
        lua_pushinteger(L, ++key);
        char_info_table(L, race, nullptr, nullptr, 3);
        lua_settable(L, 1);
    }
    return 1;
}

// The grid cell (x, y) of the running battle's unit of the id (a human by
// race below 0x01000000, a valet, a battle-only unit); nothing without a
// battle or such a unit.
int BTL_GetUnitCell(lua_State* L) {
    const std::int32_t id = to_i32(luaL_optinteger(L, 1, 0));
    lua_settop(L, 0);
    // Each failure here returns no values at all, so a script that assigns two variables finds
    // both nil.
    if (!current_system()) return 0;
    const Logic::unit_t* const unit = Logic::find_unit_by_any_key(id);
    if (!unit) return 0;
    const Logic::cell_t cell = unit->cell();
    lua_pushinteger(L, cell.x);
    lua_pushinteger(L, cell.z);
    return 2;
}

// Pairs a global's name with the function stored under it.
struct query_function_t {
    const char* name;
    lua_CFunction function;
};

// The registration order.
constexpr query_function_t query_functions[] = {
    {"BTL_GetValue", BTL_GetValue},
    {"BTL_GetSkills", BTL_GetSkills},
    {"BTL_GetMasterableSkills", BTL_GetMasterableSkills},
    {"BTL_GetHumans", BTL_GetHumans},
    {"BTL_GetValets", BTL_GetValets},
    {"BTL_GetCarryOnItems", BTL_GetCarryOnItems},
    {"BTL_IsCarriedOnItem", BTL_IsCarriedOnItem},
    {"BTL_CountCarryOnItem", BTL_CountCarryOnItem},
    {"BTL_GetStockItems", BTL_GetStockItems},
    {"BTL_CanSetStockTotalCount", BTL_CanSetStockTotalCount},
    {"BTL_GetInitialCamera", camera_function<&battle_camera_i::initial_camera>},
    {"BTL_GetBossCamera", camera_function<&battle_camera_i::boss_camera>},
    {"BTL_GetFullCamera", camera_function<&battle_camera_i::whole_field_camera>},
    {"_BTL_GetStageInfo", BTL_GetStageInfo},
    {"BTL_GetCharInfo", BTL_GetCharInfo},
    {"BTL_GetParty", BTL_GetParty},
    {"BTL_GetEnhancements", BTL_GetEnhancements},
    {"BTL_GetUnitCell", BTL_GetUnitCell},
};

// Lets the binder service reach the free function below; it holds no state, so one instance can
// serve several Lua states.
class query_binder_t final : public battle_lua_binder_t {
public:
    void bind(lua_State* L) override { bind_battle_lua_functions(L); }
};

}  // namespace

void bind_battle_lua_functions(lua_State* L) {
    for (const query_function_t& entry : query_functions) {
        lua_pushcclosure(L, entry.function, 0);
        lua_setfield(L, LUA_GLOBALSINDEX, entry.name);
    }
}

// The fallback is used for id 0, for a valet id without a valet and for an id without a text
// entry. A valet or entry that is found answers even when its name is empty. For variant 2 with an
// empty alternate, the entry of variant 0 is taken.
std::u16string unit_name(gameid::UNIT_ID id, std::optional<std::u16string_view> fallback, std::uint32_t variant) {
    const auto key = static_cast<std::uint32_t>(id);
    if (id_top(key) == unit_id_valet_top) {
        // Its own name, else its race's battle name, else empty.
        if (const std::shared_ptr<Data::valet_t> valet = Data::find_valet(id))
            return std::u16string(valet->name().view());
    } else if (id != 0) {
        const text_holder_t* entry = Info::find_bt_text_entry(unit_name_text_group, id, variant);
        // A missing or empty alternate gives way to the plain name.
        if (variant != 0 && (!entry || entry->text().empty()))
            entry = Info::find_bt_text_entry(unit_name_text_group, id, 0);
        if (entry) return std::u16string(entry->wide().view());
    }
    return fallback ? std::u16string(*fallback) : std::u16string();
}

// The raw pointer does not keep the unit alive, since the shared pointer ends with this call; use
// the list at once and do not store it.
Data::carry_on_items_t* carried_items_of(gameid::UNIT_ID id) {
    const std::shared_ptr<Data::unit_t> unit = find_persistent_unit(static_cast<std::uint32_t>(id));
    return unit ? &unit->carried() : nullptr;
}

// Clears the caller's stack and leaves exactly one value, a table or nil, so a Lua function can
// return this result directly.
int camera_table(lua_State* L, const camera_record_t* camera) {
    lua_settop(L, 0);
    if (!camera) {
        lua_pushnil(L);
        return 1;
    }
    lua_newtable(L);
    lua_pushinteger(L, camera->x);
    lua_setfield(L, -2, "x");
    lua_pushinteger(L, camera->z);
    lua_setfield(L, -2, "z");
    // The record holds radians and scripts get degrees: 1.5708 becomes about 90.
    lua_pushnumber(L, camera->axis * degrees_per_radian);
    lua_setfield(L, -2, "axis");
    lua_pushnumber(L, camera->elevation * degrees_per_radian);
    lua_setfield(L, -2, "angle");
    lua_pushnumber(L, camera->distance);
    lua_setfield(L, -2, "distance");
    lua_pushboolean(L, camera->ground == 1);
    lua_setfield(L, -2, "ground");
    lua_pushnumber(L, camera->height);
    lua_setfield(L, -2, "hi");
    return 1;
}

// Leaves one new table on the stack. The index must be the slot that table will take, the stack's
// height before the call plus one, because every field is set through it while the value lies on
// top.
void char_info_table(lua_State* L, gameid::RACE_ID race, const std::u16string* name, const Data::valet_t* valet,
                     int index) {
    const Info::raceinf_t* race_record = Info::get_raceinf(race);
    const Info::actorinf_t* actor = Info::find_actorinf_or_default(race);
    // Only a valet has these values: 10, 20, 5 and 0 give 35, and without a valet the field is 0.
    const std::int64_t gp = valet ? sum_of(valet->heredity_params) : 0;
    // Copied out: the records are packed.
    const std::int32_t element = race_record->element;
    const std::uint8_t flags = race_record->flags;
    const float scale = actor->drawing_scale();
    const std::string_view sprite = actor->sprite_name();

    lua_newtable(L);
    lua_pushinteger(L, race);
    lua_setfield(L, index, "race");
    // A given name wins even when it is empty; only a null pointer makes the race's battle text
    // the name, and a race without text gets an empty string.
    if (name) {
        push_utf16(L, *name);
    } else if (const text_holder_t* text = Info::find_bt_text(unit_name_text_group, race)) {
        lua_pushlstring(L, text->text().view().data(), text->text().view().size());
    } else {
        lua_pushstring(L, "");
    }
    lua_setfield(L, index, "name");
    lua_pushinteger(L, element);
    lua_setfield(L, index, "element");
    if (sprite.empty()) {
        lua_pushstring(L, "");
    } else {
        // The sprite name is converted to the ANSI code page while the name field stays UTF-8, so
        // the two strings of one table differ in encoding. The converted string lives until Lua
        // has copied it.
        const shared_string_t ansi = utf8_to_ansi_shared(
            shared_string_t::from_chars(sprite.data(), static_cast<std::int32_t>(sprite.size())));
        lua_pushlstring(L, ansi.view().data(), ansi.view().size());
    }
    lua_setfield(L, index, "sprite");
    lua_pushnumber(L, scale);
    lua_setfield(L, index, "scale");
    lua_pushboolean(L, (flags & Info::race_boss) != 0);
    lua_setfield(L, index, "boss");
    lua_pushinteger(L, static_cast<lua_Integer>(gp));
    lua_setfield(L, index, "gp");
}

// The Battle:: prefix is needed: an unqualified call would find this member first, turn the
// variant number into its bool and call itself without end.
std::u16string query_data_host_t::unit_name(std::int32_t id, std::optional<std::u16string_view> fallback,
                                            bool variant) {
    // The scripts' variant flag asks for the first alternate name.
    return Battle::unit_name(id, fallback, variant ? 1u : 0u);
}

Data::carry_on_items_t* query_data_host_t::carried_items(std::int32_t id) { return carried_items_of(id); }

// Installing touches no Lua state; the functions appear in one only when the installed binder is
// asked to bind it.
void InstallQueryFunctions() {
    BattleDataHost.install(std::make_shared<query_data_host_t>());
    BattleLuaBinder.install(std::make_shared<query_binder_t>());
}

}  // namespace orvik::Battle
