// Damage and level-up popups: the numbers that rise over a unit in battle,
// the miss picture and the level-up picture. A popup draws nothing itself:
// its first update hands a few screen sprites to the sprite manager of
// layer 8, which animate and expire by their own tracks, and ends.
// Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"

// The curves of the popups, fed the sprite's age (or time fraction).
// Below 0.3: s = |sin(pi x / 0.3)|, s while x / 0.3 < 0.5, else 0.5 + s / 2
// (up to 1 by 0.15, down to 0.5 at 0.3); 0.3 to 0.5: 0.5 + |sin(pi (x -
// 0.3) / 0.2)| / 4 (a second, lower hop); from 0.5 on: 0.5.
float EaseHopTwice(double x);
// x / 0.3 below 0.3, else 1.
float EaseRampTo03(double x);
// (x / 0.2)^2 below 0.2, else 1.
float EaseSquareTo02(double x);

namespace efEffect {

class CPopup final : public CEffect {
public:
    static constexpr std::int32_t style_miss = 10;
    static constexpr std::int32_t style_level_up = 11;
    static constexpr std::int32_t max_digits = 10;
    static constexpr std::int32_t sprite_kind = 8;

    // Miss (10) or level up (11); no digits. Kind 16, registered in a free
    // slot, clock at `start` (negative: a delay).
    CPopup(const float* position, std::int32_t style, double start = 0);
    // A number in style 0 to 4 (the row of "bt_number"): the magnitude's
    // decimal digits, least significant first (taken in 64 bits, so the
    // most negative number shows its ten digits); 0 is the single digit 0.
    // The sign is not shown. Emphasis draws it larger, shrinking in.
    CPopup(const float* position, std::int32_t number, std::int32_t style, bool emphasis, double start = 0);
    ~CPopup() override = default;

    // Spawns the sprites of the style and ends (false). Styles 5 to 9 and
    // above 11 spawn nothing.
    bool Update(double dt) override;

    float position[3];
    std::int32_t style;
    std::int32_t digits[max_digits];  // -1 past the count
    std::int32_t digit_count = 0;
    std::int32_t first_digit = 0;
    std::int32_t row;
    std::uint8_t emphasis = 0;

private:
    void SpawnDigits(float l) const;
    void SpawnPicture(float l, float picture) const;
};

// The size factor l and the picture size P at camera distance d: l is 1.5
// with emphasis, else 1, times d / 40 beyond 40; P is 3.5 up to 40, else
// d / 40 x 2.625.
float PopupScale(bool emphasis, float distance);
float PopupPictureSize(float distance);

}  // namespace efEffect
