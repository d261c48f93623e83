/*
 * Places ice crystals in several layouts, each with accompanying sprites and cues. The free
 * functions set up everything in one call, with lifetimes, tracks and delayed cues fixed there,
 * and the models then run and shatter on their own. CIce instead spreads its rows over several
 * updates and shortens each pillar's life by the time already gone, so that all of them end
 * together. Pillar covers the upright cases; the leaning cluster, the spears and the balls set up
 * their own crystals, as their axis, motion or shape differs.
 */
#include "effects/spells/ice_pillars.h"

#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/heal_cross.h"
#include "effects/spells/ice_crystals.h"
#include "effects/spells/spell_parts.h"
#include "platform/math.h"

namespace efEffect {

namespace ice_pillars {

using namespace parts;

// An upright pillar of scale s at the base with width factor `spread` and
// its companions (lifetime D).
CEffectModel* Pillar(const float* base, float s, double duration, float width) {
    // The crystal can be null, and the companions are made all the same, so callers must not rely
    // on the pointer. The last value is cut to a whole number: s = 0.5 passes 8, not 8.5.
    CEffectModel* crystal = MakeIceCrystal({base, width, up_axis, duration, 24 * s, WholeOf(17 * s)});
    MakePillarCompanions(base, width, 24 * s, duration, 7 * s, s);
    return crystal;
}

void HoldIceTextures(EffectResources& resources) {
    // Held as long as the owner's resources; CIce releases them in its destructor.
    for (const char16_t* name : {u"ice_00", u"cross_00", u"wind_00"}) spell::Hold(resources, name);
}

}  // namespace ice_pillars

CEffectModel* SpawnIce487(const float* at, float s) {
    using namespace parts;
    CEffectModel* crystal = ice_pillars::Pillar(at, s, 0.8, 4 * s);
    // No delay is given, so all four cues start together with the pillar.
    for (const char16_t* name : {u"ef376", u"ef051", u"ef095", u"ef376"}) Cue(name);
    return crystal;
}

// ---------------------------------------------------------------------- rows

CIce::CIce(const float* at, const float* axis_, float scale_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{at[0], at[1], at[2]},
      axis{axis_[0], axis_[1], axis_[2]},
      scale(scale_) {
    namespace math = platform::math;
    // A quarter turn about y gives the sideways direction of the rows. Update uses it with both 5
    // and -5, so which of the two sides it points to makes no difference. Neither vector is
    // normalised here: an axis longer than 1 would stretch the spacing.
    const math::vector3_t turned =
        math::transform_coord(math::vector3_t{axis[0], axis[1], axis[2]}, math::rotation_y(float(parts::pi_f / 2)));
    side[0] = turned.x;
    side[1] = turned.y;
    side[2] = turned.z;
    ice_pillars::HoldIceTextures(resources);
    parts::Cue(u"ef376");
    parts::Cue(u"ef051");
}

CIce::~CIce() { resources.Destroy(); }

bool CIce::Update(double dt) {
    using namespace parts;
    if (row_count < 6) {
        std::int32_t n = IntervalCrossings(time, dt, 0.01);
        // With rows still missing and none due, the effect cannot be finished, so the end test is
        // skipped.
        if (n <= 0) return true;
        // A long update can owe several rows; the second test stops at six however many crossings
        // there were. row_count is raised before use, so the first row stands 5 units out and the
        // sixth 30, with none at the position itself.
        for (; n > 0 && row_count < 6; --n) {
            ++row_count;
            for (float across : {0.0f, 5.0f, -5.0f}) {
                float base[3];
                for (int i = 0; i < 3; ++i) base[i] = position[i] + axis[i] * 5 * float(row_count) + side[i] * across;
                // The width varies by a tenth either way. The life passed next is what remains of
                // 0.8 s: a row made at 0.03 s lives 0.77 s and so breaks together with the others,
                // when the end cues play.
                const float w = 4 * scale * (0.9f + 0.2f * Unit());
                (void)ice_pillars::Pillar(base, scale, 0.8 - time, w);
            }
        }
    }
    // Returning false right after the cues makes them play once. Larger scales add to them: 0.7
    // brings in "ef806", 0.9 both "ef806" and "ef803".
    if (row_count == 6 && time >= 0.8) {
        Cue(u"ef095");
        Cue(u"ef376");
        if (scale >= 0.6f) Cue(u"ef806");
        if (scale >= 0.8f) Cue(u"ef803");
        return false;
    }
    return true;
}

CIce* SpawnIce534(const float* at, float angle, float scale) {
    // Angle 0 heads along +z and pi / 2 along +x. The vector has length 1, which keeps the rows 5
    // units apart.
    const float axis[3] = {std::sin(angle), 0, std::cos(angle)};
    return new CIce(at, axis, scale);
}

// ------------------------------------------------------------------ clusters

void SpawnIce336(const float* at, std::int32_t count, float s, std::int32_t extra_cue) {
    using namespace parts;
    // Offsets are measured in s but crystal sizes in e, so s = 6 gives crystals of unit scale.
    const float e = s / 6;
    // The order matters because count takes the first entries: the centre, four diagonals about
    // 0.92 s out, then four on the axes at 1.04 s. factors runs in step with it; for s = 6 the
    // lengths are 31.2, 24 and 19.2.
    const float offsets[9][3] = {{0, 0, 0},
                                 {0.65f * s, 0, -0.65f * s},
                                 {-0.65f * s, 0, 0.65f * s},
                                 {-0.65f * s, 0, -0.65f * s},
                                 {0.65f * s, 0, 0.65f * s},
                                 {0, 0, 1.04f * s},
                                 {0, 0, -1.04f * s},
                                 {1.04f * s, 0, 0},
                                 {-1.04f * s, 0, 0}};
    const float factors[9] = {1.3f, 1, 1, 1, 1, 0.8f, 0.8f, 0.8f, 0.8f};
    // Keeps the index inside both tables. A count of 0 or less makes no pillars, yet the cues
    // below still play.
    const std::int32_t n = count < 0 ? 0 : (count > 9 ? 9 : count);
    for (std::int32_t i = 0; i < n; ++i) {
        const float base[3] = {at[0] + offsets[i][0], at[1], at[2] + offsets[i][2]};
        // The lean is the offset against a fixed 14, so it grows with s: at s = 6 a diagonal
        // pillar has (3.9, 14, 3.9), about 21.5 degrees off upright. The centre stays upright, and
        // as y is never 0 the division by the norm is defined.
        float axis[3] = {offsets[i][0], 14, offsets[i][2]};
        const float norm = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        for (float& x : axis) x /= norm;
        // Lives shrink from 0.8 s to 0.72 s for the ninth, so the pillars break one after another
        // in reverse order, the centre last.
        const double d = 0.8 - 0.01 * i;
        const float w = 4 * e * (0.9f + 0.2f * Unit());
        const float length = 24 * e * factors[i];
        (void)MakeIceCrystal({base, w, axis, d, length, WholeOf(17 * e)});
        MakePillarCompanions(base, w, length, d, 9 * e, e);
    }
    Cue(u"ef376");
    Cue(u"ef051");
    Cue(u"ef095", 0.8);
    Cue(u"ef376", 0.8);
    if (extra_cue >= 1) Cue(u"ef806", 0.8);
}

void SpawnIce650(const float* at, std::int32_t, float p, std::int32_t extra_cue) {
    using namespace parts;
    const float c = p / 6;
    for (int i = 0; i < 5; ++i) {
        float base[3] = {at[0], at[1], at[2]};
        // Spear 0 lands on the point itself. The others alternate, odd ones towards -x and even
        // ones towards +x, 0.7 p to 1.2 p away, so two fall on each side.
        if (i >= 1) {
            const float z = (2 * Unit() - 1) * p;
            const float sigma = i % 2 == 0 ? 1.0f : -1.0f;
            base[0] += sigma * (0.7f + 0.5f * Unit()) * p;
            base[2] += z;
        }
        const float m = i == 0 ? 1.4f : 0.8f;
        const float drop = i == 0 ? 20.0f : 14 + 4 * Unit();
        // Lives run from 1.6 s down to 1.2 s and the landing comes at half of each, so the central
        // spear, which also falls furthest, lands last at 0.8 s.
        const double d = 1.6 - 0.1 * i;
        const float w = 4 * c * (0.9f + 0.2f * Unit()) * m;
        const float length = 12 * c * m;
        EffectModelInit init;
        // Only the start is raised; base stays the landing point, since both the position track
        // and the companions use it.
        init.position[0] = base[0];
        init.position[1] = base[1] + drop;
        init.position[2] = base[2];
        init.scale[0] = init.scale[2] = 0;
        init.scale[1] = float(two_pi_f * Unit());
        init.top_color = init.bottom_color = 0x006464C8u;
        init.rect[2] = 2;
        init.rect[3] = 3;
        auto* spear = new CEffectModel(init, d, sprite_kind);
        // Tracks and the end hook are set only on a built mesh. When it fails the model is
        // deleted, but the companions are still made.
        if (spear->model.BuildBands(5, 2, 0, float(pi_f))) {
            (void)LoadEffectTexture(spear->texture, u"ice_00");
            (void)spear->model.SetAlphaRamp(255, 255, EaseLinear);
            const float full = 1;
            Toward(spear->alpha_track, TrackLerp1, EaseOne, &full);
            const float moved[4] = {0.1f * Unit(), 0.1f + 0.2f * Unit(), 2, 3};
            Toward(spear->rect_track, TrackColorLerp, EaseLinear, moved);
            Toward(spear->position_track, TrackLerp3, EaseSquareTo05, base);
            const float grown[3] = {w, length, w};
            Toward(spear->scale_track, TrackLerp3, EaseSqrtTo015, grown);
            spear->end_callback = IceCrystalShatter;
            spear->end_data = std::uint32_t(WholeOf(17 * c));
        } else {
            delete spear;
        }
        MakePillarCompanions(base, w, length, d, 9 * c, c, d / 2);
    }
    Cue(u"ef376", 0.55);
    Cue(u"ef051", 0.55);
    Cue(u"ef095", 1.1);
    Cue(u"ef376", 1.1);
    if (extra_cue >= 1) Cue(u"ef806", 1.1);
}

void SpawnIce669(const float* at, float s) {
    using namespace parts;
    // Both balls share one centre; separate draws for turn and size keep them from coinciding.
    for (int k = 0; k < 2; ++k) {
        EffectModelInit init;
        for (int i = 0; i < 3; ++i) init.position[i] = at[i];
        init.scale[0] = init.scale[1] = init.scale[2] = 0;
        init.rotation = float(two_pi_f * Unit());
        init.top_color = init.bottom_color = 0x006464C8u;
        init.rect[2] = 3;
        init.rect[3] = 3;
        auto* ball = new CEffectModel(init, 1.0, sprite_kind);
        // Five bands instead of the spears' two give the rounder shape.
        if (ball->model.BuildBands(5, 5, 0, float(pi_f))) {
            (void)LoadEffectTexture(ball->texture, u"ice_00");
            ball->end_callback = IceCrystalShatter;
            ball->end_data = std::uint32_t(WholeOf(2 * s));
            (void)ball->model.SetAlphaRamp(255, 255, EaseLinear);
            const float full = 1;
            Toward(ball->alpha_track, TrackLerp1, EaseOne, &full);
            // w1 serves x and z, so the ball stays round about the vertical while its height
            // differs a little; both lie between 0.9 s and 1.1 s.
            const float w1 = s * (0.9f + 0.2f * Unit()), w2 = s * (0.9f + 0.2f * Unit());
            const float grown[3] = {w1, w2, w1};
            Toward(ball->scale_track, TrackLerp3, EaseSqrtTo015, grown);
            // The target equals the starting position, so the ball grows in place.
            Toward(ball->position_track, TrackLerp3, EaseSquareTo05, at);
        } else {
            delete ball;
        }
        for (std::uint32_t color : {0xA0643296u, 0xA03232C8u}) {
            float u[3];
            RandomUnitVector(u);
            // The square root crowds the glows outwards: a draw of 0.25 already gives 0.5 s, so
            // only a quarter of them fall within half the radius.
            const float r = std::sqrt(Unit()) * s;
            const float where[3] = {at[0] + u[0] * r, at[1] + u[1] * r, at[2] + u[2] * r};
            if (auto* glow = Adopt(u"ball_02", new CBillboard(Init(where, 0.5f * s, 0.5f * s, color), 1.3, sprite_kind),
                                   0.1))
                Fade(*glow, 0.1f, 0.9f);
        }
        for (int j = 0; j < 2; ++j) {
            float u[3];
            RandomUnitVector(u);
            const float r = std::sqrt(Unit()) * 1.5f * s;
            const float where[3] = {at[0] + u[0] * r, at[1] + u[1] * r, at[2] + u[2] * r};
            MakeHealCross(0.1, where, 0xFF6464C8u, 1.3, (0.5f + 0.5f * Unit()) * s, float(pi_f / 4));
        }
    }
    Cue(u"ef051", 0.1);
    // Equal to the balls' 1.0 s life, so the cue sounds as they shatter.
    Cue(u"ef095", 1.0);
}

}  // namespace efEffect
