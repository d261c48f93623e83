// The program's start-up with the services main installs for the shell,
// the device, the input and the menus, over a start script of its own; and
// input-script lines for its runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/input_script.h"
#include "app/shell_fixture.h"
#include "app/startup.h"
#include "common/program_folder.h"
#include "graphics/development_view.h"
#include "olib/service.h"
#include "platform/image.h"
#include "program/program_services.h"

// A saved frame of the game picture, read back; pixel() takes design
// coordinates (the picture is the 1280 by 720 design screen scaled) and
// answers 0x00RRGGBB, 0 outside the picture.
struct shot_t {
    platform::image::picture_t picture;
    double scale = 0;

    std::uint32_t pixel(std::int32_t x, std::int32_t y) const {
        const auto px = std::size_t(x * scale), py = std::size_t(y * scale);
        std::uint32_t v = 0;
        if (px >= picture.width || py >= picture.height) return v;
        std::memcpy(&v, picture.pixels.data() + py * picture.pitch + px * 4, 4);
        return v & 0xFFFFFFu;
    }
};

class MenusStartup : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        const auto program = home_ / "program";
        std::filesystem::create_directories(program / "script");
        std::ofstream(program / "script" / "trial.scb") << "-- the start script\n";
        UseProgramFolder(program);
        program::InstallProgramServices();
        orvik::service::forget_reports();  // each test sees the once-per-run lines
    }
    void TearDown() override {
        graphics::EndDevelopmentView();
        RestoreProgramFolder();
        ShellTest::TearDown();
    }
    // The sample game's packed data and a development view of the given
    // entries ("program/view/<name>.json").
    void write_view(const std::string& name, const std::string& json) {
        const auto program = home_ / "program";
        std::filesystem::copy_file(HALVORINE_DEMO_ARCHIVE, program / "data.pak",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::create_directories(program / "view");
        std::ofstream(program / "view" / (name + ".json")) << json;
    }
    // Where a test's shot goes, in the tests' output folder; any older one
    // is removed first.
    static std::filesystem::path shot_path(const std::string& file) {
        const std::filesystem::path folder = HALVORINE_TEST_OUTPUT;
        std::filesystem::create_directories(folder);
        std::filesystem::remove(folder / file);
        return folder / file;
    }
    // Decodes the PNG; false (with a test failure) when it is missing or
    // unreadable.
    static bool read_shot(const std::filesystem::path& path, shot_t& shot) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return ADD_FAILURE() << "no shot at " << path, false;
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        if (!platform::image::decode(bytes.data(), bytes.size(), shot.picture, error) || shot.picture.width == 0)
            return ADD_FAILURE() << "unreadable shot: " << error, false;
        shot.scale = double(shot.picture.width) / 1280.0;
        return true;
    }
    // How often `what` stands in `text`.
    static std::size_t count_of(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
        return n;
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
