// The hit recipes and palettes: every palette's default rows and its row
// 6, the ball spray's cue by size, id 296's halved rings, the directed
// flash's angle and its count from request data, and a seeded blood splash
// replayed from its draws in order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/settings.h"
#include "effect_engine_fixture.h"
#include "effects/blocks/hit_recipes.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/sound_cues.h"

namespace {

// The float constant is widened before it is doubled, so the product with a draw is formed in
// double and rounded to float only once, as the blood test expects.
constexpr double two_pi_f = 2 * double(3.14159265358979f);

// The pictures are written anew for each test, after the base class has set itself up. Tests tell
// sprites apart by these names through picture_of.
class HitRecipesTest : public effects_test::effect_pictures_test_t {
protected:
    void SetUp() override {
        effect_pictures_test_t::SetUp();
        write_pictures({"ball_02", "ball_03", "hit1", "hit2", "shine_00", "circle_11", "circle_30", "blood_00"});
    }
};

TEST(HitPalettes, OutOfRangeNumbersGiveTheDefaultAndSixOnlyInTheSecondGlow) {
    using namespace efEffect;
    // Numbers 0 and 7 lie just outside rows 1 to 6, and INT32_MIN is the extreme a careless index
    // calculation would overflow on.
    for (std::int32_t n : {0, 7, -1, INT32_MIN}) {
        EXPECT_EQ(PickSprayColor(n), 0xC8C86432u) << n;
        EXPECT_EQ(PickSprayGlow1(n), 0x00C86432u) << n;
        EXPECT_EQ(PickSprayGlow2(n), 0x00C85032u) << n;
    }
    // Row 6 equals the default in the spray colour and the first glow. Only the second glow
    // differs, 0x00C86432 against the default 0x00C85032.
    EXPECT_EQ(PickSprayColor(6), 0xC8C86432u);
    EXPECT_EQ(PickSprayGlow1(6), 0x00C86432u);
    EXPECT_EQ(PickSprayGlow2(6), 0x00C86432u);
    EXPECT_EQ(PickSprayColor(5), 0xC8643296u);
    EXPECT_EQ(PickSprayGlow1(5), 0x00C86496u);
    EXPECT_EQ(PickSprayGlow2(3), 0x00145014u);
    struct row_t {
        void (*pick)(std::int32_t, std::uint32_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*);
        std::int32_t n;
        std::uint32_t c[4];
    };
    // Numbers 0, 7 and -1 stand for the default row, while 6 has a row of its own in
    // PickHitColors292.
    const row_t rows[] = {
        {PickHitColors292, 0, {0x8C6464C8u, 0xC86464C8u, 0xB43232C8u, 0xC86464C8u}},
        {PickHitColors292, 7, {0x8C6464C8u, 0xC86464C8u, 0xB43232C8u, 0xC86464C8u}},
        {PickHitColors292, 6, {0x6EC86432u, 0xDCC86432u, 0x8C502814u, 0xF0502814u}},
        {PickHitColors297, -1, {0x8CC86432u, 0xC8C86432u, 0xDCC85032u, 0xF0C85032u}},
        {PickHitColors297, 5, {0xA0643296u, 0xDC643296u, 0xDCC86496u, 0xF0643296u}},
        {PickHitColors300, 0, {0x8CC86432u, 0x506464C8u, 0xDCC85032u, 0xF0C85032u}},
        {PickHitColors300, 1, {0xB4C83232u, 0x78C83232u, 0xDCC85032u, 0xF0C83232u}},
    };
    for (const row_t& row : rows) {
        // No expected colour is 0, so an output the picker fails to write shows up as a mismatch.
        std::uint32_t c[4] = {};
        row.pick(row.n, &c[0], &c[1], &c[2], &c[3]);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i], row.c[i]) << "palette " << row.n << " colour " << i + 1;
    }
    std::uint32_t only = 0;
    PickHitColors300(2, nullptr, &only, nullptr, nullptr);
    EXPECT_EQ(only, 0x783232C8u) << "null outputs are skipped";
}

TEST_F(HitRecipesTest, TheBallSprayPlaysItsCueBySize) {
    const float at[3] = {0, 0, 0};
    // Cues reach the sound layer only at a level above 0.
    const std::int32_t level = ProcessSettings().sound_level;
    ProcessSettings().sound_level = 10000;
    // A size of exactly 3 still plays the small cue; 3.01 is just past the limit and plays the
    // large one.
    for (const auto& [size, cue] : {std::pair{3.0f, u"sb002"}, std::pair{3.01f, u"sb000"}}) {
        RunClearEffects();
        // The play counts accumulate over the run, so the test compares differences and not
        // totals.
        const std::int32_t small = EffectSoundPlayCount(u"sb002"), large = EffectSoundPlayCount(u"sb000");
        efEffect::SpawnBallSpray295(at, 0xC8C85032u, size, 0x00C85032u, 0x00C83232u);
        // Building a string compares the characters; comparing the two pointers would compare
        // addresses.
        const bool is_small = std::u16string(cue) == u"sb002";
        EXPECT_EQ(EffectSoundPlayCount(u"sb002") - small, is_small ? 1 : 0) << size;
        EXPECT_EQ(EffectSoundPlayCount(u"sb000") - large, is_small ? 0 : 1) << size;
        const auto sprites = made();
        ASSERT_EQ(sprites.size(), 16u + 3u);
        EXPECT_GE(sprites[0]->base.size[0], 0.25f);
        EXPECT_LT(sprites[0]->base.size[0], 0.5f);
        EXPECT_EQ(sprites[0]->time, 0) << "no delay";
    }
    ProcessSettings().sound_level = level;
}

TEST_F(HitRecipesTest, Id296GlowsInTheSprayColourAtHalfItsAlpha) {
    EffectRequest r;
    r.id = 296;
    r.param_a = 1;
    (void)SpawnEffectById(r);
    std::vector<CBillboard*> rings;
    for (CBillboard* s : made())
        if (picture_of(s) == "circle_11") rings.push_back(s);
    ASSERT_EQ(rings.size(), 2u);
    // Alpha 0x64 is 100, half of the 0xC8 (200) that the spray palettes carry.
    EXPECT_EQ(rings[0]->base.color, 0x64C85032u);
    // A negative time is a delay: the second ring starts 0.05 s after the first.
    EXPECT_DOUBLE_EQ(rings[1]->time, -0.05);
}

// A = -90 with a negative orientation: 360 - 270 = 90 degrees.
TEST_F(HitRecipesTest, TheDirectedFlashTurnsByItsAngleAndMirrors) {
    EffectRequest r;
    r.param_a = -90;
    r.param_b = 2;
    r.orientation[0] = -1;
    efEffect::SpawnRecipe154(r, 0.1);
    const auto sprites = made();
    ASSERT_EQ(sprites.size(), 4u);
    for (const CBillboard* s : sprites) {
        // The factor turns degrees into radians, so 90 degrees is about 1.5708.
        EXPECT_NEAR(s->base.rotation, 90 * 0.017453292f, 1e-6f);
        EXPECT_DOUBLE_EQ(s->time, -0.1);
    }
    EXPECT_EQ(sprites[0]->base.color, 0xB43232C8u);
    EXPECT_EQ(sprites[1]->base.color, 0xFF3232C8u);
    EXPECT_EQ(picture_of(sprites[3]), "hit2");
    // The track's x follows the turned angle: 4 * sin(90 degrees) = 4.
    EXPECT_NEAR(sprites[3]->position_track.first[0], 4 * std::sin(90 * 0.017453292f), 1e-5f);
}

// Id 154 takes its count from A: capped, and nothing more for NaN.
TEST_F(HitRecipesTest, Id154CountsItsFlashesThroughTheRequestCount) {
    EffectRequest r;
    r.id = 154;
    struct row_t {
        float a;
        std::size_t sprites;
    };
    // Each flash is four sprites, so A = 3 gives 12. The count stops at 256 flashes, 1024 sprites,
    // and never falls below one flash, which is what NaN and -5 give.
    for (const row_t& row : {row_t{3, 12}, row_t{1e9f, 4 * 256}, row_t{std::numeric_limits<float>::quiet_NaN(), 4},
                             row_t{-5, 4}}) {
        RunClearEffects();
        r.param_a = row.a;
        (void)SpawnEffectById(r);
        EXPECT_EQ(made().size(), row.sprites) << row.a;
    }
}

// Twelve splashes, each drawing its size then its rotation, alternate
// sheet rows and grow to twice their size.
TEST_F(HitRecipesTest, BloodReplaysItsDrawsInOrder) {
    // Two draws for each of twelve splashes: splash 5 takes its size from u[10] and its rotation
    // from u[11]. A recipe that drew in another order would fail here.
    const std::vector<float> u = draws(24);
    const float at[3] = {0, 1, 0};
    efEffect::SpawnBlood174(at, 2);
    const auto sprites = made(2);
    ASSERT_EQ(sprites.size(), 13u);
    for (int i = 0; i < 12; ++i) {
        const auto* splash = dynamic_cast<const CBBSprite*>(sprites[std::size_t(i)]);
        ASSERT_NE(splash, nullptr);
        // The base size runs from 0.3 to 0.6 and is multiplied by the scale 2 passed in, so a draw
        // of 0.5 gives 0.9.
        const float s = (0.3f + 0.3f * u[std::size_t(2 * i)]) * 2;
        EXPECT_FLOAT_EQ(splash->base.size[0], s) << i;
        EXPECT_FLOAT_EQ(splash->base.rotation, float(two_pi_f * u[std::size_t(2 * i + 1)])) << i;
        EXPECT_EQ(splash->anim.first, i % 2 == 0 ? 4 : 12);
        EXPECT_FLOAT_EQ(splash->size_track.first[0], 2 * s);
        EXPECT_FLOAT_EQ(splash->base.anchor[1], 0.9f);
        // Each splash starts 5 ms after the one before it, the last at -0.055.
        EXPECT_DOUBLE_EQ(splash->time, -0.005 * i);
        EXPECT_EQ(picture_of(splash), "blood_00");
    }
    // The thirteenth sprite comes after the ring, has a fixed size and starts at the sheet's first
    // cell.
    const auto* centre = dynamic_cast<const CBBSprite*>(sprites[12]);
    ASSERT_NE(centre, nullptr);
    EXPECT_FLOAT_EQ(centre->base.size[0], 1.8f);
    EXPECT_EQ(centre->anim.first, 0);
    RunClearEffects();
    efEffect::SpawnBlood173(at, 1);
    // This recipe has no centre sprite, and only splashes 0, 4 and 8 start at cell 4; the other
    // nine start at 12.
    const auto ring = made(2);
    ASSERT_EQ(ring.size(), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(dynamic_cast<const CBBSprite*>(ring[std::size_t(i)])->anim.first, i % 4 == 0 ? 4 : 12);
}

}  // namespace
