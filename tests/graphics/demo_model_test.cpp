// The sample game's figure, read from its packed data after the program's
// start-up list: loaded, animated and skinned through the services the
// start-up installs, and gone with the device owner's release.
#include <gtest/gtest.h>

#include <filesystem>

#include "files/pak_archive.h"
#include "graphics/d3d_object.h"
#include "graphics/development_view.h"
#include "graphics/graphics_fixture.h"
#include "graphics/model.h"
#include "graphics/program_start.h"
#include "platform/text.h"

using namespace graphics;

namespace {

class DemoModelTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        mount_demo_archive(home_);
    }
    void TearDown() override {
        ClearArchives();
        GraphicsTest::TearDown();
    }
};

}  // namespace

TEST_F(DemoModelTest, TheFigureWalksAndTheDeviceReleaseEndsIt) {
    RunProgramStartup();
    auto* model = new CModel();
    ASSERT_EQ(model->Attach(u"mesh\\figure.x", 0, nullptr, false), platform::gpu::ok);
    D3DObject* figure = model->object;
    ASSERT_NE(figure, nullptr);
    ASSERT_TRUE(figure->controller);
    EXPECT_EQ(figure->FindAnimationSet("WALK"), 0);
    ASSERT_EQ(figure->SetAnimation(0, 0.0), platform::gpu::ok);
    D3DObjFrame* arm = FindFrameByName(figure->root_frame, "Arm");
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm->name, "L_ARM");

    // A quarter of the walk turns the arm; its skinning goes through the
    // pool while the update's nesting is raised.
    ++SkinningNestingCounter();
    EXPECT_EQ(model->UpdateFrames(0.25, 0), platform::gpu::ok);
    --SkinningNestingCounter();
    FlushPendingSkinUpdates();
    EXPECT_NEAR(arm->combined.m[0][1], 0.3826834f, 1e-4f) << "sin 22.5 degrees";
    // Drawn before the view's camera, unlit, the strip covers the middle of
    // the screen.
    platform::gpu::device_t& d = device();
    ASSERT_EQ(d.begin_scene(), platform::gpu::ok);
    clear(0xFF000000u);
    SetViewCamera({0, 1, -4}, {0, 1, 0}, 0.1f, 100.0f);
    (void)d.set_render_state(platform::gpu::rs::lighting, 0);
    (void)d.set_render_state(platform::gpu::rs::cullmode, platform::gpu::cull::none);
    const std::uint32_t before = pixel(640, 360);
    EXPECT_EQ(figure->Render(), platform::gpu::ok);
    EXPECT_EQ(before, 0xFF000000u);
    EXPECT_NE(pixel(640, 360), 0xFF000000u);
    EXPECT_EQ(pixel(100, 360), 0xFF000000u) << "nothing beside it";
    (void)d.end_scene();

    // The device owner's release reaches every object and container.
    EXPECT_GT(LiveMeshContainerCount(), 0u);
    close_device();
    EXPECT_EQ(LiveD3DObjectCount(), 0u);
    EXPECT_EQ(LiveMeshContainerCount(), 0u);
    EXPECT_EQ(model->object, nullptr) << "the model is left detached";
    model->Release();
    open_device();
}
