/*
 * Answers the script API's questions about units, levels, valets, party, carried items and stock
 * by passing them to the battle data service and turning its answers into plain script values. The
 * service often answers with an optional; an empty one becomes a fixed fallback such as 0, false,
 * -1 or 32767, so scripts never meet a missing value. The only state kept here is the unit
 * snapshot and the highest level. A capture has to succeed before a restore can do anything.
 */
#include "script/host_battle_data.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "olib/log_stream.h"
#include "olib/unit_model_services.h"
#include "script/battle_data_host.h"
#include "script/script_api.h"
#include "script/script_vars.h"

namespace {

// A skill level the unit's own list does not hold.
constexpr std::int32_t no_master_level = 32767;
// _BTL_PushCarryOnItem's answer for an id that names no unit.
constexpr std::int32_t no_carry_list = -1;
// The rate a script's skill change gives.
constexpr double script_skill_rate = 1.0;
// The game variable kept beside the unit snapshot.
constexpr const char* karuma_variable = "Karuma";

// Looks the service up on every call instead of keeping a reference, so callers here should not
// store the result either.
battle_data_host_t& data() { return *BattleDataHost; }

// The snapshot of BTL_CaptureData: lives as long as the program and is
// never written to a file.
struct unit_snapshot_t {
    // Empty means that there is nothing to restore: no capture yet, or the last one failed.
    std::vector<std::uint8_t> buffer;
    std::int32_t karuma = 0;
};
// Built on first use and shared by BTL_CaptureData and BTL_RestoreData, so each capture replaces
// the one before.
unit_snapshot_t& snapshot() {
    static unit_snapshot_t kept;
    return kept;
}

// Reads one member of the unit's level block, chosen by a member pointer. A unit without a block
// gives 0, which a script cannot tell from a stored 0.
template <typename Field>
int level_field(int unit, Field field) {
    const std::optional<unit_level_block_t> block = data().level_block(unit);
    return block ? (*block).*field : 0;
}

// The counterpart of level_field for the result of a level or experience change: picks one member,
// or gives 0 when the service reports no change record.
int level_change(const std::optional<unit_level_change_t>& change, std::int32_t unit_level_change_t::*field) {
    return change ? (*change).*field : 0;
}

// A script's name text as the service wants it: nil is no text.
std::optional<std::u16string_view> optional_text(const char* text) {
    const std::u16string_view wide = ScriptArgWide(text);
    // Tests the pointer, not the length, so an empty text that is not nil stays a text and reaches
    // the service as such.
    if (!wide.data()) return std::nullopt;
    return wide;
}

}  // namespace

// Rounds to the nearest whole number, halves away from zero (2.5 gives 3, -2.5 gives -3), and pins
// what does not fit to the ends of the range. Casting an out-of-range double to an integer is
// undefined, so every such value must be caught before the last line.
std::int64_t ScriptNumberToExperience(double value) {
    // Has to come first: each comparison with NaN is false, so NaN would pass both range tests
    // below and reach the cast.
    if (std::isnan(value)) return std::numeric_limits<std::int64_t>::min();
    const double rounded = std::round(value);
    // 2^63 is exact as a double; everything from it up leaves the range.
    constexpr double two_63 = 9223372036854775808.0;
    if (rounded >= two_63) return std::numeric_limits<std::int64_t>::max();
    // Strictly less, unlike the upper test, because -2^63 itself fits in 64 bits while +2^63 is
    // one too many.
    if (rounded < -two_63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

namespace script_api {

// --- Units, names, snapshot.

void BTL_SalvageImported() {}

bool BTL_ApplyImported() { return false; }

// The top part of the id tells which kind it is; only a valet has to be looked up. Ids of any
// other kind give 0.
int BTL_ToRace(int id) {
    switch (unit_id_top(id)) {
    case unit_id_human_top: return id;  // a human's id is its race
    case unit_id_valet_top: return data().valet_race(id);
    default: return 0;
    }
}

const char* BTL_ToName(int id, const char* fallback, bool variant) {
    return ScriptResultText(data().unit_name(id, optional_text(fallback), variant));
}

void BTL_EmptyTheTrash() { data().empty_the_trash(); }

void BTL_CaptureData() {
    unit_snapshot_t& kept = snapshot();
    kept.buffer.clear();
    // A model that cannot be captured leaves the snapshot empty, so a later
    // restore says false instead of rebuilding half a model.
    if (!orvik::Data::capture_units(kept.buffer)) kept.buffer.clear();
    // Stored even when the capture failed. That is harmless, since BTL_RestoreData stops at the
    // empty buffer before it reads this value.
    kept.karuma = GetScriptVar(karuma_variable);
}

// Puts back the units first and the variable last, so a failed restore leaves the variable as it
// was. The snapshot is not used up: the same capture can be restored again.
bool BTL_RestoreData() {
    const unit_snapshot_t& kept = snapshot();
    if (kept.buffer.empty()) return false;
    // A snapshot the unit model cannot read is reported here: the exception
    // must not unwind through the script that called us.
    try {
        // The two pointers mark the start and the end, one past the last byte, of the captured
        // bytes.
        if (!orvik::Data::restore_units(kept.buffer.data(), kept.buffer.data() + kept.buffer.size())) return false;
    } catch (const std::exception& e) {
        DebugPrintf("%s:%s: error. %s", "script", "BTL_RestoreData", e.what());
        return false;
    }
    SetScriptVar(karuma_variable, kept.karuma);
    return true;
}

// --- Difficulty and money.

int BTL_GetDifficulty() { return data().difficulty(); }

void BTL_SetDifficulty(int difficulty) { data().set_difficulty(difficulty); }

int BTL_GetMoney() { return data().money(); }

int BTL_GetMaxMoney() { return data().money_limit(); }

int BTL_SetMoney(int amount) { return data().set_money(amount); }

int BTL_AddMoney(int amount) { return data().add_money(amount); }

// --- Levels, experience, skills.

int BTL_GetLevel(int unit) { return level_field(unit, &unit_level_block_t::level); }

int BTL_GetLevelForStatus(int unit) { return level_field(unit, &unit_level_block_t::level); }

int BTL_GetLevelForSkill(int unit) { return level_field(unit, &unit_level_block_t::skill_level); }

int BTL_GetLevelForSynthe(int unit) { return level_field(unit, &unit_level_block_t::raw_level); }

int BTL_GetRawLevel(int unit) { return level_field(unit, &unit_level_block_t::raw_level); }

// The fallback covers two cases: a unit without a level block and a unit whose cap is at or above
// unit_level_no_cap, which counts as uncapped. Only a smaller cap is returned as a number.
double BTL_GetCapLevel(int unit, double fallback) {
    const std::optional<unit_level_block_t> block = data().level_block(unit);
    if (block && block->level_cap < unit_level_no_cap) return block->level_cap;
    return fallback;
}

int BTL_GetExperience(int unit) { return level_field(unit, &unit_level_block_t::experience); }

int BTL_GetRemainExp(int unit) { return data().remain_exp(unit).value_or(0); }

// Answers the skill level from the change record, as the two experience setters do, while the cap
// functions answer the plain level.
int BTL_SetLevel(int unit, int level) {
    return level_change(data().set_level(unit, level), &unit_level_change_t::skill_level);
}

int BTL_SetLevelCap(int unit, int cap) {
    return level_change(data().set_level_cap(unit, cap), &unit_level_change_t::level);
}

// Removing a cap means setting it to unit_level_no_cap, the value BTL_GetCapLevel tests against.
int BTL_ResetLevelCap(int unit) {
    return level_change(data().set_level_cap(unit, unit_level_no_cap), &unit_level_change_t::level);
}

int BTL_SetExperience(int unit, int experience) {
    return level_change(data().set_experience(unit, experience), &unit_level_change_t::skill_level);
}

int BTL_AddExperience(int unit, int experience) {
    return level_change(data().add_experience(unit, experience), &unit_level_change_t::skill_level);
}

int BTL_GetMaxLevel() {
    // Kept once known: the highest level does not change while the program
    // runs. 0 (nothing read yet) is asked again next time.
    static std::int32_t highest = 0;
    if (highest == 0) highest = data().max_level();
    return highest;
}

double BTL_ComputeExperience(int level) { return static_cast<double>(data().experience_for_level(level)); }

// The script's number is rounded first, so 99.6 is looked up as 100 and NaN as the lowest 64-bit
// value.
int BTL_ComputeLevel(double experience) {
    return data().level_of_experience(ScriptNumberToExperience(experience));
}

bool BTL_IsMasterSkill(int unit, int skill) { return data().is_master_skill(unit, skill).value_or(false); }

// A skill the service has no level for gives 32767 rather than 0, so a test for "unit level at
// least this" fails for every lower level instead of passing.
int BTL_GetMasterLevel(int unit, int skill) { return data().master_level(unit, skill).value_or(no_master_level); }

bool BTL_ModifySkill(int unit, int slot, int skill, int level) {
    return data().modify_skill(unit, slot, skill, level, script_skill_rate).value_or(false);
}

// --- Enhancement.

int BTL_GetEnhancementRank(int) { return 0; }
int BTL_GetEnhancementMaxRank(int) { return 0; }
int BTL_GetNextEnhancement(int) { return 0; }
int BTL_GetEnhanceCost(int) { return 0; }
bool BTL_Enhanceable(int) { return false; }
bool BTL_Enhance(int) { return false; }
bool BTL_ResettableEnhance(int) { return false; }
bool BTL_ResetEnhance(int) { return false; }
void BTL_FinalizeEnhance() {}

// --- Valets and fusion.

int BTL_Synthesize(int base, int partner, int skill) { return data().synthesize(base, partner, skill); }

bool BTL_CanSynthesizeA(int base, int partner, int skill) { return data().can_synthesize(base, partner, skill); }

bool BTL_CanSynthesizeB(int valet, bool need_level, int skill) {
    return data().can_synthesize_with(valet, need_level, skill);
}

// Accepts two kinds of id: a valet id asks for that one valet, a human id is taken as a race and
// asks whether the race has a valet. 0 is refused before its kind is examined.
bool BTL_IsExistValet(int id) {
    if (id == 0) return false;
    switch (unit_id_top(id)) {
    case unit_id_valet_top: return data().valet_exists(id);
    case unit_id_human_top: return data().race_has_valet(id);  // a race id
    default: return false;
    }
}

int BTL_AddValet(int race, int level) { return data().add_valet(race, level); }

bool BTL_DelValet(int id) { return data().del_valet(id); }

bool BTL_SetName(int id, const char* name) { return data().set_valet_name(id, optional_text(name)); }

int BTL_GetEquipment(int) { return 0; }

bool BTL_SetEquipment(int, int) { return false; }

// --- Party.

int BTL_MaxParty() { return data().party_limit(); }

// Unit 0 is answered here with false and never reaches the service.
bool BTL_IsExistParty(int unit) { return unit != 0 && data().is_in_party(unit); }

bool BTL_CanAddParty(int unit) { return data().can_add_party(unit); }

bool BTL_AddParty(int unit) { return data().add_party(unit); }

bool BTL_DelParty(int unit) { return data().del_party(unit); }

// --- Carried items.

bool BTL_CanCarryOnItem(int unit, int item) { return data().can_carry_on_item(unit, item).value_or(false); }

// The fallback is -1, not 0, so a 0 from the service stays distinct from an id that names no unit.
int BTL_PushCarryOnItem(int unit, int item) {
    return data().push_carry_on_item(unit, item).value_or(no_carry_list);
}

bool BTL_EraseCarryOnItem(int unit, int position) {
    return data().erase_carry_on_item(unit, position).value_or(false);
}

void BTL_ClearCarryOnItem(int unit) { data().clear_carry_on_items(unit); }

int BTL_GetMaxCarryOnItem(int unit) { return data().max_carry_on_items(unit).value_or(0); }

bool BTL_CheckConsumedCarryOnItem(int unit, int position) {
    return data().carry_on_item_consumed(unit, position).value_or(false);
}

bool BTL_ModifyConsumedCarryOnItem(int unit, int position, bool consumed) {
    return data().set_carry_on_item_consumed(unit, position, consumed).value_or(false);
}

// --- Stock.

bool BTL_HadStockItem(int item) { return item != 0 && data().stock_counts(item).has_value(); }

int BTL_GetStockTotalCount(int item) {
    const std::optional<stock_counts_t> counts = data().stock_counts(item);
    return counts ? counts->total : 0;
}

int BTL_GetStockFreeCount(int item) {
    const std::optional<stock_counts_t> counts = data().stock_counts(item);
    if (!counts) return 0;
    // In 64 bits: counts far apart (a restored save) must not wrap.
    const std::int64_t free = std::int64_t{counts->total} - counts->lent;
    return static_cast<int>(std::clamp<std::int64_t>(free, std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max()));
}

int BTL_GetStockLentCount(int item) {
    const std::optional<stock_counts_t> counts = data().stock_counts(item);
    return counts ? counts->lent : 0;
}

int BTL_GetMaxStockItem(int item) { return data().stock_limit(item); }

bool BTL_CanPushStockItem(int item) { return data().can_push_stock(item); }

// At least one piece must not be lent: 3 in total with 2 lent passes, with 3 lent it does not.
// Comparing the counts directly avoids a subtraction that could overflow.
bool BTL_CanPopStockItem(int item) {
    const std::optional<stock_counts_t> counts = data().stock_counts(item);
    return counts && counts->lent < counts->total;
}

int BTL_SetStockTotalCount(int item, int count) { return data().set_stock_total(item, count); }

// The check runs first and short-circuits, so push_stock is not called for an item that
// can_push_stock refuses.
bool BTL_PushStockItem(int item) { return data().can_push_stock(item) && data().push_stock(item); }

// Uses the same test scripts can ask for themselves, so an item whose pieces are all lent, or that
// has no stock entry, gives false without a call to pop_stock.
bool BTL_PopStockItem(int item) { return BTL_CanPopStockItem(item) && data().pop_stock(item); }

}  // namespace script_api
