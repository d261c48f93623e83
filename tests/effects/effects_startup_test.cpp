// The program's start-up installs the effect engine: a 3D layer of the
// running program updates and draws the registered effects through the
// engine core's entry points, and clears them when it goes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/demo_program_fixture.h"
#include "app/startup.h"
#include "effects/engine/effect.h"
#include "graphics/program_start.h"
#include "olib/effect_services.h"
#include "olib/graphics_services.h"
#include "olib/layer_3d.h"
#include "olib/shell_services.h"
#include "platform/gpu.h"
#include "program/program_services.h"

namespace {

using EffectsStartupTest = DemoProgramTest;
namespace gpu = platform::gpu;

// A kind-0 effect that notes what the passes did with it.
struct noted_t {
    std::vector<double> steps;
    int draws = 0;
    std::uint32_t alpha_ref_in_draw = 0;
    bool deleted = false;
};

class noting_effect_t final : public CEffect {
public:
    explicit noting_effect_t(noted_t& noted) : CEffect(0, effect_group_ordinary, 1, 0, register_reuse_slot), noted_(noted) {}
    ~noting_effect_t() override { noted_.deleted = true; }
    bool Update(double dt) override {
        noted_.steps.push_back(dt);
        return true;
    }
    bool Draw() override {
        ++noted_.draws;
        if (gpu::device_t* d = orvik::graphic::Device()) d->get_render_state(gpu::rs::alpharef, noted_.alpha_ref_in_draw);
        return true;
    }

private:
    noted_t& noted_;
};

// At the first input poll of the frame tick with a device the start-up is
// done: a 3D layer of the test's own runs two advances and one draw, then goes.
struct layer_probe_t final : null_input_service_t {
    bool looked = false;
    bool installed = false;
    noted_t noted;
    bool cleared = false;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked || !orvik::graphic::Device()) return;
        looked = true;
        installed = EffectService.installed();
        using implement_t = orvik::core::has_3d_t::implement_t;
        auto layer = orvik::pre_shared::make_shared<implement_t>(0);
        new noting_effect_t(noted);
        orvik::inputter::state_t state;
        state.elapsed = state.input_elapsed = 0.25;
        layer->advance(state);
        layer->advance(state);
        layer->draw([] {}, [](orvik::core::has_3d_t::LAYER) {});
        layer.reset();
        cleared = Effects().entries.empty();
    }
};

}  // namespace

TEST_F(EffectsStartupTest, TheThreeDLayerUpdatesDrawsAndClearsAnEffect) {
    graphics::RunProgramStartup();
    program::InstallProgramServices();
    const auto probe = std::make_shared<layer_probe_t>();
    InputService.install(probe);
    shell::shell_options_t options;
    options.frames = 4;
    EXPECT_EQ(shell::ShellMain(options), 0);
    ASSERT_TRUE(probe->looked);
    EXPECT_TRUE(probe->installed);

    // The first update of an effect gets dt 0, the next the step.
    EXPECT_EQ(probe->noted.steps, (std::vector<double>{0.0, 0.25}));
    // Without a field the scene draws layer 0 after passes 0 and 2.
    EXPECT_EQ(probe->noted.draws, 2);
    EXPECT_EQ(probe->noted.alpha_ref_in_draw, 8u) << "drawn with layer 0's states";
    EXPECT_TRUE(probe->noted.deleted) << "the layer clears the effects when it goes";
    EXPECT_TRUE(probe->cleared);

    const std::string log = log_utf8();
    EXPECT_EQ(log.find("Service not installed: effects,"), std::string::npos) << "no call reached the null service";
    EXPECT_EQ(log.find("Service not installed: effect lights"), std::string::npos) << "the lights are joined";
    const std::size_t listed = log.find("Services not installed:");
    ASSERT_NE(listed, std::string::npos);
    EXPECT_EQ(log.substr(listed, log.find('\n', listed) - listed).find("effects"), std::string::npos);
}
