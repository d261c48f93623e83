// Sprite files for the tests: made with the writer the builder tool uses,
// laid out below a program folder of the test's own, and data built in
// memory for the player.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "files/file_names.h"
#include "graphics/sprite.h"
#include "graphics/sprite_file.h"
#include "graphics_fixture.h"
#include "platform/text.h"

namespace sprite_fixture {

// A file of one texture and the animations given (name, script).
inline graphics::sprite_file_t file(std::vector<graphics::sprite_file_t::animation_t> animations, bool spx = false,
                                    int version = 4) {
    graphics::sprite_file_t f;
    f.spx = spx;
    f.version = version;
    f.textures = {{"cells.png", 0}};
    f.animations = std::move(animations);
    return f;
}

// An opened sprite on data built in memory (no textures).
inline std::shared_ptr<graphics::ISprite> sprite_of(const graphics::sprite_file_t& f) {
    auto* data = new graphics::SpriteData();
    EXPECT_TRUE(graphics::BuildSpriteData(f, *data, nullptr));
    auto sprite = std::make_shared<graphics::ISprite>();
    sprite->data = data;
    return sprite;
}

}  // namespace sprite_fixture

// The device open and a program folder whose "sprite" folder the sprites
// are read from.
class SpriteDeviceTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        program_ = home_ / "program";
        std::filesystem::create_directories(program_ / "sprite");
        std::filesystem::create_directories(program_ / "sound");
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = program_;
        SetFileNameRoots(roots);
    }
    void TearDown() override {
        SetFileNameRoots(DefaultFileNameRoots());
        GraphicsTest::TearDown();
    }

    void write_program_file(const std::string& relative, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(program_ / relative, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void write_sprite(const std::string& name, const graphics::sprite_file_t& f) {
        std::string error;
        const auto bytes = graphics::WriteSpriteFile(f, error);
        ASSERT_TRUE(bytes) << error;
        write_program_file("sprite/" + name + ".spr", *bytes);
    }
    // A PNG in the sprite folder, every pixel the colour.
    void write_texture(const std::string& name, std::uint32_t w, std::uint32_t h, std::uint32_t argb) {
        auto picture = platform::image::picture_t::make(w, h, platform::gpu::fmt::a8r8g8b8);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) std::memcpy(picture.pixels.data() + y * picture.pitch + x * 4, &argb, 4);
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(platform::image::encode_png(picture, bytes));
        write_program_file("sprite/" + name, bytes);
    }

    std::filesystem::path program_;
};
