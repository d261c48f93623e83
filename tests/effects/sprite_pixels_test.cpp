// A billboard drawn on its own through a real headless device lands where
// its built vertices say, showing its texture's picture; a texture the
// device refuses is logged and the quad is drawn all the same.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "effects/engine/screen_context.h"
#include "effects/engine/sprites.h"
#include "olib/device_fixture.h"
#include "olib/log_capture.h"
#include "platform/gpu.h"

namespace {

namespace gpu = platform::gpu;
namespace math = platform::math;

class SpritePixelsTest : public olib_test::device_test_t {
protected:
    void SetUp() override {
        device_test_t::SetUp();
        // Near plane at depth 1 (clip = (x, y, z - 1, z)) over the 128 x 72
        // back buffer, 10 pixels per unit at depth 1.
        ScreenContext::context_t& c = ScreenContext::Context();
        c = ScreenContext::context_t{};
        math::matrix_t m = math::matrix_t::identity();
        m.m[2][3] = 1;
        m.m[3][3] = 0;
        m.m[3][2] = -1;
        c.view_projection = m;
        c.half_width = width / 2.0f;
        c.half_height = height / 2.0f;
        c.offset_x = c.offset_y = 1;
        c.scale = 10;
        ASSERT_EQ(device->clear(0, nullptr, gpu::clear::target | gpu::clear::zbuffer, 0xFF000000u, 1, 0), gpu::ok);
    }
    void TearDown() override {
        ScreenContext::Context() = ScreenContext::context_t{};
        device_test_t::TearDown();
    }

    // A 4 x 4 texture of one colour in the pool given.
    graphics::D3DTexture* solid_texture(std::uint32_t argb, std::uint32_t pool) {
        auto* t = new graphics::D3DTexture;
        EXPECT_EQ(device->create_texture(4, 4, 1, 0, gpu::fmt::a8r8g8b8, pool, t->texture), gpu::ok);
        gpu::locked_rect_t l;
        EXPECT_EQ(t->texture->lock_rect(0, l, nullptr, 0), gpu::ok);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                std::memcpy(static_cast<std::uint8_t*>(l.bits) + y * l.pitch + x * 4, &argb, 4);
        t->texture->unlock_rect(0);
        t->level_width = t->level_height = 4;
        t->image_width = t->image_height = t->content_width = t->content_height = 4;
        return t;
    }
};

SpriteInit init_at_depth_3(std::uint32_t colour) {
    SpriteInit init;
    const float position[3] = {1, -0.6f, 3}, size[2] = {3, 1.5f}, rect[4] = {0, 0, 1, 1};
    SpriteInit::Make(init, position, size, colour, rect, 0);
    return init;
}

TEST_F(SpritePixelsTest, ABillboardLandsWhereItsVerticesPutIt) {
    graphics::D3DTexture* green = solid_texture(0xFF00FF00u, gpu::pool::managed);
    CBillboard b(init_at_depth_3(0xFFFFFFFFu), 1, 3);
    b.SetTexture(green);
    green->Release();

    screen_vertex_t v[4];
    ASSERT_EQ(b.BuildVertices(v), 4u);
    // (1 / 3 + 1) 64 = 85.3, (1 + 0.2) 36 = 43.2; 10 by 5 pixels each way.
    const float left = v[0].x, top = v[0].y, right = v[3].x, bottom = v[3].y;
    EXPECT_NEAR(left, 75.33, 0.01);
    EXPECT_NEAR(top, 38.2, 0.01);
    EXPECT_NEAR(right, 95.33, 0.01);
    EXPECT_NEAR(bottom, 48.2, 0.01);

    ASSERT_TRUE(b.Draw());
    const auto x0 = static_cast<std::uint32_t>(left), x1 = static_cast<std::uint32_t>(right);
    const auto y0 = static_cast<std::uint32_t>(top), y1 = static_cast<std::uint32_t>(bottom);
    EXPECT_EQ(pixel(x0 + 1, y0 + 1), 0xFF00FF00u);
    EXPECT_EQ(pixel(x1 - 1, y1 - 1), 0xFF00FF00u);
    EXPECT_EQ(pixel((x0 + x1) / 2, (y0 + y1) / 2), 0xFF00FF00u);
    EXPECT_EQ(pixel(x0 - 1, (y0 + y1) / 2), 0xFF000000u) << "left of it";
    EXPECT_EQ(pixel(x1 + 1, (y0 + y1) / 2), 0xFF000000u) << "right of it";
    EXPECT_EQ(pixel((x0 + x1) / 2, y0 - 1), 0xFF000000u) << "above it";
    EXPECT_EQ(pixel((x0 + x1) / 2, y1 + 1), 0xFF000000u) << "below it";
    EXPECT_EQ(pixel(10, 10), 0xFF000000u);
}

TEST_F(SpritePixelsTest, ARefusedTextureIsLoggedAndTheQuadStillDrawn) {
    // The device takes no system-memory texture for drawing.
    graphics::D3DTexture* refused = solid_texture(0xFF00FF00u, gpu::pool::systemmem);
    CBillboard b(init_at_depth_3(0xFFFF0000u), 1, 3);
    b.SetTexture(refused);
    refused->Release();

    olib_test::log_capture_t log;
    ASSERT_TRUE(b.Draw());
    const std::u16string text = log.debug_text();
    EXPECT_NE(text.find(u"D3D_SetTexture: "), std::u16string::npos);
    EXPECT_NE(pixel(85, 43), 0xFF000000u) << "drawn without its texture";
    EXPECT_EQ(pixel(70, 43), 0xFF000000u);
}

}  // namespace
