// Talismans and the galaxy ball: the facing of ids 447 and 450, the
// lightning talisman's sparks one frame behind on its path and its arrival
// burst on a step that also ends it, the world heights of ids 445 and 447,
// the smoke talisman's delayed blast, the heart circle, the talisman drawn
// alone unlit in world identity, and the galaxy ball's discs, lightning and
// end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/d3d_application.h"
#include "catalogue_fixture.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/lightning.h"
#include "effects/spells/galaxy_ball.h"
#include "effects/status/blind_downer.h"
#include "effects/status/talismans.h"
#include "olib/graphics_services.h"
#include "platform/gpu.h"
#include "platform/gpu_observer.h"

namespace {

namespace gpu = platform::gpu;
using efEffect::CDravelAttack;
using efEffect::CDravelGourai;
using efEffect::CDravelHold;
using efEffect::CDravelSexy;
using efEffect::CGalaxyBall;
using effects_test::made_t;

constexpr double talisman_pi = 3.14159265358979;

class TalismansTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"fuda", "heart_01", "ball_02", "ball_05", "circle_02", "galaxy01", "thunder_04",
                        "thunder_00", "thunder_10", "shine_00"});
    }
    static EffectRequest aimed(std::int32_t id, const float* from, const float* to, float scale) {
        EffectRequest r = request_at(id, from, scale);
        for (int i = 0; i < 3; ++i) r.target[i] = to[i];
        return r;
    }
    // The bolts whose clock shows the delay (sparks start at once).
    static std::vector<::CLightningVolt*> volts_at(double time) {
        std::vector<::CLightningVolt*> out;
        for (::CLightningVolt* v : registered<::CLightningVolt>())
            if (std::abs(v->time - time) < 1e-6) out.push_back(v);
        return out;
    }
};

// The turn about the vertical by the larger of the x and z differences;
// equal differences count as x.
TEST_F(TalismansTest, TheFacingFollowsTheLargerDifference) {
    struct row_t {
        float dx, dz;
        double angle;
    };
    const float from[3] = {1, 2, 3};
    for (const row_t& row : {row_t{-3, 1, -talisman_pi / 2}, row_t{0, -2, talisman_pi}, row_t{2, -2, talisman_pi / 2},
                             row_t{1, 3, 0}, row_t{0, 0, talisman_pi / 2}, row_t{NAN, 1, 0}}) {
        const float to[3] = {from[0] + row.dx, 7, from[2] + row.dz};
        EXPECT_NEAR(efEffect::TalismanFacing(from, to), row.angle, 1e-6) << row.dx << ", " << row.dz;
    }
}

// The first update sparks nothing and leaves the talisman at the start; a
// step from t - dt to t sparks for the multiples of 0.02 s between t - 2 dt
// and t - dt, each burst where the talisman was at j I + t - dt.
TEST_F(TalismansTest, TheLightningTalismanSparksOneFrameBehindOnItsPath) {
    const float from[3] = {0, 0, 0}, to[3] = {3, 12, 0};
    auto* gourai = new CDravelGourai(from, to, 0, 0.3, 1.7, 3);
    ASSERT_NE(gourai->talisman, nullptr);
    EXPECT_EQ(picture_of(gourai->talisman), "fuda");
    EXPECT_FLOAT_EQ(gourai->talisman->size[0], 0.33536586f * 3);
    ASSERT_TRUE(run_to(*gourai, 0));
    EXPECT_TRUE(registered<::CLightningVolt>().empty());
    EXPECT_FLOAT_EQ(gourai->talisman->position[1], 0);
    ASSERT_TRUE(run_to(*gourai, 0.05));
    EXPECT_EQ(registered<::CLightningVolt>().size(), 9u) << "-0.04, -0.02 and 0 lay between -0.05 and 0";
    EXPECT_FLOAT_EQ(gourai->talisman->position[1], 12 * 0.05f / 0.3f);
    ASSERT_TRUE(run_to(*gourai, 0.1));
    const auto all = registered<::CLightningVolt>();
    ASSERT_EQ(all.size(), 15u) << "0.02 and 0.04 lay between 0 and 0.05";
    const std::vector<::CLightningVolt*> bolts(all.begin() + 9, all.end());
    for (int i = 0; i < 6; ++i) {
        const float phase = i < 3 ? 0.05f : 0.07f;
        EXPECT_NEAR(bolts[i]->start[0], 3 * phase / 0.3f, 1e-4) << i;
        EXPECT_NEAR(bolts[i]->start[1], 12 * phase / 0.3f, 1e-4) << i;
        EXPECT_EQ(bolts[i]->pointed_tips, 1);
        EXPECT_DOUBLE_EQ(bolts[i]->duration, 0.4);
    }
    EXPECT_FLOAT_EQ(bolts[0]->width, 1);
    EXPECT_FLOAT_EQ(bolts[1]->width, 0.5f);
    delete gourai;
}

// A step across both the arrival and the end still makes the burst (its
// strikes and ground pieces 0.9 of the hold later) and ends the effect.
TEST_F(TalismansTest, OneLongStepMakesTheArrivalBurstAndEnds) {
    const float from[3] = {0, 0, 0}, to[3] = {4, 12, 5};
    auto* gourai = new CDravelGourai(from, to, 0, 0.3, 1.7, 1);
    ASSERT_TRUE(run_to(*gourai, 0));
    EXPECT_TRUE(cues.empty());
    EXPECT_FALSE(run_to(*gourai, 5.0));
    const double W = 0.9 * (1 - gourai->flight_fraction) * 2.0;
    const auto strikes = volts_at(-W);
    ASSERT_EQ(strikes.size(), 3u);
    EXPECT_FLOAT_EQ(strikes[0]->start[1], 12.1f);
    EXPECT_FLOAT_EQ(strikes[0]->end[1], 0.1f);
    EXPECT_FLOAT_EQ(strikes[0]->width, 1.2f);
    EXPECT_FLOAT_EQ(strikes[2]->width, 0.6f);
    const auto balls = registered<CThunderBall>();
    ASSERT_EQ(balls.size(), 1u);
    EXPECT_NEAR(balls[0]->time, -W, 1e-6);
    const std::vector<made_t> log = made_log();
    EXPECT_EQ(count_sprites(log, "ball_05"), 2u);
    EXPECT_EQ(count_sprites(log, "ball_02"), 1u);
    EXPECT_EQ(count_sprites(log, "circle_11"), 1u);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef104", "ef153", "ef146b", "ef931", "ef930b"}));
    EXPECT_NEAR(cues[1].delay, 0.1 * W, 1e-6);
    EXPECT_NEAR(cues[4].delay, W, 1e-6);
    delete gourai;
}

// Ids 447 and 445 end their talismans at the world heights 12 and 3 round
// a target on high ground; 447 with scale 0 puts all seven above T.
TEST_F(TalismansTest, TheRingsLieAtWorldHeightsRoundTheTarget) {
    const float user[3] = {0, 0, 0}, target[3] = {10, 5, 2};
    for (const float scale : {2.0f, 0.0f}) {
        SCOPED_TRACE(scale);
        RunClearEffects();
        cues.clear();
        EXPECT_EQ(SpawnEffectById(aimed(447, user, target, scale)), nullptr);
        const auto gourai = registered<CDravelGourai>();
        ASSERT_EQ(gourai.size(), 7u);
        for (int k = 0; k < 7; ++k) {
            const double a = k * 1.0472;
            EXPECT_NEAR(gourai[k]->end[0], k < 6 ? 10 + std::cos(a) * scale : 10, 1e-5) << k;
            EXPECT_FLOAT_EQ(gourai[k]->end[1], 12);
            EXPECT_NEAR(gourai[k]->end[2], k < 6 ? 2 + std::sin(a) * scale : 2, 1e-5) << k;
            EXPECT_FLOAT_EQ(gourai[k]->facing, float(talisman_pi / 2));
            EXPECT_DOUBLE_EQ(gourai[k]->duration, 2.0);
        }
        EXPECT_EQ(cue_names(), std::vector<std::string>{"ef933"});
    }
    RunClearEffects();
    EXPECT_EQ(SpawnEffectById(aimed(445, user, target, 2)), nullptr);
    const auto holds = registered<CDravelHold>();
    ASSERT_EQ(holds.size(), 6u);
    for (const CDravelHold* h : holds) EXPECT_FLOAT_EQ(h->end[1], 3);
    EXPECT_NEAR(holds[1]->end[0], 10 + std::cos(1.0472) * 2, 1e-5);
}

// The smoke talisman spins three turns in flight and bursts on the update
// crossing its flight time: ring and glow at once, the rest 0.8 of the
// hold later.
TEST_F(TalismansTest, TheSmokeTalismanBurstsWithItsBlastDelayed) {
    const float from[3] = {0, 0, 0}, to[3] = {6, 3, 0};
    auto* hold = new CDravelHold(from, to, 0, 0.3, 1.5, 1);
    ASSERT_TRUE(run_to(*hold, 0));
    ASSERT_TRUE(run_to(*hold, 0.15));
    EXPECT_NEAR(hold->talisman->rotation, 3 * talisman_pi, 1e-5);
    EXPECT_FLOAT_EQ(hold->talisman->position[0], 3);
    EXPECT_TRUE(cues.empty());
    ASSERT_TRUE(run_to(*hold, 0.35));
    EXPECT_FLOAT_EQ(hold->talisman->rotation, 0);
    const double W = 1.2;
    const std::vector<made_t> log = made_log();
    EXPECT_EQ(count_sprites(log, "smoke_00"), 60u);
    std::vector<double> ripples;
    for (const made_t& m : log)
        if (m.texture == "circle_11") ripples.push_back(m.time);
    ASSERT_EQ(ripples.size(), 3u);
    EXPECT_NEAR(ripples[2], -(W + 0.3), 1e-9);
    ASSERT_EQ(registered<efEffect::CSmoke>().size(), 1u);
    EXPECT_NEAR(registered<efEffect::CSmoke>()[0]->time, -W, 1e-9);
    ASSERT_EQ(registered<efEffect::CBatFailItem>().size(), 1u);
    EXPECT_NEAR(registered<efEffect::CBatFailItem>()[0]->time, -(W + 0.2), 1e-9);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef075", "ef064", "ef098"}));
    EXPECT_TRUE(run_to(*hold, 1.7));
    EXPECT_FALSE(run_to(*hold, 1.8));
    EXPECT_EQ(count_sprites(made_log(), "smoke_00"), 60u) << "the burst once";
    delete hold;
}

// Three pink talismans 0.05 s apart to the -x side of the circle, then 80
// steps of six hearts from 0.3 s, 0.02 s apart.
TEST_F(TalismansTest, TheHeartCircleIsTracedTwiceAfterThePinkTalismans) {
    const float at[3] = {1, 0, 2};
    EXPECT_EQ(SpawnEffectById(request_at(446, at, 4)), nullptr);
    const auto sexy = registered<CDravelSexy>();
    ASSERT_EQ(sexy.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(sexy[k]->time, -0.05 * k);
        EXPECT_NEAR(sexy[k]->end[0], -3, 1e-5);
        EXPECT_NEAR(sexy[k]->end[2], 2, 1e-5);
        ASSERT_NE(sexy[k]->talisman, nullptr);
        EXPECT_EQ(sexy[k]->talisman->color, 0xFFFFA0F0u);
        EXPECT_FLOAT_EQ(sexy[k]->talisman->size[1], 1);
    }
    double last = 0;
    std::size_t hearts = 0;
    for (const made_t& m : made_log())
        if (m.texture == "heart_01") {
            ++hearts;
            last = std::min(last, m.time);
            EXPECT_LE(m.time, -0.3 + 1e-9);
        }
    EXPECT_EQ(hearts, 480u);
    EXPECT_NEAR(last, -(0.3 + 0.02 * 79), 1e-9);
    EXPECT_EQ(cue_names(),
              (std::vector<std::string>{"ef037", "ef044", "ef071", "ef075", "ef108", "ef112", "ef70z2"}));
    EXPECT_DOUBLE_EQ(cues[2].delay, 0.3);
    ASSERT_TRUE(run_to(*sexy[0], 0));
    EXPECT_FALSE(run_to(*sexy[0], 0.3));
    EXPECT_NEAR(sexy[0]->talisman->position[0], -3, 1e-5);
}

// Each talisman draws its sprite alone with lighting off and the world the
// identity (device and the shell's copy); the lighting comes back; one
// without a talisman draws nothing.
TEST_F(TalismansTest, TheTalismanIsDrawnAloneUnlitInWorldIdentity) {
    gpu::device_t& device = *shell::GetD3DDevice();
    const float from[3] = {0, 0, 0}, to[3] = {0, 0, 6};
    auto* attack = new CDravelAttack(from, to, 0, 0.3, 2);
    ASSERT_TRUE(run_to(*attack, 0));
    ASSERT_TRUE(run_to(*attack, 0.15));
    EXPECT_FLOAT_EQ(attack->talisman->position[2], 3);
    const auto moved = platform::math::translation(1, 2, 3);
    ASSERT_EQ(orvik::graphic::SetWorldTransform(moved), gpu::ok);
    ASSERT_EQ(device.set_render_state(gpu::rs::lighting, 1), gpu::ok);
    std::vector<std::uint32_t> lit;
    std::vector<float> shifted;
    gpu::set_draw_observer([&](gpu::device_t& d, std::uint32_t, std::uint32_t) {
        std::uint32_t v = 7;
        (void)d.get_render_state(gpu::rs::lighting, v);
        lit.push_back(v);
        platform::math::matrix_t world;
        (void)d.get_transform(gpu::ts::world, world);
        shifted.push_back(world.m[3][0]);
    });
    EXPECT_TRUE(attack->Draw());
    delete attack->talisman;
    attack->talisman = nullptr;
    EXPECT_TRUE(attack->Draw());
    gpu::set_draw_observer({});
    EXPECT_EQ(lit, std::vector<std::uint32_t>{0});
    EXPECT_EQ(shifted, std::vector<float>{0});
    EXPECT_FLOAT_EQ(orvik::graphic::DeviceCache().world.m[3][0], 0);
    std::uint32_t after = 0;
    (void)device.get_render_state(gpu::rs::lighting, after);
    EXPECT_EQ(after, 1u);
    delete attack;
}

// The discs on the update crossing 0.01 s, even far beyond it, turned 45
// degrees apart in the variant's colours, without the depth test, their
// clocks the ball's; with D = 2 the lightning stops at 1.76 s and the ball
// ends at 2 s; the recipe starts it 0.7 D / 3 late.
TEST_F(TalismansTest, TheGalaxyBallsDiscsLightningAndEnd) {
    const float at[3] = {0, 0, 0};
    struct row_t {
        std::uint8_t variant;
        std::uint32_t second_disc;
        const char* bolt_picture;
    };
    for (const row_t& row : {row_t{0, 0xB4FFD700u, "thunder_04"}, row_t{1, 0xB46464C8u, ""}}) {
        SCOPED_TRACE(int(row.variant));
        RunClearEffects();
        auto* ball = new CGalaxyBall(2.0, at, 5, 0.6f, 0.98f, row.variant, 0);
        ASSERT_TRUE(run_to(*ball, 0));
        ASSERT_TRUE(run_to(*ball, 0.5));
        std::vector<CBillboard*> discs = made(2);
        for (CBillboard* s : made(5)) discs.push_back(s);
        ASSERT_EQ(discs.size(), 4u);
        EXPECT_EQ(picture_of(discs[0]), "circle_02");
        EXPECT_EQ(discs[1]->base.color, row.second_disc);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(discs[i]->base.rotation, i * 0.7853982f) << i;
            EXPECT_EQ(discs[i]->depth_test, 0);
            EXPECT_DOUBLE_EQ(discs[i]->time, 0.5);
            EXPECT_DOUBLE_EQ(discs[i]->duration, 2.0);
        }
        EXPECT_FLOAT_EQ(discs[1]->rotation_track.first[0], float(0.7853982 + 4 * 3.14159265358979f));
        EXPECT_TRUE(discs[1]->size_track.interpolator == efEffect::TrackLerpHold2);
        ASSERT_FALSE(registered<::CLightningVolt>().empty());
        const ::CLightningVolt& bolt = *registered<::CLightningVolt>()[0];
        EXPECT_EQ(picture_of(bolt.texture), row.bolt_picture);
        // k = (0.3 f + 0.05) z at f = 0.5 / 1.2: from 0.5 k to 2.2 k out.
        const double k = (0.29999998 * 0.5 / 1.2 + 0.05) * 5;
        EXPECT_NEAR(std::hypot(bolt.start[0], bolt.start[1], bolt.start[2]), 0.5 * k, 1e-4);
        EXPECT_NEAR(std::hypot(bolt.end[0], bolt.end[1], bolt.end[2]), 2.2 * k, 1e-4);
        ASSERT_TRUE(run_to(*ball, 1.0));
        EXPECT_EQ(made(5).size(), 3u) << "once";
        RunClearEffects();
        ball = new CGalaxyBall(2.0, at, 5, 0.6f, 0.98f, row.variant, 0);
        ASSERT_TRUE(run_to(*ball, 0));
        ASSERT_TRUE(run_to(*ball, 1.7599));
        const std::size_t before = registered<::CLightningVolt>().size();
        for (double t = 1.7601; t < 1.99; t += 0.01) ASSERT_TRUE(run_to(*ball, t));
        EXPECT_EQ(registered<::CLightningVolt>().size(), before) << "no lightning from 1.76 s";
        EXPECT_FALSE(run_to(*ball, 2.0));
        delete ball;
    }
    RunClearEffects();
    const float spot[3] = {0, 1, 0};
    EXPECT_EQ(SpawnEffectById(request_at(648, spot, 1)), nullptr);
    ASSERT_EQ(registered<CGalaxyBall>().size(), 1u);
    EXPECT_NEAR(registered<CGalaxyBall>()[0]->time, -0.4667, 1e-4);
    EXPECT_EQ(registered<CGalaxyBall>()[0]->variant, 0);
}

}  // namespace
