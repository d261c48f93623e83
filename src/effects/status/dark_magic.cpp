/*
 * Starts dark and heavy-strike effects by creating sprites, pillars, charge rings and black holes
 * that then run on their own; no pointer to them is kept after set-up. Pieces are staggered
 * through their clocks: one with a negative start time waits until its clock has climbed to zero.
 * The spawn functions do all their work in one call, while the dark magic and the fatal hit also
 * use a logic effect whose Update adds later pieces and returns false once its work is done.
 * Random values come from one shared engine, so reordering the draws changes the values that
 * follow.
 */
#include "effects/status/dark_magic.h"

#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/charge_ring.h"
#include "effects/skills/crush.h"
#include "effects/skills/rotate_hits.h"
#include "effects/spells/held_sprites.h"
#include "platform/math.h"

namespace efEffect {

namespace dark_magic {

using namespace parts;

// A sprite of kind `kind` at P growing from nothing to (size, size) by the
// curve over the duration, faded in over `attack` and out from `release`,
// without the depth test and delayed by `delay`.
CBillboard* Growing(const char16_t* picture, const float* p, float size, std::uint32_t colour, double duration,
                    ease_curve_t curve, float attack, float release, double delay, std::int32_t kind = sprite_kind) {
    CBillboard* sprite = Adopt(picture, new CBillboard(Init(p, 0, 0, colour), duration, kind), delay);
    // Adoption can fail, so callers may get null back and must test it before touching the sprite.
    if (!sprite) return nullptr;
    const float to[2] = {size, size};
    Toward(sprite->size_track, TrackLerp2, curve, to);
    Fade(*sprite, attack, release);
    return sprite;
}

// SpawnSpreadSpriteSqrt held back `delay` seconds.
void Spread(const char16_t* picture, const float* p, double duration, float size, std::uint32_t colour,
            std::int32_t kind, double delay) {
    // The clock is overwritten after the sprite exists, not shifted, and a sprite that could not
    // be made is skipped.
    if (CBillboard* sprite = SpawnSpreadSpriteSqrt(picture, p, duration, size, colour, kind)) sprite->time = -delay;
}

// The pillars of a crush diamond of radius m: cell spacing g, pillar size
// (first - k / 2) x unit on the ring k. SpawnCrush410's charge rings and
// pillar delay come with `charge_scale` above 0.
void CrushDiamond(const float* c, std::int32_t m, float g, float first, float unit, float charge_scale,
                  double delay_base) {
    // The loops walk a square of (2m + 1) by (2m + 1) cells and keep those with |i| + |j| <= m,
    // which leaves 2m(m + 1) + 1 cells: 5 for m = 1, 13 for m = 2, 25 for m = 3.
    for (std::int32_t i = -m; i <= m; ++i)
        for (std::int32_t j = -m; j <= m; ++j) {
            const std::int32_t k = std::abs(i) + std::abs(j);
            if (k > m) continue;
            const float ground[3] = {c[0] + g * float(j), c[1], c[2] + g * float(i)};
            // The start value falls by 0.02 per row, so rows at low z lead. With m = 1 and no base
            // delay the three rows get 0.02, 0 and -0.02.
            if (charge_scale > 0)
                (void)SpawnChargeRing(ground, 1, 0.4f * charge_scale, 0.8f * charge_scale, 0.3,
                                      -0.02 * i - delay_base);
            // Pillars shrink outwards by half a unit per ring, so `first` must stay above m / 2 or
            // the outer ones reach zero size. With first 1.5 and unit 1, q is 1.5 at the centre
            // and 1.0 on ring 1, giving pillars 3 x 6 x 3 and 2 x 4 x 2.
            const float q = (first - 0.5f * float(k)) * unit;
            const float at[3] = {ground[0], c[1] - q, ground[2]};
            const float size[3] = {2 * q, 4 * q, 2 * q};
            auto* pillar = new CCrush(at, size);
            (void)LoadCrushMesh(*pillar);
            // Without charge rings the pillars start at once and `delay_base` has no effect.
            if (charge_scale > 0) pillar->time = -delay_base;
        }
}

}  // namespace dark_magic

// ---------------------------------------------------------------- dark magic

CDarkMagic::CDarkMagic(const float* c, std::uint8_t burst_cues_, std::int32_t hole_count_, std::uint8_t grand_,
                       double duration_, float size_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      duration(duration_),
      centre{c[0], c[1], c[2]},
      size(size_),
      burst_cues(burst_cues_),
      hole_count(hole_count_),
      grand(grand_) {
    using namespace parts;
    const double d = duration;
    // The glows start at 0.3 D and last D, so they run to 1.3 D and are still swelling when Update
    // fires the burst at D. For D = 2 s that is from 0.6 s to 2.6 s.
    for (int i = 0; i < 4; ++i) {
        const bool even = i % 2 == 0;
        (void)dark_magic::Growing(even ? u"ball_05" : u"ball_03", centre, (even ? 0.4f : 0.5f) * size,
                                  even ? 0xB4643296u : 0xF0F0F0F0u, d, EaseSqrt, 0.1f, 0.9f, 0.3 * d,
                                  even ? 5 : 6);
    }
    // Mote i starts at i x 0.7 D / 60 and flies for 0.3 D. The last one, i = 59, starts near 0.69
    // D and arrives near 0.99 D, so the motes are in before the burst.
    for (int i = 0; i < 60; ++i) {
        const bool even = i % 2 == 0;
        const float w = (0.1f - 0.05f * Unit()) * size;
        float direction[3];
        Direction(direction);
        // Motes start between half the size and the full size away, which keeps the centre itself
        // free of new ones.
        const float reach = size * (0.5f + 0.5f * Unit());
        const float at[3] = {centre[0] + direction[0] * reach, centre[1] + direction[1] * reach,
                             centre[2] + direction[2] * reach};
        CBillboard* mote = Adopt(even ? u"ball_05" : u"ball_03",
                                 new CBillboard(Init(at, w, w, even ? 0xC8643296u : 0xF0F0F0F0u), 0.3 * d,
                                                even ? 5 : 6),
                                 i * 0.7 * d / 60);
        // The draws for this mote are already taken, so a failed sprite does not shift the random
        // values of the next ones.
        if (!mote) continue;
        Toward(mote->position_track, TrackLerp3, EaseLinear, centre);
        Fade(*mote, 0.2f, 0.9f);
    }
    (void)PlayEffectSound(u"ef075", 90, 0);
    Cue(u"ef109");
    if (grand) Cue(u"ef104");
}

bool CDarkMagic::Update(double) {
    using namespace parts;
    // Everything below runs in the one update that finds the clock at or past the duration, and
    // that update returns false, so the burst cannot repeat.
    if (time < duration) return true;
    (void)dark_magic::Growing(u"circle_11", centre, 1.5f * size, 0xA0643296u, 0.7, EaseRoot4, 0, 0.7f, 0);
    if (hole_count > 0) {
        namespace math = platform::math;
        // One matrix serves all the small holes, so they lie on the same disc; a hole count of
        // zero or less skips it and takes no draws.
        const math::matrix_t facing = TurnUpOntoView(1);
        for (std::int32_t k = 0; k < hole_count; ++k) {
            const float w = (0.3f + 0.1f * Unit()) * size;
            const double a = two_pi_f * Unit();
            // The square root spreads the holes evenly over the disc's area; a plain draw would
            // crowd them at the centre. A draw of 0.25 gives half the radius, inside which a
            // quarter of the area lies.
            const float reach = std::sqrt(Unit()) * size;
            // The offset is built flat in the xz plane and only turned here; the centre is added
            // afterwards, so the disc turns about the effect's own point.
            const math::vector3_t turned =
                math::transform_normal({float(std::cos(a)), 0, float(std::sin(a))}, facing);
            const float at[3] = {centre[0] + turned.x * reach, centre[1] + turned.y * reach,
                                 centre[2] + turned.z * reach};
            (void)new CBlackHole(at, -0.05 * k, w, 1.0);
        }
    }
    if (grand) (void)SpawnSpreadSpriteSqrt(u"circle_04", centre, 0.4, 3 * size, 0xA0F0F0F0u, 6);
    (void)new CBlackHole(centre, 0, size, 2.0);
    Cues({u"ef098", u"ef153", u"ef073"});
    if (burst_cues) Cues({u"ef931", u"ef077b"});
    if (grand) Cues({u"ef044", u"ef082", u"ef147"});
    return false;
}

// ------------------------------------------------------------ circle burst

void SpawnCircle659(const float* c, float s) {
    using namespace parts;
    using dark_magic::Spread;
    SpawnSlashRing12(c, 0xC8643296u, 0.1f, 0.7f * s, 1.0, 0.1);
    // Each pass lays two circles, 0.05 s after the pass before. The sixth starts at 0.25 s and,
    // lasting 0.4 s, ends at 0.65 s.
    for (int i = 0; i < 6; ++i) {
        Spread(u"circle_11", c, 0.4, 1.54f * s, 0x50644BC8u, 5, 0.05 * i);
        Spread(u"circle_02", c, 0.4, 1.54f * s, 0x80808080u, 6, 0.05 * i);
    }
    for (int i = 0; i < 4; ++i) Spread(u"circle_04", c, 0.4, 1.82f * s, 0x50FFFFFFu, 5, 0.08 * i);
    for (int i = 0; i < 3; ++i) Spread(u"circle_30", c, 0.3, 1.6f * s, 0x64C86496u, 5, 0.05 * i);
    for (int i = 0; i < 32; ++i) {
        float d[3];
        Direction(d);
        // One reach scales both ends of the flight, so a spark moves straight outwards from 0.5 to
        // 0.9 of it. With s = 10 the reach is at most 8 and that spark flies from 4 to 7.2.
        const float q = std::sqrt(Unit()) * s * 0.8f;
        for (float& v : d) v *= q;
        // The spark's size, 0.15 to 1.2, does not grow with the scale.
        const float f = 0.15f + 1.05f * Unit();
        const float from[3] = {c[0] + 0.5f * d[0], c[1] + 0.5f * d[1], c[2] + 0.5f * d[2]};
        const float to[3] = {c[0] + 0.9f * d[0], c[1] + 0.9f * d[1], c[2] + 0.9f * d[2]};
        CBillboard* spark =
            Adopt(u"ball_02", new CBillboard(Init(from, 0.5f * f, 0.5f * f, 0xC8643296u), 0.4, sprite_kind), 0);
        if (!spark) continue;
        Toward(spark->position_track, TrackLerp3, EaseLinear, to);
        const float grown[2] = {f, f};
        Toward(spark->size_track, TrackLerp2, EaseSqrt, grown);
        Fade(*spark, 0.1f, 0.7f);
        // This draw comes last and is taken only for a spark that was adopted.
        spark->time = RandomRealRange({-0.2, 0});
    }
}

// --------------------------------------------------------------- fatal hit

CFatalHit::CFatalHit()
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot) {}

bool CFatalHit::Update(double dt) {
    using namespace parts;
    // A long step can pass several multiples of 0.04 s and then makes several pairs at once; the
    // test on `pairs` still stops it at three.
    for (std::int32_t n = IntervalCrossings(time, dt, 0.04); n > 0 && pairs < 3; --n) {
        for (int j = 0; j < 2; ++j) {
            // The two flashes lie at 45 and 135 degrees plus the offset, so they cross at a right
            // angle whatever the offset is.
            const float turn = float(j * pi_f / 2 + pi_f / 4) + rotation_offset;
            CBillboard* flash = Adopt(
                u"ball_03",
                new CBillboard(Init(centre, 0, flash_length / 20 * thickness, flash_colour, turn), 0.2, sprite_kind),
                0);
            if (!flash) continue;
            // The width grows from zero to the full length while the height shrinks to zero, so
            // the flash thins into a line. A length of 6 at thickness 1 starts 0.3 high.
            const float to[2] = {flash_length, 0};
            Toward(flash->size_track, TrackLerp2, EaseLinear, to);
            Fade(*flash, 0.1f, 0.7f);
        }
        // The pair counts even when a sprite failed, so failures cannot keep the effect alive.
        ++pairs;
    }
    return pairs < 3;
}

void SpawnFatalHit(const float* c, float scale, std::uint32_t colour) {
    using namespace parts;
    using dark_magic::Spread;
    const float s = 0.8f * scale;
    const std::uint32_t a = colour >> 24;
    for (int i = 0; i < 2; ++i) {
        Spread(u"ball_03", c, 0.4, 2 * s, 0x78F0F0F0u, 6, 0.05 * i);
        Spread(u"circle_11", c, 0.4, 2 * s, WithAlpha(colour, a / 2), 5, 0.05 * i);
    }
    // The alpha is divided before it is multiplied, in whole numbers: 200 gives 160 here and 120
    // for the crossed flashes, while an alpha below 5 gives 0 for both.
    for (int i = 0; i < 2; ++i)
        (void)dark_magic::Growing(u"hit1", c, 2 * s, WithAlpha(colour, 4 * (a / 5)), 0.2, EaseSqrt, 0, 0.7f,
                                  0.05 * i);
    SpawnSlashRing12(c, colour, 0.1f, 1.5f * s, 1.0, 0);
    // The constructor only registers the effect with zero length and colour, so these fields must
    // be filled before its first update.
    auto* hit = new CFatalHit();
    for (int i = 0; i < 3; ++i) hit->centre[i] = c[i];
    hit->flash_length = 7.5f * s;
    hit->flash_colour = WithAlpha(colour, 3 * (a / 5));
    Cues({u"sb021", u"sb023"});
}

// ------------------------------------------------------- charge-ring diamond

void SpawnRecipe456(const float* c, std::int32_t n, float s, double d0) {
    const float u = s / 10;
    // The diamond reaches n - 1 cells from the centre: n = 1 is a single ring, n = 3 makes 13, and
    // for n = 0 the loops do not run.
    const std::int32_t m = n - 1;
    for (std::int32_t i = -m; i <= m; ++i)
        for (std::int32_t j = -m; j <= m; ++j) {
            if (std::abs(i) + std::abs(j) > m) continue;
            const float at[3] = {c[0] + 5 * float(j) * u, c[1], c[2] + 5 * float(i) * u};
            (void)SpawnChargeRing(at, 0, 4 * u, 8 * u, 0.3, -0.02 * i - d0);
        }
}

void SpawnRotateHit55(const float* c, float s) {
    SpawnRecipe456(c, 3, s, 0);
    (void)new CRotateHit(c, 0xC8C85032u, 0.3, 1.2f * s);
    parts::Cues({u"ef060", u"ef061", u"ef073", u"ef810"});
}

// ---------------------------------------------------------- crush diamonds

void SpawnCrush410(const float* c, float s, double d0) { dark_magic::CrushDiamond(c, 1, s / 2, 1.5f, s / 12, s, d0); }

// Ring sizes q are 1.5, 1.0 and 0.5 times s / 10. The zero charge scale leaves out the charge
// rings.
void SpawnCrush411(const float* c, float s) {
    dark_magic::CrushDiamond(c, 2, s / 2, 1.5f, s / 10, 0, 0);
    parts::Cues({u"ef073", u"ef810", u"ef803", u"ef806"});
}

// For s = 12 the cells are 5 apart and q falls from 2 at the centre to 0.5 on ring 3, so the
// middle pillar is 4 wide and 8 high.
void SpawnCrush56(const float* c, float s) {
    dark_magic::CrushDiamond(c, 3, 5 * s / 12, 2.0f, s / 12, 0, 0);
    (void)PlayEffectSound(u"ef077", 90, 0);
    parts::Cues({u"ef073", u"ef810", u"ef803", u"ef806"});
}

}  // namespace efEffect
