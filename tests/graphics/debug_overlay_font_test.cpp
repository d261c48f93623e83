/*
 * Checks what the debug overlay's plain text display leaves in the back buffer: green text on a
 * half-dark band along the bottom of the frame. The fixture starts the text services and takes
 * them down in reverse order, then clears the viewport rectangle. The test sizes that rectangle to
 * the back buffer, starts from a white frame, draws one supplied line and judges single pixels.
 */
#include <gtest/gtest.h>

#include <memory>

#include "graphics/d3d_font.h"
#include "graphics/graphics_fixture.h"
#include "graphics/program_start.h"
#include "olib/debug_overlay.h"
#include "graphics/frame_overlay.h"
#include "olib/graphics_services.h"
#include "olib/shell_services.h"
#include "olib/update_v2.h"

namespace gpu = platform::gpu;
using namespace orvik;

class DebugOverlayFontTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        graphics::GDIPLUS::Initialize();
        graphics::RunProgramStartup();
        graphics::InstallTextServices();
    }
    void TearDown() override {
        orvik::graphic::FontService.uninstall();
        graphics::D3DFont::ReleaseAll();
        graphics::GDIPLUS::Finalize();
        GameViewportRect = game_viewport_t{};
        GraphicsTest::TearDown();
    }
};

TEST_F(DebugOverlayFontTest, DrawsGreenLinesOverAHalfTransparentBand) {
    std::shared_ptr<gpu::surface_t> bb;
    ASSERT_EQ(device().get_back_buffer(0, bb), gpu::ok);
    std::uint32_t w = 0;
    const std::size_t count = pixels(*bb, w).size();  // sets w first
    ASSERT_GT(w, 0u);
    const std::uint32_t h = static_cast<std::uint32_t>(count / w);
    // Keeps the unsigned h - 20 and h - 14 below from wrapping round.
    ASSERT_GT(h, 40u);
    GameViewportRect = {0, 0, std::int32_t(w), std::int32_t(h), std::int32_t(w), std::int32_t(h)};

    auto& d = device();
    begin_text_scene(0xFFFFFFFFu);
    // A fatal assertion inside a helper leaves only that helper, so the test has to stop itself
    // here.
    if (HasFatalFailure()) return;

    auto container = std::make_shared<draw::container_t>();
    debug_overlay::debug_t overlay;
    debug_overlay::make_implement(overlay, container.get());
    auto supplier = std::make_shared<debug_overlay::single_supplier_t>(shared_wstring_t(u"MMMMMMMM"));
    overlay.plain->add_supplier(supplier);
    auto& text = *overlay.plain->text_display_plain;
    text.draw();
    d.end_scene();
    ASSERT_NE(text.font, nullptr);
    EXPECT_EQ(text.height, 14);

    // Above the band the frame is untouched; in it, away from the text,
    // white is halved by the black band.
    EXPECT_TRUE(near_argb(pixel(w - 2, h - 20) | 0xFF000000u, 0xFFFFFFFFu));
    // Half of 255 is about 127, or 0x7F in each channel; the tolerance of 4 takes up rounding.
    EXPECT_TRUE(near_argb(pixel(w - 2, h - 4) | 0xFF000000u, 0xFF7F7F7Fu, 4));
    // Some text pixels are green: green above the halved white, red and blue not.
    int green = 0;
    std::uint32_t stride = 0;
    const auto frame = back_buffer(stride);
    for (std::uint32_t y = h - 14; y < h; ++y)
        for (std::uint32_t x = 0; x < 80 && x < w; ++x) {
            const std::uint32_t c = frame[y * stride + x];
            // The bare band, about 0x7F in each channel, fails the green bound; untouched white
            // passes it but fails the red one.
            if (((c >> 8) & 0xFF) > 0xC0 && ((c >> 16) & 0xFF) < 0x90) ++green;
        }
    EXPECT_GT(green, 0);
}
