// A graphics test with a program folder of its own ("bmp" and "data"
// inside), so the pictures and tables a test writes are the only ones found.
#pragma once

#include <filesystem>

#include "common/program_folder.h"
#include "graphics/d3d_texture.h"
#include "graphics/graphics_fixture.h"

class ProgramFolderTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        program_ = home_ / "program";
        std::filesystem::create_directories(program_ / "bmp");
        std::filesystem::create_directories(program_ / "data");
        UseProgramFolder(program_);
    }
    void TearDown() override {
        graphics::ClearTextureCache();
        RestoreProgramFolder();
        GraphicsTest::TearDown();
    }
    std::filesystem::path program_;
};
