/*
 * Makes smoke, streaks, sparkles, webs and rings for status effects. Three logic effects turn
 * their clock into events: an update counts the multiples of a period passed in (time - dt, time],
 * makes sprites for them and returns false when the effect is over. The other functions build
 * their picture in one call and use delays or negative clocks to spread it over time. The curves
 * drive the sprites' tracks, and the ring stacks' later cues fall on the turning points of those
 * curves, so a change to a curve or a duration needs matching cue delays.
 */
#include "effects/status/blind_downer.h"

#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/engine/maker_parts.h"
#include "effects/status/poison.h"
#include "olib/graphics_services.h"
#include "platform/math.h"

namespace efEffect {

namespace blind_downer {

// The multiples of `period` the step passed, t the clock after it.
std::int32_t Passed(double t, double dt, double period) { return IntervalCrossings(t, dt, period); }

// A flat ring of kind 5 lying on the ground about the vertical.
CPrimitive* FlatRing(const char16_t* picture, const float* at, float size, std::uint32_t color, double duration) {
    auto* ring = new CPrimitive(parts::Init(at, size, size, color), parts::sprite_kind, 0, parts::up_axis, duration);
    return CVertexMgr::AdoptWithTexture(picture, ring);
}

// The size track to `to` square on the curve, and a fade in over the first
// 20 % and out from `release`.
void ShrinkAndFade(CBillboard& ring, ease_curve_t curve, float to, float release) {
    const float target[2] = {to, to};
    parts::Toward(ring.size_track, TrackLerp2, curve, target);
    parts::Fade(ring, 0.2f, release);
}

}  // namespace blind_downer

// --- curves and the swirl ---

float EaseHoldFall(double u) {
    // Example: u = 0.4 gives 0.5. Fed to TrackSwirl3, this curve starts a ring at full radius and
    // brings it to the base point by 0.6 of its life.
    if (u < 0.2) return 1;
    if (u < 0.6) return float(1 - (u - 0.2) / 0.4);
    return 0;
}

float EaseLateRise65(double u) { return u < 0.65 ? 0.0f : float((u - 0.65) / 0.35); }

float EaseLateRise30(double u) { return u < 0.3 ? 0.0f : float((u - 0.3) / 0.7); }

float EaseDoublePulse(double u) {
    if (u < 0.2) return 0;
    if (u < 0.6) return float(std::sin(parts::pi_f * (u - 0.2) / 0.4));
    if (u < 0.8) return float(std::sin(parts::pi_f / 2 * (u - 0.6) / 0.2));
    return 1;
}

bool TrackSwirl3(float* out, const float* start, double t, double duration, track_curve_t curve, const float* first,
                 const float*) {
    // Radius and angle share k, so a falling curve winds the point in while it turns back. With
    // first = {2, 0, 2 pi} and k = 0.25 the point is 0.5 out at a quarter turn, which is base x +
    // 0.5. The duration must not be 0.
    const float k = curve.ease(t / duration);
    const float r = k * first[0];
    const float a = first[1] + k * first[2];
    out[0] = start[0] + r * std::sin(a);
    out[1] = start[1];
    out[2] = start[2] + r * std::cos(a);
    return true;
}

// --- CBatFailItem ---

CBatFailItem::CBatFailItem(const float* centre_, float size_, float height_, std::uint32_t color_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      centre{centre_[0], centre_[1], centre_[2]},
      size(size_),
      height(height_),
      color(color_) {}

bool CBatFailItem::Update(double dt) {
    if (time >= 0.01 && time - dt < 0.01) parts::Cues({u"ef072", u"ef103", u"ef098"});
    const std::int32_t puffs = blind_downer::Passed(time, dt, puff_period);
    for (std::int32_t i = 0; i < puffs; ++i) {
        float v[3];
        parts::Direction(v);
        const float k = 3 - 2 * parts::Unit();
        // The puff starts 1 to 3 sizes from a point that lies 5 sizes (times the height factor)
        // above the centre. For size and height 1, k = 3 straight up is 8 above the centre and k =
        // 3 straight down is 2 above.
        const float offset[3] = {k * v[0] * size, (k * v[1] + 5) * size * height, k * v[2] * size};
        const float puff = (1 + parts::Unit()) * size;
        const float drift[3] = {-offset[0] / 2, (-3 - 2 * parts::Unit()) * height, -offset[2] / 2};
        const float at[3] = {centre[0] + offset[0], centre[1] + offset[1], centre[2] + offset[2]};
        (void)SpawnSmokeTrio(at, color, puff, drift, 0, 1.0);
    }
    return time < lifetime;
}

// --- CBatBlind ---

CBatBlind::CBatBlind(const float* centre_, float size_, std::uint32_t color_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      centre{centre_[0], centre_[1], centre_[2]},
      size(size_),
      color(color_) {}

bool CBatBlind::Update(double dt) {
    // The first call skips the clock test, so a burst shows at once. Later a step of 0.25 that
    // passes two or three periods still gives one burst: the ten are counted, not timed, and long
    // steps stretch the effect.
    if (bursts > 0 && blind_downer::Passed(time, dt, burst_period) <= 0) return true;
    // The burst's smoke: the bubble cloud's puff and four smokes without
    // bubbles, in the colour at the size.
    SpawnSmoke363(centre, color, size, 0);
    ++bursts;
    return bursts < burst_total;
}

// --- CDowner ---

CDowner::CDowner(const float* centre_, float height_unit_, float radius_, std::uint32_t color_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      centre{centre_[0], centre_[1], centre_[2]},
      height_unit(height_unit_),
      radius(radius_),
      color(color_) {
    parts::Cues({u"ef064", u"ef098"});
}

void CDowner::SetPosition(const float* position) {
    for (int i = 0; i < 3; ++i) centre[i] = position[i];
}

bool CDowner::Update(double dt) {
    // At a step of 1/60 this is one or two streaks; sixty take about 0.9 s.
    const std::int32_t n = blind_downer::Passed(time, dt, streak_period);
    for (std::int32_t i = 0; i < n; ++i) {
        const float w = (0.4f + 0.4f * parts::Unit()) * radius;
        const float m = 0.3f + 0.7f * parts::Unit();
        const double a = parts::two_pi_f * parts::Unit();
        const float c = float(std::cos(a)), s = float(std::sin(a));
        // Streaks start 3 to 3.5 height units above the centre and end 1 to 1.5 below it, a
        // quarter nearer the axis. With a height unit of 3 that is from 9 to 10.5 above to 3 to
        // 4.5 below.
        const float from[3] = {centre[0] + m * radius * c, centre[1] + (3 + 0.5f * parts::Unit()) * height_unit,
                               centre[2] + m * radius * s};
        const float to[3] = {centre[0] + 0.75f * m * radius * c,
                             centre[1] - (1 + 0.5f * parts::Unit()) * height_unit, centre[2] + 0.75f * m * radius * s};
        platform::math::vector3_t fall{to[0] - from[0], to[1] - from[1], to[2] - from[2]};
        const float length = platform::math::length(fall);
        // The unit vector becomes the quad's axis. The test avoids a division by zero when start
        // and end coincide, as with a zero height unit and radius.
        if (length > 0) fall = fall * (1 / length);
        const float axis[3] = {fall.x, fall.y, fall.z};
        auto* streak = CVertexMgr::AdoptWithTexture(
            u"ball_02", new CPrimitive(parts::Init(from, 0.4f * w, 2 * w, color), 2, 1, axis, 0.8));
        if (streak) {
            streak->face_camera = 1;
            parts::Toward(streak->position_track, TrackLerp3, EaseLinear, to);
            parts::Fade(*streak, 0.2f, 0.8f);
        }
        // Counted even if no manager took the sprite, so refused streaks cannot prolong the
        // effect. Streaks still due in this step are dropped after the 60th.
        if (++streaks >= streak_total) return false;
    }
    return true;
}

CDowner* SpawnDowner39(const float* p, float s) { return new CDowner(p, 3.0f, s + 1, 0xC8C83232u); }

CDowner* SpawnDowner40(const float* p, float s) { return new CDowner(p, 3.0f, s + 1, 0xC8C86432u); }

CDowner* SpawnDowner391(const float* p, float s) {
    for (int i = 0; i < 40; ++i) {
        const float f = float(i) / 40;
        const double a = parts::two_pi_f * parts::Unit();
        // The square root spreads the sparkles evenly over the disc; a plain factor would crowd
        // them at the middle.
        const float reach = 1.3f * s * std::sqrt(parts::Unit());
        // Falls with i: 0.8 to 1.2 for the first sparkle, about 0.12 to 0.52 for the last, which
        // appears at 0.78 s.
        const float lift = 0.8f - 0.7f * f + 0.4f * parts::Unit();
        const float high = lift * (3.2f + 0.8f * parts::Unit()) * s;
        const float w = (0.15f + 0.15f * parts::Unit()) * s;
        float at[3];
        parts::AtAngle(p, a, reach, at);
        at[1] += high;
        auto* sparkle = parts::Adopt(
            u"cross_01",
            new CBillboard(parts::Init(at, w, w, 0xB46464C8u, float(parts::pi_f / 4)), 0.3, parts::sprite_kind),
            0.02 * i);
        if (sparkle) parts::Fade(*sparkle, 0.4f, 0.6f);
    }
    // Its clock is not held back, so streaks already fall while the sparkles are still appearing.
    return new CDowner(p, 3.0f, s + 1, 0xC86464C8u);
}

// --- the web ---

void SpawnRecipe93(const float* p, float s) {
    const float reach = 1.5f * s;
    for (int i = 0; i < 5; ++i) {
        const float turn = parts::Uniform(-float(parts::pi_f), float(parts::pi_f));
        const float w = (0.8f + 0.4f * parts::Unit()) * reach;
        auto* web = parts::Adopt(u"s_spiderweb",
                                 new CBillboard(parts::Init(p, 0, 0, 0x64FFFFFFu, turn), 0.7, parts::sprite_kind),
                                 0.07 * i);
        if (web) {
            const float to[2] = {w, w};
            parts::Toward(web->size_track, TrackLerp2, EaseSqrt, to);
            parts::Fade(*web, 0, 0.8f);
        }
        // The cues sound at 0, 0.14 and 0.28, whether or not their webs could be made.
        if (i % 2 == 0) parts::Cue(u"ef044", 0.07 * i);
    }
    parts::Cue(u"ef048");
}

// --- the poison spiral ---

CBillboard* SpawnDriftSmoke(const float* q, std::uint32_t color, float size, float spread, std::int32_t kind,
                            double duration, double start) {
    const float z = (0.4f + 0.2f * parts::Unit()) * size;
    const float turn = float(parts::two_pi_f) * parts::Unit();
    auto* puff = CVertexMgr::AdoptWithTexture(u"smoke_00", new CBillboard(parts::Init(q, z, z, color, turn), duration, kind));
    const double a = parts::two_pi_f * parts::Unit();
    const float out = parts::Unit() * spread * size;
    const float o[3] = {out * float(std::cos(a)), 0, out * float(std::sin(a))};
    const float brake = -1.3f - 0.3f * parts::Unit();
    const float d = float(duration);
    const float rise = (5 + 3 * parts::Unit()) * size / (d * d);
    // Tested after the last draw, so a refused sprite uses up the same six random values as an
    // accepted one.
    if (!puff) return nullptr;
    puff->time = start;
    puff->depth_test = 0;
    // Speed is divided by the duration and acceleration by its square, so the path covers the same
    // distances whatever the duration, which must not be 0.
    const float velocity[3] = {o[0] / d, size / d, o[2] / d};
    parts::Toward(puff->position_track, TrackAccel3, EaseLinear, velocity);
    const float pull[3] = {brake * o[0] / (d * d), rise, brake * o[2] / (d * d)};
    for (int i = 0; i < 3; ++i) puff->position_track.second[i] = pull[i];
    const float grown[2] = {2.4f * z, 2.4f * z};
    parts::Toward(puff->size_track, TrackLerp2, EaseLinear, grown);
    parts::Fade(*puff, 0.2f, 0.6f);
    return puff;
}

void SpawnBatPoison94(const float* p, float s, float reach, float turn, double spiral_time) {
    namespace math = platform::math;
    math::vector3_t view = orvik::graphic::DeviceCache().camera.camera_direction;
    const float length = math::length(view);
    // A zero, tiny or non-finite direction cannot be scaled to length 1, so the z axis stands in.
    // The isfinite test also catches NaN, for which the comparison is false.
    view = length < 1e-6f || !std::isfinite(length) ? math::vector3_t{0, 0, 1} : view * (1.0f / length);
    // The spiral is laid out in the x-z plane, whose normal is y. Turning y onto the view makes it
    // face the camera as it stands at this call; the spiral does not follow later camera moves.
    const math::matrix_t facing = RotationBetween({0, 1, 0}, view);
    for (int i = 0; i < 200; ++i) {
        const float f = float(i) / 200;
        const float r = reach * (1 - f);
        // At i = 100 the point is at half the reach and half the turn, and its puffs wait half the
        // spiral time.
        const math::vector3_t o = math::transform_normal({std::sin(f * turn) * r, 0, std::cos(f * turn) * r}, facing);
        const float z = parts::Uniform(0.8f, 1.2f) * s / 3;
        const float plus[3] = {p[0] + o.x, p[1] + o.y, p[2] + o.z};
        const float minus[3] = {p[0] - o.x, p[1] - o.y, p[2] - o.z};
        const double delay = spiral_time * f;
        struct puff_t {
            const float* at;
            std::uint32_t color;
            float size;
            std::int32_t kind;
        };
        // Up to 800 sprites are made in this one call; the negative clock makes each wait for its
        // place in the spiral.
        for (const puff_t& w : {puff_t{plus, 0xC8000000u, z, 2}, puff_t{minus, 0xC8000000u, z, 2},
                                puff_t{plus, 0x78643296u, 1.2f * z, 5}, puff_t{minus, 0x78643296u, 1.2f * z, 5}})
            if (CBillboard* puff = SpawnDriftSmoke(w.at, w.color, w.size, 5, w.kind, 0.6, 0)) puff->time = -delay;
    }
    // The poison itself follows the spiral: two poison clouds at P of size
    // s / 3, black over kind 2 and violet over kind 5, held back T.
    (new CBatPoison(p, s / 3, 0.6f, 0xA0000000u, 0x78000000u, 2))->time = -spiral_time;
    (new CBatPoison(p, s / 3, 0.6f, 0xA0643296u, 0x78643296u, 5))->time = -spiral_time;
}

void SpawnBatPoison707(const float* p, float s) {
    // Two poison clouds at P of size s / 3 (black over kind 2, red over
    // kind 5) come first; then the cues.
    new CBatPoison(p, s / 3, 0.6f, 0xA0000000u, 0x78000000u, 2);
    new CBatPoison(p, s / 3, 0.6f, 0xA0C83232u, 0x78C83232u, 5);
    parts::Cues({u"ef807z", u"ef063", u"ef064", u"ef098", u"ef103", u"sb022", u"sb023"});
}

// --- the ring stacks ---

void SpawnCircle388(const float* p, float s) {
    for (int i = 0; i < 3; ++i) {
        const float at[3] = {p[0], p[1] + 0.25f * float(i) * s, p[2]};
        CPrimitive* ring = blind_downer::FlatRing(u"circle_17", at, s, 0xFF643296u, 2.0);
        if (!ring) continue;
        // The rings start a third of a turn apart, 2 s out from the unit, and go round once on the
        // way in.
        const float swirl[3] = {2 * s, float(i * parts::two_pi_f / 3), float(parts::two_pi_f)};
        parts::Toward(ring->position_track, TrackSwirl3, EaseHoldFall, swirl);
        blind_downer::ShrinkAndFade(*ring, EaseLateRise65, 0, 1.0f);
    }
    parts::Cue(u"ef075");
    parts::Cue(u"ef075b", 0.15);
    parts::Cue(u"ef075b", 0.3);
    // Of their 2.0 seconds, the rings hold until 0.4, reach the middle at 1.2 and shrink from 0.65
    // x 2.0 = 1.3, where these cues sound.
    parts::Cues({u"ef098", u"ef103"}, 1.3);
}

namespace blind_downer {

// Three heights of two rings, "circle_17" over "circle_11", that shrink
// along the curve to `to` square.
void RingStack(const float* p, float s, std::uint32_t upper, std::uint32_t lower, ease_curve_t curve, float to,
               float release) {
    for (int i = 0; i < 3; ++i) {
        const float at[3] = {p[0], p[1] + 0.25f * float(i) * s, p[2]};
        // The two rings of a height share place, size and timing but are made independently, so
        // one can be missing without the other.
        if (CPrimitive* ring = FlatRing(u"circle_17", at, s, upper, 1.4)) ShrinkAndFade(*ring, curve, to, release);
        if (CPrimitive* ring = FlatRing(u"circle_11", at, s, lower, 1.4)) ShrinkAndFade(*ring, curve, to, release);
    }
}

}  // namespace blind_downer

void SpawnCircle634(const float* p, float s) {
    blind_downer::RingStack(p, s, 0xFFC86432u, 0xFFC83232u, EaseLateRise30, 0, 1.0f);
    parts::Cue(u"ef098");
    // 0.3 x 1.4 = 0.42, the moment EaseLateRise30 starts the shrinking.
    parts::Cue(u"ef103", 0.42);
}

void SpawnCircle644(const float* p, float s) {
    // The size goes from s to half of it and back, then to half again, where it stays from 1.12
    // seconds on; the fade begins at 0.9 x 1.4 = 1.26.
    blind_downer::RingStack(p, s, 0xFFC86496u, 0xFF50283Cu, EaseDoublePulse, 0.5f * s, 0.9f);
    parts::Cue(u"ef098");
    // The two shrinks start at 0.2 x 1.4 = 0.28 and 0.6 x 1.4 = 0.84, where this cue and the next
    // sound.
    parts::Cue(u"se027", 0.28);
    parts::Cue(u"se027", 0.84);
}

}  // namespace efEffect
