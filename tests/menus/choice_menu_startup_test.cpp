#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/startup.h"
#include "menus/menus_startup_fixture.h"
#include "olib/shell_services.h"
#include "platform/image.h"
#include "platform/text.h"

namespace {

// The view's choice menu at font 24: the widest text has 7 columns (w 168,
// width 105), five lines of 29 with the header; centred, then 400 to the
// left: (188, 288) to (293, 433). The rows start below the header's line.
constexpr std::int32_t menu_left = 188, menu_right = 293, menu_top = 288, menu_bottom = 433, line = 29;
constexpr std::int32_t first_row_top = menu_top + line;

}  // namespace

// The program's start-up with the view's choice menu: the toolkit draws it
// with its frame and rows, Down and Return through the real key path decide
// the second item, and the frame is kept.
TEST_F(MenusStartup, AChoiceMenuShowsItsRowsAndDecidesByKeys) {
    write_view("choices", R"({"items": [{"kind": "choice_menu", "dx": -400, "header": "Orders",)"
                          R"( "items": ["Advance", "Hold", null, "Retreat"]}]})");
    const std::filesystem::path shot = shot_path("choice_menu.png");

    shell::shell_options_t options;
    options.frames = 48;
    options.frame_step = 1.0 / 60;
    options.view = u"choices";
    // The scene refuses input for its first quarter second.
    options.input = play({"24 key Down down", "25 key Down up", "30 key Return down", "31 key Return up",
                          "40 shot " + shot.string()});
    ASSERT_EQ(shell::ShellMain(options), 0);

    const std::string log = platform::text::utf16_to_utf8(log_text());
    EXPECT_EQ(count_of(log, "view choices: decided \"Hold\""), 1u) << log;
    EXPECT_EQ(log.find("decided \"Advance\""), std::string::npos) << log;
    EXPECT_EQ(log.find("a choice menu"), std::string::npos) << log;

    shot_t frame;
    ASSERT_TRUE(read_shot(shot, frame));
    const auto pixel = [&](std::int32_t x, std::int32_t y) { return frame.pixel(x, y); };
    // The brightest channel within a design rectangle.
    const auto brightest = [&](std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
        std::uint32_t best = 0;
        for (std::int32_t y = top; y < bottom; ++y)
            for (std::int32_t x = left; x < right; ++x) {
                const std::uint32_t c = pixel(x, y);
                best = std::max({best, c >> 16, (c >> 8) & 0xFFu, c & 0xFFu});
            }
        return best;
    };
    EXPECT_GE(brightest(menu_left, first_row_top, menu_right, first_row_top + line), 0xC0u) << "a row's white text";
    EXPECT_GE(brightest(menu_left, menu_top, menu_right, first_row_top), 0xC0u) << "the header's text";
    EXPECT_NE(pixel(menu_left - 8, menu_bottom + 4), 0u) << "the frame around the rows";
    EXPECT_EQ(pixel(60, 360), 0u) << "nothing far beside it";
}
