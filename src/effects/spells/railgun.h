// The railgun spell: a long electric beam shot sideways from the caster for
// a given time, rings pulsing at its muzzle, after two shine bursts and
// waves of short lightning runs crackling around the caster. Main thread
// only.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/engine/effect.h"
#include "effects/engine/sprites.h"
#include "olib/effect_services.h"

namespace efEffect {

// u / 0.05 below 0.05, (1 - u) / 0.1 above 0.9, 1 between: the beam is
// whole in the first 5 % and narrows to nothing in the last 10 %.
float EaseRise5Fall10(double u);

class CRailgun final : public CEffect {
public:
    // Kind 16, placed in a free slot, clock 0. A held sprite of duration T
    // carries the beam's rectangle; the beam, a "beam_00" (variant 1) or
    // "beam_02" billboard N long and S / 2 wide, turned to the side X's
    // sign chooses (0 and above: the positive side), its texture scrolling
    // 5 a second, goes to the sprite manager.
    CRailgun(const float* muzzle, float thickness, std::uint8_t variant, double duration, float direction,
             float length);
    ~CRailgun() override;

    // The held sprite's update; while the previous clock is below 0.9 T,
    // per 0.05 s passed (none whose time would pass 0.9 T) a "circle_02"
    // ring facing along (X, 1, 0) and an "effect09" tube flattening into a
    // ring.
    bool Update(double dt) override;
    void CollectRects(std::vector<effect_rect_t>& rects) override;

    CBillboard* held = nullptr;  // owned
    double duration;             // T
    float position[3];           // P
    float direction;             // X
    float length;                // N
    float thickness;             // S
    std::uint8_t variant;
    std::uint8_t spare = 0;
};

// The whole spell from the request (position P, scale S, yaw as X, param A
// as T, variant 1 when param B is not 0): cues, two shine bursts, max(1,
// 0.9 T / 0.2) waves of eight runs 0.2 s apart (the count through
// RequestCount) and the railgun 150 long at (P.x, P.y, P.z - 1), which it
// returns.
CRailgun* SpawnLightningRun104(const EffectRequest& request);

}  // namespace efEffect
