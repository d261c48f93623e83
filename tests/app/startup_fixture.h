// The whole program's start-up, headless, over a program folder of the
// test's own with the start script as a loose file.
#pragma once

#include <filesystem>
#include <fstream>

#include "common/program_folder.h"
#include "shell_fixture.h"

class ProgramStartupTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        program_ = home_ / "program";
        std::filesystem::create_directories(program_ / "script");
        std::ofstream(program_ / "script" / "trial.scb") << "-- the start script\n";
        UseProgramFolder(program_);
    }
    void TearDown() override {
        RestoreProgramFolder();
        ShellTest::TearDown();
    }

    std::filesystem::path program_;
};
