// The recipes of the blizzard, black hole, thunder, railgun and arrow ids.
// P is the request position, T its target, S the first float of its
// scale, A and B its free parameters, D its start time.
#include <cmath>

#include "effects/blocks/hit_recipes.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/random_helpers.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/sound_cues.h"
#include "effects/spells/arrow.h"
#include "effects/spells/held_sprites.h"
#include "effects/spells/railgun.h"
#include "effects/spells/thunder.h"
#include "olib/random.h"

namespace {

using namespace efEffect;
using parts::Cue;



// The fixed generator state id 660 draws its sixteen delays from.
constexpr xorshift128_state_t volley_state{0xFAD6A65Au, 0x63F57762u, 0x9E769A2Eu, 0x74C68950u};

CEffect* Id100(const EffectRequest& r) {
    Cue(u"ef077b");
    Cue(u"ef117c");
    Cue(u"ef121");
    const float at[3] = {r.position[0], r.position[1], r.position[2] - 1};
    return new CBlizzard(at, false, false, r.param_a, r.start_time, ScaleOf(r), ScaleOf(r));
}

CEffect* Id107(const EffectRequest& r) {
    for (const char16_t* name : {u"ef146b", u"ef153", u"ef931", u"ef940", u"ef077b"}) Cue(name);
    return new CBlackHole(r.position, r.start_time, ScaleOf(r), r.param_a);
}

CEffect* Id664(const EffectRequest& r) {
    SpawnBlizzard664(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id665(const EffectRequest& r) {
    SpawnBlizzard665(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id681(const EffectRequest& r) {
    SpawnBlizzard681(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id680(const EffectRequest& r) {
    const float s = ScaleOf(r);
    for (int k = 0; k < 2; ++k) new CBlizzard(r.position, true, true, 3, 0, 8 * s, 12 * s * (1 + 0.3f * float(k)));
    return nullptr;
}

// Id 127's row differs from 102's only by a flag the volt does not read.
CEffect* Id102(const EffectRequest& r) {
    const float at[3] = {r.position[0], 0.3f, r.position[2] - 1};
    return new CThunderVolt(at, r.param_a, r.start_time, ScaleOf(r));
}

CEffect* Id103(const EffectRequest& r) { return SpawnLightningVoltBurst(r, 0); }

CEffect* Id104(const EffectRequest& r) {
    CRailgun* railgun = SpawnLightningRun104(r);
    return r.id == 104 ? railgun : nullptr;
}

CEffect* Id342(const EffectRequest& r) {
    new CThunderVolt(r.position, r.param_a, r.start_time, 2 * ScaleOf(r) / 3);
    return nullptr;
}

CEffect* Id343(const EffectRequest& r) {
    std::uint32_t c1, c2, c3;
    PickHitColors297(4, &c1, &c2, &c3, nullptr);
    const float s = 5 * ScaleOf(r) / 3;
    SpawnBallHit(r.position, c3, s, r.param_a);
    SpawnBallSparks(r.position, c1, 0.15f, 1.1f * s, 8, 0.6, r.param_a);
    SpawnCircleRingPair(r.position, c2, 0.8f * s, r.param_a);
    Cue(u"ef933", r.param_a);
    Cue(u"ef931", r.param_a);
    new CThunderVolt(r.position, r.param_a, r.start_time, 2 * ScaleOf(r) / 3);
    return nullptr;
}

CEffect* Id488(const EffectRequest& r) {
    SpawnThunderBall(r.position, r.id == 488 ? 2.3f : ScaleOf(r));
    return nullptr;
}

CEffect* Id537(const EffectRequest& r) {
    Cue(u"ef153");
    Cue(u"ef931");
    if (r.id >= 538) Cue(u"ef930");
    if (r.id == 539) Cue(u"ef803");
    const float sizes[3][2] = {{0.65f, 0.65f}, {0.9f, 0.95f}, {1.25f, 1.35f}};
    const float* size = sizes[r.id - 537];
    new CThunder(r.position, 40, size[0], size[1]);
    return nullptr;
}

// Sixteen volts scattered over a disc, each striking after its own delay.
// The fixed state serves the sixteen delays alone, so the volley keeps its
// rhythm on every call; the positions, and whatever the volts draw, come
// from the running generator. Afterwards the generator is put back as it
// was before the row ran.
CEffect* Id660(const EffectRequest& r) {
    xorshift128_state_t& engine = xorshift128_engine();
    const xorshift128_state_t saved = engine;
    xorshift128_state_t fixed = volley_state;
    const float s = ScaleOf(r);
    for (int i = 0; i < 16; ++i) {
        const double a = 2 * 3.14159265358979 * random_float({0, 1});
        const double radius = 5 * s * std::sqrt(double(random_float({0, 1})));
        const float at[3] = {float(r.position[0] + radius * std::cos(a)), r.position[1],
                             float(r.position[2] + radius * std::sin(a))};
        auto* volt = new CThunderVolt(at, r.param_a, 0, 2 * s / 3);
        const xorshift128_state_t running = engine;
        engine = fixed;
        const double v = RandomUnit();
        fixed = engine;
        engine = running;
        volt->time = -1.2 * v;
        Cue(u"ef933", r.param_a + 1.2 * v);
        Cue(u"ef931", r.param_a + 1.2 * v);
    }
    Cue(u"ef930", r.param_a);
    engine = saved;
    return nullptr;
}

// Straight shots: ids 69 to 71 light when B is not 0, 274 to 276 always,
// the others never.
std::uint8_t StraightVariant(const EffectRequest& r) {
    if (r.id >= 69 && r.id <= 71) return r.param_b != 0 ? 1 : 0;
    return r.id >= 274 && r.id <= 276 ? 1 : 0;
}
CEffect* Id69(const EffectRequest& r) {
    (void)SpawnArrow69(StraightVariant(r), r.param_a, r.position, r.target, ScaleOf(r));
    return nullptr;
}
CEffect* Id70(const EffectRequest& r) {
    (void)SpawnArrow70(StraightVariant(r), r.param_a, r.position, r.target, ScaleOf(r));
    return nullptr;
}
CEffect* Id71(const EffectRequest& r) {
    (void)SpawnArrow71(StraightVariant(r), r.param_a, r.position, r.target, ScaleOf(r));
    return nullptr;
}
CEffect* Id74(const EffectRequest& r) {
    (void)SpawnArcArrow74(r.position, r.target, r.param_b, ScaleOf(r), r.param_a);
    return nullptr;
}
CEffect* Id75(const EffectRequest& r) {
    (void)SpawnArcArrow75(r.position, r.target, r.param_b, ScaleOf(r), r.param_a);
    return nullptr;
}
CEffect* Id76(const EffectRequest& r) {
    (void)SpawnArcArrow76(r.position, r.target, r.param_b, ScaleOf(r), r.id == 598 ? 1 : 0, r.param_a);
    return nullptr;
}

// The light bolts over the midpoint raised by B: trails 0.2, 0.3 and 0.4 S
// wide, impacts 1, 2 and 3, the last shedding streaks.
CEffect* Id271(const EffectRequest& r) {
    const float s = ScaleOf(r);
    const float apex[3] = {(r.position[0] + r.target[0]) / 2, (r.position[1] + r.target[1]) / 2 + r.param_b,
                           (r.position[2] + r.target[2]) / 2};
    const std::int32_t k = r.id - 271;
    const float widths[3] = {0.2f, 0.3f, 0.4f};
    new CArrow(r.position, apex, r.target, s, widths[k] * s, k == 2 ? 3 * s : 0, 0, k + 1, 1, r.param_a);
    return nullptr;
}

}  // namespace

void FillThunderRows(EffectRecipeTable& table) {
    const EffectRowSetter set(table);
    set(100, Id100);
    set(107, Id107);
    set(664, Id664);
    set(665, Id665);
    set(680, Id680);
    set(681, Id681);
    for (std::int32_t id : {102, 127}) set(id, Id102);
    set(103, Id103);
    for (std::int32_t id : {104, 384}) set(id, Id104);
    set(342, Id342);
    set(343, Id343);
    for (std::int32_t id : {488, 509}) set(id, Id488);
    for (std::int32_t id : {537, 538, 539}) set(id, Id537);
    set(660, Id660);
    for (std::int32_t id : {69, 237, 274, 327}) set(id, Id69);
    for (std::int32_t id : {70, 238, 275, 328}) set(id, Id70);
    for (std::int32_t id : {71, 239, 276, 329}) set(id, Id71);
    for (std::int32_t id : {74, 225, 265, 324}) set(id, Id74);
    for (std::int32_t id : {75, 226, 245, 266, 325}) set(id, Id75);
    for (std::int32_t id : {76, 227, 267, 326, 379, 598}) set(id, Id76);
    for (std::int32_t id : {271, 272, 273}) set(id, Id271);
}
