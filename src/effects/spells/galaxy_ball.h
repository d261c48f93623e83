// Four effects round a glowing sphere of sprites: the galaxy ball (a
// hundred motes gather into a ball that bursts into sixteen strikes), the
// energy ball and the magma pool (both run until their owner deletes them)
// and the magic circle. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"
#include "effects/engine/tracks.h"

namespace efEffect {

// lerp(start, first, min(1, curve(t / (second[0] duration)))): the value
// arrives at the fraction second[0] of the duration and then holds.
bool TrackLerp1Early(float* out, const float* start, double t, double duration, track_curve_t curve,
                     const float* first, const float* second);
// The same for two floats; the fraction is second[0].
bool TrackLerp2Early(float* out, const float* start, double t, double duration, track_curve_t curve,
                     const float* first, const float* second);

// The size track of the galaxy ball's discs: TrackLerp2Early under the
// name the ball's description gives it.
inline constexpr interpolator_t TrackLerpHold2 = TrackLerp2Early;

class CGalaxyBall final : public CEffect {
public:
    // Kind 16 in a free slot, its clock at -delay.
    CGalaxyBall(double duration, const float* centre, float size_unit, float grow_fraction, float fade_fraction,
                std::uint8_t variant, double delay);
    // The ball's four discs on the update whose step crosses 0.01 s (also
    // a step far beyond it), turned 45 degrees apart, growing to their size
    // at grow x D and fading from fade x D, their clocks the ball's; bursts
    // of sparks from 0.5 k to 2.2 k around the centre, denser as the ball
    // grows, while the clock is below fade x D - 0.2 ("thunder_04" bolts
    // for variant 0); false at D.
    bool Update(double dt) override;

    double duration;
    float centre[3];
    float size_unit;
    float grow_fraction;
    float fade_fraction;
    std::uint8_t variant;
};

// The galaxy ball recipe over the position: variant 1 violet, 0 golden.
void SpawnGalaxyBall424(const float* position, std::uint8_t variant, float scale, double duration);
// Variant 1 over 2 s.
void SpawnGalaxyBall717(const float* position, float scale);

class CEnergyBall final : public CEffect {
public:
    // Kind 5, clock 0, not registered: its receiver registers and deletes it.
    CEnergyBall(const float* position, float scale, std::int32_t variant);
    void SetPosition(const float* point) override;
    // A mote every 0.02 s, a pulse of four sprites every 0.25 s; true.
    bool Update(double dt) override;

    float position[3];
    float scale;
    std::int32_t variant;
};

class CMagma final : public CEffect {
public:
    // Kind 5, clock 0, not registered.
    CMagma(const float* position, float scale);
    void SetPosition(const float* point) override;
    // Two spreading planes and eight droplets every 0.1 s; true.
    bool Update(double dt) override;

    float position[3];
    float scale;
};

// The magic circle: two pairs of turning circles and a late flash.
void SpawnMagic(const float* position, float scale);

}  // namespace efEffect
