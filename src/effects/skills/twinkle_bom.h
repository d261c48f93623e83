// The twinkle bloom: the short burst an upper hit leaves where it lands.
// Two "explo_00" blooms swell and fade on its first update; from 0.6 of its
// duration on, 20 "ball_02" sparks per 0.15 of the duration crossed spread
// from the spot. A logic effect (kind 16) that registers itself, draws
// nothing and ends at 0.9 of its duration; its sprites belong to the
// vertex managers. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"

namespace efEffect {

class CTwinkleBom final : public CEffect {
public:
    static constexpr std::int32_t sparks_per_burst = 20;

    // Registered (kind 16, a free slot). position: 3 floats; spread: how
    // far the sparks fly (world units); duration D in seconds.
    CTwinkleBom(const float* position, std::uint32_t color, float spread, double duration, float scale);

    // The blooms on the first update; 20 sparks per 0.15 D crossed once the
    // clock is at 0.6 D or later; true while the clock is below 0.9 D.
    bool Update(double dt) override;

    double duration;
    float position[3];
    float scale;
    std::uint32_t color;
    float spread;
    std::uint8_t started = 0;

private:
    void Spark();
};

}  // namespace efEffect
