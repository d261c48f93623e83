// The recipes of the weapon impact ids: upper and thrust hits, charge
// rings, rotating hits, projectiles, the crush and the critical hit. P is
// the request position, T its target, S the first float of its scale, R
// the first float of its orientation (an angle; its ground direction is
// (sin R, 0, cos R)), A and B its free parameters.
#include <cmath>
#include <initializer_list>

#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/maker_parts.h"
#include "effects/skills/charge_ring.h"
#include "effects/skills/crush.h"
#include "effects/skills/projectile.h"
#include "effects/skills/rotate_hits.h"
#include "effects/skills/upper_hits.h"
#include "effects/spells/thunder.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"

namespace impact_rows {

using efEffect::ScaleOf;

using efEffect::parts::Cues;

// Turns the request's angle into three floats in out, which the caller must have room for. Angle 0
// gives (0, 0, 1) and a quarter turn gives (1, 0, 0), so the angle runs from z towards x. The
// length is 1 for any finite angle, so callers pass the result on without normalising it.
void HeadingOf(const EffectRequest& r, float* out) {
    out[0] = std::sin(r.orientation[0]);
    out[1] = 0;
    out[2] = std::cos(r.orientation[0]);
}

// Ids 19 and 73: a shot from P to T over their midpoint raised by B, in A
// seconds.
CEffect* Shot(const EffectRequest& r) {
    // With P.y = 0, T.y = 4 and B = 3 the middle point's height is 2 + 3 = 5. B is added after the
    // halving, so it counts in full, and a negative B lowers the point.
    const float middle[3] = {(r.position[0] + r.target[0]) / 2, (r.position[1] + r.target[1]) / 2 + r.param_b,
                             (r.position[2] + r.target[2]) / 2};
    (void)efEffect::MakeProjectile(r.id == 19 ? 0 : 2, r.position, middle, r.target, 1.5f * ScaleOf(r), r.param_a);
    return nullptr;
}
// Unlike Shot, this passes no middle point and hands S over unscaled, so B has no effect here.
CEffect* Id68(const EffectRequest& r) {
    (void)efEffect::SpawnProjectile(r.position, r.target, ScaleOf(r), r.param_a);
    return nullptr;
}

CEffect* Id409(const EffectRequest& r) {
    const float s = ScaleOf(r);
    (void)efEffect::SpawnChargeRing(r.position, 1, 0.4f * s, 0.8f * s, 0.3, 0);
    // At S = 12, q is 1.25: the centre lies 1.25 below P and the size is (2.5, 5, 2.5). Both
    // derive from q, so the offset and the size keep their proportions at every scale.
    const float q = s / 12 * 1.25f;
    const float centre[3] = {r.position[0], r.position[1] - q, r.position[2]};
    const float size[3] = {2 * q, 4 * q, 2 * q};
    // The pointer is kept just long enough to load the mesh into the new crush; the caller
    // receives null, not the crush.
    auto* crush = new efEffect::CCrush(centre, size);
    (void)efEffect::LoadCrushMesh(*crush);
    Cues({u"ef060", u"ef061"});
    return nullptr;
}

// Both ids pass a fixed 1.0, so the request's scale changes nothing. Any id other than 507 takes
// the second branch.
CEffect* Critical(const EffectRequest& r) {
    if (r.id == 507) {
        Cues({u"ef933"});
        new efEffect::CCriticalHit(r.position, 0x7864B4DCu, 0xA06464C8u, 1.0f);
    } else {
        Cues({u"sb023", u"sb024"});
        new efEffect::CCriticalHit(r.position, 0x78C83232u, 0xA0C83232u, 1.0f);
    }
    return nullptr;
}

CEffect* Id542(const EffectRequest& r) {
    (void)efEffect::SpawnRotateHit542(r.position);
    return nullptr;
}
CEffect* Id543(const EffectRequest& r) {
    // The last argument is 0 for the first ring and -0.02 for the second, which staggers the pair.
    for (int i = 0; i < 2; ++i) (void)efEffect::SpawnChargeRing(r.position, 0, 3, 6, 0.3, -0.02 * i);
    return nullptr;
}
// Ids 544 and 548: the rotating hit of size 15, blue or red.
CEffect* Rotate15(const EffectRequest& r) {
    if (r.id == 544) {
        Cues({u"ef060", u"ef061", u"ef073", u"ef810"});
        new efEffect::CRotateHit(r.position, 0xC86464C8u, 0.3, 15);
    } else {
        Cues({u"ef073", u"ef810"});
        new efEffect::CRotateHit(r.position, 0xC8C83232u, 0.3, 15);
    }
    return nullptr;
}
CEffect* Id547(const EffectRequest& r) {
    (void)efEffect::SpawnRotateHit547(r.position);
    return nullptr;
}
// This is the hit of id 547 with a flash added. Only the flash needs the heading; the hit takes
// the position alone.
CEffect* Id549(const EffectRequest& r) {
    float n[3];
    HeadingOf(r, n);
    efEffect::SpawnFlash549(r.position, n, 0.05);
    (void)efEffect::SpawnRotateHit547(r.position);
    return nullptr;
}
CEffect* Id550(const EffectRequest& r) {
    Cues({u"ef073"});
    new efEffect::CWaveImpact(r.position, ScaleOf(r));
    return nullptr;
}
// The 15 is fixed, so the request contributes its position and angle but not its scale.
CEffect* Id551(const EffectRequest& r) {
    float n[3];
    HeadingOf(r, n);
    new efEffect::CDirImpact(r.position, n, 15);
    return nullptr;
}
CEffect* Id552(const EffectRequest& r) {
    (void)efEffect::SpawnRotateHit552(r.position, r.orientation[0]);
    return nullptr;
}
CEffect* Id553(const EffectRequest& r) {
    efEffect::SpawnSlash553(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id580(const EffectRequest& r) {
    // The modulo walks the 16 offsets twice, so each point gets two rings. Pass 17 reuses offset 1
    // with a last argument of -(0.04 + 0.272) = -0.312, which is 0.256 beyond that of pass 1. The
    // hit of id 542 then goes at P itself.
    for (int i = 0; i < 32; ++i) {
        const float* o = efEffect::rotate_hit_square20[i % 16];
        const float at[3] = {r.position[0] + o[0], r.position[1] + o[1], r.position[2] + o[2]};
        (void)efEffect::SpawnChargeRing(at, 0, 3, 6, 0.3, -(0.04 + 0.016 * i));
    }
    (void)efEffect::SpawnRotateHit542(r.position);
    return nullptr;
}
CEffect* Id614(const EffectRequest& r) {
    (void)efEffect::SpawnDownHitEx(r.position, ScaleOf(r));
    return nullptr;
}

// Ids 131, 133 and 156: the upper hit along X, handed back.
CEffect* Upper(const EffectRequest& r) {
    // The two flags come out as 1 and 1 for id 131, 0 and 1 for 133, and 0 and 0 for 156.
    const std::uint8_t upward = r.id == 131, colour = r.id != 156;
    return new efEffect::CUpperHitEx(r.position, r.orientation[0], ScaleOf(r), upward, colour);
}
// This row and the five after it forward the whole request and return whatever the called function
// returns, where most rows here return null.
CEffect* Id130(const EffectRequest& r) { return efEffect::SpawnSmoke130(r); }
CEffect* Id132(const EffectRequest& r) { return efEffect::SpawnRecipe132(r); }
CEffect* Id134(const EffectRequest& r) { return efEffect::SpawnSmoke134(r); }
CEffect* Id135(const EffectRequest& r) { return efEffect::SpawnSmoke135(r); }
CEffect* Id136(const EffectRequest& r) { return efEffect::SpawnLightningVolt136(r); }
CEffect* Id151(const EffectRequest& r) { return efEffect::SpawnLightningRun151(r); }
// Ids 573 and 574: the thrust along (sin X, 0, cos X), orange or blue.
CEffect* Thrust(const EffectRequest& r) {
    float n[3];
    HeadingOf(r, n);
    // The comparison is the choice between the two ids: false for 573, true for 574.
    new efEffect::CHitThrust2(r.position, n, ScaleOf(r), r.id == 574);
    return nullptr;
}
// Ids 588 and 638: the hit sparks, then the upper hit straight up, orange
// or blue.
CEffect* Upper2(const EffectRequest& r) {
    const float s = ScaleOf(r);
    const bool blue = r.id == 638;
    // The spawn can yield null, so the time is set only on a ring that exists. The first ring gets
    // 0 and the second -0.08.
    for (int i = 0; i < 2; ++i)
        if (CBillboard* ring = efEffect::SpawnSpreadSpriteSqrt(u"circle_11", r.position, 0.4, 3 * s,
                                                                 blue ? 0x646464C8u : 0x64C86432u, 5))
            ring->time = -0.08 * i;
    (void)efEffect::SpawnSpreadSpriteSqrt(u"circle_04", r.position, 0.4, 6 * s, 0x64FFFFFFu, 5);
    if (blue)
        efEffect::SpawnHitCombo171(r.position, s, 0);
    else
        efEffect::SpawnHitCombo167(r.position, s, 0, 0);
    efEffect::SpawnCircleRings(r.position, blue ? 0xC85A5AE6u : 0xDCC85032u, s, 2, 1, 0);
    // The third argument is 1 for both ids; only the last one follows the colour.
    new efEffect::CUpperHitEx2(r.position, s, 1, blue ? 1 : 0);
    return nullptr;
}

}  // namespace impact_rows

// Several functions branch on the id again, so an id added to a list here also needs its case
// there: one added to Critical, for example, would silently take the branch of 508. The quoted
// names are plain text that the compiler does not check against the functions, so a rename must be
// carried over by hand.
void FillImpactRows(EffectRecipeTable& table) {
    using namespace impact_rows;
    const EffectRowSetter set(table);
    set({19, 73}, Shot, "CProjectile");
    set({68}, Id68, "CProjectile");
    set({409}, Id409, "CCrush");
    set({507, 508}, Critical, "CCriticalHit");
    set({542}, Id542, "SpawnRotateHit542");
    set({543}, Id543, "SpawnChargeRing");
    set({544, 548}, Rotate15, "CRotateHit");
    set({547}, Id547, "SpawnRotateHit547");
    set({549}, Id549, "SpawnFlash549");
    set({550}, Id550, "CWaveImpact");
    set({551}, Id551, "CDirImpact");
    set({552}, Id552, "SpawnRotateHit552");
    set({553}, Id553, "SpawnSlash553");
    set({580}, Id580, "SpawnChargeRing");
    set({614}, Id614, "SpawnDownHitEx");
    set({130, 150}, Id130, "SpawnSmoke130");
    set({131, 133, 156}, Upper, "CUpperHitEx");
    set({132}, Id132, "SpawnRecipe132");
    set({134}, Id134, "SpawnSmoke134");
    set({135, 152}, Id135, "SpawnSmoke135");
    set({136, 153}, Id136, "SpawnLightningVolt136");
    set({151}, Id151, "SpawnLightningRun151");
    set({573, 574}, Thrust, "CHitThrust2");
    set({588, 638}, Upper2, "CUpperHitEx2");
}
