/*
 * Runs the program's start-up steps and checks both their order and the state they leave in
 * process-wide globals. The first test spoils some of that state, runs the whole list with a
 * callback that records step names, then reads the globals back. The second feeds memory sizes to
 * the image cache arithmetic as plain numbers, and the third hands a short list of its own to the
 * step runner to see what a throwing step does.
 */
#include "graphics/program_start.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/settings.h"
#include "graphics/field_extend.h"
#include "graphics/image_cache.h"
#include "olib/debug_overlay.h"
#include "olib/file_services.h"
#include "olib/graphics_services.h"
#include "olib/log_stream.h"
#include "olib/program_globals.h"
#include "olib/puppet.h"
#include "platform/codepage.h"

using namespace graphics;

TEST(ProgramStart, RunsEveryStepInItsFixedOrder) {
    std::vector<std::string> seen;
    platform::codepage::set_thread_ansi(platform::codepage::shift_jis);
    // Zeroed so that the values read back below must come from this run and not from an earlier
    // one.
    DefaultFieldDefinition.camera.distance = 0;
    DefaultFieldDefinition.perspective.field_of_view = 0;
    RunProgramStartup([&](const char* step) { seen.emplace_back(step); });
    // The thread's own code page choice is forgotten.
    EXPECT_EQ(platform::codepage::thread_ansi(), platform::codepage::process_ansi());
    // Where the process itself runs in Shift-JIS, the check above could not tell a forgotten
    // choice from a kept one; this line fails there.
    EXPECT_NE(platform::codepage::thread_ansi(), platform::codepage::shift_jis);
    // The log first so that every later step can say why it failed; the
    // locale handle before the process locale; the hooks last.
    EXPECT_EQ(seen, (std::vector<std::string>{"log stream", "blend presets", "random seeds", "tuning table",
                                              "utf-8 locale", "thread code page", "process locale", "overlay language", "image cache", "thresholds",
                                              "default field definition", "palettes", "core hooks"}));
    ASSERT_EQ(ProgramStartupSteps().size(), seen.size());

    EXPECT_NE(orvik::globals::InterfacePalette(0)[1], 0u);
    // The default field definition carries the field texts' defaults.
    EXPECT_EQ(DefaultFieldDefinition.camera.distance, 80.0f);
    // Pi / 16 is about 0.196 radians, or 11.25 degrees.
    EXPECT_FLOAT_EQ(DefaultFieldDefinition.perspective.field_of_view, 3.14159265f / 16);
    EXPECT_FLOAT_EQ(DefaultFieldDefinition.perspective.aspect,
                    static_cast<float>(ScreenWidth) / static_cast<float>(ScreenHeight));
    // The limit depends on the machine, so only a floor is checked: 128 MiB, the smallest budget
    // in the next test's table.
    EXPECT_GE(ImageCacheLimit(), 128ull << 20);
    // The file layer serves the engine core: result names, named files,
    // table paths and the existence test.
    EXPECT_TRUE(DataFileService.installed());
    EXPECT_STREQ(orvik::graphic::ResultName(platform::gpu::device_lost), "D3DERR_DEVICELOST");
}

// The rows fit an eighth of the smaller size, but at least 128 MiB: 8 GiB physical with 4 GiB of
// address space gives 4096 / 8 = 512 MiB, while 512 MiB physical would give 64 and is raised to
// 128.
TEST(ProgramStart, ImageCacheBudgetAndSwitchForMemorySizes) {
    constexpr std::uint64_t MiB = 1ull << 20, GiB = 1ull << 30;
    struct case_t {
        std::uint64_t physical, address_space, budget;
    } cases[] = {
        {1 * GiB, 2 * GiB, 128 * MiB}, {512 * MiB, 2 * GiB, 128 * MiB}, {8 * GiB, 4 * GiB, 512 * MiB},
        {3 * GiB, 2 * GiB, 256 * MiB}, {2 * GiB, 4 * GiB, 256 * MiB},
    };
    // The address space goes first here although the rows list physical memory first; both are
    // 64-bit integers, so the compiler accepts either order.
    for (const auto& c : cases)
        EXPECT_EQ(ComputeImageCacheLimit(c.address_space, c.physical), c.budget) << c.physical << " " << c.address_space;
    // The switch turns on at exactly 1 GiB; one byte less leaves it off.
    EXPECT_EQ(ImageCacheSwitchDefault(GiB), 1u);
    EXPECT_EQ(ImageCacheSwitchDefault(GiB - 1), 0u);
    EXPECT_EQ(ImageCacheSwitchDefault(0), 0u);
}

TEST(ProgramStart, AFailingStepIsLoggedBeforeItEndsTheProgram) {
    std::u16string output;
    orvik::LOG::set_log_file_path(u"");
    orvik::LOG::set_debug_output([&](std::u16string_view text) { output += text; });
    // Static, so the second step's lambda can set it without a capture.
    static bool later_ran = false;
    const startup_step_t list[] = {
        {"broken", [] { throw std::runtime_error("bad locale name"); }},
        {"later", [] { later_ran = true; }},
    };
    // The runner logs the failure and lets the exception through, which is why the second step is
    // not reached.
    EXPECT_THROW(RunStartupSteps(list, {}), std::runtime_error);
    // The sink writes to the local string by reference, so it is taken out before that string goes
    // away.
    orvik::LOG::set_debug_output({});
    EXPECT_FALSE(later_ran);
    EXPECT_NE(output.find(u"start-up step \"broken\" failed: bad locale name"), std::u16string::npos);
}
