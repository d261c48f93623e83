/*
 * Builds sphere and circle effects from sprites whose tracks move, grow, turn and fade them. The
 * galaxy ball and magic circle recipes create their parts up front and stagger them by delays or
 * negative clocks, so the order on screen comes from those times and not from the order of the
 * calls. The classes are emitters: CGalaxyBall ends at its duration, while CEnergyBall and CMagma
 * keep returning true and run until they are deleted. Emission counts interval crossings within
 * dt, so a long step spawns several parts at once. The ball classes share the size and spin
 * tables, while colours are chosen by variant.
 */
#include "effects/spells/galaxy_ball.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/lightning.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/status/talismans.h"

namespace efEffect {

namespace galaxy_ball {

using namespace parts;

template <int width>
bool EarlyLerp(float* out, const float* start, double t, double duration, track_curve_t curve, const float* first,
               const float* second) {
    // The cap is on the curve's result, not on its input, so the curve is also evaluated past 1. A
    // curve that falls again after 1 would pull the value back off its end.
    const float c = std::min(1.0f, curve.ease(t / (second[0] * duration)));
    for (int i = 0; i < width; ++i) out[i] = start[i] + (first[i] - start[i]) * c;
    return true;
}

// `of` plus the direction times `distance`.
void Along(const float* of, const float* direction, float distance, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = of[i] + direction[i] * distance;
}

// A flying mote of "ball_05" from `from` to `to` by the square, faded (0.2,
// 0.98).
CBillboard* Mote(const float* from, const float* to, float size, std::uint32_t color, double duration,
                 double delay) {
    auto* mote = Adopt(u"ball_05", new CBillboard(Init(from, size, size, color), duration, sprite_kind), delay);
    if (!mote) return nullptr;
    Toward(mote->position_track, TrackLerp3, EaseSquare, to);
    Fade(*mote, 0.2f, 0.98f);
    return mote;
}

// Size from `start` to `end` square by TrackLerp2Early at the fraction.
void GrowEarly(CBillboard& sprite, float end, float fraction, ease_curve_t curve) {
    // The sprite starts from the size given to Init, 0 for the balls and their glow. The track
    // reads its fraction from second[0], which Toward is not given, so it is stored separately
    // below.
    const float to[2] = {end, end};
    Toward(sprite.size_track, TrackLerpHold2, curve, to);
    sprite.size_track.second[0] = fraction;
}

// A pointed bolt from `from` through `middle` to `to`, "thunder_04" for
// variant 0.
::CLightningVolt* Bolt(const float* from, const float* middle, const float* to, float width, float jitter,
                     double duration, std::uint8_t variant) {
    // 4 to 7 segments for a non-negative draw, so that neighbouring bolts differ in their kinks.
    const std::int32_t segments = 4 + RandomIntRange() % 4;
    auto* bolt = new ::CLightningVolt(from, middle, to, width, jitter, segments, duration);
    if (variant == 0) (void)LoadEffectTexture(bolt->texture, u"thunder_04");
    bolt->pointed_tips = 1;
    return bolt;
}

// One variant's colours. `half` and `two_thirds` are `main` with its alpha reduced: 0xA0 (160)
// gives 0x50 (80) and 0x6A (106), and the rgb stays the same.
struct galaxy_colors_t {
    std::uint32_t main, mote, half, two_thirds, ring_outer, ring_inner;
};
// Row 0 is for variant 0, row 1 for any other; callers reduce the variant to 0 or 1 before
// indexing.
constexpr galaxy_colors_t galaxy_colors[2] = {
    {0xA0969632u, 0xB4C8B450u, 0x50969632u, 0x6A969632u, 0xC8964B4Bu, 0xC8DC644Bu},
    {0xF06464C8u, 0xB46450DCu, 0x786464C8u, 0xA06464C8u, 0xC8644B96u, 0xC84B4BDCu}};

// The ball's four discs by variant: 0 golden, any other violet.
constexpr std::uint32_t disc_colors[2][4] = {{0xC8000000u, 0xB4FFD700u, 0xA0C86432u, 0x8C969632u},
                                             {0xC8000000u, 0xB46464C8u, 0xB4643296u, 0xB43232C8u}};
// End size of disc i as a multiple of the ball's size. Both ball classes index this table and the
// spins with the same i as their colours, so the tables must keep four entries in the same order.
constexpr float ball_sizes[4] = {1, 0.8f, 1, 1.2f};
// Spin of disc i in units of two full turns: 1 is two turns, -0.8 is 1.6 turns the other way. Disc
// 0 gets no rotation track.
constexpr float ball_spins[4] = {0, 1, -0.8f, 0.6f};

// The cases here and in EnergyPulseColors must stay the same, or an energy ball's motes and discs
// would fall out of step; an unlisted variant takes the default in both.
std::uint32_t EnergyMoteColor(std::int32_t variant) {
    switch (variant) {
        case 1: return 0xC6C85032u;
        case 4: return 0xB4C86432u;
        case 5: return 0xC6C86496u;
        case 7: return 0xB46464C8u;
        default: return 0xB432C832u;
    }
}

// Points at four colours, indexed by disc, in a static table: the pointer stays valid and must not
// be freed.
const std::uint32_t* EnergyPulseColors(std::int32_t variant) {
    static constexpr std::uint32_t colors[5][4] = {{0xC8000000u, 0xB4C85032u, 0xA0C83232u, 0x8CC86432u},
                                                   {0xC8000000u, 0xB4FFD700u, 0xA03C3C14u, 0x8CC86432u},
                                                   {0xC8000000u, 0xB4C86496u, 0xA028143Cu, 0x8C643296u},
                                                   {0xC8000000u, 0xB487CDEBu, 0xA03232C8u, 0x8C6464C8u},
                                                   {0xC8000000u, 0xB464FA14u, 0xA0145014u, 0x8C32C832u}};
    switch (variant) {
        case 1: return colors[0];
        case 4: return colors[1];
        case 5: return colors[2];
        case 7: return colors[3];
        default: return colors[4];
    }
}

}  // namespace galaxy_ball

bool TrackLerp1Early(float* out, const float* start, double t, double duration, track_curve_t curve,
                     const float* first, const float* second) {
    return galaxy_ball::EarlyLerp<1>(out, start, t, duration, curve, first, second);
}

bool TrackLerp2Early(float* out, const float* start, double t, double duration, track_curve_t curve,
                     const float* first, const float* second) {
    return galaxy_ball::EarlyLerp<2>(out, start, t, duration, curve, first, second);
}

// ---------------------------------------------------------------- galaxy ball

CGalaxyBall::CGalaxyBall(double duration_, const float* at, float unit, float grow, float fade,
                         std::uint8_t variant_, double delay)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, -delay, register_reuse_slot),
      duration(duration_),
      centre{at[0], at[1], at[2]},
      size_unit(unit),
      grow_fraction(grow),
      fade_fraction(fade),
      variant(variant_) {}

bool CGalaxyBall::Update(double dt) {
    using namespace galaxy_ball;
    const double t = time, D = duration;
    // Holds for a single update as long as the clock advances by dt. The clock starts at -delay,
    // so the discs also wait for the delay to pass.
    if (t >= 0.01 && t - dt < 0.01) {
        const std::uint32_t* colors = disc_colors[variant ? 1 : 0];
        for (int i = 0; i < 4; ++i) {
            const float turn = float(i * 0.7853982);
            // The disc's clock is the ball's, so that both end together.
            auto* disc = Adopt(i == 0 ? u"circle_02" : u"galaxy01",
                               new CBillboard(Init(centre, 0, 0, colors[i], turn), D, i == 0 ? 2 : sprite_kind), -t);
            if (!disc) continue;
            // For size_unit 5, grow 0.6 and D = 2, disc 3 grows from 0 to 6 in 1.2 s and then
            // holds.
            GrowEarly(*disc, size_unit * ball_sizes[i], grow_fraction, EaseLinear);
            if (i > 0) {
                // The track's end is an absolute angle, so the disc's own start angle is added.
                // Disc 2 goes from 0.5 pi to -2.7 pi over the whole duration.
                const float spun = float(turn + ball_spins[i] * 4 * pi_f);
                Toward(disc->rotation_track, TrackLerp1, EaseLinear, &spun);
            }
            Fade(*disc, 0, fade_fraction);
        }
    }
    // The sparks stop 0.2 s before the discs begin to fade: with D = 2 and a fade at 0.98 that is
    // at 1.76 s.
    if (t < fade_fraction * D - 0.2) {
        // f follows the discs' growth and stays at 1 afterwards. Over it the burst radius k goes
        // from 0.05 to 0.35 of size_unit and the interval shrinks from 0.3 to 0.15 s.
        const double f = std::min(1.0, t / (grow_fraction * D));
        const float k = float((0.29999998 * f + 0.05) * size_unit);
        for (std::int32_t n = Crossings(t, dt, 0.3 - 0.15 * f); n > 0; --n)
            SpawnSparkBurst(centre, k, 0.5f, 2.2f, variant == 0 ? u"thunder_04" : nullptr);
    }
    return t < D;
}

// The ball hangs 12 s above the position, and every length follows from s. For D = 2 the ball
// starts at G = 0.47 s, the strikes begin at A = 1.8 s and the ball ends at G + D = 2.47 s, so it
// is still there while the bolts leave it.
void SpawnGalaxyBall424(const float* position, std::uint8_t variant, float s, double D) {
    using namespace galaxy_ball;
    const galaxy_colors_t& c = galaxy_colors[variant ? 1 : 0];
    const float C[3] = {position[0], position[1] + 12 * s, position[2]};
    const double G = 0.7 * D / 3, A = 0.9 * D;
    // Each mote flies for G and the last starts at 99 D / 150, so the last arrives at 0.893 D,
    // just before the strikes at 0.9 D. Changing the count, the 150 or G moves that moment.
    for (int k = 0; k < 100; ++k) {
        float u[3], from[3];
        RandomUnitVector(u);
        Along(C, u, (5 + 2.5f * Unit()) * s, from);
        const float size = (0.3f + 0.3f * Unit()) * s;
        (void)Mote(from, C, size, c.mote, G, k * D / 150);
    }
    // This glow sits at the position itself, below the ball, and shares the ball's delay, duration
    // and growth fraction so that both swell together.
    if (auto* glow = Adopt(u"ball_05", new CPrimitive(Init(position, 0, 0, c.main), sprite_kind, 0, up_axis, D), G)) {
        glow->depth_test = 1;
        GrowEarly(*glow, 7.5f * s, 0.6f, EaseLinear);
        Fade(*glow, 0.6f, 0.98f);
    }
    new CGalaxyBall(D, C, 5 * s, 0.6f, 0.98f, variant, G);
    // A negative clock is the delay: the rings start at A, A + 0.05 and A + 0.1.
    for (int i = 0; i < 3; ++i)
        if (CEffectModel* ring = SpawnShockRing(C, c.ring_inner, 32 * s, c.ring_outer, 0.3f, 0.5))
            ring->time = -(A + 0.05 * i);
    for (std::uint32_t colour : {0x78FFFFFFu, c.half}) {
        auto* rays = new CConcentrate(24 * s, 0.2f, C, colour, sprite_kind, 0.15, 0.005);
        rays->time = -A;
    }
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 2; ++j) {
            // Eight directions 45 degrees apart; the far set (j = 1) is turned by half a step to
            // stand between the near ones. i = 1, j = 1 gives 67.5 degrees at 20 s, i = 1, j = 0
            // gives 45 degrees at 10 s.
            const double angle = (i + 0.5 * j) * pi_f / 4;
            const float d = (0.5f + 0.5f * j) * 20 * s;
            float Pg[3];
            AtAngle(position, angle, d, Pg);
            // The bolt's middle point is straight above the strike and lower than the ball, which
            // makes the bolt run outwards first and then drop.
            const float Pr[3] = {Pg[0], Pg[1] + 8.4f * s, Pg[2]};
            // One random start per strike, up to 0.2 s after A. Bolts, ground sprite and thunder
            // ball all take it, so they appear together while the sixteen strikes stay uneven.
            const double g = A + 0.2 * Unit();
            for (int k = 0; k < 3; ++k) {
                // One full bolt and two of half width: 1.5, 0.75 and 0.75 for s = 1. The constant
                // 1 keeps bolts visible at a small scale.
                const float width = (1 + 0.5f * s) * (k == 0 ? 1.0f : 0.5f);
                ::CLightningVolt* bolt = Bolt(C, Pr, Pg, width, (2.7f + 0.6f * Unit()) * s, 0.7, variant);
                bolt->time = -g;
            }
            if (CBillboard* spread = SpawnSpreadSpriteSqrt(u"circle_11", Pg, 0.7, 9 * s, c.two_thirds, sprite_kind))
                spread->time = -g;
            if (CThunderBall* ball = MakeThunderBall(variant, 1.1, Pg, 9 * (1 + 0.5f * s), 0.8f + 0.4f * s))
                ball->time = -g;
        }
    }
    for (const char16_t* name : {u"ef075", u"ef104", u"ef077"}) Cue(name);
    Cue(u"ef940", G + 0.1);
    // These sound with the strikes; the first group plays at once and the single cue above just
    // after the ball appears.
    for (const char16_t* name : {u"ef146b", u"ef930", u"ef931", u"ef933"}) Cue(name, A);
}

void SpawnGalaxyBall717(const float* position, float scale) { SpawnGalaxyBall424(position, 1, scale, 2.0); }

// ---------------------------------------------------------------- energy ball

CEnergyBall::CEnergyBall(const float* at, float scale_, std::int32_t variant_)
    : CEffect(parts::sprite_kind, effect_group_ordinary, effect_group_ordinary, 0, 0),
      position{at[0], at[1], at[2]},
      scale(scale_),
      variant(variant_) {}

void CEnergyBall::SetPosition(const float* point) {
    for (int i = 0; i < 3; ++i) position[i] = point[i];
}

// Spawns around the current position and does not end by itself. A mote lives 0.4 s at 0.02 s
// spacing, so about twenty are in flight; a pulse lives 0.5 s at 0.25 s spacing, so two overlap.
bool CEnergyBall::Update(double dt) {
    using namespace galaxy_ball;
    const float u = 0.3f * scale;
    for (std::int32_t n = IntervalCrossings(time, dt, 0.02); n > 0; --n) {
        float d[3], from[3];
        RandomUnitVector(d);
        // 4 to 6 u is 1.2 to 1.8 times the scale, outside the 1.2 that the largest disc reaches.
        Along(position, d, (4 + 2 * Unit()) * u, from);
        const float size = (0.3f + 0.3f * Unit()) * u;
        if (CBillboard* mote = Mote(from, position, size, EnergyMoteColor(variant), 0.4, 0)) mote->depth_test = 1;
    }
    const std::uint32_t* colors = EnergyPulseColors(variant);
    for (std::int32_t n = IntervalCrossings(time, dt, 0.25); n > 0; --n) {
        for (int i = 0; i < 4; ++i) {
            const float turn = float(i * pi_f / 4);
            auto* sprite = Adopt(i == 0 ? u"circle_02" : u"galaxy01",
                                 new CBillboard(Init(position, 0, 0, colors[i], turn), 0.5, i == 0 ? 2 : sprite_kind),
                                 0);
            if (!sprite) continue;
            sprite->depth_test = 1;
            // Full size comes at 0.225 s and the fade starts at 0.275 s. The next pulse begins
            // between the two, so one takes over from the other without a gap.
            GrowEarly(*sprite, scale * ball_sizes[i], 0.45f, EaseLinear);
            if (i > 0) {
                const float spin = float(ball_spins[i] * 4 * pi_f) + turn;
                Toward(sprite->rotation_track, TrackLerp1, EaseLinear, &spin);
            }
            Fade(*sprite, 0, 0.55f);
        }
    }
    return true;
}

// ---------------------------------------------------------------- magma

CMagma::CMagma(const float* at, float scale_)
    : CEffect(parts::sprite_kind, effect_group_ordinary, effect_group_ordinary, 0, 0),
      position{at[0], at[1], at[2]},
      scale(scale_) {}

void CMagma::SetPosition(const float* point) {
    for (int i = 0; i < 3; ++i) position[i] = point[i];
}

// Erupts from the current position and does not end by itself. g sizes the planes and drops, l
// scales their throw: at scale 9, l is 1.
bool CMagma::Update(double dt) {
    using namespace galaxy_ball;
    const float g = 0.7f * scale, l = scale / 9;
    for (std::int32_t n = IntervalCrossings(time, dt, 0.1); n > 0; --n) {
        (void)SpawnSpreadPlane(u"circle_02", position, 0.5, 1.7f * g, 0xFFC89664u, sprite_kind);
        (void)SpawnSpreadPlane(u"circle_02", position, 0.5, 1.7f * g, 0xC8000000u, 2);
        for (int k = 0; k < 8; ++k) {
            const double duration = 0.8 + 0.4 * Unit();
            const float size = (0.1f + 0.4f * Unit()) * g;
            // 140 to 254, so no drop is fully opaque.
            const std::uint32_t alpha = 140 + xorshift128_next() % 115;
            auto* drop = Adopt(u"ball_02", new CBillboard(Init(position, size, size, WithAlpha(0xC86432u, alpha)),
                                                          duration, sprite_kind),
                               0);
            if (!drop) continue;
            drop->depth_test = 1;
            float d[3];
            RandomUnitVector(d);
            // K, 1 to 5, spreads the throw and P widens it sideways; `rise` lifts it. At scale 9
            // the sideways speed is at most 15 and the lift 20 to 40, which gives a tall fountain.
            const float K = 5 - 4 * Unit();
            const float P = (2 + Unit()) * l;
            const float rise = (20 + 20 * Unit()) * l;
            // Set by hand because this track needs two vectors: the velocity in first and the
            // acceleration in second. The -30 does not follow the scale, so a smaller pool throws
            // much lower.
            drop->position_track.interpolator = TrackAccel3;
            drop->position_track.curve = EaseLinear;
            const float velocity[3] = {P * K * d[0], K * d[1] + rise, P * K * d[2]};
            for (int i = 0; i < 3; ++i) drop->position_track.first[i] = velocity[i];
            drop->position_track.second[0] = 0;
            drop->position_track.second[1] = -30;
            drop->position_track.second[2] = 0;
            Fade(*drop, 0, 0.7f);
        }
    }
    return true;
}

// ---------------------------------------------------------------- magic circle

void SpawnMagic(const float* position, float a) {
    using namespace galaxy_ball;
    // Circles 0 and 1 share a picture and turn one way, 2 and 3 the other. In each pair a coloured
    // circle is followed by a black one of another kind.
    static constexpr std::int32_t kinds[4] = {5, 6, 5, 6};
    static constexpr std::uint32_t colors[4] = {0xDCC86432u, 0x78000000u, 0xDCC83232u, 0x78000000u};
    static constexpr float turns[4] = {1, 1, -1, -1};
    for (int i = 0; i < 4; ++i) {
        auto* circle = Adopt(i < 2 ? u"magic_01" : u"magic_02",
                             new CBillboard(Init(position, a, a, colors[i]), 2.0, kinds[i]), 0);
        if (!circle) continue;
        // Grows from a to 2 a by 1.2 s, 0.6 of its 2 s.
        GrowEarly(*circle, 2 * a, 0.6f, EaseSqrt);
        const float turn = float(turns[i] * 4 * pi_f);
        Toward(circle->rotation_track, TrackLerp1Early, EaseRoot8, &turn);
        // TrackLerp1Early takes its fraction from here. With the same 0.6 as the size, the two
        // turns end just as the growth does.
        circle->rotation_track.second[0] = 0.6f;
        Fade(*circle, 0.2f, 0.8f);
    }
    // Starts at 1.2 s at size 2 a, when and where the circles stop growing, so the flash seems to
    // burst out of them. It ends at 1.9 s, before they do.
    if (auto* flash = Adopt(u"magic_01", new CBillboard(Init(position, 2 * a, 2 * a, 0x50C86432u), 0.7, sprite_kind),
                            1.2)) {
        const float to[2] = {2.6f * a, 2.6f * a};
        Toward(flash->size_track, TrackLerp2, EaseSqrt, to);
        Fade(*flash, 0.1f, 0.5f);
    }
    Cue(u"ef096b");
    Cue(u"ef098");
}

}  // namespace efEffect
