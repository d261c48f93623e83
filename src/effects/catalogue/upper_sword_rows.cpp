// The recipes of the upper, fire storm, god power and sword finisher ids.
// P is the request position, S the first float of its scale, A its first
// free parameter, X the first float of its orientation. Only id 210
// returns an effect: its fire storm, registered.
#include <cmath>
#include <cstdint>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/maker_parts.h"
#include "effects/skills/ice_thrust.h"
#include "effects/skills/sword_thunder.h"
#include "effects/skills/upper_storm.h"

namespace upper_sword_rows {

using efEffect::ScaleOf;
using efEffect::parts::Cues;

// An upper at P of size S in the row's colour, with cues, on layer 5.
template <std::uint32_t colour, std::int32_t layer = 5>
CEffect* Upper(const EffectRequest& r) {
    new efEffect::CUpper(r.position, ScaleOf(r), colour, 1.0f, true, layer);
    return nullptr;
}

// Ids 350 to 354: only while A is 0, each in its own colour.
CEffect* Upper350(const EffectRequest& r) {
    static constexpr std::uint32_t colours[5] = {0xC8C83232u, 0xC8C86432u, 0xC8643296u, 0xC864F064u, 0xC83232C8u};
    if (r.param_a == 0) new efEffect::CUpper(r.position, ScaleOf(r), colours[r.id - 350], 1.0f, true, 5);
    return nullptr;
}

CEffect* Upper45(const EffectRequest& r) {
    efEffect::SpawnUpper45(r.position, ScaleOf(r));
    return nullptr;
}

CEffect* Upper458(const EffectRequest& r) {
    const float s = ScaleOf(r);
    new efEffect::CUpper(r.position, s, 0xC8C83232u, 1.0f, false, 5);
    new efEffect::CUpper(r.position, s, 0xC8C85032u, 1.0f, true, 5);
    for (int i = 0; i < 2; ++i) (void)efEffect::SpawnSmoke140(r.position, 0xA0F0F0F0u, 2 * s, nullptr, 0.4);
    return nullptr;
}

CEffect* Upper460(const EffectRequest& r) {
    efEffect::SpawnUpper460(r.position, ScaleOf(r));
    return nullptr;
}

CEffect* Upper708(const EffectRequest& r) {
    efEffect::SpawnUpper708(r.position, ScaleOf(r));
    return nullptr;
}

CEffect* FireStorm210(const EffectRequest& r) { return efEffect::SpawnFireStorm(r); }

CEffect* FireStorm244(const EffectRequest& r) {
    (void)efEffect::SpawnFireStorm(r);
    return nullptr;
}

CEffect* FireStorm567(const EffectRequest& r) {
    new efEffect::CFireStorm(r.position, false, ScaleOf(r) / 7);
    return nullptr;
}

// A blue glow standing at P, then six rings gathering upward.
CEffect* GodPower67(const EffectRequest& r) {
    using namespace efEffect::parts;
    const float s = ScaleOf(r);
    if (auto* glow = CVertexMgr::AdoptWithTexture(
            u"ball_03", new CPrimitive(Init(r.position, 0.6f * s, 0.6f * s, 0xFF6464C8u), sprite_kind, 0, up_axis, 1.0)))
        Fade(*glow, 0.8f, 0.9f);
    new efEffect::CGodPower(r.position, up_axis, 6, s);
    return nullptr;
}

// Two rings gathering along the heading X.
CEffect* GodPower193(const EffectRequest& r) {
    const float a = r.orientation[0];
    const float direction[3] = {std::sin(a), 0, std::cos(a)};
    new efEffect::CGodPower(r.position, direction, 2, ScaleOf(r));
    return nullptr;
}

CEffect* SwordSkill197(const EffectRequest& r) {
    const float s = ScaleOf(r);
    for (int i = 0; i < 2; ++i)
        if (CBillboard* b = efEffect::SpawnSpreadSpriteSqrt(u"circle_11", r.position, 0.4, 2 * s, 0x64C85032u, 5))
            b->time = -0.08 * i;
    (void)efEffect::SpawnSpreadSpriteSqrt(u"circle_04", r.position, 0.4, 4 * s, 0x64FFFFFFu, 5);
    new efEffect::CSwordSkill04(r.position, s);
    return nullptr;
}

CEffect* Spark175(const EffectRequest& r) {
    const float s = ScaleOf(r);
    const double e = efEffect::SpawnHitSparkTriple(r.position, 0x8CDC4669u, s, r.param_a, 0xC8DC4669u);
    efEffect::SpawnBallSparks(r.position, 0x8CC86432u, 0.15f, 0.8f * s, 4, 0.6, e);
    Cues({u"sb020"});
    return nullptr;
}

// Ids 176, 451, 452, 603 and 604: the triple spark, ball sparks and a
// slash hit after it, in the id's colours.
CEffect* Spark176(const EffectRequest& r) {
    struct colours_t {
        std::int32_t id;
        std::uint32_t spark, second, balls, slash;
    };
    static constexpr colours_t rows[] = {
        {176, 0x8CDC4669u, 0xC8DC4669u, 0x8CC86432u, 0xF0C83232u},
        {451, 0x8C32C832u, 0xC832C832u, 0x8C64FA14u, 0xF0145014u},
        {452, 0x8C969632u, 0xC8969632u, 0x8CC86432u, 0xF03C3C14u},
        {603, 0x8C6464C8u, 0xC86464C8u, 0x8C87CDEBu, 0xF03232C8u},
        {604, 0x8CC85032u, 0xC8C85032u, 0x8CC86432u, 0xF0C83232u},
    };
    const colours_t* c = &rows[0];
    for (const colours_t& row : rows)
        if (row.id == r.id) c = &row;
    const float s = ScaleOf(r);
    const double e = efEffect::SpawnHitSparkTriple(r.position, c->spark, s, r.param_a, c->second);
    efEffect::SpawnBallSparks(r.position, c->balls, 0.15f, 1.1f * s, 8, 0.6, e);
    efEffect::SpawnSlashHit(r.position, c->slash, 1.2f * s, 12, 0.5f, 0.8, e);
    Cues({u"sb020", u"sb023"});
    return nullptr;
}

CEffect* Spiral605(const EffectRequest& r) {
    efEffect::SpawnRecipe605(r.position, ScaleOf(r), r.param_a);
    return nullptr;
}

// Id 61 always at size 15, whatever the request's scale.
CEffect* Smoke61(const EffectRequest& r) {
    efEffect::SpawnSmoke61(r.position, r.id == 61 ? 15 : ScaleOf(r));
    return nullptr;
}

// A hundred red smoke puffs round the point 0.01 s apart, the spark burst
// of the third thrust, the whirl of smoke and "ef077".
CEffect* Smoke255(const EffectRequest& r) {
    using namespace efEffect::parts;
    const float s = ScaleOf(r);
    for (int i = 0; i < 100; ++i) {
        const float r0 = Uniform(0.4f, 0.5f) * 0.8f * s;
        const double c = two_pi_f * Unit();
        const float d = Uniform(r0 / 2, r0);
        const float at[3] = {r.position[0] + d * float(std::cos(c)), r.position[1],
                             r.position[2] + d * float(std::sin(c))};
        if (CBillboard* puff = efEffect::SpawnSmoke255(at, 0x64C83232u, 0.4, r0 / 3, 2 * s, 10))
            puff->time = -0.01 * i;
    }
    efEffect::SpawnRecipe255(r.position, 0, s);
    efEffect::SpawnSwordSkill05(r.position, s);
    Cues({u"ef077"});
    return nullptr;
}

CEffect* Whirl198(const EffectRequest& r) {
    efEffect::SpawnSwordSkill05(r.position, ScaleOf(r));
    if (r.id == 198) Cues({u"ef077"});
    return nullptr;
}

CEffect* Thunder202(const EffectRequest& r) {
    efEffect::SpawnEffectThunder(r.position, ScaleOf(r));
    return nullptr;
}

}  // namespace upper_sword_rows

void FillUpperSwordRows(EffectRecipeTable& table) {
    using namespace upper_sword_rows;
    const EffectRowSetter set(table);
    set(41, Upper<0xC8C85032u>, "CUpper");
    set(86, Upper<0xC8000000u, 2>, "CUpper");
    set({350, 351, 352, 353, 354}, Upper350, "CUpper");
    set(639, Upper<0xC832C832u>, "CUpper");
    set(640, Upper<0xC8C83232u, 2>, "CUpper");
    set(458, Upper458, "CUpper");
    set({45, 148}, Upper45, "CUpper");
    set(460, Upper460, "CUpper");
    set(708, Upper708, "CUpper");
    set(210, FireStorm210, "CFireStorm");
    set({244, 375}, FireStorm244, "CFireStorm");
    set(567, FireStorm567, "CFireStorm");
    set(67, GodPower67, "CGodPower");
    set({193, 575}, GodPower193, "CGodPower");
    set(197, SwordSkill197, "CSwordSkill04");
    set(175, Spark175, "SpawnHitSparkTriple");
    set({176, 451, 452, 603, 604}, Spark176, "SpawnHitSparkTriple");
    set(605, Spiral605, "SpawnRecipe605");
    set({61, 183}, Smoke61, "SpawnSmoke61");
    set({198, 253, 254}, Whirl198, "CSwordSkill05");
    set(255, Smoke255, "CSwordSkill05");
    set(202, Thunder202, "SpawnEffectThunder");
}
