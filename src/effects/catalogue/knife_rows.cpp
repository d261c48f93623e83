// The recipes of knife skill 04, the knife barrages, the red rotate blow,
// the stone thrust and the ring columns. P is the request position, S the
// first float of its scale, A the first float of its orientation (an
// angle), E1 and E2 its two free parameters (a strike count and the
// interval between strikes). None hands an effect back.
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/maker_parts.h"
#include "effects/skills/knife_barrage.h"

namespace knife_rows {

using efEffect::ScaleOf;

// The strike count from E1 through the request cap; 0 (NaN, negative,
// below 1) leaves the recipe's default.
std::int32_t Strikes(const EffectRequest& r) { return efEffect::RequestCount(r.id, r.param_a); }

CEffect* Knife206(const EffectRequest& r) {
    efEffect::SpawnKnifeSkill04(r.position, ScaleOf(r), r.orientation[0]);
    return nullptr;
}

CEffect* Knife228(const EffectRequest& r) {
    efEffect::SpawnKnifeSkill228(r.position, ScaleOf(r), Strikes(r), r.param_b);
    return nullptr;
}

// Size 8 whatever the scale; id 389 adds slash sparks and strikes 24 times.
CEffect* Knife66(const EffectRequest& r) {
    const bool sparks = r.id == 389;
    efEffect::SpawnKnifeSkill66(r.position, 8.0f, sparks ? 24 : 16, sparks, 0xA06464C8u, 0.03);
    return nullptr;
}

CEffect* Knife207(const EffectRequest& r) {
    efEffect::SpawnKnifeSkill207(r.position, ScaleOf(r));
    return nullptr;
}

CEffect* Knife229(const EffectRequest& r) {
    efEffect::SpawnKnifeSkill229(r.position, ScaleOf(r), Strikes(r), r.param_b);
    return nullptr;
}

CEffect* Knife230(const EffectRequest& r) {
    efEffect::SpawnKnifeSkill230(r.position, ScaleOf(r), Strikes(r), r.param_b);
    return nullptr;
}

CEffect* Blow188(const EffectRequest& r) {
    efEffect::SpawnRotateBlow188(r.position, ScaleOf(r));
    return nullptr;
}

// Id 62 is size 15 whatever the scale.
CEffect* Thrust262(const EffectRequest& r) {
    efEffect::SpawnHitThrust262(r.position, r.id == 62 ? 15.0f : ScaleOf(r), r.orientation[0]);
    return nullptr;
}

// The ring column with one ball per step.
CEffect* Column234(const EffectRequest& r) {
    const float s = ScaleOf(r);
    efEffect::SpawnRecipe234(r.position, u"s_ring0", s, 9);
    for (int i = 0; i < 10; ++i) efEffect::SpawnBall234(r.position, s, 9, s / 6, 0.05 * i);
    efEffect::parts::Cues({u"ef805", u"ef071", u"ef108"});
    return nullptr;
}

CEffect* Column235(const EffectRequest& r) {
    efEffect::SpawnRecipe235(r.position, ScaleOf(r));
    return nullptr;
}

CEffect* Ring236(const EffectRequest& r) {
    efEffect::SpawnRing(r.position, ScaleOf(r));
    return nullptr;
}

}  // namespace knife_rows

void FillKnifeRows(EffectRecipeTable& table) {
    using namespace knife_rows;
    const EffectRowSetter set(table);
    set({206}, Knife206, "SpawnKnifeSkill04");
    set({228}, Knife228, "SpawnKnifeSkill228");
    set({66, 389}, Knife66, "SpawnKnifeSkill66");
    set({207}, Knife207, "SpawnKnifeSkill207");
    set({229, 246}, Knife229, "SpawnKnifeSkill229");
    set({230, 378}, Knife230, "SpawnKnifeSkill230");
    set({188, 258}, Blow188, "SpawnRotateBlow188");
    set({62, 192}, Thrust262, "SpawnHitThrust262");
    set({234}, Column234, "SpawnRecipe234");
    set({235, 247, 262}, Column235, "SpawnRecipe235");
    set({236, 263, 377}, Ring236, "SpawnRing");
}
