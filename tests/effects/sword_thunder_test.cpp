// Sword skills with thunder: the pillar's six bands ending it (no smoke on
// that update), the whirl's 400 puffs each at its own scheduled angle, the
// screen spiral's sense, the skill hit's smoke columns at size 15 for id
// 61, the thunder's thirty runs and the rows of the ids.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/lightning.h"
#include "effects/engine/screen_context.h"
#include "effects/skills/skill_hits.h"
#include "effects/skills/sword_thunder.h"

namespace {

class SwordThunderTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "ball_05", "beam_02", "effect01", "effect06", "hit1", "hit2", "thunder_00",
                        "thunder_10"});
        (void)ScreenContext::RefreshCamera();
    }
    static constexpr float at[3] = {1, 2, 3};
    static EffectRequest request(std::int32_t id, float scale, float a = 0) {
        EffectRequest r;
        r.id = id;
        for (int i = 0; i < 3; ++i) r.position[i] = at[i];
        r.scale[0] = r.scale[1] = r.scale[2] = scale;
        r.param_a = a;
        return r;
    }
    static std::size_t sprites(const std::string& texture) { return count_sprites(made_log(), texture); }
};

// The first update makes nothing; a step over several 0.1 s boundaries
// makes bands up to the sixth and ends without smoke.
TEST_F(SwordThunderTest, ThePillarEndsOnItsSixthBandWithoutSmoke) {
    auto* pillar = new efEffect::CSwordSkill04(at, 4);
    EXPECT_EQ(sprites("beam_02"), 1u);
    EXPECT_EQ(sprites("ball_02"), 3u);
    EXPECT_EQ(cues.size(), 8u);
    EXPECT_TRUE(run_to(*pillar, 0));
    EXPECT_EQ(count_models(made_log()), 0u);
    EXPECT_EQ(sprites("smoke_00"), 0u);
    EXPECT_TRUE(run_to(*pillar, 0.055));
    EXPECT_EQ(sprites("smoke_00"), 5u) << "one per 0.01 s";
    EXPECT_FALSE(run_to(*pillar, 0.75));
    EXPECT_EQ(pillar->rings, 6u);
    EXPECT_EQ(count_models(made_log()), 6u);
    EXPECT_EQ(sprites("smoke_00"), 5u) << "none on the update of the sixth band";
    for (const effects_test::made_t& m : made_log())
        if (m.model) {
            EXPECT_EQ(m.texture, "effect09");
            EXPECT_FLOAT_EQ(m.size[1], 4.8f) << "1.2 m";
            EXPECT_FLOAT_EQ(m.size_target[1], 1.2f) << "sinking to 0.3 m";
        }
    delete pillar;
}

// The whirl makes two opposite puffs per 0.005 s, 400 over its second,
// and a long step makes every step it crossed at its own angle and radius.
TEST_F(SwordThunderTest, TheWhirlMakesEveryCrossedStepAtItsOwnAngle) {
    efEffect::SpawnSwordSkill05(at, 2);
    const auto whirls = registered<efEffect::CSwordSkill05>();
    ASSERT_EQ(whirls.size(), 1u);
    efEffect::CSwordSkill05& whirl = *whirls[0];
    EXPECT_FLOAT_EQ(whirl.radius, 2);
    EXPECT_FLOAT_EQ(whirl.puff_size, 0.4f);
    EXPECT_EQ(registered<efEffect::CRotateAttack>().size(), 1u);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef060", "ef073", "ef704", "ef810", "ef810", "ef810", "ef933",
                                                     "ef063", "ef064", "ef072"}));
    const std::size_t before = sprites("smoke_00");
    EXPECT_TRUE(run_to(whirl, 0));
    EXPECT_EQ(sprites("smoke_00"), before);
    EXPECT_TRUE(run_to(whirl, 0.012));
    ASSERT_EQ(whirl.steps, 2u);
    std::vector<const CBillboard*> puffs;
    for (const CBillboard* s : made())
        if (picture_of(s) == "smoke_00") puffs.push_back(s);
    puffs.erase(puffs.begin(), puffs.begin() + std::ptrdiff_t(before));
    ASSERT_EQ(puffs.size(), 4u);
    for (int j = 0; j < 2; ++j) {
        const double p = j * 0.005;
        const double q = (0.5 + 0.5 * p) * 2, a = 2 * 3.14159265358979 * 2 * p;
        for (int side = 0; side < 2; ++side) {
            const double sign = side == 0 ? 1 : -1;
            EXPECT_NEAR(puffs[2 * j + side]->base.position[0], at[0] + sign * q * std::sin(a), 1e-5) << j;
            EXPECT_NEAR(puffs[2 * j + side]->base.position[2], at[2] + sign * q * std::cos(a), 1e-5) << j;
        }
    }
    EXPECT_FALSE(run_to(whirl, 1.0));
    EXPECT_EQ(whirl.steps, 200u);
    EXPECT_EQ(sprites("smoke_00") - before, 400u);
}

// The spiral's sense follows the sign of cos a: a and a + pi mirror its
// arms in the plane of the screen.
TEST_F(SwordThunderTest, TheScreenSpiralTurnsBySignOfCosA) {
    std::vector<std::vector<float>> offsets;
    for (float a : {0.0f, 3.1415927f}) {
        RunClearEffects();
        efEffect::SpawnRecipe605(at, 2, a);
        std::vector<const CBillboard*> puffs;
        for (const CBillboard* s : made())
            if (picture_of(s) == "smoke_00") puffs.push_back(s);
        ASSERT_EQ(puffs.size(), 160u);
        const CBillboard& half = *puffs[4 * 20];  // j = 20, k = 0: a quarter turn out at 2 s x 0.5
        EXPECT_NEAR(half.time, -0.35, 1e-9);
        offsets.push_back({half.base.position[0] - at[0], half.base.position[1] - at[1], half.base.position[2] - at[2]});
    }
    const float length = std::hypot(offsets[0][0], offsets[0][1], offsets[0][2]);
    EXPECT_NEAR(length, 2, 1e-4);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(offsets[0][i], -offsets[1][i], 1e-4) << i;
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"sb020", "sb023", "ef063", "ef064", "sb020", "sb023", "ef063",
                                                     "ef064"}));
}

// Id 61 uses size 15 whatever the scale; 183 the scale. The columns stand
// s / 8 above the point, their clocks 0.2 s in.
TEST_F(SwordThunderTest, TheSmokeColumnsOfId61AreAlwaysOfSize15) {
    for (std::int32_t id : {61, 183}) {
        RunClearEffects();
        (void)SpawnEffectById(request(id, 4));
        const float s = id == 61 ? 15 : 4;
        const auto columns = registered<efEffect::CSmoke>();
        ASSERT_EQ(columns.size(), 2u) << id;
        for (const efEffect::CSmoke* c : columns) {
            EXPECT_FLOAT_EQ(c->radius, s) << id;
            EXPECT_FLOAT_EQ(c->position[1], at[1] + s / 8) << id;
            EXPECT_DOUBLE_EQ(c->time, 0.2) << id;
        }
        EXPECT_EQ(registered<efEffect::CSkillHit10>().size(), 1u) << id;
    }
}

// Thirty "thunder_00" runs out of the point within 2 s, without the depth
// test, each starting within 0.8 s; a thunder ball and a rotate attack.
TEST_F(SwordThunderTest, TheThunderThrowsThirtyRuns) {
    (void)SpawnEffectById(request(202, 3));
    const auto runs = registered<CLightningRun>();
    ASSERT_EQ(runs.size(), 30u);
    for (const CLightningRun* run : runs) {
        EXPECT_EQ(picture_of(run->texture), "thunder_00");
        EXPECT_EQ(run->depth_test, 0);
        EXPECT_EQ(run->segments, 20);
        EXPECT_FLOAT_EQ(run->tail, 0.4f);
        EXPECT_LE(run->time, 0);
        EXPECT_GT(run->time, -0.8);
        EXPECT_GE(run->duration, 0.2);
        EXPECT_LT(run->duration, 0.35);
        const float d = std::hypot(run->end[0] - at[0], run->end[1] - at[1], run->end[2] - at[2]);
        EXPECT_NEAR(d, 6, 1e-4);
    }
    EXPECT_EQ(registered<CThunderBall>().size(), 1u);
    EXPECT_EQ(registered<efEffect::CRotateAttack>().size(), 1u);
    EXPECT_EQ(cue_names().back(), "ef930b");
}

// Every row of these ids builds its effects and hands nothing back.
TEST_F(SwordThunderTest, TheRowsBuildTheirEffects) {
    struct row_t {
        std::int32_t id;
        const char* name;
    };
    const row_t rows[] = {{197, "CSwordSkill04"},       {175, "SpawnHitSparkTriple"}, {176, "SpawnHitSparkTriple"},
                          {451, "SpawnHitSparkTriple"}, {452, "SpawnHitSparkTriple"}, {603, "SpawnHitSparkTriple"},
                          {604, "SpawnHitSparkTriple"}, {605, "SpawnRecipe605"},      {61, "SpawnSmoke61"},
                          {183, "SpawnSmoke61"},        {198, "CSwordSkill05"},       {253, "CSwordSkill05"},
                          {254, "CSwordSkill05"},       {202, "SpawnEffectThunder"}};
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.id);
        RunClearEffects();
        cues.clear();
        EXPECT_STREQ(EffectRowName(row.id), row.name);
        EXPECT_EQ(SpawnEffectById(request(row.id, 2, 0.5f)), nullptr);
        EXPECT_FALSE(table_empty() && made().empty());
        if (row.id == 198) EXPECT_EQ(cue_names().back(), "ef077");
        if (row.id == 253) EXPECT_EQ(cue_names().back(), "ef072");
    }
    // The slash hit of id 451 after its triple spark, in its own colour.
    RunClearEffects();
    (void)SpawnEffectById(request(451, 2, 0.5f));
    std::size_t slashes = 0;
    for (const CBillboard* s : made())
        if (s->base.color == 0xF0145014u) {
            ++slashes;
            EXPECT_LE(s->time, -0.025);
        }
    EXPECT_EQ(slashes, 12u);
}

}  // namespace
