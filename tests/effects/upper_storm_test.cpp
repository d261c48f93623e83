// Upper, fire storm and god power: the upper's 60 sparks and the rainbow
// its black form shares with every other, the fire storm's smoke over its
// whole life, the god power's release on the step that crosses its gather
// time, and the rows of their ids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/catalogue/upper.h"
#include "effects/engine/effect_model.h"
#include "effects/skills/upper_hits.h"
#include "effects/skills/upper_storm.h"

namespace {

class UpperStormTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "ball_05", "effect06", "explo_00", "hit1", "hit2"});
        efEffect::UpperRainbowCounters() = {};
    }
    void TearDown() override {
        efEffect::UpperRainbowCounters() = {};
        catalogue_test_t::TearDown();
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
    // Runs the effect from 0 in steps of dt until it ends (or `until`);
    // the time it ended at, or -1.
    static double run_out(CEffect& e, double dt, double until) {
        if (!run_to(e, 0)) return 0;
        for (double t = dt; t < until; t += dt)
            if (!run_to(e, t)) return t;
        return -1;
    }
};

// The upper makes a spark per 0.005 s and ends on the update of its 60th,
// with a band per 0.05 s on the way.
TEST_F(UpperStormTest, AnUpperEndsWithItsSixtiethSpark) {
    auto* upper = new efEffect::CUpper(at, 2, 0xC8C85032u, 0, false, 5);
    EXPECT_FLOAT_EQ(upper->factor, 1.0f) << "a factor of 0 is taken as 1";
    EXPECT_TRUE(run_to(*upper, 0));
    EXPECT_TRUE(made().empty()) << "the first update makes nothing";
    EXPECT_TRUE(run_to(*upper, 0.0625));
    EXPECT_EQ(upper->sparks, 12);
    EXPECT_FALSE(run_to(*upper, 1.0)) << "a long step stops at the 60th spark";
    EXPECT_EQ(upper->sparks, 60);
    EXPECT_EQ(sprites("ball_02"), 60u);
    std::size_t bands = 0;
    for (const effects_test::made_t& m : made_log())
        if (m.model) {
            ++bands;
            EXPECT_EQ(m.texture, "effect09");
            EXPECT_EQ(m.color, 0xA0C85032u) << "alpha trunc(0.8 x 200)";
            EXPECT_FLOAT_EQ(m.size[1], 8) << "4 m f high at first";
            EXPECT_FLOAT_EQ(m.size_target[1], 0) << "flattening";
        }
    EXPECT_EQ(bands, 20u) << "every 0.05 s boundary up to 1 s";
    for (const CBillboard* s : made()) {
        const auto* spark = dynamic_cast<const CPrimitive*>(s);
        ASSERT_NE(spark, nullptr);
        EXPECT_EQ(spark->face_camera, 1);
        EXPECT_GT(spark->axis[1], 0.9f) << "streaking upward";
        EXPECT_GT(spark->position_track.first[1], at[1] + 5.9f) << "3 m f at least";
    }
    delete upper;
}

// Black on layer 5 takes the rainbow; two uppers alive at once continue
// one sequence, bands and sparks each on their own counter. Black on layer
// 2 and coloured uppers keep their colour.
TEST_F(UpperStormTest, BlackUppersOnLayerFiveShareOneRainbow) {
    auto* first = new efEffect::CUpper(at, 1, 0xC8000000u, 1, false, 5);
    auto* second = new efEffect::CUpper(at, 1, 0xC8000000u, 1, false, 5);
    for (efEffect::CUpper* u : {first, second}) {
        (void)run_to(*u, 0);
        (void)run_to(*u, 0.05);  // a band and ten sparks
    }
    std::vector<std::uint32_t> bands;
    for (const effects_test::made_t& m : made_log())
        if (m.model) bands.push_back(m.color);
    const std::vector<std::uint32_t> expected_bands = {0xA0000000u | efEffect::upper_rainbow[0],
                                                       0xA0000000u | efEffect::upper_rainbow[1]};
    EXPECT_EQ(bands, expected_bands);
    const std::vector<CBillboard*> sparks = made();
    ASSERT_EQ(sparks.size(), 20u);
    for (std::size_t i = 0; i < sparks.size(); ++i)
        EXPECT_EQ(sparks[i]->base.color, 0xC8000000u | efEffect::upper_rainbow[i % 7]) << i;
    EXPECT_EQ(efEffect::UpperRainbowCounters().ring, 2);
    EXPECT_EQ(efEffect::UpperRainbowCounters().spark, 20 % 7);
    delete first;
    delete second;

    RunClearEffects();
    for (std::uint32_t colour : {0xC8000000u, 0xC8C83232u}) {
        auto* plain = new efEffect::CUpper(at, 1, colour, 1, false, colour == 0xC8000000u ? 2 : 5);
        (void)run_to(*plain, 0);
        (void)run_to(*plain, 0.01);
        for (const CBillboard* s : made(plain->layer)) EXPECT_EQ(s->base.color, colour);
        delete plain;
        RunClearEffects();
    }
    EXPECT_EQ(efEffect::UpperRainbowCounters().spark, 20 % 7) << "untouched by the others";
}

// The calls that do not see the class build an upper; the pentagram's
// pillar is one with its values and its delay as a negative clock.
TEST_F(UpperStormTest, TheUpperCallsBuildUppers) {
    efEffect::MakeUpper(at, 2, 0xC8C85032u, 1, true, 2);
    efEffect::MakeUpperPillar(at, 3, 0xC8C80032u, 0, 1, 5, 0.4);
    const auto uppers = registered<efEffect::CUpper>();
    ASSERT_EQ(uppers.size(), 2u);
    EXPECT_EQ(uppers[0]->layer, 2);
    EXPECT_EQ(uppers[1]->layer, 5);
    EXPECT_FLOAT_EQ(uppers[1]->factor, 1);
    EXPECT_FLOAT_EQ(uppers[1]->size, 3);
    EXPECT_DOUBLE_EQ(uppers[1]->time, -0.4);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef064", "ef109", "ef802", "ef064", "ef109", "ef802"}));
}

// A storm of size s emits three puffs per 0.02 s for as long as it lives,
// N x 0.02 / 5 + 0.4 s with N = trunc(36 s), and throws six bursts.
TEST_F(UpperStormTest, AFireStormSmokesForItsWholeLife) {
    auto* storm = new efEffect::CFireStorm(at, false, 0.5f);
    EXPECT_EQ(storm->wisp_steps_total, 18);
    const double life = 18 * 0.02 / 5 + 0.4;
    EXPECT_TRUE(run_to(*storm, 0));
    EXPECT_EQ(registered<CEffectModel>().size(), 3u) << "three shock rings";
    EXPECT_EQ(cues.size(), 6u);
    std::size_t smoke = 0;
    double t = 0;
    bool alive = true;
    while (alive && t < 2) {
        t += 0.02;
        const std::size_t before = sprites("smoke_00");
        alive = run_to(*storm, t);
        smoke += sprites("smoke_00") - before;
        if (alive) EXPECT_LT(t, life);
    }
    EXPECT_GE(t, life);
    EXPECT_LT(t, life + 0.02 + 1e-9) << "it ends on the update that passes its life";
    EXPECT_EQ(smoke, std::size_t(3 * std::trunc(t / 0.02))) << "long after the wisps ended";
    EXPECT_EQ(storm->wisp_steps, 18);
    EXPECT_EQ(storm->bursts, 4) << "one per 0.1 s of its 0.472 s";
    EXPECT_EQ(sprites("wind_00"), 3u * 18u);
    delete storm;
}

// A god power of a rings gathers for 0.15 a and releases on the update
// that crosses that, while its last gathering ring is still playing; it
// ends once 24 motes and 3 release rings are made.
TEST_F(UpperStormTest, AGodPowerReleasesOnTheStepThatCrossesItsGatherTime) {
    const float up[3] = {0, 2, 0};
    auto* god = new efEffect::CGodPower(at, up, 6, 1);
    EXPECT_DOUBLE_EQ(god->gather_time, 0.9);
    EXPECT_FLOAT_EQ(god->direction[1], 1) << "normalised";
    const auto gathering = registered<CEffectModel>();  // e = 0 .. 5
    ASSERT_EQ(gathering.size(), 6u);
    EXPECT_DOUBLE_EQ(gathering[5]->time, -0.75);
    EXPECT_EQ(cues.size(), 6u) << "two cues for each odd ring";
    cues.clear();
    EXPECT_TRUE(run_to(*god, 0));
    EXPECT_TRUE(run_to(*god, 0.89));
    EXPECT_TRUE(registered<efEffect::CHitThrust2>().empty());
    EXPECT_TRUE(run_to(*god, 0.905));
    ASSERT_EQ(registered<efEffect::CHitThrust2>().size(), 1u) << "released mid-ring";
    EXPECT_EQ(registered<efEffect::CHitThrust2>()[0]->blue, 1);
    EXPECT_EQ(god->motes, 1) << "the step crossed 0.9";
    EXPECT_TRUE(run_to(*god, 1.0));
    EXPECT_EQ(registered<efEffect::CHitThrust2>().size(), 1u) << "only once";
    bool alive = true;
    double t = 1.0;
    while (alive && t < 3) alive = run_to(*god, t += 0.02);
    EXPECT_EQ(god->motes, 24);
    EXPECT_EQ(god->rings, 3);
    EXPECT_LT(t, 1.37) << "the 24th mote comes last, at 1.36 s";
    delete god;
}

// Every row of these ids builds its class; 350 to 354 only while A is 0,
// 210 hands its fire storm back.
TEST_F(UpperStormTest, TheRowsBuildTheirEffects) {
    struct row_t {
        std::int32_t id;
        const char* name;
        float a;
        std::size_t uppers, storms, gods;
    };
    const row_t rows[] = {
        {41, "CUpper", 0, 1, 0, 0},     {86, "CUpper", 0, 1, 0, 0},     {350, "CUpper", 0, 1, 0, 0},
        {354, "CUpper", 0, 1, 0, 0},    {350, "CUpper", 1, 0, 0, 0},    {353, "CUpper", -2, 0, 0, 0},
        {639, "CUpper", 0, 1, 0, 0},    {640, "CUpper", 0, 1, 0, 0},    {458, "CUpper", 0, 2, 0, 0},
        {45, "CUpper", 0, 1, 0, 0},     {148, "CUpper", 0, 1, 0, 0},    {460, "CUpper", 0, 6, 0, 0},
        {708, "CUpper", 0, 6, 0, 0},    {210, "CFireStorm", 0, 0, 1, 0}, {244, "CFireStorm", 0, 0, 1, 0},
        {375, "CFireStorm", 0, 0, 1, 0}, {567, "CFireStorm", 0, 0, 1, 0}, {67, "CGodPower", 0, 0, 0, 1},
        {193, "CGodPower", 0, 0, 0, 1}, {575, "CGodPower", 0, 0, 0, 1},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(testing::Message() << row.id << " A " << row.a);
        RunClearEffects();
        EXPECT_STREQ(EffectRowName(row.id), row.name);
        CEffect* returned = SpawnEffectById(request(row.id, 7, row.a, 1.5f));
        EXPECT_EQ(registered<efEffect::CUpper>().size(), row.uppers);
        EXPECT_EQ(registered<efEffect::CFireStorm>().size(), row.storms);
        EXPECT_EQ(registered<efEffect::CGodPower>().size(), row.gods);
        if (row.id == 210) {
            ASSERT_EQ(returned, registered<efEffect::CFireStorm>()[0]);
            EXPECT_FLOAT_EQ(registered<efEffect::CFireStorm>()[0]->size, 1) << "scale / 7";
        } else {
            EXPECT_EQ(returned, nullptr);
        }
    }
    // The colours and layers the rows pass.
    RunClearEffects();
    (void)SpawnEffectById(request(352, 1));
    (void)SpawnEffectById(request(640, 1));
    auto uppers = registered<efEffect::CUpper>();
    ASSERT_EQ(uppers.size(), 2u);
    EXPECT_EQ(uppers[0]->colour, 0xC8643296u);
    EXPECT_EQ(uppers[1]->layer, 2);
    RunClearEffects();
    (void)SpawnEffectById(request(708, 1));
    uppers = registered<efEffect::CUpper>();
    ASSERT_EQ(uppers.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(uppers[i]->colour, i % 2 ? 0xC8C83232u : 0xC8000000u) << i;
        EXPECT_FLOAT_EQ(uppers[i]->factor, 0.3f);
        EXPECT_DOUBLE_EQ(uppers[i]->time, -0.3 * double(i / 2));
    }
    RunClearEffects();
    (void)SpawnEffectById(request(193, 1, 0, 1.5f));
    const auto gods = registered<efEffect::CGodPower>();
    ASSERT_EQ(gods.size(), 1u);
    EXPECT_FLOAT_EQ(gods[0]->direction[0], std::sin(1.5f));
    EXPECT_FLOAT_EQ(gods[0]->direction[2], std::cos(1.5f));
    EXPECT_DOUBLE_EQ(gods[0]->gather_time, 0.3);
}

}  // namespace
