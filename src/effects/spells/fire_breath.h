// The fire attacks that spread over the field: a fan of fire breaths from
// one point to another (CFireBreath), a fireball that drops to the ground
// and bursts into eight smaller ones (CFireBurst), and a row of flames
// marching along the ground (CGroundFlame, planting CFlame pillars). The
// visible parts are "smoke" and "smoke_00" puffs, flying fire sprites, wind
// swirls and a shock ring. Counts taken from a request are capped through
// RequestCount. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/engine/effect.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/sprites.h"
#include "olib/effect_services.h"

namespace efEffect {

// One breath from A to B at 100 units a second: a puff of kind 3 (the
// low layer) per crossed 0.01 s along the way, growing toward B. A breath
// of length 0 ends at its first update. Registered (kind 16, mode 5); the
// clock starts at -delay.
class CFireBreath final : public CEffect {
public:
    CFireBreath(const float* from, const float* to, float size, std::uint32_t color, double delay);
    bool Update(double dt) override;

    double duration;
    float start[3];
    float end[3];
    float size;
    std::uint32_t color;
    std::uint8_t low_layer = 1;
};

// Five breaths fanned from -36 to +36 degrees about the vertical from A
// toward B, each repeated trunc(max(T / 0.2, 1)) times (at most the request
// cap) 0.2 s apart, in the colour of selector n (1 0xc8c85032, 2
// 0xc86464c8, 3 0xa064fa14, 4 0xc8969632, 5 0xc8643296, 6 0xc8c86432,
// otherwise 0xc8c85032); cues "ef064", "ef063".
void SpawnFireBreath(const float* from, const float* to, float size, std::int32_t selector, float total);
// The breaths of ids 216 to 219: trunc(max(A / 0.2, 1)) single breaths
// (capped) from P to T 0.2 s apart in the colour; cues "ef064", "ef063".
void SpawnFireBreaths(const EffectRequest& request, std::uint32_t color);

// A fireball dropping from the request position (lowered by 1 in z) along
// q = -pi A (pi - q for a negative facing) over |y| / 18 s, then a shock
// ring and eight fireballs flying 30 units out over 1.5 s; it ends when
// the last has landed. A fall that never meets the ground (A = 0: level)
// bursts at the first update, as one from height 0 does. Kind 5, left
// unregistered for the dispatcher's caller.
class CFireBurst final : public CEffect {
public:
    explicit CFireBurst(const EffectRequest& request, std::uint32_t color);
    ~CFireBurst() override;
    // While it runs EffectSpawnGroup2 is set when its update mask holds
    // group 2; the caller's value is put back on return.
    bool Update(double dt) override;
    // The ball's and every spark's rectangles, 20 % cut from each side.
    void CollectRects(std::vector<effect_rect_t>& rects) override;

    float position[3];
    float size;
    std::uint32_t color;
    float angle;
    CBillboard* ball = nullptr;         // owned proxy, null after the burst
    std::vector<CBillboard*> sparks;    // owned proxies
};

// The burst of the request in the colour; with param B not 0 it and all
// it makes run in update group 2. EffectSpawnGroup2 is the caller's again
// on return. Returns the burst, unregistered.
CFireBurst* SpawnFireBurst(const EffectRequest& request, std::uint32_t color);

// A row of trunc(A) flames (at most the request cap; a negative A steps
// the other way along x) 1.5 S apart, one per crossed 0.1 s, each a flame
// pillar with wind swirls and, when big, an upward burst; the row ends
// with "ef063" when big. Ends (N - 1) 0.1 + 0.8 s after its start. Kind 5,
// left unregistered for the dispatcher's caller.
class CGroundFlame final : public CEffect {
public:
    CGroundFlame(const EffectRequest& request, std::uint32_t color, bool big);
    ~CGroundFlame() override;
    bool Update(double dt) override;
    // Every standing column's rectangle, uncut.
    void CollectRects(std::vector<effect_rect_t>& rects) override;

    double flame_duration = 0.8;
    double interval = 0.1;
    EffectResources resources;
    float position[3];
    float facing;
    float size;
    std::uint32_t color;
    std::int32_t made = 0;
    std::int32_t count;
    std::uint8_t big;
    std::vector<CBillboard*> columns;  // owned; null once ended
};

CGroundFlame* SpawnGroundFlame(const EffectRequest& request, std::uint32_t color, bool big);

// A flame pillar at Q: a rising "smoke_00" puff per crossed 0.03 s for
// 0.4 s. Registered (kind 16, a free slot reused).
class CFlame final : public CEffect {
public:
    CFlame(const float* position, float width, float height, std::uint32_t color);
    bool Update(double dt) override;

    double duration = 0.4;
    double puff_duration = 0.4;
    double interval = 0.03;
    float position[3];
    float width;
    float height;
    std::uint32_t color;
};

// A rising flame puff: "smoke_00" of half size (0.4 + 0.2 u) W growing 2.4
// times, thrown up at 0.8 H with a random sideways push; depth test on.
// Null when refused.
CBillboard* MakeFlameSmoke(const float* position, std::uint32_t color, float width, float height, double duration);

// sqrt(4 x) below 0.25, then 1.
float EaseSqrtTo025(double x);

namespace breath {

// The breath puff: MakeSmoke1 of the fire shots with the kind given, no
// drift and a slower spread (r = 2 u). Not the skills' smoke maker of the
// same name.
CBillboard* MakeSmoke2(const float* position, std::uint32_t color, float size, std::int32_t kind, double duration);

}  // namespace breath

}  // namespace efEffect
