// The recipes of the reppa, circle hit, knife circle, gathering and ground
// disc ids. P is the request position, T its target, S the first float of
// its scale and D its first extra float, the flight time of the ids that
// send a gust from P to T.
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/maker_parts.h"
#include "effects/skills/drain.h"
#include "effects/skills/rotate_hits.h"
#include "effects/status/dark_magic.h"
#include "effects/status/reppa.h"

namespace {

namespace reppa_rows {

using efEffect::ScaleOf;

// S, or `fallback` when S is 0.
float ScaleOr(const EffectRequest& r, float fallback) {
    const float s = ScaleOf(r);
    return s == 0 ? fallback : s;
}

// Three gusts 0.1 s apart fly D seconds each from P to T; the burst at T
// waits for the first to arrive.
CEffect* Id64(const EffectRequest& r) {
    const float s = ScaleOr(r, 5);
    const double d = r.param_a;
    (void)new efEffect::CReppa(r.target, s, d);
    for (int i = 0; i < 3; ++i) {
        efEffect::SpawnWind64(r.position, r.target, 0xC86464C8u, 0.8f * s, d, 0.1 * i);
        efEffect::parts::Cue(u"ef907", 0.1 * i);
    }
    return nullptr;
}
CEffect* Id616(const EffectRequest& r) {
    (void)new efEffect::CReppa(r.position, ScaleOr(r, 5), 0);
    return nullptr;
}
CEffect* Id63(const EffectRequest& r) {
    efEffect::SpawnCircle63(r.position, r.target, ScaleOr(r, 5), 1, 0, r.param_a);
    return nullptr;
}
// The drain flows back from the target to the user after the hit.
CEffect* Id399(const EffectRequest& r) {
    efEffect::SpawnCircle63(r.position, r.target, 5, 0, 0, r.param_a);
    efEffect::SpawnDrain82(r.target, r.position, 1.0f, r.param_a);
    return nullptr;
}
CEffect* Id608(const EffectRequest& r) {
    efEffect::SpawnRecipe608(r.position, r.target, ScaleOf(r), 1, r.param_a);
    return nullptr;
}
CEffect* Id719(const EffectRequest& r) {
    efEffect::SpawnRecipe719(r.position);
    return nullptr;
}
CEffect* Id705(const EffectRequest& r) {
    efEffect::SpawnKnifeSkill705(r.position);
    return nullptr;
}
// The gathering of 7, the charge-ring diamond (radius 3 for 456, 4 for
// 457) and the rotating hit, 0.2 s late.
CEffect* Gathering(const EffectRequest& r) {
    const float s = ScaleOf(r);
    if (r.id == 456)
        efEffect::SpawnConcentrate456(r.position, 7, 0, 0);
    else
        efEffect::SpawnConcentrate387(r.position, 7);
    efEffect::SpawnRecipe456(r.position, r.id == 456 ? 3 : 4, s, 0.2);
    auto* hit = new efEffect::CRotateHit(r.position, 0xC8C85032u, 0.3, 1.2f * s);
    hit->time = -0.2;
    efEffect::parts::Cues({u"ef060", u"ef061", u"ef073", u"ef810"}, 0.2);
    if (r.id == 457) efEffect::parts::Cues({u"ef803", u"ef806"}, 0.2);
    return nullptr;
}
CEffect* Id387(const EffectRequest& r) {
    efEffect::SpawnConcentrate387(r.position, ScaleOf(r), r.id == 615);
    return nullptr;
}
CEffect* Id87(const EffectRequest& r) {
    efEffect::SpawnRecipe87(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id491(const EffectRequest& r) {
    efEffect::SpawnRecipe491(r.position, ScaleOf(r), r.id == 564);
    return nullptr;
}
CEffect* Id704(const EffectRequest& r) {
    efEffect::SpawnRecipe704(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id77(const EffectRequest& r) {
    efEffect::SpawnCircle77(r.position, 1, ScaleOf(r), 0);
    return nullptr;
}

}  // namespace reppa_rows

}  // namespace

void FillReppaRows(EffectRecipeTable& table) {
    namespace rows = reppa_rows;
    const EffectRowSetter set(table);
    set(64, rows::Id64, "CReppa");
    set(616, rows::Id616, "CReppa");
    set(63, rows::Id63, "SpawnCircle63");
    set(399, rows::Id399, "SpawnCircle63");
    set(608, rows::Id608, "SpawnRecipe608");
    set(719, rows::Id719, "SpawnRecipe719");
    set(705, rows::Id705, "SpawnKnifeSkill705");
    set(456, rows::Gathering, "SpawnConcentrate456");
    set(457, rows::Gathering, "SpawnConcentrate387");
    set({387, 615}, rows::Id387, "SpawnConcentrate387");
    set(87, rows::Id87, "SpawnRecipe87");
    set({491, 564}, rows::Id491, "SpawnRecipe491");
    set(704, rows::Id704, "SpawnRecipe704");
    set(77, rows::Id77, "SpawnCircle77");
}
