// The rows of the talismans. P is the request position, T its target and s
// the first float of its scale. The talismans' end heights 3 and 12 are
// world heights, not offsets from the target. None returns an effect.
#include <cmath>

#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/maker_parts.h"
#include "effects/status/talismans.h"

namespace talisman_rows {

using efEffect::ScaleOf;

// The ring's angle step, pi / 3 as tuned.
constexpr double ring_step = 1.0472;

// The point k ring steps round T at the reach, at the height.
void RingPoint(const EffectRequest& r, int k, float height, float* out) {
    efEffect::parts::AtAngle(r.target, k * ring_step, ScaleOf(r), out);
    out[1] = height;
}

// Six talismans to a ring at height 3 round T, bursting into smoke.
CEffect* Hold445(const EffectRequest& r) {
    for (int k = 0; k < 6; ++k) {
        float end[3];
        RingPoint(r, k, 3, end);
        new efEffect::CDravelHold(r.position, end, 0, 0.3, 1.5, 1);
    }
    efEffect::parts::Cues({u"ef037", u"ef044"});
    return nullptr;
}

CEffect* Sexy446(const EffectRequest& r) {
    efEffect::SpawnDravelSexy(r.position, ScaleOf(r));
    return nullptr;
}

// Six talismans to a ring at height 12 round T and a seventh above T, each
// striking down.
CEffect* Gourai447(const EffectRequest& r) {
    const float facing = efEffect::TalismanFacing(r.position, r.target);
    for (int k = 0; k < 7; ++k) {
        float end[3] = {r.target[0], 12, r.target[2]};
        if (k < 6) RingPoint(r, k, 12, end);
        new efEffect::CDravelGourai(r.position, end, facing, 0.3, 1.7, 1);
    }
    efEffect::parts::Cue(u"ef933");
    return nullptr;
}

CEffect* Attack450(const EffectRequest& r) {
    new efEffect::CDravelAttack(r.position, r.target, efEffect::TalismanFacing(r.position, r.target), 0.3, 1);
    efEffect::parts::Cue(u"ef037");
    return nullptr;
}

}  // namespace talisman_rows

void FillTalismanRows(EffectRecipeTable& table) {
    using namespace talisman_rows;
    const EffectRowSetter set(table);
    set(445, Hold445, "CDravelHold");
    set(446, Sexy446, "SpawnDravelSexy");
    set(447, Gourai447, "CDravelGourai");
    set(450, Attack450, "CDravelAttack");
}
