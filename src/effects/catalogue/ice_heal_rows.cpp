// The recipes of the planet spark, glaciation, ice, stone, special fire,
// heal, cross, combo and aria ids. P is the request position, S the first
// float of its scale, V its variant, A and B its free parameters, D its
// start time, L the camera's look-at point.
#include <cmath>

#include "effects/blocks/balls_crosses.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/engine/random_helpers.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/catalogue/upper.h"
#include "effects/engine/maker_parts.h"
#include "effects/spells/combo_aria.h"
#include "effects/spells/heal.h"
#include "effects/spells/ice_crystals.h"
#include "effects/spells/ice_pillars.h"
#include "effects/spells/planet_spark.h"
#include "effects/spells/stones_fire.h"
#include "olib/graphics_services.h"

namespace {

namespace ice_heal_rows {

using efEffect::parts::Cue;

// x and y of the camera's look-at point with y lowered by `drop`, and P.z - 1.
void LookAtPoint(const EffectRequest& r, float drop, float* out) {
    const auto& target = orvik::graphic::DeviceCache().camera.target;
    out[0] = target.x;
    out[1] = target.y - drop;
    out[2] = r.position[2] - 1;
}

CEffect* Id105(const EffectRequest& r) {
    float at[3];
    LookAtPoint(r, 0, at);
    return new efEffect::CPlanetThunderSpark(at, r.start_time);
}

// Ids 178, 179 and 331: one combo in update group 2, then "ef109".
CEffect* Id178(const EffectRequest& r) {
    static constexpr std::uint32_t by_a[7][2] = {{0x64C86432u, 0x78C83232u}, {0x646464C8u, 0x783232C8u},
                                                 {0x6464FA14u, 0x78145014u}, {0x64969632u, 0x78502814u},
                                                 {0x64643296u, 0x7828143Cu}, {0x64C86432u, 0x78502814u},
                                                 {0x646464C8u, 0x786464C8u}};
    std::uint32_t c1 = 0x64C86432u, c2 = 0x78C83232u;
    if (r.id == 179) {
        c1 = 0x646464C8u;
        c2 = 0x783232C8u;
    } else if (r.id == 331) {
        const std::int32_t n = efEffect::WholeOf(r.param_a);
        const auto& pick = by_a[n >= 1 && n <= 6 ? n - 1 : 6];
        c1 = pick[0];
        c2 = pick[1];
    }
    EffectSpawnGroup2 = 1;
    new efEffect::CCombo(efEffect::ScaleOf(r), r.position, c1, c2, 1, 5);
    EffectSpawnGroup2 = 0;
    Cue(u"ef109");
    return nullptr;
}

// Id 645: an aria of A seconds in the variant's colours.
CEffect* Id645(const EffectRequest& r) {
    return efEffect::SpawnAria(r.position, r.variant, efEffect::ScaleOf(r), r.param_a);
}

// Ids 129 and 332: the variant in A, the seconds in B.
CEffect* Id129(const EffectRequest& r) {
    return efEffect::SpawnRecipe129(r.position, efEffect::ScaleOf(r), r.param_a, r.param_b);
}

CEffect* Id177(const EffectRequest& r) {
    std::uint32_t color = 0xC8FFFFFFu;
    if (r.id >= 558) {
        static constexpr std::uint32_t colors[5] = {0xC8FF4646u, 0xC8DCDC28u, 0xC8648CFFu, 0xC8A028FFu, 0xC8C8C8C8u};
        color = colors[r.id - 558];
    }
    (void)efEffect::SpawnCross(r.position, color, efEffect::ScaleOf(r));
    return nullptr;
}

CEffect* Id281(const EffectRequest& r) { return new efEffect::CSimpleHeal(r.position, efEffect::ScaleOf(r)); }

// Ids 318 and 319 (ball mode) and 348 and 349 (cross mode, A repeats).
CEffect* Id318(const EffectRequest& r) {
    const float a = r.param_b == 0 ? 1.0f : r.param_b;
    const bool cross = r.id >= 348;
    static constexpr std::uint32_t colors[4] = {0xC828C828u, 0xC85014F0u, 0xC85050F0u, 0xC89664F0u};
    const std::uint32_t color = colors[cross ? r.id - 346 : r.id - 318];
    const std::int32_t repeats = cross ? efEffect::RequestCount(r.id, r.param_a) : 0;
    auto* heal = new efEffect::CHeal(a, efEffect::ScaleOf(r), r.position, color, repeats, cross ? 1 : 0);
    return cross ? heal : nullptr;
}

// Ids 514 to 525: four colours, each with 0, 2 and 4 repeats.
CEffect* Id514(const EffectRequest& r) {
    static constexpr std::uint32_t colors[4] = {0xC8969632u, 0xC86464C8u, 0xC8643296u, 0xC8C83296u};
    const std::int32_t k = r.id - 514;
    const float a = efEffect::ScaleOf(r) / 3;
    const float sizes[3] = {0.8f * a, 0.9f * a, a};
    new efEffect::CHeal(a, sizes[k % 3], r.position, colors[k / 3], 2 * (k % 3), 1);
    return nullptr;
}

// Id 372: the upward burst when A is 0, then the enchant; id 654: a combo
// and the burst in update group 2, then the enchant in the variant's colour.
CEffect* Id372(const EffectRequest& r) {
    const float s = efEffect::ScaleOf(r);
    if (r.id == 372) {
        if (r.param_a == 0) efEffect::MakeUpper(r.position, s, 0xC8000000u, r.param_b, true, 5);
        return new efEffect::CEffectEnchant(r.param_b * s, r.position, 0x64000000u);
    }
    std::uint32_t c = 0xC832C832u, e = 0x78145014u;
    switch (r.variant) {
        case 1: c = 0xC8C86432u, e = 0x78C83232u; break;
        case 4: c = 0xC8969632u, e = 0x78502814u; break;
        case 5: c = 0xC8643296u, e = 0x7828143Cu; break;
        case 7: c = 0xC86464C8u, e = 0x783232C8u; break;
        default: break;
    }
    const std::uint32_t h = (c & 0xFFFFFFu) | ((c >> 25) << 24);
    EffectSpawnGroup2 = 1;
    new efEffect::CCombo(s, r.position, h, e, 1, 5);
    efEffect::MakeUpper(r.position, s, c, s / 3, true, 5);
    EffectSpawnGroup2 = 0;
    return new efEffect::CEffectEnchant(s, r.position, h);
}

CEffect* Id407(const EffectRequest& r) {
    (void)efEffect::SpawnConcentrate407(r.position, r.variant);
    return nullptr;
}

CEffect* Id670(const EffectRequest& r) {
    const float s = efEffect::ScaleOf(r);
    (void)efEffect::SpawnBall670(r.position, 0x64C86432u, s, r.param_a);
    (void)efEffect::SpawnBall670(r.position, 0x64969632u, s, r.param_a);
    for (int k = 0; k < 6; ++k) {
        const double a = efEffect::parts::two_pi_f * efEffect::parts::Unit();
        const float at[3] = {float(r.position[0] + s * std::cos(a)), r.position[1],
                             float(r.position[2] + s * std::sin(a))};
        (void)efEffect::SpawnBall568(at, r.param_a / 2, k % 2 == 0 ? 0x5AC86432u : 0x3C969632u, 0, 5, 1.0);
    }
    return nullptr;
}

// The glaciations: 49 and 563 small and short, 101 at the look-at point,
// 146 and 147 through SpawnGlaciation, 338 a fifth of the scale. 101, 146
// and 147 hand theirs back.
CEffect* Id49(const EffectRequest& r) {
    const float s = efEffect::ScaleOf(r);
    switch (r.id) {
        case 49: new efEffect::CGlaciation(1, r.position, 0, 0.6, 0); return nullptr;
        case 563: new efEffect::CGlaciation(0.5f, r.position, 0, 0.6, 0); return nullptr;
        case 338: new efEffect::CGlaciation(s / 5, r.position, 0, 1.3, 0); return nullptr;
        case 101: {
            float at[3];
            LookAtPoint(r, 8, at);
            return new efEffect::CGlaciation(0.13f * s, at, 0, 1.3, 0);
        }
        default: return efEffect::SpawnGlaciation(r);
    }
}

CEffect* Id336(const EffectRequest& r) {
    efEffect::SpawnIce336(r.position, r.id == 336 ? 5 : 9, efEffect::ScaleOf(r), r.id == 336 ? 0 : 1);
    return nullptr;
}

CEffect* Id487(const EffectRequest& r) {
    (void)efEffect::SpawnIce487(r.position, 0.6f);
    for (float dx : {-2.5f, 2.5f}) {
        const float at[3] = {r.position[0] + dx, r.position[1], r.position[2]};
        (void)efEffect::SpawnIce487(at, 0.4f);
    }
    return nullptr;
}

CEffect* Id534(const EffectRequest& r) {
    const float scales[3] = {0.5f, 0.7f, 0.9f};
    (void)efEffect::SpawnIce534(r.position, r.orientation[0], scales[r.id - 534]);
    return nullptr;
}

// 650 and 651 one fall of ice; 652 twenty-four over a disc of 18 S, then a
// glaciation a second later.
CEffect* Id650(const EffectRequest& r) {
    const float s = efEffect::ScaleOf(r);
    if (r.id != 652) {
        efEffect::SpawnIce650(r.position, 5, s, r.id == 651 ? 1 : 0);
        return nullptr;
    }
    for (int k = 0; k < 24; ++k) {
        const double a = efEffect::parts::two_pi_f * efEffect::parts::Unit();
        const double radius = 18 * s * std::sqrt(double(efEffect::parts::Unit()));
        const float at[3] = {float(r.position[0] + radius * std::cos(a)), r.position[1],
                             float(r.position[2] + radius * std::sin(a))};
        efEffect::SpawnIce650(at, 5, 2 * s, 0);
    }
    new efEffect::CGlaciation(1.3f * s, r.position, 0, 1.3, 1.0);
    return nullptr;
}

CEffect* Id669(const EffectRequest& r) {
    efEffect::SpawnIce669(r.position, efEffect::ScaleOf(r));
    return nullptr;
}

// 98 hands its special fire back; 382 leaves it to the table.
CEffect* Id98(const EffectRequest& r) {
    efEffect::CSpecialFire* fire = efEffect::SpawnSpecialFire(r);
    return r.id == 98 ? fire : nullptr;
}

CEffect* Id649(const EffectRequest& r) {
    new efEffect::CSpecialFire(efEffect::ScaleOf(r), r.param_a, r.position);
    return nullptr;
}

// Twenty explosion sheets spreading from P, 0.006 s apart, and three
// spherical explosions.
CEffect* Id667(const EffectRequest& r) {
    const float s = efEffect::ScaleOf(r);
    for (int k = 0; k < 20; ++k) {
        float u[3];
        RandomUnitVector(u);
        const float at[3] = {r.position[0] + 0.04f * s * k * u[0], r.position[1] + 0.04f * s * k * u[1],
                             r.position[2] + 0.04f * s * k * u[2]};
        const float size = (0.2f + 0.2f * efEffect::parts::Unit()) * s;
        (void)efEffect::SpawnExplosion667(at, 0, 0.7, size, -0.006 * k);
    }
    for (int i = 0; i < 3; ++i) new efEffect::CExplode(0.3f * s, 0, r.position, s, 1, 0x8CC85032u, 1, 0, 0.7);
    for (const char16_t* name : {u"ef073", u"ef060", u"ef061"}) Cue(name);
    return nullptr;
}

}  // namespace ice_heal_rows

}  // namespace

void FillIceHealRows(EffectRecipeTable& table) {
    namespace rows = ice_heal_rows;
    const EffectRowSetter set(table);
    set(105, rows::Id105);
    for (std::int32_t id : {178, 179, 331}) set(id, rows::Id178);
    for (std::int32_t id : {129, 332}) set(id, rows::Id129);
    set(645, rows::Id645);
    for (std::int32_t id : {177, 558, 559, 560, 561, 562}) set(id, rows::Id177);
    set(281, rows::Id281);
    for (std::int32_t id : {318, 319, 348, 349}) set(id, rows::Id318);
    for (std::int32_t id = 514; id <= 525; ++id) set(id, rows::Id514);
    for (std::int32_t id : {372, 654}) set(id, rows::Id372);
    for (std::int32_t id : {407, 408}) set(id, rows::Id407);
    set(670, rows::Id670);
    for (std::int32_t id : {49, 101, 146, 147, 338, 563}) set(id, rows::Id49);
    for (std::int32_t id : {336, 337}) set(id, rows::Id336);
    set(487, rows::Id487);
    for (std::int32_t id : {534, 535, 536}) set(id, rows::Id534);
    for (std::int32_t id : {650, 651, 652}) set(id, rows::Id650);
    set(669, rows::Id669);
    for (std::int32_t id : {98, 382}) set(id, rows::Id98);
    set(649, rows::Id649);
    set(667, rows::Id667);
}
