// Two effects that mark a unit gathering power:
// - CCombo: a short burst at a unit's feet, a flat ground flash, thin
//   streaks flying out and up, and cup-shaped rings of light that widen
//   and flatten;
// - CAria: sparks drawn in toward a point from all round it while rings
//   pulse out from it every 0.2 s, for as long as its caller says; an
//   owner that keeps it can move, rescale, fade and pause it.
// SpawnCircle18Plane is the ring maker the combo shares with others.
// Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/sprites.h"

namespace efEffect {

class CCombo final : public CEffect {
public:
    // Kind 16 in a free slot, clock 0; placed 0.3 above the given point.
    // Colour c1 lights the ground flash, the spreading planes and the cup
    // rings, c2 the streaks, circle planes and wide rings; everything made
    // is of kind `layer`; `cue` plays "ef802" with the flash.
    CCombo(float scale, const float* position, std::uint32_t color1, std::uint32_t color2, std::int32_t cue,
           std::int32_t layer);
    // The flash on the first update; streaks every 0.02 s; a cup ring every
    // 0.1 s up to 4 and a wide ring every 0.07 s up to 3. False in the
    // update that makes the fourth cup ring.
    bool Update(double dt) override;

    double unit_duration = 0.35;
    float position[3];
    float scale;
    std::uint32_t color1;
    std::uint32_t color2;
    std::int32_t layer;
    std::int32_t cup_rings = 0;
    std::int32_t wide_rings = 0;
    std::uint8_t cue;
    std::uint8_t started = 0;
};

class CAria final : public CEffect {
public:
    // Kind 16 in a free slot, clock 0, at the point lowered by 1 in z with
    // 0.75 of the size; only the rgb of the three colours is used. Plays
    // "ef805".
    CAria(float size, const float* position, std::uint32_t color_a, std::uint32_t color_b, std::uint32_t color_c,
          double duration);
    ~CAria() override;
    // The point itself (no z correction).
    void SetPosition(const float* at) override;
    void SetScale(float value) override;
    // The alpha level, 0 to 255, of whatever it spawns next.
    void SetVisible(std::int32_t shown) override;
    // Pulse rings only while active; sparks keep coming.
    void SetActive(bool active, std::uint32_t word) override;
    // A pulse ring on the update that passes a multiple of 0.2 s while
    // active and 0.3 < t < duration - 0.1; an outer and two inner sparks
    // every 0.03 s. True while the clock is below the duration (false at
    // once for a duration that is not a number).
    bool Update(double dt) override;

    EffectResources resources;
    double duration;
    float position[3];
    float size;
    float scale = 1;
    std::uint32_t color_a;
    std::uint32_t color_b;
    std::uint32_t color_c;
    std::int32_t alpha = 255;
    std::uint8_t active = 1;
};

// A flat "circle_18" quad of the kind on the ground at the position,
// growing linearly from the start to the end half size over the duration
// and fading out from 70 %, with the depth test; null when refused.
CPrimitive* SpawnCircle18Plane(const float* position, double duration, float start_size, float end_size,
                               std::uint32_t color, std::int32_t kind);

// An aria of the size, position and duration with its three colours by
// variant (1 to 7; any other value white for all three).
CAria* SpawnAria(const float* position, std::int32_t variant, float size, double duration);
// Ids 129 and 332: the variant is the request's first extra float
// truncated, the duration its second, 1.2 s when that is exactly 0.
CAria* SpawnRecipe129(const float* position, float size, float variant, float duration);

}  // namespace efEffect
