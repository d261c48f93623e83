// Thrown spears: the rise, hold and dash path, the trail a frame behind the
// head, the launch bursts and cues at the dash, the blasts, the draw's
// states, the recipes' volleys and the charge-up.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/sprites.h"
#include "effects/skills/fire.h"
#include "effects/status/fire_spear.h"
#include "olib/graphics_services.h"
#include "platform/gpu.h"

namespace {

using efEffect::CFireSpear;

class FireSpearTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"spear_p", "spear_n", "spear_f", "sword_n", "effect01", "effect06", "hit2", "ball_05"});
    }
    static constexpr float a[3] = {0, 0, 0};
    static constexpr float b[3] = {0, 4, 0};
    static constexpr float c[3] = {0, 4, 8};
    // Rise 0.5, hold 0.5, dash 0.5 s: r1 = 1/3, r2 = 2/3, D = 1.5.
    static CFireSpear* spear(float blast, std::int32_t launches, double trail_start) {
        return new CFireSpear(u"spear_n", a, b, c, 2, blast, launches, 0.5, 0.5, 0.5, trail_start);
    }
    static std::size_t sprites(const std::string& texture) { return count_sprites(made_log(), texture); }
    static bool finite(const float* v) {
        return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
    }
};

// The head follows A -> B over the rise, stays at B, darts to C, and the
// effect ends on the update reaching its duration; the sprite lies along
// the dash, width 0.1443 of its length, in its own picture.
TEST_F(FireSpearTest, TheSpearRisesHoldsAndDashes) {
    CFireSpear* s = spear(0, 0, -1);
    ASSERT_NE(s->spear, nullptr);
    EXPECT_EQ(picture_of(s->spear), "spear_n");
    EXPECT_FLOAT_EQ(s->spear->base.size[1], 2);
    EXPECT_FLOAT_EQ(s->spear->base.size[0], 2 * CFireSpear::width_ratio);
    EXPECT_FLOAT_EQ(s->spear->axis[2], 1);
    EXPECT_EQ(s->spear->face_camera, 1);
    EXPECT_EQ(s->kind, 2);
    struct row_t {
        double t;
        float y, z;
    };
    for (const row_t row : {row_t{0.25, 2, 0}, row_t{0.75, 4, 0}, row_t{1.25, 4, 4}}) {
        SCOPED_TRACE(row.t);
        EXPECT_TRUE(run_to(*s, row.t));
        EXPECT_NEAR(s->spear->position[1], row.y, 1e-4);
        EXPECT_NEAR(s->spear->position[2], row.z, 1e-4);
    }
    EXPECT_FALSE(run_to(*s, 1.5));
    EXPECT_NEAR(s->spear->position[2], 8, 1e-4);
    delete s;
}

// An update from t - dt to t lays the puffs of the trail times in (t - 2
// dt, t - dt], each at the path point of its own time and already as old
// as t - tau; the interval is 0.15 s before the dash and 0.025 s from it.
TEST_F(FireSpearTest, TheTrailLagsOneFrameBehindTheHead) {
    CFireSpear* s = spear(0, 0, 0.1);
    EXPECT_TRUE(run_to(*s, 0.05));
    EXPECT_TRUE(cues.empty());
    EXPECT_TRUE(run_to(*s, 0.17));  // (-0.07, 0.05] holds 0: one trail time, tau = 0.05
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef063", "ef064"}));
    EXPECT_EQ(made(5).size(), 8u);
    // (0.10, 0.17] holds 0.15: one trail time, tau = 0.17; the head's own
    // step (0.17, 0.24] holds none.
    EXPECT_TRUE(run_to(*s, 0.24));
    auto puffs = made(5);
    ASSERT_EQ(puffs.size(), 16u);
    float q[3];
    s->PathPoint(float(0.17 / 1.5), q);
    for (int i = 0; i < 8; ++i) {
        const CBillboard* puff = puffs[8 + i];
        EXPECT_NEAR(puff->base.position[1], q[1], 1e-5);
        EXPECT_NEAR(puff->base.position[2], q[2] + 0.25f * float(i), 1e-5) << "along the dash";
        EXPECT_NEAR(puff->time, 0.07, 1e-9);
        EXPECT_EQ(puff->depth_test, 1);
    }
    EXPECT_EQ(cues.size(), 2u) << "the trail cues once";
    delete s;
    // One step from 0.9025 over the dash start (1.0) to 1.0225: u is past
    // r2, so (0.7825, 0.9025] counts with 0.025 s, 5 trail times, 40 puffs
    // (the head's own step would hold 4, the hold interval 1), and the
    // launch burst goes off.
    RunClearEffects();
    CFireSpear* t = spear(0, 1, 0);
    t->time = 0.9025;
    EXPECT_TRUE(run_to(*t, 1.0225));
    EXPECT_EQ(sprites("smoke_00"), 40u);
    EXPECT_EQ(sprites("circle_04"), 1u);
    delete t;
}

// The dash start fires a flash disc and five wind rings per launch burst,
// 0.1 s apart, in the burning or cold colour; "ef044" only with bursts,
// "ef037" always; nothing again on the next update.
TEST_F(FireSpearTest, TheDashStartFiresTheLaunchBurstsAndCues) {
    struct row_t {
        std::int32_t launches;
        double trail_start;
        std::uint32_t colour;
        std::vector<std::string> cues;
    };
    for (const row_t& row : {row_t{3, -1, 0x786464C8u, {"ef044", "ef037"}}, row_t{0, -1, 0, {"ef037"}},
                             row_t{1, 5, 0x78C85032u, {"ef044", "ef037"}}}) {
        SCOPED_TRACE(row.launches);
        RunClearEffects();
        cues.clear();
        CFireSpear* s = spear(0, row.launches, row.trail_start);
        EXPECT_TRUE(run_to(*s, 0.9));
        EXPECT_TRUE(run_to(*s, 1.05));
        EXPECT_TRUE(run_to(*s, 1.1));
        EXPECT_EQ(cue_names(), row.cues);
        const auto rings = made(5);
        ASSERT_EQ(rings.size(), 6u * std::size_t(row.launches));
        for (int i = 0; i < row.launches; ++i) {
            EXPECT_EQ(picture_of(rings[6 * i]), "circle_04");
            EXPECT_EQ(rings[6 * i]->depth_test, 0);
            EXPECT_NEAR(rings[6 * i]->time, -0.1 * i, 1e-9);
            for (int m = 1; m < 6; ++m) {
                EXPECT_EQ(picture_of(rings[6 * i + m]), "wind_00");
                EXPECT_EQ(rings[6 * i + m]->base.color, row.colour);
                EXPECT_NEAR(rings[6 * i + m]->time, -(0.1 * i + 0.05 * (m - 1) / 5.0), 1e-6);
                EXPECT_NEAR(rings[6 * i + m]->base.position[2], 0.2 * (m - 1), 1e-5);
            }
        }
        delete s;
    }
}

// On its last update a cold spear with a blast size ends in the red hit
// burst and "sb020", a burning one in a fire and its glow with four cues,
// one without a blast size silently.
TEST_F(FireSpearTest, TheEndBlastFollowsTheBlastSizeAndTheFire) {
    struct row_t {
        float blast;
        double trail_start;
        std::vector<std::string> cues;
        std::size_t fires;
    };
    for (const row_t& row : {row_t{2, -1, {"sb020"}, 0}, row_t{0, -1, {}, 0},
                             row_t{6, 100, {"ef063", "ef064", "ef704", "ef703"}, 1}}) {
        SCOPED_TRACE(row.blast);
        RunClearEffects();
        CFireSpear* s = spear(row.blast, 0, row.trail_start);
        EXPECT_TRUE(run_to(*s, 1.4));
        cues.clear();
        EXPECT_FALSE(run_to(*s, 1.6));
        EXPECT_EQ(cue_names(), row.cues);
        const auto fires = registered<efEffect::CFire>();
        ASSERT_EQ(fires.size(), row.fires);
        if (row.fires) {
            EXPECT_FLOAT_EQ(fires[0]->smoke_size, 3);
            EXPECT_FLOAT_EQ(fires[0]->throw_radius, 9);
            EXPECT_EQ(sprites("circle_11"), 1u);
        }
        if (row.blast > 0 && row.fires == 0) EXPECT_GT(made_log().size(), 0u) << "the hit burst";
        if (row.blast == 0) EXPECT_EQ(made_log().size(), 0u);
        delete s;
    }
}

// A target straight above the user has no horizontal direction: the single
// spears and the fan fall back to +z and every point stays finite.
TEST_F(FireSpearTest, ATargetStraightAboveFallsBackToAFixedHeading) {
    const float p[3] = {1, 0, 2};
    for (std::int32_t id : {436, 439, 448, 449}) {
        SCOPED_TRACE(id);
        RunClearEffects();
        EffectRequest r = request_at(id, p, 1);
        r.target[0] = 1;
        r.target[1] = 9;
        r.target[2] = 2;
        (void)SpawnEffectById(r);
        const auto spears = registered<CFireSpear>();
        ASSERT_EQ(spears.size(), id == 439 ? 9u : 1u);
        for (const CFireSpear* s : spears) {
            EXPECT_TRUE(finite(s->hold));
            EXPECT_TRUE(finite(s->dash_direction));
        }
        if (id != 439) EXPECT_NEAR(spears[0]->hold[2], 2 - 5.75f, 1e-5);
    }
}

// The volleys: 438 thirty from 13 above P onto a disc, even spears with a
// blast and a burst, odd swords with neither, 0.01 s apart; 440 sixty onto
// T; 439 nine burning spears whose trails all begin 1.6 s after the
// recipe; 448 and 449 one quick cold spear or sword.
TEST_F(FireSpearTest, TheRecipesThrowTheirVolleys) {
    const float p[3] = {0, 1, 0};
    struct row_t {
        std::int32_t id;
        std::size_t count;
        double dash_time;
        std::vector<std::string> cues;
    };
    for (const row_t& row :
         {row_t{438, 30, 0.2, {"ef075", "ef109b", "ef060", "ef061", "ef803"}},
          row_t{440, 60, 0.25, {"ef075", "ef109b", "ef060", "ef061", "ef803", "sb022", "ef060", "ef061", "ef803", "sb022"}},
          row_t{439, 9, 0.25, {"ef075", "ef109b"}}, row_t{448, 1, 0.25, {}}, row_t{449, 1, 0.25, {}}}) {
        SCOPED_TRACE(row.id);
        RunClearEffects();
        cues.clear();
        EffectRequest r = request_at(row.id, p, 3);
        r.target[2] = 10;
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const auto spears = registered<CFireSpear>();
        ASSERT_EQ(spears.size(), row.count);
        EXPECT_EQ(cue_names(), row.cues);
        for (std::size_t i = 0; i < spears.size(); ++i) {
            const CFireSpear* s = spears[i];
            EXPECT_NEAR(s->duration * (1 - s->dash_start), row.dash_time, 1e-6);
            const bool even = i % 2 == 0;
            if (row.id == 438 || row.id == 440) {
                EXPECT_EQ(picture_of(s->spear), even ? "spear_n" : "sword_n");
                EXPECT_EQ(s->blast_size, even ? 3.0f : 0.0f);
                EXPECT_EQ(s->launch_count, even ? 1 : 0);
                EXPECT_NEAR(s->time, -0.01 * double(i), 1e-9);
                EXPECT_FALSE(s->burning);
                const float* ground = row.id == 438 ? p : r.target;
                EXPECT_FLOAT_EQ(s->end[1], ground[1]);
                const float reach = std::hypot(s->end[0] - ground[0], s->end[2] - ground[2]);
                EXPECT_LE(reach, 14.0f);
            }
            if (row.id == 438) {
                EXPECT_FLOAT_EQ(s->start[1], 14);
                EXPECT_FLOAT_EQ(s->hold[1], 14);
            }
            if (row.id == 439) {
                EXPECT_EQ(picture_of(s->spear), "spear_f");
                EXPECT_TRUE(s->burning);
                EXPECT_NEAR(s->trail_start - s->time, 1.6, 1e-9);
                EXPECT_EQ(s->blast_size, 3.0f);
            }
            if (row.id >= 448) {
                EXPECT_EQ(picture_of(s->spear), row.id == 448 ? "spear_n" : "sword_n");
                EXPECT_FLOAT_EQ(s->size, 3);
                EXPECT_NEAR(s->hold[2], -5.75f, 1e-5);
                EXPECT_GE(s->hold[1], 1 + 4.5f);
                EXPECT_LT(s->hold[1], 1 + 6.5f);
            }
        }
    }
}

// The charge-up: two ray bursts at P raised by h, five flash discs, three
// shock rings, two bands and ten gusts at P, and its five cues.
TEST_F(FireSpearTest, TheChargeUpMakesItsRaysDiscsRingsAndGusts) {
    const float p[3] = {0, 1, 0};
    EffectRequest r = request_at(444, p, 2);
    r.param_a = 3;
    EXPECT_EQ(SpawnEffectById(r), nullptr);
    const auto rays = registered<efEffect::CConcentrate>();
    ASSERT_EQ(rays.size(), 2u);
    EXPECT_FLOAT_EQ(rays[0]->position[1], 4);
    EXPECT_FLOAT_EQ(rays[0]->length, 12);
    const auto log = made_log();
    EXPECT_EQ(count_sprites(log, "circle_11"), 3u);
    EXPECT_EQ(count_sprites(log, "circle_04"), 2u);
    EXPECT_EQ(count_sprites(log, "wind_00"), 10u);
    std::size_t bands = 0, rings = 0;
    for (const effects_test::made_t& m : log) {
        if (!m.model) continue;
        if (m.texture == "effect01") {
            ++bands;
            EXPECT_FLOAT_EQ(m.position[1], 1);
            EXPECT_FLOAT_EQ(m.size_target[0], 2.4f);
        }
        if (m.texture == "effect06") {
            ++rings;
            EXPECT_NEAR(m.position[1], 4.1f, 1e-5);
        }
    }
    EXPECT_EQ(bands, 2u);
    EXPECT_EQ(rings, 3u);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef044", "ef061", "ef703", "ef908", "ef933"}));
}

// Every id of the unit run to its end in a few long steps leaves no spear
// behind: each ends by itself.
TEST_F(FireSpearTest, EverySpearEndsByItself) {
    const float p[3] = {0, 0, 0};
    for (std::int32_t id : {436, 438, 439, 440, 444, 448, 449}) {
        EffectRequest r = request_at(id, p, 1);
        r.target[2] = 10;
        (void)SpawnEffectById(r);
    }
    for (int i = 0; i < 16; ++i) step(0.25);
    EXPECT_TRUE(registered<CFireSpear>().empty());
}

class FireSpearDrawTest : public effects_test::effect_device_test_t {};

// The spear draws unlit with the identity world in the device and in the
// shell's copy, and the lighting comes back as it was.
TEST_F(FireSpearDrawTest, TheSpearDrawsUnlitAtTheIdentityWorld) {
    namespace gpu = platform::gpu;
    const float a[3] = {0, 0, 0}, b[3] = {0, 2, 0}, c[3] = {0, 2, 5};
    CFireSpear s(u"spear_n", a, b, c, 2, 0, 0, 0.5, 0.5, 0.5, -1);
    ASSERT_EQ(s.Update(0), true);
    ASSERT_FALSE(gpu::failed(device->set_render_state(gpu::rs::lighting, 1)));
    (void)orvik::graphic::SetWorldTransform(platform::math::translation(3, 4, 5));
    EXPECT_TRUE(s.Draw());
    std::uint32_t lighting = 0;
    ASSERT_FALSE(gpu::failed(device->get_render_state(gpu::rs::lighting, lighting)));
    EXPECT_EQ(lighting, 1u);
    const platform::math::matrix_t identity = platform::math::matrix_t::identity();
    EXPECT_EQ(orvik::graphic::DeviceCache().world.m[3][0], identity.m[3][0]);
    platform::math::matrix_t world;
    ASSERT_FALSE(gpu::failed(device->get_transform(gpu::ts::world, world)));
    EXPECT_EQ(world.m[3][1], 0.0f);
    EXPECT_EQ(world.m[0][0], 1.0f);
}

}  // namespace
