// Fire on the ground and the smoke that goes with it.
//
// - CFire: a burning spot that for half a second sends up smoke puffs (one
//   per 0.01 s), throws embers that hop outward and bounce (one per ember
//   interval until the count is made) and, with a ring size above 0, flares
//   a flame ring at 0.1 and at 0.2 s.
// - CMolotov: the fire bomb, a CFire in fixed colours whose puffs, flame
//   planes and ring models are all drawn without the depth test.
// - CMoveFire: a fire trail, a smoke ball with afterimages flying from one
//   point to another and three puffs per 0.01 s along its way.
// - skills::MakeSmoke2 and skills::MakeSmoke3: the smoke puffs these and
//   many later effects make.
//
// The effects are logic effects (kind 16) that register themselves, draw
// nothing and hold "smoke_00" while they live; what they make lives on in
// its sprite managers and the effect table. Every random value is one draw
// of the effect random engine (olib/random.h) in the order the comments
// give. Main thread only.
#pragma once

#include <cstdint>

#include "effects/blocks/destructors.h"
#include "effects/engine/effect.h"

class CBillboard;

namespace efEffect {

namespace skills {

// One "smoke_00" billboard of `kind` at `position`: half size w0 = (0.4 +
// 0.2 u) size, rotation uniform in [0, 2 pi), `color`, living `duration`;
// then an azimuth a in [0, 2 pi), q = u x spread, offset o = (q size cos a,
// 0, q size sin a), v = -1.3 - 0.30000007 u and g = 3 u + 5: it starts
// with velocity (o.x, size, o.z) / duration under acceleration (v o.x,
// g size, v o.z) / duration^2, grows to 2.4 w0 and fades in over the
// first 20 % and out from 60 %. The depth test as `depth_test` says, its
// clock at `start` (negative: a delay). Null when no manager takes it
// (then nothing more is drawn).
CBillboard* MakeSmoke2(const float* position, std::uint32_t color, float size, double duration,
                       std::uint8_t depth_test, double start, float spread, std::int32_t kind);

// As MakeSmoke2 with kind 2, spread 5, the depth test on and no delay, but
// rising by `rise` in place of the size: velocity (o.x, rise, o.z) /
// duration, acceleration (v o.x, g rise, v o.z) / duration^2.
CBillboard* MakeSmoke3(const float* position, std::uint32_t color, float size, float rise, double duration);

}  // namespace skills

class CFire : public CEffect {
public:
    static constexpr double lifetime = 0.5;
    static constexpr double smoke_period = 0.01;
    static constexpr double ring_period = 0.1;
    static constexpr std::int32_t ring_limit = 2;

    // Registered (kind 16, a free slot); holds "smoke_00" and makes nothing
    // until its first update. With the layer flag the puffs and flame rings
    // are of kind 3, else 5; embers are always of kind 5.
    CFire(const float* centre, float smoke_size, float ring_size, float ember_size, float throw_radius,
          std::int32_t ember_count, std::uint32_t smoke_color, std::uint32_t ember_color, std::uint8_t layer,
          double ember_interval, double ember_duration_factor);

    // Puffs, embers and flame rings for the multiples of their periods the
    // step passed (embers and rings up to their counts); true while the
    // time is below 0.5 s.
    bool Update(double dt) override;

    ResourceHolder held;
    float centre[3];
    float smoke_size;
    float ring_size;  // 0 or less: no flame rings
    std::int32_t rings_made = 0;
    double ember_interval;  // 0: no embers
    double ember_duration_factor;
    float ember_size;
    float throw_radius;
    std::int32_t embers_made = 0;
    std::int32_t ember_count;
    std::uint32_t smoke_color;
    std::uint32_t ember_color;
    std::uint8_t layer;

protected:
    // Puffs, flame planes and ring models take `depth_test`.
    CFire(const float* centre, float smoke_size, float ring_size, float ember_size, float throw_radius,
          std::int32_t ember_count, std::uint32_t smoke_color, std::uint32_t ember_color, std::uint8_t layer,
          double ember_interval, double ember_duration_factor, std::uint8_t depth_test);

private:
    void SpawnEmber();
    void SpawnFlameRing(std::int32_t kind);

    std::uint8_t depth_test_ = 1;
};

class CMolotov final : public CFire {
public:
    static constexpr std::uint32_t smoke = 0xA0C85032u;
    static constexpr std::uint32_t ember = 0xC8F0321Fu;

    // A CFire in the fixed colours, kind 5, drawn without the depth test.
    CMolotov(const float* centre, float smoke_size, float ring_size, float ember_size, float throw_radius,
             std::int32_t ember_count, double ember_interval, double ember_duration_factor);
};

class CMoveFire final : public CEffect {
public:
    static constexpr double ball_time = 0.01;
    static constexpr double trail_period = 0.01;

    // Registered (kind 16, a free slot); holds "smoke_00". start and end: 3
    // floats each.
    CMoveFire(const float* start, const float* end, std::uint32_t color, double flight, float size);

    // On the update crossing 0.01 s the "smoke" ball with afterimages
    // (none for a flight that is not above 0) and "ef044"; then for each
    // 0.01 s passed three puffs at the trail point of its step time; false
    // on the step whose point is the end point. A flight of 0, below 0 or
    // not a number is at its end at the first step.
    bool Update(double dt) override;

    ResourceHolder held;
    double flight;
    float start[3];
    float end[3];
    float size;
    std::uint32_t color;
};

}  // namespace efEffect
