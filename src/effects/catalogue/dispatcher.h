// The effect-id dispatcher: the battle, the puppets and the effects view
// name effects by number (1 to 719) and SpawnEffectById turns one request
// into the effects of that id by the id's fixed recipe. The engine core
// reaches it through its effect service (olib/effect_services.h:
// SpawnRequestedEffect). Main thread only; the dispatcher keeps no state.
#pragma once

#include <array>
#include <initializer_list>
#include <cstdint>

#include "effects/engine/effect.h"
#include "olib/effect_services.h"

inline constexpr std::int32_t effect_id_count = 719;

// Builds the effects of the request's id:
// - ids below 1 or above 719, and 106, 108 and 109 (which have no recipe),
//   build the placeholder smoke (efEffect::SpawnPlaceholderSmoke at the
//   request position and scale) and return null;
// - every other id runs its recipe. The ids of the return rule (96, 97,
//   ..., 702: 78 ids) return the main effect their recipe built, which the
//   caller then owns; all others return null, their effects living in the
//   effect table and ending by themselves.
// Ids 10, 178, 179, 331, 653 and 654 set EffectSpawnGroup2 while they build
// their real-time effects and leave it at 0, not restored: callers that
// care restore their own value (DeferredEffectSpawn does).
CEffect* SpawnEffectById(const EffectRequest& request);

// False for the ids that build the placeholder smoke: below 1, above 719,
// 106, 108 and 109.
bool EffectIdHasRecipe(std::int32_t id);
// True when the id has a recipe and the table holds it; false for an id
// the table left empty.
bool EffectRowFilled(std::int32_t id);

// The deferred form the battle queues for an effect with a frame delay: a
// copy of the request and the update group it asked for. Calling it saves
// EffectSpawnGroup2, sets it to the flag, spawns, puts the saved value back
// and drops the result.
struct DeferredEffectSpawn {
    EffectRequest request;
    std::uint8_t group2 = 0;
    void operator()() const;
};

// A recipe of the table: builds the id's effects, returns the main effect
// for the ids of the return rule.
using EffectRecipe = CEffect* (*)(const EffectRequest& request);

// A row of the table: the recipe and its name, the first class the row
// builds (else its first recipe), "placeholder" for the ids without one. A
// row set from a bare recipe has no name: it is known by what it builds. A
// row no Fill function set has no recipe: its id builds the placeholder
// smoke and says once in the log that the table left it empty.
struct EffectRow {
    EffectRecipe recipe = nullptr;
    const char* name = nullptr;

    EffectRow() = default;
    EffectRow(EffectRecipe recipe_, const char* name_ = nullptr) : recipe(recipe_), name(name_) {}
};
using EffectRecipeTable = std::array<EffectRow, effect_id_count>;  // index id - 1

// Fills rows of a table: set(id, recipe, name) or set({ids}, recipe, name);
// a row without a name is known by what it builds.
class EffectRowSetter {
public:
    explicit EffectRowSetter(EffectRecipeTable& table) : table_(table) {}
    void operator()(std::int32_t id, EffectRecipe recipe, const char* name = nullptr) const {
        table_[std::size_t(id - 1)] = EffectRow(recipe, name);
    }
    void operator()(std::initializer_list<std::int32_t> ids, EffectRecipe recipe, const char* name = nullptr) const {
        for (std::int32_t id : ids) (*this)(id, recipe, name);
    }

private:
    EffectRecipeTable& table_;
};

// The name of the id's row: "placeholder" below 1, above 719 and for 106,
// 108 and 109; "empty" for a row the table left without a recipe; null for
// a row without a name.
const char* EffectRowName(std::int32_t id);

// Runs a freshly built effect ahead before it is handed over: `steps` steps
// of 1/60 s, each adding 1/60 to its clock, writing start - i/60 (a 32-bit
// float) into its second word for derived classes and calling its Update;
// the word is 0 again afterwards. Ids 282 and 283 run their ground fire 36
// steps from 0.6 and 180 steps from 3.
void PreRunEffect(CEffect& effect, std::int32_t steps, float start);

// The rows of the table built so far, by group of ids; each fills the
// entries of its ids.
void FillBuildingBlockRows(EffectRecipeTable& table);
void FillSpellRows(EffectRecipeTable& table);
void FillHitRows(EffectRecipeTable& table);
void FillThunderRows(EffectRecipeTable& table);
void FillSkillRows(EffectRecipeTable& table);
void FillWindFireRows(EffectRecipeTable& table);
void FillIceHealRows(EffectRecipeTable& table);
void FillImpactRows(EffectRecipeTable& table);
void FillCutInMarkRows(EffectRecipeTable& table);
void FillStatusRows(EffectRecipeTable& table);
void FillSkillHitRows(EffectRecipeTable& table);
void FillLateSpellRows(EffectRecipeTable& table);
void FillIceDrainRows(EffectRecipeTable& table);
void FillPoisonLaserRows(EffectRecipeTable& table);
void FillDarkIceRows(EffectRecipeTable& table);
// The grid-radius clamp of ids 52 and 54 is logged once a process; this lets
// the next clamp be logged again (a test that watches for the line).
void ForgetGridRadiusClampLog();
void FillExplosionRows(EffectRecipeTable& table);
void FillPillarSparkRows(EffectRecipeTable& table);
void FillKnifeRows(EffectRecipeTable& table);
void FillBlindCureRows(EffectRecipeTable& table);
void FillUpperSwordRows(EffectRecipeTable& table);
void FillReppaRows(EffectRecipeTable& table);
void FillFireSpearRows(EffectRecipeTable& table);
void FillTalismanRows(EffectRecipeTable& table);
void FillFireballByakoRows(EffectRecipeTable& table);
void FillKyperCurseRows(EffectRecipeTable& table);
void FillTableRows(EffectRecipeTable& table);
