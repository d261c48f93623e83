// The whole program's start-up, headless, over a program folder of the
// test's own with the start script as a loose file.
#pragma once

#include <filesystem>
#include <fstream>

#include "files/file_names.h"
#include "files/pak_archive.h"
#include "shell_fixture.h"

class ProgramStartupTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ClearArchives();
        program_ = home_ / "program";
        std::filesystem::create_directories(program_ / "script");
        std::ofstream(program_ / "script" / "trial.scb") << "-- the start script\n";
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = program_;
        SetFileNameRoots(roots);
    }
    void TearDown() override {
        ClearArchives();
        SetFileNameRoots(DefaultFileNameRoots());
        ShellTest::TearDown();
    }

    std::filesystem::path program_;
};
