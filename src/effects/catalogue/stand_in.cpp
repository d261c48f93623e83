#include "effects/catalogue/stand_in.h"

#include <string>

#include "olib/service.h"

namespace efEffect {

CStandIn::CStandIn(const EffectRequest& r)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_by_kind),
      id(r.id),
      request(r) {}

bool CStandIn::Update(double) { return time < lifetime; }

CStandIn* SpawnStandIn(const EffectRequest& request) {
    // Once per id, so a battle record that names an id still to be built
    // says why nothing is seen.
    orvik::service::report_null("effect recipes", "effect id " + std::to_string(request.id));
    return new CStandIn(request);
}

}  // namespace efEffect
