// The parts of puppets: the direction choice of sprites, sprite plays on
// sprite data built in memory, the model part on a mesh object with a
// controller of its own, attach points, and the effect part against an
// effect service of the test.
#include "battle/presentation/puppet_parts.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "effects/engine/effect.h"
#include "graphics/d3d_object.h"
#include "graphics/model.h"
#include "graphics/sprite_fixture.h"

namespace {

namespace puppet = orvik::puppet;
namespace anim = platform::anim;
using puppet::direction_state_t;

constexpr float degree = std::numbers::pi_v<float> / 180.0f;
// As a start time this means "the end of the animation": the tests below expect it to land on the
// last frame and not on some remainder of a division.
constexpr double max_double = std::numeric_limits<double>::max();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Ten patterns of 100 ms: one second.
std::shared_ptr<graphics::ISprite> sprite_with(std::vector<std::string> names) {
    std::vector<graphics::sprite_file_t::animation_t> animations;
    for (auto& name : names) animations.push_back({name, "s100p1-10"});
    return sprite_fixture::sprite_of(sprite_fixture::file(std::move(animations)));
}

TEST(PuppetDirections, EachModeChoosesItsVariantAndMirror) {
    // mirrored_before is the state left by an earlier choice. It matters in the narrow bands of
    // mode 0, where the same angle gives either answer: 178° stays unmirrored or mirrored,
    // whichever it was.
    struct row_t {
        std::int32_t mode;
        float view_degrees;
        bool mirrored_before;
        std::int32_t index;
        bool mirrored;
    };
    const row_t rows[] = {
        // One drawing and its mirror image, with the 175° to 185° and 355°
        // to 5° bands keeping the previous choice.
        {0, 90, false, 0, true},
        {0, 178, false, 0, false},
        {0, 178, true, 0, true},
        {0, 186, true, 0, false},
        {0, 356, true, 0, true},
        {0, 4, false, 0, false},
        {0, 270, true, 0, false},
        {2, 90, false, 1, true},
        // Four diagonals, two of them mirrored.
        {3, 45, false, 3, true},
        {3, 135, false, 1, true},
        {3, 225, false, 1, false},
        {3, 315, false, 3, false},
        // Four sides.
        {4, 0, false, 4, false},
        {4, 90, false, 2, true},
        {4, 180, false, 0, false},
        {4, 270, false, 2, false},
        // Eight directions from five drawings.
        {5, 0, false, 4, false},
        {5, 45, false, 3, true},
        {5, 135, false, 1, true},
        {5, 180, false, 0, false},
        {5, 270, false, 2, false},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " at " << row.view_degrees);
        // A fresh state for each row, so that the previous choice is exactly what the row says and
        // nothing carries over from the row before.
        direction_state_t state;
        state.mode = row.mode;
        state.mirrored = row.mirrored_before;
        // The view angle is facing - camera yaw + bias.
        state.choose(row.view_degrees * degree + 0.5f, 0.25f, 0.75f);
        EXPECT_EQ(state.index, row.index);
        EXPECT_EQ(state.mirrored, row.mirrored);
        // The offsets cancel, 0.5 + 0.25 - 0.75 = 0, so the view angle is the row's own.
        EXPECT_FALSE(state.changed(row.view_degrees * degree + 0.5f, 0.25f, 0.75f));
        // A change is judged by the inputs and not by the outcome. Taking 0.25 off the camera yaw
        // turns the view by some 14°, which at 270° in mode 0 would choose the same drawing, yet
        // it still counts as changed.
        EXPECT_TRUE(state.changed(row.view_degrees * degree + 0.5f, 0.25f, 0.5f));
    }
}

TEST(PuppetDirections, TheVariantsPresentGiveTheMode) {
    struct row_t {
        std::vector<std::string> names;
        std::int32_t mode;
    };
    // The pair _1 and _3 decides for the diagonals even with _0 beside it. _0, _2 and _4 together
    // give the four sides; without _4 the result falls back to mode 1, and with no numbered
    // variant to mode 0.
    const row_t rows[] = {
        {{"a_0", "a_1", "a_2", "a_3", "a_4"}, 5},
        {{"a_1", "a_3"}, 3},
        {{"a_0", "a_1", "a_3"}, 3},
        {{"a_1"}, 2},
        {{"a"}, 0},
        {{"a_0", "a_2", "a_4"}, 4},
        {{"a_0"}, 1},
        {{"a_0", "a_2"}, 1},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.names.size());
        puppet::sprite_t part(sprite_with(row.names), 0);
        EXPECT_EQ(part.mode_of("a"), row.mode);
    }
    // The two-digit style looks for "_01" and so on.
    puppet::sprite_t wide(sprite_with({"a_01", "a_03"}), 1);
    // The style changes how the suffix is written and not how the mode is chosen: _01 and _03 give
    // mode 3 just as _1 and _3 do.
    EXPECT_EQ(wide.mode_of("a"), 3);
    EXPECT_EQ(wide.variant_name("a", 3), "a_03");
}

TEST(PuppetDirections, ADiagonalSpriteTurnsThroughFourDiagonalsTwoMirrored) {
    puppet::sprite_t part(sprite_with({"walk_1", "walk_3"}), 0);
    // Takes out the part's default bias of one degree, so that the facing angles in the rows are
    // the view angles themselves.
    part.direction_bias = 0;
    struct row_t {
        float facing_degrees;
        const char* shown;
        bool mirror;
    };
    const row_t rows[] = {{45, "walk_3", true}, {135, "walk_1", true}, {225, "walk_1", false}, {315, "walk_3", false}};
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.facing_degrees);
        part.facing = row.facing_degrees * degree;
        // Starting a play chooses the direction at once, so the shown variant and the mirror can
        // be checked without a draw.
        ASSERT_TRUE(part.play("walk", false));
        EXPECT_EQ(part.direction.mode, 3);
        EXPECT_EQ(part.current_sprite->animation_name, row.shown);
        EXPECT_EQ(part.final_mirror, row.mirror);
        // The diagonal the part faces is its own choice in this mode.
        EXPECT_EQ(part.facing_diagonal(0.0f), std::make_pair(part.direction.index, row.mirror));
    }
    // Flipping inverts the final mirror only.
    part.facing = 45 * degree;
    // The final mirror is the direction's mirror inverted by flip. At 45° the direction is
    // mirrored, so with flip the sprite is drawn unmirrored while the direction state keeps its
    // own answer.
    part.flip = true;
    ASSERT_TRUE(part.play("walk", false));
    EXPECT_FALSE(part.final_mirror);
    EXPECT_TRUE(part.direction.mirrored);
}

TEST(PuppetDirections, ATwoDirectionSpriteKeepsItsMirrorAt178Degrees) {
    puppet::sprite_t part(sprite_with({"idle"}), 0);
    puppet::draw_args_t args;
    float priority = 0.5f;
    // One degree of bias: facing 89° is a view angle of 90°.
    part.facing = 89 * degree;
    ASSERT_TRUE(part.play("idle", false));
    EXPECT_TRUE(part.final_mirror);
    part.facing = 177 * degree;  // 178°: inside the band, stays mirrored
    // Each draw chooses the direction again from the current facing, so a puppet can turn in the
    // middle of an animation without a new play.
    part.draw(args, priority);
    EXPECT_TRUE(part.final_mirror);
    // The choice has to reach the sprite's own flag too; final_mirror alone would not change the
    // picture.
    EXPECT_TRUE(part.current_sprite->flags & graphics::sprite_flag::mirror_x);
    part.facing = 185 * degree;  // 186°: out of it
    part.draw(args, priority);
    EXPECT_FALSE(part.final_mirror);
    part.facing = 177 * degree;  // back at 178° from the other side: stays unmirrored
    part.draw(args, priority);
    EXPECT_FALSE(part.final_mirror);
    EXPECT_FALSE(part.current_sprite->flags & graphics::sprite_flag::mirror_x);
}

TEST(PuppetDirections, PartsThatAreNotDiagonalAskAFourDirectionStateOfTheirOwn) {
    puppet::sprite_t part(nullptr, 0);
    part.direction_bias = 0;
    part.facing = 45 * degree;
    // A part in mode 0 cannot answer with a diagonal from its own state, so a second state in mode
    // 3 does. It leaves direction.mode alone, because the drawings shown still depend on that.
    EXPECT_EQ(part.facing_diagonal(0.0f), std::make_pair(3, true));
    EXPECT_EQ(part.facing_diagonal(90 * degree), std::make_pair(3, false));  // camera turned: view 315°
    ASSERT_TRUE(part.four_direction);
    EXPECT_EQ(part.four_direction->mode, 3);
    EXPECT_EQ(part.direction.mode, 0);
}

TEST(PuppetPlayTimes, WholePeriodsAreSkippedAndLoopsStartWithinTheLength) {
    struct row_t {
        double length, start;
        std::int32_t count;
        double skipped_start;
        std::int32_t skipped_count;
        double looping;
    };
    // With length 1, start 2.5 and count 3, two whole periods are skipped, leaving start 0.5 and
    // count 1. With count 1 a single period can be skipped, so 1.5 remains with count 0. A
    // negative count skips nothing. A length that is zero, negative or infinite has no periods:
    // the start becomes 0 and the count stays. In the last row 1e9 / 0.5 is exactly 2000000000
    // periods, which still fits 32 bits.
    const row_t rows[] = {
        {1.0, 2.5, 3, 0.5, 1, 0.5},
        {1.0, 2.5, 1, 1.5, 0, 0.5},
        {1.0, 2.5, -4, 2.5, 0, 0.5},
        {1.0, 0.25, 2, 0.25, 2, 0.25},
        {1.0, max_double, 5, 1.0, 0, 1.0},
        {1.0, -0.25, 2, -0.25, 2, 0.75},
        {0.0, 3.0, 2, 0.0, 2, 0.0},
        {infinity, 3.0, 2, 0.0, 2, 0.0},
        {-1.0, 3.0, 2, 0.0, 2, 0.0},
        {0.5, 1.0e9, 2000000000, 0.0, 0, 0.0},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(testing::Message() << row.length << " " << row.start << " " << row.count);
        // Both are changed in place by skip_whole_periods, so copies are passed and the row keeps
        // the original start for looping_start.
        double start = row.start;
        std::int32_t count = row.count;
        puppet::skip_whole_periods(row.length, start, count);
        EXPECT_DOUBLE_EQ(start, row.skipped_start);
        EXPECT_EQ(count, row.skipped_count);
        EXPECT_DOUBLE_EQ(puppet::looping_start(row.length, row.start), row.looping);
    }
}

class PuppetSpritePlay : public testing::Test {
protected:
    puppet::sprite_t part{sprite_with({"walk", "stand"}), 0};
    graphics::ISprite& sprite() { return *part.current_sprite; }
    bool sprite_playing() { return sprite().flags & graphics::sprite_flag::playing; }
    // Advances in small fixed steps, as frames would. Rounding the step count matters because a
    // quotient such as 0.45 / 0.05 may come out just below 9 and lose a step if truncated.
    void run(double seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds / 0.05)); ++i) part.advance(0.05);
    }
};

TEST_F(PuppetSpritePlay, PlayFromReducesTheStartModuloTheLength) {
    ASSERT_TRUE(part.play_from("walk", 2.5));
    EXPECT_TRUE(part.playing);
    EXPECT_EQ(sprite().animation_name, "walk");
    EXPECT_EQ(sprite().current_pattern, 6);  // 0.5 s into ten 100 ms patterns
    EXPECT_NEAR(sprite().total_time, 0.5, 1e-9);
    EXPECT_TRUE(sprite().flags & graphics::sprite_flag::loop);
    // It loops.
    run(1.0);
    EXPECT_TRUE(part.playing);
    EXPECT_EQ(sprite().current_pattern, 6);
}

TEST_F(PuppetSpritePlay, PlayFromTheLargestDoubleStartsAtTheEnd) {
    // Starts somewhere else first, so the check below shows that the largest double really moves
    // the sprite to its end.
    ASSERT_TRUE(part.play_from("walk", 0.25));
    ASSERT_TRUE(part.play_from("walk", max_double));
    EXPECT_NEAR(sprite().total_time, 1.0, 1e-9);
    EXPECT_EQ(sprite().current_pattern, 10);
    // Still a loop: the next step is back at the start.
    run(0.05);
    EXPECT_TRUE(part.playing);
    // Time 1.0 plus 0.05 wraps round to 0.05, inside the first pattern. Patterns count from 1.
    EXPECT_EQ(sprite().current_pattern, 1);
}

TEST_F(PuppetSpritePlay, ACountedPlayLoopsItsCountThenStops) {
    ASSERT_TRUE(part.play_counted("walk", 0, 3));
    EXPECT_EQ(part.repeat_count, 3);
    // Three periods of 1 s end at 3.0. After 2.9 s the part is still playing, and the next 0.2 s
    // crosses the end.
    run(2.9);
    EXPECT_TRUE(part.playing);
    EXPECT_TRUE(sprite_playing());
    run(0.2);
    EXPECT_FALSE(part.playing);
    EXPECT_FALSE(sprite_playing());
    // The sprite rests on its last pattern and does not wrap to the first, so a finished animation
    // keeps its closing picture.
    EXPECT_EQ(sprite().current_pattern, 10);
    // The part takes its end hook off the sprite when the count runs out, so a later end of the
    // sprite does not call back into a finished play.
    EXPECT_EQ(sprite().end_hook.function, nullptr);
    // The start counts the periods it skips.
    ASSERT_TRUE(part.play_counted("walk", 2.5, 3));
    // Of three periods, 2.5 s skips two, which leaves one period entered at 0.5 s. It ends after
    // another 0.5 s, between the checks at 0.45 and 0.55.
    EXPECT_EQ(part.repeat_count, 1);
    EXPECT_EQ(sprite().current_pattern, 6);
    run(0.45);
    EXPECT_TRUE(part.playing);
    run(0.1);
    EXPECT_FALSE(part.playing);
}

TEST_F(PuppetSpritePlay, CountZeroShowsTheLastFrameAndStopsAtOnce) {
    // Three ways to nothing left to play: a count of 0, the start that means the end, and 3.0 s,
    // which uses up both periods of 1 s. Each still answers true, since the animation exists and
    // its last frame is shown.
    for (const auto& [start, count] : {std::pair{0.0, 0}, std::pair{max_double, 4}, std::pair{3.0, 2}}) {
        SCOPED_TRACE(count);
        ASSERT_TRUE(part.play_counted("walk", start, count));
        EXPECT_FALSE(part.playing);
        EXPECT_FALSE(sprite_playing());
        EXPECT_EQ(sprite().current_pattern, 10);
        run(0.5);
        EXPECT_EQ(sprite().current_pattern, 10);
    }
}

TEST_F(PuppetSpritePlay, RandomPhaseStartsSomewhereInsideTheLength) {
    bool differs = false;
    double first = -1;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(part.play("walk", true));
        const double t = sprite().total_time;
        EXPECT_GE(t, 0.0);
        EXPECT_LT(t, 1.0);
        // Compares each start with the one before it. Eight random starts that are all equal are
        // too unlikely to matter, while a fixed phase would fail here.
        if (first >= 0 && t != first) differs = true;
        first = t;
    }
    EXPECT_TRUE(differs);
    ASSERT_TRUE(part.play("walk", false));
    EXPECT_EQ(sprite().current_pattern, 1);
}

TEST_F(PuppetSpritePlay, AnUnknownNameStopsThePartAndAnswersFalse) {
    ASSERT_TRUE(part.play("walk", false));
    // A failed play also ends the one that was running, so a caller cannot rely on the old
    // animation going on after a false answer.
    EXPECT_FALSE(part.play("jump", false));
    EXPECT_FALSE(part.playing);
    EXPECT_FALSE(sprite_playing());
    EXPECT_FALSE(part.play_counted("jump", 0, 2));
    EXPECT_FALSE(part.play_from("jump", 0));
}

TEST_F(PuppetSpritePlay, LengthsTryTheDirectionVariantsThenTheName) {
    puppet::sprite_t turned(sprite_fixture::sprite_of(sprite_fixture::file(
                                {{"run_3", "s100p1-5"}, {"run_0", "s100p1-2"}, {"run", "s100p1"}})),
                            0);
    // The _3 variant has five patterns of 100 ms and the _0 variant two, so the answer tells which
    // was tried first. The exact lookup below takes the name as given and finds the plain "run"
    // with its single pattern.
    EXPECT_DOUBLE_EQ(turned.animation_length("run"), 0.5);  // _3 before _0
    EXPECT_DOUBLE_EQ(turned.exact_animation_length("run"), 0.1);
    EXPECT_DOUBLE_EQ(turned.exact_animation_length("run_0"), 0.2);
    EXPECT_DOUBLE_EQ(part.animation_length("walk"), 1.0);  // no variants: the name itself
    EXPECT_DOUBLE_EQ(part.animation_length("jump"), 0.0);
}

TEST_F(PuppetSpritePlay, APartWithoutASpriteDoesNothing) {
    puppet::sprite_t empty(nullptr, 0);
    EXPECT_FALSE(empty.play("walk", true));
    EXPECT_FALSE(empty.play_from("walk", 1));
    EXPECT_FALSE(empty.play_counted("walk", 0, 2));
    EXPECT_EQ(empty.animation_length("walk"), 0);
    empty.advance(0.1);
    float priority = 0.5f;
    empty.draw({}, priority);
    // The priority is passed by reference, and a part with nothing to draw must leave the caller's
    // value as it was.
    EXPECT_EQ(priority, 0.5f);
    std::vector<std::shared_ptr<graphics::ISprite>> copies;
    empty.copy_sprites(copies);
    EXPECT_TRUE(copies.empty());
    // The part's own sprite is copied as a still.
    ASSERT_TRUE(part.play_from("walk", 0.35));
    part.copy_sprites(copies);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(copies[0].get(), part.current_sprite);
    // 0.35 s lies in the fourth pattern, from 0.3 to 0.4 s. The copy keeps that picture and shares
    // the sprite data, but is an object of its own.
    EXPECT_EQ(copies[0]->current_pattern, 4);
    EXPECT_EQ(copies[0]->data, sprite().data);
}

TEST_F(PuppetSpritePlay, DrawingPlacesTheSprite) {
    ASSERT_TRUE(part.play("walk", false));
    puppet::draw_args_t args;
    args.position = {1, 2, 3};
    args.scale[0] = 2;
    args.scale[1] = 3;
    args.colour = 0x80FF0000u;
    EXPECT_TRUE(part.prepare_draw(args));
    EXPECT_EQ(part.last_position.z, 3.0f);
    float priority = 0.25f;
    part.draw(args, priority);
    EXPECT_EQ(sprite().colour, 0x80FF0000u);
    EXPECT_EQ(sprite().position.y, 2.0f);
    EXPECT_EQ(sprite().scale.x, 2.0f);
    EXPECT_EQ(sprite().scale.y, 3.0f);
    // The args hold two scales, for x and y; a sprite is flat, so its z scale stays 1.
    EXPECT_EQ(sprite().scale.z, 1.0f);
    EXPECT_FALSE(part.on_screen);  // no screen rectangle without an active render parameter
    EXPECT_EQ(priority, 0.25f);
    // Off screen the part below the position lies along the ground.
    EXPECT_TRUE(sprite().flags & graphics::sprite_flag::ground);
}

// A model part on an object made in memory: sets "STAND" (1 s) and "HIT"
// (0.5 s) move the output "bone" along x by 100 per period.
class PuppetModel : public testing::Test {
protected:
    static std::shared_ptr<anim::keyframed_set_t> set(const std::string& name, double seconds) {
        constexpr double ticks = 4800;
        anim::animation_keys_t keys;
        keys.name = "bone";
        // Key times are in ticks, 4800 to the second, so the set's length is written as seconds *
        // ticks. The straight line from 0 to 100 turns the bone's x into a readout of the
        // position: 50 means half a period.
        keys.translation = {{0, {0, 0, 0}}, {seconds * ticks, {100, 0, 0}}};
        return std::make_shared<anim::keyframed_set_t>(name, ticks, anim::playback_t::loop, std::vector{keys});
    }
    void SetUp() override {
        auto* model = new graphics::CModel();
        model->object = new graphics::D3DObject();
        model->object->controller = std::make_shared<anim::controller_t>(4, 8, 2, 32);
        // The controller writes the animated matrix straight into bone_, which lets the tests read
        // the pose without drawing anything.
        ASSERT_EQ(model->object->controller->register_animation_output("bone", &bone_), platform::hr::s_ok);
        // The order of registration gives the set indices the tests expect: STAND is 0 and HIT is
        // 1.
        ASSERT_EQ(model->object->controller->register_animation_set(set("STAND", 1.0)), platform::hr::s_ok);
        ASSERT_EQ(model->object->controller->register_animation_set(set("HIT", 0.5)), platform::hr::s_ok);
        part_ = std::make_unique<puppet::model_t>(model, 1, false);
    }
    graphics::D3DObject& object() { return *part_->model->object; }
    // Describes the track the object is playing on now. The check inside is an EXPECT because
    // gtest's ASSERT cannot be used in a function that returns a value.
    anim::track_desc_t track() {
        anim::track_desc_t desc;
        EXPECT_EQ(object().controller->track_desc(static_cast<std::uint32_t>(object().current_track), desc),
                  platform::hr::s_ok);
        return desc;
    }
    void run(double seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds / 0.02)); ++i) part_->advance(0.02);
    }

    // Declared before part_ and so destroyed after it: the controller under the part holds this
    // address as long as it lives.
    platform::math::matrix_t bone_ = platform::math::matrix_t::identity();
    std::unique_ptr<puppet::model_t> part_;
};

TEST_F(PuppetModel, SetsPlayByNameWithTheirLengths) {
    EXPECT_TRUE(part_->needs_substeps());
    EXPECT_DOUBLE_EQ(part_->animation_length("hit"), 0.5);
    EXPECT_DOUBLE_EQ(part_->exact_animation_length("STAND"), 1.0);
    EXPECT_EQ(part_->animation_length("JUMP"), 0);
    // Asks for a random phase, yet after 0.5 s the bone stands at exactly 50, so a model part
    // starts at 0 regardless.
    ASSERT_TRUE(part_->play("stand", true));
    EXPECT_TRUE(part_->playing);
    EXPECT_EQ(part_->current_set, 0);
    run(0.5);
    EXPECT_NEAR(bone_.m[3][0], 50, 1e-3);
    EXPECT_FALSE(part_->play("JUMP", false));
    EXPECT_FALSE(part_->playing);
    ASSERT_TRUE(part_->play_from("HIT", 1.2));
    // 1.2 s in a set of 0.5 s is two whole periods and 0.2 s more.
    EXPECT_NEAR(track().position, 0.2, 1e-9);
    EXPECT_EQ(track().speed, 1.0f);
}

TEST_F(PuppetModel, ACountedPlayLoopsItsCountThenHoldsTheLastPose) {
    ASSERT_TRUE(part_->play_counted("HIT", 0, 3));
    run(1.46);
    EXPECT_TRUE(part_->playing);
    // Three periods of 0.5 s end at 1.5 s. At 1.46 s two have passed, so the count left is 1, the
    // period now running.
    EXPECT_EQ(part_->repeat_count, 1);
    run(0.08);
    EXPECT_FALSE(part_->playing);
    EXPECT_EQ(track().speed, 0.0f);
    // The set itself loops, so the part has to stop the track at speed 0 exactly on the length. A
    // position wrapped round to 0 would show the first pose, and the bone would read 0 and not
    // 100.
    EXPECT_NEAR(track().position, 0.5, 1e-9);
    run(0.5);
    EXPECT_NEAR(track().position, 0.5, 1e-9);
    EXPECT_NEAR(bone_.m[3][0], 100, 1e-3);

    // Count 0: the last pose at once.
    ASSERT_TRUE(part_->play_counted("STAND", 0, 0));
    EXPECT_FALSE(part_->playing);
    EXPECT_EQ(track().speed, 0.0f);
    EXPECT_NEAR(track().position, 1.0, 1e-9);
}

TEST_F(PuppetModel, TheHistoryRecordsEachStartAndKeepsTen) {
    ASSERT_TRUE(part_->play("STAND", false));
    run(0.3);
    ASSERT_TRUE(part_->play("HIT", false));
    ASSERT_EQ(part_->history.size(), 2u);
    // An entry learns how far its animation got when the next one starts: STAND ran for 0.3 s
    // before HIT replaced it.
    EXPECT_NEAR(part_->history[0].time_reached, 0.3, 1e-9);
    EXPECT_EQ(part_->history[1].set, 1);
    EXPECT_DOUBLE_EQ(part_->history[1].length, 0.5);
    // Twelve more starts make fourteen in all, enough to pass the limit, so the list must drop
    // entries to stay at its size.
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(part_->play(i % 2 ? "STAND" : "HIT", false));
    EXPECT_EQ(part_->history.size(), puppet::model_t::history_limit);
}

TEST_F(PuppetModel, DrawingPlacesTheModelScaledTurnedAndMoved) {
    part_->facing = 0.5f;
    puppet::draw_args_t args;
    args.position = {1, 2, 3};
    args.scale[0] = 2;
    args.scale[1] = 3;
    float priority = 0;
    part_->draw(args, priority);
    // The first draw takes the facing without turning towards it, because the part has not been
    // placed before.
    EXPECT_EQ(part_->displayed_yaw, 0.5f);
    // The x scale serves for depth as well, since the args hold two scales. The half turn added to
    // the yaw is part of the placement, so the model's own front points opposite to what the
    // facing alone would give. The order is scale, turn, move.
    const auto expected = platform::math::scaling(2, 3, 2) *
                          platform::math::rotation_y(0.5f + std::numbers::pi_v<float>) *
                          platform::math::translation(1, 2, 3);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(part_->model->model_matrix.m[r][c], expected.m[r][c], 1e-5);
    EXPECT_EQ(part_->last_alpha, 255);

    part_->draw_pass({}, 200, nullptr, {});
    EXPECT_TRUE(part_->model->flags & graphics::CModel::drawn);
    // Alpha 0 takes the drawn flag away again, so the flag tells about the latest pass and not
    // about an earlier one.
    part_->draw_pass({}, 0, nullptr, {});
    EXPECT_FALSE(part_->model->flags & graphics::CModel::drawn);
}

TEST(PuppetModelTurn, TheYawApproachesTheFacingAndSnapsWithinATenthOfADegree) {
    struct row_t {
        bool fast;
        float from, facing;
    };
    // The last two rows cross π. From 3 to -3 the plain difference is -6, but the short way is
    // +0.283, so the first slow step goes up to about 3.028.
    const row_t rows[] = {{false, 0, 1}, {true, 0, 1}, {false, 3, -3}, {true, -3, 3}};
    for (const row_t& row : rows) {
        SCOPED_TRACE(testing::Message() << row.fast << " " << row.from << " " << row.facing);
        puppet::model_t part(nullptr, 0, row.fast);
        const float rate = row.fast ? 10.0f : 5.0f;
        EXPECT_EQ(part.turn_rate, rate);
        part.displayed_yaw = row.from;
        part.facing = row.facing;
        // The short way round: 3 to -3 goes up through π.
        float d = row.facing - row.from;
        if (d > std::numbers::pi_v<float>) d -= 2 * std::numbers::pi_v<float>;
        if (d < -std::numbers::pi_v<float>) d += 2 * std::numbers::pi_v<float>;
        part.advance(0.02);
        // Each step covers a share of the angle that is left: 0.02 * 5 is a tenth, or a fifth for
        // the fast rate.
        EXPECT_NEAR(part.displayed_yaw, row.from + 0.02f * rate * d, 1e-5);
        int steps = 1;
        // A step proportional to the rest would come ever closer without arriving, so the snap
        // ends the turn. From 0 to 1 at the slow rate the rest shrinks by 0.9 a step and drops
        // below a tenth of a degree after about 61 steps; the limit of 1000 guards against an
        // endless loop.
        while (part.displayed_yaw != part.facing && steps < 1000) {
            // remainder gives the distance the short way round, which stays right when the yaw has
            // gone past π and the facing is negative.
            const float before = std::fabs(std::remainder(part.facing - part.displayed_yaw, 2 * std::numbers::pi_v<float>));
            part.advance(0.02);
            const float after = std::fabs(std::remainder(part.facing - part.displayed_yaw, 2 * std::numbers::pi_v<float>));
            if (part.displayed_yaw != part.facing) {
                EXPECT_LT(after, before);
                // A rest below the snap angle must not be left standing: such a step has to end on
                // the facing itself.
                EXPECT_GE(after, puppet::model_t::snap_angle);
            }
            ++steps;
        }
        EXPECT_EQ(part.displayed_yaw, part.facing);
        EXPECT_LT(steps, 1000);
    }
    // Not placed yet: the facing at once, and again after a reset.
    puppet::model_t part(nullptr, 0, false);
    part.facing = 2;
    part.advance(0.02);
    EXPECT_EQ(part.displayed_yaw, 2.0f);
    part.facing = 1;
    // Puts the yaw back to NaN, the mark for "not placed yet", so the next step jumps to the
    // facing and does not turn towards it.
    part.reset_turn();
    EXPECT_TRUE(std::isnan(part.displayed_yaw));
    part.advance(0.02);
    EXPECT_EQ(part.displayed_yaw, 1.0f);
}

TEST(PuppetModelTurn, AMissingModelLeavesAWorkingPart) {
    puppet::model_t part(nullptr, 0, false);
    EXPECT_FALSE(part.play("STAND", false));
    EXPECT_FALSE(part.play_counted("STAND", 0, 1));
    EXPECT_EQ(part.animation_length("STAND"), 0);
    EXPECT_EQ(part.find_locater(std::make_shared<int>(), "bone"), nullptr);
    float priority = 0;
    part.draw({}, priority);
    part.draw_pass({}, 255, nullptr, {});
    // The factory answers such parts for missing files and for kinds it
    // has no maker of.
    const auto model = puppet::make_holder('M', u"missing_figure", true, 0, 0, {});
    ASSERT_TRUE(model);
    // The part keeps the behaviour of its kind without a model, so a caller can treat it like a
    // loaded one and learns of the lack from play answering false.
    EXPECT_TRUE(model->needs_substeps());
    EXPECT_FALSE(model->play("STAND", false));
    EXPECT_EQ(static_cast<puppet::model_t&>(*model).turn_rate, 10.0f);
    for (const char kind : {'A', 'E', 'S'}) {
        const auto part_of_kind = puppet::make_holder(kind, u"missing_sprite", false, 0, 1, {});
        ASSERT_TRUE(part_of_kind);
        // The cast to a reference throws if the factory made some other type, so these three kinds
        // are shown to give sprite parts even without a sprite.
        auto& sprite = dynamic_cast<puppet::sprite_t&>(*part_of_kind);
        EXPECT_EQ(sprite.current_sprite, nullptr);
        EXPECT_EQ(sprite.suffix_style, 1);
        EXPECT_FALSE(sprite.play("STAND", false));
    }
}

TEST(PuppetLocater, AnAttachPointFollowsItsFrameWhileTheOwnerLives) {
    graphics::D3DObjFrame frame;
    const platform::math::quaternion_t turn =
        platform::math::quaternion_rotation_axis({0, 1, 0}, std::numbers::pi_v<float> / 2);
    frame.combined = platform::math::scaling(2, 2, 2) * platform::math::rotation_quaternion(turn) *
                     platform::math::translation(1, 2, 3);
    auto owner = std::make_shared<int>(0);
    // The locater watches the owner without keeping it alive, and points at the frame directly.
    // The owner's life therefore has to cover the frame's.
    puppet::model_t::locater_t locater(owner, &frame);

    // The frame's own matrix and not a copy, so later movement of the frame is seen without asking
    // for a new locater.
    EXPECT_EQ(locater.matrix(), &frame.combined);
    const auto* p = locater.position();
    EXPECT_NEAR(p->x, 1, 1e-5);
    EXPECT_NEAR(p->y, 2, 1e-5);
    EXPECT_NEAR(p->z, 3, 1e-5);
    const auto* n = locater.normal();  // (0,0,-1) turned a quarter about y, scaled
    // The result is not brought back to length 1: (0,0,-1) is doubled by the scale and then turned
    // on to -x, which gives -2.
    EXPECT_NEAR(n->x, -2, 1e-5);
    EXPECT_NEAR(n->z, 0, 1e-5);
    EXPECT_NEAR(locater.scale()->y, 2, 1e-5);
    // A quaternion and its negative are the same rotation, so the sign the decomposition picks is
    // left open.
    EXPECT_NEAR(std::fabs(locater.rotation()->y), std::fabs(turn.y), 1e-5);
    EXPECT_NEAR(locater.translation()->z, 3, 1e-5);
    platform::math::vector3_t s, t;
    platform::math::quaternion_t r;
    EXPECT_TRUE(locater.decompose(s, r, t));

    // From here on the answers must come from defaults and not from the frame, which in real use
    // would have gone with its owner.
    owner.reset();
    const auto identity = platform::math::matrix_t::identity();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(locater.matrix()->m[i][j], identity.m[i][j]);
    EXPECT_EQ(*locater.position(), (platform::math::vector3_t{0, 0, 0}));
    EXPECT_EQ(*locater.normal(), (platform::math::vector3_t{0, 0, -1}));
    EXPECT_EQ(*locater.scale(), (platform::math::vector3_t{1, 1, 1}));
    EXPECT_EQ(*locater.rotation(), (platform::math::quaternion_t{0, 0, 0, 1}));
    EXPECT_EQ(*locater.translation(), (platform::math::vector3_t{0, 0, 0}));
    // Answers false but still fills the outputs with the identity's parts, so a caller that
    // ignores the result gets scale 1 and not leftover values.
    EXPECT_FALSE(locater.decompose(s, r, t));
    EXPECT_EQ(s, (platform::math::vector3_t{1, 1, 1}));
}

// An effect of the test: counts its moves and deletions.
struct test_effect_t : CEffect {
    test_effect_t() : CEffect(0, 1, 1, 0, 0) { ++alive; }
    ~test_effect_t() override { --alive; }
    bool Update(double) override { return true; }
    void SetPosition(const float* p) override {
        for (int i = 0; i < 3; ++i) position[i] = p[i];
        ++moves;
    }
    void SetScale(float s) override { scale = s; }
    static inline int alive = 0;
    float position[3] = {};
    float scale = 0;
    int moves = 0;
};

// Spawns test effects; clearing deletes the table as the effect engine does.
class test_effect_service_t : public null_effect_service_t {
public:
    CEffect* spawn_by_id(const EffectRequest& request) override {
        requests.push_back(request);
        // Records the global at the moment of the spawn, because the part sets it just for this
        // call and puts the old value back afterwards.
        spawn_group2.push_back(EffectSpawnGroup2);
        // Returned unregistered: entering it in the effect table and marking it as kept by its
        // owner is left to the part, and the first test checks both flags.
        last = new test_effect_t();
        return last;
    }
    void clear() override { RunClearEffects(); }
    std::vector<EffectRequest> requests;
    std::vector<std::uint8_t> spawn_group2;
    test_effect_t* last = nullptr;
};

class PuppetEffect : public testing::Test {
protected:
    void SetUp() override {
        test_effect_t::alive = 0;
        EffectService.install(service_);
    }
    void TearDown() override {
        // Deletes what is still in the table before the service goes, then sets the global group
        // back so that the next test starts from 0.
        RunClearEffects();
        EffectService.install(nullptr);
        EffectSpawnGroup2 = 0;
    }
    // The two scales differ on purpose, so that a request shows which one it used: the effect is
    // asked for with 2.5, the y scale.
    static puppet::draw_args_t at(std::uint32_t alpha, float x = 1) {
        puppet::draw_args_t args;
        args.position = {x, 2, 3};
        args.scale[0] = 1.5f;
        args.scale[1] = 2.5f;
        args.colour = alpha << 24 | 0xFFFFFFu;
        return args;
    }
    std::shared_ptr<test_effect_service_t> service_ = std::make_shared<test_effect_service_t>();
};

TEST_F(PuppetEffect, FadedOutTheEffectIsDroppedAndFadedInItStartsAfresh) {
    puppet::effect_t part(42, 3, 0.5f, 0.75f, false);
    part.facing = 1.25f;
    EffectSpawnGroup2 = 7;
    EXPECT_FALSE(part.prepare_draw(at(255)));
    ASSERT_EQ(service_->requests.size(), 1u);
    const EffectRequest& asked = service_->requests[0];
    EXPECT_EQ(asked.id, 42);
    EXPECT_EQ(asked.variant, 3);
    EXPECT_EQ(asked.param_b, 0.75f);
    EXPECT_FLOAT_EQ(asked.position[1], 2.05f);
    EXPECT_EQ(asked.scale[0], 2.5f);
    EXPECT_EQ(asked.orientation[0], 1.25f);
    EXPECT_EQ(service_->spawn_group2[0], 1);  // the inverse of keep-running
    EXPECT_EQ(EffectSpawnGroup2, 7);           // put back
    ASSERT_EQ(part.effect, service_->last);
    EXPECT_TRUE(part.effect->flags & effect_registered);
    EXPECT_TRUE(part.effect->flags & effect_owner_keeps);
    // The id of the waiting request is cleared once the effect exists, which keeps the next frame
    // from asking again. It returns to 42 when the effect is dropped.
    EXPECT_EQ(part.request.id, 0);

    // Moves follow the puppet; an unchanged place moves nothing.
    test_effect_t* shown = service_->last;
    const int moves = shown->moves;
    EXPECT_FALSE(part.prepare_draw(at(255, 4)));
    EXPECT_EQ(shown->position[0], 4.0f);
    EXPECT_FALSE(part.prepare_draw(at(255, 4)));
    // Two frames at x = 4 make a single move: the second finds the place unchanged and leaves the
    // effect alone.
    EXPECT_EQ(shown->moves, moves + 1);
    EXPECT_EQ(service_->requests.size(), 1u);

    // At alpha 10 the effect is deleted and not just hidden, and at 16 it does not come back yet.
    // Full alpha then asks the service a second time, so the effect begins anew.
    EXPECT_FALSE(part.prepare_draw(at(10)));
    EXPECT_EQ(part.effect, nullptr);
    EXPECT_EQ(test_effect_t::alive, 0);
    EXPECT_EQ(part.request.id, 42);
    EXPECT_FALSE(part.prepare_draw(at(16)));
    EXPECT_EQ(service_->requests.size(), 1u);

    EXPECT_FALSE(part.prepare_draw(at(255)));
    EXPECT_EQ(service_->requests.size(), 2u);
    EXPECT_EQ(test_effect_t::alive, 1);
    ASSERT_NE(part.effect, nullptr);
}

TEST_F(PuppetEffect, AnEffectDeletedWithTheTableIsNotDeletedAgain) {
    {
        puppet::effect_t part(42, 0, 0, 0, true);
        EXPECT_FALSE(part.prepare_draw(at(255)));
        // The last constructor argument is true here, and the group recorded is its inverse, 0;
        // the test above passes false and gets 1.
        EXPECT_EQ(service_->spawn_group2[0], 0);
        ASSERT_EQ(test_effect_t::alive, 1);
        // Deletes the effect behind the part's back. The part must notice before its next use of
        // the pointer, or it would delete the same object a second time.
        ClearEffects();
        EXPECT_EQ(test_effect_t::alive, 0);
        // Faded out and in: the gone effect is forgotten, a new one made.
        EXPECT_FALSE(part.prepare_draw(at(0)));
        EXPECT_FALSE(part.prepare_draw(at(255)));
        EXPECT_EQ(service_->requests.size(), 2u);
        EXPECT_EQ(test_effect_t::alive, 1);
        // Clears once more, so that this time the part's destructor is what meets an effect
        // already gone.
        ClearEffects();
    }
    EXPECT_EQ(test_effect_t::alive, 0);
    // A part dropped with its effect running deletes it.
    {
        puppet::effect_t part(42, 0, 0, 0, true);
        EXPECT_FALSE(part.prepare_draw(at(255)));
        EXPECT_EQ(test_effect_t::alive, 1);
    }
    EXPECT_EQ(test_effect_t::alive, 0);
    // The part's destructor must also take the effect out of the table: an entry left behind would
    // point at a deleted object in the next update.
    EXPECT_TRUE(Effects().entries.empty() || Effects().entries[0] == nullptr);
}

TEST_F(PuppetEffect, EffectPartsPlayNothing) {
    puppet::effect_t part(42, 0, 0, 0, false);
    // An effect runs by its own clock and has no named animations, so each play request answers
    // false and lengths are 0.
    EXPECT_FALSE(part.play("STAND", true));
    EXPECT_FALSE(part.play_counted("STAND", 0, 2));
    EXPECT_EQ(part.animation_length("STAND"), 0);
    EXPECT_FALSE(part.needs_substeps());
    EXPECT_FALSE(part.pass_flag());
}

}  // namespace
