// The set trap, the ground fires, the splash of id 280 and the bubbles: the
// trap's marks, its fade once hidden and the blend states of its shadow;
// the fire's pre-run, what stops it and who deletes it; the wind rings the
// extra float asks for; the bubble's wobble and the burst of id 287.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/d3d_application.h"
#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/status/set_trap.h"
#include "platform/gpu.h"
#include "platform/gpu_observer.h"

namespace {

namespace gpu = platform::gpu;
using effects_test::made_t;

class SetTrapTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"circle_02", "circle_17", "s_spiderweb", "ball_02", "hit1", "bubble_00", "Bubble_add"});
        EffectUpdateMask = -1;
    }
    static constexpr float at[3] = {0, 0, 0};
    static EffectRequest request(std::int32_t id, float scale = 2, float a = 0) {
        EffectRequest r;
        r.id = id;
        for (int i = 0; i < 3; ++i) r.position[i] = at[i];
        r.scale[0] = r.scale[1] = r.scale[2] = scale;
        r.param_a = a;
        return r;
    }
    static std::unique_ptr<efEffect::CSetTrap> trap() {
        CEffect* made = SpawnEffectById(request(278));
        auto* trap = dynamic_cast<efEffect::CSetTrap*>(made);
        EXPECT_NE(trap, nullptr);
        return std::unique_ptr<efEffect::CSetTrap>(trap);
    }
};

// Three marks of its own (not in any manager) that reach their size by
// 0.3 s, two flashes for the managers a second later and three cues.
TEST_F(SetTrapTest, TheTrapKeepsThreeMarksAndFlashesAfterASecond) {
    auto t = trap();
    ASSERT_EQ(t->owned.size(), 3u);
    EXPECT_TRUE(t->flags & effect_registered);
    const char* pictures[] = {"circle_02", "s_spiderweb", "circle_17"};
    const float sizes[] = {2, 1.6f, 2.4f};
    const auto flashes = made(5);
    ASSERT_EQ(flashes.size(), 2u) << "only the flashes go to a manager";
    for (const CBillboard* f : flashes) EXPECT_DOUBLE_EQ(f->time, -1.0);
    EXPECT_TRUE(run_to(*t, 0));
    EXPECT_TRUE(run_to(*t, 0.3));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(picture_of(t->owned[i]), pictures[i]);
        EXPECT_EQ(t->owned[i]->kind, i == 0 ? 6 : 5);
        EXPECT_NEAR(t->owned[i]->size[0], sizes[i], 1e-4f) << pictures[i];
    }
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef109b", "ef075", "ef107"}));
    EXPECT_DOUBLE_EQ(cues[2].delay, 1.0);
    EXPECT_TRUE(run_to(*t, 30)) << "a trap never hidden never ends";
    EXPECT_NEAR(t->owned[2]->size[0], 2.4f, 1e-4f) << "its marks stay at their size";
}

// Hidden, it fades over 0.5 s and ends; hiding it again restarts nothing
// and showing it does not bring it back.
TEST_F(SetTrapTest, AHiddenTrapFadesOutInHalfASecond) {
    auto t = trap();
    (void)run_to(*t, 0);
    (void)run_to(*t, 1);
    t->SetVisible(1);
    EXPECT_EQ(t->fade_duration, 0);
    t->SetVisible(0);
    EXPECT_TRUE(run_to(*t, 1.25));
    EXPECT_EQ(t->owned[0]->base.color, 0x32FFFFFFu) << "half of the shadow's 100";
    EXPECT_EQ(t->owned[1]->base.color, 0x646464C8u) << "half of the marks' 200";
    EXPECT_FLOAT_EQ(t->owned[1]->base_alpha, 100 / 255.0f);
    t->SetVisible(0);
    t->SetVisible(1);
    EXPECT_TRUE(run_to(*t, 1.45));
    EXPECT_FALSE(run_to(*t, 1.5)) << "0.5 s after it was hidden";
    EXPECT_EQ(t->owned[0]->base.color, 0x00FFFFFFu);
}

// The shadow alone is drawn under ZERO / INVSRCCOLOR, and both states are
// put back; when one of them cannot be read neither is changed.
TEST_F(SetTrapTest, TheShadowIsDrawnDarkeningAndTheBlendStatesComeBack) {
    gpu::device_t& device = *shell::GetD3DDevice();
    for (const bool failing : {false, true}) {
        auto t = trap();
        (void)run_to(*t, 0);
        (void)run_to(*t, 0.5);
        ASSERT_EQ(device.set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha), gpu::ok);
        ASSERT_EQ(device.set_render_state(gpu::rs::destblend, gpu::blend::one), gpu::ok);
        if (failing)
            device.set_get_failure([](gpu::get_kind_t kind, std::uint32_t a, std::uint32_t) {
                return kind == gpu::get_kind_t::render_state && a == gpu::rs::destblend;
            });
        std::vector<std::pair<std::uint32_t, std::uint32_t>> drawn;
        gpu::set_draw_observer([&](gpu::device_t& d, std::uint32_t, std::uint32_t) {
            std::uint32_t source = 0, destination = 0;
            d.set_get_failure({});
            (void)d.get_render_state(gpu::rs::srcblend, source);
            (void)d.get_render_state(gpu::rs::destblend, destination);
            drawn.emplace_back(source, destination);
        });
        EXPECT_TRUE(t->Draw());
        gpu::set_draw_observer({});
        device.set_get_failure({});
        ASSERT_EQ(drawn.size(), 3u) << "the three marks, in order";
        if (failing)
            EXPECT_EQ(drawn[0], std::make_pair(gpu::blend::srcalpha, gpu::blend::one)) << "left alone";
        else
            EXPECT_EQ(drawn[0], std::make_pair(gpu::blend::zero, gpu::blend::invsrccolor));
        EXPECT_EQ(drawn[1], std::make_pair(gpu::blend::srcalpha, gpu::blend::one));
        EXPECT_EQ(drawn[2], std::make_pair(gpu::blend::srcalpha, gpu::blend::one));
        std::uint32_t v = 0;
        (void)device.get_render_state(gpu::rs::srcblend, v);
        EXPECT_EQ(v, gpu::blend::srcalpha);
        (void)device.get_render_state(gpu::rs::destblend, v);
        EXPECT_EQ(v, gpu::blend::one);
    }
}

// Ids 282 and 283 come back unregistered with puffs of every age from
// their pre-run; new puffs after it start at age 0.
TEST_F(SetTrapTest, AGroundFireComesBackBurningAndUnregistered) {
    struct fire_case_t {
        std::int32_t id;
        std::int32_t kind;
        double duration;
        std::size_t puffs;
    };
    for (const fire_case_t& c : {fire_case_t{282, 5, 0.6, 10}, fire_case_t{283, 2, 3.0, 50}}) {
        std::unique_ptr<CEffect> held(SpawnEffectById(request(c.id)));
        auto* fire = dynamic_cast<efEffect::CGroundFire*>(held.get());
        ASSERT_NE(fire, nullptr);
        EXPECT_FALSE(fire->flags & effect_registered);
        EXPECT_FALSE(in_table(fire));
        EXPECT_EQ(fire->user[1], 0u) << "the start age is put back";
        const auto puffs = made(c.kind);
        EXPECT_NEAR(double(puffs.size()), double(c.puffs), 1) << c.id;
        for (const CBillboard* p : puffs) {
            EXPECT_DOUBLE_EQ(p->duration, c.duration);
            EXPECT_GT(p->time, 0) << "started into its duration";
            EXPECT_LE(p->time, c.duration + 1e-6);
        }
        EXPECT_GT(puffs.front()->time, puffs.back()->time) << "the oldest first";
        fire->time = 1.0;
        EXPECT_TRUE(fire->Update(0.07));
        const auto after = made(c.kind);
        ASSERT_EQ(after.size(), puffs.size() + 1);
        EXPECT_DOUBLE_EQ(after.back()->time, 0);
        RunClearEffects();
        effects_test::reset_pass_state();
    }
}

// Only a colour with a zero alpha byte or a visibility of 0 stops the fire;
// another colour leaves its puffs as they were.
TEST_F(SetTrapTest, WhatStopsAGroundFire) {
    struct stop_case_t {
        bool colour;
        std::uint32_t value;
        bool stops;
    };
    for (const stop_case_t& c : {stop_case_t{true, 0x00FFFFFFu, true}, stop_case_t{true, 0x01000000u, false},
                                 stop_case_t{false, 1, false}, stop_case_t{false, 0, true}}) {
        std::unique_ptr<CEffect> fire(SpawnEffectById(request(282)));
        if (c.colour)
            fire->SetColor(c.value);
        else
            fire->SetVisible(std::int32_t(c.value));
        fire->time += 0.1;
        EXPECT_EQ(fire->Update(0.1), !c.stops) << c.colour << " " << c.value;
        EXPECT_EQ(static_cast<efEffect::CGroundFire*>(fire.get())->colour, 0xA0C85032u);
    }
}

// A deferred spawn nobody holds deletes the fire it gets back (the
// sanitizers see it freed once) and enters nothing into the table.
TEST_F(SetTrapTest, ADeferredSpawnDeletesTheFire) {
    for (const std::int32_t id : {282, 283}) {
        DeferredEffectSpawn{request(id), 0}();
        EXPECT_TRUE(registered<efEffect::CGroundFire>().empty()) << id;
        EXPECT_FALSE(made(id == 282 ? 5 : 2).empty()) << "its puffs live on";
    }
}

// The extra float asks for trunc(e / 0.1) wind rings 0.1 s apart (none
// below 0.1); the twenty droplets and the cue come whatever it is.
TEST_F(SetTrapTest, TheSplashMakesAWindRingPerTenthOfItsExtraFloat) {
    struct splash_t {
        float extra;
        std::size_t rings;
    };
    for (const splash_t& c : {splash_t{0.35f, 3}, splash_t{0.05f, 0}, splash_t{-1, 0}, splash_t{1e9f, 256}}) {
        cues.clear();
        EXPECT_EQ(SpawnEffectById(request(280, 2, c.extra)), nullptr);
        std::vector<double> starts;
        for (const CBillboard* s : made(5))
            if (picture_of(s) == "wind_00") starts.push_back(s->time);
        ASSERT_EQ(starts.size(), c.rings) << c.extra;
        for (std::size_t i = 0; i < std::min<std::size_t>(starts.size(), 3); ++i)
            EXPECT_NEAR(starts[i], -0.1 * double(i), 1e-12);
        EXPECT_EQ(count_sprites(made_log(), "ball_03"), 20u);
        EXPECT_EQ(cue_names(), std::vector<std::string>{"ef600"});
        RunClearEffects();
        effects_test::reset_pass_state();
    }
}

TEST_F(SetTrapTest, TheWobbleRunsFromTheBaseToItsEndSwayingAlongB) {
    const float base[3] = {1, 2, 3}, end[3] = {1, 10, 3}, sway[3] = {2, 0, 0};
    struct wobble_t {
        double t;
        float x, y;
    };
    const double pi = std::acos(-1.0);
    for (const wobble_t& c : {wobble_t{0, 1, 2}, wobble_t{1, 1 + 2 * float(std::sin(3 * pi)), 10},
                              wobble_t{0.5, 1 + 2 * 0.6f * float(std::sin(1.5 * pi)), 6}}) {
        float out[3];
        EXPECT_TRUE(efEffect::TrackWobble3(out, base, c.t, 1, EaseLinear, end, sway));
        EXPECT_NEAR(out[0], c.x, 1e-5f) << c.t;
        EXPECT_NEAR(out[1], c.y, 1e-5f) << c.t;
        EXPECT_FLOAT_EQ(out[2], 3);
    }
}

// The bubble swells from a fifth of its size, plays its four frames once
// and holds the last; id 287 flashes, sparks, rings and throws twenty
// bubbles.
TEST_F(SetTrapTest, BubblesRiseAndBurst) {
    EXPECT_EQ(SpawnEffectById(request(284)), nullptr);
    const auto bubbles = made(5);
    ASSERT_EQ(bubbles.size(), 1u);
    const auto* bubble = dynamic_cast<const CBBSprite*>(bubbles[0]);
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(picture_of(bubble), "bubble_00");
    EXPECT_EQ(bubble->anim.mode, 2);
    EXPECT_EQ(bubble->anim.count, 4);
    EXPECT_NEAR(bubble->base.size[0] * 5, bubble->size_track.first[0], 1e-5f);
    EXPECT_GE(std::fabs(bubble->position_track.second[0]), 0.6f * 2) << "a sway of 0.6 to 1 scale to one side";
    EXPECT_FLOAT_EQ(bubble->position_track.first[1], at[1] + 8);
    RunClearEffects();
    effects_test::reset_pass_state();

    EXPECT_EQ(SpawnEffectById(request(287)), nullptr);
    const auto log = made_log();
    EXPECT_EQ(count_sprites(log, "Bubble_add"), 20u);
    EXPECT_EQ(count_sprites(log, "ball_02"), 2u);
    EXPECT_EQ(count_sprites(log, "hit1"), 1u);
    EXPECT_EQ(count_sprites(log, "ball_03"), 8u);
    EXPECT_EQ(count_sprites(log, "circle_11"), 2u);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"sb002", "sb005"}));
}

}  // namespace
