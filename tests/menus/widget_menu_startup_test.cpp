#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/startup.h"
#include "olib/shell_services.h"
#include "menus/menus_startup_fixture.h"
#include "platform/image.h"
#include "platform/text.h"

namespace {

// The view's widget menu: the frame box's rect, and the menu inside it 40
// pixels in, whose height snaps to five lines of 24 (130 to 250).
constexpr std::int32_t box_x = 900, box_y = 90, box_width = 320, box_height = 220;
constexpr std::int32_t menu_top = box_y + 40, menu_right = box_x + box_width - 40;
// The cancel button's centre: the sample frame's 40 pixels of border
// beyond the menu's right edge, 10 back in; 40 above its top, 10 down.
constexpr std::int32_t button_x = menu_right + 40 - 10, button_y = menu_top - 40 + 10;

// The sample game's pictures: frame0's panel over black, and the cancel
// button's disc, whose red tells its state apart even where the scaled
// picture blends it with the cross (0x8C normal, 0x4E pressed, 0xD8
// hovered: bmp\cancel0.png to cancel2.png).
constexpr std::uint32_t least_hover_red = 0xB0;

}  // namespace

// The program's start-up with the menus and the view's widget menu: the
// toolkit draws the frame box and the base menu with its cancel button, a
// click through the real mouse path cancels once, and the frame is kept.
TEST_F(MenusStartup, AWidgetMenuShowsItsFrameAndCancelButtonAndHearsTheClick) {
    write_view("menus", R"({"items": [{"kind": "widget_menu", "x": )" + std::to_string(box_x) + R"(, "y": )" +
                            std::to_string(box_y) + R"(, "width": )" + std::to_string(box_width) + R"(, "height": )" +
                            std::to_string(box_height) + R"(, "rows": ["Attack", "Skills", "Items", "Wait"]}]})");
    const std::filesystem::path shot = shot_path("widget_menu.png");

    // A first short run tells where the design screen lies in the window
    // on this machine, so the click lands on the button.
    shell::shell_options_t options;
    options.frames = 2;
    ASSERT_EQ(shell::ShellMain(options), 0);
    const game_viewport_t viewport = GameViewportRect;
    const double design_scale = DisplayScale;
    ASSERT_GT(design_scale, 0.0);
    const auto client = [&](std::int32_t design, std::int32_t origin) {
        return std::to_string(std::lround(origin + design * design_scale));
    };

    // The scene refuses input for its first quarter second, and the menu's
    // pointer glide to its cursor takes a moved pointer twice for a choice.
    options.frames = 48;
    options.frame_step = 1.0 / 60;
    options.view = u"menus";
    const std::string at = client(button_x, viewport.left) + " " + client(button_y, viewport.top);
    options.input = play({"24 move " + at, "26 move " + at, "28 move " + at, "32 button left down", "35 button left up",
                          "42 shot " + shot.string()});
    ASSERT_EQ(shell::ShellMain(options), 0);

    const std::string log = platform::text::utf16_to_utf8(log_text());
    EXPECT_EQ(count_of(log, "view menus: cancel button clicked"), 1u) << log;
    EXPECT_EQ(log.find("a widget menu needs"), std::string::npos);

    shot_t frame;
    ASSERT_TRUE(read_shot(shot, frame));
    const auto pixel = [&](std::int32_t x, std::int32_t y) { return frame.pixel(x, y); };
    EXPECT_NE(pixel(box_x + 5, box_y + box_height - 5), 0u) << "the frame box's panel";
    EXPECT_EQ(pixel(box_x - 40, box_y + 100), 0u) << "nothing beside it";
    EXPECT_GE(pixel(button_x + 4, button_y + 1) >> 16, least_hover_red) << "the button under the pointer, hovered";
}
