// Test helper: one hidden window with its OpenGL context for the test
// program, a fresh graphics device over it for each test, handed to the
// engine core as its device; the device owner's cache and the process-wide
// choices of the graphic state start afresh.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "olib/camera_env.h"
#include "olib/graphic_state.h"
#include "olib/graphics_services.h"
#include "olib/transform.h"
#include "platform/gpu.h"
#include "platform/gpu_test_fixture.h"
#include "platform/window.h"

namespace olib_test {

// The one test window of the program, shared with the GPU layer's tests.
inline platform::window::window_t* device_test_window() { return &gpu_test::test_window(); }

inline void reset_graphic_choices() {
    orvik::graphic::DeviceCache() = orvik::graphic::device_cache_t{};
    orvik::graphic::view_context() = orvik::graphic::view_context_t{};
    orvik::graphic::forget_default_draw_filter_for_testing();
    orvik::core::forget_camera_choices_for_testing();
    DisplayScale = 1.0;
    GameViewportRect = game_viewport_t();
    MipMap = 1;
    TextureFilterMin = 1;
    TextureFilterMag = 1;
    ScreenWidth = 1280;
    ScreenHeight = 720;
    ShaderSwitch = 1;
    MipLevelCount = 1;
}

class device_test_t : public ::testing::Test {
protected:
    static constexpr std::uint32_t width = 128, height = 72;

    void SetUp() override {
        reset_graphic_choices();
        platform::window::window_t* w = device_test_window();
        ASSERT_NE(w, nullptr);
        w->make_current();
        platform::gpu::present_parameters_t p;
        p.back_buffer_width = width;
        p.back_buffer_height = height;
        p.back_buffer_format = platform::gpu::fmt::a8r8g8b8;
        p.flags = platform::gpu::present_flag::lockable_backbuffer;
        std::string error;
        device = platform::gpu::device_t::create(w->native_handle(), p, error);
        ASSERT_TRUE(device) << error;
        orvik::graphic::SetDevice(device.get());
    }
    void TearDown() override {
        orvik::graphic::SetDevice(nullptr);
        device.reset();
        reset_graphic_choices();
    }

    std::uint32_t render_state(std::uint32_t state) {
        std::uint32_t v = 0;
        EXPECT_EQ(device->get_render_state(state, v), platform::gpu::ok);
        return v;
    }
    std::uint32_t stage_state(std::uint32_t stage, std::uint32_t state) {
        std::uint32_t v = 0;
        EXPECT_EQ(device->get_texture_stage_state(stage, state, v), platform::gpu::ok);
        return v;
    }
    std::uint32_t sampler_state(std::uint32_t state) {
        std::uint32_t v = 0;
        EXPECT_EQ(device->get_sampler_state(0, state, v), platform::gpu::ok);
        return v;
    }
    orvik::graphic::matrix_t transform(std::uint32_t state) {
        orvik::graphic::matrix_t m;
        EXPECT_EQ(device->get_transform(state, m), platform::gpu::ok);
        return m;
    }
    // The back buffer's pixel as an ARGB word.
    std::uint32_t pixel(std::uint32_t x, std::uint32_t y) {
        std::shared_ptr<platform::gpu::surface_t> back;
        EXPECT_EQ(device->get_back_buffer(0, back), platform::gpu::ok);
        platform::gpu::locked_rect_t l;
        EXPECT_EQ(back->lock_rect(l, nullptr, platform::gpu::lock::readonly), platform::gpu::ok);
        std::uint32_t v = 0;
        std::memcpy(&v, static_cast<const std::uint8_t*>(l.bits) + std::size_t(y) * l.pitch + x * 4, 4);
        back->unlock_rect();
        return v;
    }

    std::unique_ptr<platform::gpu::device_t> device;
};

}  // namespace olib_test
