// The program's own start-up over the sample game's packed data
// (HALVORINE_DEMO_ARCHIVE, defined by the test target), in a home of its own:
// tests install the program's services and run ShellMain.
#pragma once

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "app/registry_settings.h"
#include "app/shell_fixture.h"
#include "app/startup.h"
#include "common/program_folder.h"
#include "graphics/development_view.h"
#include "graphics/program_start.h"
#include "olib/shell_services.h"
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
    // Starts the program as it starts for real, with a probe of its own
    // kind as the input service, runs a few frames and hands the probe back.
    template <class Probe>
    std::shared_ptr<Probe> RunProgramWithProbe(int frames = 2) {
        graphics::RunProgramStartup();
        program::InstallProgramServices();
        auto probe = std::make_shared<Probe>();
        InputService.install(probe);
        shell::shell_options_t options;
        options.frames = frames;
        EXPECT_EQ(shell::ShellMain(options), 0);
        return probe;
    }

    // The field's shadow, glare, reflection and bump passes cost the
    // software rasteriser most of each battle frame: tests that watch the
    // battle's flow rather than its pictures start with them off, as a user
    // on a slow machine would.
    static void UsePlainBattleDrawing() {
        for (const std::u16string_view name : {u"ShadowEnable", u"GlareEnable", u"ReflectLevel", u"BumpEnable"})
            ASSERT_TRUE(RegWriteDword(u"main", name, 0));
    }

    std::filesystem::path program_;
};
