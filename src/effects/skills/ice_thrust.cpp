/*
 * Builds ice spikes along a line and starts thrust hits, with the planes, sparks, lightning and
 * sounds that go with them. The needle effect makes its spikes over several updates, counting them
 * so that each is placed and aged by its own number. The thrust effect picks a colour and leaves
 * the stepping to a shared function. The spawn functions build on one another: those taking an
 * angle turn it into a direction and call the one taking a direction, and the lightning run adds a
 * volt burst to the blue thrust. Delays are given as negative start times.
 */
#include "effects/skills/ice_thrust.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/maker_parts.h"
#include "effects/skills/upper_hits.h"
#include "effects/spells/fire_breath.h"
#include "effects/spells/ice_needles.h"
#include "effects/spells/spell_parts.h"
#include "effects/spells/thunder.h"
#include "effects/spells/wind.h"

namespace efEffect {

namespace ice_thrust_detail {

// One ice blade of a spike at P, already `age` old.
void IceBlade(const float* p, float size, double duration, double age) {
    using namespace parts;
    EffectModelInit init;
    std::copy_n(p, 3, init.position);
    init.scale[0] = init.scale[2] = size;
    // The blade starts with no height; the scale track below raises it to three times its width.
    init.scale[1] = 0;
    init.top_color = init.bottom_color = 0x006464C8u;
    init.rect[2] = 2;
    init.rect[3] = 3;
    auto* blade = new CEffectModel(init, duration, sprite_kind);
    const std::int32_t segments = spell::RandomBit() ? 4 : 3;
    // A failed build deletes the blade here and returns before the two rectangle draws, so later
    // random values shift.
    if (!blade->model.BuildBands(segments, 2, 0, float(pi_f))) {
        delete blade;
        return;
    }
    (void)LoadEffectTexture(blade->texture, u"ice_00");
    (void)blade->model.SetColor(0x006464C8u);
    (void)blade->model.SetAlphaRamp(255, 15, EaseLinear);
    // Braced initialisers are evaluated left to right, which fixes the order of the two draws. The
    // last two values equal the starting rectangle's, so only the first two move.
    const float moved[4] = {Uniform(0, 0.1f), Uniform(0.1f, 0.3f), 2, 3};
    Toward(blade->rect_track, TrackLerp4, EaseLinear, moved);
    const float tall[3] = {size, 3 * size, size};
    Toward(blade->scale_track, TrackLerp3, EaseSqrtTo025, tall);
    blade->end_callback = MakeNeedleShatter;
    // The value is cut to a whole number, so size 1.7 gives 3. The clamp at 0 keeps a negative
    // size from being converted to an unsigned value, which C++ leaves undefined.
    blade->end_data = std::uint32_t(std::max(0.0f, std::trunc(2 * size)));
    // Starting at its age puts a blade made late in a long update at the height it would already
    // have reached.
    blade->time = age;
}

// A spread plane of 0.4 s facing the axis, delayed by `delay`.
void Plane(const char16_t* picture, const float* p, float size, std::uint32_t colour, const float* axis,
           double delay = 0) {
    if (CBillboard* plane = SpawnSpreadPlaneSqrt(picture, p, 0.4, size, colour, axis)) plane->time = -delay;
}

}  // namespace ice_thrust_detail

// Angle 0 points along +z and a quarter turn along +x. The result is level and of length 1.
void DirectionOfAngle(float angle, float* out) {
    out[0] = std::sin(angle);
    out[1] = 0;
    out[2] = std::cos(angle);
}

// ------------------------------------------------------------ ice needle 2

CIceNeedle2::CIceNeedle2(const float* p, const float* d, std::int32_t n, float s)
    : CEffect(parts::sprite_kind, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{p[0], p[1], p[2]},
      direction{d[0], d[1], d[2]},
      size(s),
      count(n) {
    for (const char16_t* name : {u"ice_00", u"cross_00", u"wind_00"}) (void)held.HoldTexture(name);
}

bool CIceNeedle2::Update(double dt) {
    using namespace parts;
    using namespace ice_thrust_detail;
    if (spikes_made < count) {
        const std::int32_t due = IntervalCrossings(time, dt, spike_interval);
        // Both limits are needed: one long update may pass more intervals than there are spikes
        // left.
        for (std::int32_t k = 0; k < due && spikes_made < count; ++k) {
            const std::int32_t g = spikes_made;
            // Spikes stand 1.5 sizes apart, so with size 2 the spike numbered 3 is 9 from the
            // start. The direction is not normalised here, so its length stretches the spacing.
            // The first spike stands at the start point itself.
            const float reach = 1.5f * size * float(g);
            const float at[3] = {position[0] + direction[0] * reach, position[1] + direction[1] * reach + 0.3f,
                                 position[2] + direction[2] * reach};
            for (int j = 0; j < 2; ++j) IceBlade(at, size, spike_duration, time - g * spike_interval);
            for (std::uint32_t colour : {0xA0643296u, 0xA06464C8u}) {
                auto* glow = Adopt(u"ball_02",
                                   new CBillboard(Init(at, 1.4f * size, 1.4f * size, colour), spike_duration, sprite_kind), 0);
                if (glow) Fade(*glow, 0.1f, 0.9f);
            }
            for (int j = 0; j < 2; ++j) {
                // The base size is 2.24 to 3.36 times the spike size, drawn anew on each pass and
                // shared by that pass's two winds and its plane.
                const float e = size * 2.8f * Uniform(0.8f, 1.2f);
                (void)SpawnWind464(at, 0x64FFFFFFu, spike_duration, 0.4f * e, e, 2);
                (void)SpawnWind464(at, 0x64FFFFFFu, spike_duration, 0.2f * e, 0.7f * e, 2);
                Plane(u"circle_04", at, 1.2f * e, 0x3CFFFFFFu, nullptr, 0.08 * k);
            }
            Cue(u"ef051");
            ++spikes_made;
        }
    }
    // The cue player drops a repeat of a name within 0.05 s.
    if (time >= spike_duration) Cues({u"ef095", u"ef376"});
    // The last spike is due at (count - 1) intervals, and the effect stays until that one has had
    // its full duration.
    return time < (count - 1) * spike_interval + spike_duration;
}

// --------------------------------------------------------------- thrust 3

CHitThrust3::CHitThrust3(const float* p, const float* d, bool b, float s)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{p[0], p[1], p[2]},
      direction{d[0], d[1], d[2]},
      size(s),
      blue(b) {
    for (const char16_t* name : {u"ball_02", u"explo_00", u"circle_11", u"effect06", u"effect09"})
        (void)held.HoldTexture(name);
}

// Chooses the far colour, blue or orange, and hands the thrust's own state to StepThrust, whose
// result decides whether the effect goes on.
bool CHitThrust3::Update(double dt) {
    static constexpr float orange_far[3] = {255, 100, 70};
    static constexpr float blue_far[3] = {30, 145, 255};
    return StepThrust(time, dt, position, direction, size, blue, blue ? blue_far : orange_far, spikes_made);
}

// ----------------------------------------------------------------- recipes

void SpawnRecipe255(const float* p, std::uint32_t colour, float scale) {
    using namespace parts;
    // Colour 0 stands for white. The test covers all four bytes, so 0xFF000000 is not 0 and gives
    // black. The given alpha is dropped, as each spark draws its own from 160 to 239.
    const std::uint32_t rgb = colour == 0 ? 0xFFFFFFu : colour & 0xFFFFFFu;
    for (int i = 0; i < 24; ++i) {
        const double life = Uniform(0.4f, 0.5f);
        // The length is 0.84 to 1.365 times the scale, and the width 0.2 to 2 % of that length.
        // The reach below is passed on without the scale.
        const float length = 1.5f * (1.6f + Unit()) * 0.35f * scale;
        const float width = Uniform(0.002f, 0.02f) * length;
        const float tilt = float(two_pi_f) * Unit();
        const std::uint32_t alpha = 160 + xorshift128_next() % 80;
        const float reach = Uniform(2.7f, 3.2f);
        // Drawn before the spark is made, so a null spark does not change how many values this
        // loop itself uses.
        const double delay = Uniform(0, 0.2f);
        if (CBillboard* spark = SpawnSparkBall(p, WithAlpha(rgb, alpha), life, width, length, tilt, reach))
            spark->time = -delay;
    }
}

CHitThrust3* SpawnHitThrust390(const float* p, float scale, const float* direction, double delay) {
    auto* thrust = new CHitThrust3(p, direction, false, 0.5f * scale);
    // The same delay goes to the thrust's clock and to the cues, which keeps picture and sound
    // together.
    thrust->time = -delay;
    parts::Cues({u"ef704", u"ef044"}, delay);
    return thrust;
}

CHitThrust3* SpawnHitThrust189(const float* p, float scale, float angle) {
    float d[3];
    DirectionOfAngle(angle, d);
    return SpawnHitThrust390(p, scale, d, 0);
}

CHitThrust3* SpawnHitThrust3647(const float* p, const float* direction, float scale) {
    using ice_thrust_detail::Plane;
    // Two equal planes 0.08 s apart, then one twice their size without delay. The sparks are asked
    // for in colour 0, which SpawnRecipe255 turns into white.
    for (int i = 0; i < 2; ++i) Plane(u"circle_11", p, 2 * scale, 0x646464C8u, direction, 0.08 * i);
    Plane(u"circle_04", p, 4 * scale, 0x64FFFFFFu, direction);
    SpawnRecipe255(p, 0, scale);
    auto* thrust = new CHitThrust3(p, direction, true, 0.5f * scale);
    parts::Cues({u"ef704", u"ef933", u"ef061", u"ef806"});
    return thrust;
}

// The blue counterpart of SpawnHitThrust189. Mind the argument order: SpawnHitThrust3647 takes the
// direction before the scale, SpawnHitThrust390 after it.
CHitThrust3* SpawnHitThrust191(const float* p, float scale, float angle) {
    float d[3];
    DirectionOfAngle(angle, d);
    return SpawnHitThrust3647(p, d, scale);
}

void SpawnLightningRun233(const float* p, float scale, float angle) {
    EffectRequest volt;
    std::copy_n(p, 3, volt.position);
    volt.orientation[0] = angle;
    // At scale 2 the volt burst gets 0.6 on all axes and 4 as its parameter, while the thrust is
    // made with size 1. The one angle turns the burst and aims the thrust.
    volt.scale[0] = volt.scale[1] = volt.scale[2] = 0.3f * scale;
    volt.param_a = 2 * scale;
    (void)SpawnLightningVoltBurst(volt, 1);
    float d[3];
    DirectionOfAngle(angle, d);
    (void)SpawnHitThrust3647(p, d, scale);
}

}  // namespace efEffect
