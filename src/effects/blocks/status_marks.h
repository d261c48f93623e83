// Status clouds and skill marks: effects that mark a unit for a while.
// - CBatStatus: a coloured cloud, smoke sinking onto the unit to 0.7 s,
//   then bubbles rising around it until 1.2 s;
// - CMagicSquare: a ring pattern turning on the ground, renewed every
//   0.1 s until released;
// - CSkill: light streaks rising around the unit while four light bands
//   and ground circles flash, all its times over its speed.
// Each is kind 16 (it draws through the sprites and models it makes),
// registers in a free slot and spawns its parts once per emission interval
// its clock crosses in a step (IntervalCrossings). Random values come from
// the effect engine in the order written; a random direction is (cos a cos
// b, sin a, cos a sin b) from a = 2 pi u, then b = 2 pi u. Main thread only.
#pragma once

#include <cstdint>

#include "effects/blocks/destructors.h"
#include "effects/engine/effect.h"

namespace efEffect {

class CBatStatus final : public CEffect {
public:
    static constexpr double interval = 0.04;
    static constexpr double smoke_until = 0.7;
    static constexpr double ends_at = 1.2;

    // Holds "smoke_00" and plays the cues "ef072" and "ef098".
    CBatStatus(const float* position, std::uint32_t smoke_color, std::uint32_t bubble_color,
               std::int32_t bubble_kind);
    // Per crossing: below 0.7 s a smoke trio falling from 5 units above onto
    // the unit; from 0.7 s a "bubble_00" bubble (a 2 x 2 sheet of 1 s, its
    // last frame held) rising around it. True while the clock is below 1.2.
    bool Update(double dt) override;

    ResourceHolder held;
    float position[3];
    std::uint32_t smoke_color;
    std::uint32_t bubble_color;
    std::int32_t bubble_kind;
};

// With height above 0, a CSmoke ring (size factor height, start radius 0,
// height above the point, `radius`, no velocity, puffs every 0.012 s) with
// its clock at 0.2 s; then the CBatStatus.
void SpawnBatStatus(const float* position, std::uint32_t smoke_color, float height, float radius,
                    std::uint32_t bubble_color, std::int32_t bubble_kind);
// SpawnBatStatus(position, smoke, size / 3, size, bubble, kind) in each
// status's colours.
void SpawnBatStatus492(const float* position, float size);
void SpawnBatStatus493(const float* position, float size);
void SpawnBatStatus494(const float* position, float size);
void SpawnBatStatus495(const float* position, float size);
void SpawnBatStatus498(const float* position, float size);
void SpawnBatStatus499(const float* position, float size);
void SpawnBatStatus500(const float* position, float size);

class CMagicSquare final : public CEffect {
public:
    static constexpr double interval = 0.1;

    CMagicSquare(float size, const float* position, std::uint32_t color, float spin, double duration);
    // Later rings appear at the new point; those made stay.
    void SetPosition(const float* point) override;
    // Shown holds the square past its duration; hidden releases it.
    void SetVisible(std::int32_t shown) override;
    // Released and past its duration: false. Else per crossing a flat
    // "s_ring0" quad of 0.5 s, 0.3 above the point, turned by time x spin
    // and turning 0.2 spin more; true.
    bool Update(double dt) override;

    std::uint8_t released = 1;
    double duration;
    float position[3];
    float size;
    std::uint32_t color;
    float spin;  // radians per second
};

class CSkill final : public CEffect {
public:
    static constexpr std::int32_t ring_limit = 4;

    CSkill(float size, float height, const float* position, std::uint32_t color, double speed);
    void SetPosition(const float* point) override;
    // Hidden: the mark ends at its next update.
    void SetVisible(std::int32_t shown) override;
    // Streaks every 0.02 / speed; rings (a "circle_18" plane and a light
    // band, "effect09" on a ring model) every 0.1 / speed while fewer than
    // four were made. False when hidden or once the fourth ring is made.
    bool Update(double dt) override;

    std::uint8_t hidden = 0;
    ResourceHolder held;
    float position[3];
    float size;
    float height;
    std::int32_t ring_count = 0;
    std::uint32_t color;  // only its RGB is read
    double speed;

private:
    void Streak();
    void Ring();
};

// Id 510's skill colour by request variant.
std::uint32_t SkillColorByVariant(std::int32_t variant);

}  // namespace efEffect
