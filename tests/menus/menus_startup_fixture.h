// The program's start-up with the services main installs for the shell,
// the device, the input and the menus, over a start script of its own; and
// input-script lines for its runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/input_script.h"
#include "app/shell_fixture.h"
#include "app/startup.h"
#include "files/pak_archive.h"
#include "graphics/development_view.h"
#include "olib/service.h"
#include "program/program_services.h"

class MenusStartup : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ClearArchives();
        const auto program = home_ / "program";
        std::filesystem::create_directories(program / "script");
        std::ofstream(program / "script" / "trial.scb") << "-- the start script\n";
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = program;
        SetFileNameRoots(roots);
        program::InstallProgramServices();
        orvik::service::forget_reports();  // each test sees the once-per-run lines
    }
    void TearDown() override {
        graphics::EndDevelopmentView();
        ClearArchives();
        SetFileNameRoots(DefaultFileNameRoots());
        ShellTest::TearDown();
    }
    static std::shared_ptr<shell::input_player_t> play(const std::vector<std::string>& text) {
        std::vector<shell::input_line_t> lines;
        for (const std::string& t : text) {
            shell::input_line_t line;
            std::string error;
            EXPECT_EQ(shell::ParseInputLine(t, line, error), shell::input_parse_t::line) << error;
            lines.push_back(line);
        }
        return std::make_shared<shell::input_player_t>(std::move(lines));
    }
};
