// Heavy weapon hits: the rotating hit (two ring bands turning apart as they
// widen, flat wind gusts swirling above the struck point), the flash cones
// that shoot along a blow, the wave impact's three shock rings, the down
// hit's burst of fire balls and streaks and the directional impact's train
// of shrinking cones, with the recipes of their effect ids.
//
// The effects are logic effects (kind 16, registered in a free slot) that
// draw nothing themselves; their bands, cones and sprites belong to the
// table and the sprite managers and outlive them. Random values are draws
// of the effect random engine in the order the comments give. Main thread
// only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"
#include "effects/blocks/destructors.h"

class CEffectModel;
class CPrimitive;

namespace efEffect {

class CRotateHit final : public CEffect {
public:
    // Two "effect01" bands of 0.6 s at the centre (32 segments, radii 1.2
    // and 0.65, scale (0, 0.15 S, 0) widening to 1.4 S), turning at +0.3 pi
    // and -0.3 pi rad/s, opaque at the upper edge, alpha 50 at the lower.
    CRotateHit(const float* centre, std::uint32_t colour, double duration, float size);
    // A gust per 0.025 s crossed (draws: an engine word for the alpha,
    // duration, end size, rotation); true while the clock is below the
    // duration.
    bool Update(double dt) override;

    float centre[3];
    float size;
    std::uint32_t colour;
    double duration;
};

// The rotating hit's two bands: "effect01" ring models of 0.6 s at the
// centre (32 segments, radii 1.2 and 0.65, scale (0, 0.15 S, 0) widening
// to (width, 0.15 S, width)), turning at +0.3 pi and -0.3 pi rad/s, opaque
// at the upper edge, alpha 50 at the lower. A band whose mesh cannot be
// built is left out.
void SpawnRotateBands(const float* centre, std::uint32_t colour, float size, float width);
// One of its flat wind gusts (MakeWind3 at the position from 1.0 to (0.8 +
// 0.9 u) S, axis up; draws: an engine word for the alpha 100 to 149, the
// duration 0.35 to 0.5 s, the end size, the rotation), started after the
// delay. Null when refused.
CPrimitive* SpawnRotateGust(const float* at, float size, double delay);

// One "wind_00" world quad of kind 5 at the position, growing from start to
// end size by the square, faded 0.3/0.7, with the depth test: facing along
// the axis and spun by the rotation (orientation mode 1), or flat on the
// ground (mode 0) without an axis. Null when refused.
CPrimitive* MakeWind3(const float* position, float start_size, float end_size, float rotation,
                      std::uint32_t colour, const float* axis, double duration);

// A flash cone: an "effect06" band of kind 5 (radius 1.2 at its rim, 32
// segments, the texture three times around) tilted onto the axis, coloured
// from (255, 230, 180) at the rim, transparent, to (200, 50, 50) at alpha
// 150, moving and scaling by the square root, faded 0.1/0.7, delayed by
// `delay`. Null when its buffers cannot be built.
CEffectModel* MakeFlashCone(double duration, const float* from, const float* to, const float* scale_from,
                            const float* scale_to, float second_radius, const float* axis, double delay);

class CWaveImpact final : public CEffect {
public:
    // The effect of id 550, built in place with ring duration 0.4 s,
    // interval 0.1 s, colours 0x4B6464C8 and 0x5AC86432 and three rings;
    // the first ring is made at once and counted.
    CWaveImpact(const float* centre, float size);
    ~CWaveImpact() override;
    // A ring per interval crossed; false once the third ring is made.
    bool Update(double dt) override;
    void Ring();

    ResourceHolder held;
    double ring_duration = 0.4;
    double interval = 0.1;
    float centre[3];
    float size;
    std::uint32_t inner_colour = 0x4B6464C8u;
    std::uint32_t outer_colour = 0x5AC86432u;
    std::int32_t ring_count = 3;
    std::int32_t rings_made = 0;
};

class CDownHitEx final : public CEffect {
public:
    // A shock ring of 13 S, a fire CExplode and 24 balls thrown up under
    // gravity; the cues, with "ef803" and "ef078b" from size 2.5.
    CDownHitEx(const float* centre, float size);
    // Below size 2.5 false at once; else streaks per 0.01 s crossed while
    // t - dt < 0.25, true while t < 0.5.
    bool Update(double dt) override;

    float centre[3];
    float size;
};

class CDirImpact final : public CEffect {
public:
    // One opening cone along the direction and the cues "ef073", "ef044".
    CDirImpact(const float* centre, const float* direction, float size);
    // A smaller open cone further out per 0.04 s crossed; false with the
    // eighth, or when a cone cannot be built.
    bool Update(double dt) override;

    float centre[3];
    float direction[3];
    float size;
    std::int32_t rings_made = 0;
};

// The recipes of ids 547, 542, 552, 549, 553 and 614.
CRotateHit* SpawnRotateHit547(const float* position);
CRotateHit* SpawnRotateHit542(const float* position);
CRotateHit* SpawnRotateHit552(const float* position, float angle);
void SpawnFlash549(const float* position, const float* direction, double delay);
void SpawnSlash553(const float* position, float scale);
// A size of exactly 0 is taken as 6.
CDownHitEx* SpawnDownHitEx(const float* position, float size);

// The square of side 10 around a point that id 542 lays its charge rings
// on, and the square of side 20 of id 580, in order.
extern const float rotate_hit_square10[8][3];
extern const float rotate_hit_square20[16][3];

}  // namespace efEffect
