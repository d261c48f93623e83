// The wind spells: a standing tornado column (CTornado), a column that can
// travel sideways (CMoveTornado, and the three columns of SpawnRecipe585),
// a gathering whirl that bursts into rings (CWindSonic), and the wind
// sprite makers the flame and ice spells reuse. The visible parts are
// sprites in the batcher: spiralling "wind_00" world quads and
// camera-facing "wind_03" swirls. A sprite the batcher refuses is skipped
// (its tracks are not set) and the effect goes on. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/engine/effect.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/sprites.h"
#include "effects/engine/tracks.h"

namespace efEffect {

// A column of 6 H "wind_00" strands (216 for H = 36) circling their levels
// around the foot point P, wider at the foot and the top, with a funnel of
// "wind_03" swirls at its middle. All times run at k = 1.5: five strands
// per crossed 0.02 / k s, never more than the total in one step, a swirl
// per crossed 0.2 / k s. Cues "ef077", "ef121" at its first update. Ends
// once every strand is made and its clock is past 1 / k (0.667 s).
// Registered (kind 16, a free slot reused); draws nothing itself.
class CTornado final : public CEffect {
public:
    CTornado(const float* position, float radius, float height);
    ~CTornado() override;
    bool Update(double dt) override;

    EffectResources resources;  // "wind_00", "wind_03"
    double rate = 1.5;
    float position[3];
    float centre[3];
    float radius;
    float height;
    std::uint32_t spawned = 0;
    std::uint32_t total;
    std::int32_t first = 1;
    std::int32_t sprite_kind = 2;
};

// A column of 120 strands (kind 2) travelling 15 a along +x over D = 15 / v
// from P lowered by 1 in z, width scale b. An invisible proxy billboard
// (never drawn, no texture) flies with it and carries its screen box and
// duration: the effect ends when the proxy's time is out. Cues "ef940",
// "ef077b", "ef048", "ef064". The clock starts at t0 (negative: a delay).
// Registered (kind 5, a free slot reused).
class CMoveTornado final : public CEffect {
public:
    CMoveTornado(const float* position, float drift, float width, float speed, double start);
    ~CMoveTornado() override;
    bool Update(double dt) override;
    // The proxy's screen rectangle with 20 % of its width and height cut
    // from every side.
    void CollectRects(std::vector<effect_rect_t>& rects) override;

    float size;
    std::uint32_t color = 0xA06464C8u;
    CBillboard* proxy = nullptr;  // owned
    std::int32_t sprite_kind = 2;
};

// A whirl gathering into P for 0.3 s (24 "wind_03" swirls, one per crossed
// 0.015 s), bursting (a ball hit, eight ball sparks, two spreading glows)
// and sending ring waves on the next 0.2 s boundaries; the second wave
// (0.6 s after the delay) ends it. With `trail` it also spins "wind_00"
// quads after the burst and each wave plays "ef044". Cue "ef075b" at delay
// + 0.01, 0.21 and 0.41 s; the clock starts at -delay. Registered (kind
// 16, a free slot reused).
class CWindSonic final : public CEffect {
public:
    CWindSonic(const float* position, float size, std::uint8_t trail, float alpha_factor, double delay);
    ~CWindSonic() override;
    bool Update(double dt) override;

    EffectResources resources;
    double burst_time = 0.3;
    float position[3];
    float size;
    std::int32_t swirls = 0;
    std::int32_t stage = 0;  // 0 before the burst; the effect ends at 3
    std::int32_t alpha;      // trunc(alpha factor x 255)
    std::uint8_t trail;
    std::uint8_t extra_cue;
};

// CWindSonic (P, 1.3 scale, no trail, alpha 1).
CWindSonic* SpawnWindSonic57(const float* position, float scale);
// CWindSonic (P, 1.3 scale, trail, alpha 1), then cues "ef933", "ef810".
CWindSonic* SpawnWindSonic58(const float* position, float scale);
// The vortex flash (alpha 140, size 1.7 scale, no crosses) and three
// standing columns of 120 strands 2 scale around P rising 0.2 s apart from
// 0.4 s on; the column cues after 0.4 s. No effect object of its own.
void SpawnRecipe585(const float* position, float scale);

// A flat "wind_00" quad lying face up at Q, growing from s0 to s1 by the
// square root, spinning at 0.5 to 1 rad/s either way at random, fading in
// to 0.2 and out from 0.6 of its duration d; depth test on. Null when the
// batcher refused it.
CPrimitive* SpawnWind464(const float* position, std::uint32_t color, double duration, float start_size,
                         float end_size, std::int32_t kind);

// A tornado strand: a "wind_00" quad (orientation mode 0, axis up, picture
// flipped at random) circling Q at radius r from yaw y0, half a turn a
// second over d, its size from s0 to s1; depth test on. False when refused.
bool MakeWind1(float radius, float yaw, std::int32_t kind, double duration, const float* position,
               std::uint32_t color, float start_size, float end_size);
// A travelling strand: as MakeWind1, orientation mode 1 on the axis (0, 1,
// -0.2), one turn a second on TrackDriftOrbit3 while drifting x1 along x,
// spinning twice as fast; depth test off. Null when refused.
CPrimitive* MakeMoveWind(float radius, float yaw, float drift, std::int32_t kind, double duration,
                         const float* position, std::uint32_t color, float start_size, float end_size);
// A funnel swirl: a "wind_03" billboard at Q turning once over d, its size
// to s1 by the square root when growing, else by the square; depth test
// off. Null when refused.
CBillboard* MakeWind2(std::uint32_t color, std::int32_t kind, double duration, const float* position,
                      float start_size, float end_size);

// An orbit with a drift, first = (yaw0, drift0, r0), second = (yaw1,
// drift1, r1), each lerped by c = curve(t / duration): start + (r cos yaw +
// drift, 0, r sin yaw). True.
bool TrackDriftOrbit3(float* out, const float* start, double t, double duration, track_curve_t curve,
                      const float* first, const float* second);

}  // namespace efEffect
