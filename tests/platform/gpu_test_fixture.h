// One window with its OpenGL context for the whole test program, and a
// fresh device over it for each test.
#pragma once

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/argb_compare.h"
#include "platform/gpu.h"
#include "platform/window.h"

namespace gpu_test {

using namespace platform::gpu;

// Draws small coloured or textured quads through the device and copies the back buffer into
// ordinary memory, so that a test can compare single pixels. The window is made at the first call
// and its OpenGL context serves the tests of the whole process, while the device lives from
// SetUp() to TearDown(). A test typically fills a texture, binds it, clears, draws and then calls
// pixel(). An OpenGL error still pending after the test body makes the test fail.
inline platform::window::window_t& test_window() {
    static std::unique_ptr<platform::window::window_t> window = [] {
        platform::window::create_params_t p;
        // Tests run in parallel processes and a class is one window at a
        // time, so each process names its own.
        p.class_name = "halvorine_gpu_tests_" + std::to_string(::getpid());
        p.title = u"gpu tests";
        p.rect = {0, 0, 160, 120};
        p.procedure = [](platform::window::window_t&, std::uint32_t, platform::window::wparam_t,
                         platform::window::lparam_t) -> platform::window::lresult_t { return 0; };
        std::string error;
        auto w = platform::window::window_t::create(p, error);
        if (!w) ADD_FAILURE() << "no test window: " << error;
        return w;
    }();
    return *window;
}

// The member order follows the fvf flags that quad() sets: position with rhw, then the diffuse
// colour, 20 bytes in all. A new member needs a matching flag.
struct vertex_xyzrhw_t {
    float x, y, z, rhw;
    std::uint32_t colour;
};
struct vertex_xyzrhw_tex_t {
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
};

class gpu_fixture : public ::testing::Test {
protected:
    static constexpr std::uint32_t width = 64, height = 48;

    void SetUp() override {
        auto& w = test_window();
        // The context must be current before the device is made over it, and TearDown() relies on
        // it for glGetError().
        w.make_current();
        present_parameters_t p;
        p.back_buffer_width = width;
        p.back_buffer_height = height;
        p.back_buffer_format = fmt::a8r8g8b8;
        // frame() locks the back buffer to read it.
        p.flags = present_flag::lockable_backbuffer;
        p.auto_depth_stencil_format = fmt::d24s8;
        std::string error;
        device = device_t::create(w.native_handle(), p, error);
        ASSERT_TRUE(device) << error;
    }
    void TearDown() override {
        // A fatal failure in SetUp() still leads here, with no device. The flush precedes the
        // check so that errors it raises are counted.
        if (device) device->flush();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));  // the layer used OpenGL correctly
        device.reset();
    }

    // The back buffer as ARGB words, row by row.
    std::vector<std::uint32_t> frame() {
        std::shared_ptr<surface_t> bb;
        EXPECT_EQ(device->get_back_buffer(0, bb), ok);
        locked_rect_t l;
        EXPECT_EQ(bb->lock_rect(l, nullptr, lock::readonly), ok);
        const surface_desc_t d = bb->desc();
        std::vector<std::uint32_t> out(std::size_t(d.width) * d.height);
        // Row by row, because the locked pitch may be larger than width * 4.
        for (std::uint32_t y = 0; y < d.height; ++y)
            std::memcpy(&out[y * d.width], static_cast<std::uint8_t*>(l.bits) + std::size_t(y) * l.pitch, d.width * 4);
        bb->unlock_rect();
        return out;
    }
    // Copies the whole frame for each call and steps rows by the fixed 64. After a reset to
    // another width that index no longer fits.
    std::uint32_t pixel(std::uint32_t x, std::uint32_t y) { return frame()[y * width + x]; }

    // Pixel centres lie at whole coordinates, so -0.5 to 3.5 covers pixels 0 to 3. A failed ASSERT
    // leaves only this helper; the test itself goes on.
    void quad(float left, float top, float right, float bottom, std::uint32_t colour) {
        const vertex_xyzrhw_t v[4] = {{left, top, 0, 1, colour}, {right, top, 0, 1, colour},
                                      {left, bottom, 0, 1, colour}, {right, bottom, 0, 1, colour}};
        ASSERT_EQ(device->set_fvf(fvf::xyzrhw | fvf::diffuse), ok);
        ASSERT_EQ(device->draw_primitive_up(pt::trianglestrip, 2, v, sizeof v[0]), ok);
    }
    void textured_quad(float left, float top, float right, float bottom, std::uint32_t colour, float u0 = 0,
                       float v0 = 0, float u1 = 1, float v1 = 1) {
        const vertex_xyzrhw_tex_t v[4] = {{left, top, 0, 1, colour, u0, v0}, {right, top, 0, 1, colour, u1, v0},
                                          {left, bottom, 0, 1, colour, u0, v1}, {right, bottom, 0, 1, colour, u1, v1}};
        ASSERT_EQ(device->set_fvf(fvf::xyzrhw | fvf::diffuse | fvf::tex1), ok);
        ASSERT_EQ(device->draw_primitive_up(pt::trianglestrip, 2, v, sizeof v[0]), ok);
    }
    // A managed A8R8G8B8 texture of one colour, or of the given pixels.
    std::shared_ptr<texture_t> texture(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& argb,
                                       std::uint32_t format = fmt::a8r8g8b8, std::uint32_t pool_ = pool::managed) {
        std::shared_ptr<texture_t> t;
        EXPECT_EQ(device->create_texture(w, h, 1, 0, format, pool_, t), ok);
        if (!t) return t;
        locked_rect_t l;
        EXPECT_EQ(t->lock_rect(0, l, nullptr, 0), ok);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                // A single entry fills the texture; otherwise argb must hold w * h entries, row by
                // row.
                const std::uint32_t c = argb.size() == 1 ? argb[0] : argb[y * w + x];
                // Red goes first: 0x80406080 becomes the bytes 40, 60, 80, 80.
                const std::uint8_t rgba[4] = {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c),
                                              std::uint8_t(c >> 24)};
                encode_row(format, rgba, static_cast<std::uint8_t*>(l.bits) + std::size_t(y) * l.pitch +
                                             x * find_format(format)->bytes, 1);
            }
        EXPECT_EQ(t->unlock_rect(0), ok);
        return t;
    }
    void clear(std::uint32_t colour) { ASSERT_EQ(device->clear(0, nullptr, clear::target | clear::zbuffer | clear::stencil, colour, 1.0f, 0), ok); }

    std::unique_ptr<device_t> device;
};

// Channel-wise comparison of ARGB words, closer than the graphics tests ask.
inline ::testing::AssertionResult near_colour(std::uint32_t got, std::uint32_t want, int tolerance = 2) {
    return near_argb(got, want, tolerance);
}

}  // namespace gpu_test
