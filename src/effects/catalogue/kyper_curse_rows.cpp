// The recipes of the hit cross, kyper swirl, whirlwind and curse rain ids.
// P is the request position, s the first float of its scale. None hands an
// effect back.
#include <cstdint>

#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/maker_parts.h"
#include "effects/skills/upper_storm.h"
#include "effects/status/kyper_curse.h"

namespace {

namespace kyper_curse_rows {

using efEffect::ScaleOf;

// The green power-up colour of ids 404 and 405.
constexpr std::uint32_t power_up = 0xC864FA14u;

CEffect* Cross401(const EffectRequest& r) {
    efEffect::SpawnRecipe401(r.position, ScaleOf(r));
    return nullptr;
}

// One swirl, then a silent upper of 0.8 s with "ef064" and "ef109".
CEffect* Swirl404(const EffectRequest& r) {
    const float s = ScaleOf(r);
    efEffect::SpawnRecipe404(r.position, 0.6f, s, s, 1.0, 0);
    new efEffect::CUpper(r.position, 0.8f * s, power_up, 1.0f, false, 5);
    efEffect::parts::Cues({u"ef064", u"ef109"});
    return nullptr;
}

// Three swirls 0.3 s apart, each 0.4 s higher and 0.1 wider, the green
// streaks and an upper with its cues.
CEffect* Swirl405(const EffectRequest& r) {
    const float s = ScaleOf(r);
    for (int i = 0; i < 3; ++i) {
        const float at[3] = {r.position[0], r.position[1] + 0.4f * s * float(i), r.position[2]};
        const float w = s + 0.1f * float(i);
        efEffect::SpawnRecipe404(at, 0.6f, w, w, 1.0, 0.3 * i);
    }
    efEffect::SpawnBall405(r.position, 0.4f, s, 0);
    new efEffect::CUpper(r.position, s, power_up, 1.0f, true, 5);
    return nullptr;
}

CEffect* Wind466(const EffectRequest& r) {
    efEffect::SpawnWind466(r.position, ScaleOf(r));
    return nullptr;
}

CEffect* CurseRain(const EffectRequest& r) {
    (void)efEffect::SpawnCurseRain(r.position, ScaleOf(r));
    return nullptr;
}

}  // namespace kyper_curse_rows

}  // namespace

void FillKyperCurseRows(EffectRecipeTable& table) {
    namespace rows = kyper_curse_rows;
    const EffectRowSetter set(table);
    set(401, rows::Cross401, "SpawnRecipe401");
    set(404, rows::Swirl404, "SpawnRecipe404");
    set(405, rows::Swirl405, "SpawnRecipe404");
    set(466, rows::Wind466, "SpawnWind466");
    set(422, rows::CurseRain, "SpawnCurseRain");
}
