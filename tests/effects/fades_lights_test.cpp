// Fades and effect lights: the screen fade's envelope and its fill on a
// real device, the field fade's end, the light's levels and reach over its
// fade-in, hold and fade-out, the device light slots the lights take, and
// an auto light whose light has gone first.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

#include "effect_engine_fixture.h"
#include "app/d3d_application.h"
#include "effects/blocks/fades_lights.h"
#include "effects/engine/effect.h"
#include "olib/device_fixture.h"
#include "olib/effect_services.h"
#include "olib/graphics_services.h"
#include "platform/gpu.h"

namespace {

namespace gpu = platform::gpu;
using efEffect::CAutoLight;
using efEffect::CLight;
using efEffect::CScreenFade;

using effects_test::reset_pass_state;

constexpr float origin[3] = {0, 0, 0};
constexpr float white[4] = {1, 1, 1, 1};

class FadesLightsTest : public effects_test::effect_device_test_t {
protected:

    // One frame as the 3D layer runs it: the lights, then the update.
    static void frame(double dt) {
        ApplyEffectLights();
        UpdateEffects(dt);
    }
    bool enabled(std::uint32_t index) {
        bool on = false;
        return !gpu::failed(device->get_light_enable(index, on)) && on;
    }
    // The slots the living lights hold, in list order.
    static std::vector<std::int32_t> held_slots() {
        std::vector<std::int32_t> slots;
        for (const CLight* light : efEffect::LivingEffectLights()) slots.push_back(light->slot.index);
        return slots;
    }
};

// --- the screen fade ---

TEST_F(FadesLightsTest, ScreenFadeAlphaRisesHoldsFromHalfToOneSecondAndFallsToZero) {
    CScreenFade fade(0xFF3060C0u, 1.5, 0.333, 0.666);
    EXPECT_EQ(fade.kind, 8);
    EXPECT_EQ(fade.index, -1) << "the maker registers it";
    EXPECT_EQ(fade.peak_alpha, 0xFFu);
    struct case_t {
        double time;
        std::uint32_t alpha;
    } cases[] = {
        {0.0, 0},      {0.25, 127},   // rising: 0.1667 / 0.333 of the peak, truncated
        {0.499, 254},  {0.5, 255},    {0.75, 255}, {0.99, 255},
        {1.25, 127},   // falling: (1 - 0.8333) / (1 - 0.666)
        {1.5, 0},
    };
    for (const case_t& c : cases) {
        fade.time = c.time;
        EXPECT_EQ(fade.FillColor(), c.alpha << 24 | 0x3060C0u) << "at " << c.time;
    }
    // A fade whose peak is below opaque scales that peak.
    CScreenFade half(0x80FFFFFFu, 1.0, 0.5, 0.5);
    half.time = 0.25;
    EXPECT_EQ(half.FillColor() >> 24, 64u);
    // A zero duration or a release at the very end never yield garbage.
    CScreenFade empty(0xFF000000u, 0.0, 0.333, 0.666);
    EXPECT_EQ(empty.FillColor() >> 24, 0u);
    CScreenFade no_release(0xFF000000u, 1.0, 0.5, 1.0);
    no_release.time = 1.0;
    EXPECT_EQ(no_release.FillColor() >> 24, 0u);
}

TEST_F(FadesLightsTest, ScreenFadeLivesItsDurationAndFillsTheTargetInItsLayer) {
    // The fill goes through the device owner; lend it this test's device.
    ASSERT_TRUE(shell::D3DApplication::CreateD3D(false));
    shell::GetD3DApplication()->device.reset(device.get());
    struct give_back_t {
        ~give_back_t() {
            (void)shell::GetD3DApplication()->device.release();
            shell::D3DApplication::Release();
        }
    } give_back;

    // Blending on, as the 3D frame sets it for its last layer, whose stage 0
    // alpha is the texture's: the untextured fill would read as opaque.
    device->set_render_state(gpu::rs::alphablendenable, 1);
    device->set_texture_stage_state(0, gpu::tss::alphaop, gpu::top::selectarg1);
    device->set_texture_stage_state(0, gpu::tss::alphaarg1, gpu::ta::texture);
    const std::uint32_t states[] = {gpu::rs::srcblend, gpu::rs::destblend, gpu::rs::zenable, gpu::rs::zwriteenable};
    const std::uint32_t before[] = {gpu::blend::one, gpu::blend::zero, 1, 1};
    for (int i = 0; i < 4; ++i) device->set_render_state(states[i], before[i]);
    device->set_texture_stage_state(0, gpu::tss::colorop, gpu::top::selectarg1);

    CScreenFade* fade = efEffect::MakeScreenFade(0xFFFFFFFFu, 1.5, 0.333, 0.666);
    ASSERT_NE(fade->index, -1);
    // The grey behind the fill at each time: black under no fill, white
    // under the peak, half way on the way up and down.
    struct case_t {
        double step;
        std::uint32_t grey;
    } cases[] = {{0.0, 0x00}, {0.25, 0x7F}, {0.25, 0xFF}, {0.5, 0xFF}, {0.25, 0x7F}};
    for (const case_t& c : cases) {
        UpdateEffects(c.step);
        ASSERT_EQ(device->begin_scene(), gpu::ok);
        ASSERT_EQ(device->clear(0, nullptr, gpu::clear::target | gpu::clear::zbuffer, 0xFF000000u, 1.0f, 0), gpu::ok);
        DrawEffectLayer(8, all_effect_groups);
        ASSERT_EQ(device->end_scene(), gpu::ok);
        const std::uint32_t p = pixel(width / 2, height / 2);
        EXPECT_NEAR(double(p & 0xFF), double(c.grey), 1.0) << "at " << fade->time;
        EXPECT_EQ(pixel(0, 0), p) << "the whole target";
        EXPECT_EQ(pixel(width - 1, height - 1), p);
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(render_state(states[i]), before[i]);
    EXPECT_EQ(stage_state(0, gpu::tss::colorop), gpu::top::selectarg1);
    EXPECT_EQ(stage_state(0, gpu::tss::alphaop), gpu::top::selectarg1);

    // Its update at 1.5 s ends it.
    UpdateEffects(0.25);
    EXPECT_TRUE(Effects().entries.size() == Effects().free_indices.size()) << "the fade is gone";
}

// --- the field fade ---

TEST_F(FadesLightsTest, FieldFadeEndsAfterItsDelayAndDurationAndZeroMakesNothing) {
    struct case_t {
        double duration, delay, time;
        bool alive;
    } cases[] = {
        {1.0, 0.0, 0.0, true},  {1.0, 0.0, 0.99, true}, {1.0, 0.0, 1.0, false},
        {1.0, 0.5, 0.4, true},  {1.0, 0.5, 1.49, true}, {1.0, 0.5, 1.5, false},
        {0.0, 0.5, 0.4, true},  {0.0, 0.5, 0.5, false},  // no duration: ends as the delay ends
    };
    for (const case_t& c : cases) {
        efEffect::CFieldFade fade(c.duration, 0.0f, c.delay);
        fade.time = c.time;
        EXPECT_EQ(fade.Update(0), c.alive) << c.duration << " " << c.delay << " at " << c.time;
    }

    EXPECT_EQ(efEffect::MakeFieldFade(0.0, 1.0f, 0.0), nullptr);
    EXPECT_TRUE(Effects().entries.empty()) << "nothing was made";
    efEffect::CFieldFade* fade = efEffect::MakeFieldFade(1.0, 0.0f, 0.0);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->kind, effect_kind_logic);
    EXPECT_NE(fade->index, -1);
    EXPECT_EQ(fade->start_level, 1.0f);
    EXPECT_EQ(fade->end_level, 0.0f);
}

// --- the light's levels ---

TEST_F(FadesLightsTest, LightFadesInHoldsAndFadesOutFromItsAutoLight) {
    const float at[3] = {1, 2, 3}, colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    CAutoLight* automatic = efEffect::MakeLight(at, colour, 2.0f, 0.5, 0.5, 0.5);
    CLight* light = automatic->light();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(automatic->kind, effect_kind_logic);
    EXPECT_LT(light->index, automatic->index) << "the light is registered first";
    EXPECT_EQ(automatic->trigger_time, 1.0);
    EXPECT_EQ(light->light.type, gpu::light_type::point);
    EXPECT_EQ(light->light.diffuse.g, 0.5f);
    EXPECT_EQ(light->light.ambient.b, 0.25f);
    EXPECT_EQ(light->light.specular.r, 1.0f);
    EXPECT_EQ(light->light.position.z, 3.0f);
    EXPECT_EQ(light->light.falloff, 1.0f);
    EXPECT_EQ(light->light.attenuation0, FLT_MAX) << "dark until it updates";
    EXPECT_EQ(efEffect::LivingEffectLights().size(), 1u);

    // level; 0 means dark (range 0, attenuation at the float maximum).
    const float levels[] = {0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f};
    for (std::size_t i = 0; i < std::size(levels); ++i) {
        UpdateEffects(i == 0 ? 0.0 : 0.25);
        SCOPED_TRACE(testing::Message() << "step " << i);
        ASSERT_EQ(efEffect::LivingEffectLights().size(), 1u);
        EXPECT_FLOAT_EQ(light->level, levels[i]);
        const float f = levels[i] * 2.0f;
        if (f == 0) {
            EXPECT_EQ(light->light.range, 0.0f);
            EXPECT_EQ(light->light.attenuation1, FLT_MAX);
            EXPECT_EQ(light->light.attenuation2, FLT_MAX);
        } else {
            EXPECT_EQ(light->light.attenuation0, 1.0f);
            EXPECT_FLOAT_EQ(light->light.range, f * 9.869605f);
            EXPECT_FLOAT_EQ(light->light.attenuation1, 6.2831855f / (f * f));
            EXPECT_FLOAT_EQ(light->light.attenuation2, light->light.attenuation1);
        }
    }
    // The auto light ended at its trigger (1.0 s); the fall ended at 0.5 s
    // and the next update ends the light.
    UpdateEffects(0.25);
    EXPECT_TRUE(efEffect::LivingEffectLights().empty());
    EXPECT_EQ(Effects().entries.size(), Effects().free_indices.size());
}

TEST_F(FadesLightsTest, LightEdgeCasesOfItsFades) {
    // Fade-in 0: never lights; its auto light puts the clock at the whole
    // fall, so it ends at its next update.
    CLight* dark = efEffect::MakeLight(origin, white, 1.0f, 0.0, 0.5, 0.5)->light();
    UpdateEffects(0);
    for (int i = 0; i < 2; ++i) {
        UpdateEffects(0.25);
        EXPECT_EQ(dark->level, 0.0f);
        EXPECT_EQ(dark->light.attenuation0, FLT_MAX);
    }
    EXPECT_EQ(dark->time, 0.5) << "the trigger set the clock to the fall";
    UpdateEffects(0.25);
    EXPECT_TRUE(efEffect::LivingEffectLights().empty());

    // The fall starts from the level reached.
    {
        CLight part(origin, white, 1.0f);
        part.StartFadeIn(1.0);
        part.time = 0.25;
        ASSERT_TRUE(part.Update(0));
        ASSERT_EQ(part.level, 0.25f);
        part.StartFadeOut(1.0);
        EXPECT_EQ(part.time, 0.75);
        ASSERT_TRUE(part.Update(0));
        EXPECT_EQ(part.level, 0.25f) << "no jump";
    }

    // Hold 0: the fall starts at the end of the fade-in.
    CLight* brief = efEffect::MakeLight(origin, white, 1.0f, 0.5, 0.0, 0.5)->light();
    UpdateEffects(0);
    UpdateEffects(0.25);
    UpdateEffects(0.25);
    EXPECT_EQ(brief->fading_out, 1);
    UpdateEffects(0.25);
    EXPECT_EQ(brief->level, 0.5f);

    // A fall of 0 s ends the light at its next update (it would otherwise
    // read as "no fall yet" and stay lit until the scene ends).
    RunClearEffects();
    CLight* cut = efEffect::MakeLight(origin, white, 1.0f, 0.25, 0.25, 0.0)->light();
    UpdateEffects(0);
    UpdateEffects(0.25);
    UpdateEffects(0.25);
    EXPECT_EQ(cut->fading_out, 1);
    ASSERT_EQ(efEffect::LivingEffectLights().size(), 1u);
    UpdateEffects(0.25);
    EXPECT_TRUE(efEffect::LivingEffectLights().empty());
}

// --- device light slots ---

TEST_F(FadesLightsTest, LightsTakeFreeSlotsFromOneAndNeverSetOrDisabledIsFree) {
    const float at[3] = {4, 5, 6};
    CLight* first = efEffect::MakeLight(at, white, 1.0f, 0.5, 1.0, 0.5)->light();
    frame(0);
    frame(0);
    EXPECT_EQ(held_slots(), std::vector<std::int32_t>{1}) << "light 1 was never set: free; 0 is never taken";
    bool on = false;
    EXPECT_EQ(device->get_light_enable(0, on), gpu::invalid_call) << "slot 0 untouched";
    gpu::light_t seen;
    ASSERT_EQ(device->get_light(1, seen), gpu::ok);
    EXPECT_EQ(seen.position.x, 4.0f);
    EXPECT_EQ(seen.position.z, 6.0f);
    EXPECT_TRUE(enabled(1));

    // An enabled light is taken, a disabled one free; the held slot follows
    // the light's values each frame.
    device->light_enable(2, true);
    gpu::light_t other;
    other.type = gpu::light_type::directional;
    device->set_light(3, other);
    device->light_enable(3, false);
    efEffect::MakeLight(origin, white, 1.0f, 0.5, 1.0, 0.5);
    frame(0.25);
    EXPECT_EQ(held_slots(), (std::vector<std::int32_t>{1, 3}));
    frame(0);
    ASSERT_EQ(device->get_light(1, seen), gpu::ok);
    EXPECT_FLOAT_EQ(seen.range, first->light.range);
    EXPECT_GT(seen.range, 0.0f);

    // Without a device nothing is placed.
    efEffect::MakeLight(origin, white, 1.0f, 0.5, 1.0, 0.5);
    orvik::graphic::SetDevice(nullptr);
    ApplyEffectLights();
    orvik::graphic::SetDevice(device.get());
    EXPECT_EQ(held_slots(), (std::vector<std::int32_t>{1, 3, -1}));
    ApplyEffectLights();
    EXPECT_EQ(held_slots(), (std::vector<std::int32_t>{1, 3, 4}));

    // A light that goes switches its device light off.
    delete first;
    EXPECT_FALSE(enabled(1));
    EXPECT_EQ(held_slots(), (std::vector<std::int32_t>{3, 4}));
}

TEST_F(FadesLightsTest, ExtraLightsWaitAndTakeTheSlotAnEndingLightFreesTheNextFrame) {
    const std::uint32_t slots = device->caps().max_active_lights;
    ASSERT_GE(slots, 2u);
    // The first ends early; the others stay.
    efEffect::MakeLight(origin, white, 1.0f, 0.25, 0.25, 0.25);
    for (std::uint32_t i = 1; i < slots; ++i) efEffect::MakeLight(origin, white, 1.0f, 0.25, 10.0, 0.25);
    frame(0);
    std::vector<std::int32_t> expected;
    for (std::uint32_t i = 1; i < slots; ++i) expected.push_back(std::int32_t(i));
    expected.push_back(-1);
    EXPECT_EQ(held_slots(), expected) << "one light more than slots 1 up: the last is skipped";

    // The first light's fall runs from 0.5 to 0.75 s and the update after
    // ends it; its slot goes to the waiting light in the next frame.
    for (int i = 0; i < 3; ++i) frame(0.25);
    EXPECT_EQ(held_slots(), expected);
    frame(0.25);  // the first light ends in this update
    ASSERT_EQ(efEffect::LivingEffectLights().size(), std::size_t(slots - 1));
    EXPECT_FALSE(enabled(1));
    EXPECT_EQ(held_slots().back(), -1);
    frame(0);
    EXPECT_EQ(held_slots().back(), 1);
    EXPECT_TRUE(enabled(1));
}

TEST_F(FadesLightsTest, ALightThatCannotBeSetLetsGoOfItsSlotSwitchedOff) {
    // A negative reach gives a negative range, which the device refuses.
    CLight* bad = efEffect::MakeLight(origin, white, 1.0f, 0.5, 1.0, 0.5)->light();
    frame(0);
    frame(0.25);
    ASSERT_EQ(held_slots(), std::vector<std::int32_t>{1});
    bad->radius = -1.0f;
    frame(0.25);  // the light turns bad in this update
    frame(0);
    EXPECT_EQ(bad->slot.index, -1);
    EXPECT_FALSE(enabled(1)) << "its old values no longer shine";
    // A good light can take the slot.
    efEffect::MakeLight(origin, white, 1.0f, 0.5, 1.0, 0.5);
    frame(0);
    EXPECT_EQ(held_slots(), (std::vector<std::int32_t>{-1, 1}));
}

// --- auto lights whose light went first ---

TEST_F(FadesLightsTest, AnAutoLightNeverTouchesALightThatHasGone) {
    // An owner deletes the light during the hold: the auto light ends at its
    // trigger without touching it.
    CAutoLight* automatic = efEffect::MakeLight(origin, white, 1.0f, 0.25, 0.25, 0.25);
    frame(0);
    delete automatic->light();
    EXPECT_EQ(automatic->light(), nullptr);
    EXPECT_FALSE(enabled(1));
    frame(0.25);
    frame(0.25);
    EXPECT_EQ(Effects().entries.size(), Effects().free_indices.size()) << "the auto light ended at its trigger";

    // ClearEffects in either order: the light first (the usual placing),
    // then with the auto light placed ahead of its light.
    for (bool auto_first : {false, true}) {
        SCOPED_TRACE(auto_first ? "auto light first" : "light first");
        RunClearEffects();
        if (auto_first) {
            // Two freed slots, reused last freed first: the light gets 1,
            // its auto light 0.
            auto* a = efEffect::MakeScreenFade(0, 1, 0.5, 0.5);
            auto* b = efEffect::MakeScreenFade(0, 1, 0.5, 0.5);
            delete a;
            delete b;
        }
        CAutoLight* pair = efEffect::MakeLight(origin, white, 1.0f, 0.25, 0.25, 0.25);
        EXPECT_EQ(pair->index < pair->light()->index, auto_first);
        frame(0);
        RunClearEffects();
        EXPECT_TRUE(efEffect::LivingEffectLights().empty());
        EXPECT_FALSE(enabled(1));
    }

    // The auto light going first leaves the light lit at its level; the
    // light then goes without reaching back.
    CAutoLight* early = efEffect::MakeLight(origin, white, 1.0f, 0.25, 0.25, 0.25);
    CLight* kept = early->light();
    frame(0);
    frame(0.25);
    delete early;
    frame(1.0);
    EXPECT_EQ(kept->level, 1.0f);
    EXPECT_EQ(kept->fading_out, 0);
    delete kept;
    EXPECT_TRUE(efEffect::LivingEffectLights().empty());
}

}  // namespace
