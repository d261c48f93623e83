// The small recipes the battle calls for status changes, and the area and
// column heals of the heal ids.
//
// - SpawnCombo5: the spell catalogue's combo flash in one of seven colour
//   pairs, made in update group 2.
// - SpawnRecipe13 to SpawnRecipe17: coloured hit bursts of the hit-spark,
//   spark and ring makers.
// - CAreaHealing: crosses rise and flicker inside a cylinder for 70/150 s,
//   then a large cross marks the end of the rise and crosses twinkle on a
//   ring at mid-height for six ticks of 0.05 s.
// - SpawnHealing20, 24 and 390: column heals (CHealing) in two colours, 390
//   after a rain of light and a descending column of crosses.
//
// Every random value is one draw of the effect random engine in the order
// the comments give. The recipes keep nothing. Main thread only.
#pragma once

#include <cstdint>

#include "effects/blocks/destructors.h"
#include "effects/skills/healing.h"

namespace efEffect {

// The first and second colours of the combo of a variant (1 to 7; others
// the grey pair).
void Combo5Colours(std::int32_t variant, std::uint32_t& first, std::uint32_t& second);
// A CCombo of size s at P in the pair of the variant, cue on, kind 5, in
// update group 2.
void SpawnCombo5(const float* position, std::int32_t variant, float size);

// The hit bursts; r is the hit spark's rotation.
void SpawnRecipe13(const float* position, float size, float rotation);
void SpawnRecipe14(const float* position, float size, float rotation);
void SpawnRecipe15(const float* position, float size, float rotation);
void SpawnRecipe16(const float* position, float size, float rotation);
void SpawnRecipe17(const float* position, float size);

class CAreaHealing final : public CStrengthEffect {
public:
    static constexpr double rise_time = 70.0 / 150.0;
    static constexpr double rise_rate = 150;  // steps per second
    static constexpr double sparkle_period = 0.05;

    // Registered (kind 16, a free slot). Holds "cross_00", "cross_01" and
    // "circle_01"; plays "ef071". Strength 200, colour 0x6464C8, six ticks;
    // the sprite size is (max(radius - 3, 0) / 6 + 1) x size factor. The
    // three unnamed arguments are not read.
    CAreaHealing(const float* centre, float radius, float height, float size_factor, std::uint32_t, std::int32_t,
                 std::int32_t, float cross_size);

    // Two rising crosses per 1/150 s while the time before the step is
    // below 70/150 s; on the update crossing it the large cross and
    // "ef112" (cross size above 0) or "ef108"; from then on two twinkle
    // crosses per 0.05 s of the sparkle clock until the six ticks are done
    // (false then).
    bool Update(double dt) override;

    ResourceHolder held;
    float radius;
    float height;
    float sprite_size;
    std::uint32_t color = 0x6464C8u;
    std::uint8_t sound = 1;
    double sparkle_clock = 0;
    std::int32_t sparkle_ticks = 6;
    std::int32_t ticks_done = 0;
    float cross_size;

private:
    void RisingCross();
    void Twinkle(float size_base);
};

// Ids 23 and 393: an area heal of radius R and height H with a large cross
// of 1.2 R.
CAreaHealing* SpawnAreaHealing(const float* position, float radius, float height);
// Ids 20 and 392 (0xC86464C8), 24 and 600 (0xC8A050F0): a column heal
// without twinkles.
CHealing* SpawnHealing20(const float* position, float radius, float height);
CHealing* SpawnHealing24(const float* position, float radius, float height);
// Id 390: forty falling motes, forty crosses running down the column, then
// the 0xC8A050F0 column heal 0.3 s later.
CHealing* SpawnHealing390(const float* position, float radius, float height);

}  // namespace efEffect
