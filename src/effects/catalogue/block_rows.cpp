// The recipes of the building-block ids: explosions of puffs, smoke, hit
// sparks and slashes, sprite rings. P is the request position, S the first
// float of its scale, A its first free parameter.
#include <algorithm>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/sound_cues.h"

namespace {

using namespace efEffect;


// The first size is 0.3 of S but not below 1.3, so the floor holds until S passes about 4.33: S 2
// gives 1.3, S 10 gives 3.
CEffect* Id1(const EffectRequest& r) {
    const float s = ScaleOf(r);
    new CExplode(std::max(1.3f, 0.3f * s), 0, r.position, s, 1, 0x8cc85032u, effect_group_ordinary, 0, 0.5);
    return nullptr;
}

CEffect* Id2(const EffectRequest& r) {
    (void)SpawnSmokePuff(r.position, 0xa0f0f0f0u, ScaleOf(r), nullptr, 0);
    return nullptr;
}

// The scatter is half as large again as the rings around the same point: S 2 gives 3 and 2.
CEffect* Id11(const EffectRequest& r) {
    const float s = ScaleOf(r);
    SpawnBallScatter16(r.position, 0xc8c86432u, 1.5f * s);
    SpawnCircleRings(r.position, 0xf0c85032u, s, 1, 1.4f, 0);
    return nullptr;
}

CEffect* Id140(const EffectRequest& r) {
    // A fills only the x component, so its sign picks the direction along x; y and z stay 0.
    const float velocity[3] = {r.param_a, 0, 0};
    (void)SpawnSmoke140(r.position, 0xa0f0f0f0u, ScaleOf(r), velocity, 0.4);
    return nullptr;
}

CEffect* Id164(const EffectRequest& r) {
    const float s = ScaleOf(r);
    SpawnSlashRing12(r.position, 0xc8c86432u, 0.15f, 1.4f * s, 0.6, 0);
    SpawnCircleRings(r.position, 0xf0c85032u, s, 1, 1, 0);
    return nullptr;
}

// Differs from Id164 in a ring of plain S instead of 1.4 S, and in the slash sparks of 1.2 S laid
// on top.
CEffect* Id165(const EffectRequest& r) {
    const float s = ScaleOf(r);
    SpawnSlashRing12(r.position, 0xc8c86432u, 0.1f, s, 1, 0);
    SpawnCircleRings(r.position, 0xf0c85032u, s, 2, 1, 0);
    SpawnSlashSparks(r.position, 0xf0c85032u, 1.2f * s, 12, 1, 0.8, 0);
    return nullptr;
}

CEffect* Id167(const EffectRequest& r) {
    SpawnHitCombo167(r.position, ScaleOf(r), r.param_a, 0);
    return nullptr;
}

CEffect* Id168(const EffectRequest& r) {
    const float s = ScaleOf(r);
    SpawnHitSpark(r.position, 0x78dc4669u, s, r.param_a, 0xc8dc4669u, 2, 0, 0);
    SpawnBallSparks(r.position, 0x8cc86496u, 0.3f, 1.1f * s, 6, 0.6, 0);
    return nullptr;
}

// Runs the whole of Id168 on the same request and adds slash sparks, so a change to Id168 also
// changes id 169.
CEffect* Id169(const EffectRequest& r) {
    (void)Id168(r);
    SpawnSlashSparks(r.position, 0xf0c83232u, 1.2f * ScaleOf(r), 12, 0.5f, 0.8, 0);
    return nullptr;
}

CEffect* Id171(const EffectRequest& r) {
    SpawnHitCombo171(r.position, ScaleOf(r), r.param_a);
    return nullptr;
}

CEffect* Id172(const EffectRequest& r) {
    SpawnBallBurst16(r.position, 0xc8c86432u, ScaleOf(r), 0);
    return nullptr;
}

// Flat explosions of a fixed radius by id, each maker in its own colour.
float explosion_radius(std::int32_t id) {
    // Ids that share a maker differ only by this radius. An id routed to one of the three makers
    // without a case here gets a radius of 0.
    switch (id) {
        case 480: case 483: case 489: return 3;
        case 481: case 484: return 8;
        case 482: case 485: return 13;
        case 486: return 4;
        case 490: return 5;
        default: return 0;
    }
}
// Serves 480, 481, 482 and 486, with radii 3, 8, 13 and 4.
CEffect* Id480(const EffectRequest& r) {
    (void)SpawnExplode480(r.position, explosion_radius(r.id));
    return nullptr;
}
// Serves 483, 484 and 485, with radii 3, 8 and 13.
CEffect* Id483(const EffectRequest& r) {
    (void)SpawnExplode483(r.position, explosion_radius(r.id));
    return nullptr;
}
CEffect* Id489(const EffectRequest& r) {
    (void)SpawnExplode489(r.position, explosion_radius(r.id));
    return nullptr;
}

// The heights above P are fixed while the sizes follow S: with P at height 0 and S 2, the ring of
// size 6 sits at 0.3 and the smoke of size 2 at 3.
CEffect* Id578(const EffectRequest& r) {
    const float s = ScaleOf(r);
    const float* p = r.position;
    const float ring_at[3] = {p[0], p[1] + 0.3f, p[2]};
    (void)SpawnShockRing2(ring_at, 0xa06464c8u, 3 * s, 0xc8c85032u, 1, 0.7);
    const float smoke_at[3] = {p[0], p[1] + 3, p[2]};
    (void)SpawnSmoke578(smoke_at, 0xa0c8c8c8u, s);
    (void)PlayEffectSound(u"sb006", 100, 0);
    return nullptr;
}

}  // namespace

// The rows are set without names, so EffectRowName gives null for them although they are filled.
void FillBuildingBlockRows(EffectRecipeTable& table) {
    const EffectRowSetter set(table);
    set(1, Id1);
    set(2, Id2);
    set(11, Id11);
    set(140, Id140);
    set(164, Id164);
    set(165, Id165);
    set(167, Id167);
    set(168, Id168);
    set(169, Id169);
    set(171, Id171);
    set(172, Id172);
    // These three lists decide the colour by maker and must stay in step with the cases of
    // explosion_radius.
    for (std::int32_t id : {480, 481, 482, 486}) set(id, Id480);
    for (std::int32_t id : {483, 484, 485}) set(id, Id483);
    for (std::int32_t id : {489, 490}) set(id, Id489);
    set(578, Id578);
}
