// The damage and level-up popups: the digits of the magnitude (the most
// negative number too), the size at the camera's distance, the digit row
// laid along the screen's right, the digit cells of "bt_number", the
// afterglow copies of miss and level up, the popup ids' arguments and the
// three curves.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <vector>

#include "effect_engine_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/screen_context.h"
#include "effects/spells/popup.h"
#include "olib/graphics_services.h"

namespace {

// Each popup test starts from the same global view, so expected positions and sizes can be written
// as plain numbers. A test that needs another distance or direction overwrites it before the popup
// is updated.
class PopupTest : public effects_test::effect_pictures_test_t {
protected:
    void SetUp() override {
        effect_pictures_test_t::SetUp();
        write_pictures({"bt_number", "bt_miss", "B_lvup"});
        // 20 is below the 40 at which popups begin to grow, so the distance factor stays 1 unless
        // a test changes it.
        ScreenContext::Context().distance = 20;
        // Looking along +z puts the screen's right on +x, so a digit row varies in x only.
        orvik::graphic::DeviceCache().camera.camera_direction = {0, 0, 1};
    }
    // The screen context and the camera outlive the fixture; without this reset a distance of 80
    // or a view along +x would carry over into later tests.
    void TearDown() override {
        ScreenContext::Context() = ScreenContext::context_t{};
        orvik::graphic::DeviceCache().camera.camera_direction = {0, 0, 0};
        effect_pictures_test_t::TearDown();
    }
    // Copies only the used part of the array; the slots from digit_count on are checked
    // separately.
    static std::vector<std::int32_t> digits_of(const efEffect::CPopup& p) {
        return {p.digits, p.digits + p.digit_count};
    }
};

TEST_F(PopupTest, DigitsAreTheMagnitudeLeastSignificantFirst) {
    const float at[3] = {0, 0, 0};
    struct row_t {
        std::int32_t number;
        std::vector<std::int32_t> digits;
    };
    // Zero must still give one digit. INT_MIN has the magnitude 2147483648, one more than an int32
    // can hold, so negating it in 32 bits would overflow; its first digit is 8 where INT_MAX has
    // 7.
    const row_t rows[] = {{0, {0}},
                          {-42, {2, 4}},
                          {1234, {4, 3, 2, 1}},
                          {INT_MAX, {7, 4, 6, 3, 8, 4, 7, 4, 1, 2}},
                          {INT_MIN, {8, 4, 6, 3, 8, 4, 7, 4, 1, 2}}};
    for (const row_t& row : rows) {
        efEffect::CPopup popup(at, row.number, 0, false);
        EXPECT_EQ(digits_of(popup), row.digits) << row.number;
        // Slots past the last digit hold -1, which cannot be mistaken for a real digit 0.
        for (std::int32_t i = popup.digit_count; i < efEffect::CPopup::max_digits; ++i)
            EXPECT_EQ(popup.digits[i], -1);
    }
}

// The scale is distance / 40 but never below 1, times 1.5 with emphasis: at 80 that is 2, or 3.
// The picture size grows more slowly, from 3.5 at 40 to 5.25 at 80, which is 1.5 times for twice
// the distance.
TEST_F(PopupTest, SizeFollowsTheCameraDistanceBeyondForty) {
    EXPECT_FLOAT_EQ(efEffect::PopupScale(false, 40), 1.0f);
    EXPECT_FLOAT_EQ(efEffect::PopupScale(true, 10), 1.5f);
    EXPECT_FLOAT_EQ(efEffect::PopupScale(false, 80), 2.0f);
    EXPECT_FLOAT_EQ(efEffect::PopupScale(true, 80), 3.0f);
    EXPECT_FLOAT_EQ(efEffect::PopupPictureSize(40), 3.5f);
    EXPECT_FLOAT_EQ(efEffect::PopupPictureSize(80), 5.25f);
}

// Id 685 with A holding the bits of 1234: four digits of row 0 in layer 8,
// the least significant at the right end, rising from their row.
TEST_F(PopupTest, ANumberIdLaysItsDigitsAlongTheScreenRight) {
    EffectRequest r;
    r.id = 685;
    // The float field carries the integer's bits, so a bit_cast is needed; storing 1234.0f would
    // give a different word.
    r.param_a = std::bit_cast<float>(std::int32_t(1234));
    EXPECT_EQ(SpawnEffectById(r), nullptr);
    RunEffectUpdates(0);
    const auto sprites = made(efEffect::CPopup::sprite_kind);
    ASSERT_EQ(sprites.size(), 4u);
    // Neighbours are 1.12 apart and the row is centred on the position: 1.5 x 1.12 = 1.68 and 0.5
    // x 1.12 = 0.56.
    const float xs[4] = {1.68f, 0.56f, -0.56f, -1.68f};
    const std::int32_t values[4] = {4, 3, 2, 1};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(picture_of(sprites[i]), "bt_number");
        EXPECT_NEAR(sprites[i]->base.position[0], xs[i], 1e-5f) << i;
        // Cells are 32 pixels wide on a sheet of 320 x 192, and the left edge is inset by one
        // pixel: digit 4 starts at 129 / 320.
        EXPECT_NEAR(sprites[i]->base.rect[0], (32.0f * values[i] + 1) / 320, 1e-6f);
        EXPECT_NEAR(sprites[i]->base.rect[1], 1.0f / 192, 1e-6f);
        EXPECT_NEAR(sprites[i]->base.rect[3], 39.0f / 192, 1e-6f);
        EXPECT_NEAR(sprites[i]->base.size[0], 0.84f * 0.93f, 1e-6f);
        EXPECT_EQ(sprites[i]->depth_test, 0);
        EXPECT_EQ(sprites[i]->duration, 0.7);
    }
    EXPECT_EQ(Effects().kind_counts[effect_kind_logic], 0) << "the popup ends after its first update";
}

// Style 4's cells end 32 pixels into the last row; emphasis starts three
// times larger, raised by 0.75 l; a camera looking along +x lays the row
// along -z.
TEST_F(PopupTest, EmphasisAndTheLastRowAndAnotherView) {
    orvik::graphic::DeviceCache().camera.camera_direction = {1, 0, 0};
    const float at[3] = {0, 1, 0};
    auto* popup = new efEffect::CPopup(at, 10, 4, true);
    (void)UpdateEffect(popup);
    const auto sprites = made(efEffect::CPopup::sprite_kind);
    ASSERT_EQ(sprites.size(), 2u);
    // The row starts at pixel 160, so its cells end at 192, exactly the sheet's lower edge.
    EXPECT_NEAR(sprites[0]->base.rect[3], (160.0f + 32) / 192, 1e-6f);
    // Here l is 1.5, the emphasised scale at distance 20, so the sprite starts at 1 + 1.125 =
    // 2.125.
    EXPECT_NEAR(sprites[0]->base.position[1], 1 + 0.75f * 1.5f, 1e-5f);
    EXPECT_NEAR(sprites[0]->base.size[1], 3 * 1.5f * 1.05f * 0.93f, 1e-5f);
    // a = 0 degrees, m = -90: the axis is (0, 0, -1).
    EXPECT_NEAR(sprites[0]->base.position[2], -0.56f * 1.5f, 1e-5f);
    EXPECT_NEAR(sprites[0]->base.position[0], 0, 1e-5f);
}

TEST_F(PopupTest, MissHasOneAfterglowLevelUpTwo) {
    ScreenContext::Context().distance = 80;
    struct row_t {
        std::int32_t id;
        const char* picture;
        std::size_t sprites;
    };
    for (const row_t& row : {row_t{683, "bt_miss", 2}, row_t{684, "B_lvup", 3}}) {
        // Clears the first row's sprites, which would otherwise be counted with the second's.
        RunClearEffects();
        EffectRequest r;
        r.id = row.id;
        (void)SpawnEffectById(r);
        RunEffectUpdates(0);
        const auto sprites = made(efEffect::CPopup::sprite_kind);
        ASSERT_EQ(sprites.size(), row.sprites) << row.id;
        // The sprite's size is half the picture size, 2.625 at distance 80.
        EXPECT_FLOAT_EQ(sprites[0]->base.size[0], 5.25f / 2);
        EXPECT_EQ(sprites[0]->duration, 1.2);
        for (std::size_t k = 1; k < sprites.size(); ++k) {
            EXPECT_EQ(picture_of(sprites[k]), row.picture);
            EXPECT_EQ(sprites[k]->base.color, 0x28FFFFFFu);
            // A negative time is a wait before the sprite starts: 0.36 s for the first copy and
            // 0.46 s for the second.
            EXPECT_DOUBLE_EQ(sprites[k]->time, -(0.36 + 0.1 * double(k - 1)));
            EXPECT_FLOAT_EQ(sprites[k]->base.position[1], 1.5f * 2);
        }
    }
}

TEST_F(PopupTest, OtherStylesShowNothingAndTheDelayHoldsTheShow) {
    const float origin[3] = {0, 0, 0};
    for (std::int32_t style : {5, 9, 12, -1}) (void)UpdateEffect(new efEffect::CPopup(origin, 7, style, false));
    EXPECT_TRUE(made(efEffect::CPopup::sprite_kind).empty());
    EffectRequest r;
    r.id = 691;
    r.start_time = -0.5;
    r.param_b = std::bit_cast<float>(1u);  // a denormal: nonzero as a word
    (void)SpawnEffectById(r);
    RunEffectUpdates(0.2);
    EXPECT_TRUE(made(efEffect::CPopup::sprite_kind).empty());
    // The two steps add up to 0.6 s, past the 0.5 s delay; the first alone was still inside it.
    RunEffectUpdates(0.4);
    const auto sprites = made(efEffect::CPopup::sprite_kind);
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_NEAR(sprites[0]->base.size[0], 3 * 1.5f * 0.84f * 0.93f, 1e-5f) << "B's word sets the emphasis";
}

TEST(PopupCurves, HopRampAndSquare) {
    // The first hop peaks at 1 and falls to 0.5 by 0.3 s; the second starts from there and returns
    // to 0.5 at 0.7 s.
    EXPECT_FLOAT_EQ(EaseHopTwice(0), 0);
    EXPECT_FLOAT_EQ(EaseHopTwice(0.15), 1);
    EXPECT_NEAR(EaseHopTwice(0.2999), 0.5f, 1e-3f);
    EXPECT_FLOAT_EQ(EaseHopTwice(0.4), 0.75f);
    EXPECT_FLOAT_EQ(EaseHopTwice(0.7), 0.5f);
    // Linear over 0.3 s, so half the time gives half the value; afterwards it holds 1.
    EXPECT_FLOAT_EQ(EaseRampTo03(0.15), 0.5f);
    EXPECT_FLOAT_EQ(EaseRampTo03(0.5), 1);
    // The square of time / 0.2: half the time gives 0.25, and past the end it stays at 1 instead
    // of growing to 2.25.
    EXPECT_FLOAT_EQ(EaseSquareTo02(0.1), 0.25f);
    EXPECT_FLOAT_EQ(EaseSquareTo02(0.3), 1);
}

}  // namespace
