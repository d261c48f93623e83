/*
 * Checks the on-screen frame rate text from its font height and wording to the pixels it leaves in
 * the back buffer. The fixture brings up the text services and GDI+ before a test and takes them
 * down in reverse order. The drawing test draws one frame with the overlay off and one with it on,
 * reading the back buffer after each. The overlay switch is shared state, so the test turns it off
 * again at the end.
 */
#include <gtest/gtest.h>

#include "graphics/d3d_font.h"
#include "graphics/frame_overlay.h"
#include "graphics/graphics_fixture.h"

namespace gpu = platform::gpu;

namespace {

class OverlayTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        graphics::InstallTextServices();
        graphics::GDIPLUS::Initialize();
    }
    void TearDown() override {
        // Fonts go before GDI+ is shut down.
        orvik::graphic::FontService->release_all();
        graphics::GDIPLUS::Finalize();
        GraphicsTest::TearDown();
    }
};

}  // namespace

TEST(OverlayFont, HeightFollowsTheScreenWidth) {
    // The expected heights agree with 13 * sqrt(width / 1280), cut to a whole number and never
    // below 13: 2560 gives 18.38, so 18, and 5120 gives 26.
    EXPECT_EQ(graphics::OverlayFontHeight(1280), 13);
    EXPECT_EQ(graphics::OverlayFontHeight(2560), 18);
    EXPECT_EQ(graphics::OverlayFontHeight(640), 13);
    EXPECT_EQ(graphics::OverlayFontHeight(5120), 26);
}

TEST_F(OverlayTest, DrawsGreenTextInTheLetterboxCornerOnlyWhileOn) {
    shell::Shell().last_fps_frames = 60;
    shell::Shell().last_fps_seconds = 1.0;
    const std::u16string text = graphics::OverlayText();
    EXPECT_EQ(text.substr(0, 11), u"FPS=60.00\r\n");
    EXPECT_NE(text.find(u"1280x720(Win:"), std::u16string::npos);
    EXPECT_NE(text.find(u"X8R8G8B8("), std::u16string::npos);
    EXPECT_EQ(graphics::OverlayText(true).substr(0, 15), u"FPS=60.00 REC\r\n");

    GameViewportRect = {100, 50, 1180, 670, 1280, 720};
    auto& d = device();
    d.set_render_state(gpu::rs::zenable, 0);
    d.set_texture_stage_state(0, gpu::tss::alphaop, gpu::top::modulate);
    auto frame = [&] {
        ASSERT_EQ(d.begin_scene(), gpu::ok);
        clear(0xFF000000u);
        shell::CaptureService->draw_overlay();
        d.end_scene();
        d.flush();
    };
    frame();
    {
        // One read-back of the frame, not one per pixel.
        std::uint32_t stride = 0;
        std::shared_ptr<gpu::surface_t> back;
        ASSERT_EQ(d.get_back_buffer(0, back), gpu::ok);
        const auto dark = pixels(*back, stride);
        // The alpha byte is masked out, since a cleared pixel is 0xFF000000.
        bool any = false;
        for (std::uint32_t y = 50; y < 80 && !any; ++y)
            for (std::uint32_t x = 100; x < 200 && !any; ++x) any = (dark[y * stride + x] & 0x00FFFFFFu) != 0;
        EXPECT_FALSE(any);
    }

    shell::CaptureService->toggle_overlay();
    frame();
    int green = 0, other = 0;
    std::uint32_t w = 0;
    std::shared_ptr<gpu::surface_t> bb;
    ASSERT_EQ(d.get_back_buffer(0, bb), gpu::ok);
    const auto px = pixels(*bb, w);
    // The scan starts 10 pixels outside the corner at (100, 50), so text placed too far left or up
    // is seen and fails.
    for (std::uint32_t y = 40; y < 130; ++y)
        for (std::uint32_t x = 90; x < 400; ++x) {
            const std::uint32_t c = px[y * w + x];
            if ((c >> 8 & 0xFF) > 0x80) {
                ++green;
                EXPECT_GE(x, 100u);
                EXPECT_GE(y, 48u);
            }
            // Smoothed edges of green letters vary in green alone, so noticeable red or blue means
            // a wrong colour.
            if ((c >> 16 & 0xFF) > 0x20 || (c & 0xFF) > 0x20) ++other;
        }
    EXPECT_GT(green, 50);
    EXPECT_EQ(other, 0);
    ASSERT_NE(graphics::FpsOverlayShown(), false);
    shell::CaptureService->toggle_overlay();
    EXPECT_FALSE(graphics::FpsOverlayShown());
}
