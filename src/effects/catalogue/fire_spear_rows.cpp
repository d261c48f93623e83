// The rows of the thrown spears and their charge-up. P is the request
// position, T its target and S the first float of its scale; id 444 raises
// its charge-up by the first extra float. None returns an effect.
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/maker_parts.h"
#include "effects/status/fire_spear.h"

namespace fire_spear_rows {

using efEffect::ScaleOf;

// One blue cold spear from P onto T with three launch bursts.
CEffect* Spear436(const EffectRequest& r) {
    float n[3];
    efEffect::FireSpearHeading(r.position, r.target, n);
    float b[3];
    efEffect::FireSpearHold(r.position, n, 5.75f, b);
    new efEffect::CFireSpear(u"spear_p", r.position, b, r.target, 5, 0, 3, 0.5, 0.5, 0.25, -1);
    efEffect::parts::Cues({u"ef075b", u"ef109b"});
    return nullptr;
}

CEffect* Spear438(const EffectRequest& r) {
    efEffect::SpawnFireSpear438(r.position, ScaleOf(r));
    return nullptr;
}

CEffect* Spear439(const EffectRequest& r) {
    efEffect::SpawnFireSpear439(r.position, r.target, ScaleOf(r));
    return nullptr;
}

CEffect* Spear440(const EffectRequest& r) {
    efEffect::SpawnFireSpear440(r.position, r.target, ScaleOf(r));
    return nullptr;
}

CEffect* Concentrate444(const EffectRequest& r) {
    efEffect::SpawnConcentrate444(r.position, r.param_a, ScaleOf(r));
    return nullptr;
}

// 448 a spear, 449 a sword.
CEffect* Spear448(const EffectRequest& r) {
    (void)efEffect::SpawnFireSpear448(r.id == 449 ? u"sword_n" : u"spear_n", r.position, r.target);
    return nullptr;
}

}  // namespace fire_spear_rows

void FillFireSpearRows(EffectRecipeTable& table) {
    using namespace fire_spear_rows;
    const EffectRowSetter set(table);
    set(436, Spear436, "CFireSpear");
    set(438, Spear438, "SpawnFireSpear438");
    set(439, Spear439, "SpawnFireSpear439");
    set(440, Spear440, "SpawnFireSpear440");
    set(444, Concentrate444, "SpawnConcentrate444");
    set(448, Spear448, "SpawnFireSpear448");
    set(449, Spear448, "SpawnFireSpear448");
}
