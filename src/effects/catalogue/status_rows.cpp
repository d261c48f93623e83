// The recipes of the trap, bubble, petal, light and status ids. P is the
// request position, S the first float of its scale, A and B its free
// parameters, V its third vector. The set trap (278), the ground fires (282,
// 283, already burning and unregistered), the flower light (402) and the
// yin-yang (702) come back to the caller.
#include <cmath>

#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/maker_parts.h"
#include "effects/skills/rotate_hits.h"
#include "effects/status/petals.h"
#include "effects/status/set_trap.h"
#include "effects/status/status_lights.h"
#include "effects/status/status_recipes.h"

namespace {

namespace status_rows {

using efEffect::ScaleOf;

CEffect* Id5(const EffectRequest& r) {
    efEffect::SpawnCombo5(r.position, r.variant, ScaleOf(r));
    return nullptr;
}
CEffect* Id13(const EffectRequest& r) {
    using recipe_t = void (*)(const float*, float, float);
    // Entries stand in id order, because the id minus 13 is the index: 13 picks the first, 16 the
    // last. All four builders must keep this one signature to fit the table.
    static constexpr recipe_t recipes[] = {efEffect::SpawnRecipe13, efEffect::SpawnRecipe14, efEffect::SpawnRecipe15,
                                           efEffect::SpawnRecipe16};
    // Valid for ids 13 to 16 only, which are the ids FillStatusRows gives this handler.
    recipes[r.id - 13](r.position, ScaleOf(r), r.param_a);
    return nullptr;
}
CEffect* Id17(const EffectRequest& r) {
    efEffect::SpawnRecipe17(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id20(const EffectRequest& r) {
    (void)efEffect::SpawnHealing20(r.position, ScaleOf(r), r.param_a);
    return nullptr;
}
CEffect* Id23(const EffectRequest& r) {
    (void)efEffect::SpawnAreaHealing(r.position, ScaleOf(r), r.param_a);
    return nullptr;
}
// Also serves id 600, with no difference between the two.
CEffect* Id24(const EffectRequest& r) {
    (void)efEffect::SpawnHealing24(r.position, ScaleOf(r), r.param_a);
    return nullptr;
}
CEffect* Id390(const EffectRequest& r) {
    (void)efEffect::SpawnHealing390(r.position, ScaleOf(r), r.param_a);
    return nullptr;
}

// The leaf showers the heals of 392 and 393 add: "leaf00" petals of 0.5
// falling for about 3 s, one shower 0.2 s after the other.
void LeafShowers(const EffectRequest& r, std::int32_t showers, float lift, float reach) {
    const float s = ScaleOf(r);
    // The emitter is raised by a share of A: at A = 2 it hangs 2 above P for id 392 and 1.4 above
    // it for 393. P's own height goes to the petals separately below.
    const float emitter[3] = {r.position[0], r.position[1] + lift * r.param_a, r.position[2]};
    // The count is per shower and is truncated: S = 2.5 gives 32 petals for id 392 (32.5) and 22
    // for 393 (22.5). A large scale meets the cap, so S = 30 for id 392 asks for 390 and gets 256
    // in each of its two showers. A negative product gives 0.
    const std::int32_t petals = efEffect::RequestCount(r.id, reach * s * 10);
    for (std::int32_t i = 0; i < showers; ++i)
        (void)new efEffect::CSakura(u"leaf00", emitter, 0xD2FFFFFFu, 1.4f * reach * s, petals, r.position[1], 3.0,
                                    0.2 * i, 0.5f);
}
CEffect* Id392(const EffectRequest& r) {
    (void)efEffect::SpawnHealing20(r.position, ScaleOf(r), r.param_a);
    // Two showers, at 0 and 0.2 s, from the full height A.
    LeafShowers(r, 2, 1.0f, 1.3f);
    return nullptr;
}
CEffect* Id393(const EffectRequest& r) {
    (void)efEffect::SpawnAreaHealing(r.position, ScaleOf(r), r.param_a);
    // Three showers, the last at 0.4 s, from a lower emitter and with a smaller reach than id 392.
    LeafShowers(r, 3, 0.7f, 0.9f);
    return nullptr;
}

// A rotating hit of S with eight blue bursts of half the scale on a square
// of 5 around P.
CEffect* Id84(const EffectRequest& r) {
    const float s = ScaleOf(r);
    (void)new efEffect::CRotateHit(r.position, 0xC86464C8u, 0.3, s);
    // The four corners and four edge midpoints of the square; the centre is left out because the
    // rotating hit stands there. These offsets do not grow with S, so a larger scale makes bigger
    // bursts at the same spacing.
    static constexpr float corners[8][2] = {{5, 5}, {5, 0}, {5, -5}, {-5, 5}, {-5, 0}, {-5, -5}, {0, 5}, {0, -5}};
    for (const auto& c : corners) {
        // The bursts are raised by a quarter of S: at S = 4 they stand 1 above P with a scale of
        // 2.
        const float at[3] = {r.position[0] + c[0], r.position[1] + 0.25f * s, r.position[2] + c[1]};
        // Unit() is called anew for each burst, and its result is scaled by a full turn in
        // radians.
        efEffect::SpawnRecipe13(at, 0.5f * s, efEffect::parts::Unit() * float(efEffect::parts::two_pi_f));
    }
    for (const char16_t* name : {u"ef810", u"ef061", u"ef014"}) efEffect::parts::Cue(name);
    return nullptr;
}
CEffect* Id589(const EffectRequest& r) {
    const float s = ScaleOf(r);
    // Id 589 uses the builder of id 15 and 590 that of id 16, but with 0 as the last argument
    // where Id13 passes A. The down hit at half of S is common to both.
    if (r.id == 589)
        efEffect::SpawnRecipe15(r.position, s, 0);
    else
        efEffect::SpawnRecipe16(r.position, s, 0);
    (void)new efEffect::CDownHitEx(r.position, 0.5f * s);
    return nullptr;
}

CEffect* Id278(const EffectRequest& r) { return new efEffect::CSetTrap(r.position, ScaleOf(r)); }
CEffect* Id279(const EffectRequest& r) {
    efEffect::SpawnTrapWeb279(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id280(const EffectRequest& r) {
    // One ring for each 0.1 of A. The quotient goes back to float before it is truncated, which
    // absorbs the error of the division: A = 0.7 is stored slightly low and gives 6.9999999 in
    // double, which would truncate to 6, but it rounds to 7 as a float. A = 30 asks for 300 rings
    // and gets 256.
    const std::int32_t rings = efEffect::RequestCount(280, float(double(r.param_a) / 0.1));
    efEffect::SpawnBall280(r.position, ScaleOf(r), rings);
    return nullptr;
}
// The fire comes back already burning, with puffs of every age.
CEffect* Id282(const EffectRequest& r) {
    const float s = ScaleOf(r);
    const bool bright = r.id == 282;
    // The third argument follows a different rule for each id: at S = 1 it is 4 for id 282 and 27
    // for 283, where the constant 15 keeps it large even at small scales.
    auto* fire = new efEffect::CGroundFire(r.position, s, bright ? 4 * s : 12 * s + 15,
                                           bright ? 0xA0C85032u : 0xA0A0A0A0u, bright ? 1 : 0);
    // Both pairs keep the ratio of 60 to 1 (36 to 0.6, 180 to 3.0), so change the two numbers of a
    // pair together.
    PreRunEffect(*fire, bright ? 36 : 180, bright ? 0.6f : 3.0f);
    return fire;
}
CEffect* Id284(const EffectRequest& r) {
    (void)efEffect::SpawnBubble(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id287(const EffectRequest& r) {
    efEffect::SpawnBubbleBurst287(r);
    return nullptr;
}

// Serves 554 and 609; the last argument is true for 609 alone.
CEffect* Id554(const EffectRequest& r) {
    efEffect::SpawnQuennaSkill7(r.position, r.orientation[0], ScaleOf(r), r.id == 609);
    return nullptr;
}
CEffect* Id697(const EffectRequest& r) {
    struct shower_t {
        const char16_t* texture;
        float size;
        std::uint32_t colour;
    };
    // Indexed by the id minus 697, so 697 takes the first entry and 698 the second. Another id on
    // this handler needs its own entry here, in id order.
    static constexpr shower_t showers[] = {{u"sakura", 0.5f, 0xD2FFFFFFu}, {u"maple", 0.8f, 0xE1FFFFFFu}};
    const shower_t& w = showers[r.id - 697];
    (void)efEffect::SpawnSakuraShower(w.texture, w.size, w.colour, r.position, ScaleOf(r), r.param_a, r.param_b);
    return nullptr;
}
CEffect* Id699(const EffectRequest& r) {
    // Both builders take the same values, B included; the id only picks the builder.
    if (r.id == 699)
        (void)efEffect::SpawnSakura699(r.position, ScaleOf(r), r.param_a, r.param_b);
    else
        (void)efEffect::SpawnSakura700(r.position, ScaleOf(r), r.param_a, r.param_b);
    return nullptr;
}

CEffect* Id402(const EffectRequest& r) { return new efEffect::CFlowerLight(r.position, ScaleOf(r)); }
// Passes the whole orientation, where Id554 takes just its first float.
CEffect* Id702(const EffectRequest& r) { return new efEffect::CYinyang(r.position, r.orientation, ScaleOf(r)); }

}  // namespace status_rows

}  // namespace

// Id13 and Id697 use the id as an array index, so they may be set only for 13 to 16 and for 697
// and 698. Id589, Id282 and Id699 test for one id and treat any other as the second of their pair.
void FillStatusRows(EffectRecipeTable& table) {
    namespace rows = status_rows;
    const EffectRowSetter set(table);
    set(5, rows::Id5, "SpawnCombo5");
    set(13, rows::Id13, "SpawnRecipe13");
    set(14, rows::Id13, "SpawnRecipe14");
    set(15, rows::Id13, "SpawnRecipe15");
    set(16, rows::Id13, "SpawnRecipe16");
    set(17, rows::Id17, "SpawnRecipe17");
    set(20, rows::Id20, "SpawnHealing20");
    set(23, rows::Id23, "SpawnAreaHealing");
    set(24, rows::Id24, "SpawnHealing24");
    set(600, rows::Id24, "SpawnHealing24");
    set(390, rows::Id390, "SpawnHealing390");
    set(392, rows::Id392, "SpawnHealing20");
    set(393, rows::Id393, "SpawnAreaHealing");
    set(84, rows::Id84, "CRotateHit");
    set(589, rows::Id589, "CDownHitEx");
    set(590, rows::Id589, "CDownHitEx");
    set(278, rows::Id278, "CSetTrap");
    set(279, rows::Id279, "SpawnTrapWeb279");
    set(280, rows::Id280, "SpawnBall280");
    set(282, rows::Id282, "CGroundFire");
    set(283, rows::Id282, "CGroundFire");
    set(284, rows::Id284, "SpawnBubble");
    set(287, rows::Id287, "SpawnBubbleBurst287");
    set(554, rows::Id554, "SpawnQuennaSkill7");
    set(609, rows::Id554, "SpawnQuennaSkill7");
    set(697, rows::Id697, "CSakura");
    set(698, rows::Id697, "CSakura");
    set(699, rows::Id699, "SpawnSakura699");
    set(700, rows::Id699, "SpawnSakura700");
    set(402, rows::Id402, "CFlowerLight");
    set(702, rows::Id702, "CYinyang");
}
