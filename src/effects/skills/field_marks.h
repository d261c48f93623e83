// The marks that stand on a spot of the battle field for as long as their
// owner keeps them, and a short smoke puff.
//
// - CCircleTrap: a dark disc under turning rings, swelling circles and
//   sparks rising from a disc around the spot; it shows its steady state on
//   its first frame.
// - CTwinkle: crosses that appear around the spot, rise, spin and flicker.
// - CMagicBarrier: a "mag_deff" picture above the spot that keeps swelling,
//   a new one every 0.3 s.
// - CEncount: bursts of spark balls on four rings at four heights.
// - SpawnSmokeBurst3: the last 0.2 s of a smoke ring's emission.
//
// The four marks are built unregistered: the dispatcher hands them to their
// owner, which registers them, moves, scales and deletes them. They never
// end by themselves, draw nothing themselves and make every picture as a
// sprite of the vertex managers. While a mark's visibility is 0 its clock
// runs on and the crossings of that time are lost (CEncount ignores its
// visibility). Every random value is one draw of the effect random engine
// in the order the comments give. Main thread only.
#pragma once

#include <cstdint>

#include "effects/blocks/field_layouts.h"

namespace efEffect {

class CCircleTrap final : public CTrapEffect {
public:
    // Colour 0x64FFFFFF, visibility 255, sprite kind 5; holds "ball_03";
    // its clock at 1 s with what a second of emission leaves: 2 shadows,
    // 4 rings, a circle and 10 sparks still running.
    CCircleTrap(const float* position, float scale);

    // Per 0.2 s a "circle_02" shadow (kind 2, 0x78000000); per 0.1 s a
    // turning "s_ring0" ring and a rising "ball_02" spark; per 0.6 s a
    // swelling "circle_04" circle. Items of one step start staggered by
    // their period. Nothing while the visibility is 0. Always true.
    bool Update(double dt) override;

    std::int32_t sprite_kind = 5;

private:
    void Emit(double t, double dt);
};

class CTwinkle final : public CTrapEffect {
public:
    // Colour 0xFFFFFFFF, visibility 255; holds nothing (SpawnTwinkle holds
    // "cross_00").
    CTwinkle(const float* position, float scale);

    // Per 0.2 s one "cross_00" sparkle within the scale of the foot:
    // duration, size, rotation, angle, distance, rise, turn, then the next
    // random word for its flicker level. Nothing while the visibility is 0.
    // Always true.
    bool Update(double dt) override;
};

// A CTwinkle holding "cross_00"; unregistered.
CTwinkle* SpawnTwinkle(const float* position, float scale);

class CMagicBarrier final : public CFieldMark {
public:
    static constexpr double period = 0.3;

    // Colour 0xC8C85032, visibility 255; unregistered.
    CMagicBarrier(const float* position, float scale);

    void SetColor(std::uint32_t argb) override;
    void SetVisible(std::int32_t shown) override;
    // One picture per 0.3 s, nothing while the visibility is 0. Always true.
    bool Update(double dt) override;

    // One "mag_deff" picture a scale above the foot in the barrier's colour
    // (the visibility does not scale it), swelling from the scale to 1.7
    // times it over 1.6 s, its clock at `start`.
    void Emit(double start);

    std::uint32_t colour = 0xC8C85032u;
    std::int32_t visibility = 255;
};

// The barrier of id 694 with 60 pictures started 0.3 s apart, of which the
// six youngest still show. Unregistered.
CMagicBarrier* SpawnMagicBarrier694(const float* position, float scale);

class CEncount final : public CFieldMark {
public:
    // Visibility 255 (stored, never consulted); unregistered.
    CEncount(const float* position, float scale);

    void SetVisible(std::int32_t shown) override;
    // SpawnBallRing10 per 0.05 s at the foot (radius s), per 0.1 s at 0.8 s
    // up (radius 0.8 s), per 0.15 s at 0.65 s (0.65 s), per 0.2 s at 0.55 s
    // (0.55 s); balls of 0.35 s. Always true.
    bool Update(double dt) override;

    std::int32_t visibility = 255;
};

// Effect id 3: one CSmoke a quarter of the scale above the foot in
// 0xA0F0F0F0, emitting every 0.015 s, its clock at 0.4 s.
void SpawnSmokeBurst3(const float* position, float scale);

}  // namespace efEffect
