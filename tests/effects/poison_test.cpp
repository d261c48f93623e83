// Poison and smoke recipes: the poison cloud's phases and end, the bubble
// cloud without bubbles, the delayed fountain, the whirlwind's two cones and
// the rows of the poison ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/spells/combo_aria.h"
#include "effects/skills/drain.h"
#include "effects/status/poison.h"

namespace {

using effects_test::made_t;

class PoisonTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "bubble_00", "hit1", "hit2", "shine_00", "s_ring0", "circle_02"});
    }
    static constexpr float at[3] = {1, 2, 3};
    static std::size_t sprites(const std::string& texture) { return count_sprites(made_log(), texture); }
};

// The cloud runs at 60 frames a second to its end at 1.2 s: smoke trios
// first, bubbles after, 15 + 15 steps at most.
TEST_F(PoisonTest, ThePoisonCloudSmokesThenBubblesAndEndsAtOnePointTwoSeconds) {
    auto* cloud = new efEffect::CBatPoison(at, 1, 0.6f, 0xA032C832u, 0x7832C832u, 5);
    double t = 0;
    EXPECT_TRUE(run_to(*cloud, 0));
    int frame = 0;
    for (; frame < 100 && run_to(*cloud, t = (frame + 1) / 60.0); ++frame) {
    }
    EXPECT_GE(t, 1.2 - 1e-9);
    EXPECT_LT(t, 1.2 + 1.0 / 60);
    const std::size_t trios = sprites("smoke_00") / 3, bubbles = sprites("bubble_00");
    EXPECT_EQ(sprites("smoke_00") % 3, 0u);
    EXPECT_GE(trios, 14u);
    EXPECT_GE(bubbles, 14u);
    EXPECT_LE(trios, 15u);
    EXPECT_LE(bubbles, 16u);
    EXPECT_LE(trios + bubbles, 30u);
    delete cloud;
}

// An update crossing 0.6 s makes all of its five steps as bubbles.
TEST_F(PoisonTest, AnUpdateCrossingTheTurnMakesAllItsStepsInThePhaseOfItsTime) {
    auto* cloud = new efEffect::CBatPoison(at, 1, 0.6f, 0xA032C832u, 0x7832C832u, 2);
    EXPECT_TRUE(run_to(*cloud, 0.5));
    const std::size_t smoke = sprites("smoke_00");
    EXPECT_TRUE(run_to(*cloud, 0.7));
    EXPECT_EQ(sprites("smoke_00"), smoke);
    ASSERT_EQ(made(2).size() - smoke, 5u);
    for (const made_t& m : made_log())
        if (m.texture == "bubble_00") {
            EXPECT_EQ(m.kind, 2);
            EXPECT_EQ(m.color, 0x7832C832u);
            EXPECT_EQ(m.depth_test, 0);
        }
    delete cloud;
}

// With no count the cloud makes no bubbles but still the puff and the four
// smokes; sixty bubbles come 0.02 s apart.
TEST_F(PoisonTest, TheBubbleCloudMakesItsCountOfBubblesBesideThePuffAndFourSmokes) {
    for (const int count : {0, 60}) {
        SCOPED_TRACE(count);
        RunClearEffects();
        efEffect::SpawnSmoke363(at, 0xA0C86496u, 3, count);
        EXPECT_EQ(sprites("bubble_00"), std::size_t(count));
        EXPECT_EQ(sprites("smoke"), 2u);
        EXPECT_EQ(registered<efEffect::CSmoke>().size(), 4u);
        double latest = 0;
        for (const made_t& m : made_log())
            if (m.texture == "bubble_00") latest = std::min(latest, m.time);
        EXPECT_NEAR(latest, count ? -0.02 * 59 : 0, 1e-12);
    }
}

// A fountain delayed 0.3 s starts its first streak then and its last 0.29 s
// later, in 60 % of the colour's alpha with the depth test on.
TEST_F(PoisonTest, ADelayedFountainStartsItsStreaksOneHundredthApartFromTheDelay) {
    efEffect::SpawnBallFountain(at, 0xC83232C8u, 2, 0.3);
    const std::vector<CBillboard*> streaks = made(5);
    ASSERT_EQ(streaks.size(), 30u);
    EXPECT_DOUBLE_EQ(streaks.front()->time, -0.3);
    EXPECT_NEAR(streaks.back()->time, -0.59, 1e-12);
    for (const CBillboard* s : streaks) {
        EXPECT_EQ(s->base.color, 0x783232C8u);
        EXPECT_EQ(s->depth_test, 1);
        EXPECT_FLOAT_EQ(s->size_track.first[1], 6 * s->base.size[0]);
    }
}

// The whirlwind makes its 120 rings at once, all waiting out the delay; the
// rings of step 0 have no size.
TEST_F(PoisonTest, TheWhirlwindMakesTwoConesOfSixtyRingsAfterItsDelay) {
    efEffect::SpawnRecipe35(at, 2, 5, 0.25);
    const std::vector<CBillboard*> rings = made(5);
    ASSERT_EQ(rings.size(), 120u);
    for (const CBillboard* r : rings) {
        EXPECT_DOUBLE_EQ(r->time, -0.25);
        EXPECT_EQ(r->color, 0x00C86432u) << "invisible until its first update";
    }
    EXPECT_EQ(rings[0]->base.size[0], 0);
    EXPECT_EQ(rings[1]->base.size[0], 0);
    EXPECT_FLOAT_EQ(rings[0]->base.position[1], at[1]);
    EXPECT_FLOAT_EQ(rings[1]->base.position[1], at[1] + 5);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef073", "ef810", "ef098"}));
    for (const auto& c : cues) EXPECT_DOUBLE_EQ(c.delay, 0.25);
}

// The poison rows: what each builds first and the cues it plays.
TEST_F(PoisonTest, ThePoisonRowsBuildTheirEffects) {
    struct row_t {
        std::int32_t id;
        std::size_t clouds, combos;
        std::vector<std::string> cues;
    };
    const row_t rows[] = {
        {7, 0, 2, {"ef082", "ef109"}},
        {29, 1, 0, {"ef072", "ef807z"}},
        {30, 1, 0, {"ef072", "ef807z", "ef098"}},
        {33, 1, 0, {"ef072", "ef807z", "ef098", "ef098"}},
        {34, 1, 0, {"ef072", "ef098"}},
        {362, 0, 0, {"ef072", "ef807z", "ef098", "ef077b"}},
        {581, 2, 0, {"ef807z", "ef063", "ef064", "ef098", "ef103"}},
        {713, 1, 0, {"sb020", "ef072", "ef807z"}},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.id);
        RunClearEffects();
        cues.clear();
        EffectRequest r;
        r.id = row.id;
        for (int i = 0; i < 3; ++i) r.position[i] = at[i];
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        EXPECT_EQ(registered<efEffect::CBatPoison>().size(), row.clouds);
        EXPECT_EQ(registered<efEffect::CCombo>().size(), row.combos);
        EXPECT_EQ(cue_names(), row.cues);
    }
}

// Id 92: the poison cloud at three times the scale, then the three drain
// orbs of id 81 from the position to the target.
TEST_F(PoisonTest, ThePoisonDrainRowRaisesItsCloudThenItsOrbs) {
    EffectRequest r;
    r.id = 92;
    for (int i = 0; i < 3; ++i) r.position[i] = at[i];
    r.target[0] = at[0] + 8;
    r.scale[0] = r.scale[1] = r.scale[2] = 2;
    EXPECT_EQ(SpawnEffectById(r), nullptr);
    const auto clouds = registered<efEffect::CBatPoison>();
    ASSERT_EQ(clouds.size(), 1u);
    EXPECT_FLOAT_EQ(clouds[0]->size, 2) << "a third of three times the scale";
    EXPECT_EQ(registered<efEffect::CDrain>().size(), 3u);
}

}  // namespace
