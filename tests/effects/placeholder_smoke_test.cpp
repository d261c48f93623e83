// The placeholder smoke: its starting values, its clusters per step, the
// setters that steer later clusters, and a placeholder that nobody keeps
// ending by itself.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effect_engine_fixture.h"
#include "effects/blocks/placeholder_smoke.h"
#include "effects/engine/vertex_mgr.h"
#include "olib/random.h"

namespace {

using efEffect::CSmokeTest;

std::vector<CBillboard*> smoke_sprites() {
    std::vector<CBillboard*> out;
    if (CVertexMgr* m = SpriteManagers()[2])
        for (CBillboard* s : m->sprites)
            if (s) out.push_back(s);
    return out;
}

class PlaceholderSmokeTest : public effects_test::effect_device_test_t {
protected:
    void SetUp() override {
        effect_device_test_t::SetUp();
        saved_engine_ = xorshift128_engine();
        xorshift128_engine() = {2463534242u, 1u, 2u, 3u};
    }
    void TearDown() override {
        xorshift128_engine() = saved_engine_;
        effect_device_test_t::TearDown();
    }
    static constexpr float foot[3] = {4, 0, -2};

private:
    xorshift128_state_t saved_engine_{};
};

TEST_F(PlaceholderSmokeTest, APlaceholderStartsAsTheSmokeAndEndsByItself) {
    CSmokeTest* smoke = efEffect::SpawnPlaceholderSmoke(foot, 0.5f);
    ASSERT_NE(smoke, nullptr);
    EXPECT_TRUE(smoke->flags & effect_registered);
    EXPECT_EQ(smoke->kind, effect_kind_logic);
    EXPECT_EQ(smoke->colour, 0x80808080u);
    EXPECT_EQ(smoke->visibility, 255);
    EXPECT_EQ(smoke->rate, 1.0);
    EXPECT_EQ(smoke->scale, 0.5f);
    EXPECT_EQ(smoke->position[0], 4.0f);
    EXPECT_EQ(smoke->position[2], -2.0f);

    for (int step = 0; step < 20; ++step) RunEffectUpdates(0.05);  // first update dt 0: 0.95 s
    EXPECT_EQ(Effects().kind_counts[effect_kind_logic], 1);
    EXPECT_FALSE(smoke_sprites().empty());
    RunEffectUpdates(0.05);
    EXPECT_EQ(Effects().kind_counts[effect_kind_logic], 0) << "nobody keeps it: it must not be left allocated";

    // Built on its own (as an owner would keep it) it never ends.
    CSmokeTest kept(foot, 1);
    EXPECT_FALSE(kept.flags & effect_registered);
    kept.time = 100;
    EXPECT_TRUE(kept.Update(0));
}

TEST_F(PlaceholderSmokeTest, EachIntervalCrossedMakesOneClusterOfThree) {
    CSmokeTest smoke(foot, 0.5f);
    struct case_t {
        double time, dt, rate;
        std::size_t sprites;
    };
    const case_t cases[] = {
        {0.2, 0.2, 1, 9},    // 0.06 s: three clusters in one step
        {0.2, 0, 1, 0},      // a step of 0 makes nothing
        {0.2, 0.01, 1, 0},   // inside one interval
        {0.2, 0.2, 2, 18},   // at twice the rate, twice the clusters
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.rate);
        ClearEffects();
        smoke.rate = c.rate;
        smoke.time = c.time;
        EXPECT_TRUE(smoke.Update(c.dt));
        const std::vector<CBillboard*> sprites = smoke_sprites();
        ASSERT_EQ(sprites.size(), c.sprites);
        for (CBillboard* s : sprites) {
            EXPECT_EQ(s->time, 0.0) << "all start at once";
            EXPECT_EQ(s->base.color, 0x80808080u);  // alpha floor(0x80 * 255 / 255)
        }
    }
}

TEST_F(PlaceholderSmokeTest, AClusterDrawsElevationAzimuthDistanceSizeAndRiseInOrder) {
    CSmokeTest smoke(foot, 0.5f);
    const xorshift128_state_t start = xorshift128_engine();
    smoke.time = 0.07;
    smoke.Update(0.02);  // one crossing, at 0.06 s
    const std::vector<CBillboard*> sprites = smoke_sprites();
    ASSERT_EQ(sprites.size(), 3u);

    xorshift128_engine() = start;
    const random_float_range_t unit{0, 1};
    float u[7];
    for (float& v : u) v = random_float(unit);
    const float pi = 3.14159265f;
    const float e = u[0] * 2 * pi, z = u[1] * 2 * pi;
    const float d[3] = {std::cos(z) * std::cos(e), std::sin(e), std::sin(z) * std::cos(e)};
    const float v = 3 * 0.5f + u[2] * (1 - 3 * 0.5f);
    const float c = (u[3] + 1) * 0.5f;
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(sprites[0]->base.position[i], foot[i] + v * d[i]) << i;
    // The trio then draws its base angle (u[5]) and the first sprite's size (u[6]).
    EXPECT_FLOAT_EQ(sprites[0]->base.size[0], c * (0.4f + 0.2f * u[6]));
    // The rise u[4] x 2 + 3 is in every sprite's velocity.
    for (CBillboard* s : sprites) EXPECT_FLOAT_EQ(s->position_track.first[1], u[4] * 2 + 3);
}

TEST_F(PlaceholderSmokeTest, SettersSteerOnlyLaterClusters) {
    CSmokeTest smoke(foot, 0.5f);
    smoke.time = 0.07;
    smoke.Update(0.02);
    ASSERT_EQ(smoke_sprites().size(), 3u);

    smoke.SetColor(0xFF102030u);
    smoke.SetVisible(51);
    smoke.SetScale(2);
    const float moved[3] = {-10, 5, 10};
    smoke.SetPosition(moved);
    smoke.time = 0.13;
    smoke.Update(0.02);
    const std::vector<CBillboard*> sprites = smoke_sprites();
    ASSERT_EQ(sprites.size(), 6u);
    EXPECT_EQ(sprites[0]->base.color, 0x80808080u) << "made before: unchanged";
    EXPECT_EQ(sprites[3]->base.color, 0x33102030u) << "alpha floor(255 x 51 / 255)";
    EXPECT_GT(std::hypot(sprites[3]->base.position[0] + 10, sprites[3]->base.position[2] - 10), 0.0f);
    EXPECT_LT(std::hypot(sprites[3]->base.position[0] + 10, sprites[3]->base.position[2] - 10), 6.0f + 1e-4f);

    // Visibility 0 stops it at once; the time passed meanwhile is lost.
    smoke.SetVisible(0);
    smoke.time = 0.5;
    EXPECT_TRUE(smoke.Update(0.37));
    EXPECT_EQ(smoke_sprites().size(), 6u);
    smoke.SetVisible(255);
    smoke.time = 0.52;
    smoke.Update(0.02);
    EXPECT_EQ(smoke_sprites().size(), 6u) << "no catching up";
}

}  // namespace
