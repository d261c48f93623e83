#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/demo_program_fixture.h"
#include "app/frame_probe.h"
#include "app/shell_fixture.h"
#include "app/startup.h"
#include "files/pak_archive.h"
#include "graphics/development_view.h"
#include "olib/shell_services.h"
#include "platform/image.h"
#include "program/program_services.h"

namespace gpu = platform::gpu;

namespace {

using FontTextStartupTest = DemoProgramTest;

}  // namespace

// The program's start-up knows the font text view kind: the sample game's
// "texts" view draws its centred outlined title, and the data text with
// format codes is shown as written. The image-record lookup is installed
// over the battle data, so it is not listed as missing.
TEST_F(FontTextStartupTest, TheSampleGamesTextViewDrawsFontTexts) {
    program::InstallProgramServices();
    const auto probe = std::make_shared<frame_probe_t>();
    InputService.install(probe);
    shell::shell_options_t options;
    options.frames = 6;
    options.view = u"texts";
    EXPECT_EQ(shell::ShellMain(options), 0);
    ASSERT_GT(probe->frame.width, 0u);

    const std::string log = log_utf8();
    EXPECT_NE(log.find("view texts: font text \"Halvorine\" at size 48"), std::string::npos) << log;
    EXPECT_NE(log.find("view texts: font text \"%s%n stays as written\" at size 24"), std::string::npos);

    // The title is centred on the design point (640, 200), which the scene's
    // 2D pass maps into the game viewport: white ink on both sides of the
    // centre, the outline's colour around it, nothing far away.
    const game_viewport_t& v = GameViewportRect;
    const auto px = [&](double x) { return std::uint32_t(v.left + (v.right - v.left) * x / 1280.0); };
    const auto py = [&](double y) { return std::uint32_t(v.top + (v.bottom - v.top) * y / 720.0); };
    int left = 0, right = 0, outline = 0;
    for (std::uint32_t y = py(160); y < py(240); ++y)
        for (std::uint32_t x = px(440); x < px(840); ++x) {
            const std::uint32_t c = probe->at(x, y);
            if (c == 0xFFFFFFu) (x < px(640) ? left : right) += 1;
            // The outline's blue over black, at whatever alpha its stamps add up to.
            const std::uint32_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
            if (b > r + 8 && b > g && r < 0x40) ++outline;
        }
    EXPECT_GT(left, 20);
    EXPECT_GT(right, 20);
    EXPECT_GT(outline, 20);
    EXPECT_NE(probe->at(px(1200), py(40)), 0xFFFFFFu);

    const std::size_t listed = log.find("Services not installed:");
    ASSERT_NE(listed, std::string::npos);
    const std::string missing = log.substr(listed, log.find('\n', listed) - listed);
    EXPECT_EQ(missing.find("image records"), std::string::npos) << missing;
    EXPECT_EQ(missing.find("numbers records"), std::string::npos) << missing;
}
