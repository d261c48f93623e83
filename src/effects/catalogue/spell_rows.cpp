// The recipes of the spell ids built so far.
#include "effects/blocks/balls_crosses.h"
#include "effects/catalogue/dispatcher.h"

namespace {

// A ring of ten fading balls around P, A its radius, S their size.
CEffect* Id569(const EffectRequest& r) {
    (void)efEffect::SpawnBallRing10(r.position, r.param_a, r.scale[0]);
    return nullptr;
}

}  // namespace

void FillSpellRows(EffectRecipeTable& table) { table[569 - 1] = Id569; }
