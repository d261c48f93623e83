// The petal showers and the thrust of ids 554 and 609: ten petals per
// 0.01 s up to the count, the default base duration and the start delay of
// the extra floats, the leaf showers of the heal ids through the request
// count; the thrust's trail with and without smoke, its default size and
// its ten cone steps.
#include <gtest/gtest.h>

#include <string>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/status/petals.h"

namespace {

using effects_test::made_t;

class PetalsTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"sakura", "maple", "ginkgo", "plume", "leaf00", "ball_02", "effect06"});
    }
    static constexpr float at[3] = {1, 0.5f, 2};
    static EffectRequest request(std::int32_t id, float scale = 2, float a = 0, float b = 0) {
        EffectRequest r;
        r.id = id;
        for (int i = 0; i < 3; ++i) r.position[i] = at[i];
        r.scale[0] = r.scale[1] = r.scale[2] = scale;
        r.param_a = a;
        r.param_b = b;
        return r;
    }
};

// A step of 0 makes nothing, 0.05 s fifty petals, and the step that passes
// the count makes only what is left and ends the shower: 120 in all, each a
// flat quad of kind 2 with the shower's picture, falling for about the
// base duration (2 s for an e1 of 0).
TEST_F(PetalsTest, AShowerMakesTenPetalsPerHundredthUpToItsCount) {
    struct shower_t {
        std::int32_t id;
        const char* picture;
        float size;
        std::uint32_t colour;
    };
    for (const shower_t& w : {shower_t{697, "sakura", 0.5f, 0xD2FFFFFFu}, shower_t{698, "maple", 0.8f, 0xE1FFFFFFu},
                              shower_t{699, "ginkgo", 0.7f, 0xE1FFFFFFu}, shower_t{700, "plume", 0.8f, 0xD2FFFFFFu}}) {
        EXPECT_EQ(SpawnEffectById(request(w.id)), nullptr);
        const auto showers = registered<efEffect::CSakura>();
        ASSERT_EQ(showers.size(), 1u) << w.id;
        efEffect::CSakura& shower = *showers[0];
        EXPECT_DOUBLE_EQ(shower.base_duration, 2.0);
        EXPECT_FLOAT_EQ(shower.emitter[1], at[1] + 4) << "two scales above P";
        EXPECT_TRUE(run_to(shower, 0));
        EXPECT_EQ(made(2).size(), 0u);
        EXPECT_TRUE(run_to(shower, 0.05));
        EXPECT_EQ(made(2).size(), 50u);
        EXPECT_FALSE(run_to(shower, 0.2));
        const auto petals = made(2);
        ASSERT_EQ(petals.size(), 120u) << w.id;
        for (const CBillboard* p : petals) {
            EXPECT_EQ(picture_of(p), w.picture);
            EXPECT_EQ(p->base.color, w.colour);
            EXPECT_GE(p->duration, 1.8);
            EXPECT_LT(p->duration, 2.2);
            EXPECT_GE(p->base.size[0], 0.75f * w.size * 2 - 1e-5f);
            EXPECT_LE(p->base.size[0], 1.25f * w.size * 2 + 1e-5f);
            EXPECT_FLOAT_EQ(p->position_track.second[1], at[1]) << "it lands at P's height";
        }
        RunClearEffects();
        effects_test::reset_pass_state();
    }
}

// e1 sets the base duration; e2 delays the start, a negative e2 starts the
// shower with its time already advanced.
TEST_F(PetalsTest, TheExtraFloatsSetTheDurationAndTheStartDelay) {
    for (const float delay : {0.5f, -0.3f}) {
        (void)SpawnEffectById(request(697, 2, 3, delay));
        const auto showers = registered<efEffect::CSakura>();
        ASSERT_EQ(showers.size(), 1u);
        EXPECT_DOUBLE_EQ(showers[0]->base_duration, 3.0);
        EXPECT_DOUBLE_EQ(showers[0]->time, -double(delay));
        RunClearEffects();
    }
}

// Ids 392 and 393 add two and three "leaf00" showers 0.2 s apart, their
// petal counts from the scale through the request count.
TEST_F(PetalsTest, TheHealIdsAddLeafShowers) {
    struct leaves_t {
        std::int32_t id;
        std::size_t showers;
        float scale;
        std::int32_t petals;
        float lift;
    };
    for (const leaves_t& l : {leaves_t{392, 2, 2, 26, 1.0f}, leaves_t{393, 3, 2, 18, 0.7f},
                              leaves_t{392, 2, 1000, 256, 1.0f}}) {
        (void)SpawnEffectById(request(l.id, l.scale, 3));
        const auto showers = registered<efEffect::CSakura>();
        ASSERT_EQ(showers.size(), l.showers) << l.id;
        for (std::size_t i = 0; i < showers.size(); ++i) {
            EXPECT_EQ(showers[i]->texture, u"leaf00");
            EXPECT_EQ(showers[i]->petal_count, l.petals) << l.id << " at scale " << l.scale;
            EXPECT_DOUBLE_EQ(showers[i]->base_duration, 3.0);
            EXPECT_NEAR(showers[i]->time, -0.2 * double(i), 1e-12);
            EXPECT_FLOAT_EQ(showers[i]->emitter[1], at[1] + l.lift * 3);
            EXPECT_FLOAT_EQ(showers[i]->petal_size, 0.5f);
        }
        RunClearEffects();
    }
}

// 256 motes along the thrust; id 609 lays a smoke puff on every eighth,
// 554 none; a scale of 0 is the size 6 (a thrust of 30). The skill ends on
// its tenth cone step at 0.2 s, with a cone pair per step after its first.
TEST_F(PetalsTest, TheThrustLaysItsTrailAndEndsAfterTenConeSteps) {
    for (const std::int32_t id : {554, 609}) {
        EXPECT_EQ(SpawnEffectById(request(id, 0)), nullptr);
        const auto log = made_log();
        EXPECT_EQ(count_sprites(log, "ball_02"), 256u);
        EXPECT_EQ(count_sprites(log, "smoke_00"), id == 609 ? 32u : 0u) << id;
        EXPECT_EQ(count_models(log), 1u) << "the first cone";
        const auto skills = registered<efEffect::CQuennaSkill7>();
        ASSERT_EQ(skills.size(), 1u);
        efEffect::CQuennaSkill7& skill = *skills[0];
        EXPECT_FLOAT_EQ(skill.size, 30);
        EXPECT_FLOAT_EQ(skill.direction[2], 1) << "angle 0 thrusts along +z";
        bool running = run_to(skill, 0);
        int steps = 0;
        while (running && steps < 100) running = run_to(skill, skill.time + 0.005), ++steps;
        EXPECT_FALSE(running);
        EXPECT_EQ(skill.steps_made, 10);
        EXPECT_NEAR(skill.time, 0.2, 0.006);
        EXPECT_EQ(count_models(made_log()), 21u);
        EXPECT_GE(made(5).size(), 256u + 19u) << "a spark per 0.01 s";
        RunClearEffects();
        effects_test::reset_pass_state();
    }
}

}  // namespace
