// The program's own start-up over the sample game's packed data
// (HALVORINE_DEMO_ARCHIVE, defined by the test target), in a home of its own:
// tests install the program's services and run ShellMain.
#pragma once

#include <filesystem>

#include "app/shell_fixture.h"
#include "common/program_folder.h"
#include "graphics/development_view.h"
#include "program/program_services.h"

class DemoProgramTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        program_ = home_ / "program";
        std::filesystem::create_directories(program_);
        std::filesystem::copy_file(HALVORINE_DEMO_ARCHIVE, program_ / "data.pak");
        UseProgramFolder(program_);
    }
    void TearDown() override {
        graphics::EndDevelopmentView();
        RestoreProgramFolder();
        ShellTest::TearDown();
    }
    std::filesystem::path program_;
};
