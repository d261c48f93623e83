// The script process's draw on a real device: the 2D pass's states, and the
// periodic capture that stops when its layer is gone.
#include <gtest/gtest.h>

#include "adv/scenario_joins.h"
#include "adv/script_process.h"
#include "app/shell_fixture.h"
#include "platform/gpu.h"

namespace {

namespace gpu = platform::gpu;

// Gives the shell fixture an open device, so that the process's draw can be judged by the states
// read back from it.
class ScriptProcessDrawTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        open_device();
    }
    // Deleting a process takes it off ProcessStack, which is what ends the loop. The script state
    // is global and is put back as well, and the device closes last.
    void TearDown() override {
        while (!ProcessStack().empty()) delete ProcessStack().back();
        adv::ScriptRuntime() = adv::script_runtime_t{};
        adv::ResetScenarioJoins();
        close_device();
        ShellTest::TearDown();
    }
    // Asks the device itself. A failed query fails the test and yields 0, which for some states is
    // also a valid value.
    static std::uint32_t render_state(std::uint32_t state) {
        std::uint32_t value = 0;
        EXPECT_FALSE(gpu::failed(shell::GetD3DDevice()->get_render_state(state, value)));
        return value;
    }
    static std::uint32_t sampler_state(std::uint32_t state) {
        std::uint32_t value = 0;
        EXPECT_FALSE(gpu::failed(shell::GetD3DDevice()->get_sampler_state(0, state, value)));
        return value;
    }
};

TEST_F(ScriptProcessDrawTest, TheTwoDimensionalPassSetsItsStates) {
    auto* device = shell::GetD3DDevice();
    ASSERT_NE(device, nullptr);
    // The opposite of what the pass wants.
    (void)device->set_sampler_state(0, gpu::samp::addressu, gpu::taddress::wrap);
    (void)device->set_sampler_state(0, gpu::samp::minfilter, gpu::texf::linear);
    (void)device->set_render_state(gpu::rs::alphatestenable, 1);
    (void)device->set_render_state(gpu::rs::zwriteenable, 1);
    (void)device->set_render_state(gpu::rs::zfunc, gpu::cmp::always);
    (void)device->set_render_state(gpu::rs::srcblend, gpu::blend::one);
    // The constructor puts the process on the stack, so TearDown deletes it.
    auto& process = *new adv::CScriptProcess(0);
    EXPECT_EQ(process.Draw(), 1);
    EXPECT_EQ(sampler_state(gpu::samp::addressu), gpu::taddress::clamp);
    EXPECT_EQ(sampler_state(gpu::samp::addressv), gpu::taddress::clamp);
    EXPECT_EQ(sampler_state(gpu::samp::minfilter), gpu::texf::point);
    EXPECT_EQ(sampler_state(gpu::samp::magfilter), gpu::texf::point);
    EXPECT_EQ(render_state(gpu::rs::alphatestenable), 0u);
    EXPECT_EQ(render_state(gpu::rs::alphablendenable), 1u);
    EXPECT_EQ(render_state(gpu::rs::zwriteenable), 0u);
    EXPECT_EQ(render_state(gpu::rs::zfunc), gpu::cmp::lessequal);
    EXPECT_EQ(render_state(gpu::rs::srcblend), gpu::blend::srcalpha);
    EXPECT_EQ(render_state(gpu::rs::destblend), gpu::blend::invsrcalpha);
    // The pass has to leave the back buffer as target 0. The pointers are compared, so it must be
    // the same surface and not one like it.
    std::shared_ptr<gpu::surface_t> target, back_buffer;
    ASSERT_FALSE(gpu::failed(device->get_render_target(0, target)));
    ASSERT_FALSE(gpu::failed(device->get_back_buffer(0, back_buffer)));
    EXPECT_EQ(target, back_buffer);
}

TEST_F(ScriptProcessDrawTest, APeriodicCaptureStopsWhenItsLayerIsGone) {
    auto& process = *new adv::CScriptProcess(0);
    auto& r = adv::ScriptRuntime();
    // No layer of this name is in the scene. At 0.5 the clock is still short of the interval of
    // 2.0, so the missing layer ends the capture before one falls due; an interval of 0 means that
    // none is running.
    r.capture_interval = 2.0;
    r.capture_layer = u"gone";
    process.Update(0.5);
    EXPECT_DOUBLE_EQ(r.capture_clock, 0.5);
    process.Draw();
    EXPECT_EQ(r.capture_interval, 0.0);
}

}  // namespace
