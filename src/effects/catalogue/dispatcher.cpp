#include "effects/catalogue/dispatcher.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "effects/blocks/placeholder_smoke.h"
#include "effects/catalogue/stand_in.h"


namespace {

// The ids whose recipe hands its main effect to the caller.
constexpr std::int32_t returning_ids[] = {
    96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 107, 110, 111, 112, 113, 114, 115, 116, 117, 118,
    119, 120, 121, 122, 123, 124, 125, 126, 127, 129, 131, 133, 136, 137, 138, 142, 143, 144, 145, 146,
    147, 149, 153, 156, 158, 209, 210, 213, 214, 278, 281, 282, 283, 332, 348, 349, 372, 402, 469, 470,
    471, 472, 473, 474, 475, 476, 477, 478, 479, 645, 654, 666, 668, 692, 693, 694, 695, 702};
static_assert(std::size(returning_ids) == 78);

// The ids that build their effects in update group 2.
constexpr std::int32_t group2_ids[] = {10, 178, 179, 331, 653, 654};

bool returns_effect(std::int32_t id) {
    return std::binary_search(std::begin(returning_ids), std::end(returning_ids), id);
}
bool builds_in_group2(std::int32_t id) {
    return std::find(std::begin(group2_ids), std::end(group2_ids), id) != std::end(group2_ids);
}

constexpr const char* stand_in_name = "stand-in";
constexpr const char* placeholder_name = "placeholder";

CEffect* Placeholder(const EffectRequest& request) {
    (void)efEffect::SpawnPlaceholderSmoke(request.position, request.scale[0]);
    return nullptr;
}

// An id whose recipe is not built yet: one stand-in, in update group 2 for
// the ids that build there. Id 654's returned effect is made after the
// group is reset, as its recipe does.
CEffect* StandInRecipe(const EffectRequest& request) {
    const bool returned = returns_effect(request.id);
    if (builds_in_group2(request.id)) {
        EffectSpawnGroup2 = 1;
        CEffect* made = efEffect::SpawnStandIn(request);
        EffectSpawnGroup2 = 0;
        if (returned) made = efEffect::SpawnStandIn(request);
        return returned ? made : nullptr;
    }
    CEffect* made = efEffect::SpawnStandIn(request);
    return returned ? made : nullptr;
}

EffectRecipeTable build_table() {
    EffectRecipeTable table;
    table.fill({&StandInRecipe, stand_in_name});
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
    static const EffectRecipeTable table = build_table();
    return table;
}

}  // namespace

bool EffectIdHasRecipe(std::int32_t id) {
    return id >= 1 && id <= effect_id_count && id != 106 && id != 108 && id != 109;
}

CEffect* SpawnEffectById(const EffectRequest& request) {
    // One unsigned comparison sends every id outside 1 to 719 to the
    // placeholder.
    const std::uint32_t index = static_cast<std::uint32_t>(request.id) - 1u;
    if (index >= static_cast<std::uint32_t>(effect_id_count)) return Placeholder(request);
    return recipes()[index].recipe(request);
}

const char* EffectRowName(std::int32_t id) {
    const std::uint32_t index = static_cast<std::uint32_t>(id) - 1u;
    if (index >= static_cast<std::uint32_t>(effect_id_count)) return placeholder_name;
    return recipes()[index].name;
}

void DeferredEffectSpawn::operator()() const {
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
        effect.user[1] = std::bit_cast<std::uint32_t>(static_cast<float>(start - i / 60.0));
        (void)effect.Update(step);
    }
    effect.user[1] = 0;
}
