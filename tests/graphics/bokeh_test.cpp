// The blurred backdrop: what it draws over a known frame, where it keeps
// out, and the life of its shared copy texture.
#include <gtest/gtest.h>

#include <cmath>

#include "app/d3d_application.h"
#include "graphics/bokeh.h"
#include "graphics/d3d_texture.h"
#include "graphics_fixture.h"

namespace gpu = platform::gpu;

namespace {

class BokehTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        std::shared_ptr<gpu::surface_t> bb;
        ASSERT_EQ(device().get_back_buffer(0, bb), gpu::ok);
        width_ = std::int32_t(bb->desc().width);
        height_ = std::int32_t(bb->desc().height);
        ASSERT_EQ(device().begin_scene(), gpu::ok);
        clear(background);
    }
    void TearDown() override {
        device().set_format_refusal({});
        device().end_scene();
        GraphicsTest::TearDown();
    }
    static std::uint32_t grey(std::uint32_t v) { return 0xFF000000u | v << 16 | v << 8 | v; }
    std::int32_t texture_side() {
        auto shared = menu2::bokeh_t::CurrentShared();
        return shared && shared->texture ? std::int32_t(shared->texture->level_width) : 0;
    }

    static constexpr std::uint32_t background = 0xFFC8C8C8u;  // grey 200
    std::int32_t width_ = 0, height_ = 0;
};

// The nine taps blended in order over a frame of one grey: the centre tap
// at grey 178 and full alpha, four at 63 and four at 31, each alpha scaled
// by the opacity.
double expected_grey(double c, double opacity) {
    const auto alpha = [&](double a) { return std::min(255.0, std::floor(a * opacity)) / 255.0; };
    double out = c;
    const double centre = alpha(255);
    out = c * 178.0 / 255.0 * centre + out * (1 - centre);
    for (int i = 0; i < 4; ++i) out = c * alpha(63) + out * (1 - alpha(63));
    for (int i = 0; i < 4; ++i) out = c * alpha(31) + out * (1 - alpha(31));
    return out;
}

TEST_F(BokehTest, TapsDarkenAndBlendByOpacityInsideTheRectangleOnly) {
    const gpu::rect_t rect{100, 80, 300, 200};
    for (const float opacity : {1.0f, 0.5f, 0.0f}) {
        SCOPED_TRACE(opacity);
        clear(background);
        std::shared_ptr<menu2::CVirtual> holder;
        EXPECT_TRUE(menu2::bokeh_t::Draw(holder, rect, opacity));
        ASSERT_TRUE(std::dynamic_pointer_cast<menu2::bokeh_t>(holder));
        std::uint32_t w = 0;
        const auto frame = back_buffer(w);
        const double want = expected_grey(200, opacity);
        const std::uint32_t inside = frame[150 * w + 200];
        EXPECT_NEAR(double(inside & 0xFF), want, 3.0) << std::hex << inside;
        EXPECT_EQ(inside & 0xFF, (inside >> 16) & 0xFF);
        // The scissor keeps the offset taps inside the caller's rectangle.
        EXPECT_EQ(frame[150 * w + 99], background);
        EXPECT_EQ(frame[79 * w + 200], background);
        EXPECT_EQ(frame[150 * w + 300], background);
        EXPECT_EQ(frame[200 * w + 200], background);
    }
    // At full opacity the centre tap's grey 178 leaves the frame darker.
    EXPECT_LT(expected_grey(200, 1.0), 190.0);
}

TEST_F(BokehTest, BlursSidewaysNoFurtherThanTheOuterTaps) {
    // One white column on black: the taps spread it by up to 2.5 pixels.
    clear(0xFF000000u);
    const gpu::rect_t column{200, 50, 201, 250};
    ASSERT_EQ(device().clear(1, &column, gpu::clear::target, 0xFFFFFFFFu, 1.0f, 0), gpu::ok);
    std::shared_ptr<menu2::CVirtual> holder;
    ASSERT_TRUE(menu2::bokeh_t::Draw(holder, {150, 60, 250, 240}, 1.0f));
    std::uint32_t w = 0;
    const auto frame = back_buffer(w);
    const auto at = [&](int x) { return frame[150 * w + std::uint32_t(x)] & 0xFF; };
    EXPECT_LT(at(200), 255u);
    EXPECT_GT(at(199), 0u);
    EXPECT_GT(at(202), 0u);
    EXPECT_EQ(at(196), 0u);
    EXPECT_EQ(at(205), 0u);
}

TEST_F(BokehTest, DrawsNothingForARectangleOffTheBufferOrUnderTwoPixels) {
    const gpu::rect_t cases[] = {
        {-50, -50, -10, -10},                      // above and left of the buffer
        {width_ + 1, 10, width_ + 100, 100},       // right of it
        {10, 10, 11, 100},                         // one pixel wide
        {10, 10, 100, 11},                         // one pixel high
        {-100, 10, 1, 100},                        // one pixel left once clamped
        {50, 50, 40, 100},                         // turned inside out
    };
    for (const gpu::rect_t& r : cases) {
        SCOPED_TRACE(testing::Message() << r.left << "," << r.top << "," << r.right << "," << r.bottom);
        std::shared_ptr<menu2::CVirtual> holder;
        EXPECT_FALSE(menu2::bokeh_t::Draw(holder, r, 1.0f));
        EXPECT_EQ(texture_side(), 0);
    }
    std::uint32_t w = 0;
    for (const std::uint32_t p : back_buffer(w)) ASSERT_EQ(p, background);
}

TEST_F(BokehTest, WindowsShareOneGrowOnlyTextureFreedWithTheLast) {
    const std::size_t hooks = shell::DeviceResetHookCount();
    const std::size_t textures = graphics::RegisteredTextureCount();
    std::shared_ptr<menu2::CVirtual> first, second;
    ASSERT_TRUE(menu2::bokeh_t::Draw(first, {10, 10, 110, 60}, 1.0f));
    EXPECT_EQ(texture_side(), 512);
    ASSERT_TRUE(menu2::bokeh_t::Draw(second, {0, 0, width_, height_}, 1.0f));
    const auto* a = dynamic_cast<menu2::bokeh_t*>(first.get());
    const auto* b = dynamic_cast<menu2::bokeh_t*>(second.get());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->shared(), b->shared());
    EXPECT_EQ(shell::DeviceResetHookCount(), hooks + 1);
    EXPECT_EQ(graphics::RegisteredTextureCount(), textures + 1);
    // Half the larger side decides: doubled from 512 while smaller.
    std::int32_t side = 512;
    while (side < std::max(width_, height_) / 2) side *= 2;
    EXPECT_EQ(texture_side(), side);
    // A smaller window keeps the larger texture.
    ASSERT_TRUE(menu2::bokeh_t::Draw(first, {10, 10, 110, 60}, 1.0f));
    EXPECT_EQ(texture_side(), side);
    EXPECT_EQ(graphics::RegisteredTextureCount(), textures + 1);

    first.reset();
    EXPECT_TRUE(menu2::bokeh_t::CurrentShared());
    second.reset();
    EXPECT_FALSE(menu2::bokeh_t::CurrentShared());
    EXPECT_EQ(graphics::RegisteredTextureCount(), textures);
    EXPECT_EQ(shell::DeviceResetHookCount(), hooks);
}

TEST_F(BokehTest, AResetDropsTheTextureAndTheNextDrawMakesANewOne) {
    std::shared_ptr<menu2::CVirtual> holder;
    ASSERT_TRUE(menu2::bokeh_t::Draw(holder, {0, 0, width_, height_}, 1.0f));
    const auto shared = menu2::bokeh_t::CurrentShared();
    const graphics::D3DTexture* before = shared->texture.get();
    ASSERT_NE(before, nullptr);
    device().end_scene();
    ASSERT_FALSE(gpu::failed(shell::GetD3DApplication()->Reset(nullptr)));
    EXPECT_FALSE(shared->texture);
    EXPECT_TRUE(shared->recreate);
    EXPECT_EQ(shared->needed_width, 0);
    ASSERT_EQ(device().begin_scene(), gpu::ok);
    // The then-needed size: a small window after the reset gets the first side.
    ASSERT_TRUE(menu2::bokeh_t::Draw(holder, {10, 10, 110, 60}, 1.0f));
    ASSERT_TRUE(shared->texture);
    EXPECT_EQ(shared->texture->level_width, 512u);
    EXPECT_EQ(shared->needed_width, 50);
    EXPECT_EQ(shared->needed_height, 25);
}

TEST_F(BokehTest, ATextureRefusedIsTriedAgainAtHalfTheSideDownTo32) {
    // Each refusal halves the side; five refusals leave nothing to draw with.
    const struct {
        int refusals;
        std::int32_t side;
    } cases[] = {{1, 256}, {4, 32}, {5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusals);
        int refused = 0;
        device().set_format_refusal([&](std::uint32_t usage, std::uint32_t, std::uint32_t) {
            return (usage & gpu::usage::rendertarget) && refused++ < c.refusals;
        });
        std::shared_ptr<menu2::CVirtual> holder;
        EXPECT_EQ(menu2::bokeh_t::Draw(holder, {0, 0, 1000, 700}, 1.0f), c.side != 0);
        EXPECT_EQ(texture_side(), c.side);
        device().set_format_refusal({});
        // The same window draws again: a texture that could not be made is
        // tried again, never used absent.
        EXPECT_TRUE(menu2::bokeh_t::Draw(holder, {0, 0, 1000, 700}, 1.0f));
        EXPECT_EQ(texture_side(), c.side != 0 ? c.side : 512);
    }
}

}  // namespace
