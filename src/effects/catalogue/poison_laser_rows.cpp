// The recipes of the poison, smoke, combo fountain, laser, last curse,
// note, energy flash, figure strike and dust burst ids, and of the upper
// hit's ball recipes. P is the request position, S the first float of its
// scale, A its first free parameter and R the first float of its third
// vector. No id here hands an effect back.
#include <cmath>

#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/blocks/status_marks.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/drain.h"
#include "effects/skills/laser_curse.h"
#include "effects/status/poison.h"

namespace {

namespace poison_laser_rows {

using efEffect::ScaleOf;

CEffect* Id7(const EffectRequest& r) {
    // The two braced groups each hold a pair of colours and a number. Ids 8 and 10 call the same
    // maker and differ in these groups and the colour after them, apart from the update group of
    // 10.
    efEffect::SpawnComboFountain(r.position, ScaleOf(r), {0x64C85050u, 0x78C83232u, 5}, {0x64000000u, 0x78000000u, 2},
                                 0xC8C83232u, 0);
    return nullptr;
}
CEffect* Id8(const EffectRequest& r) {
    efEffect::SpawnComboFountain(r.position, ScaleOf(r), {0x643232C8u, 0x783232C8u, 5}, {0x32FFFFFFu, 0x3CFFFFFFu, 2},
                                 0xC83232C8u, 0);
    return nullptr;
}
CEffect* Id9(const EffectRequest& r) {
    // The two squares share the point and differ in size (1.3 S and S), colour and the sign of the
    // fourth value. The wider one has half the alpha, 0x28 against 0x50.
    const float s = ScaleOf(r);
    efEffect::parts::Cue(u"ef805");
    (void)new efEffect::CMagicSquare(1.3f * s, r.position, 0x286464C8u, -1.0f, 1.0);
    (void)new efEffect::CMagicSquare(s, r.position, 0x506464C8u, 1.0f, 1.0);
    efEffect::SpawnBallFountain(r.position, 0xC83232C8u, s, 0);
    efEffect::SpawnBallFountain(r.position, 0xC86464C8u, s, 0.3);
    efEffect::SpawnBallFountain(r.position, 0xC86464C8u, s, 0.6);
    return nullptr;
}
// Built in update group 2; the flag is left at 0 afterwards.
CEffect* Id10(const EffectRequest& r) {
    // The flag is global state, so it is raised only round this one call. Left at 1 it would still
    // be set for whatever is built next, which an early return added between the two writes would
    // cause.
    EffectSpawnGroup2 = 1;
    efEffect::SpawnComboFountain(r.position, ScaleOf(r), {0x64C85050u, 0x78C83232u, 5}, {0x64C86432u, 0x78502814u, 5},
                                 0xC8C86432u, 0);
    EffectSpawnGroup2 = 0;
    return nullptr;
}
CEffect* Id29(const EffectRequest& r) {
    (void)efEffect::SpawnBatPoison29(r.position, ScaleOf(r));
    return nullptr;
}
// The poison cloud at three times the scale, then the red drain orbs to
// the target.
CEffect* Id92(const EffectRequest& r) {
    const float s = ScaleOf(r);
    (void)efEffect::SpawnBatPoison29(r.position, 3 * s);
    // The only recipe here that reads target, so a request for id 92 needs it filled in. The orbs
    // take S itself, not the tripled size of the cloud.
    efEffect::SpawnDrain81(r.position, r.target, s, 0);
    return nullptr;
}
CEffect* Id30(const EffectRequest& r) {
    efEffect::SpawnRecipe30(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id31(const EffectRequest& r) {
    efEffect::SpawnRecipe31(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id32(const EffectRequest& r) {
    efEffect::SpawnSmoke32(r.position, ScaleOf(r));
    return nullptr;
}
// The cloud's size value is a third of the scale, so S = 6 gives 2; Id581 divides by three as
// well.
CEffect* Id34(const EffectRequest& r) {
    (void)new efEffect::CBatPoison(r.position, ScaleOf(r) / 3, 0.6f, 0xA0C86496u, 0x78C86496u, 5);
    efEffect::parts::Cues({u"ef072", u"ef098"});
    return nullptr;
}
CEffect* Id35(const EffectRequest& r) {
    const float s = ScaleOf(r);
    // The second size grows with S from a base of 3.3: S = 3 gives 6.6, and S = 0 still gives 3.3.
    efEffect::SpawnRecipe35(r.position, s, 1.1f * s + 3.3f, 0);
    efEffect::parts::Cues({u"ef073", u"ef810", u"ef098"});
    return nullptr;
}
CEffect* Id363(const EffectRequest& r) {
    efEffect::SpawnSmoke363(r.position, 0xA0C86496u, ScaleOf(r), 60);
    efEffect::parts::Cues({u"ef072", u"ef098", u"ef077b"});
    return nullptr;
}
CEffect* Id395(const EffectRequest& r) {
    efEffect::SpawnSmoke395(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id581(const EffectRequest& r) {
    const float a = ScaleOf(r) / 3;
    (void)new efEffect::CBatPoison(r.position, a, 0.6f, 0xA0000000u, 0x78000000u, 2);
    (void)new efEffect::CBatPoison(r.position, a, 0.6f, 0xA0643296u, 0x78643296u, 5);
    efEffect::parts::Cues({u"ef807z", u"ef063", u"ef064", u"ef098", u"ef103"});
    return nullptr;
}
CEffect* Id713(const EffectRequest& r) {
    efEffect::SpawnRecipe713(r.position, ScaleOf(r));
    return nullptr;
}

CEffect* Id180(const EffectRequest& r) {
    efEffect::SpawnSmoke180(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id208(const EffectRequest& r) {
    (void)new efEffect::CPellStrike(r.position, ScaleOf(r), r.orientation[0]);
    return nullptr;
}
CEffect* Id220(const EffectRequest& r) {
    const float s = ScaleOf(r);
    efEffect::parts::Cues({u"ef925b", u"ef077c", u"ef048", u"ef082", u"ef810"});
    // The burst gets three times the size the laser gets: S = 5 gives 15 and 5.
    efEffect::SpawnShineBurst(r.position, 0xC86432u, 3 * s, 0x00C83232u, 2.0, 0);
    (void)new efEffect::CLaser(r.position, s, r.orientation[0], 200, 2.0);
    return nullptr;
}
CEffect* Id221(const EffectRequest& r) {
    (void)new efEffect::CLastCurse(r.position, ScaleOf(r) / 10);
    efEffect::parts::Cues({u"ef075", u"ef104"});
    return nullptr;
}
CEffect* Id222(const EffectRequest& r) {
    const float s = ScaleOf(r);
    // The smoke of Id180 with three planes added: two equal circle_11 planes and a circle_04 plane
    // of twice their size.
    efEffect::SpawnSmoke180(r.position, s);
    (void)efEffect::SpawnSpreadPlaneSqrt(u"circle_11", r.position, 0.4, 2 * s, 0x64C86432u, nullptr);
    // The negative time starts this copy 0.08 s after the first. The result is tested because the
    // time is written through it.
    if (CBillboard* late = efEffect::SpawnSpreadPlaneSqrt(u"circle_11", r.position, 0.4, 2 * s, 0x64C86432u, nullptr))
        late->time = -0.08;
    (void)efEffect::SpawnSpreadPlaneSqrt(u"circle_04", r.position, 0.4, 4 * s, 0x64FFFFFFu, nullptr);
    return nullptr;
}
// The note index from A (a negative one random among the first twelve),
// then the point: an angle, a distance and a lift.
CEffect* Id599(const EffectRequest& r) {
    const float s = ScaleOf(r);
    // A picks the note, and -1 gives a random index from 0 to 11. There is no upper limit here, so
    // an index of 12 or more reaches SpawnNotes as it is.
    std::int32_t index = efEffect::WholeOf(r.param_a);
    if (index < 0) index = ::RandomIntRange() % 12;
    const float a = float(efEffect::parts::two_pi_f) * efEffect::parts::Unit();
    // For even draws from 0 to 1 the square root spreads the points evenly over a disc of radius 2
    // S; without it they would crowd at the centre. A draw of 0.25 gives 0.5 * 2 S = S.
    const float d = std::sqrt(efEffect::parts::Unit()) * 2 * s;
    const float lift = (efEffect::parts::Unit() + 1) * s;
    // The negated absolute sine folds the circle onto the negative z side, and the 0.1 keeps a
    // point with d above 0 off the request's own z: d = 2 gives -0.2 at angle 0 and -2.2 at a
    // quarter turn.
    const float point[3] = {r.position[0] + d * std::cos(a), r.position[1] + lift,
                            r.position[2] + d * (-std::fabs(std::sin(a)) - 0.1f)};
    (void)efEffect::SpawnNotes(point, index, s);
    return nullptr;
}
CEffect* Id696(const EffectRequest& r) {
    efEffect::SpawnBall696(r.position, ScaleOf(r), 0);
    efEffect::parts::Cue(u"ef105");
    return nullptr;
}
CEffect* Id701(const EffectRequest& r) {
    efEffect::SpawnCombo701(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id715(const EffectRequest& r) {
    efEffect::SpawnUpperHitEx2(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id716(const EffectRequest& r) {
    efEffect::SpawnRecipe716(r.position, ScaleOf(r));
    return nullptr;
}

}  // namespace poison_laser_rows

}  // namespace

// None of the recipes here reads the id, so ids bound together, such as 29 and 360, run the same
// recipe with nothing to tell them apart. The recipes sit in an unnamed namespace and are reached
// from outside through the table filled here.
void FillPoisonLaserRows(EffectRecipeTable& table) {
    namespace rows = poison_laser_rows;
    const EffectRowSetter set(table);
    set(7, rows::Id7, "CCombo");
    set(8, rows::Id8, "CCombo");
    set(9, rows::Id9, "CMagicSquare");
    set(10, rows::Id10, "CCombo");
    set({29, 360}, rows::Id29, "CBatPoison");
    set({30, 361}, rows::Id30, "CBatPoison");
    set({31, 362}, rows::Id31, "SpawnSmoke363");
    set({32, 33}, rows::Id32, "CBatPoison");
    set(34, rows::Id34, "CBatPoison");
    set(35, rows::Id35, "SpawnRecipe35");
    set(92, rows::Id92, "CBatPoison");
    set(363, rows::Id363, "SpawnSmoke363");
    set(395, rows::Id395, "SpawnSmoke395");
    set(581, rows::Id581, "CBatPoison");
    set(713, rows::Id713, "SpawnRecipe713");
    set(180, rows::Id180, "SpawnSmoke180");
    set(208, rows::Id208, "CPellStrike");
    set(220, rows::Id220, "CLaser");
    set(221, rows::Id221, "CLastCurse");
    set(222, rows::Id222, "SpawnSmoke180");
    set(599, rows::Id599, "SpawnNotes");
    set(696, rows::Id696, "SpawnBall696");
    set(701, rows::Id701, "SpawnCombo701");
    set(715, rows::Id715, "SpawnUpperHitEx2");
    set(716, rows::Id716, "SpawnRecipe716");
}
