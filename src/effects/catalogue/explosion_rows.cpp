// The rows of the great crush, the explosions, the spark and explode
// bursts and the two bombs. P is the request position and S the first
// float of its scale; the crush and the bombs do not read S. None returns
// an effect.
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/spells/combo_aria.h"
#include "effects/status/bombs.h"
#include "effects/status/explosion.h"

namespace explosion_rows {

using efEffect::ScaleOf;

// The bombs' ring size and fuse.
constexpr float bomb_ring = 17;
constexpr double bomb_fuse = 3.0;

CEffect* Crush88(const EffectRequest& r) {
    efEffect::SpawnCrush88(r.position);
    return nullptr;
}

CEffect* Circle264(const EffectRequest& r) {
    efEffect::SpawnCircle264(r.position, ScaleOf(r));
    return nullptr;
}

CEffect* Burst285(const EffectRequest& r) {
    efEffect::SpawnBurst285(r);
    return nullptr;
}

CEffect* Explode288(const EffectRequest& r) {
    if (r.id == 289)
        efEffect::SpawnExplode289(r.position, ScaleOf(r));
    else
        efEffect::SpawnExplode288(r.position, ScaleOf(r));
    return nullptr;
}

// The chant circle 4 above P, then the bomb at P: 211 fire, 212 ice.
CEffect* Bomb(const EffectRequest& r) {
    const float above[3] = {r.position[0], r.position[1] + 4, r.position[2]};
    if (r.id == 211) {
        new efEffect::CAria(10, above, 0xFFC86432u, 0xFFC85032u, 0xFFC83232u, 0.8);
        new efEffect::COstraBomb(r.position, bomb_ring, bomb_fuse);
    } else {
        new efEffect::CAria(10, above, 0xFF6464C8u, 0xFF3232C8u, 0xFF5032C8u, 0.8);
        new efEffect::CCorviaBomb(r.position, bomb_ring, bomb_fuse);
    }
    return nullptr;
}

}  // namespace explosion_rows

void FillExplosionRows(EffectRecipeTable& table) {
    using namespace explosion_rows;
    const EffectRowSetter set(table);
    set(88, Crush88, "SpawnCrush88");
    set({264, 383}, Circle264, "SpawnCircle264");
    set({285, 286}, Burst285, "SpawnBallHit");
    set({288}, Explode288, "SpawnExplode288");
    set({289}, Explode288, "SpawnExplode289");
    set(211, Bomb, "CAria");
    set(212, Bomb, "CAria");
}
