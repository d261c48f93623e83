// The effect an id gets while its recipe is not built: a short-lived logic
// effect (kind 16, draws nothing) that keeps the id and the request it was
// made for, so callers and tests see which id asked for what. Ids of the
// return rule hand it to the caller as their main effect.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"
#include "olib/effect_services.h"

namespace efEffect {

class CStandIn final : public CEffect {
public:
    // How long a stand-in lives, in seconds of its clock.
    static constexpr double lifetime = 0.5;

    // Registered (mode 5) at once, clock 0.
    explicit CStandIn(const EffectRequest& request);
    bool Update(double dt) override;

    std::int32_t id;
    EffectRequest request;
};

// Builds a stand-in for the request's id and returns it. The first stand-in
// of an id in a run says in the log that the id's recipe is not built yet.
CStandIn* SpawnStandIn(const EffectRequest& request);

}  // namespace efEffect
