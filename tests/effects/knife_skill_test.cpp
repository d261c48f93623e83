// Knife skill, circles and rotate blow: the knife flash's three streaks in
// one long step, the knife angle's normalisation by its side, the rotate
// blow's gusts and sparks over its course, and the rows of the knife ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/skills/knife_skill.h"

namespace {

class KnifeSkillTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "ball_05", "effect01", "effect06", "hit1", "hit2", "spark_ball", "circle_02"});
    }
    static constexpr float at[3] = {1, 2, 3};
    static EffectRequest request(std::int32_t id, float scale, float a = 0, float x = 0) {
        EffectRequest r;
        r.id = id;
        for (int i = 0; i < 3; ++i) r.position[i] = at[i];
        r.scale[0] = r.scale[1] = r.scale[2] = scale;
        r.param_a = a;
        r.orientation[0] = x;
        return r;
    }
    static std::size_t sprites(const std::string& texture) { return count_sprites(made_log(), texture); }
};

// One step of 0.13 s makes all three streaks and ends the flash.
TEST_F(KnifeSkillTest, ALongStepMakesAllThreeStreaksAndEndsTheFlash) {
    auto* knife = new efEffect::CKnifeSkill(at, 6, 0xC86464C8u, -0.1f, 1.0f);
    EXPECT_TRUE(run_to(*knife, 0));
    EXPECT_TRUE(run_to(*knife, 0.039));
    EXPECT_EQ(sprites("ball_03"), 0u);
    EXPECT_FALSE(run_to(*knife, 0.17));
    EXPECT_EQ(knife->count, 3);
    ASSERT_EQ(sprites("ball_03"), 3u);
    for (const CBillboard* s : made()) {
        EXPECT_FLOAT_EQ(s->base.size[1], 6.0f / 20);
        EXPECT_FLOAT_EQ(s->size_track.first[0], 6);
    }
    delete knife;
}

// Below 0 the angle gets 360 added, then a side below 0 mirrors it.
TEST_F(KnifeSkillTest, TheKnifeAngleIsNormalisedThenMirroredBySide) {
    struct row_t {
        float degrees, side, expected;
    };
    for (const row_t row : {row_t{-90, 1, 270}, row_t{90, -1, 270}, row_t{-30, 1, 330}, row_t{-30, -1, 30},
                            row_t{30, 1, 30}, row_t{0, -1, 360}}) {
        SCOPED_TRACE(testing::Message() << row.degrees << " " << row.side);
        EXPECT_FLOAT_EQ(efEffect::KnifeAngle204(row.degrees, row.side), row.expected);
    }
    // Through id 204 the knife turns by the angle in radians.
    EXPECT_EQ(SpawnEffectById(request(204, 2, -90, 1)), nullptr);
    const auto knives = registered<efEffect::CKnifeSkill>();
    ASSERT_EQ(knives.size(), 1u);
    EXPECT_FLOAT_EQ(knives[0]->rotation, 270 * 0.01745329f);
    EXPECT_EQ(knives[0]->colour >> 24, 3u * (0xC8u / 5));
}

// No gust on the first update; sparks until half the duration has passed,
// gusts until the blow ends at D - 0.3.
TEST_F(KnifeSkillTest, TheRotateBlowSparksForHalfItsCourseAndGustsToItsEnd) {
    auto* blow = new efEffect::CRotateBlow(at, true, 0.9, 2, 6);
    EXPECT_EQ(count_models(made_log()), 4u) << "two rings and two shock rings";
    EXPECT_TRUE(run_to(*blow, 0));
    EXPECT_EQ(sprites("wind_00") + sprites("spark_ball"), 0u);
    EXPECT_TRUE(run_to(*blow, 0.1));
    EXPECT_EQ(sprites("wind_00"), 4u);
    EXPECT_EQ(sprites("spark_ball"), 10u);
    EXPECT_TRUE(run_to(*blow, 0.45));
    const std::size_t sparks = sprites("spark_ball");
    EXPECT_TRUE(run_to(*blow, 0.55));
    EXPECT_EQ(sprites("spark_ball"), sparks) << "t - dt reached D / 2";
    const std::size_t gusts = sprites("wind_00");
    EXPECT_FALSE(run_to(*blow, 0.61));
    EXPECT_EQ(sprites("wind_00"), gusts + 2);
    delete blow;
}

// What each knife id builds: knife flashes and rotate blows, none returned.
TEST_F(KnifeSkillTest, TheRowsBuildTheirKnives) {
    struct row_t {
        std::int32_t id;
        std::size_t knives, blows;
    };
    for (const row_t row : {row_t{157, 1, 0}, row_t{203, 1, 0}, row_t{250, 1, 0}, row_t{303, 1, 0},
                            row_t{204, 1, 0}, row_t{251, 1, 0}, row_t{304, 1, 0}, row_t{703, 1, 0},
                            row_t{65, 1, 0}, row_t{706, 0, 0}, row_t{159, 2, 0}, row_t{243, 2, 0},
                            row_t{376, 2, 0}, row_t{435, 2, 0}, row_t{637, 0, 0}, row_t{205, 0, 1},
                            row_t{256, 0, 1}, row_t{257, 0, 1}}) {
        SCOPED_TRACE(row.id);
        RunClearEffects();
        EXPECT_EQ(SpawnEffectById(request(row.id, 3)), nullptr);
        EXPECT_EQ(registered<efEffect::CKnifeSkill>().size(), row.knives);
        EXPECT_EQ(registered<efEffect::CRotateBlow>().size(), row.blows);
    }
    RunClearEffects();
    (void)SpawnEffectById(request(703, 3));
    EXPECT_EQ(registered<efEffect::CKnifeSkill>()[0]->colour & 0xFFFFFFu, 0xC85032u);
}

}  // namespace
