// The shell's small world with the device open and the graphics hooks in
// place, and helpers that write picture files and read the frame back.
#pragma once

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/argb_compare.h"
#include "app/shell_fixture.h"
#include "files/pak_archive.h"
#include "graphics/graphics_services.h"
#include "graphics/image_cache.h"
#include "platform/image.h"
#include "platform/text.h"

// A text X file: one frame carrying a unit quad of one white material.
inline constexpr const char* quad_x_file = R"(xof 0303txt 0032
Frame Board {
 Mesh Quad {
  4;
  0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;, 1.0; 1.0; 0.0;;
  2;
  3;0,2,1;, 3;1,2,3;;
  MeshMaterialList {
   1; 2; 0, 0;
   Material { 1.0; 1.0; 1.0; 1.0;; 1.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
  }
 }
}
)";

class GraphicsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        graphics::InstallGraphicsServices();
        graphics::ClearImageCache();
        graphics::SetImageCacheClock({});
        graphics::SetImageCacheBypass(0);
        open_device();
    }
    void TearDown() override {
        close_device();
        graphics::ClearImageCache();
        graphics::SetImageCacheClock({});
        ShellTest::TearDown();
    }

    // A PNG (or BMP) file of w by h pixels, colour(x, y) as ARGB; its path.
    std::u16string write_picture(const std::string& name, std::uint32_t w, std::uint32_t h,
                                 const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& colour,
                                 bool bmp = false) {
        auto picture = platform::image::picture_t::make(w, h, platform::gpu::fmt::a8r8g8b8);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint32_t c = colour(x, y);
                std::memcpy(picture.pixels.data() + y * picture.pitch + x * 4, &c, 4);
            }
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(bmp ? platform::image::encode_bmp(picture, bytes, true) : platform::image::encode_png(picture, bytes));
        return write_file(name, bytes);
    }
    // A JPEG file of w by h pixels of one colour; its path.
    std::u16string write_jpeg(const std::string& name, std::uint32_t w, std::uint32_t h, std::uint32_t colour) {
        auto picture = platform::image::picture_t::make(w, h, platform::gpu::fmt::a8r8g8b8);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) std::memcpy(picture.pixels.data() + y * picture.pitch + x * 4, &colour, 4);
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(platform::image::encode_jpeg(picture, bytes));
        return write_file(name, bytes);
    }
    std::u16string write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const auto path = home_ / "data" / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return platform::text::utf8_to_utf16(path.string());
    }

    // Writes the text under the data folder; its full path with game separators.
    std::u16string write_x(const std::string& name, const std::string& text) {
        const auto path = home_ / "data" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        std::u16string game = platform::text::utf8_to_utf16(path.string());
        std::replace(game.begin(), game.end(), u'/', u'\\');
        return game;
    }

    platform::gpu::device_t& device() { return *shell::GetD3DDevice(); }
    // A scene for alpha-blended 2D text: no depth, no culling, texture alpha
    // times vertex alpha, cleared to the background.
    void begin_text_scene(std::uint32_t background = 0xFF000000u) {
        auto& d = device();
        d.set_render_state(platform::gpu::rs::zenable, 0);
        d.set_render_state(platform::gpu::rs::cullmode, platform::gpu::cull::none);
        d.set_render_state(platform::gpu::rs::alphablendenable, 1);
        d.set_render_state(platform::gpu::rs::srcblend, platform::gpu::blend::srcalpha);
        d.set_render_state(platform::gpu::rs::destblend, platform::gpu::blend::invsrcalpha);
        d.set_texture_stage_state(0, platform::gpu::tss::alphaop, platform::gpu::top::modulate);
        d.set_texture_stage_state(0, platform::gpu::tss::alphaarg1, platform::gpu::ta::texture);
        d.set_texture_stage_state(0, platform::gpu::tss::alphaarg2, platform::gpu::ta::diffuse);
        ASSERT_EQ(d.begin_scene(), platform::gpu::ok);
        clear(background);
    }
    // The sample game's packed data, copied into `folder` and mounted in
    // place of every other archive (the test's TearDown clears them).
    static void mount_demo_archive(const std::filesystem::path& folder) {
        const std::filesystem::path pak = folder / "data.pak";
        std::filesystem::copy_file(HALVORINE_DEMO_ARCHIVE, pak);
        ClearArchives();
        MountArchive(platform::text::utf8_to_utf16(pak.string()), nullptr);
        ASSERT_TRUE(ArchivesMounted(10000));
    }
    void clear(std::uint32_t colour) {
        ASSERT_EQ(device().clear(0, nullptr, platform::gpu::clear::target | platform::gpu::clear::zbuffer, colour, 1.0f, 0),
                  platform::gpu::ok);
    }
    // ARGB words of a surface (the back buffer when null).
    static std::vector<std::uint32_t> pixels(platform::gpu::surface_t& s, std::uint32_t& width) {
        platform::image::picture_t p;
        EXPECT_EQ(platform::gpu::read_surface(s, nullptr, p), platform::gpu::ok);
        width = p.width;
        std::vector<std::uint32_t> out(std::size_t(p.width) * p.height);
        for (std::uint32_t y = 0; y < p.height; ++y) std::memcpy(&out[y * p.width], p.pixels.data() + y * p.pitch, p.width * 4);
        return out;
    }
    // The whole back buffer, read once: loops over pixels use this, since
    // every read-back copies the frame.
    std::vector<std::uint32_t> back_buffer(std::uint32_t& width) {
        device().flush();
        std::shared_ptr<platform::gpu::surface_t> bb;
        EXPECT_EQ(device().get_back_buffer(0, bb), platform::gpu::ok);
        return pixels(*bb, width);
    }
    std::uint32_t pixel(std::uint32_t x, std::uint32_t y) {
        std::uint32_t w = 0;
        return back_buffer(w)[y * w + x];
    }
    static std::uint32_t texel(platform::gpu::texture_t& t, std::uint32_t x, std::uint32_t y) {
        std::shared_ptr<platform::gpu::surface_t> level;
        EXPECT_EQ(t.surface_level(0, level), platform::gpu::ok);
        std::uint32_t w = 0;
        return pixels(*level, w)[y * w + x];
    }
};

