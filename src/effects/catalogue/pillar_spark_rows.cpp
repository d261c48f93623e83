// The recipes of the pillar-of-light and spark burst ids. P is the request
// position, S the first float of its scale; where a row takes an angle and
// a side, the angle is the request's first extra float and the side the
// first float of its orientation. Only id 144 returns an effect: its flare
// burst, unregistered.
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/catalogue/request_values.h"
#include "effects/catalogue/skill_entries.h"
#include "effects/engine/maker_parts.h"
#include "effects/skills/bubble_blood.h"
#include "effects/skills/knife_skill.h"
#include "effects/skills/pillar_sparks.h"
#include "effects/skills/upper_hits.h"
#include "effects/spells/held_sprites.h"

namespace pillar_spark_rows {

using efEffect::ScaleOf;
using efEffect::spark_no_angle;

float DefaultSix(const EffectRequest& r) { return ScaleOf(r) == 0 ? 6.0f : ScaleOf(r); }

// The spark burst of 144, the white starburst and a thrust along (X, 0,
// 0); the flare burst of 0.6 s on the request's start time, handed back.
CEffect* Id144(const EffectRequest& r) {
    const float s = ScaleOf(r), x = r.orientation[0];
    efEffect::SpawnSpark144(r.position, 1, s, 1.5707964f * x, 1.0f, 1.4f, 1.5f * s, 0, 0);
    efEffect::SpawnRecipe137(r);
    const float along[3] = {x, 0, 0};
    new efEffect::CHitThrust2(r.position, along, 0.5f * s, 0);
    return new efEffect::CFlareBurst(r.position, 0.6, r.start_time, x, s);
}

CEffect* Id196(const EffectRequest& r) {
    new efEffect::CPeradiSkill7(r.position, 1, 0, ScaleOf(r));
    return nullptr;
}

// An orange pillar of 1.75 S that starts after the first extra float.
CEffect* Id344(const EffectRequest& r) {
    const double d = r.param_a;
    auto* pillar = new efEffect::CPeradiSkill7(r.position, 0, d, 1.75f * ScaleOf(r));
    pillar->time = -d;
    return nullptr;
}

// Seven blue pillars on a circle of 15 and one in the middle, all after 1 s.
CEffect* Id463(const EffectRequest& r) {
    const float s = ScaleOf(r);
    for (int i = 0; i <= 7; ++i) {
        float at[3] = {r.position[0], r.position[1], r.position[2]};
        if (i < 7) efEffect::parts::AtAngle(r.position, efEffect::parts::two_pi_f * i / 7, 15, at);
        auto* pillar = new efEffect::CPeradiSkill7(at, 1, 1.0, s);
        pillar->time = -1.0;
    }
    efEffect::parts::Cue(u"ef077");
    efEffect::parts::Cues({u"ef146b", u"ef930b"}, 1.0);
    return nullptr;
}

// Five orange pillars round the point after 0.2 s and a wider one in it.
CEffect* Id613(const EffectRequest& r) {
    const float s = DefaultSix(r);
    efEffect::PillarCircleFlashes(r.position, 3 * s, 0x64C86432u, 6 * s, 0, 0.08);
    for (int i = 0; i < 5; ++i) {
        float at[3];
        efEffect::parts::AtAngle(r.position, efEffect::parts::two_pi_f * i / 5, s, at);
        new efEffect::CPeradiSkill7(at, 0, 0.2, s);
    }
    new efEffect::CPeradiSkill7(r.position, 0, 0, 1.5f * s);
    return nullptr;
}

CEffect* Id546(const EffectRequest& r) {
    efEffect::PillarCircleFlashes(r.position, 18, 0x646464C8u, 36, 0, 0.08);
    new efEffect::CHoumeizan(r.position, 6);
    return nullptr;
}

CEffect* Id612(const EffectRequest& r) {
    new efEffect::CHoumeizan(r.position, DefaultSix(r));
    return nullptr;
}

CEffect* Id252(const EffectRequest& r) {
    efEffect::SpawnSpark144(r.position, 0, ScaleOf(r), 162, 0, 1.0f, 0, 0, 0);
    return nullptr;
}

CEffect* Id434(const EffectRequest& r) {
    efEffect::SpawnSpark144(r.position, 0, ScaleOf(r), 180, 0, 3.0f, 0, 1, 1);
    return nullptr;
}

CEffect* Recipe199(const EffectRequest& r) {
    efEffect::SpawnRecipe199(r.position, ScaleOf(r), r.param_a, r.orientation[0]);
    return nullptr;
}

CEffect* Recipe200(const EffectRequest& r) {
    efEffect::SpawnRecipe200(r.position, ScaleOf(r), r.param_a, r.orientation[0]);
    return nullptr;
}

CEffect* Recipe201(const EffectRequest& r) {
    efEffect::SpawnRecipe201(r.position, ScaleOf(r), r.param_a, r.orientation[0]);
    return nullptr;
}

// Ids 248 and 268 to 270: recipe 201 at 180 degrees.
CEffect* Recipe201Down(const EffectRequest& r) {
    efEffect::SpawnRecipe201(r.position, ScaleOf(r), 180, 0);
    return nullptr;
}

// Ids 308 to 310: plain, with cues and ice, stretched with rings and ice.
CEffect* Spark308(const EffectRequest& r) {
    const float s = ScaleOf(r), angle = r.param_a, side = r.orientation[0];
    if (r.id == 308) efEffect::SpawnSpark308(r.position, 0, s, angle, side, 1.0f, 0, 0);
    if (r.id == 309) efEffect::SpawnSpark308(r.position, 1, s, angle, side, 1.4f, 1.5f * s, 0);
    if (r.id == 310) efEffect::SpawnSpark308(r.position, 1, s, angle, side, 3.0f, 2 * s, 1);
    return nullptr;
}

// Ids 321 to 323 along the angle; 468, 591 and 592 (green) without one.
CEffect* Spark321(const EffectRequest& r) {
    const float s = ScaleOf(r), angle = r.param_a, side = r.orientation[0];
    switch (r.id) {
        case 321: efEffect::SpawnSpark321(r.position, 0, s, angle, side, 1.0f, 0, 0, 4, 0); break;
        case 322: efEffect::SpawnSpark321(r.position, 1, s, angle, side, 1.4f, 1.5f * s, 0, 4, 0); break;
        case 323: efEffect::SpawnSpark321(r.position, 1, s, angle, side, 3.0f, 2 * s, 1, 4, 0); break;
        case 468:
            efEffect::SpawnSpark321(r.position, 1, s, spark_no_angle, spark_no_angle, 3.0f, 2 * s, 1, 4, 0);
            break;
        default:
            efEffect::SpawnSpark321(r.position, 1, s, spark_no_angle, spark_no_angle, 3.0f, 0, 1,
                                    r.id == 592 ? 3 : 4, 0);
    }
    return nullptr;
}

// Ids 656 to 658: a slash ring and the follow-up of one spark member.
CEffect* FollowUp(const EffectRequest& r) {
    const float s = ScaleOf(r);
    const std::uint32_t colour = r.id == 656 ? 0xC8C83232u : r.id == 657 ? 0xC85A5AE6u : 0xC8FFD700u;
    efEffect::SpawnSlashRing12(r.position, colour, 0.1f, 0.7f * s, 1.0, 0);
    if (r.id == 656) efEffect::SpawnRecipe656(r.position, 0xC8DC4669u, s, 0, 1.5f * s, 0.1);
    if (r.id == 657) {
        efEffect::SpawnIce657(r.position, s, 0);
        efEffect::SpawnIce657(r.position, s, 0.1);
    }
    if (r.id == 658) efEffect::SpawnLightningRun658(r.position, 0, s, 0.1, 0.1);
    return nullptr;
}

CEffect* Id712(const EffectRequest& r) {
    efEffect::SpawnRecipe712(r.position, ScaleOf(r));
    return nullptr;
}

// The crossed knives with a grey flash and a dark charge-up drawn inward.
CEffect* Id398(const EffectRequest& r) {
    const float s = ScaleOf(r);
    efEffect::SpawnCircle159(r.position, s);
    (void)efEffect::SpawnSpreadSpriteSqrt(u"circle_04", r.position, 0.4, 4 * s, 0xA0F0F0F0u, 6);
    new efEffect::CConcentrate(8 * s, 0.2f, r.position, 0xA0000000u, 2, 0.15, 0.005);
    return nullptr;
}

}  // namespace pillar_spark_rows

void FillPillarSparkRows(EffectRecipeTable& table) {
    using namespace pillar_spark_rows;
    const EffectRowSetter set(table);
    set({144}, Id144, "SpawnSpark144");
    set({196}, Id196, "CPeradiSkill7");
    set({344}, Id344, "CPeradiSkill7");
    set({463}, Id463, "CPeradiSkill7");
    set({613}, Id613, "CPeradiSkill7");
    set({546}, Id546, "CHoumeizan");
    set({612}, Id612, "CHoumeizan");
    set({252}, Id252, "SpawnSpark144");
    set({434}, Id434, "SpawnSpark144");
    set({199, 305}, Recipe199, "SpawnRecipe199");
    set({200, 306}, Recipe200, "SpawnRecipe200");
    set({201, 307}, Recipe201, "SpawnRecipe201");
    set({248, 268, 269, 270}, Recipe201Down, "SpawnRecipe201");
    set({308, 309, 310}, Spark308, "SpawnSpark308");
    set({321, 322, 323, 468, 591, 592}, Spark321, "SpawnSpark321");
    set({656}, FollowUp, "SpawnRecipe656");
    set({657}, FollowUp, "SpawnIce657");
    set({658}, FollowUp, "SpawnLightningRun658");
    set({712}, Id712, "SpawnRecipe712");
    set({398}, Id398, "SpawnCircle159");
}
