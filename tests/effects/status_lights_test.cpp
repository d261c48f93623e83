// The yin-yang and the flower light: the yin-yang's axis, what one step
// makes and how its three phases alternate between the layers 6 and 5; the
// flower light's pause, its end once hidden (also while paused) and the
// setters its holder uses, through the ids that hand them back.
#include <gtest/gtest.h>

#include <memory>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/status/status_lights.h"

namespace {

using effects_test::made_t;

class StatusLightsTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"yinyang", "circle_02", "ball_02"});
    }
    static constexpr float at[3] = {1, 0, 2};
    static EffectRequest request(std::int32_t id, float ax = 0, float ay = 0, float az = 0) {
        EffectRequest r;
        r.id = id;
        for (int i = 0; i < 3; ++i) r.position[i] = at[i];
        r.orientation[0] = ax;
        r.orientation[1] = ay;
        r.orientation[2] = az;
        r.scale[0] = r.scale[1] = r.scale[2] = 2;
        return r;
    }
};

TEST_F(StatusLightsTest, TheYinyangAxisIsNormalisedAndAZeroAxisFacesUp) {
    struct axis_case_t {
        float in[3];
        float out[3];
    };
    const axis_case_t cases[] = {{{0, 0, 0}, {0, 1, 0}}, {{3, 0, 4}, {0.6f, 0, 0.8f}}, {{0, -2, 0}, {0, -1, 0}}};
    for (const axis_case_t& c : cases) {
        std::unique_ptr<CEffect> made(SpawnEffectById(request(702, c.in[0], c.in[1], c.in[2])));
        auto* yinyang = dynamic_cast<efEffect::CYinyang*>(made.get());
        ASSERT_NE(yinyang, nullptr);
        EXPECT_TRUE(yinyang->flags & effect_registered) << "handed back registered";
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(yinyang->axis[i], c.out[i]) << c.in[0] << " " << c.in[1];
    }
}

// Nothing on the first update; a step of 0.1 s from 0 makes three discs
// (0.03, 0.06, 0.09), two streaks and two glows, the first of each strong
// in layer 6 and the second weak in layer 5.
TEST_F(StatusLightsTest, OneStepOfTheYinyangMakesDiscsStreaksAndGlows) {
    efEffect::CYinyang yinyang(at, request(702).orientation, 2);
    EXPECT_TRUE(run_to(yinyang, 0));
    EXPECT_TRUE(made_log().empty());
    EXPECT_TRUE(run_to(yinyang, 0.1));
    const auto log = made_log();
    EXPECT_EQ(count_sprites(log, "yinyang"), 3u);
    EXPECT_EQ(count_sprites(log, "ball_03"), 3u) << "two streaks and the strong glow";
    EXPECT_EQ(count_sprites(log, "ball_02"), 1u) << "the weak glow";
    EXPECT_EQ(count_sprites(log, "circle_04"), 0u) << "no ring before 0.7 s";
    const auto strong = made(6), weak = made(5);
    ASSERT_EQ(strong.size(), 2u);
    ASSERT_EQ(weak.size(), 2u);
    EXPECT_EQ(strong[0]->base.color, 0xF0808080u) << "the strong streak";
    EXPECT_EQ(strong[1]->base.color, 0x5A808080u) << "the strong glow";
    EXPECT_EQ(weak[0]->base.color, 0x60808080u);
    EXPECT_EQ(weak[1]->base.color, 0x3C808080u);
    for (const CBillboard* disc : made(2)) EXPECT_EQ(disc->base.color, 0x24FFFFFFu);
    EXPECT_FLOAT_EQ(made(2)[1]->base.rotation, 0.5f * 0.03f) << "the disc turns at 0.5 rad/s";
}

// The ring pairs alternate: strong in layer 6 at 0.7 s, weak in layer 5 at
// 1.4 s.
TEST_F(StatusLightsTest, TheYinyangRingPairsAlternateLayers) {
    efEffect::CYinyang yinyang(at, request(702).orientation, 2);
    (void)run_to(yinyang, 0);
    (void)run_to(yinyang, 0.72);
    EXPECT_EQ(yinyang.ring_phase, 1);
    (void)run_to(yinyang, 1.42);
    EXPECT_EQ(yinyang.ring_phase, 0);
    struct ring_t {
        std::int32_t kind;
        const char* picture;
        std::uint32_t colour;
    };
    for (const ring_t& ring : {ring_t{6, "circle_04", 0xE0808080u}, ring_t{6, "circle_11", 0xA0808080u},
                               ring_t{5, "circle_04", 0x70808080u}, ring_t{5, "circle_11", 0x50808080u}}) {
        std::size_t n = 0;
        for (const CBillboard* s : made(ring.kind))
            if (picture_of(s) == ring.picture) {
                ++n;
                EXPECT_EQ(s->base.color, ring.colour) << ring.picture << " of kind " << ring.kind;
            }
        EXPECT_EQ(n, 1u) << ring.picture << " of kind " << ring.kind;
    }
}

// Paused it makes nothing and keeps running; hidden it ends at its next
// update whether paused or not, and showing it again before that cancels
// the end. Its position and size apply to the next emission.
TEST_F(StatusLightsTest, AHiddenFlowerLightEndsAtItsNextUpdateEvenWhilePaused) {
    std::unique_ptr<CEffect> made(SpawnEffectById(request(402)));
    auto* light = dynamic_cast<efEffect::CFlowerLight*>(made.get());
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(light->flags & effect_registered);
    light->SetActive(false, 0);
    EXPECT_TRUE(run_to(*light, 1.0));
    EXPECT_TRUE(made_log().empty()) << "paused";
    light->SetVisible(0);
    light->SetVisible(1);
    EXPECT_TRUE(run_to(*light, 1.05)) << "shown again before the update";
    light->SetVisible(0);
    EXPECT_FALSE(run_to(*light, 1.1)) << "hidden while paused";

    efEffect::CFlowerLight moving(at, 2);
    const float moved[3] = {5, 1, -3};
    moving.SetPosition(moved);
    moving.SetScale(4);
    EXPECT_TRUE(run_to(moving, 0.1));
    const auto log = made_log();
    EXPECT_EQ(count_sprites(log, "circle_02"), 2u) << "a flat and an upright glow disc";
    EXPECT_EQ(count_sprites(log, "circle_11"), 0u) << "no ring before 0.9 s";
    for (const made_t& m : log)
        if (m.texture == "circle_02") {
            EXPECT_FLOAT_EQ(m.position[0], 5);
            EXPECT_FLOAT_EQ(m.size[0], 0.9f * 4);
            EXPECT_EQ(m.color, 0x28969632u);
        }
    EXPECT_EQ(count_sprites(log, "ball_03"), 1u) << "the streak";
    EXPECT_EQ(count_sprites(log, "ball_02"), 1u) << "the rising glow";
}

}  // namespace
