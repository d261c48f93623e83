#include "effects/catalogue/stand_in.h"

namespace efEffect {

CStandIn::CStandIn(const EffectRequest& r)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_by_kind),
      id(r.id),
      request(r) {}

bool CStandIn::Update(double) { return time < lifetime; }

CStandIn* SpawnStandIn(const EffectRequest& request) { return new CStandIn(request); }

}  // namespace efEffect
