// The thunder beam: two glowing ribbons wind out from a centre along a
// spiral of one and a half turns, one on each side of the centre (point
// mirrored), while bolts crackle along the newest stretch of each arm and
// sparks glitter behind them. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"
#include "effects/engine/lightning.h"

namespace efEffect {

class CThunderBeam final : public CEffect {
public:
    // Kind 5, placed in a free slot, clock 0. W the ribbon width (it also
    // scales the bolts, glitter and heads), R the spiral's end radius, P
    // the centre (copied), F the start angle, v the variant (1 blue
    // "beam_00", 0 yellow "beam_02"), k set: the bolts keep their own
    // texture; T the seconds the arms take to wind out. The two ribbons are
    // owned and unregistered: only this effect updates and draws them.
    CThunderBeam(float width, float reach, const float* centre, float start_angle, std::uint8_t variant,
                 std::uint8_t own_texture, double duration);
    ~CThunderBeam() override;

    // The arm point at time x: u = min(1, x / T) with no lower bound,
    // angle pi/2 - 3 pi u + F, radius R u; arm 2 mirrors arm 1 through P.
    void ArmPoint(std::int32_t arm, double x, float* out) const;

    // The ribbons' upkeep, then (until done) a point per arm every 0.03 s
    // (stopping after the first whose u is 1), the heads moved to the
    // clock's points, and every 0.06 s four bolts and five glitter pairs;
    // done once the fifth pair of a step draws c = 1. False when a ribbon
    // is missing or both have finished.
    bool Update(double dt) override;
    bool Draw() override;

    CEffectBeam* beams[2] = {nullptr, nullptr};  // owned
    double duration;                             // T
    float centre[3];                             // P
    float width;                                 // W
    float reach;                                 // R
    float start_angle;                           // F
    std::uint8_t variant;                        // v
    std::uint8_t own_texture;                    // k
    std::uint8_t done = 0;
};

// All of the beam's points expired and no head sprite left.
bool BeamFinished(const CEffectBeam& beam);

}  // namespace efEffect
