// The recipes of the skill hit, rotate attack and sword skill ids. P is
// the request position, S the first float of its scale, R the first float
// of its orientation (an angle). Only id 209 returns an effect: its
// machine gun, unregistered.
#include <cmath>
#include <initializer_list>

#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/maker_parts.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/skills/bubble_blood.h"
#include "effects/skills/knife_skill.h"
#include "effects/skills/machine_gun.h"
#include "effects/skills/upper_hits.h"
#include "effects/skills/skill_hits.h"
#include "effects/spells/thunder_beam.h"

namespace skill_hit_rows {

using efEffect::ScaleOf;

using efEffect::parts::Cues;

CEffect* Id181(const EffectRequest& r) {
    (void)efEffect::SpawnSkillHit10181(r.position, ScaleOf(r), 0);
    return nullptr;
}

// The skill hit with six small ones around it at 0.8 S.
CEffect* Id184(const EffectRequest& r) {
    const float s = ScaleOf(r);
    (void)efEffect::SpawnSkillHit10181(r.position, s, 0);
    // The angle w steps by pi / 3, or 60 degrees, so six hits close the circle without doubling
    // the first: i = 0 lies 0.8 S from P along +x and i = 3 lies opposite it. The height is P's
    // own, which keeps the ring level.
    for (int i = 0; i < 6; ++i) {
        const double w = i * efEffect::parts::pi_f / 3;
        const float at[3] = {r.position[0] + 0.8f * s * float(std::cos(w)), r.position[1],
                             r.position[2] + 0.8f * s * float(std::sin(w))};
        // At S = 5 the small hits stand 4 from P and get 0.3 here, while the main hit takes the
        // full 5.
        new efEffect::CSkillHit10(at, efEffect::parts::up_axis, 1, 0.06f * s);
    }
    Cues({u"ef078c", u"ef079"});
    return nullptr;
}

CEffect* Id223(const EffectRequest& r) {
    (void)efEffect::SpawnSkillHit10181(r.position, ScaleOf(r), 0);
    (void)efEffect::SpawnSkillPlanes(r.position, ScaleOf(r));
    return nullptr;
}

// Ids 224 and 374 both land here and r.id is not read, so equal requests give equal calls.
CEffect* Circle224(const EffectRequest& r) {
    (void)efEffect::SpawnCircle224(r.position, ScaleOf(r));
    return nullptr;
}

CEffect* Id433(const EffectRequest& r) {
    (void)efEffect::SpawnSkillHit10433(r.position, ScaleOf(r));
    return nullptr;
}

// Serves 182 and 240 alike, passing on just P and S.
CEffect* Rotate182(const EffectRequest& r) {
    (void)efEffect::SpawnRotateAttack182(r.position, ScaleOf(r));
    return nullptr;
}

CEffect* Id241(const EffectRequest& r) {
    (void)efEffect::SpawnRotateAttack241(r.position, ScaleOf(r));
    return nullptr;
}

// The wide rotate attack under a blue thunder beam of 1 s.
CEffect* Id242(const EffectRequest& r) {
    const float s = ScaleOf(r);
    (void)efEffect::SpawnRotateAttack241(r.position, s);
    // S * 20 is a float product before the division, so the factor is about 1.43 and S = 7 gives
    // 10. Written as 20 / 14 * s, the integer division would come first and leave a factor of 1.
    new efEffect::CThunderBeam(0.35f, s * 20 / 14, r.position, 0, 1, 1, 1.0);
    Cues({u"ef146b", u"ef153", u"ef931", u"ef803"});
    return nullptr;
}

// Ids 194 and 195: the sword skill of length 1.5 S and 2.5 S.
CEffect* Sword(const EffectRequest& r) {
    const float s = ScaleOf(r);
    // At S = 4, id 194 passes flag 0 and length 6, id 195 flag 1 and length 10.
    const bool long_blade = r.id == 195;
    new efEffect::CSwordSkill(r.position, r.orientation[0], long_blade ? 1 : 0, s, (long_blade ? 2.5f : 1.5f) * s);
    return nullptr;
}

// The light hit mark: a slash ring and a skill hit 1 of 0.15 S.
CEffect* Id185(const EffectRequest& r) {
    // S drives both parts: at S = 4 the ring gets 4 and the hit 0.6.
    const float s = ScaleOf(r);
    efEffect::SpawnSlashRing12(r.position, 0xC8C86432u, 0.2f, s, 1.0, 0);
    new efEffect::CSkillHit1(r.position, 0.15f * s);
    Cues({u"ef044", u"ef073"});
    return nullptr;
}

CEffect* Id209(const EffectRequest& r) { return efEffect::SpawnMachineGun(r); }

CEffect* Explode(const EffectRequest& r) {
    // Only 186 is tested, so any other id registered with this handler plays SpawnExplode465.
    if (r.id == 186)
        efEffect::SpawnExplode186(r.position, ScaleOf(r));
    else
        efEffect::SpawnExplode465(r.position, ScaleOf(r));
    return nullptr;
}

CEffect* Concentrate(const EffectRequest& r) {
    // The flag is true for 386 alone; 187 and 277 make the same call.
    efEffect::SpawnConcentrate187(r.position, r.id == 386, ScaleOf(r));
    return nullptr;
}

CEffect* Blood(const EffectRequest& r) {
    // Id 467 has its own builder. Ids 26 and 513 share one, but 26 goes in at a third of its
    // scale: S = 3 gives 26 a size of 1 and 513 a size of 3.
    if (r.id == 467)
        efEffect::SpawnBlood467(r.position, ScaleOf(r));
    else
        efEffect::SpawnBlood26(r.position, r.id == 26 ? ScaleOf(r) / 3 : ScaleOf(r));
    return nullptr;
}

// The starburst under a thrust along (X, 0, 0), handed back.
CEffect* Id137(const EffectRequest& r) {
    // The starburst gets the whole request, but the caller's handle covers the thrust alone. At S
    // = 2 the thrust's size argument is 1.
    efEffect::SpawnRecipe137(r);
    const float along[3] = {r.orientation[0], 0, 0};
    return new efEffect::CHitThrust2(r.position, along, 0.5f * ScaleOf(r), 0);
}

CEffect* Id138(const EffectRequest& r) { return efEffect::SpawnHitThrust2138(r); }

CEffect* Id141(const EffectRequest& r) {
    efEffect::SpawnBall141(r);
    return nullptr;
}

CEffect* Id540(const EffectRequest& r) {
    // Takes P alone: the request's scale and angle have no effect on this id.
    efEffect::SpawnMirelSkill1(r.position);
    return nullptr;
}

// Ids 541 and 545, and in the yellow colours with a spark burst 610 and 611.
CEffect* Id541(const EffectRequest& r) {
    (void)efEffect::SpawnRecipe541(r.position, r.id == 610, ScaleOf(r));
    return nullptr;
}

CEffect* Id545(const EffectRequest& r) {
    (void)efEffect::SpawnCircle545(r.position, r.id == 611, ScaleOf(r));
    return nullptr;
}

// Ids 576 (green) and 577 (orange): bubbles along the ground angle X.
CEffect* Bubbles(const EffectRequest& r) {
    // Sine on x and cosine on z turn an angle in radians into a level unit vector: X = 0 points
    // along +z, X = pi / 2 along +x.
    const float d[3] = {std::sin(r.orientation[0]), 0, std::cos(r.orientation[0])};
    new efEffect::CBubblePoison(r.position, d, ScaleOf(r), r.id == 576 ? 0xC832C832u : 0xC8C86432u);
    return nullptr;
}

CEffect* Id157(const EffectRequest& r) {
    efEffect::SpawnKnifeSkill157(r.position, 0xC8643296u, ScaleOf(r));
    return nullptr;
}

CEffect* Knife203(const EffectRequest& r) {
    efEffect::SpawnRecipe203(r.position, ScaleOf(r));
    return nullptr;
}

// Ids 204, 251, 304 and 703: A the angle in degrees, X its side.
CEffect* Knife204(const EffectRequest& r) {
    // Both builders take the same four values in the same order; the id decides only which one is
    // called.
    if (r.id == 703)
        (void)efEffect::SpawnRecipe703(r.position, ScaleOf(r), r.param_a, r.orientation[0]);
    else
        (void)efEffect::SpawnRecipe204(r.position, ScaleOf(r), r.param_a, r.orientation[0]);
    return nullptr;
}

// The third argument is a constant 7 where the neighbouring rows pass S, so requests for id 65
// differ only by P.
CEffect* Id65(const EffectRequest& r) {
    (void)efEffect::SpawnCircle65(r.position, 0xC86464C8u, 7.0f, 0);
    efEffect::parts::Cue(u"sb022");
    return nullptr;
}

CEffect* Id706(const EffectRequest& r) {
    efEffect::SpawnCircle706(r.position, ScaleOf(r));
    return nullptr;
}

CEffect* Circle159(const EffectRequest& r) {
    efEffect::SpawnCircle159(r.position, ScaleOf(r));
    return nullptr;
}

// Four passes of rings, two thin rings and two crossed knives upright.
CEffect* Id435(const EffectRequest& r) {
    const float s = ScaleOf(r);
    // A clock set below zero starts a sprite late: the passes begin at 0, 0.05, 0.1 and 0.15 s.
    // Each spawn result is tested before its clock is written, so a null one is skipped and the
    // remaining sprites are still made.
    for (int i = 0; i < 4; ++i) {
        if (CBillboard* a = efEffect::SpawnSpreadSpriteSqrt(u"circle_11", r.position, 0.4, 3 * s, 0x50644BC8u, 5))
            a->time = -0.05 * i;
        if (CBillboard* b = efEffect::SpawnSpreadSpriteSqrt(u"circle_02", r.position, 0.4, 3 * s, 0x80808080u, 6))
            b->time = -0.05 * i;
    }
    // The thin rings take 4.6 S against the 3 S above and start at 0 and 0.08 s.
    for (int i = 0; i < 2; ++i)
        if (CBillboard* c = efEffect::SpawnSpreadSpriteSqrt(u"circle_04", r.position, 0.4, 4.6f * s, 0x50FFFFFFu, 5))
            c->time = -0.08 * i;
    for (int i = 0; i < 2; ++i)
        (void)efEffect::SpawnKnifeSkill435(r.position, 0xC8643296u, s, 7.5f * s, float(-efEffect::parts::pi_f / 2));
    Cues({u"ef908", u"ef909", u"ef933", u"ef044"});
    return nullptr;
}

// Three waves 0.15 s apart of rings, cues and the knife pieces.
CEffect* Id637(const EffectRequest& r) {
    const float s = ScaleOf(r);
    for (int j = 0; j < 3; ++j) {
        // The wave's offset of 0, 0.15 or 0.3 s is shared by the sprites, the cues and the knife
        // pieces below; using it in all of them keeps sound and picture together.
        const double wave = 0.15 * j;
        // Ring and wave delays are added before the sign is turned: the last ring of the last wave
        // gets the clock -(0.1 + 0.3) = -0.4. The rings of one wave start within 0.1 s, so they
        // have all begun before the next wave at 0.15 s.
        for (int i = 0; i < 3; ++i)
            if (CBillboard* a = efEffect::SpawnSpreadSpriteSqrt(u"circle_11", r.position, 0.4, 2.2f * s, 0x50644BC8u, 5))
                a->time = -(0.05 * i + wave);
        // In the last wave the thin rings start at 0.3 and 0.38 s.
        for (int i = 0; i < 2; ++i)
            if (CBillboard* c = efEffect::SpawnSpreadSpriteSqrt(u"circle_04", r.position, 0.4, 2.6f * s, 0x50FFFFFFu, 5))
                c->time = -(0.08 * i + wave);
        // The offset is passed here as a positive delay, unlike the negative clocks above.
        for (const char16_t* cue : {u"ef909", u"ef933", u"ef044", u"ef703"}) efEffect::parts::Cue(cue, wave);
        efEffect::SpawnCircle637(r.position, s, wave);
    }
    return nullptr;
}

CEffect* Blow205(const EffectRequest& r) {
    efEffect::SpawnRotateBlow205(r.position, ScaleOf(r));
    return nullptr;
}

}  // namespace skill_hit_rows

// Handlers shared by several ids choose by r.id at run time, so the id lists here and the tests in
// the handlers must agree: an id added to a list falls into that handler's else case until it gets
// a test of its own. Explode, Blood and Knife204 are set more than once because the name given
// with each row follows the builder that the id reaches.
void FillSkillHitRows(EffectRecipeTable& table) {
    using namespace skill_hit_rows;
    const EffectRowSetter set(table);
    set({181}, Id181, "SpawnSkillHit10181");
    set({184}, Id184, "SpawnSkillHit10181");
    set({223}, Id223, "SpawnSkillHit10181");
    set({224, 374}, Circle224, "SpawnCircle224");
    set({433}, Id433, "SpawnSkillHit10433");
    set({182, 240}, Rotate182, "SpawnRotateAttack182");
    set({241}, Id241, "SpawnRotateAttack241");
    set({242}, Id242, "SpawnRotateAttack241");
    set({194, 195}, Sword, "CSwordSkill");
    set({185}, Id185, "CSkillHit1");
    set({209}, Id209, "CMachineGun");
    set({186}, Explode, "SpawnExplode186");
    set({465}, Explode, "SpawnExplode465");
    set({187, 277, 386}, Concentrate, "SpawnConcentrate187");
    set({26, 513}, Blood, "SpawnBlood26");
    set({467}, Blood, "SpawnBlood467");
    set({137}, Id137, "SpawnRecipe137");
    set({138}, Id138, "SpawnHitThrust2138");
    set({141}, Id141, "SpawnBall141");
    set({540}, Id540, "SpawnMirelSkill1");
    set({541, 610}, Id541, "SpawnRecipe541");
    set({545, 611}, Id545, "SpawnCircle545");
    set({576, 577}, Bubbles, "CBubblePoison");
    set({157}, Id157, "SpawnKnifeSkill157");
    set({203, 250, 303}, Knife203, "SpawnRecipe203");
    set({204, 251, 304}, Knife204, "SpawnRecipe204");
    set({703}, Knife204, "SpawnRecipe703");
    set({65}, Id65, "SpawnCircle65");
    set({706}, Id706, "SpawnCircle706");
    set({159, 243, 376}, Circle159, "SpawnCircle159");
    set({435}, Id435, "SpawnKnifeSkill435");
    set({637}, Id637, "SpawnCircle637");
    set({205, 256, 257}, Blow205, "SpawnRotateBlow205");
}
