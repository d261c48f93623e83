/*
 * Pins down program-wide values: two interface palettes of packed colours, the stripping of
 * measure tags, some float limits and the random seeds. Palettes are filled by
 * InitInterfacePalettes before they are read, and DrawRandomSeeds refreshes both the shared seeds
 * and the effect engine.
 */
#include "olib/program_globals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "olib/random.h"

using namespace orvik::globals;

TEST(InterfacePalettes, EntriesPackedFromHueSaturationLightness) {
    struct case_t {
        int entry;
        std::uint32_t light, dark;
    } cases[] = {
        {1, 0xFFFFFFFFu, 0xFF000000u},   // full and no lightness
        {2, 0xFF666666u, 0xFF999999u},   // greys, rounded half up
        {8, 0xFFBFFF00u, 0xFF263300u},   // 75 degrees
        {11, 0x60000000u, 0xFFF0F1DAu},  // given packed
        {14, 0xFFEAEAEAu, 0xFF151515u},
    };
    // Entry 8 by hand: at 75 degrees and full saturation blue is zero and red is 0.75 of green. In
    // the light palette 0.75 * 255 = 191.25 rounds to 0xBF; in the dark one green is 0x33 = 51 and
    // red 38.25, which rounds to 0x26.
    InitInterfacePalettes();
    for (const auto& c : cases) {
        EXPECT_EQ(InterfacePalette(0)[c.entry], c.light) << c.entry;
        EXPECT_EQ(InterfacePalette(1)[c.entry], c.dark) << c.entry;
    }
    // Same hue, saturation and lightness give the same colour.
    EXPECT_EQ(InterfacePalette(0)[4], InterfacePalette(0)[13]);
    EXPECT_EQ(InterfacePalette(1)[5], InterfacePalette(0)[5]);
    EXPECT_THROW(InterfacePalette(2), std::out_of_range);
}

TEST(InterfacePalettes, ChannelsAreClamped) {
    // Values above 1 must stop at 0xFF and values below 0 at 0x00, instead of spilling into a
    // neighbouring byte.
    EXPECT_EQ(color_to_argb({0, 0, 2.0f, 1.5f}), 0xFFFFFFFFu);
    EXPECT_EQ(color_to_argb({0, 0, -1.0f, -0.5f}), 0x00000000u);
}

TEST(MeasureTags, ColourTagsGoAndSymbolTagsCountAsTwo) {
    struct case_t {
        std::u16string_view in, out;
    } cases[] = {
        {u"[ff4200]B[]", u"B"},
        {u"{02}ab", u"  ab"},
        {u"[x-y]", u"[x-y]"},  // not a tag
        {u"[{01}]", u"[  ]"},  // colour tags first, then symbols
        {u"{ab", u"{ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(StripMeasureTags(c.in), c.out);
}

TEST(ProgramValues, ThresholdsAndRanges) {
    EXPECT_FLOAT_EQ(GroundThreshold(), -4.3711388e-8f);
    EXPECT_LT(GroundThreshold(), 0.0f);
    EXPECT_FLOAT_EQ(TerrainSlopeThreshold(), 0.34202015f);
    EXPECT_LT(effect_float_high, 1.0f);
    // The next float upwards is exactly 1, so this is the largest float below 1.
    EXPECT_EQ(std::nextafter(effect_float_high, 2.0f), 1.0f);
}

TEST(ProgramValues, SeedsAndTheEffectEngineAreDrawnAfresh) {
    DrawRandomSeeds();
    // Copied by value, because the second draw overwrites the shared seeds.
    const random_seeds_t first = RandomSeeds();
    const xorshift128_state_t engine = xorshift128_engine();
    DrawRandomSeeds();
    EXPECT_NE(RandomSeeds().pulse, first.pulse);
    EXPECT_NE(RandomSeeds().multi_hit, first.multi_hit);
    EXPECT_NE(RandomSeeds().pulse, RandomSeeds().multi_hit);
    // One differing word out of the four is enough to count as a new engine state.
    EXPECT_FALSE(xorshift128_engine().x == engine.x && xorshift128_engine().y == engine.y &&
                 xorshift128_engine().z == engine.z && xorshift128_engine().w == engine.w);
}
