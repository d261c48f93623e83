// The recipes of the galaxy ball, energy ball, magma, magic circle, world
// end, cure column and pentagram ids. P is the request position, S the
// first float of its scale, V its variant, A its first free parameter.
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/maker_parts.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/spread_rings.h"
#include "effects/spells/big_spells.h"
#include "effects/spells/capture.h"
#include "effects/spells/fire_spiral.h"
#include "effects/spells/galaxy_ball.h"
#include "effects/spells/trap.h"
#include "effects/spells/world_end.h"

namespace {

namespace late_spell_rows {

CEffect* Id415(const EffectRequest& r) {
    efEffect::SpawnMagic(r.position, efEffect::ScaleOf(r));
    return nullptr;
}

// Id 424: violet over 3 s; 648: golden over 2 s; 717: violet over 2 s.
CEffect* Id424(const EffectRequest& r) {
    const float s = efEffect::ScaleOf(r);
    // Id 717 has a maker of its own; the other two share one, whose second argument is 1 for 424
    // and 0 for 648.
    if (r.id == 717)
        efEffect::SpawnGalaxyBall717(r.position, s);
    else
        efEffect::SpawnGalaxyBall424(r.position, r.id == 424 ? 1 : 0, s, r.id == 424 ? 3.0 : 2.0);
    return nullptr;
}

// Returns the new ball to the caller, where most recipes here build their effects and return null.
// The variant is passed on as it is.
CEffect* Id666(const EffectRequest& r) {
    return new efEffect::CEnergyBall(r.position, efEffect::ScaleOf(r), r.variant);
}

CEffect* Id668(const EffectRequest& r) { return new efEffect::CMagma(r.position, efEffect::ScaleOf(r)); }

// Id 419 ends in white, 420 in black.
CEffect* Id419(const EffectRequest& r) {
    // The size is fixed at 1.5, as the request's scale is not read; only the two colours differ
    // between the ids.
    if (r.id == 419)
        new efEffect::CWorldEnd(r.position, 1.5f, 0xA0D2F0u, 0xFFFFFFu);
    else
        new efEffect::CWorldEnd(r.position, 1.5f, 0x141450u, 0x000000u);
    return nullptr;
}

CEffect* Id421(const EffectRequest& r) {
    efEffect::SpawnCureBadStatus421(r.position, efEffect::ScaleOf(r));
    return nullptr;
}

CEffect* Id423(const EffectRequest& r) {
    efEffect::SpawnUpper423(r.position, efEffect::ScaleOf(r));
    return nullptr;
}

// Ids 469 to 479: the trap's colour, sparkles and bands; the caller owns it.
CEffect* Id469(const EffectRequest& r) {
    struct trap_row_t {
        std::uint32_t color;
        std::uint8_t sparkles, bands;
    };
    // Indexed by the id less 469, so the rows follow the order of the ids. Rows 4 to 8 (ids 473 to
    // 477) have sparkles, and only the last row (479) has bands; 478 has the same colour without
    // them.
    static constexpr trap_row_t traps[11] = {{0xB4F01414u, 0, 0}, {0x6400FF00u, 0, 0}, {0x64FFFF00u, 0, 0},
                                             {0x78000000u, 0, 0}, {0xF02828FFu, 1, 0}, {0xF01E30FFu, 1, 0},
                                             {0xF02A1EFFu, 1, 0}, {0xF03C14F0u, 1, 0}, {0xF01450F0u, 1, 0},
                                             {0x64FFFFFFu, 0, 0}, {0x64FFFFFFu, 0, 1}};
    // The index is not range-checked here: it relies on FillLateSpellRows binding this recipe to
    // 469 to 479 only, which gives 0 to 10. A further id needs a further row and a larger array
    // size.
    const trap_row_t& row = traps[r.id - 469];
    return new efEffect::CTrap(r.position, row.color, row.sparkles, row.bands, efEffect::ScaleOf(r));
}

// Ids 641 to 643: one to three talismans 0.08 s apart, hitting when A is
// not 0.
CEffect* Id641(const EffectRequest& r) {
    using efEffect::parts::Cue;
    const bool hit = r.param_a != 0.0f;
    double landed = 0;
    // The bound is inclusive: 641 spawns one talisman at 0 s, 643 three at 0, 0.08 and 0.16 s.
    // Each pass overwrites landed, so it ends as the value returned for the last talisman.
    for (std::int32_t k = 0; k <= r.id - 641; ++k)
        landed = efEffect::SpawnTalisman(r.position, r.variant, efEffect::ScaleOf(r), hit, 0.08 * k);
    // This cue is raised without a delay; the sounds below are given the last talisman's landed
    // value.
    Cue(u"ef037");
    if (hit) {
        (void)PlayEffectSound(u"ef906", 90, landed);
        Cue(u"ef014", landed);
    } else {
        Cue(u"se023", landed);
    }
    return nullptr;
}

// Ids 428 and 662: the fire spiral at speed 1 and 2; 663 with its rings.
CEffect* Id428(const EffectRequest& r) {
    const float a = efEffect::ScaleOf(r);
    if (r.id == 663)
        efEffect::SpawnFire663(r.position, a);
    else
        efEffect::SpawnConcentrate428(r.position, a, r.id == 428 ? 1.0f : 2.0f);
    return nullptr;
}

CEffect* Id429(const EffectRequest& r) {
    efEffect::SpawnByako429(r.position, efEffect::ScaleOf(r));
    return nullptr;
}

// Ids 441 to 443: the wind swirls and their cues.
CEffect* Id441(const EffectRequest& r) {
    using efEffect::parts::Cue;
    const float a = efEffect::ScaleOf(r);
    if (r.id == 441) {
        efEffect::SpawnWind441(r.position, 0xC8C85032u, a, 3, 3.2f);
        for (const char16_t* name : {u"sb021", u"ef908", u"ef909", u"ef044"}) Cue(name);
    } else if (r.id == 442) {
        // Two flashes of the same size, the second 0.08 s behind, since a negative time holds it
        // back. The null test is needed because the time is written through the returned pointer.
        for (double delay : {0.0, 0.08})
            if (CBillboard* flash = efEffect::SpawnSpreadSpriteSqrt(u"circle_04", r.position, 0.4, 3.8f * a,
                                                                    0x50FF6446u, efEffect::parts::sprite_kind))
                flash->time = -delay;
        new efEffect::CConcentrate(9 * a, 0.2f, r.position, 0x78FFFFFFu, efEffect::parts::sprite_kind, 0.15, 0.005);
        efEffect::SpawnWind441(r.position, 0xC8C86432u, a, 5, 3.2f);
        for (const char16_t* name : {u"sb022", u"ef908", u"ef909", u"ef933", u"ef044", u"ef703"}) Cue(name);
    } else {
        efEffect::SpawnWind443(r.position, a, 3.2f);
        for (const char16_t* name : {u"sb021", u"ef908", u"ef909", u"ef044"}) Cue(name);
    }
    return nullptr;
}

// Id 587: two counter-turning ring columns in the variant's colour and two
// showers of motes and streaks.
CEffect* Id587(const EffectRequest& r) {
    using efEffect::parts::Cue;
    const float s = efEffect::ScaleOf(r);
    const std::uint32_t u = efEffect::CaptureColor(r.variant);
    Cue(u"ef805");
    Cue(u"ef70z2");
    // The wider column has half the alpha: 0xC8 (200) becomes 0x64 (100), and an odd alpha rounds
    // down. The shift works on an unsigned value, so an alpha of 128 or more stays positive.
    new efEffect::CHokaku(r.position, efEffect::parts::WithAlpha(u, (u >> 24) / 2), -1, 1.0, 1.3f * s);
    new efEffect::CHokaku(r.position, u, 1, 1.0, s);
    efEffect::SpawnBall587(r.position, u, s, 0);
    efEffect::SpawnBall587(r.position, u, s, 0.5);
    return nullptr;
}

CEffect* Id583(const EffectRequest& r) {
    using efEffect::parts::Cue;
    const float s = efEffect::ScaleOf(r);
    new efEffect::CResonance(r.position, s);
    for (double delay : {0.0, 0.08})
        if (CBillboard* plane = efEffect::SpawnSpreadPlaneSqrt(u"circle_11", r.position, 0.4, 4 * s, 0x64FFFFFFu, nullptr))
            plane->time = -delay;
    for (const char16_t* name : {u"ef109", u"ef805", u"ef910", u"ef911", u"ef060", u"ef073"}) Cue(name);
    return nullptr;
}

// Ids 593 to 595 and 619 to 633: the element and level of the id.
CEffect* Id593(const EffectRequest& r) {
    // Covers 593 to 595: element 2 at levels 1 to 3.
    std::int32_t element = 2, level = r.id - 592;
    if (r.id >= 619) {
        static constexpr std::int32_t elements[5] = {1, 7, 4, 6, 3};
        // Each element has three ids in a row. Id 625 is 6 past 619: 6 / 3 picks entry 2, which is
        // element 4, and 6 % 3 + 1 gives level 1. Id 633 reaches the last entry, element 3 at
        // level 3; a higher id would index past the table.
        element = elements[(r.id - 619) / 3];
        level = (r.id - 619) % 3 + 1;
    }
    efEffect::SpawnRecipe593(r.position, element, efEffect::ScaleOf(r), level);
    return nullptr;
}

CEffect* Id579(const EffectRequest& r) {
    efEffect::SpawnCircle579(r.position, efEffect::ScaleOf(r));
    return nullptr;
}

CEffect* Id584(const EffectRequest& r) {
    for (double delay : {0.0, 0.15}) efEffect::SpawnSlash584(r.position, efEffect::ScaleOf(r), delay);
    return nullptr;
}

// Id 425: the iceberg, its mesh at (0.7, 0.25, 0.7) S and its unit 0.35 S.
CEffect* Id425(const EffectRequest& r) {
    const float s = efEffect::ScaleOf(r);
    // The mesh is flattened: S = 2 gives factors of 1.4, 0.5 and 1.4, and a unit of 0.7.
    const float mesh_scale[3] = {0.7f * s, 0.25f * s, 0.7f * s};
    new efEffect::CIceberg(r.position, mesh_scale, 0.35f * s);
    return nullptr;
}

CEffect* Id426(const EffectRequest& r) {
    new efEffect::CCatastrophe(r.position, 0.4f * efEffect::ScaleOf(r));
    return nullptr;
}

CEffect* Id427(const EffectRequest& r) {
    new efEffect::CTempest(r.position, 0.6f * efEffect::ScaleOf(r));
    return nullptr;
}

}  // namespace late_spell_rows

}  // namespace

// Binds each id to its recipe. Several recipes treat their last id as a plain else or compute a
// table index from the id, so binding another id here without changing the recipe gives it the
// wrong case or a bad index.
void FillLateSpellRows(EffectRecipeTable& table) {
    namespace rows = late_spell_rows;
    const EffectRowSetter set(table);
    set(415, rows::Id415);
    for (std::int32_t id : {424, 648, 717}) set(id, rows::Id424);
    set(666, rows::Id666);
    set(668, rows::Id668);
    for (std::int32_t id : {419, 420}) set(id, rows::Id419);
    set(421, rows::Id421);
    set(423, rows::Id423);
    for (std::int32_t id = 469; id <= 479; ++id) set(id, rows::Id469);
    for (std::int32_t id : {641, 642, 643}) set(id, rows::Id641);
    for (std::int32_t id : {428, 662, 663}) set(id, rows::Id428);
    set(429, rows::Id429);
    for (std::int32_t id : {441, 442, 443}) set(id, rows::Id441);
    set(587, rows::Id587);
    set(583, rows::Id583);
    for (std::int32_t id : {593, 594, 595}) set(id, rows::Id593);
    // Fifteen ids, five elements of three levels each; the end must stay in step with the elements
    // table.
    for (std::int32_t id = 619; id <= 633; ++id) set(id, rows::Id593);
    set(579, rows::Id579);
    set(584, rows::Id584);
    set(425, rows::Id425);
    set(426, rows::Id426);
    set(427, rows::Id427);
}
