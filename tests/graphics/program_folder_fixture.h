// A graphics test with a program folder of its own ("bmp" and "data"
// inside), so the pictures and tables a test writes are the only ones found.
#pragma once

#include <filesystem>

#include "files/file_names.h"
#include "files/pak_archive.h"
#include "graphics/d3d_texture.h"
#include "graphics/graphics_fixture.h"

class ProgramFolderTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        ClearArchives();
        program_ = home_ / "program";
        std::filesystem::create_directories(program_ / "bmp");
        std::filesystem::create_directories(program_ / "data");
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = program_;
        SetFileNameRoots(roots);
    }
    void TearDown() override {
        graphics::ClearTextureCache();
        SetFileNameRoots(DefaultFileNameRoots());
        GraphicsTest::TearDown();
    }
    std::filesystem::path program_;
};
