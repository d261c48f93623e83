// The recipes of the heal, cure and fire ids of the skill effects. P is the
// request position, S the first float of its scale, A its first free
// parameter, T its target.
#include <initializer_list>

#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/sound_cues.h"
#include "effects/engine/maker_parts.h"
#include "effects/skills/fire.h"
#include "effects/skills/healing.h"

namespace {

using namespace efEffect;


using efEffect::parts::Cues;

// The column heals: colour, size factor, twinkle ticks and whether a large
// cross of 3.6 S marks the burst.
struct heal_row_t {
    std::int32_t id;
    float size_factor;
    std::uint32_t colour;
    std::int32_t ticks;
    bool cross;
};
constexpr heal_row_t heal_rows[] = {
    {21, 1.0f, 0xC86464C8u, 4, false},  {22, 1.0f, 0xC86464C8u, 6, true},   {91, 0.9f, 0xC8C86496u, 0, false},
    {601, 1.0f, 0xC8A050F0u, 4, false}, {602, 1.0f, 0xC8A050F0u, 6, true},  {677, 0.9f, 0xC850C810u, 0, false},
    {678, 1.0f, 0xC850C810u, 4, false}, {679, 1.0f, 0xC850C810u, 6, true},
};

CEffect* Heal(const EffectRequest& r) {
    for (const heal_row_t& row : heal_rows)
        if (row.id == r.id) {
            const float s = ScaleOf(r);
            new CHealing(r.position, s, r.param_a, row.size_factor, row.colour, row.ticks, row.cross ? 3.6f * s : 0);
        }
    return nullptr;
}

// The point cures: colour, star flag, cross factor; ids 213 and 214 stand
// the cure S above P and hand it back.
struct cure_row_t {
    std::int32_t id;
    std::uint32_t colour;
    std::uint8_t star;
    float cross_factor;
};
constexpr cure_row_t cure_rows[] = {
    {213, 0xC8C86496u, 0, 1.0f}, {214, 0xC8C85032u, 1, 1.0f}, {672, 0xC864FA14u, 0, 1.0f},
    {673, 0xC864FA14u, 1, 1.2f}, {674, 0xC8FFD700u, 0, 1.0f}, {675, 0xFFFF6446u, 0, 1.0f},
    {676, 0xFFFF6446u, 1, 1.2f},
};

CEffect* Cure(const EffectRequest& r) {
    const float s = ScaleOf(r);
    for (const cure_row_t& row : cure_rows)
        if (row.id == r.id) {
            const bool raised = r.id == 213 || r.id == 214;
            const float centre[3] = {r.position[0], r.position[1] + (raised ? s : 0), r.position[2]};
            auto* cure = new CPointCure(centre, s, row.colour, row.star, row.cross_factor);
            return raised ? cure : nullptr;
        }
    return nullptr;
}

// Ids 60 and 215: a fire sized by S, its cues after it.
CEffect* ScaledFire(const EffectRequest& r) {
    const float s = ScaleOf(r);
    const bool blue = r.id == 60;
    new CFire(r.position, s / 2, s / 2, 0.075f * s, 1.5f * s, 13, blue ? 0xA06464C8u : 0xA0C85032u,
              blue ? 0xC83232C8u : 0xC8F0321Fu, 1, 0.035, 1.4);
    if (blue)
        Cues({u"ef064", u"ef228"});
    else
        Cues({u"ef063", u"ef064"});
    if (s >= 5) Cues({u"ef704"});
    if (s >= 7) Cues({u"ef703"});
    return nullptr;
}

// Ids 528 to 533: three fixed fires in two colours, the cues before them.
CEffect* FixedFire(const EffectRequest& r) {
    const std::int32_t step = (r.id - 528) % 3;
    const bool blue = r.id >= 531;
    Cues({u"ef063", u"ef064"});
    if (step >= 1) Cues({u"ef704"});
    if (step >= 2) Cues({u"ef703"});
    const std::uint32_t smoke = blue ? 0x786464C8u : 0xA0C85032u;
    const std::uint32_t ember = blue ? 0xC83232C8u : 0xC8F0321Fu;
    switch (step) {
        case 0: new CFire(r.position, 2, 0, 0.4f, 6, 8, smoke, ember, 0, 0.04, 1.2); break;
        case 1: new CFire(r.position, 3, 3, 0.45f, 9, 13, smoke, ember, 0, 0.035, 1.4); break;
        default: new CFire(r.position, 4, 4, 0.5f, 12, 18, smoke, ember, 0, 0.03, 1.6); break;
    }
    return nullptr;
}

// Ids 333 to 335: the fire bombs; 335 first lays its spread planes.
CEffect* Molotov(const EffectRequest& r) {
    const float s = ScaleOf(r);
    if (r.id == 335) {
        for (int i = 0; i < 2; ++i)
            if (CBillboard* plane = SpawnSpreadPlaneSqrt(u"circle_11", r.position, 0.4, 4.2f * s, 0x64C85032u, nullptr))
                plane->time = -(0.1 + 0.08 * i);
        if (CBillboard* plane = SpawnSpreadPlaneSqrt(u"circle_04", r.position, 0.4, 6 * s, 0x64FFFFFFu, nullptr))
            plane->time = -0.1;
    }
    Cues({u"ef063", u"ef064"});
    if (r.id >= 334) Cues({u"ef704"});
    if (r.id == 335) Cues({u"ef703"});
    const float ember = s / 20 + 0.3f;
    switch (r.id) {
        case 333: new CMolotov(r.position, s, 0, ember, 3 * s, 8, 0.04, 1.2); break;
        case 334: new CMolotov(r.position, s, s, ember, 3 * s, 13, 0.035, 1.4); break;
        default: new CMolotov(r.position, s, s, ember, 3 * s, 18, 0.03, 1.6); break;
    }
    return nullptr;
}

// Ids 526 and 527: a fire trail from P to T over A seconds.
CEffect* MoveFire(const EffectRequest& r) {
    new CMoveFire(r.position, r.target, r.id == 526 ? 0xA0C85032u : 0x786464C8u, r.param_a, ScaleOf(r));
    return nullptr;
}

}  // namespace

void FillSkillRows(EffectRecipeTable& table) {
    const EffectRowSetter set(table);
    for (const heal_row_t& row : heal_rows) set(row.id, Heal, "CHealing");
    for (const cure_row_t& row : cure_rows) set(row.id, Cure, "CPointCure");
    for (std::int32_t id : {60, 215}) set(id, ScaledFire, "CFire");
    for (std::int32_t id = 528; id <= 533; ++id) set(id, FixedFire, "CFire");
    for (std::int32_t id : {333, 334, 335}) set(id, Molotov, "CMolotov");
    for (std::int32_t id : {526, 527}) set(id, MoveFire, "CMoveFire");
}
