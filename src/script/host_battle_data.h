// The battle data functions of the script API: between battles the scripts
// read and change the persistent units (levels, experience, skills, valets
// and fusion), the party, the items each unit carries, the shared stock, the
// money and the difficulty, and snapshot the unit model to put it back
// later. Each resolves its unit or item through the battle data service
// (battle_data_host.h) and answers the value the service gives; a unit id
// that names no unit gives the function's own "no unit" value below and
// changes nothing.
#pragma once

#include <cstdint>

namespace script_api {

// --- Units, names, snapshot.
void BTL_SalvageImported();  // nothing to salvage: does nothing
bool BTL_ApplyImported();    // false
// Top byte 0: the id itself; a valet: its race (0 when it does not exist);
// any other id: 0.
int BTL_ToRace(int id);
// The unit's name (see battle_data_host_t::unit_name); nil fallback: none.
const char* BTL_ToName(int id, const char* fallback, bool variant);
void BTL_EmptyTheTrash();
// Replaces the snapshot with the serialised unit model, party, stock and
// money, and keeps the game variable "Karuma" beside it.
void BTL_CaptureData();
// False without a snapshot or when the unit model cannot be rebuilt from
// it ("Karuma" then stays; a restore that throws is logged and counts as
// failed); else "Karuma" gets its kept value: true. The snapshot stays, so
// it can be restored again.
bool BTL_RestoreData();

// --- Difficulty and money.
int BTL_GetDifficulty();
void BTL_SetDifficulty(int difficulty);  // limited to -2..1
int BTL_GetMoney();
int BTL_GetMaxMoney();
int BTL_SetMoney(int amount);  // limited to 0..limit; the change
int BTL_AddMoney(int amount);  // stops at 0 and the limit; the change

// --- Levels, experience, skills (no unit: 0 unless told).
int BTL_GetLevel(int unit);
int BTL_GetLevelForStatus(int unit);  // the level again
int BTL_GetLevelForSkill(int unit);
int BTL_GetLevelForSynthe(int unit);  // the raw level
int BTL_GetRawLevel(int unit);
// The level cap when the unit has one; else (no cap, no unit) the default
// as it was given.
double BTL_GetCapLevel(int unit, double fallback);
int BTL_GetExperience(int unit);
int BTL_GetRemainExp(int unit);
int BTL_SetLevel(int unit, int level);            // change of the level for skills
int BTL_SetLevelCap(int unit, int cap);           // change of the level
int BTL_ResetLevelCap(int unit);                  // no cap; change of the level
int BTL_SetExperience(int unit, int experience);  // change of the level for skills
int BTL_AddExperience(int unit, int experience);  // change of the level for skills
int BTL_GetMaxLevel();
// The experience at which the level begins: level − 1 up to level 1, the
// level table's value up to 65535, level + 2147483647 beyond; 64 bits, so
// it never wraps.
double BTL_ComputeExperience(int level);
// The level of an experience total, rounded to the nearest integer (halves
// away from zero); totals past 64 bits, infinities and NaN saturate.
int BTL_ComputeLevel(double experience);
bool BTL_IsMasterSkill(int unit, int skill);   // no unit: false
int BTL_GetMasterLevel(int unit, int skill);   // no unit or skill: 32767
bool BTL_ModifySkill(int unit, int slot, int skill, int level);  // rate 1; no unit: false

// --- Enhancement: not part of this game; the item is read and ignored.
int BTL_GetEnhancementRank(int item);
int BTL_GetEnhancementMaxRank(int item);
int BTL_GetNextEnhancement(int item);
int BTL_GetEnhanceCost(int item);
bool BTL_Enhanceable(int item);
bool BTL_Enhance(int item);
bool BTL_ResettableEnhance(int item);
bool BTL_ResetEnhance(int item);
void BTL_FinalizeEnhance();

// --- Valets and fusion.
int BTL_Synthesize(int base, int partner, int skill);  // the base's id, or 0
bool BTL_CanSynthesizeA(int base, int partner, int skill);
bool BTL_CanSynthesizeB(int valet, bool need_level, int skill);
// 0: false; a valet id: whether it exists; top byte 0: a race id, whether a
// valet of that race exists; other ids: false.
bool BTL_IsExistValet(int id);
int BTL_AddValet(int race, int level);  // the new valet's id, 0 for none
bool BTL_DelValet(int id);
bool BTL_SetName(int id, const char* name);  // nil clears the name
int BTL_GetEquipment(int unit);               // 0: no equipment in this game
bool BTL_SetEquipment(int unit, int item);    // false

// --- Party.
int BTL_MaxParty();
bool BTL_IsExistParty(int unit);  // false for 0
bool BTL_CanAddParty(int unit);
bool BTL_AddParty(int unit);
bool BTL_DelParty(int unit);

// --- Carried items; positions from 1.
bool BTL_CanCarryOnItem(int unit, int item);       // no unit: false
int BTL_PushCarryOnItem(int unit, int item);       // no unit: -1
bool BTL_EraseCarryOnItem(int unit, int position);  // no unit: false
void BTL_ClearCarryOnItem(int unit);
int BTL_GetMaxCarryOnItem(int unit);  // no unit: 0
bool BTL_CheckConsumedCarryOnItem(int unit, int position);
bool BTL_ModifyConsumedCarryOnItem(int unit, int position, bool consumed);

// --- Stock (no entry: 0 or false).
bool BTL_HadStockItem(int item);
int BTL_GetStockTotalCount(int item);
int BTL_GetStockFreeCount(int item);
int BTL_GetStockLentCount(int item);
int BTL_GetMaxStockItem(int item);
bool BTL_CanPushStockItem(int item);
bool BTL_CanPopStockItem(int item);
int BTL_SetStockTotalCount(int item, int count);
bool BTL_PushStockItem(int item);
bool BTL_PopStockItem(int item);

}  // namespace script_api

// The experience total the script level functions hand on, rounded half
// away from zero and saturated to 64 bits (NaN gives the lowest value, as
// the host's 32-bit conversion does).
std::int64_t ScriptNumberToExperience(double value);
