// The two field layouts that the effects marking a spot of the field share,
// so one set of setters serves each family.
//
// - CTrapEffect: held pictures, the foot, the scale, a colour whose alpha
//   scales the sprites and a visibility 0 to 255 (0 stops all emission):
//   the circle trap, the twinkle and the placeholder smoke.
// - CFieldMark: the foot and the scale: the pulse, the magic barrier and
//   the encounter mark.
//
// Each setter stores its value and nothing else: sprites already made keep
// their look and place, the next update's sprites use the new value. Main
// thread only.
#pragma once

#include <cstdint>

#include "effects/blocks/destructors.h"
#include "effects/engine/effect.h"

namespace efEffect {

class CTrapEffect : public CEffect {
public:
    void SetPosition(const float* position) override;
    void SetScale(float scale) override;
    void SetColor(std::uint32_t argb) override;
    void SetVisible(std::int32_t shown) override;

    // floor(colour alpha x visibility / 255), clamped to 0..255.
    std::uint32_t EffectiveAlpha() const;

    ResourceHolder held;
    float position[3];
    float scale;
    std::uint32_t colour;
    std::int32_t visibility = 255;

protected:
    // Kind 16, update and draw group 1, unregistered (its owner registers
    // it). position: 3 floats.
    CTrapEffect(const float* position, float scale, std::uint32_t colour);
};

class CFieldMark : public CEffect {
public:
    void SetPosition(const float* position) override;
    void SetScale(float scale) override;

    float position[3];
    float scale;

protected:
    // Kind 16, update and draw group 1, registered by `mode` (0: left for
    // its owner to register). position: 3 floats.
    CFieldMark(const float* position, float scale, std::int32_t mode);
};

}  // namespace efEffect
