/*
 * Spawns timed bursts of sprites, ring models and wind wisps for three effects: the upper, the
 * fire storm and the god power. The effect classes hold only a clock, a place and counters; what
 * is seen are the separate objects they make, which run for durations of their own. Each Update
 * asks IntervalCrossings how many spawns fall due in the step, so a long frame catches up, and
 * counters cap most of the streams. Delays are set by giving a new object a negative time. Uppers
 * also share one pair of rainbow counters, so the order in which they update decides their
 * colours.
 */
#include "effects/skills/upper_storm.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/catalogue/request_values.h"
#include "effects/catalogue/upper.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/ice_thrust.h"
#include "effects/skills/upper_hits.h"
#include "effects/spells/wind.h"

namespace efEffect {

namespace upper_storm_detail {

// The colour a maker of layer 5 gives a black colour: the next entry of
// the rainbow by the counter, the alpha kept.
std::uint32_t Rainbow(std::uint32_t colour, std::int32_t layer, std::int32_t& counter) {
    // Only the low 24 bits decide whether a colour is black, and on other layers black stays
    // black. Example: 0xC8000000 on layer 5 with the counter at 0 becomes 0xC8C83232 and leaves
    // the counter at 1. A colour that is not replaced does not advance the counter.
    if (layer != 5 || (colour & 0x00FFFFFFu) != 0) return colour;
    const std::uint32_t rgb = upper_rainbow[counter];
    // Wraps at the seven entries of the table, so the next index stays within 0 to 6.
    counter = (counter + 1) % 7;
    return parts::WithAlpha(rgb, colour >> 24);
}

// Leaves the colours at the defaults of EffectModelInit; the callers here set them afterwards
// through BaseAlphas.
EffectModelInit ModelInit(const float* position, const float* scale, float rotation, const float* rect) {
    EffectModelInit init;
    std::copy_n(position, 3, init.position);
    std::copy_n(scale, 3, init.scale);
    init.rotation = rotation;
    std::copy_n(rect, 4, init.rect);
    return init;
}

// Both values are shares of the model's life, not seconds: a god ring that lives 0.3 s gets a
// release of 0.7. The track supplies the fade, while BaseAlphas sets the level it works on.
void FadeModel(CEffectModel& model, float attack, float release) {
    model.alpha_track.interpolator = TrackFadeInOut;
    model.alpha_track.curve = EaseLinear;
    model.alpha_track.first[0] = attack;
    model.alpha_track.second[0] = release;
}

// A white "effect06" ring of the god power (32 segments, radii 1.2 and
// 0.6, alphas 0 and 150) along the axis, scaled from `from` to `to` and
// moved to `target` on `curve`; null when it cannot be built.
CEffectModel* GodRing(const float* at, const float* axis, double duration, const float* from, const float* to,
                      const float* target, ease_curve_t curve) {
    using namespace parts;
    constexpr float rect[4] = {0, 0, 3, 1};
    CEffectModel* ring = RingModel(ModelInit(at, from, 0, rect), duration, 32, 1.2f, 0.6f, u"effect06");
    if (!ring) return nullptr;
    BaseAlphas(*ring, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 150);
    // Toward gives only the end value. The starting scale and position are the ones passed to
    // ModelInit above, so the tracks have to be set after the ring is built.
    Toward(ring->scale_track, TrackLerp3, curve, to);
    Toward(ring->position_track, TrackLerp3, curve, target);
    FadeModel(*ring, 0.1f, 0.7f);
    ring->tilt_to_axis = 1;
    std::copy_n(axis, 3, ring->axis);
    return ring;
}

// Two uppers per pass, three passes 0.3 s apart, on layer 2.
void UpperPairs(const float* p, float s, float factor, std::uint32_t second) {
    // Passes start at 0, 0.3 and 0.6 s. On layer 2 the black upper stays black, because Rainbow
    // replaces black on layer 5 alone. The cue flag is false for all six, so the recipe plays its
    // sounds once itself.
    for (int i = 0; i < 3; ++i) {
        auto* black = new CUpper(p, s, 0xC8000000u, factor, false, 2);
        black->time = -0.3 * i;
        auto* coloured = new CUpper(p, s, second, factor, false, 2);
        coloured->time = -0.3 * i;
    }
}

}  // namespace upper_storm_detail

// The function-local static is built on first use. Returning a reference lets Rainbow advance the
// counters in place.
upper_rainbow_counters_t& UpperRainbowCounters() {
    static upper_rainbow_counters_t counters;
    return counters;
}

// ------------------------------------------------------------------- upper

CUpper::CUpper(const float* p, float m, std::uint32_t c, float f, bool with_cues, std::int32_t l)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{p[0], p[1], p[2]},
      size(m),
      colour(c),
      factor(f == 0 ? 1.0f : f),
      layer(l) {
    if (with_cues) parts::Cues({u"ef064", u"ef109", u"ef802"});
}

void CUpper::SetPosition(const float* p) { std::copy_n(p, 3, position); }

// Bands are made before sparks within a step. The spark count alone ends the effect: 60 sparks at
// 0.005 s each take about 0.3 s, whatever the size.
bool CUpper::Update(double dt) {
    using namespace parts;
    const float m = size;
    const std::int32_t bands = IntervalCrossings(time, dt, 0.05);
    for (std::int32_t i = 0; i < bands; ++i) {
        std::uint32_t c = upper_storm_detail::Rainbow(colour, layer, UpperRainbowCounters().ring);
        // Bands are fainter than sparks: an alpha of 200 becomes 160. This follows Rainbow so that
        // the reduction also applies to a rainbow colour.
        c = WithAlpha(c, std::uint32_t(0.8 * (c >> 24)));
        const float r = float(two_pi_f * Unit());
        // The band starts narrow and tall and ends at full width with no height. With size 1 and
        // factor 1 the scale runs from (0.7, 4, 0.7) to (1, 0, 1); a factor of 0.3 lowers the
        // starting height to 1.2.
        const float from[3] = {0.7f * m, 4 * m * factor, 0.7f * m};
        constexpr float rect[4] = {0, 0, 3, 1};
        CEffectModel* band = RingModel(upper_storm_detail::ModelInit(position, from, r, rect), 0.3, 12, 1.5f, 1.0f,
                                       u"effect09", layer);
        // A band that cannot be built has already used its random rotation and its rainbow entry,
        // so the later draws and colours do not shift.
        if (!band) continue;
        BaseAlphas(*band, c, c, 0, c >> 24);
        const float flat[3] = {m, 0, m};
        Toward(band->scale_track, TrackLerp3, EaseLinear, flat);
        // Adds a twentieth of pi, a turn of 9 degrees spread over the band's 0.3 s.
        const float turned = r + 0.1570796f;
        Toward(band->rotation_track, TrackLerp1, EaseLinear, &turned);
        upper_storm_detail::FadeModel(*band, 0.2f, 0.6f);
        band->cull = 0;
    }
    const std::int32_t due = IntervalCrossings(time, dt, 0.005);
    for (std::int32_t i = 0; i < due; ++i) {
        const float d = Uniform(0.4f, 0.8f) * m;
        const float q = Uniform(0.3f, 1.0f);
        const double a = two_pi_f * Unit();
        const std::uint32_t c = upper_storm_detail::Rainbow(colour, layer, UpperRainbowCounters().spark);
        // The same angle serves start and end, so a spark leans straight outwards. With size 1,
        // factor 1 and q = 0.5 it starts 0.5 from the centre, ends 0.875 from it and climbs
        // between 3 and 4.5.
        const float qm = q * m;
        const float at[3] = {position[0] + qm * float(std::cos(a)), position[1], position[2] + qm * float(std::sin(a))};
        const float u = Unit();
        const float to[3] = {at[0] + 0.75f * qm * float(std::cos(a)), at[1] + 3 * (1 + 0.5f * u) * m * factor,
                             at[2] + 0.75f * qm * float(std::sin(a))};
        float axis[3] = {to[0] - at[0], to[1] - at[1], to[2] - at[2]};
        const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        // A size of 0 makes both ends coincide; the test keeps the zero axis from being divided by
        // a zero length.
        if (length > 0)
            for (float& v : axis) v /= length;
        auto* spark = CVertexMgr::AdoptWithTexture(
            u"ball_02", new CPrimitive(Init(at, 0.6f * d, 2 * d, c), layer, 1, axis, 0.3));
        if (spark) {
            spark->face_camera = 1;
            Toward(spark->position_track, TrackLerp3, EaseLinear, to);
            Fade(*spark, 0.2f, 0.8f);
        }
        // Counts refused sparks too, so the upper ends on time even when no sprite can be made.
        // Returning here drops the spawns still due in this step.
        if (++sparks > 59) return false;
    }
    return true;
}

void MakeUpper(const float* position, float size, std::uint32_t color, float factor, bool with_cues,
               std::int32_t kind) {
    // The pointer can be dropped because the constructor registers the effect, which from then on
    // ends itself through Update.
    new CUpper(position, size, color, factor, with_cues, kind);
}

// The pentagram's pillars are uppers whose values it writes directly: a
// height factor, the cue flag and the layer; the delay is a negative clock.
void MakeUpperPillar(const float* point, float scale, std::uint32_t color, float first, float second, float third,
                     double delay) {
    // A first value of 0 gives height factor 1 through the constructor, and third is cut to a
    // whole layer number, so 5.0 is needed for a black pillar to turn rainbow.
    auto* upper = new CUpper(point, scale, color, first, second != 0, std::int32_t(third));
    upper->time = -delay;
}

// --------------------------------------------------------------- smoke puff

CBillboard* SpawnSmoke255(const float* p, std::uint32_t colour, double duration, float size, float rise, float z) {
    using namespace parts;
    // One draw fixes both the starting size and the final one. With size 1 and a draw of 0.5, a
    // height factor of 4 gives a puff growing from 0.5 by 0.5 to 1.2 by 4.8.
    const float k = Uniform(0.4f, 0.6f) * size;
    auto* puff = CVertexMgr::AdoptWithTexture(u"smoke_00", new CBillboard(Init(p, k, k, colour), duration, sprite_kind));
    if (!puff) return nullptr;
    const float up[3] = {p[0], p[1] + rise, p[2]};
    Toward(puff->position_track, TrackLerp3, EaseLinear, up);
    const float grown[2] = {2.4f * k, 2.4f * k * z};
    Toward(puff->size_track, TrackLerp2, EaseLinear, grown);
    Fade(*puff, 0.2f, 0.6f);
    // Returned so that a caller can adjust the puff; the storm below ignores it, as the puff has
    // already been adopted.
    return puff;
}

// --------------------------------------------------------------- fire storm

void SpawnStormFlame(const float* point, bool blue, float w, float h, double duration) {
    using namespace parts;
    // Starts with full width and no height. The anchor keeps the foot on the point while the size
    // track pulls the flame up and narrows it to nothing.
    SpriteInit init = Init(point, 2 * w, 0, blue ? 0x646464C8u : 0x64C86432u);
    init.anchor[1] = 1;
    if (auto* flame = CVertexMgr::AdoptWithTexture(u"ball_05", new CBillboard(init, duration, sprite_kind))) {
        const float shot[2] = {0, h};
        Toward(flame->size_track, TrackLerp2, EaseRoot4, shot);
        Fade(*flame, 0, 0.7f);
    }
    const std::uint32_t rgb = blue ? 0x6464C8u : 0xC86432u;
    for (int i = 0; i < 8; ++i) {
        const float e = Uniform(0.1f, 0.5f) * w;
        // The remainder is 0 to 114, so alpha lies between 140 and 254 and cannot overflow its
        // byte.
        const std::uint32_t alpha = 140 + xorshift128_next() % 115;
        const double life = Uniform(0.8f, 1.2f);
        float u[3];
        Direction(u);
        // Ties the ember speed to the flame height: at a height of 18 the factor is 1 and the main
        // upward speed is 20 to 40, at 9 it is half that.
        const float k = h / 18;
        const float v = 5 - 4 * Unit();
        // The two declarators are evaluated in order, so a is drawn before b. Calls placed inside
        // a function's argument list would have no such fixed order.
        const float a = Unit(), b = Unit();
        auto* ember = CVertexMgr::AdoptWithTexture(
            u"ball_02", new CBillboard(Init(point, e, e, WithAlpha(rgb, alpha)), life, sprite_kind));
        if (!ember) continue;
        const float velocity[3] = {v * u[0] * (1 + a) * k, (20 + 20 * b) * k + v * u[1], v * u[2] * (1 + a) * k};
        Toward(ember->position_track, TrackAccel3, EaseLinear, velocity);
        ember->position_track.second[0] = 0;
        ember->position_track.second[1] = -30;
        ember->position_track.second[2] = 0;
        Fade(*ember, 0, 0.7f);
    }
}

// All extents follow from s. Size 1 gives radius 6, height 12 and 36 wisp steps; a size too small
// for one step gives 0, and the wisp loop, which divides by that total, is then never entered.
CFireStorm::CFireStorm(const float* p, bool b, float s)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{p[0], p[1], p[2]},
      size(s),
      radius(6 * s),
      height(12 * s),
      wisp_steps_total(std::int32_t(std::trunc(36 * s))),
      blue(b) {}

bool CFireStorm::Update(double dt) {
    using namespace parts;
    if (!started) {
        started = true;
        // The three shock rings start 0, 0.1 and 0.2 s after the first update. A ring that comes
        // back null is skipped without affecting the others.
        for (int i = 0; i < 3; ++i)
            if (CEffectModel* ring = SpawnShockRing2(position, blue ? 0xC86464C8u : 0xC8C86432u, 15 * size,
                                                     blue ? 0xC83232C8u : 0xC8C83232u, 1.0f, 0.4))
                ring->time = -0.1 * i;
        Cues({u"ef077", u"ef933", u"ef803", u"ef063", u"ef064", u"ef072"});
    }
    const std::int32_t ticks = IntervalCrossings(time, dt, 0.02);
    static constexpr std::uint32_t wisp_orange[3] = {0x46C86432u, 0x55C85032u, 0x64C83232u};
    static constexpr std::uint32_t wisp_blue[3] = {0x466464C8u, 0x555FBEFFu, 0x643232C8u};
    // The condition is tested before each step, so a long frame cannot climb past the top. At size
    // 1 the 36 steps need 7.2 ticks, about 0.144 s.
    for (std::int32_t n = 0; n < 5 * ticks && wisp_steps < wisp_steps_total; ++n) {
        // Runs from 0 up to just below 1 and drives both the height and the angle, which passes
        // through two full turns on the way up.
        const float p = float(wisp_steps) / float(wisp_steps_total);
        const float at[3] = {position[0], position[1] + p * height, position[2]};
        const float l = radius * Uniform(0.9f, 1.1f) * 0.5f;
        const float g = Uniform(0.7f, 0.9f);
        // Each step lays three wisps at one place, ending after a third, two thirds and the whole
        // of g, so the colours go out one after another.
        const double lives[3] = {0.33 * g, 0.66 * g, g};
        for (int k = 0; k < 3; ++k)
            (void)MakeWind1(radius / 20, float(p * 4 * pi_f), sprite_kind, lives[k], at,
                            blue ? wisp_blue[k] : wisp_orange[k], l, 2 * l);
        ++wisp_steps;
    }
    // Smoke has no counter of its own and goes on until the storm ends. At size 1, r0 is 2.4 to 3
    // and the puffs start 1.2 to 3 from the centre.
    for (std::int32_t n = 0; n < 3 * ticks; ++n) {
        const float r0 = Uniform(0.4f, 0.5f) * radius;
        const double c = two_pi_f * Unit();
        const float r = Uniform(r0 / 2, r0);
        float at[3];
        AtAngle(position, c, r, at);
        (void)SpawnSmoke255(at, blue ? 0x645FBEFFu : 0x64C85032u, 0.4, r0 / 3, height, 4);
    }
    const std::int32_t due = IntervalCrossings(time, dt, 0.1);
    // Six is a ceiling that a small storm may not reach: at size 1 the effect is over after 0.544
    // s, before the 0.6 s mark.
    for (std::int32_t n = 0; n < due && bursts < 6; ++n) {
        const double c = two_pi_f * Unit();
        // Bursts stand outside the smoke, from the storm's radius to 1.4 times it.
        const float r = Uniform(radius, 1.4f * radius);
        float at[3];
        AtAngle(position, c, r, at);
        const float w = Uniform(0.2f, 0.4f) * 2 * radius;
        const float h = Uniform(0.4f, 0.8f) * 2 * radius;
        SpawnStormFlame(at, blue, w, h, 1.0);
        ++bursts;
    }
    // The first term is the time the wisps need, the rest lets them die down. At size 1 this is 36
    // x 0.02 / 5 + 0.4 = 0.544 s.
    return time < wisp_steps_total * 0.02 / 5 + 0.4;
}

CFireStorm* SpawnFireStorm(const EffectRequest& request) {
    // A request scale of 7 is size 1, a storm of radius 6 and height 12.
    return new CFireStorm(request.position, false, ScaleOf(request) / 7);
}

// ---------------------------------------------------------------- god power

CGodPower::CGodPower(const float* p, const float* d, std::int32_t a, float s)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      gather_time(0.15 * a),
      position{p[0], p[1], p[2]},
      direction{d[0], d[1], d[2]},
      size(s) {
    using namespace parts;
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A zero direction stays zero, and the rings then gather on the position itself instead of
    // ahead of it.
    if (length > 0)
        for (float& v : direction) v /= length;
    // Each ring shrinks from 3.6 to 0.6 times the size across while it moves 0.6 times the size
    // along the direction.
    const float from[3] = {3.6f * s, -2, 3.6f * s};
    const float to[3] = {0.6f * s, -8, 0.6f * s};
    const float target[3] = {p[0] + direction[0] * 0.6f * s, p[1] + direction[1] * 0.6f * s,
                             p[2] + direction[2] * 0.6f * s};
    for (std::int32_t e = 0; e < a; ++e) {
        if (CEffectModel* ring = upper_storm_detail::GodRing(position, direction, 0.3, from, to, target, EaseSqrt))
            ring->time = -0.15 * e;
        // Every second ring has the cues, at that ring's own delay. With four rings that is 0.15
        // and 0.45 s, and the gathering ends at 0.6 s.
        if (e % 2 == 1) Cues({u"ef109", u"ef70z"}, 0.15 * e);
    }
}

bool CGodPower::Update(double dt) {
    using namespace parts;
    if (time < gather_time) return true;
    const float s = size;
    // True only on the step that crosses the gather time, which makes the thrust and its cues
    // happen once without a flag.
    if (time - dt < gather_time) {
        SpawnRecipe255(position, 0, s);
        new CHitThrust2(position, direction, 0.5f * s, 1);
        Cues({u"ef044", u"ef048", u"ef082", u"ef703", u"ef931", u"ef933"});
    }
    const std::int32_t due_motes = IntervalCrossings(time, dt, 0.02);
    // The twelve colours are run through twice. Motes are counted before the null check, so a
    // refused one cannot keep the effect alive.
    for (std::int32_t n = 0; n < due_motes && motes < 24; ++n) {
        auto* mote = CVertexMgr::AdoptWithTexture(
            u"ball_02", new CBillboard(Init(position, s, s, god_power_motes[motes % 12]), 0.4, sprite_kind));
        ++motes;
        if (!mote) continue;
        mote->depth_test = 0;
        const float to[3] = {position[0] + direction[0] * 5 * s, position[1] + direction[1] * 5 * s,
                             position[2] + direction[2] * 5 * s};
        Toward(mote->position_track, TrackLerp3, EaseLinear, to);
        Fade(*mote, 0.1f, 0.7f);
    }
    const std::int32_t due_rings = IntervalCrossings(time, dt, 0.1);
    for (std::int32_t n = 0; n < due_rings && rings < 3; ++n) {
        float start[3] = {position[0], position[1], position[2]};
        // For a direction straight up the rings start on the position; otherwise they start 0.8
        // times the size ahead and slide back to it as they widen.
        if (direction[1] != 1)
            for (int i = 0; i < 3; ++i) start[i] += direction[i] * 0.8f * s;
        const float from[3] = {0.8f * s, -8, 0.8f * s};
        const float to[3] = {4.8f * s, -2, 4.8f * s};
        (void)upper_storm_detail::GodRing(start, direction, 0.4, from, to, position, EaseSquare);
        ++rings;
    }
    // Both streams must be finished. The motes take longer: 24 at 0.02 s is about 0.48 s, against
    // 0.3 s for the three rings.
    return !(motes >= 24 && rings >= 3);
}

// ------------------------------------------------------------------ recipes

void SpawnUpper45(const float* position, float scale) { new CUpper(position, scale, 0xC8FFFFFFu, 1.0f, true, 5); }

void SpawnUpper460(const float* position, float scale) {
    upper_storm_detail::UpperPairs(position, scale, 1.0f, 0xC8C85032u);
    // Played once here, because the six uppers are made without cues.
    parts::Cues({u"ef026", u"ef098"});
}

void SpawnUpper708(const float* position, float scale) {
    // The factor lowers both the bands and the climb of the sparks to three tenths, while their
    // width stays that of the scale.
    upper_storm_detail::UpperPairs(position, scale, 0.3f, 0xC8C83232u);
    parts::Cues({u"ef026", u"ef098", u"sb022", u"sb023"});
}

}  // namespace efEffect
