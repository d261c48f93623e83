// The recipes of the hit, cut, blood, status, skill-mark, number and
// thunder-ball ids. P is the request position, S the first float of its
// scale, A and B its free parameters, V its variant.
#include <algorithm>
#include <bit>
#include <cmath>

#include "effects/blocks/hit_recipes.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/blocks/status_marks.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/lightning.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/sound_cues.h"
#include "effects/spells/popup.h"
#include "olib/random.h"

namespace {

using namespace efEffect;
using parts::Cue;



// Ids 12 and 161 both come here and get the same effect.
CEffect* Id12(const EffectRequest& r) {
    SpawnRecipe12(r.position, ScaleOf(r));
    return nullptr;
}

// Also serves 163, which gets the recipe without the rings.
CEffect* Id18(const EffectRequest& r) {
    SpawnRecipe18(r.position, ScaleOf(r));
    if (r.id == 18) SpawnCircleRings(r.position, 0xF0C85032u, ScaleOf(r), 2, 1, 0);
    return nullptr;
}

// The ball's size grows from a base of 7, so S 0 still gives 7 and S 10 gives 18.
CEffect* Id36(const EffectRequest& r) {
    (void)MakeThunderBall(1, 0.5, r.position, 1.1f * ScaleOf(r) + 7, 0.7f);
    Cue(u"ef153");
    Cue(u"ef098");
    return nullptr;
}

// A flash at P, then n - 1 more scattered around it, 0.05 s apart.
CEffect* Id154(const EffectRequest& r) {
    // The recipe takes a whole request, so the fixed parameters and shifted positions travel in a
    // copy. The original keeps A and P, which the count and the scatter below still need.
    EffectRequest copy = r;
    copy.param_a = 90;
    copy.param_b = 3;
    SpawnRecipe154(copy, 0);
    Cue(u"sb024");
    // Must read A from r: the copy's A is already 90.
    const std::int32_t n = RequestCount(r.id, r.param_a);
    const float s = ScaleOf(r);
    // Starts at 1 because the flash at P is already made; a count of 1 or less adds nothing.
    for (std::int32_t k = 1; k < n; ++k) {
        // The scatter is twice as tall as it is wide: S 10 gives up to 5 either way in x and 10 in
        // y. Offsets are taken from P and not from the previous flash, so the group does not
        // wander off.
        const float u = RandomFloat(-0.5f, 0.5f);
        const float v = RandomFloat(-1, 1);
        copy.position[0] = r.position[0] + s * u;
        copy.position[1] = r.position[1] + s * v;
        copy.position[2] = r.position[2];
        // Flash and sound get the same delay to stay together: k 3 gives 0.15 s.
        SpawnRecipe154(copy, 0.05 * k);
        Cue(u"sb024", 0.05 * k);
    }
    return nullptr;
}

CEffect* Id160(const EffectRequest& r) {
    SpawnRecipe160(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id162(const EffectRequest& r) {
    SpawnRecipe162(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id166(const EffectRequest& r) {
    SpawnRecipe166(r.position, ScaleOf(r), r.param_a);
    return nullptr;
}
CEffect* Id170(const EffectRequest& r) {
    SpawnRecipe170(r.position, ScaleOf(r), r.param_a);
    return nullptr;
}
CEffect* Id173(const EffectRequest& r) {
    SpawnBlood173(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id174(const EffectRequest& r) {
    SpawnBlood174(r.position, ScaleOf(r));
    return nullptr;
}
// Shared by 290 and 294. The recipe receives the request itself, so it can still see which id was
// asked for.
CEffect* Id290(const EffectRequest& r) {
    SpawnRecipe290(r);
    return nullptr;
}
CEffect* Id291(const EffectRequest& r) {
    SpawnRecipe291(r);
    return nullptr;
}

// The hit angle of ids 292 and 293: A, plus 360 when negative, mirrored
// when the orientation's first float is negative; in radians.
float HitAngle(const EffectRequest& r) {
    // A of -30 becomes 330, and mirrored it becomes 30, about 0.52 radians. Only one turn is
    // added, so -400 ends at -40, and a mirrored 0 gives 360.
    float h = r.param_a;
    if (h < 0) h += 360;
    if (r.orientation[0] < 0) h = 360 - h;
    return h * 0.0174533f;
}

CEffect* Id292(const EffectRequest& r) {
    std::uint32_t c1, c2, c3, c4;
    // B chooses the set of four colours. The fourth is used only by id 293, for its slash sparks.
    PickHitColors292(WholeOf(r.param_b), &c1, &c2, &c3, &c4);
    const float s = ScaleOf(r);
    SpawnHitSpark(r.position, c1, s, HitAngle(r), c2, 1.2f, 1, 0);
    SpawnBallSparks(r.position, c3, 0.15f, 1.1f * s, 8, 0.6, 0);
    if (r.id == 293) SpawnSlashSparks(r.position, c4, 1.2f * s, 12, 0.5f, 0.8, 0);
    Cue(r.id == 293 ? u"sb021" : u"sb020");
    return nullptr;
}

CEffect* Id295(const EffectRequest& r) {
    // A, cut to a whole number, picks the spray colour and both glow values, so the three always
    // belong to the same kind.
    const std::int32_t n = WholeOf(r.param_a);
    const std::uint32_t spray = PickSprayColor(n);
    const float s = ScaleOf(r);
    SpawnBallSpray295(r.position, spray, s, PickSprayGlow1(n), PickSprayGlow2(n));
    // Id 296 is the larger form: a slash hit of 1.2 S, another sound and two rings.
    const bool ringed = r.id == 296;
    SpawnSlashHit(r.position, spray, ringed ? 1.2f * s : s, 12, 1, 1, 0);
    Cue(ringed ? u"sb006" : u"sb005");
    if (ringed)
        for (int i = 0; i < 2; ++i) {
            // Halves the top byte and keeps the other three: C8 becomes 64 in hex, and an odd FF
            // rounds down to 7F.
            const std::uint32_t half = (spray & 0x00FFFFFFu) | ((spray >> 24) / 2) << 24;
            CBillboard* ring = SpawnSpreadSpriteSqrt(u"circle_11", r.position, 0.4, 1.5f * s, half, 5);
            // The second ring's clock starts at -0.05, so it trails the first by that much. The
            // maker's result is checked before it is touched.
            if (ring) ring->time = -0.05 * i;
        }
    return nullptr;
}

// Ids 297 to 302: ball sparks and a ring pair, with a ball hit from 298 on
// and slash sparks for 299 and 302.
CEffect* Id297(const EffectRequest& r) {
    std::uint32_t c1, c2, c3, c4;
    // 300 to 302 repeat the pattern of 297 to 299 with another colour picker and a ring pair of S
    // instead of 0.8 S.
    const bool wide = r.id >= 300;
    (wide ? PickHitColors300 : PickHitColors297)(WholeOf(r.param_a), &c1, &c2, &c3, &c4);
    const float s = ScaleOf(r);
    // Id 300 has a ball hit of half size, S 4 giving 2; the other ids from 298 on use the full S.
    if (r.id != 297) SpawnBallHit(r.position, c3, r.id == 300 ? 0.5f * s : s, 0);
    SpawnBallSparks(r.position, c1, 0.15f, 1.1f * s, 8, 0.6, 0);
    const bool slashed = r.id == 299 || r.id == 302;
    if (slashed) SpawnSlashSparks(r.position, c4, 1.2f * s, 12, 0.5f, 0.8, 0);
    SpawnCircleRingPair(r.position, c2, wide ? s : 0.8f * s, 0);
    // The sounds follow the parts: 297 and 300 play sb024 alone, 298 and 301 add sb023, and 299
    // and 302 play sb021 with sb023.
    Cue(slashed ? u"sb021" : u"sb024");
    if (r.id != 297 && r.id != 300) Cue(u"sb023");
    return nullptr;
}

CEffect* Id492(const EffectRequest& r) {
    using maker_t = void (*)(const float*, float);
    maker_t maker = nullptr;
    // The makers share one signature, so the switch only picks a pointer and the call is written
    // once. The default stands for id 500, and would also catch another id routed here.
    switch (r.id) {
        case 492: maker = SpawnBatStatus492; break;
        case 493: maker = SpawnBatStatus493; break;
        case 494: maker = SpawnBatStatus494; break;
        case 495: maker = SpawnBatStatus495; break;
        case 498: maker = SpawnBatStatus498; break;
        case 499: maker = SpawnBatStatus499; break;
        default: maker = SpawnBatStatus500; break;
    }
    maker(r.position, ScaleOf(r));
    return nullptr;
}

CEffect* Id496(const EffectRequest& r) {
    std::uint32_t smoke = 0xA03232C8u, bubble = 0x783232C8u;  // 502
    // In each pair the lower three bytes agree and only the top byte differs, A0 for the smoke and
    // 78 for the bubble; keep both in step when changing a colour.
    switch (r.id) {
        case 496: smoke = 0xA0643296u, bubble = 0x78643296u; break;
        case 497: smoke = 0xA0505050u, bubble = 0x78505050u; break;
        case 501: smoke = 0xA0C85032u, bubble = 0x78C85032u; break;
        default: break;
    }
    const float s = ScaleOf(r);
    // The two sizes are a third of S and S: S 9 gives 3 and 9.
    SpawnBatStatus(r.position, smoke, s / 3, s, bubble, 5);
    return nullptr;
}

CEffect* Id503(const EffectRequest& r) {
    static constexpr std::uint32_t colours[5][2] = {{0xA032C832u, 0x7832C832u},
                                                    {0xA0C86496u, 0x78C86496u},
                                                    {0xA0C86432u, 0x78C86432u},
                                                    {0x78FFFFFFu, 0x5AFFFFFFu},
                                                    {0xA0C83232u, 0x78C83232u}};
    // Both sizes are 0 here, unlike in Id496 and Id582; a single black smoke for all five colours
    // follows below.
    for (const auto& c : colours) SpawnBatStatus(r.position, c[0], 0, 0, c[1], 5);
    const float s = ScaleOf(r);
    // The smoke is made only for a positive S. With S 6 it sits 2 above P.
    if (s / 3 > 0) {
        const float above[3] = {r.position[0], r.position[1] + s / 3, r.position[2]};
        auto* smoke = new CSmoke(s / 3, 0, above, s, 0x78000000u, nullptr, 0.012);
        // Its clock starts 0.2 ahead.
        smoke->time = 0.2;
    }
    return nullptr;
}

CEffect* Id582(const EffectRequest& r) {
    const float s = ScaleOf(r);
    // Two layers of equal size at the same point, a black one and then one in the colour of id
    // 496.
    SpawnBatStatus(r.position, 0x78000000u, s / 3, s, 0x5A000000u, 2);
    SpawnBatStatus(r.position, 0x78643296u, s / 3, s, 0x5A643296u, 5);
    for (const char16_t* cue : {u"ef807z", u"ef063", u"ef064", u"ef098", u"ef103"}) Cue(cue);
    return nullptr;
}

CEffect* Id510(const EffectRequest& r) {
    // A small S is raised to 3 and the second size is four times the result: S 1 gives 3 and 12, S
    // 5 gives 5 and 20.
    const float size = std::max(3.0f, ScaleOf(r));
    // Only id 510 reads the variant. Id 511 has a fixed colour, another sound and 1.0 in place of
    // 1.2.
    const bool variant_coloured = r.id == 510;
    Cue(variant_coloured ? u"ef802" : u"ef107");
    new CSkill(size, 4 * size, r.position, variant_coloured ? SkillColorByVariant(r.variant) : 0x006464C8u,
               variant_coloured ? 1.2 : 1.0);
    return nullptr;
}

CEffect* Id512(const EffectRequest& r) {
    Cue(u"ef805");
    const float s = ScaleOf(r);
    // The two squares share a centre and carry opposite signs. The outer is 1.3 times as large and
    // has half the top byte, 28 against 50 in hex: S 10 gives 13 and 10.
    new CMagicSquare(1.3f * s, r.position, 0x286464C8u, -1, 1.0);
    new CMagicSquare(s, r.position, 0x506464C8u, 1, 1.0);
    return nullptr;
}

CEffect* Id596(const EffectRequest& r) {
    SpawnRecipe596(r.position, ScaleOf(r), r.param_a);
    // Id 597 adds slash sparks of 1.2 S, with 0.2 as the last argument where the other calls here
    // pass 0.
    if (r.id == 597) SpawnSlashSparks(r.position, 0xF0C85032u, 1.2f * ScaleOf(r), 12, 0.5f, 0.8, 0.2);
    return nullptr;
}

CEffect* Id683(const EffectRequest& r) {
    // 683 shows the miss style and 684 the level-up style, both passing on the start time of the
    // request.
    new CPopup(r.position, r.id == 683 ? CPopup::style_miss : CPopup::style_level_up, r.start_time);
    return nullptr;
}

// The number is A's 32 bits; B sets the emphasis when its word is not 0.
CEffect* Id685(const EffectRequest& r) {
    // Style 0 remains for 685 and 687, which have no case below.
    std::int32_t style = 0;
    switch (r.id) {
        case 686: case 690: style = 3; break;
        case 688: style = 1; break;
        case 689: style = 2; break;
        case 691: style = 4; break;
        default: break;
    }
    // The bits are reinterpreted, not converted: an integer 7 stored in A comes out as 7, while
    // WholeOf would read it as a tiny float and give 0. B is tested by its bits as well, so a
    // float of -0 counts as set although it equals 0.
    new CPopup(r.position, std::bit_cast<std::int32_t>(r.param_a), style,
               std::bit_cast<std::uint32_t>(r.param_b) != 0, r.start_time);
    return nullptr;
}

}  // namespace

void FillHitRows(EffectRecipeTable& table) {
    // No row gets a name here, so EffectRowName returns null for these ids. Many handlers branch
    // on r.id, so check those tests before moving an id to another list.
    const EffectRowSetter set(table);
    for (std::int32_t id : {12, 161}) set(id, Id12);
    for (std::int32_t id : {18, 163}) set(id, Id18);
    set(36, Id36);
    set(154, Id154);
    set(160, Id160);
    set(162, Id162);
    set(166, Id166);
    set(170, Id170);
    set(173, Id173);
    set(174, Id174);
    for (std::int32_t id : {290, 294}) set(id, Id290);
    set(291, Id291);
    for (std::int32_t id : {292, 293}) set(id, Id292);
    for (std::int32_t id : {295, 296}) set(id, Id295);
    // The range is inclusive and has to match the id tests in Id297, where 300 and above take the
    // second set of colours.
    for (std::int32_t id = 297; id <= 302; ++id) set(id, Id297);
    for (std::int32_t id : {492, 493, 494, 495, 498, 499, 500}) set(id, Id492);
    for (std::int32_t id : {496, 497, 501, 502}) set(id, Id496);
    set(503, Id503);
    set(582, Id582);
    for (std::int32_t id : {510, 511}) set(id, Id510);
    set(512, Id512);
    for (std::int32_t id : {596, 597}) set(id, Id596);
    for (std::int32_t id : {683, 684}) set(id, Id683);
    for (std::int32_t id = 685; id <= 691; ++id) set(id, Id685);
}
