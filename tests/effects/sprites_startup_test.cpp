// Through the program's start-up, a sprite named by its effect picture gets
// the sample game's picture, is advanced by the 3D layer's frame and drawn
// by its sprite manager on the program's device.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "app/d3d_application.h"
#include "app/demo_program_fixture.h"
#include "app/startup.h"
#include "effects/engine/effect.h"
#include "effects/engine/sprites.h"
#include "effects/engine/vertex_mgr.h"
#include "graphics/d3d_texture.h"
#include "graphics/program_start.h"
#include "olib/effect_services.h"
#include "olib/graphics_services.h"
#include "olib/layer_3d.h"
#include "olib/shell_services.h"
#include "platform/gpu.h"
#include "program/program_services.h"

namespace {

using SpritesStartupTest = DemoProgramTest;
namespace gpu = platform::gpu;

// The back buffer's pixel as an ARGB word; 0 when it cannot be read.
std::uint32_t back_buffer_pixel(std::uint32_t x, std::uint32_t y) {
    gpu::device_t* device = shell::GetD3DDevice();
    std::shared_ptr<gpu::surface_t> back;
    if (!device || gpu::failed(device->get_back_buffer(0, back))) return 0;
    gpu::locked_rect_t l;
    if (gpu::failed(back->lock_rect(l, nullptr, gpu::lock::readonly))) return 0;
    std::uint32_t v = 0;
    std::memcpy(&v, static_cast<const std::uint8_t*>(l.bits) + std::size_t(y) * l.pitch + x * 4, 4);
    back->unlock_rect();
    return v;
}

// A sprite that notes its clock at each update.
class noting_plane_t final : public C2DPlane {
public:
    noting_plane_t(const SpriteInit& init, std::vector<double>& times) : C2DPlane(init, 10.0, 0), times_(times) {
        depth_test = 0;
    }
    bool Update(double dt) override {
        times_.push_back(time);
        return C2DPlane::Update(dt);
    }

private:
    std::vector<double>& times_;
};

// At the first input poll with a device the start-up is done: a 3D layer
// of the test's own advances and draws a white ball sprite in layer 0.
struct sprite_probe_t final : null_input_service_t {
    bool looked = false;
    bool textured = false;
    std::int32_t picture_width = 0;
    std::vector<double> times;
    std::uint64_t draws = 0;
    std::uint32_t centre = 0, corner = 0;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked || !orvik::graphic::Device()) return;
        looked = true;
        const float position[3] = {64, 64, 0.5f}, size[2] = {32, 32}, rect[4] = {0, 0, 1, 1};
        SpriteInit init;
        SpriteInit::Make(init, position, size, 0xFFFFFFFFu, rect, 0);
        auto* sprite = new noting_plane_t(init, times);
        if (CVertexMgr::AddSpriteWithTexture(u"ball_03", sprite) != sprite) return;
        textured = sprite->texture != nullptr;
        if (textured) picture_width = sprite->texture->image_width;

        using implement_t = orvik::core::has_3d_t::implement_t;
        auto layer = orvik::pre_shared::make_shared<implement_t>(0);
        orvik::inputter::state_t state;
        state.elapsed = state.input_elapsed = 0.25;
        layer->advance(state);
        layer->advance(state);
        const std::uint64_t before = SpriteDrawCount();
        layer->draw([] {}, [](orvik::core::has_3d_t::LAYER) {});
        draws = SpriteDrawCount() - before;
        centre = back_buffer_pixel(64, 64);
        corner = back_buffer_pixel(200, 200);
        layer.reset();
    }
};

}  // namespace

TEST_F(SpritesStartupTest, AnEffectPictureSpriteIsAdvancedAndDrawnByTheThreeDLayer) {
    graphics::RunProgramStartup();
    program::InstallProgramServices();
    const auto probe = std::make_shared<sprite_probe_t>();
    InputService.install(probe);
    shell::shell_options_t options;
    options.frames = 4;
    EXPECT_EQ(shell::ShellMain(options), 0);
    ASSERT_TRUE(probe->looked);

    EXPECT_TRUE(probe->textured) << "\"ball_03\" found in the sample game's effect pictures";
    EXPECT_EQ(probe->picture_width, 64);
    // The manager's first update gives its sprites dt 0; the next the step.
    EXPECT_EQ(probe->times, (std::vector<double>{0.0, 0.25}));
    // Without a field the scene draws layer 0 after passes 0 and 2: one
    // indexed draw each.
    EXPECT_EQ(probe->draws, 2u);
    EXPECT_NE(probe->centre & 0x00FFFFFFu, probe->corner & 0x00FFFFFFu) << "the ball shows over the cleared target";
    EXPECT_TRUE(Effects().entries.empty()) << "the layer cleared the manager and its sprite when it went";
    EXPECT_EQ(SpriteManagers()[0], nullptr);
}
