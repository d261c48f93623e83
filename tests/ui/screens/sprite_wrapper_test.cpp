/*
 * Checks the wrapper that plays a sprite for a screen: which animation it starts, where and how
 * large it puts the sprite, and what moves its time on. Tests with a sprite make it from animation
 * names, hand it to a wrapper and read the outcome from the sprite itself, which the wrapper
 * changes in place. The fixture supplies the core whose advancers step the wrapper.
 */
#include <gtest/gtest.h>

#include <string>

#include "graphics/sprite_fixture.h"
#include "olib/scene_fixture.h"
#include "olib/shell_services.h"
#include "ui/screens/sprite_wrapper.h"

namespace {

using namespace orvik;
using namespace orvik::UI;

constexpr std::uint32_t playing = graphics::sprite_flag::playing;

class SpriteWrapperTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        core = pre_shared::make_shared<olib_test::test_core_t>();
    }
    void TearDown() override {
        // The core is released while the base scene still stands, the reverse of SetUp.
        core.reset();
        scene_test_t::TearDown();
    }
    static std::shared_ptr<graphics::ISprite> sprite_with(std::vector<graphics::sprite_file_t::animation_t> names) {
        return sprite_fixture::sprite_of(sprite_fixture::file(std::move(names)));
    }
    std::shared_ptr<olib_test::test_core_t> core;
};

TEST_F(SpriteWrapperTest, APoseStartsTheFirstNameItFinds) {
    auto sprite = sprite_with({{"RUN_1", "s100p1"}, {"BASIC_1", "s100p1"}});
    graphics::ISprite* raw = sprite.get();
    const auto wrapper = pre_shared::make_shared<sprite_wrapper_t>(sprite, 0.0f, 0.0f, 1.0f, false, 1);
    EXPECT_EQ(raw->animation_name, "RUN_1");
    EXPECT_EQ(raw->flags & (playing | graphics::sprite_flag::auto_draw), 0u) << "the layer leaves it alone";
    EXPECT_EQ(raw->flags & graphics::sprite_flag::loop, graphics::sprite_flag::loop);
    EXPECT_EQ(raw->texture_filter, 2u);

    auto two = sprite_with({{"STAND_01", "s100p1"}, {"BASIC_01", "s100p1"}, {"STAND_1", "s100p1"}});
    raw = two.get();
    // Pose 2 asks for RUN first, but this sprite has no RUN_01, so the search goes on to STAND_01.
    // STAND_1 is no match, because the true argument asks for two-digit names.
    const auto two_digit = pre_shared::make_shared<sprite_wrapper_t>(two, 0.0f, 0.0f, 1.0f, true, 2);
    EXPECT_EQ(raw->animation_name, "STAND_01");
    EXPECT_FALSE(two_digit->play_named("RUN", raw->flags)) << "no RUN_01";
    EXPECT_FALSE(two_digit->play_named(nullptr, raw->flags));
    EXPECT_TRUE(two_digit->play_first_of("RUN", "JUMP", "BASIC"));
    EXPECT_EQ(raw->animation_name, "BASIC_01");
    EXPECT_EQ(raw->flags & playing, 0u);
}

TEST_F(SpriteWrapperTest, NamesAreBoundedAndPosesOrdered) {
    EXPECT_EQ(sprite_wrapper_t::animation_name("STAND", false), "STAND_1");
    EXPECT_EQ(sprite_wrapper_t::animation_name("STAND", true), "STAND_01");
    // With a suffix added this name no longer fits, and the answer is an empty name instead of a
    // shortened one.
    const std::string long_name(sprite_wrapper_t::name_capacity, 'A');
    EXPECT_EQ(sprite_wrapper_t::animation_name(long_name.c_str(), false), "") << "a cut name starts nothing";
    EXPECT_EQ(std::string(sprite_wrapper_t::pose_names(2)[0]), "RUN");
    EXPECT_EQ(std::string(sprite_wrapper_t::pose_names(7)[0]), "BASIC");
}

TEST_F(SpriteWrapperTest, ScaleAndPlaceWithTheFactor) {
    // DisplayScale is shared by the whole program, so the test puts it back at the end.
    const double scale_before = DisplayScale;
    DisplayScale = 1.5;
    auto sprite = sprite_with({{"BASIC_1", "s100p1"}});
    graphics::ISprite* raw = sprite.get();
    auto wrapper = pre_shared::make_shared<sprite_wrapper_t>(sprite, 100.0f, 50.0f, 2.0f, false, 0);
    // The position takes the wrapper's own scale, 100 * 2.0 = 200; the size also takes
    // DisplayScale, 2.0 * 1.5 = 3.0.
    EXPECT_FLOAT_EQ(wrapper->x(), 200.0f);
    EXPECT_FLOAT_EQ(wrapper->scale(), 3.0f);
    EXPECT_FLOAT_EQ(raw->scale.y, 3.0f);
    EXPECT_FLOAT_EQ(raw->position.x, 200.0f);
    // Offsets do not add up.
    wrapper->move_by(10.0f, 0.0f);
    // An offset counts from the base position, so the second call gives 200 + 10 = 210, not 220.
    wrapper->move_by(10.0f, 0.0f);
    EXPECT_FLOAT_EQ(raw->position.x, 210.0f);
    EXPECT_FLOAT_EQ(raw->position.y, 100.0f);

    // A zero scale moves the position to 100 * 0 = 0, but the size stops at the smallest normal
    // float and stays above zero.
    wrapper = pre_shared::make_shared<sprite_wrapper_t>(sprite_with({}), 100.0f, 50.0f, 0.0f, false, 0);
    EXPECT_EQ(wrapper->x(), 0.0f);
    EXPECT_EQ(wrapper->y(), 0.0f);
    EXPECT_EQ(wrapper->scale(), 1.1754944e-38f);
    EXPECT_GT(wrapper->sprite()->scale.x, 0.0f);
    DisplayScale = scale_before;
}

TEST_F(SpriteWrapperTest, OnlyItsOwnAdvancePlays) {
    auto sprite = sprite_with({{"STAND_1", "s1000p1 p2"}});
    graphics::ISprite* raw = sprite.get();
    const auto wrapper = pre_shared::make_shared<sprite_wrapper_t>(sprite, 0.0f, 0.0f, 1.0f, false, 1);
    const double before = raw->total_time;
    graphics::AdvanceAllSprites(0.25);
    EXPECT_EQ(raw->total_time, before) << "the sprite layer's pass";
    inputter::state_t step;
    step.elapsed = 0.25;
    // The wrapper adds the step's elapsed time itself, which works although the playing flag stays
    // clear.
    core->advancers().walk_sorted(step);
    EXPECT_DOUBLE_EQ(raw->total_time, before + 0.25);
    EXPECT_EQ(raw->flags & playing, 0u);
}

TEST(SpriteWrapperAlpha, OpacityBecomesTheAlphaByte) {
    // The rows fit a clamp to 0..1, then times 255 and rounding to nearest: 0.5 gives 127.5 and so
    // 128, 0.002 gives 0.51 and so 1.
    const std::pair<double, std::uint32_t> rows[] = {{0.5, 128}, {1.2, 255}, {1.0, 255}, {-0.3, 0}, {0.0, 0},
                                                     {0.001, 0}, {0.002, 1}};
    for (const auto& [opacity, alpha] : rows) EXPECT_EQ(sprite_wrapper_t::opacity_alpha(opacity), alpha) << opacity;
}

}  // namespace
