// The failed item, blindness, downers, web, poison spiral and ring stacks:
// their curves and swirl, the blind's bursts per update, the downer's 60
// streaks and its moving centre, the spiral's plane and the rows' colours.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/status/blind_downer.h"
#include "olib/graphics_services.h"

namespace {

using effects_test::made_t;

// Runs the status effects either by building a class and stepping its clock, or by sending an id
// through the dispatcher, and then reads back the sprites made, the cues asked for and the effects
// left in the table. Random placement is checked by the bounds it must keep, while counts, delays
// and colours are checked exactly or to a small tolerance. Tests that go through several ids clear
// the table after each one, because the lists of sprites and registered effects would otherwise
// still hold those of the id before.
class BlindDownerTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "s_spiderweb", "circle_17"});
    }
    static constexpr float at[3] = {1, 0, 2};
    static EffectRequest request(std::int32_t id, float scale = 3) {
        EffectRequest r;
        r.id = id;
        for (int i = 0; i < 3; ++i) r.position[i] = at[i];
        r.scale[0] = r.scale[1] = r.scale[2] = scale;
        return r;
    }
};

TEST(BlindDownerCurvesTest, CurvesHoldRiseAndPulseWhereTheyShould) {
    struct case_t {
        ease_curve_t curve;
        double u;
        float value;
    };
    // Each row is a curve, a point and the value there. The two late rises are sampled half way
    // up: (0.825 - 0.65) / 0.35 = 0.5 and (0.65 - 0.3) / 0.7 = 0.5.
    for (const case_t& c : {case_t{efEffect::EaseHoldFall, 0.1, 1}, case_t{efEffect::EaseHoldFall, 0.4, 0.5f},
                            case_t{efEffect::EaseHoldFall, 0.7, 0}, case_t{efEffect::EaseLateRise65, 0.6, 0},
                            case_t{efEffect::EaseLateRise65, 0.825, 0.5f}, case_t{efEffect::EaseLateRise65, 1, 1},
                            case_t{efEffect::EaseLateRise30, 0.2, 0}, case_t{efEffect::EaseLateRise30, 0.65, 0.5f},
                            case_t{efEffect::EaseDoublePulse, 0.1, 0}, case_t{efEffect::EaseDoublePulse, 0.4, 1},
                            case_t{efEffect::EaseDoublePulse, 0.5999, 0}, case_t{efEffect::EaseDoublePulse, 0.7, 0.7071f},
                            case_t{efEffect::EaseDoublePulse, 0.9, 1}}) {
        SCOPED_TRACE(c.u);
        EXPECT_NEAR(c.curve(c.u), c.value, 2e-3);
    }
    // Out at radius 2 at angle pi / 2 + a quarter turn, then on the axis.
    const float base[3] = {1, 2, 3}, swirl[3] = {2, 0, 1.5707963f};
    float out[3];
    // At u = 0 the curve is 1, so the whole radius of 2 applies and x = 1 + 2 = 3, with y and z
    // left at the base.
    EXPECT_TRUE(efEffect::TrackSwirl3(out, base, 0, 1, efEffect::EaseHoldFall, swirl, nullptr));
    EXPECT_NEAR(out[0], 3, 1e-5);
    EXPECT_NEAR(out[1], 2, 1e-5);
    EXPECT_NEAR(out[2], 3, 1e-5);
    (void)efEffect::TrackSwirl3(out, base, 0.8, 1, efEffect::EaseHoldFall, swirl, nullptr);
    // By 0.8 the curve has fallen to 0, which shrinks the radius to nothing and puts the point
    // back on the base.
    EXPECT_FLOAT_EQ(out[0], 1);
    EXPECT_FLOAT_EQ(out[2], 3);
}

TEST_F(BlindDownerTest, TheBlindBurstsOnItsFirstUpdateAndOncePerUpdateAtMostTenTimes) {
    efEffect::CBatBlind blind(at, 2, 0xA0C86432u);
    EXPECT_TRUE(run_to(blind, 0)) << "first update, dt = 0";
    EXPECT_EQ(blind.bursts, 1);
    EXPECT_TRUE(run_to(blind, 0.05));
    EXPECT_EQ(blind.bursts, 1) << "no multiple of 0.1 s passed";
    EXPECT_TRUE(run_to(blind, 0.55));
    EXPECT_EQ(blind.bursts, 2) << "five multiples passed, one burst";
    // The stops run from 0.65 to 1.25, each half way between two multiples of 0.1, so every step
    // passes exactly one and rounding cannot change the count.
    for (int i = 3; i < 10; ++i) EXPECT_TRUE(run_to(blind, 0.55 + 0.1 * (i - 2)));
    EXPECT_EQ(blind.bursts, 9);
    EXPECT_FALSE(run_to(blind, 5.0)) << "the tenth ends it";
    EXPECT_EQ(blind.bursts, 10);
}

TEST_F(BlindDownerTest, TheDownerMakesSixtyStreaksAndStopsInTheMiddleOfALongUpdate) {
    auto* downer = new efEffect::CDowner(at, 3, 4, 0xC8969632u);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef064", "ef098"}));
    // Thirty streaks in 0.45 s is one per 0.015 s; the extra 0.001 s keeps rounding from holding
    // back the thirtieth.
    EXPECT_TRUE(run_to(*downer, 0.451));
    ASSERT_EQ(made(2).size(), 30u);
    // Far beyond the radius of 4, so a streak around one centre cannot pass for one around the
    // other.
    const float moved[3] = {50, 0, 50};
    downer->SetPosition(moved);
    EXPECT_FALSE(run_to(*downer, 10.0)) << "a long update stops with the sixtieth";
    EXPECT_EQ(downer->streaks, 60);
    const auto streaks = made(2);
    ASSERT_EQ(streaks.size(), 60u);
    for (std::size_t i = 0; i < streaks.size(); ++i) {
        auto* streak = dynamic_cast<CPrimitive*>(streaks[i]);
        ASSERT_NE(streak, nullptr);
        EXPECT_EQ(picture_of(streak), "ball_02");
        EXPECT_EQ(streak->face_camera, 1);
        EXPECT_EQ(streak->depth_test, 1);
        // Started 3 to 3.5 A above the centre and within the radius of it;
        // the later ones around the new centre.
        const float* c = i < 30 ? at : moved;
        // The lowest start is 3 times the scale of 3, so 9 above whichever centre was set when the
        // streak was made.
        EXPECT_GE(streak->base.position[1], c[1] + 9 - 1e-4f);
        EXPECT_LE(std::hypot(streak->base.position[0] - c[0], streak->base.position[2] - c[2]), 4.001f);
        EXPECT_LT(streak->axis[1], -0.5f) << "it lies along its fall";
    }
    // An update that returns false does not free the effect: its count is still read above, and
    // the test owns it until here.
    delete downer;
}

TEST_F(BlindDownerTest, TheFailedItemPuffsForOnePointTwoSeconds) {
    efEffect::CBatFailItem item(at, 1, 0.8f, 0xA0B4B4B4u);
    EXPECT_TRUE(run_to(item, 0.005));
    EXPECT_TRUE(cues.empty());
    EXPECT_TRUE(run_to(item, 0.61));
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef072", "ef103", "ef098"}));
    // 0.61 / 0.02 = 30.5, so thirty trios are due, with half a step of margin on either side.
    EXPECT_EQ(made(2).size(), 30u * 3) << "a smoke trio per 0.02 s";
    EXPECT_TRUE(run_to(item, 1.19));
    EXPECT_FALSE(run_to(item, 1.2));
    EXPECT_EQ(cues.size(), 3u);
}

TEST_F(BlindDownerTest, TheWebOpensFiveTimesWithItsCues) {
    EXPECT_EQ(SpawnEffectById(request(93, 2)), nullptr);
    const auto log = made_log();
    ASSERT_EQ(count_sprites(log, "s_spiderweb"), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        // A negative clock is a wait: the webs start at 0, 0.07, 0.14, 0.21 and 0.28 s. The loop
        // reads the first five log entries, so the webs must be made before any other sprite.
        EXPECT_NEAR(log[i].time, -0.07 * double(i), 1e-9);
        EXPECT_EQ(log[i].size[0], 0);
        // The final size is drawn around 1.5 times the scale of 2, from 2.4 to 3.6.
        EXPECT_GE(log[i].size_target[0], 0.8f * 3 - 1e-4f);
        EXPECT_LE(log[i].size_target[0], 1.2f * 3 + 1e-4f);
        EXPECT_EQ(log[i].depth_test, 0);
    }
    ASSERT_EQ(cue_names(), (std::vector<std::string>{"ef044", "ef044", "ef044", "ef048"}));
    // 0.28 = 4 * 0.07, so the third cue sounds as the fifth web starts.
    EXPECT_NEAR(cues[2].delay, 0.28, 1e-9);
}

TEST_F(BlindDownerTest, TheRingsOfTheSwirlRestOnTheAxisWhollyVisibleBeforeShrinking) {
    efEffect::SpawnCircle388(at, 2);
    const auto rings = made(5);
    ASSERT_EQ(rings.size(), 3u);
    for (std::size_t i = 0; i < rings.size(); ++i) {
        CBillboard& ring = *rings[i];
        ring.time = 0;
        (void)ring.Update(0);
        EXPECT_NEAR(std::hypot(ring.position[0] - at[0], ring.position[2] - at[2]), 4, 1e-4) << "2 s out";
        // At 0.62 of its 2 s life the ring has finished its swirl but has not reached 0.65, where
        // the shrinking begins.
        ring.time = 0.62 * 2;
        (void)ring.Update(0);
        EXPECT_NEAR(ring.position[0], at[0], 1e-5);
        EXPECT_NEAR(ring.position[2], at[2], 1e-5);
        EXPECT_FLOAT_EQ(ring.position[1], at[1] + 0.5f * float(i));
        EXPECT_FLOAT_EQ(ring.size[0], 2);
        EXPECT_EQ(ring.color >> 24, 0xFFu);
        ring.time = 0.9 * 2;
        (void)ring.Update(0);
        // 0.25 / 0.35 = 71 % of the shrinking is done by now; a straight fall leaves about 0.57 of
        // the full size 2.
        EXPECT_LT(ring.size[0], 1) << "shrinking over the last 35 %";
    }
}

TEST_F(BlindDownerTest, ThePoisonSpiralWindsInThePlaneFacingTheCamera) {
    struct case_t {
        std::int32_t id;
        float reach;  // L over s
    };
    for (const case_t& c : {case_t{94, 4}, case_t{397, 6}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(SpawnEffectById(request(c.id, 3)), nullptr);
        const auto dark = made(2);
        // At least, not exactly, 400: id 397 also makes six late flashes on layer 2, after the
        // puffs of the spiral.
        ASSERT_GE(dark.size(), 400u);
        const auto view = orvik::graphic::DeviceCache().camera.camera_direction;
        for (std::size_t i = 0; i < 400; ++i) {
            // Offsets of the puffs from P (each drifts from its own start).
            const float* q = dark[i]->base.position;
            const float o[3] = {q[0] - at[0], q[1] - at[1], q[2] - at[2]};
            // A zero dot product with the camera direction means the offset lies in the plane
            // facing the camera.
            EXPECT_NEAR(o[0] * view.x + o[1] * view.y + o[2] * view.z, 0, 1e-3) << i;
        }
        EXPECT_NEAR(std::hypot(dark[0]->base.position[0] - at[0], dark[0]->base.position[1] - at[1],
                               dark[0]->base.position[2] - at[2]),
                    c.reach * 3, 1e-3)
            << "the spiral starts L out";
        // The 400 puffs share 200 start steps, two to a step, so the last waits 199 / 200 of the
        // winding time: 0.8955 s for id 94.
        EXPECT_NEAR(dark[399]->time, -(c.id == 94 ? 0.9 : 1.3) * 199 / 200, 1e-6);
        EXPECT_EQ(cue_names().front(), "ef077c");
        cues.clear();
        RunClearEffects();
    }
}

TEST_F(BlindDownerTest, TheDownerRowsTakeTheirColours) {
    struct case_t {
        std::int32_t id;
        std::uint32_t colour;
    };
    for (const case_t& c : {case_t{38, 0xC8969632u}, case_t{357, 0xC8643296u}, case_t{358, 0xC832C832u},
                            case_t{359, 0xC83232C8u}, case_t{39, 0xC8C83232u}, case_t{355, 0xC8C83232u},
                            case_t{40, 0xC8C86432u}, case_t{356, 0xC8C86432u}, case_t{391, 0xC86464C8u}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(SpawnEffectById(request(c.id, 2)), nullptr);
        const auto downers = registered<efEffect::CDowner>();
        ASSERT_EQ(downers.size(), 1u);
        EXPECT_EQ(downers[0]->color, c.colour);
        // The row passes on 1.5 times the request's scale of 2 as the radius.
        EXPECT_FLOAT_EQ(downers[0]->radius, 3);
        EXPECT_EQ(count_sprites(made_log(), "cross_01"), c.id == 391 ? 40u : 0u);
        RunClearEffects();
    }
}

}  // namespace
