// The recipes of the dark magic, fatal hit, crush diamond, ice cluster,
// thunder grid, fire and smoke screen ids. P is the request position, S
// the first float of its scale, A and B its free parameters.
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/lightning.h"
#include "effects/engine/maker_parts.h"
#include "effects/skills/upper_storm.h"
#include "effects/status/dark_magic.h"
#include "effects/status/ice_thunder_fire.h"
#include "olib/log_stream.h"

namespace {

namespace dark_ice_rows {

using efEffect::ScaleOf;
using efEffect::parts::Cues;

// Set by the first clamp in GridRadius and cleared only by ForgetGridRadiusClampLog. It is a plain
// bool without a lock, which relies on recipes running on the main thread.
bool grid_clamp_logged = false;

// Serves 345, 346, 347 and 459; the last branch takes both 346 and 459, which therefore look the
// same. The size is 2.5 S, so S 2 gives 5.
CEffect* DarkMagic(const EffectRequest& r) {
    const float s = 2.5f * ScaleOf(r);
    if (r.id == 345)
        (void)new efEffect::CDarkMagic(r.position, 0, 0, 0, 1.0, s);
    else if (r.id == 347)
        (void)new efEffect::CDarkMagic(r.position, 1, 20, 1, 1.0, s);
    else
        (void)new efEffect::CDarkMagic(r.position, 1, 16, 0, 1.0, s);
    return nullptr;
}
CEffect* Id659(const EffectRequest& r) {
    efEffect::SpawnCircle659(r.position, ScaleOf(r));
    return nullptr;
}
// Id 330 ends after the hit itself. Id 394 uses another colour and adds the thunder ball and the
// two sounds that id 36 also makes; the ball's size starts from 7, so S 10 gives 18.
CEffect* FatalHit(const EffectRequest& r) {
    const float s = ScaleOf(r);
    if (r.id == 330) {
        efEffect::SpawnFatalHit(r.position, s, 0xC8C83232u);
        return nullptr;
    }
    efEffect::SpawnFatalHit(r.position, s, 0xC8969632u);
    (void)MakeThunderBall(1, 0.5, r.position, 1.1f * s + 7, 0.7f);
    Cues({u"ef153", u"ef098"});
    return nullptr;
}
CEffect* Id55(const EffectRequest& r) {
    efEffect::SpawnRotateHit55(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id410(const EffectRequest& r) {
    efEffect::SpawnCrush410(r.position, ScaleOf(r), 0);
    Cues({u"ef073", u"ef810", u"ef803", u"ef806"});
    return nullptr;
}
CEffect* Id411(const EffectRequest& r) {
    efEffect::SpawnCrush411(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id56(const EffectRequest& r) {
    efEffect::SpawnCrush56(r.position, ScaleOf(r));
    return nullptr;
}

// Reads only P: the sizes are constants, so the request's scale changes nothing here or in Id414.
CEffect* Id48(const EffectRequest& r) {
    (void)efEffect::SpawnIce48(r.position, 0.6f, 0.9f, 0, 1, 4, 0);
    return nullptr;
}
// The centre cluster and eight small ones on a circle of 10.
CEffect* Id414(const EffectRequest& r) {
    (void)efEffect::SpawnIce48(r.position, 0.6f, 0.9f, 0, 1, 4, 0);
    // Steps of pi/4 from 0 to 7 pi/4 close the circle without putting a second cluster on the
    // first. Each small one takes 0.3 where the centre takes 0.6.
    for (int i = 0; i < 8; ++i) {
        float at[3];
        efEffect::parts::AtAngle(r.position, i * efEffect::parts::pi_f / 4, 10, at);
        (void)efEffect::SpawnIce48(at, 0.3f, 0.9f, 0, 1, 4, 0);
    }
    Cues({u"ef806", u"ef803"});
    Cues({u"ef095", u"ef376", u"ef806", u"ef803"}, 0.8);
    return nullptr;
}
CEffect* Id50(const EffectRequest& r) {
    efEffect::SpawnRecipe50(r.position, 1.0f, 0);
    return nullptr;
}
// Id 413 is id 412 with 4 in place of 2 in the volt call, and two further sounds.
CEffect* Id412(const EffectRequest& r) {
    efEffect::SpawnLightningVolt412(r.position, r.id == 412 ? 2 : 4, 1.6f, 1, 1, 0.5f, 5, 0, 0);
    Cues({u"ef153", u"ef931"});
    if (r.id == 413) {
        (void)PlayEffectSound(u"ef930b", 95, 0);
        Cues({u"ef803"});
    }
    return nullptr;
}
// Ids 52 and 54 read the grid radius from A (truncated; below 1 no cell)
// and take 6 for larger ones, the largest radius the ground flash has an
// alpha for; the first clamp is logged.
std::int32_t GridRadius(const EffectRequest& r) {
    const std::int32_t n = efEffect::WholeOf(r.param_a);
    // Values up to the maximum pass through unchanged, zero and negative ones included; there is
    // no lower clamp.
    if (n <= efEffect::lightning_grid_radius_max) return n;
    // The flag silences only the log line. Later requests above the maximum are still clamped,
    // without a message.
    if (!grid_clamp_logged) {
        grid_clamp_logged = true;
        DebugPrintf("SpawnEffectById: id %d grid radius %d clamped at %d", r.id, n,
                    efEffect::lightning_grid_radius_max);
    }
    return efEffect::lightning_grid_radius_max;
}
CEffect* Thunder(const EffectRequest& r) {
    // Comparing with 52 is enough to tell the two recipes apart because only 51 to 54 are routed
    // here. Both functions need the same signature for this choice to compile.
    const auto recipe = r.id <= 52 ? efEffect::SpawnRecipe51 : efEffect::SpawnRecipe53;
    // The odd ids are fixed: radius 3, size 1.6 for 51 or 2.0 for 53, last argument 1. They ignore
    // A, B and S and never reach the clamp. The even ids take all three from the request, and a
    // nonzero B turns the last argument on.
    if (r.id == 51 || r.id == 53)
        recipe(r.position, 3, r.id == 51 ? 1.6f : 2.0f, 1);
    else
        recipe(r.position, GridRadius(r), ScaleOf(r), r.param_b != 0);
    return nullptr;
}

// The final branch is id 710, the only one that reads S; another id routed here would also land in
// it.
CEffect* Fire(const EffectRequest& r) {
    if (r.id == 46)
        efEffect::SpawnFire46(r.position);
    else if (r.id == 47) {
        // Id 47 is the fire of id 46 with a fire storm of fixed size 1.6 on the same spot.
        efEffect::SpawnFire46(r.position);
        new efEffect::CFireStorm(r.position, false, 1.6f);
    }
    else if (r.id == 711)
        efEffect::SpawnFire711(r.position);
    else
        efEffect::SpawnFire710(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id4(const EffectRequest& r) {
    (void)efEffect::SpawnSmokeBall(r.position);
    return nullptr;
}
CEffect* Id718(const EffectRequest& r) {
    efEffect::SpawnCrush718(r.position);
    return nullptr;
}

}  // namespace dark_ice_rows

}  // namespace

// Only the log flag is reset; the radius limit stays in force.
void ForgetGridRadiusClampLog() { dark_ice_rows::grid_clamp_logged = false; }

void FillDarkIceRows(EffectRecipeTable& table) {
    namespace rows = dark_ice_rows;
    // Several handlers test r.id, so adding an id to a list also means checking which branch it
    // falls into. One handler can stand under several names, since the name belongs to the row:
    // Thunder appears as SpawnRecipe51 and SpawnRecipe53.
    const EffectRowSetter set(table);
    set({345, 346, 347, 459}, rows::DarkMagic, "CDarkMagic");
    set(659, rows::Id659, "SpawnCircle659");
    set(330, rows::FatalHit, "SpawnFatalHit");
    set(394, rows::FatalHit, "SpawnFatalHit");
    set({55, 381}, rows::Id55, "SpawnRotateHit55");
    set(410, rows::Id410, "SpawnCrush410");
    set(411, rows::Id411, "SpawnCrush411");
    set({56, 380}, rows::Id56, "SpawnCrush56");
    set(48, rows::Id48, "SpawnIce48");
    set(414, rows::Id414, "SpawnIce48");
    set(50, rows::Id50, "SpawnRecipe50");
    set({412, 413}, rows::Id412, "SpawnLightningVolt412");
    set({51, 52}, rows::Thunder, "SpawnRecipe51");
    set({53, 54}, rows::Thunder, "SpawnRecipe53");
    set({46, 47}, rows::Fire, "SpawnFire46");
    set(711, rows::Fire, "SpawnFire711");
    set(710, rows::Fire, "SpawnFire710");
    set(4, rows::Id4, "SpawnSmokeBall");
    set(718, rows::Id718, "SpawnCrush718");
}
