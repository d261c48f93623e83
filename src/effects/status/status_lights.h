// The persistent lights a holder keeps on the field.
//
// - CYinyang: a turning "yinyang" disc facing along its axis, rings that
//   swell out of it every 0.7 s and streaks and glows rising around it,
//   each of the three alternating between the layers 6 and 5. It never ends
//   by itself and its setters are the plain ones.
// - CFlowerLight: a yellowish light on the ground: flat and upright glow
//   discs, rings widening every 0.9 s, rising streaks and glows. Its holder
//   moves, resizes, pauses and hides it; hidden, it ends at its next update.
//
// Both are logic effects (kind 16) registered when built; everything they
// show is a sprite of the vertex managers. Every random value is one draw
// of the effect random engine in the order the comments give. Main thread
// only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"

namespace efEffect {

class CYinyang final : public CEffect {
public:
    // Registered (mode 1). The axis is normalised; one whose square length
    // after that is below 0.9 (a zero vector) becomes (0, 1, 0).
    CYinyang(const float* position, const float* axis, float size);

    // Per 0.03 s a disc, per 0.7 s a ring pair, per 0.05 s a streak and a
    // glow. Always true.
    bool Update(double dt) override;

    float position[3];
    float axis[3];
    float size;
    std::uint8_t ring_phase = 0;
    std::uint8_t streak_phase = 0;
    std::uint8_t glow_phase = 0;
};

class CFlowerLight final : public CEffect {
public:
    // Registered (mode 5), active and shown.
    CFlowerLight(const float* position, float size);

    void SetPosition(const float* position) override;
    void SetScale(float size) override;
    // 0 hides the light: it ends at its next update.
    void SetVisible(std::int32_t shown) override;
    void SetActive(bool active, std::uint32_t word) override;
    // False once hidden; while inactive, true and nothing made; else per
    // 0.1 s glow discs, streaks and glows, per 0.9 s a ring pair.
    bool Update(double dt) override;

    float position[3];
    float size;
    std::uint8_t active = 1;
    std::uint8_t hidden = 0;
};

// The rising streak and glow the two lights share: a "ball_03" streak on a
// circle of 0.9 to 1 size around `centre`, flying out and up, and a glow
// from within the size rising 2 to 2.5 sizes.
void SpawnRisingStreak(const float* centre, float size, std::uint32_t colour, std::int32_t kind);
void SpawnRisingGlow(const float* centre, float size, std::uint32_t colour, const char16_t* picture,
                     std::int32_t kind);

}  // namespace efEffect
