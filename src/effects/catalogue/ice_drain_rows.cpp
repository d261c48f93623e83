// The recipes of the ice needle 2, thrust 3, lightning run and drain ids.
// P is the request position, S the first float of its scale, a the first
// float of its orientation (a ground angle), T its target, A and B its
// free parameters. None returns an effect.
#include <algorithm>
#include <cmath>
#include <utility>

#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/maker_parts.h"
#include "effects/skills/drain.h"
#include "effects/skills/ice_thrust.h"
#include "effects/spells/wind.h"

namespace ice_drain_rows {

using efEffect::ScaleOf;

// Id 190: n = max(1, trunc(S / 5)) spikes (a request count) of 3 + 0.5 n.
CEffect* Id190(const EffectRequest& r) {
    const std::int32_t n = std::max(1, efEffect::RequestCount(r.id, ScaleOf(r) / 5));
    float d[3];
    efEffect::DirectionOfAngle(r.orientation[0], d);
    new efEffect::CIceNeedle2(r.position, d, n, 3 + 0.5f * float(n));
    return nullptr;
}

// Orange planes and sparks around an orange thrust.
CEffect* Id385(const EffectRequest& r) {
    const float s = ScaleOf(r);
    float d[3];
    efEffect::DirectionOfAngle(r.orientation[0], d);
    for (int i = 0; i < 2; ++i)
        if (CBillboard* plane = efEffect::SpawnSpreadPlaneSqrt(u"circle_11", r.position, 0.4, 2 * s, 0x64FF6446u, d))
            plane->time = -0.08 * i;
    (void)efEffect::SpawnSpreadPlaneSqrt(u"circle_04", r.position, 0.4, 4 * s, 0x64C86432u, d);
    efEffect::SpawnRecipe255(r.position, 0, 2 * s);
    efEffect::SpawnRecipe255(r.position, 0xC83232u, s);
    new efEffect::CHitThrust3(r.position, d, false, 0.5f * s);
    efEffect::parts::Cues({u"ef704", u"ef933", u"ef061", u"sb006"});
    return nullptr;
}

CEffect* Id646(const EffectRequest& r) {
    new efEffect::CHitThrust3(r.position, r.orientation, true, 0.5f * ScaleOf(r));
    efEffect::parts::Cues({u"ef704", u"ef044"});
    return nullptr;
}

CEffect* Id90(const EffectRequest& r) {
    float d[3];
    efEffect::DirectionOfAngle(r.orientation[0], d);
    (void)efEffect::SpawnHitThrust390(r.position, ScaleOf(r), d, 0);
    return nullptr;
}

// Ten orange thrusts 0.1 s apart, each from a random point 0.5 S around P.
CEffect* Id249(const EffectRequest& r) {
    const float s = ScaleOf(r);
    float d[3];
    efEffect::DirectionOfAngle(r.orientation[0], d);
    for (int i = 0; i < 10; ++i) {
        // (cos a cos b, sin b, sin a cos b): b lifts the point off the
        // ground plane, a turns it about the vertical.
        const double a = efEffect::parts::two_pi_f * efEffect::parts::Unit();
        const double b = efEffect::parts::two_pi_f * efEffect::parts::Unit();
        const float u[3] = {float(std::cos(a) * std::cos(b)), float(std::sin(b)), float(std::sin(a) * std::cos(b))};
        const float at[3] = {r.position[0] + u[0] * 0.5f * s, r.position[1] + u[1] * 0.5f * s,
                             r.position[2] + u[2] * 0.5f * s};
        (void)efEffect::SpawnHitThrust390(at, s, d, 0.1 * i);
    }
    return nullptr;
}

CEffect* Thrust189(const EffectRequest& r) {
    (void)efEffect::SpawnHitThrust189(r.position, ScaleOf(r), r.orientation[0]);
    return nullptr;
}

CEffect* Id647(const EffectRequest& r) {
    (void)efEffect::SpawnHitThrust3647(r.position, r.orientation, ScaleOf(r));
    return nullptr;
}

CEffect* Thrust191(const EffectRequest& r) {
    (void)efEffect::SpawnHitThrust191(r.position, ScaleOf(r), r.orientation[0]);
    return nullptr;
}

CEffect* Run233(const EffectRequest& r) {
    efEffect::SpawnLightningRun233(r.position, ScaleOf(r), r.orientation[0]);
    return nullptr;
}

// The drains from P to T; ids 311, 313, 315 and 316 at a third of S.
CEffect* Drain(const EffectRequest& r) {
    const bool third = r.id == 311 || r.id == 313 || r.id == 315 || r.id == 316;
    const float s = third ? ScaleOf(r) / 3 : ScaleOf(r);
    switch (r.id) {
        case 315: efEffect::SpawnDrain315(r.position, r.target, s); break;
        case 72:
        case 316: efEffect::SpawnDrain72(r.position, r.target, s); break;
        case 81:
        case 311: efEffect::SpawnDrain81(r.position, r.target, s, 0); break;
        case 82:
        case 313: efEffect::SpawnDrain82(r.position, r.target, s, 0); break;
        default: efEffect::SpawnDrain565(r.position, r.target, s, 0); break;
    }
    return nullptr;
}

CEffect* Drain155(const EffectRequest& r) {
    efEffect::SpawnDrain155(r);
    return nullptr;
}

// The rising motes in the id's colour; 312 at twice S, 453 with "ef098"
// after them.
CEffect* Ball83(const EffectRequest& r) {
    std::uint32_t colour = 0xC8643296u;
    if (r.id == 312) colour = 0xC83232C8u;
    if (r.id == 403) colour = 0xC8969632u;
    if (r.id == 453) colour = 0xC8C83232u;
    efEffect::SpawnBall83(r.position, colour, r.id == 312 ? 2 * ScaleOf(r) : ScaleOf(r), 5);
    if (r.id == 453) efEffect::parts::Cue(u"ef098");
    return nullptr;
}

CEffect* Id314(const EffectRequest& r) {
    efEffect::SpawnRecipe314(r.position, 2 * ScaleOf(r));
    return nullptr;
}

// Purple motes over their shadow, then seven passes 0.1 s apart of two
// purple wind quads and their two shadows.
CEffect* Id464(const EffectRequest& r) {
    using efEffect::parts::Unit;
    const float s = ScaleOf(r);
    efEffect::SpawnBall83(r.position, 0xC8643296u, s, 5);
    efEffect::SpawnBall83(r.position, 0xC8000000u, s, 2);
    for (int k = 0; k < 7; ++k) {
        const double d = 0.7 + 0.2 * Unit();
        const float w = 0.8f + 0.4f * Unit();
        const float length = 1.6f * s * w;
        // Each pair grows from 0.4 L to L and from 0.2 L to 0.7 L, as the
        // ice spikes' winds do.
        for (const auto& [colour, kind] : {std::pair{0x50643296u, 5}, std::pair{0x50000000u, 2}})
            for (const auto& [from, to] : {std::pair{0.4f, 1.0f}, std::pair{0.2f, 0.7f}})
                if (CPrimitive* wind = efEffect::SpawnWind464(r.position, colour, d, from * length, to * length, kind))
                    wind->time = -0.1 * k;
    }
    efEffect::parts::Cues({u"ef212", u"ef213"});
    return nullptr;
}

}  // namespace ice_drain_rows

void FillIceDrainRows(EffectRecipeTable& table) {
    using namespace ice_drain_rows;
    const EffectRowSetter set(table);
    set({190}, Id190, "CIceNeedle2");
    set({385}, Id385, "CHitThrust3");
    set({646}, Id646, "CHitThrust3");
    set({90}, Id90, "SpawnHitThrust390");
    set({249}, Id249, "SpawnHitThrust390");
    set({189, 231, 259}, Thrust189, "SpawnHitThrust189");
    set({647}, Id647, "SpawnHitThrust3647");
    set({191, 232, 260}, Thrust191, "SpawnHitThrust191");
    set({233, 261}, Run233, "SpawnLightningRun233");
    set({315}, Drain, "SpawnDrain315");
    set({72, 316}, Drain, "SpawnDrain72");
    set({81, 311}, Drain, "SpawnDrain81");
    set({82, 313}, Drain, "SpawnDrain82");
    set({565}, Drain, "SpawnDrain565");
    set({155}, Drain155, "SpawnDrain155");
    set({83, 312, 403, 453, 464}, Ball83, "SpawnBall83");
    set({464}, Id464, "SpawnBall83");
    set({314}, Id314, "SpawnRecipe314");
}
