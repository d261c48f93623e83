// The two thrown bombs. Both float a chant circle over the target point
// (made by their rows), close a marker ring in over the first fifth of the
// fuse, flash a second ring when it has closed, and at three tenths of the
// fuse burst into 32 burning spots on two circles (16 directions, at the
// ring size and at half of it), each burning for its own random time.
//
// The fire bomb's spots spit rising flames, glow on the ground for their
// last half second and throw a fireball 30 units up that falls back onto
// the spot with a small explosion and debris; its centre spot waits
// longest and its fireball drops from the sky into a large explosion.
// Every fireball trails a glowing ribbon and throws spark streaks as it
// comes down. The ice bomb slides three blue rings in, its spots spit blue
// and violet flames, and at the burst seven leaning ice crystals grow one
// after another and shatter together, three seconds after the burst.
//
// Every class is a kind-16 effect in a free slot that draws nothing
// itself. Random values are draws of the effect random engine in the order
// the comments give. Main thread only.
#pragma once

#include <cstdint>

#include "effects/blocks/destructors.h"
#include "effects/engine/effect.h"

class CEffectBeam;

namespace efEffect {

// 0 while u < 0.2, then (u - 0.2) / 0.3 up to 1.
float EaseLateRamp(double u);
// The square root of min(1, u / 0.2).
float EaseQuickSqrt(double u);

class COstraBomb final : public CEffect {
public:
    // A "s_ring0" fuse ring 6 s wide at the centre shrinking to s within
    // 20 % of the fuse, turning from green to orange.
    COstraBomb(const float* centre, float ring_size, double fuse);
    // Passing 0.2 T the flash ring; passing 0.3 T the burst (16 outer spots
    // with cues and 16 inner ones without, draws: each burn time; the
    // centre spot from the sky) with "ef063", "ef064" and "ef077", and
    // false. One step may pass both.
    bool Update(double dt) override;

    double fuse;
    float centre[3];
    float ring_size;
};

class COstraBombFire final : public CEffect {
public:
    COstraBombFire(double burn_time, const float* spot, float size, std::uint8_t from_sky, std::uint8_t cue);
    // Without the sky flag, while t - dt < A, a rising flame per 0.05 s
    // passed; passing A - 0.5 a "ball_03" ground glow; at the first t >= A
    // a spark spray and the fireball, and false.
    bool Update(double dt) override;

    double burn_time;
    float spot[3];
    float size;
    std::uint8_t from_sky;
    std::uint8_t cue;
};

class COstraBombMeteo final : public CEffect {
public:
    static constexpr double linger = 0.6;

    // Registers a "beam_00" ribbon (its first point h above the impact
    // point with the sky flag, else at it) carrying a "ball_03" head of
    // T1 + 0.6 s; "ef933" with the cue flag.
    COstraBombMeteo(const float* impact, double fall_time, float width, float height, std::uint8_t from_sky,
                    std::uint8_t cue);
    // Passing T1 the impact (the sky fireball: glows and an explosion of
    // 5 w; others: flames, two stones and with the cue flag "ef060" and
    // "ef061"); then, unless it is from the sky and before half the fall,
    // at most one ribbon point per update at the head h |sin(pi u)| above
    // the impact point, and in the second half of the fall a streak per
    // 0.01 s passed. True while t < T1 + 0.6.
    bool Update(double dt) override;

    double fall_time;
    double linger_time = linger;
    float impact[3];
    float width;
    float height;
    std::uint8_t from_sky;
    std::uint8_t cue;
    // The beam, registered on its own and usually outliving the fireball;
    // held by a handle because it may end first (a step past its points'
    // duration once its head has ended), and is then left alone.
    effect_handle_t beam;

    // The beam while it lives, else null.
    CEffectBeam* Beam() const;
};

class CCorviaBomb final : public CEffect {
public:
    // Three "s_ring0" rings 6 s out at pi / 3, -pi / 3 and pi sliding into
    // the centre within 20 % of the fuse.
    CCorviaBomb(const float* centre, float ring_size, double fuse);
    // Passing 0.2 T the flash ring; passing 0.3 T the burst: 32 spots
    // (draws: each burn time), seven crystals, "ef063", "ef064", "ef077",
    // and false.
    bool Update(double dt) override;

    double fuse;
    float centre[3];
    float ring_size;
};

class CCorviaBombFire final : public CEffect {
public:
    CCorviaBombFire(double burn_time, const float* spot, float size, std::uint32_t colour);
    // While t - dt < A a rising flame per 0.05 s passed; true while t < A.
    bool Update(double dt) override;

    double burn_time;
    float spot[3];
    float size;
    std::uint32_t colour;
};

class CCrushIce final : public CEffect {
public:
    // Holds "ice_00", "cross_00" and "wind_00" (those that load). The
    // maker sets the clock to minus its delay.
    CCrushIce(const float* foot, const float* lean, float size, std::uint8_t last, double duration);
    // Passing 0.01 s "ef376" and "ef051"; at the first 0.01 s multiple
    // passed the burst, once: the crystal along the lean axis (draws: its
    // sides, its picture's slide), two wind pairs (draws per pair:
    // duration, size), two sets of glows and a heal cross (draws: the two
    // small glows' heights, the cross's duration, height and size). False
    // once burst and t >= D; the last crystal first plays "ef095",
    // "ef376", and by its size "ef806" (>= 0.6) and "ef803" (>= 0.8).
    bool Update(double dt) override;

    ResourceHolder held;
    double duration;
    float foot[3];
    float lean[3];
    float size;
    std::int32_t bursts = 0;
    std::uint8_t last;
};

// A "ball_02" flame of kind 5 at P drifting out, turning back a little and
// climbing ever faster, growing to 2.4 times its width; depth test off,
// clock at `start`. Draws: width, rotation, direction, reach, pull, lift.
void SpawnRisingFlame(const float* position, float size, std::uint32_t colour, double duration, double start);
// An "effect06" streak of kind 5 flying from a point 0.7 to 0.9 S round P
// outward and 2 to 3 S up, lying along its flight and facing the camera.
// Draws: duration, width, length, radius, angle, alpha, rise.
void SpawnMeteorStreak(const float* position, float size, double duration_base);

}  // namespace efEffect
