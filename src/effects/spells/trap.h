// The glowing circle of a trap laid on the field, which emits rings, motes
// and sparkles until its owner deletes it, and the paper talismans thrown
// onto a target. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"
#include "effects/engine/effect_resources.h"

namespace efEffect {

// What SpawnTrapMarks draws from: the trap's fields for one step.
struct trap_marks_t {
    const float* position;
    std::uint32_t color;
    std::int32_t kind;
    float scale;
    std::int32_t opacity;
    std::uint8_t sparkles;
    std::uint8_t bands;
};

// floor(A O / 255): the colour's alpha A scaled by the opacity O.
std::uint32_t TrapAlpha(std::uint32_t color, std::int32_t opacity);

// The marks of the step from t - dt to t: shadows, rings, then light bands
// or growing circles and motes, and sparkles.
void SpawnTrapMarks(const trap_marks_t& trap, double t, double dt);

class CTrap final : public CEffect {
public:
    // Kind 16, not registered: its receiver owns it. A colour of black RGB
    // shows white marks of kind 6.
    CTrap(const float* position, std::uint32_t color, std::uint8_t sparkles, std::uint8_t bands, float scale);
    ~CTrap() override;
    void SetPosition(const float* point) override;
    void SetScale(float scale) override;
    void SetColor(std::uint32_t argb) override;
    // The opacity, held to 0..255.
    void SetVisible(std::int32_t shown) override;
    // The step's marks unless the opacity is 0; true.
    bool Update(double dt) override;

    EffectResources resources;
    float position[3];
    float scale;
    std::uint32_t color;
    std::int32_t opacity = 255;
    std::int32_t sprite_kind = 5;
    std::uint8_t sparkles;
    std::uint8_t bands;
};

// The talisman colour of an index 1 to 7; white for any other.
std::uint32_t TalismanColor(std::int32_t index);

// One talisman thrown onto the position after `delay`: it sticks with a
// flash when `hit`, else falls away. The moment it lands, delay + 0.7.
double SpawnTalisman(const float* position, std::int32_t color_index, float size, bool hit, double delay);

}  // namespace efEffect
