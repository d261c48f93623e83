#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include "platform/window.h"

// The window opens on the offscreen driver here, and the context is real:
// what we clear to is what we read back.
TEST(MainWindow, OpensCoreContextAndClearsForReal) {
    std::string error;
    auto window = platform::window::main_window_t::open({}, error);
    ASSERT_TRUE(window) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_GE(epoxy_gl_version(), 33);
    EXPECT_EQ(window->width(), 1280);
    EXPECT_EQ(window->height(), 720);

    struct case_t { float r, g, b; unsigned char want[3]; };
    for (const case_t& c : {case_t{1, 0, 0, {255, 0, 0}}, case_t{0, 0.5f, 1, {0, 128, 255}}}) {
        window->clear(c.r, c.g, c.b, 1);
        unsigned char px[4] = {};
        glReadPixels(640, 360, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        EXPECT_EQ(px[0], c.want[0]);
        EXPECT_NEAR(px[1], c.want[1], 1);
        EXPECT_EQ(px[2], c.want[2]);
    }
    EXPECT_TRUE(window->pump_events());
    window->present();
}
