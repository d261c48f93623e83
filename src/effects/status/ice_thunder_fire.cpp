/*
 * Launches one-shot strikes of ice, lightning and fire at a point. The strike functions work out
 * positions, sizes and colours, create the effect objects and queue their sounds. Delays travel
 * down the calls and end up as a negative time on a new object, so one argument shifts a whole
 * strike. Larger recipes reuse smaller ones: the ice tower repeats the nine-crystal cluster, and
 * both thunder recipes share the bolt grid. The track function at the end is called later, while
 * the smoke puffs of the ring fire are moving.
 */
#include "effects/status/ice_thunder_fire.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/lightning.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/fire.h"
#include "effects/skills/sword_thunder.h"
#include "effects/skills/upper_storm.h"
#include "effects/spells/ice_crystals.h"
#include "effects/status/dark_magic.h"
#include "platform/math.h"

namespace efEffect {

namespace ice_thunder_fire {

using namespace parts;

// The crystal's lean: the unit vector of f o + (0, 14, 0), turned about the
// vertical by b when b is not 0.
void LeanAxis(const float* offset, float f, float b, float* out) {
    namespace math = platform::math;
    // The 14 keeps v from having zero length for the flat layouts used here, so the division below
    // is defined. With f = 1 and an offset of (4, 0, 0), v is (4, 14, 0), which becomes (0.27,
    // 0.96, 0), about 16 degrees off upright.
    math::vector3_t v{f * offset[0], f * offset[1] + 14, f * offset[2]};
    v = v * (1.0f / math::length(v));
    if (b != 0) v = math::transform_normal(v, math::rotation_y(b));
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// The flash alpha of a grid radius (1 to 6; beyond 6 that of 6).
std::uint32_t FlashAlpha(std::int32_t n) {
    static constexpr std::uint32_t alphas[lightning_grid_radius_max] = {180, 128, 96, 64, 48, 32};
    // Clamping comes before the subtraction, so n = 9 reads the sixth entry and anything below 1
    // the first.
    return alphas[std::clamp(n, 1, lightning_grid_radius_max) - 1];
}

// The fire of ids 46, 711 and 710 with its smoke and ember colours, held
// back `delay` seconds.
void LightFire(const float* c, float size, std::uint32_t smoke, std::uint32_t embers, double delay) {
    auto* fire = new CFire(c, size, size, 0.5f, 10, 15, smoke, embers, 0, 0.03, 1.5);
    fire->time = -delay;
}

}  // namespace ice_thunder_fire

// ----------------------------------------------------------------------- ice

double SpawnIce48(const float* c, float s, float a, float b, float f, float r, double d) {
    using namespace parts;
    const float height = 24 * s;
    // Points 1 to 4 lie r out along the axes; points 5 to 8 lie r / 2 out on both axes, about 0.71
    // r from the centre. The order matters, because the index also sets the crystal's life.
    const float offsets[9][3] = {{0, 0, 0},          {0, 0, r},          {0, 0, -r},
                                 {r, 0, 0},          {-r, 0, 0},         {r / 2, 0, -r / 2},
                                 {-r / 2, 0, r / 2}, {-r / 2, 0, -r / 2}, {r / 2, 0, r / 2}};
    for (int i = 0; i < 9; ++i) {
        const float* o = offsets[i];
        const float p[3] = {c[0] + o[0], c[1] + o[1], c[2] + o[2]};
        // Lives fall from 0.8 s at the centre to 0.72 s for i = 8, so the centre crystal ends
        // last, together with the second pair of cues.
        const double life = 0.8 - 0.01 * i;
        const float k = (0.9f + 0.2f * Unit()) * 4 * s;
        float axis[3];
        ice_thunder_fire::LeanAxis(o, f, b, axis);
        if (CEffectModel* crystal = MakeIceCrystal({p, k, axis, life, height, WholeOf(17 * s)}))
            crystal->time = -d;
        MakePillarCompanions(p, k, height, life, 7 * a, s, d);
    }
    Cues({u"ef376", u"ef051"}, d);
    Cues({u"ef095", u"ef376"}, d + 0.8);
    // Counted from the cluster's own start, without d, so a caller adds its delay again, as
    // SpawnRecipe50 does for its cue.
    return 0.8;
}

void SpawnRecipe50(const float* c, float s, double d0) {
    using namespace parts;
    const float h = s / 2;
    for (int i = 0; i < 5; ++i) {
        const float p[3] = {c[0], c[1] + 4.0f * float(i), c[2]};
        const double e = d0 + 0.1 * i;
        const bool bottom = i == 0;
        // The bottom cluster is larger and leans further, which splays the foot of the tower. With
        // s = 2, h is 1: its crystals are 36 high and those above 24, while the 4 unit steps do
        // not scale.
        const double shatter = SpawnIce48(p, bottom ? 1.5f * h : h, 0, float(pi_f / 4), bottom ? 2.5f : 1.0f, 4, e);
        for (int j = 0; j < 2; ++j) {
            // Drawn in a statement of its own so that it comes before the draw inside the call;
            // C++ leaves the order between arguments open.
            const double w = 0.7 + 0.2 * RandomUnit();
            MakeIceWindPair(p, w, (0.8f + 0.4f * Unit()) * 23.8f * h, e + 0.1 * j);
        }
        if (bottom) Cues({u"ef806", u"ef803"}, d0 + shatter);
    }
}

// The element strike's form: its leading value is not read; the crystal
// size, wind size, lean turn, lean factor and layout radius follow.
void SpawnIce48(const float* point, float, float s, float a, float b, float f, float r, double delay) {
    (void)SpawnIce48(point, s, a, b, f, r, delay);
}

// ------------------------------------------------------------------- thunder

void SpawnLightningVolt412(const float* c, std::int32_t n, float s, std::uint8_t blue, std::uint8_t diamond,
                           float m, float g, std::uint8_t centre_ball, double d) {
    using namespace parts;
    if (n < 1) return;
    // For n = 3, reach is 2: 5 by 5 = 25 cells, or 13 with the diamond, which keeps cell (1, 1)
    // and skips (2, 1).
    const std::int32_t reach = n - 1;
    // The alpha goes into the top byte above the chosen colour: blue with n = 3 takes 96, hex 60,
    // and gives 0x606464C8.
    const std::uint32_t flash = ice_thunder_fire::FlashAlpha(n) << 24 | (blue ? 0x6464C8u : 0xC86432u);
    for (std::int32_t i = -reach; i <= reach; ++i)
        for (std::int32_t j = -reach; j <= reach; ++j) {
            if (diamond && std::abs(i) + std::abs(j) > reach) continue;
            const float q[3] = {c[0] + float(j) * g, c[1], c[2] + float(i) * g};
            const float top[3] = {q[0], c[1] + 40, q[2]};
            const float middle[3] = {q[0], c[1] + 20, q[2]};
            for (int k = 0; k < (diamond ? 3 : 2); ++k) {
                auto* bolt = new ::CLightningVolt(top, middle, q, (k == 0 ? 0.8f : 0.4f) * s, 0, 0, 1.0);
                bolt->pointed_tips = 1;
                bolt->time = -d;
                if (!blue) (void)LoadEffectTexture(bolt->texture, u"thunder_04");
            }
            // Flash and ball grow with the square of s while the spacing g does not, so a larger s
            // makes cells overlap more: s = 2 gives a flash of 20 instead of 5.
            if (CBillboard* ring = SpawnSpreadSpriteSqrt(u"circle_11", q, 0.7, 5 * s * s, flash, sprite_kind))
                ring->time = -d;
            if (!centre_ball || (i == 0 && j == 0))
                MakeThunderBall(blue, 1.0, q, 5 * m * s * s, 0.7f)->time = -d;
        }
}

// The element strike's form: the grid radius first, then the point, the
// size, the blue flag, the diamond flag, the ball factor, the cell spacing
// and the centre-ball flag as floats.
void SpawnLightningVolt412(std::int32_t n, const float* point, float s, float blue, float diamond, float m, float g,
                           float centre_ball, double delay) {
    // Both overloads take nine arguments, and the type of the first one picks between them. A flag
    // counts as set for any float other than 0.
    SpawnLightningVolt412(point, n, s, blue != 0, diamond != 0, m, g, centre_ball != 0, delay);
}

void SpawnRecipe51(const float* c, std::int32_t n, float s, std::uint8_t diamond) {
    SpawnLightningVolt412(c, n, s, 1, diamond, 0.5f, 5, 0, 0);
    parts::Cues({u"ef153", u"ef931"});
    (void)PlayEffectSound(u"ef930b", 95, 0);
}

void SpawnRecipe53(const float* c, std::int32_t n, float s, std::uint8_t diamond) {
    SpawnLightningVolt412(c, n, s, 1, diamond, 0.5f, 5, 0, 0);
    parts::Cues({u"ef153", u"ef931", u"ef930", u"ef803"});
}

// ---------------------------------------------------------------------- fire

void SpawnFire46(const float* c) {
    parts::Cues({u"ef063", u"ef064", u"ef704"});
    ice_thunder_fire::LightFire(c, 3.5f, 0xA0C85032u, 0xC8F0321Fu, 0);
}

void SpawnFire711(const float* c) {
    parts::Cues({u"ef063", u"ef064", u"ef704"});
    ice_thunder_fire::LightFire(c, 3.5f, 0x786464C8u, 0xF03232C8u, 0);
    new CFireStorm(c, true, 1.6f);
}

void SpawnFire710(const float* c, float s) {
    using namespace parts;
    for (int i = 0; i < 5; ++i) {
        EffectModelInit init;
        for (int k = 0; k < 3; ++k) init.position[k] = c[k];
        init.scale[0] = init.scale[2] = 3 * s;
        init.scale[1] = 0;
        init.top_color = 0x50C85032u;
        init.bottom_color = 0x78C83232u;
        init.rect[2] = 8;
        auto* ring = new CEffectModel(init, 0.7, sprite_kind);
        // A ring without a mesh stays as constructed, undelayed, and runs
        // out.
        if (CloseRing(*ring)) ring->time = -0.1 * i;
    }
    // The 20 puffs of an arm follow one path and differ in delay, from 0.3 to 0.68 s, which is
    // what draws the arm out into a spiral. The arms start a third of a turn apart.
    for (int a = 0; a < 3; ++a)
        for (int j = 0; j < 20; ++j) {
            const float w = (0.3f + 0.15f * Unit()) * s;
            const float turn = Unit() * float(two_pi_f);
            CBillboard* puff = Adopt(u"smoke_00", new CBillboard(Init(c, w, w, 0x64C85032u, turn), 0.8, sprite_kind),
                                     0.3 + 0.02 * j);
            if (!puff) continue;
            puff->depth_test = 1;
            const float spiral[3] = {float(two_pi_f * a / 3), 0.9f * s, 5 * s};
            Toward(puff->position_track, TrackSpiralRise3, EaseLinear, spiral);
            const float grown[2] = {1.5f * w, 1.5f * w};
            Toward(puff->size_track, TrackLerp2, EaseSqrt, grown);
            Fade(*puff, 0.15f, 0.7f);
        }
    Cues({u"ef048", u"ef075"});
    Cues({u"ef063", u"ef064", u"ef704"}, 0.6);
    // With s = 8 the factors here give 3.5 and 1.6, the fire size of SpawnFire46 and the storm
    // size of SpawnFire711.
    ice_thunder_fire::LightFire(c, 0.4375f * s, 0xA0C85032u, 0xC8F0321Fu, 0.6);
    (new CFireStorm(c, false, 0.2f * s))->time = -0.6;
}

// --------------------------------------------------------------------- crush

void SpawnCrush718(const float* c) {
    SpawnSmoke61(c, 24);
    SpawnCrush411(c, 8);
}

bool TrackSpiralRise3(float* out, const float* start, double t, double duration, track_curve_t curve,
                      const float* first, const float*) {
    const float e = curve.ease(t / duration);
    // Squaring lets turn and climb begin slowly together. Under a linear curve at half time, e is
    // 0.5 and k 0.25: q has advanced by 0.75 pi, or 135 degrees, and a quarter of the rise is
    // done.
    const float k = e * e;
    const double q = first[0] + 3 * parts::pi_f * k;
    // start is the axis of the spiral, not a point on it: with k = 0 the result already lies
    // first[1] away from it.
    out[0] = start[0] + first[1] * float(std::sin(q));
    out[1] = start[1] + first[2] * k;
    out[2] = start[2] + first[1] * float(std::cos(q));
    return true;
}

}  // namespace efEffect
