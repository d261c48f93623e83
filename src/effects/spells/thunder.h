// Thunder strikes: lightning that strikes the ground.
// - CThunder: a storm over a 6 x 6 grid of cells 6 units apart, striking
//   every free cell once in random order with three vertical bolts, a
//   thunder ball and, every second strike, a glow;
// - CThunderVolt: one strike from 40 units above a point after a delay,
//   with glows and a ground glow warning of it during the delay;
// - CLightningVolt: a horizontal lightning run shot from a point along a
//   heading (not the engine's bolt of the same name, ::CLightningVolt);
// - the recipes and makers around them.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/engine/effect.h"
#include "effects/engine/sprites.h"
#include "olib/effect_services.h"

namespace efEffect {

// 2u below 0.5, (1 - u) / 0.15 above 0.85, 1 between.
float EaseRiseHalfFall15(double u);

class CThunder final : public CEffect {
public:
    static constexpr std::int32_t cells = 36;
    // The centre cell (row 3, column 3), struck before the storm starts.
    static constexpr std::int32_t centre_cell = 21;

    // Kind 16, placed in a free slot, clock 0. H is the bolts' height, S
    // their width, M the glows' size.
    CThunder(const float* centre, float height, float width, float mark);

    // Per 0.01 s passed, one strike: the first free cell of up to 10000
    // draws (row, then column), else a point of a disc of radius 18 that is
    // not counted; three bolts from H above it, a glow when the count is
    // odd after the strike, a thunder ball. Ends (false) at once when the
    // count reaches 36.
    bool Update(double dt) override;

    float centre[3];
    float width;  // S
    float mark;   // M
    std::int32_t struck[cells] = {};
    std::int32_t strikes = 1;
    std::uint8_t flag = 1;
    float height;  // H
};

class CThunderVolt final : public CEffect {
public:
    // Kind 5, placed in a free slot, clock t0. The strike shows after d
    // seconds: its held sprite (a column S wide, 40 high, standing on P),
    // three "thunder_04" bolts, a glow and a thunder ball all start at -d;
    // with d above 0 a "ball_02" ground glow fades in over the delay. The
    // cues "ef153" and "ef931" wait d as well.
    CThunderVolt(const float* point, double delay, double start, float size);
    ~CThunderVolt() override;

    // True while the held sprite's clock is below 0; afterwards the held
    // sprite's update (1.0 s).
    bool Update(double dt) override;
    // Once the delay is over: the held sprite's rectangle, twice as wide.
    void CollectRects(std::vector<effect_rect_t>& rects) override;

    CBillboard* held = nullptr;  // owned
    float point[3];
    float size;
    double delay;
};

class CLightningVolt final : public CEffect {
public:
    // Kind 5, clock t0; registered (mode 5) when `registered` is not 0,
    // else its builder's. From P along the heading a (sin a, 0, cos a) for
    // L units in 0.02 L seconds: three "thunder_04" runs and a held sprite
    // that runs along with them.
    CLightningVolt(const float* start, float width, double start_time, float heading, float length,
                   std::uint8_t registered);
    ~CLightningVolt() override;

    bool Update(double dt) override;
    void CollectRects(std::vector<effect_rect_t>& rects) override;

    CBillboard* held = nullptr;  // owned
};

// A "circle_11" glow growing by the square root to (size, size), fading
// over its last 30 %, without the depth test. Whether a manager took it.
bool SpawnThunderGlow(const float* at, double duration, float size, std::uint32_t color);

// The cue "ef153" and a thunder ball of radius 1.5 S + 5.5 for 0.5 s.
void SpawnThunderBall(const float* at, float size);

// A shine burst, a fan of eight short runs turned to the request's yaw and
// one CLightningVolt (width S, heading the yaw, length param A), which it
// returns; `registered` is handed to the volt.
CLightningVolt* SpawnLightningVoltBurst(const EffectRequest& request, std::uint8_t registered);

}  // namespace efEffect
