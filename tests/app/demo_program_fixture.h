// The program's own start-up over the sample game's packed data
// (HALVORINE_DEMO_ARCHIVE, defined by the test target), in a home of its own:
// tests install the program's services and run ShellMain.
#pragma once

#include <filesystem>

#include "app/shell_fixture.h"
#include "files/pak_archive.h"
#include "graphics/development_view.h"
#include "program/program_services.h"

class DemoProgramTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ClearArchives();
        program_ = home_ / "program";
        std::filesystem::create_directories(program_);
        std::filesystem::copy_file(HALVORINE_DEMO_ARCHIVE, program_ / "data.pak");
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = program_;
        SetFileNameRoots(roots);
    }
    void TearDown() override {
        graphics::EndDevelopmentView();
        ClearArchives();
        SetFileNameRoots(DefaultFileNameRoots());
        ShellTest::TearDown();
    }
    std::filesystem::path program_;
};
