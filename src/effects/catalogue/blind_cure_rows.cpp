// The recipes of the failed item, blindness, downer, web, strong poison,
// ring stack, cure, revival and fortune ids. P is the request position, s
// the first float of its scale, A its first free parameter. None hands an
// effect back.
#include <cstdint>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/sprites.h"
#include "effects/skills/healing.h"
#include "effects/status/blind_downer.h"
#include "effects/status/cure_revival.h"

namespace {

namespace blind_cure_rows {

using efEffect::ScaleOf;
using efEffect::parts::Cue;
using efEffect::parts::Cues;

// Id 37 is grey and the other id of this row, 364, is orange. The effect gets a third of the
// request scale, so a scale of 3 gives 1.
CEffect* FailItem(const EffectRequest& r) {
    new efEffect::CBatFailItem(r.position, ScaleOf(r) / 3, 0.8f, r.id == 37 ? 0xA0B4B4B4u : 0xA0C86432u);
    return nullptr;
}

// The four cues are given no delay, unlike those of the poisons.
CEffect* Blind(const EffectRequest& r) {
    new efEffect::CBatBlind(r.position, ScaleOf(r), 0xA0C86432u);
    Cues({u"ef072", u"ef103", u"ef098", u"ef077b"});
    return nullptr;
}

// Shared by four ids that differ only in colour. The added 1 keeps the last size argument above
// zero for a scale of 0: scale 2 passes 3.
CEffect* Downer(const EffectRequest& r) {
    std::uint32_t colour = 0;
    switch (r.id) {
        case 38: colour = 0xC8969632u; break;
        case 357: colour = 0xC8643296u; break;
        case 358: colour = 0xC832C832u; break;
        // Reached by id 359, the one id of this row without its own case. Another id added to the
        // row would also take this colour.
        default: colour = 0xC83232C8u; break;
    }
    new efEffect::CDowner(r.position, 3.0f, ScaleOf(r) + 1, colour);
    return nullptr;
}

// Also serves id 355; the id is not read, so both look the same for the same scale.
CEffect* Downer39(const EffectRequest& r) {
    (void)efEffect::SpawnDowner39(r.position, ScaleOf(r));
    return nullptr;
}
// Also serves id 356 in the same way.
CEffect* Downer40(const EffectRequest& r) {
    (void)efEffect::SpawnDowner40(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Downer391(const EffectRequest& r) {
    (void)efEffect::SpawnDowner391(r.position, ScaleOf(r));
    return nullptr;
}

// The same recipe closes Web396, so a change to SpawnRecipe93 shows in both ids.
CEffect* Web93(const EffectRequest& r) {
    efEffect::SpawnRecipe93(r.position, ScaleOf(r));
    return nullptr;
}

// Two blue glows, a faint web of 8 s, a charge and the web flash.
CEffect* Web396(const EffectRequest& r) {
    // Read once so that the glows, the web and the charge keep their proportions at every scale.
    const float s = ScaleOf(r);
    // The first glow starts at once and the second 0.08 s later. The pointer is tested because a
    // refused sprite comes back null.
    for (int i = 0; i < 2; ++i)
        if (CBillboard* glow = efEffect::SpawnSpreadSpriteSqrt(u"circle_11", r.position, 0.4, 2 * s, 0x6487CDEBu, 5))
            glow->time = -0.08 * i;
    (void)efEffect::SpawnSpreadSpriteSqrt(u"s_spiderweb", r.position, 0.6, 8 * s, 0x28FFFFFFu, 5);
    // Takes the same 8 * s as the web sprite above, so change the two together.
    new efEffect::CConcentrate(8 * s, 0.2f, r.position, 0x786464C8u, 5, 0.15, 0.005);
    efEffect::SpawnRecipe93(r.position, s);
    return nullptr;
}

// The poison's cues once its spiral has wound in.
void PoisonCues(double after) { Cues({u"ef807z", u"ef063", u"ef064", u"ef098", u"ef103"}, after); }

// One full turn of the spiral in 0.9 s.
CEffect* Poison94(const EffectRequest& r) {
    const float s = ScaleOf(r);
    efEffect::SpawnBatPoison94(r.position, s, 4 * s, float(efEffect::parts::two_pi_f), 0.9);
    Cue(u"ef077c");
    // Must equal the time given to the spiral above, or the sounds come before or after it closes.
    PoisonCues(0.9);
    return nullptr;
}

// Twice around, wider and slower, with a flash and rings where it closes.
CEffect* Poison397(const EffectRequest& r) {
    const float s = ScaleOf(r);
    // The 1.3 s here is repeated in the flash, the rings and the cues below; all of them have to
    // move together if the spiral's time changes.
    efEffect::SpawnBatPoison94(r.position, s, 6 * s, float(2 * efEffect::parts::two_pi_f), 1.3);
    if (CBillboard* flash = efEffect::SpawnSpreadSpriteSqrt(u"circle_04", r.position, 0.4, 4 * s, 0xA0F0F0F0u, 6))
        flash->time = -1.3;
    // Six pairs of rings, 0.1 s apart, start from 1.3 to 1.8 s. Each lasts 0.6 s, so the last pair
    // is gone at 2.4 s.
    for (int j = 0; j < 6; ++j) {
        if (CBillboard* ring = efEffect::SpawnSpreadSpriteSqrt(u"circle_11", r.position, 0.6, 3 * s, 0xA0C8C8C8u, 6))
            ring->time = -(1.3 + 0.1 * j);
        // The darker partner has the same size and clock as the ring above but goes to kind 2
        // instead of 6. Each is tested by itself, so one can appear without the other.
        if (CBillboard* ring = efEffect::SpawnSpreadSpriteSqrt(u"circle_11", r.position, 0.6, 3 * s, 0xA0643296u, 2))
            ring->time = -(1.3 + 0.1 * j);
    }
    Cue(u"ef077c");
    PoisonCues(1.3);
    return nullptr;
}

// Passes no times or cues from here, unlike the other two poisons.
CEffect* Poison707(const EffectRequest& r) {
    efEffect::SpawnBatPoison707(r.position, ScaleOf(r));
    return nullptr;
}

CEffect* Circle(const EffectRequest& r) {
    using recipe_t = void (*)(const float*, float);
    // The last branch stands for 644 and would also take any other id sent here, so a new circle
    // id needs its own test as well as its row.
    const recipe_t recipe = r.id == 388   ? efEffect::SpawnCircle388
                            : r.id == 634 ? efEffect::SpawnCircle634
                                          : efEffect::SpawnCircle644;
    recipe(r.position, ScaleOf(r));
    return nullptr;
}

// The cures: their colours by id; 27 and 28 by their recipes.
CEffect* Cure(const EffectRequest& r) {
    struct cure_t {
        std::int32_t id;
        std::uint32_t colour;
    };
    // These ids must match the Cure row in FillBlindCureRows: an id listed there but not here
    // would make nothing, without any error.
    static constexpr cure_t cures[] = {{366, 0xA032C832u}, {367, 0xA0C86496u}, {368, 0xA0C86432u},
                                       {369, 0xA0969632u}, {370, 0xA064FA14u}, {371, 0x78FFFFFFu},
                                       {617, 0xA05050FFu}, {618, 0xA0C83232u}};
    // The loop does not stop at a match, so an id entered twice would start two cures on top of
    // each other.
    for (const cure_t& c : cures)
        if (c.id == r.id) new efEffect::CCureBadStatus(r.position, ScaleOf(r), c.colour, 1.0f);
    return nullptr;
}
CEffect* Cure27(const EffectRequest& r) {
    (void)efEffect::SpawnCureBadStatus27(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Cure28(const EffectRequest& r) {
    (void)efEffect::SpawnCureBadStatus28(r.position, ScaleOf(r));
    return nullptr;
}
// A column heal of s and height A, then a white cure.
CEffect* HealCure89(const EffectRequest& r) {
    // Both effects share the point and the scale; only the heal also uses A.
    const float s = ScaleOf(r);
    new efEffect::CHealing(r.position, s, r.param_a, 0.9f, 0xC86464C8u, 0, 0);
    new efEffect::CCureBadStatus(r.position, s, 0x78FFFFFFu, 1.0f);
    return nullptr;
}

// The revivals: 25 and 317 take their cross count from A.
CEffect* Revival(const EffectRequest& r) {
    // Passed last to every revival; id 25 also passes it as the fourth argument.
    const float s = ScaleOf(r);
    switch (r.id) {
        // RequestCount is given the id along with A, so the id here must stay the same as the case
        // label.
        case 25: new efEffect::CRevival(r.position, efEffect::RequestCount(25, r.param_a), s, 1, s); break;
        case 317: new efEffect::CRevival(r.position, efEffect::RequestCount(317, r.param_a), 0, 0, s); break;
        case 416: new efEffect::CRevival(r.position, 3, 0, 1, s); break;
        case 417: new efEffect::CRevival(r.position, 4, 2.0f, 1, s); break;
        // Id 418, with a fixed count of 8 where 416 has 3 and 417 has 4.
        default: new efEffect::CRevival(r.position, 8, 3.0f, 1, s); break;
    }
    return nullptr;
}

// The scale is the only value taken from the request besides the point.
CEffect* Fortune(const EffectRequest& r) {
    efEffect::SpawnFortune(r.position, ScaleOf(r));
    return nullptr;
}

}  // namespace blind_cure_rows

}  // namespace

// Binds each id to its recipe. Handlers shared by several ids choose colours, counts or functions
// by r.id, so adding an id to a row is not enough: check that the handler has a case for it, or it
// takes the default, and in Cure it does nothing.
void FillBlindCureRows(EffectRecipeTable& table) {
    namespace rows = blind_cure_rows;
    // Works on the caller's table and is needed only while the rows are being set.
    const EffectRowSetter set(table);
    set({37, 364}, rows::FailItem, "CBatFailItem");
    set(365, rows::Blind, "CBatBlind");
    set({38, 357, 358, 359}, rows::Downer, "CDowner");
    set({39, 355}, rows::Downer39, "SpawnDowner39");
    set({40, 356}, rows::Downer40, "SpawnDowner40");
    set(391, rows::Downer391, "SpawnDowner391");
    set(93, rows::Web93, "SpawnRecipe93");
    set(396, rows::Web396, "CConcentrate");
    set(94, rows::Poison94, "SpawnBatPoison94");
    set(397, rows::Poison397, "SpawnBatPoison94");
    set(707, rows::Poison707, "SpawnBatPoison707");
    set(388, rows::Circle, "SpawnCircle388");
    set(634, rows::Circle, "SpawnCircle634");
    set(644, rows::Circle, "SpawnCircle644");
    set({366, 367, 368, 369, 370, 371, 617, 618}, rows::Cure, "CCureBadStatus");
    set(27, rows::Cure27, "SpawnCureBadStatus27");
    set(28, rows::Cure28, "SpawnCureBadStatus28");
    set(89, rows::HealCure89, "CHealing");
    set({25, 317, 416, 417, 418}, rows::Revival, "CRevival");
    set(709, rows::Fortune, "CFortune");
}
