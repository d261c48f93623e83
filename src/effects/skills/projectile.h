// Thrown and shot items: an arrow, a kunai, a shuriken or a rock model, or
// a picture cut from the "throw" sheet, flying from a start point over a
// middle point to an end point in a fixed time, turned along its flight and
// spun about its own long axis. The glowing arrow (type 1) leaves a trail of
// sparks, the fire arrow (type 2) ends in a fiery impact and the pouch
// (type 7) in a puff; the others rest at the end for 0.2 s. The projectile
// draws itself: its mesh with lighting off and its sprite, which it owns
// and never hands to a sprite manager. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"
#include "effects/engine/sprites.h"
#include "platform/math.h"

namespace graphics {
class D3DObject;
}

namespace efEffect {

class alignas(16) CProjectile final : public CEffect {
public:
    static constexpr std::int32_t type_count = 10;

    // Type 0 to 9 (MakeProjectile refuses others); kind 5 for type 1,
    // else 0; placed in a free slot, clock 0. Types 0 to 5 share their
    // model ("arrow01", "kunai", "syuriken", "rock01") under its name; type
    // 1 owns a "ball_02" glow of 1.5 K, types 6 to 9 their cell of "throw".
    CProjectile(std::int32_t type, const float* start, const float* middle, const float* end, float scale,
                double flight_time);
    ~CProjectile() override;

    // The time the item arrives: the flight time, or 0 when that is not
    // above 0 (or NaN): such an item has arrived at once.
    double Arrival() const;
    // Launch cues once the clock passes 0.01 s; at the arrival the impact
    // of types 2 and 7 (false), else false from 0.2 s after it; the world
    // matrix at the flight point; one trail batch for type 1 in an update
    // that passes a multiple of 0.02 s.
    bool Update(double dt) override;
    // The mesh at the world matrix with LIGHTING off; the sprite at its
    // origin, the glow without the depth test. True.
    bool Draw() override;

    std::int32_t type;
    double flight_time;  // T
    float start[3];      // S
    float middle[3];     // M
    float end[3];        // E
    float scale;         // K
    graphics::D3DObject* mesh = nullptr;  // one reference while set
    float axis_offset = 0;
    platform::math::matrix_t world = platform::math::matrix_t::identity();
    CBillboard* sprite = nullptr;  // owned
};

// A projectile of the type, or null (logged) for a type outside 0 to
// 9.
CProjectile* MakeProjectile(std::int32_t type, const float* start, const float* middle, const float* end,
                            float scale, double flight_time);

// The glowing arrow of id 68: type 1 from the position to the target over
// their midpoint (a straight line at constant speed), K = 1.5 scale.
CProjectile* SpawnProjectile(const float* position, const float* target, float scale, double flight_time);

}  // namespace efEffect
