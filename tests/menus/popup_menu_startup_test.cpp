#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/startup.h"
#include "menus/menus_startup_fixture.h"
#include "platform/text.h"

// The program's start-up with the view's popup menu: the frame tick gives it
// the keys of the real input path (Down passes over the locked item, Return
// decides the next) and draws it with its pulsing highlight on that row.
TEST_F(MenusStartup, APopupMenuTakesKeysAndShowsItsHighlight) {
    write_view("popups", R"({"items": [{"kind": "popup_menu", "y": 240,)"
                         R"( "items": ["Continue", {"text": "Locked", "unselectable": true}, "Options", "Quit"]}]})");
    const std::filesystem::path shot = shot_path("popup_menu.png");

    shell::shell_options_t options;
    options.frames = 30;
    options.frame_step = 1.0 / 60;
    options.view = u"popups";
    options.input = play({"10 key Down down", "11 key Down up", "14 key Return down", "15 key Return up",
                          "16 shot " + shot.string()});
    ASSERT_EQ(shell::ShellMain(options), 0);

    const std::string log = platform::text::utf16_to_utf8(log_text());
    EXPECT_EQ(count_of(log, "view popups: popup menu decided item 2"), 1u) << log;
    EXPECT_EQ(count_of(log, "popup menu decided"), 1u) << log;
    EXPECT_EQ(log.find("Service not installed: older popup menus"), std::string::npos);

    // Rows of 30 design pixels from y 240: the third row holds the
    // highlight's blue.
    shot_t frame;
    ASSERT_TRUE(read_shot(shot, frame));
    const auto blue_over_red = [&](std::int32_t top) {
        std::int32_t best = 0;
        for (std::int32_t y = top + 8; y < top + 22; ++y)
            for (std::int32_t x = 560; x < 720; ++x) {
                const std::uint32_t c = frame.pixel(x, y);
                best = std::max(best, std::int32_t(c & 0xFFu) - std::int32_t(c >> 16));
            }
        return best;
    };
    EXPECT_GE(blue_over_red(240 + 2 * 30), 0x60) << "the highlighted third row";
    EXPECT_LT(blue_over_red(240), 0x60) << "the first row is plain";
}
