// Through the program's start-up, an effect light reaches the device in a
// 3D layer's frame: the engine core's ApplyEffectLights is joined to the
// effect engine, which places the light in a device slot from 1 up.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "app/demo_program_fixture.h"
#include "app/startup.h"
#include "effects/blocks/fades_lights.h"
#include "effects/engine/effect.h"
#include "graphics/program_start.h"
#include "olib/effect_services.h"
#include "olib/graphics_services.h"
#include "olib/layer_3d.h"
#include "olib/shell_services.h"
#include "platform/gpu.h"
#include "program/program_services.h"

namespace {

using EffectLightsStartupTest = DemoProgramTest;
namespace gpu = platform::gpu;

// What the device held for the light while the layer's frame drew.
struct seen_t {
    bool looked = false;
    std::int32_t slot = -1;
    bool enabled = false;
    gpu::light_t light;
    float level = 0;
    bool gone_after = false;
    bool switched_off_after = false;
};

// At the first input poll with a device the start-up is done: a 3D layer
// of the test's own advances twice with a light made by the maker, draws
// once and goes.
struct layer_probe_t final : null_input_service_t {
    seen_t seen;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (seen.looked || !orvik::graphic::Device()) return;
        seen.looked = true;
        using implement_t = orvik::core::has_3d_t::implement_t;
        auto layer = orvik::pre_shared::make_shared<implement_t>(0);
        const float at[3] = {1.5f, 2.0f, -3.0f}, colour[4] = {1.0f, 0.8f, 0.6f, 1.0f};
        efEffect::CLight* light = efEffect::MakeLight(at, colour, 4.0f, 0.5, 1.0, 0.5)->light();
        orvik::inputter::state_t state;
        state.elapsed = state.input_elapsed = 0.25;
        layer->advance(state);
        layer->advance(state);
        layer->draw([] {}, [this, light](orvik::core::has_3d_t::LAYER) {
            if (seen.slot >= 0) return;
            gpu::device_t* device = orvik::graphic::Device();
            seen.slot = light->slot.index;
            seen.level = light->level;
            if (seen.slot < 0) return;
            (void)device->get_light_enable(std::uint32_t(seen.slot), seen.enabled);
            (void)device->get_light(std::uint32_t(seen.slot), seen.light);
        });
        const std::int32_t slot = seen.slot;
        layer.reset();
        seen.gone_after = efEffect::LivingEffectLights().empty();
        bool on = true;
        gpu::device_t* device = orvik::graphic::Device();
        seen.switched_off_after =
            slot >= 0 && !gpu::failed(device->get_light_enable(std::uint32_t(slot), on)) && !on;
    }
};

}  // namespace

TEST_F(EffectLightsStartupTest, AnEffectLightReachesTheDeviceInTheThreeDLayersFrame) {
    graphics::RunProgramStartup();
    program::InstallProgramServices();
    const auto probe = std::make_shared<layer_probe_t>();
    InputService.install(probe);
    shell::shell_options_t options;
    options.frames = 4;
    EXPECT_EQ(shell::ShellMain(options), 0);
    const seen_t& seen = probe->seen;
    ASSERT_TRUE(seen.looked);

    EXPECT_GE(seen.slot, 1) << "slot 0 is never taken";
    EXPECT_TRUE(seen.enabled);
    EXPECT_EQ(seen.light.type, gpu::light_type::point);
    EXPECT_EQ(seen.light.position.x, 1.5f);
    EXPECT_EQ(seen.light.position.y, 2.0f);
    EXPECT_EQ(seen.light.position.z, -3.0f);
    EXPECT_EQ(seen.light.diffuse.g, 0.8f);
    // Half way up its fade-in after the second step: half its reach.
    EXPECT_EQ(seen.level, 0.5f);
    EXPECT_FLOAT_EQ(seen.light.range, 2.0f * 9.869605f);
    EXPECT_TRUE(seen.gone_after) << "the layer clears its effects when it goes";
    EXPECT_TRUE(seen.switched_off_after);

    const std::string log = log_utf8();
    EXPECT_EQ(log.find("Service not installed: effect lights"), std::string::npos) << "the lights are joined";
    EXPECT_EQ(log.find("Service not installed: effects,"), std::string::npos);
}
