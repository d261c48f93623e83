// The column heal and the point cure.
//
// - CHealing: cross sparks spiral up a column above the centre, burst from
//   its top at 70/150 s and fall back; with twinkle ticks, heal crosses then
//   twinkle around the column's middle, one pair per 0.05 s of its own
//   sparkle clock, until the ticks are done.
// - CPointCure: thin wind rings flash around the centre while its time is
//   below 0.3 s; at 0.4 s a puff of small balls and a cross (with the star
//   flag a second cross and a ring) bloom there and the effect ends.
//
// Both are logic effects (kind 16) that register themselves and draw
// nothing: every sprite goes to the sprite manager of kind 5 and lives on
// after the effect has ended. Every random value is one draw of the effect
// random engine (olib/random.h) in the order the comments give. Main thread
// only.
#pragma once

#include <cstdint>

#include "effects/blocks/destructors.h"
#include "effects/engine/effect.h"

namespace efEffect {

// An effect whose later sprites start from a centre its holder may move:
// SetPosition replaces the centre; sprites already made stay where they
// are.
class CCentredEffect : public CEffect {
public:
    using CEffect::CEffect;
    void SetPosition(const float* position) override;

    float centre[3] = {0, 0, 0};
};

// A centred effect whose later sprites take their alpha from a strength
// (0 to 255): SetVisible stores the given value as the strength, not as a
// flag.
class CStrengthEffect : public CCentredEffect {
public:
    using CCentredEffect::CCentredEffect;
    void SetVisible(std::int32_t shown) override;

    std::int32_t strength = 0;
};

class CHealing final : public CStrengthEffect {
public:
    // The time of the burst: 70 steps of the spiral's 1/150 s.
    static constexpr double burst_time = 70.0 / 150.0;
    static constexpr double spiral_rate = 150;  // steps per second
    static constexpr double sparkle_period = 0.05;

    // Registered (kind 16, a free slot). Holds "cross_00", "cross_01" and
    // "circle_01"; plays "ef071" at once. The strength is the colour's top
    // byte, the colour its low three bytes; the sprite size is
    // (max(radius - 3, 0) / 6 + 1) x size factor.
    CHealing(const float* centre, float radius, float height, float size_factor, std::uint32_t color,
             std::int32_t sparkle_ticks, float cross_size);

    // Strength 0 ends it at once. Otherwise two spiral crosses per 1/150 s
    // passed while the sparkle clock is 0 (each step at its own progress,
    // capped at the top); on the update crossing the burst time 32 falling
    // crosses, then the end without ticks, else the large cross and "ef112"
    // (cross size above 0) or "ef108"; from the burst on, the step is added
    // to the sparkle clock and each 0.05 s it passes makes a small and a
    // large heal cross and counts a tick; false once the ticks are done.
    bool Update(double dt) override;

    ResourceHolder held;
    float radius;
    float height;
    float sprite_size;
    std::uint32_t color;  // RGB
    double sparkle_clock = 0;
    std::int32_t sparkle_ticks;
    std::int32_t ticks_done = 0;
    float cross_size;

private:
    void SpawnSpiralCross(const float* at);
    void SpawnBurstCross();
    void SpawnTwinkle(float size_base);
};

class CPointCure final : public CCentredEffect {
public:
    static constexpr double ring_until = 0.3;
    static constexpr double ring_period = 0.03;
    static constexpr double burst_time = 0.4;

    // Registered (kind 16, a free slot); plays "ef70z" at once.
    CPointCure(const float* centre, float size, std::uint32_t color, std::uint8_t star, float cross_factor);

    // Replaces the colour's top byte: the alpha of the sprites made later.
    void SetVisible(std::int32_t shown) override;
    // A "wind_00" ring per 0.03 s passed while the time is below 0.3 s; on
    // the update crossing 0.4 s the burst, and false.
    bool Update(double dt) override;

    float size;
    std::uint32_t color;
    std::uint8_t star;
    float cross_factor;
};

}  // namespace efEffect
