// Drain: the orb that arrives at once near its target (its glow's fade,
// its beam's points kept until 0.3 s old), the one that starts on its
// target with no NaN anywhere, the trail and motes of the fast orbs of id
// 155 over their whole scaled step, the recipes' orbs, colours, delays and
// cues, and the rising motes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/lightning.h"
#include "effects/skills/drain.h"

namespace {

class DrainTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "beam_00", "par01"});
    }
    static constexpr float from[3] = {1, 2, 3};
    static EffectRequest request(std::int32_t id, float scale) {
        EffectRequest r;
        r.id = id;
        for (int i = 0; i < 3; ++i) {
            r.position[i] = from[i];
            r.target[i] = from[i];
        }
        r.target[0] += 8;
        r.scale[0] = r.scale[1] = r.scale[2] = scale;
        return r;
    }
    static std::size_t motes() {
        std::size_t n = 0;
        for (const CBillboard* s : made()) n += picture_of(s) == "ball_02";
        return n;
    }
};

// Within 60 dt of its target the orb arrives on that update: the glow's
// duration becomes m + 0.3 and it fades over its last 0.3 s; the orb ends,
// and its beam shows its points until they are 0.3 s old.
TEST_F(DrainTest, AnOrbNearItsTargetArrivesAtOnceAndItsBeamFades) {
    const float to[3] = {from[0] + 0.5f, from[1], from[2]};
    auto* orb = new efEffect::CDrain(from, to, 1, true);
    orb->time = 0.2;
    EXPECT_FALSE(orb->Update(0.1)) << "0.5 within 6 units";
    ASSERT_NE(orb->beam, nullptr);
    CEffectBeam* beam = orb->beam;
    EXPECT_TRUE(orb->arrived);
    ASSERT_EQ(beam->heads.size(), 1u);
    const CBillboard& glow = *beam->heads[0];
    EXPECT_EQ(picture_of(&glow), "par01");
    EXPECT_DOUBLE_EQ(glow.duration, 0.5);
    EXPECT_FLOAT_EQ(glow.alpha_track.second[0], float(0.2 / 0.5));
    EXPECT_EQ(glow.base.color, 0x78283CFFu);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(orb->head[i], to[i]);
    EXPECT_EQ(beam->last_index, 1) << "the start and the arrival";
    delete orb;
    EXPECT_TRUE(in_table(beam));
    beam->time = 0.29;
    EXPECT_TRUE(beam->Update(0.29));
    beam->time = 0.6;
    EXPECT_FALSE(beam->Update(0.31)) << "the points are 0.3 s old and the glow is out";
    delete beam;
}

// An orb that starts on its target arrives on its first update, with no
// NaN in its head, its beam or its glow.
TEST_F(DrainTest, AnOrbStartingOnItsTargetArrivesWithoutNaN) {
    auto* orb = new efEffect::CDrain(from, from, 1, false);
    EXPECT_FALSE(run_to(*orb, 0));
    CEffectBeam* beam = orb->beam;
    ASSERT_NE(beam, nullptr);
    for (std::int32_t p = 0; p <= beam->last_index; ++p)
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(std::isnan(beam->points[p][i]));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(std::isnan(orb->head[i]));
        EXPECT_FALSE(std::isnan(beam->heads[0]->base.position[i]));
    }
    EXPECT_DOUBLE_EQ(beam->heads[0]->duration, 0.3);
    delete orb;
}

// The orbs of id 155 run at twice the clock: every step of 1/120 s passes
// one 1/60 boundary of m, and each makes a trail point, though it lies in
// the earlier half of the step's scaled advance.
TEST_F(DrainTest, TheFastOrbsKeepEveryPointOfTheirScaledStep) {
    EffectRequest r = request(155, 10);
    r.param_a = 40;
    r.orientation[0] = 1;
    EXPECT_EQ(SpawnEffectById(r), nullptr);
    const auto orbs = registered<efEffect::CDrain>();
    ASSERT_EQ(orbs.size(), 6u);
    efEffect::CDrain& orb = *orbs[0];
    EXPECT_DOUBLE_EQ(orb.speed_factor, 2);
    EXPECT_FLOAT_EQ(orb.head[0], from[0] + 40);
    EXPECT_FLOAT_EQ(orb.orb_size, 1.5f);
    EXPECT_TRUE(run_to(orb, 0));
    EXPECT_TRUE(run_to(orb, 1 / 240.0));
    const std::size_t motes_before = motes();
    // Each step's scaled advance runs from half a 1/60 before a boundary to
    // half one after it.
    for (int i = 1; i <= 12; ++i) ASSERT_TRUE(run_to(orb, i / 120.0 + 1 / 240.0));
    EXPECT_EQ(orb.beam->last_index, 12) << "the first point and one per step";
    EXPECT_EQ(motes() - motes_before, 9u) << "the 1/45 boundaries up to m = 0.2083";
}

// The recipes: orb counts, sizes, colours and delays, then the cues.
TEST_F(DrainTest, TheRecipesBuildTheirOrbs) {
    struct row_t {
        std::int32_t id;
        std::size_t orbs;
        float size;
        std::uint32_t beam;
        const char* closing;
    };
    for (const row_t row : {row_t{315, 3, 0.3f, 0xC82828B4u, "ef104"}, row_t{72, 3, 0.9f, 0xC8B428B4u, "ef104"},
                            row_t{316, 3, 0.3f, 0xC8B428B4u, "ef104"}, row_t{81, 3, 0.9f, 0xC82828B4u, "ef103"},
                            row_t{311, 3, 0.3f, 0xC82828B4u, "ef103"}, row_t{82, 3, 0.9f, 0xC8B428B4u, "ef103"},
                            row_t{313, 3, 0.3f, 0xC8B428B4u, "ef103"}, row_t{565, 3, 0.9f, 0xC828B428u, "ef103"},
                            row_t{155, 6, 0.45f, 0xC8B428B4u, "ef103"}}) {
        SCOPED_TRACE(row.id);
        RunClearEffects();
        cues.clear();
        EXPECT_EQ(SpawnEffectById(request(row.id, 3)), nullptr);
        const auto orbs = registered<efEffect::CDrain>();
        ASSERT_EQ(orbs.size(), row.orbs);
        for (std::size_t i = 0; i < orbs.size(); ++i) {
            EXPECT_FLOAT_EQ(orbs[i]->orb_size, row.size);
            EXPECT_EQ(orbs[i]->beam_colour, row.beam);
            EXPECT_NEAR(orbs[i]->time, -0.1 * double(i), 1e-12);
            EXPECT_GT(orbs[i]->launch[1], 0) << "every orb leaves upward";
            EXPECT_NEAR(std::hypot(orbs[i]->launch[0], orbs[i]->launch[1], orbs[i]->launch[2]), 1, 1e-6);
        }
        ASSERT_EQ(cues.size(), row.orbs + (row.closing == std::string("ef104") ? 1 : 2));
        EXPECT_EQ(cues[1].name, "ef048");
        EXPECT_NEAR(cues[1].delay, 0.1, 1e-12);
        EXPECT_EQ(cues.back().name, row.closing);
    }
}

// 120 motes 0.01 s apart of a layer, the alpha 200 made 93, rising 1 to
// 1.25 S; id 464 adds a shadow column and 28 wind quads.
TEST_F(DrainTest, TheRisingMotesFadeTheirAlpha) {
    efEffect::SpawnBall83(from, 0xC8643296u, 2, 5);
    const auto motes5 = made(5);
    ASSERT_EQ(motes5.size(), 120u);
    for (std::size_t i = 0; i < motes5.size(); ++i) {
        EXPECT_EQ(motes5[i]->base.color, 0x5D643296u);
        EXPECT_NEAR(motes5[i]->time, -0.01 * double(i), 1e-12);
        const float dx = motes5[i]->base.position[0] - from[0], dz = motes5[i]->base.position[2] - from[2];
        EXPECT_LE(std::hypot(dx, dz), 2.0f + 1e-5f);
        const float rise = motes5[i]->position_track.first[1] - from[1];
        EXPECT_GE(rise, 2);
        EXPECT_LE(rise, 2.5f);
    }
    EXPECT_EQ(cue_names(), std::vector<std::string>{"ef077b"});
    RunClearEffects();
    EXPECT_EQ(SpawnEffectById(request(464, 2)), nullptr);
    EXPECT_EQ(made(5).size(), 120u + 14);
    EXPECT_EQ(made(2).size(), 120u + 14);
}

}  // namespace
