/*
 * Turns time steps into healing sprites, with positions, sizes and alphas drawn at random around a
 * centre that can be moved between updates. Both updates read the effect's time as the end of the
 * current step and make sprites for the periods that step passed, so a long step catches up on
 * several at once. The column heal runs spiral, burst and twinkles in that order, with its sparkle
 * clock marking the phase; the point cure makes rings, pauses, then bursts and ends. Movement and
 * fading are set as tracks when a sprite is made, so the effects do not touch it again.
 */
#include "effects/skills/healing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "effects/blocks/balls_crosses.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/engine/sound_cues.h"
#include "effects/skills/heal_cross.h"

namespace efEffect {

namespace {

using namespace parts;


// A direction from an elevation e and an azimuth z, each uniform in
// [0, 2 pi), e drawn first: (cos e cos z, sin e, cos e sin z).
void RandomAxis(float* out) {
    // The two draws are separate statements because C++ leaves the evaluation order of function
    // arguments open. The elevation covers a full turn, so the result is a unit vector but lies
    // near the poles more often than an even spread would.
    const double e = Uniform(0, float(two_pi_f));
    const double z = Uniform(0, float(two_pi_f));
    out[0] = float(std::cos(e) * std::cos(z));
    out[1] = float(std::sin(e));
    out[2] = float(std::cos(e) * std::sin(z));
}

// (128 + the next word mod 127) x k / 255, as a fraction of 255.
float BlinkAlpha(std::int32_t k) {
    // The factor runs from 128 to 254 and the division by 255 is an integer one: strength 255
    // gives 128/255 to 254/255, strength 128 gives 64/255 to 127/255. The signed 64-bit product
    // holds any 32-bit strength without overflow.
    const std::uint32_t word = xorshift128_next();
    return float((128 + std::int64_t(word % 127)) * k / 255) / 255.0f;
}

// The cross spark both the spiral and the burst make: duration, size and
// rotation drawn in that order, colour `rgb` at alpha 0, speed 1.5.
CBillboard* CrossSpark(const float* at, float sprite_size, std::uint32_t rgb) {
    // All three draws come before the sprite is offered to its manager, so a refused spark still
    // uses them up. The duration lies between 1.0 and 1.6.
    const double duration = (Unit() * 0.3 + 0.5) * 2;
    const float size = Uniform(0.4f, 1.0f) * sprite_size;
    const float rotation = Uniform(0, float(two_pi_f));
    CBillboard* spark = CVertexMgr::AdoptWithTexture(
        u"cross_00", new CBillboard(Init(at, size, size, rgb & 0x00FFFFFFu, rotation), duration, sprite_kind));
    if (spark) spark->speed = 1.5;
    return spark;
}

}  // namespace

// Copies the three floats, so the caller's array need not outlive the call. The constructors use
// it too, for the first centre.
void CCentredEffect::SetPosition(const float* position) {
    for (int i = 0; i < 3; ++i) centre[i] = position[i];
}

void CStrengthEffect::SetVisible(std::int32_t shown) { strength = shown; }

// --- CHealing ---

CHealing::CHealing(const float* centre_, float radius_, float height_, float size_factor, std::uint32_t color_,
                   std::int32_t sparkle_ticks_, float cross_size_)
    : CStrengthEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      radius(radius_),
      height(height_),
      sprite_size((std::max(radius_ - 3.0f, 0.0f) / 6 + 1) * size_factor),
      color(color_ & 0x00FFFFFFu),
      sparkle_ticks(sparkle_ticks_),
      cross_size(cross_size_) {
    SetPosition(centre_);
    // A colour of 0x80FFCC00 gives strength 128 and RGB 0xFFCC00. A top byte of 0 makes the first
    // Update return false before it spawns anything.
    strength = std::int32_t(color_ >> 24);
    for (const char16_t* name : {u"cross_00", u"cross_01", u"circle_01"}) (void)held.HoldTexture(name);
    (void)PlayEffectSound(u"ef071", 100, 0);
}

void CHealing::SpawnSpiralCross(const float* at) {
    CBillboard* spark = CrossSpark(at, sprite_size, color);
    if (!spark) return;
    // The cross sinks by 1 to 2 units while it turns, which makes the spiral trail downward behind
    // its rising head.
    const float lowered[3] = {at[0], at[1] - (1 + Unit()), at[2]};
    Toward(spark->position_track, TrackLerp3, EaseSquare, lowered);
    // The turn lies between half a circle and a full one, and the low bit of the next random word
    // picks its direction. The target is relative to the rotation CrossSpark drew.
    const float turn = float(two_pi_f) - Unit() * float(pi_f);
    const float sign = (xorshift128_next() & 1) ? -1.0f : 1.0f;
    const float to[1] = {spark->base.rotation + sign * turn};
    Toward(spark->rotation_track, TrackLerp1, EaseLinear, to);
    const float alpha[1] = {BlinkAlpha(strength)};
    Toward(spark->alpha_track, TrackLerp1, EaseAbsSin10, alpha);
}

void CHealing::SpawnBurstCross() {
    const float top[3] = {centre[0], centre[1] + height, centre[2]};
    CBillboard* spark = CrossSpark(top, sprite_size, color);
    if (!spark) return;
    const float a = Uniform(0, float(two_pi_f));
    // The sideways speed is uniform in its length, not over the disc's area, so the falling
    // crosses lie denser near the middle.
    const float q = Unit() * radius;
    const float rise = Unit() * 3 + 5;
    spark->position_track.interpolator = TrackAccel3;
    spark->position_track.curve = EaseLinear;
    // The first vector is the starting velocity and the second a constant pull: a rise of 5 to 8
    // against -10 turns to falling after 0.5 to 0.8 on the track's clock.
    spark->position_track.first[0] = std::cos(a) * q;
    spark->position_track.first[1] = rise;
    spark->position_track.first[2] = std::sin(a) * q;
    spark->position_track.second[0] = 0;
    spark->position_track.second[1] = -10;
    spark->position_track.second[2] = 0;
    const float alpha[1] = {BlinkAlpha(strength)};
    Toward(spark->alpha_track, TrackLerp1, EaseAbsSin10, alpha);
}

void CHealing::SpawnTwinkle(float size_base) {
    const double duration = (RandomUnit() * 0.5 + 1) / 1.5;
    float direction[3];
    RandomAxis(direction);
    // The distance is 0.7 to 1.5 times the radius in every direction. The height only sets the
    // middle point, so a tall column does not stretch the cloud of twinkles.
    const float distance = (Unit() * 0.8f + 0.7f) * radius;
    const float at[3] = {centre[0] + direction[0] * distance, centre[1] + height / 2 + direction[1] * distance,
                         centre[2] + direction[2] * distance};
    const float size = size_base * (Unit() * 0.4f + 0.8f) * sprite_size;
    // The alpha is forced to 255, so lowering the strength does not dim the twinkles; only
    // strength 0 stops them, through Update.
    MakeHealCross(0, at, color | 0xFF000000u, duration, size, float(pi_f / 4));
}

bool CHealing::Update(double dt) {
    if (strength == 0) return false;
    const double t = time;
    // A sparkle clock of 0 means the spiral phase. The clock is advanced further down, so the
    // update that crosses the burst time still makes its last spiral steps first.
    if (sparkle_clock == 0) {
        const std::int32_t steps = parts::StepsAtRate(t, dt, spiral_rate);
        for (std::int32_t p = 0; p < steps; ++p) {
            // Each step gets its own time counted from the start of the update, so crosses made in
            // one long update are spread along the spiral instead of piling up.
            const double s = (t - dt) + p / spiral_rate;
            const double u = std::min(s, burst_time) / burst_time;
            // Two full turns from bottom to top. The fourth root keeps the column wide until late:
            // at u = 0.5 the radius is still 84 %, at u = 0.9375 it is 50 %, and at the top it is
            // 0.
            const double angle = 4 * pi_f * u;
            const double r = radius * std::pow(1 - u, 0.25);
            const float h = float(centre[1] + u * height);
            const float dx = float(r * std::cos(angle)), dz = float(r * std::sin(angle));
            const float first[3] = {centre[0] - dx, h, centre[2] - dz};
            const float second[3] = {centre[0] + dx, h, centre[2] + dz};
            SpawnSpiralCross(first);
            SpawnSpiralCross(second);
        }
    }
    if (Crosses(t, dt, burst_time)) {
        for (int i = 0; i < 32; ++i) SpawnBurstCross();
        if (sparkle_ticks == 0) return false;
        if (cross_size > 0) {
            const float middle[3] = {centre[0], centre[1] + height / 2, centre[2]};
            MakeHealCross(0, middle, color | 0xFF000000u, 5.0 / 6.0, cross_size, float(pi_f / 4));
            (void)PlayEffectSound(u"ef112", 100, 0);
        } else {
            (void)PlayEffectSound(u"ef108", 100, 0);
        }
    }
    if (sparkle_ticks > 0 && t >= burst_time) {
        // Runs on the crossing update as well, and adds its whole step. With steps of 0.02 s the
        // first 0.05 s is passed on the third update, at 0.06.
        sparkle_clock += dt;
        const std::int32_t ticks = parts::StepsAtRate(sparkle_clock, dt, 1 / sparkle_period);
        for (std::int32_t i = 0; i < ticks; ++i) {
            SpawnTwinkle(2.6f);
            SpawnTwinkle(4.0f);
            // A pair of twinkles counts as one tick. The check sits inside the loop so that a long
            // update cannot overshoot: with 3 ticks wanted and 4 passed, it stops after the third
            // pair.
            if (++ticks_done >= sparkle_ticks) return false;
        }
    }
    return true;
}

// --- CPointCure ---

CPointCure::CPointCure(const float* centre_, float size_, std::uint32_t color_, std::uint8_t star_,
                       float cross_factor_)
    : CCentredEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      size(size_),
      color(color_),
      star(star_),
      cross_factor(cross_factor_) {
    SetPosition(centre_);
    (void)PlayEffectSound(u"ef70z", 100, 0);
}

// Only the low byte counts, so 300 becomes alpha 44. Unlike in CHealing, 0 makes later sprites
// transparent but does not end the effect.
void CPointCure::SetVisible(std::int32_t shown) { color = WithAlpha(color, std::uint32_t(shown) & 0xFFu); }

namespace {

// The bloom of the burst: `picture` at the centre from size 0, rotation
// `rotation`, without the depth test, growing by `curve` to `reach` square.
void Bloom(const char16_t* picture, const float* at, float rotation, std::uint32_t color, ease_curve_t curve,
           float reach, float attack, float release) {
    CBillboard* bloom =
        Adopt(picture, new CBillboard(Init(at, 0, 0, color, rotation), 0.7, sprite_kind), 0);
    if (!bloom) return;
    const float target[2] = {reach, reach};
    Toward(bloom->size_track, TrackLerp2, curve, target);
    Fade(*bloom, attack, release);
}

}  // namespace

bool CPointCure::Update(double dt) {
    const double t = time;
    const float s = size;
    // The test uses the time at the end of the step, so an update that reaches 0.3 s makes no
    // rings, not even for the part before it.
    if (t < ring_until) {
        for (std::int32_t n = parts::StepsAtRate(t, dt, 1 / ring_period); n > 0; --n) {
            float axis[3];
            RandomAxis(axis);
            CPrimitive* ring = CVertexMgr::AdoptWithTexture(
                u"wind_00", new CPrimitive(Init(centre, 0, 0, color), sprite_kind, 1, axis, 0.5));
            if (!ring) continue;
            const float grown[2] = {1.4f * s, 1.4f * s};
            Toward(ring->size_track, TrackLerp2, EaseLinear, grown);
            const float turned[1] = {float(two_pi_f)};
            Toward(ring->rotation_track, TrackLerp1, EaseLinear, turned);
            Fade(*ring, 0.1f, 0.8f);
        }
    }
    if (!Crosses(t, dt, burst_time)) return true;
    // The balls take half the alpha, rounded down: 255 becomes 127.
    const std::uint32_t ball_color = WithAlpha(color, (color >> 24) / 2);
    for (int i = 0; i < 32; ++i) {
        const double duration = Unit() * 0.1 + 0.6;
        const float w = (Unit() * 0.07f + 0.03f) * s;
        CBillboard* ball = CVertexMgr::AdoptWithTexture(
            u"ball_03", new CBillboard(Init(centre, w, w, ball_color), duration, sprite_kind));
        if (!ball) continue;
        float direction[3];
        RandomAxis(direction);
        // The balls end between 0.7 and 1.5 times the size from the centre. A refused ball skips
        // its direction and distance draws, which shifts the random values of those after it.
        const float distance = 1.5f * s - Unit() * 0.8f * s;
        const float to[3] = {centre[0] + direction[0] * distance, centre[1] + direction[1] * distance,
                             centre[2] + direction[2] * distance};
        Toward(ball->position_track, TrackLerp3, EaseSqrt, to);
        Fade(*ball, 0.1f, 0.7f);
    }
    // With size 1.5 and factor 2 the crosses reach 6 and the star's ring 7.5. The crosses are
    // forced opaque, while the ring keeps the colour's own alpha.
    const float cross = 2 * s * cross_factor;
    const std::uint32_t opaque = color | 0xFF000000u;
    Bloom(u"cross_01", centre, float(pi_f / 4), opaque, EaseSinHalf, cross, 0.1f, 0.6f);
    if (star) {
        Bloom(u"cross_01", centre, 0, opaque, EaseSinHalf, cross, 0.1f, 0.6f);
        Bloom(u"circle_30", centre, 0, color, EaseSqrt, 2.5f * s * cross_factor, 0, 0.7f);
        (void)PlayEffectSound(u"ef014", 100, 0.1);
    } else {
        (void)PlayEffectSound(u"ef228", 100, 0.1);
    }
    return false;
}

}  // namespace efEffect
