// The menu bar's room: the device's picture lands in the client area below
// it, and the room is cleared before the chrome draws the bar.
#include "platform/window_menu_bar.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>

#include "gpu_test_fixture.h"
#include "platform/gpu_chrome.h"
#include "platform/menu_model.h"

namespace {

namespace win = platform::window;

class WindowMenuBarPresent : public gpu_test::gpu_fixture {
protected:
    void TearDown() override {
        auto& w = gpu_test::test_window();
        win::set_menu_bar_height(w, 0);
        w.set_menu(nullptr);
        gpu_test::gpu_fixture::TearDown();
    }
};

TEST_F(WindowMenuBarPresent, ThePictureFillsTheClientAreaBelowTheBar) {
    auto& w = gpu_test::test_window();
    constexpr int bar = 20;
    w.set_menu(std::make_shared<platform::menu_t>());
    win::set_menu_bar_height(w, bar);
    ASSERT_EQ(win::menu_bar_height_of(w.native_handle()), bar);
    const int full = w.drawable_height() + bar;
    EXPECT_EQ(w.client_rect().height(), w.window_rect().height() - bar);

    ASSERT_EQ(device->clear(0, nullptr, platform::gpu::clear::target, 0xFFFF0000u, 1.0f, 0), platform::gpu::ok);
    // Read while the chrome draws: after the picture, before it is shown.
    std::array<unsigned char, 4> in_bar{}, in_client{};
    int chrome_height = 0;
    platform::gpu::set_present_chrome(*device, [&](int width, int height) {
        chrome_height = height;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadPixels(width / 2, height - bar / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, in_bar.data());
        glReadPixels(width / 2, (height - bar) / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, in_client.data());
    });
    EXPECT_FALSE(platform::gpu::has_present_overlay(*device));
    ASSERT_EQ(device->present(), platform::gpu::ok);
    platform::gpu::set_present_chrome(*device, {});
    EXPECT_EQ(chrome_height, full) << "the chrome gets the whole window";
    EXPECT_EQ(in_bar[0], 0) << "the bar's room is cleared, not the picture";
    EXPECT_EQ(in_client[0], 255) << "the picture lies in the client area";
    EXPECT_EQ(in_client[1], 0);

    // Without a menu the window has no room and the picture fills it.
    w.set_menu(nullptr);
    EXPECT_EQ(win::menu_bar_height(w), 0);
    EXPECT_EQ(win::menu_bar_height_of(w.native_handle()), 0);
}

}  // namespace
