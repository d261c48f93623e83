// The recipes of the fireball, heart, hit spark, frying pan and white
// tiger ids. P is the request position, T its target, S the first float of
// its scale, V its variant and d its first extra float, the flight time of
// the fireballs and byakos. None returns an effect.
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/skills/knife_skill.h"
#include "effects/status/fireball_byako.h"

namespace fireball_byako_rows {

using efEffect::ScaleOf;

// A scale of 0 stands for 3.
CEffect* Fire655(const EffectRequest& r) {
    const float s = ScaleOf(r) == 0 ? 3.0f : ScaleOf(r);
    efEffect::SpawnFire655(r.position, r.target, s, r.variant, r.param_a);
    return nullptr;
}

CEffect* Fire78(const EffectRequest& r) {
    if (r.id == 78) efEffect::SpawnFire78(r.position, r.target, r.param_a);
    else efEffect::SpawnFire79(r.position, r.target, r.param_a);
    return nullptr;
}

CEffect* Heart(const EffectRequest& r) {
    efEffect::SpawnHeart(r.position, ScaleOf(r));
    return nullptr;
}

// Five spark bursts of half the scale a quarter S up, at z offsets 0, 5,
// -5, 10, -10, then the rotating hit.
CEffect* Id430(const EffectRequest& r) {
    const float s = ScaleOf(r);
    for (float z : {0.0f, 5.0f, -5.0f, 10.0f, -10.0f}) {
        const float at[3] = {r.position[0], r.position[1] + 0.25f * s, r.position[2] + z};
        efEffect::SpawnRecipe430(at, 0.5f * s);
    }
    efEffect::SpawnRotateHit430(r.position, s);
    return nullptr;
}

CEffect* Id431(const EffectRequest& r) {
    efEffect::SpawnRecipe430(r.position, ScaleOf(r));
    return nullptr;
}

CEffect* Id432(const EffectRequest& r) {
    efEffect::SpawnRotateHit430(r.position, ScaleOf(r));
    return nullptr;
}

CEffect* Id566(const EffectRequest& r) {
    efEffect::SpawnRotateHit430(r.position, ScaleOf(r));
    efEffect::SpawnRotateBlow205(r.position, 0.5f * ScaleOf(r));
    return nullptr;
}

CEffect* MorningShot(const EffectRequest& r) {
    new efEffect::CMorningShot(r.position, 3);
    return nullptr;
}

CEffect* Byako714(const EffectRequest& r) {
    efEffect::SpawnByako714(r.position, r.target, r.param_a);
    return nullptr;
}

CEffect* Byako400(const EffectRequest& r) {
    efEffect::SpawnByako400(r.position, r.target, ScaleOf(r), r.variant, r.param_a);
    return nullptr;
}

}  // namespace fireball_byako_rows

void FillFireballByakoRows(EffectRecipeTable& table) {
    using namespace fireball_byako_rows;
    const EffectRowSetter set(table);
    set({655}, Fire655, "SpawnFire655");
    set({78}, Fire78, "SpawnFire78");
    set({79}, Fire78, "SpawnFire79");
    set({80}, Heart, "SpawnHeart");
    set({430}, Id430, "SpawnRecipe430");
    set({431}, Id431, "SpawnRecipe430");
    set({432}, Id432, "SpawnRotateHit430");
    set({566}, Id566, "SpawnRotateHit430");
    set({95}, MorningShot, "CMorningShot");
    set({714}, Byako714, "SpawnByako714");
    set({400}, Byako400, "SpawnByako400");
}
