/*
 * Sheds showers of petals and drives a straight strike of sparks and flash cones. Both run as
 * objects on a fixed time grid: an update asks how many periods the step crossed, makes that many
 * items, and returns false once a quota is reached. A petal gets its whole flight as tracks at
 * birth and is not steered afterwards. The strike's maker lays rings and a line of motes first,
 * then creates the object that sends sparks and cones along the same line.
 */
#include "effects/status/petals.h"

#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/fire.h"
#include "effects/skills/rotate_hits.h"

namespace efEffect {

namespace petals {

// With ten petals per period, the 120 petals of a shower are out after 12 periods, 0.12 s.
constexpr double petal_period = 0.01;
constexpr std::int32_t petals_per_step = 10;
constexpr double spark_period = 0.01, cone_period = 0.02;
// Ten steps of 0.02 s give the strike its length of 0.2 s. The sparks have no quota and stop with
// the cones.
constexpr std::int32_t cone_steps = 10;

void Normalise(float* v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is left as it is, so a caller that needs a unit vector has to pass a non-zero
    // one.
    if (length > 0)
        for (int i = 0; i < 3; ++i) v[i] /= length;
}

using parts::Along;

}  // namespace petals

// --- CSakura ---

CSakura::CSakura(const char16_t* texture_, const float* emitter_, std::uint32_t colour_, float spread_,
                 std::int32_t petal_count_, float ground_, double base_duration_, double start_delay, float petal_size_)
    : CEffect(effect_kind_logic, 1, 1, -start_delay, register_by_kind),
      texture(texture_),
      base_duration(base_duration_),
      petal_size(petal_size_),
      colour(colour_),
      spread(spread_),
      petal_count(petal_count_),
      ground(ground_) {
    for (int i = 0; i < 3; ++i) emitter[i] = emitter_[i];
}

void CSakura::Petal() {
    const double duration = RandomDouble(0.9, 1.1) * base_duration;
    const float q = float(parts::two_pi_f) * parts::Unit();
    float d[3];
    parts::Direction(d);
    // The absolute value keeps petals from starting downward. The sideways part has length 0.7, so
    // the vector cannot be zero, and the steepest start is about 55 degrees above the horizontal.
    float o[3] = {0.7f * std::cos(q), std::fabs(d[1]), 0.7f * std::sin(q)};
    petals::Normalise(o);
    const float s0[3] = {emitter[0] + o[0], emitter[1] + o[1], emitter[2] + o[2]};
    const float z = (0.75f + 0.5f * parts::Unit()) * petal_size;
    const float r = float(parts::two_pi_f) * parts::Unit();
    auto* petal = new CPrimitive(parts::Init(s0, z, z, colour, r), 2, 0, parts::up_axis, duration);
    // The result is only remembered here, because the draws below must happen either way to keep
    // the random sequence the same. After a failed adoption petal is not touched again.
    const bool taken = CVertexMgr::AdoptWithTexture(texture.c_str(), petal) != nullptr;
    const float y = (0.6f + 0.3f * parts::Unit()) * spread;
    // The apex lies 0.7 of the way out to the landing point, as 0.91 / 1.3. With y = 15 and o =
    // (0.8, 0.6, 0), the petal peaks 10.9 out and 6.3 above its start and lands 15.6 out at ground
    // height.
    const float apex[3] = {s0[0] + 0.91f * o[0] * y, s0[1] + 0.7f * o[1] * y, s0[2] + 0.91f * o[2] * y};
    const float landing[3] = {s0[0] + 1.3f * o[0] * y, ground, s0[2] + 1.3f * o[2] * y};
    const std::int32_t k = RandomIntRange() % 100;
    const float w = 16 * parts::Unit() - 8;
    const float f0 = float((0.6f * parts::Unit() - 0.3f) * parts::pi_f);
    if (!taken) return;
    petal->position_track.interpolator = TrackDriftPath3;
    // The curve slot holds a seed from 0 to 99 here instead of an easing curve, so interpolator
    // and curve can only be changed together.
    petal->position_track.curve = track_curve_t::Seed(k);
    for (int i = 0; i < 3; ++i) {
        petal->position_track.first[i] = apex[i];
        petal->position_track.second[i] = landing[i];
    }
    parts::Fade(*petal, 0, 0.9f);
    petal->size_track.interpolator = TrackDriftSize2;
    // Only first[1] is a size. The second pair carries random multiples of pi, up to 0.3 and up to
    // 8 either way, so this track cannot simply be swapped for TrackLerp2.
    petal->size_track.first[0] = 0;
    petal->size_track.first[1] = z;
    petal->size_track.second[0] = f0;
    petal->size_track.second[1] = float(w * parts::pi_f);
}

bool CSakura::Update(double dt) {
    const std::int32_t n = petals::petals_per_step * IntervalCrossings(time, dt, petals::petal_period);
    for (std::int32_t i = 0; i < n; ++i) {
        Petal();
        // Tested after the petal is made, so even a petal_count of 0 lets one out.
        if (++petals_made >= petal_count) return false;
    }
    return true;
}

CSakura* SpawnSakuraShower(const char16_t* texture, float size_factor, std::uint32_t colour, const float* p,
                           float s, float base_duration, float start_delay) {
    // The scale sets emitter height, spread and petal size but not the number of petals: s = 2
    // starts 4 above p with a spread of 20.
    const float emitter[3] = {p[0], p[1] + 2 * s, p[2]};
    // Zero selects 2 s, which Petal then varies to between 1.8 and 2.2 s.
    const double duration = base_duration == 0 ? 2.0 : double(base_duration);
    return new CSakura(texture, emitter, colour, 10 * s, 120, p[1], duration, start_delay, size_factor * s);
}

CSakura* SpawnSakura699(const float* p, float s, float base_duration, float start_delay) {
    return SpawnSakuraShower(u"ginkgo", 0.7f, 0xE1FFFFFFu, p, s, base_duration, start_delay);
}
CSakura* SpawnSakura700(const float* p, float s, float base_duration, float start_delay) {
    return SpawnSakuraShower(u"plume", 0.8f, 0xD2FFFFFFu, p, s, base_duration, start_delay);
}

// --- CQuennaSkill7 ---

CQuennaSkill7::CQuennaSkill7(const float* p, const float* d, float l)
    : CEffect(effect_kind_logic, 1, 1, 0, register_reuse_slot), size(l) {
    for (int i = 0; i < 3; ++i) {
        position[i] = p[i];
        direction[i] = d[i];
    }
    // Turns the up axis onto d. Update applies it to a horizontal circle, which then stands square
    // to the flight.
    turn = RotationBetween({0, 1, 0}, {d[0], d[1], d[2]});
    float from[3], to[3];
    petals::Along(p, 0.5f * l, d, from);
    petals::Along(p, 2 * l, d, to);
    // The cone narrows to nothing while its length factor grows fourfold, as it moves from 0.5 l
    // to 2 l along d.
    const float scale_from[3] = {0.3f * l, -0.5f * l, 0.3f * l}, scale_to[3] = {0, -2 * l, 0};
    if (CEffectModel* cone = MakeFlashCone(0.56, from, to, scale_from, scale_to, 0, d, 0)) cone->depth_test = 0;
    for (const char16_t* name : {u"ef073", u"ef044", u"ef082", u"ef703", u"ef810", u"ef933"}) parts::Cue(name);
}

bool CQuennaSkill7::Update(double dt) {
    const float k = 0.3f * size;
    for (std::int32_t n = IntervalCrossings(time, dt, petals::spark_period); n > 0; --n) {
        const double duration = (0.4 + 0.2 * RandomUnit()) * 0.3;
        const float w = (0.02f + 0.04f * parts::Unit()) * k;
        const float h = (0.8f + 0.8f * parts::Unit()) * k;
        const float m = 1 + 0.2f * parts::Unit();
        const float c = float(parts::two_pi_f) * parts::Unit();
        // Sparks start on a circle 1 to 1.2 times k around the position; size 30 makes k = 9, so 9
        // to 10.8 units.
        const platform::math::vector3_t ring = platform::math::transform_normal({std::cos(c), 0, std::sin(c)}, turn);
        const float s0[3] = {position[0] + ring.x * m * k, position[1] + ring.y * m * k, position[2] + ring.z * m * k};
        auto* spark = CVertexMgr::AdoptWithTexture(
            u"effect06", new CPrimitive(parts::Init(s0, w, h, 0x78C86432u), 5, 1, parts::up_axis, duration));
        const float g = 4 + 2 * parts::Unit();
        if (!spark) continue;
        const platform::math::vector3_t up = platform::math::transform_normal({0, 1, 0}, turn);
        // Half of g is 2 to 3, so at size 30 a spark flies 18 to 27 units, parallel to the strike.
        const float s1[3] = {s0[0] + up.x * k * g / 2, s0[1] + up.y * k * g / 2, s0[2] + up.z * k * g / 2};
        parts::Toward(spark->position_track, TrackLerp3, EaseLinear, s1);
        float along[3] = {s1[0] - s0[0], s1[1] - s0[1], s1[2] - s0[2]};
        petals::Normalise(along);
        // Replaces the up axis given at creation, so that the spark lies along its flight.
        for (int i = 0; i < 3; ++i) spark->axis[i] = along[i];
        spark->face_camera = 1;
        parts::Fade(*spark, 0.2f, 0.8f);
    }
    const float l = size;
    for (std::int32_t n = IntervalCrossings(time, dt, petals::cone_period); n > 0; --n) {
        float q[3], from[3];
        // The step count places the cones. For l = 30, step 3 has q at 15 and from at 27, and
        // steps 0 to 9 carry q from 6 to 33.
        petals::Along(position, float(steps_made + 2) * l / 10, direction, q);
        petals::Along(q, 0.4f * l, direction, from);
        for (const float e : {0.7f, 0.35f}) {
            const float scale_from[3] = {0.2f * l * e, -8 * e, 0.2f * l * e};
            const float scale_to[3] = {1.2f * l * e, -2 * e, 1.2f * l * e};
            CEffectModel* cone = MakeFlashCone(0.4, from, q, scale_from, scale_to, 0.6f, direction, 0);
            // A cone that cannot be made ends the whole strike here, sparks included.
            if (!cone) return false;
            cone->depth_test = 0;
        }
        if (++steps_made >= petals::cone_steps) return false;
    }
    return true;
}

void SpawnQuennaSkill7(const float* p, float a, float s, bool trail) {
    if (s == 0) s = 6;
    // The angle runs from +z towards +x: 0 gives (0, 0, 1) and pi / 2 gives (1, 0, 0). The length
    // is 1, so the factors handed to Along are true distances.
    const float d[3] = {std::sin(a), 0, std::cos(a)};
    for (int i = 0; i < 2; ++i)
        if (CBillboard* ring = SpawnSpreadPlaneSqrt(u"circle_11", p, 0.4, 3 * s, 0x64FF6446u, d)) ring->time = -0.08 * i;
    (void)SpawnSpreadPlaneSqrt(u"circle_04", p, 0.4, 6 * s, 0x64FFFFFFu, d);
    for (int i = 0; i < 256; ++i) {
        // k sets both place and time: mote 128 sits half way down the line and starts after 0.1 s
        // plus up to 0.1 s of scatter. The motes thus run down the line in 0.2 s, the time the
        // cones take.
        const float k = float(i) / 256;
        float q[3], dir[3], m[3];
        petals::Along(p, 5 * s * k, d, q);
        parts::Direction(dir);
        // The square root favours the outside: half of the motes lie more than 1.2 times s from
        // the line point q.
        const float distance = std::sqrt(parts::Unit()) * s * 1.7f;
        const float x = 0.5f + 1.5f * parts::Unit();
        petals::Along(q, distance, dir, m);
        auto* mote = CVertexMgr::AdoptWithTexture(
            u"ball_02", new CBillboard(parts::Init(m, 0.5f * x, 0.5f * x, 0xC8C83232u), 0.3, 5));
        const float r = (0.6f + 1.8f * parts::Unit()) * x;
        const float b = float(parts::two_pi_f) * parts::Unit();
        const float drift = 2 * parts::Unit();
        const double delay = 0.2 * k + RandomDouble(0, 0.1);
        if (mote) {
            mote->depth_test = 0;
            const float to[3] = {m[0] + drift * std::cos(b), m[1] + r, m[2] + drift * std::sin(b)};
            parts::Toward(mote->position_track, TrackLerp3, EaseLinear, to);
            const float grown[2] = {x, x};
            parts::Toward(mote->size_track, TrackLerp2, EaseSqrt, grown);
            parts::Fade(*mote, 0.1f, 0.7f);
            mote->time = -delay;
        }
        // Every eighth mote position gets a puff, 32 in all, even where the mote itself was not
        // adopted.
        if (trail && i % 8 == 0) (void)skills::MakeSmoke2(m, 0xC8C85032u, s, 0.4, 0, -0.2 * k, 5, 5);
    }
    (void)new CQuennaSkill7(p, d, 5 * s);
}

}  // namespace efEffect
