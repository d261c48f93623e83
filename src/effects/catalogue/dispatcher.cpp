/*
 * Turns an effect id into a call through a table of 719 recipe pointers, stored at id - 1. The
 * table is filled once, on first use, by the Fill functions of the row files, and is only read
 * afterwards. A spawn looks up its row and passes the request on; an id out of range or with an
 * empty row ends in the placeholder smoke instead. The deferred form wraps that same spawn and
 * disposes of results that would have no owner.
 */
#include "effects/catalogue/dispatcher.h"

#include <bit>
#include <cstdint>
#include <string>

#include "effects/blocks/placeholder_smoke.h"
#include "olib/service.h"

namespace {

constexpr const char* placeholder_name = "placeholder";

CEffect* Placeholder(const EffectRequest& request) {
    (void)efEffect::SpawnPlaceholderSmoke(request.position, request.scale[0]);
    return nullptr;
}

// Each setter simply overwrites its entry, so if two Fill functions set the same id, the later
// call wins. The three ids without a recipe are entered first and must match the ones
// EffectIdHasRecipe excludes.
EffectRecipeTable build_table() {
    EffectRecipeTable table;
    for (std::int32_t id : {106, 108, 109}) table[id - 1] = {&Placeholder, placeholder_name};
    FillBuildingBlockRows(table);
    FillSpellRows(table);
    FillHitRows(table);
    FillThunderRows(table);
    FillSkillRows(table);
    FillWindFireRows(table);
    FillIceHealRows(table);
    FillImpactRows(table);
    FillCutInMarkRows(table);
    FillStatusRows(table);
    FillSkillHitRows(table);
    FillLateSpellRows(table);
    FillIceDrainRows(table);
    FillPoisonLaserRows(table);
    FillDarkIceRows(table);
    FillExplosionRows(table);
    FillPillarSparkRows(table);
    FillKnifeRows(table);
    FillBlindCureRows(table);
    FillUpperSwordRows(table);
    FillReppaRows(table);
    FillFireSpearRows(table);
    FillTalismanRows(table);
    FillFireballByakoRows(table);
    FillKyperCurseRows(table);
    FillTableRows(table);
    return table;
}

const EffectRecipeTable& recipes() {
    // A function-local static is built at the first call, so no Fill function runs during static
    // initialisation.
    static const EffectRecipeTable table = build_table();
    return table;
}

}  // namespace

bool EffectIdHasRecipe(std::int32_t id) {
    return id >= 1 && id <= effect_id_count && id != 106 && id != 108 && id != 109;
}

bool EffectRowFilled(std::int32_t id) {
    // The range test must come first: it keeps id - 1 inside the array.
    return EffectIdHasRecipe(id) && recipes()[std::size_t(id - 1)].recipe != nullptr;
}

CEffect* SpawnEffectById(const EffectRequest& request) {
    // One unsigned comparison sends every id outside 1 to 719 to the
    // placeholder.
    const std::uint32_t index = static_cast<std::uint32_t>(request.id) - 1u;
    if (index >= static_cast<std::uint32_t>(effect_id_count)) return Placeholder(request);
    const EffectRow& row = recipes()[index];
    if (!row.recipe) {
        // A row the table left empty: the placeholder smoke shows where.
        orvik::service::report_null("effect recipes", "effect id " + std::to_string(request.id));
        return Placeholder(request);
    }
    return row.recipe(request);
}

const char* EffectRowName(std::int32_t id) {
    const std::uint32_t index = static_cast<std::uint32_t>(id) - 1u;
    if (index >= static_cast<std::uint32_t>(effect_id_count)) return placeholder_name;
    const EffectRow& row = recipes()[index];
    return row.recipe ? row.name : "empty";
}

void DeferredEffectSpawn::operator()() const {
    // The old value is kept because the spawn may change the flag itself, as id 653 does by
    // leaving it at 0.
    const std::uint8_t saved = EffectSpawnGroup2;
    EffectSpawnGroup2 = group2;
    CEffect* made = SpawnEffectById(request);
    EffectSpawnGroup2 = saved;
    // Nobody holds the result: one the table does not own would be lost.
    if (made && !(made->flags & effect_registered)) delete made;
}

void PreRunEffect(CEffect& effect, std::int32_t steps, float start) {
    constexpr double step = 1.0 / 60.0;
    for (std::int32_t i = 0; i < steps; ++i) {
        effect.time += step;
        // The float is stored as its bit pattern in an integer word. With 36 steps from 0.6, the
        // first pass writes 0.6 and the last 0.6 - 35/60, about 0.017.
        effect.user[1] = std::bit_cast<std::uint32_t>(static_cast<float>(start - i / 60.0));
        (void)effect.Update(step);
    }
    effect.user[1] = 0;
}
