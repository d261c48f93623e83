#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/startup.h"
#include "menus/menus_startup_fixture.h"
#include "olib/shell_services.h"
#include "platform/image.h"
#include "platform/text.h"

namespace {

// The view's list: a header row and twelve rows, of which the item area
// (220 pixels, snapped to nine lines of 24) shows the header and eight.
constexpr std::int32_t list_x = 860, list_y = 200, list_width = 360, list_height = 220;
constexpr std::int32_t line = 24, shown_lines = 9;
// The columns: a gap of 10, the name column 160 wide from the left, the
// number column 60 wide against the right.
constexpr std::int32_t name_left = list_x + 10, name_right = name_left + 160;
constexpr std::int32_t number_right = list_x + list_width - 10, number_left = number_right - 60;
constexpr char rows_json[] =
    R"([["Aldric", "12"], ["Brenna", "9"], ["Cedric", "15"], ["Dagny", "7"], ["Eirik", "11"], ["Freya", "14"],)"
    R"( ["Gunnar", "8"], ["Hilde", "10"], ["Ingrid", "13"], ["Jorund", "6"], ["Kari", "16"], ["Leif", "5"]])";

}  // namespace

// The program's start-up with the view's list menu: End scrolls to the last
// row and Return decides it through the real keyboard path; the shot shows
// the header's texts in their columns and the cursor on the bottom row.
TEST_F(MenusStartup, AListMenuScrollsToItsLastRowAndDecidesIt) {
    write_view("menus", R"({"items": [{"kind": "list_menu", "x": )" + std::to_string(list_x) + R"(, "y": )" +
                            std::to_string(list_y) + R"(, "width": )" + std::to_string(list_width) + R"(, "height": )" +
                            std::to_string(list_height) + R"(, "header": ["Unit", "Lv"], "rows": )" + rows_json + "}]}");
    const std::filesystem::path shot = shot_path("list_menu.png");

    // The scene refuses input for its first quarter second.
    shell::shell_options_t options;
    options.frames = 44;
    options.frame_step = 1.0 / 60;
    options.view = u"menus";
    options.input = play({"24 key End down", "25 key End up", "30 key Return down", "31 key Return up",
                          "38 shot " + shot.string()});
    ASSERT_EQ(shell::ShellMain(options), 0);

    const std::string log = platform::text::utf16_to_utf8(log_text());
    EXPECT_EQ(count_of(log, "view menus: decided \"Leif\""), 1u) << log;
    EXPECT_EQ(count_of(log, "view menus: decided"), 1u) << "only the last row";
    EXPECT_EQ(log.find("a list menu needs"), std::string::npos);
    EXPECT_EQ(log.find("Glyph cache:"), std::string::npos) << "every glyph was drawn";

    shot_t frame;
    ASSERT_TRUE(read_shot(shot, frame));
    const auto pixel = [&](std::int32_t x, std::int32_t y) { return frame.pixel(x, y); };
    const auto channel = [](std::uint32_t v, int shift) { return (v >> shift) & 0xFFu; };
    // Pixels of a design rect that pass the test.
    const auto count = [&](std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                           const std::function<bool(std::uint32_t)>& test) {
        int n = 0;
        for (std::int32_t y = top; y < bottom; ++y)
            for (std::int32_t x = left; x < right; ++x) n += test(pixel(x, y)) ? 1 : 0;
        return n;
    };
    // The header's warm text: much more red than blue.
    const auto header_text = [&](std::uint32_t v) { return channel(v, 16) > 0xC0 && channel(v, 0) < 0xB0; };
    // The cursor's blue bar.
    const auto cursor = [&](std::uint32_t v) { return channel(v, 0) > 0x90 && channel(v, 16) < 0x60; };

    EXPECT_NE(pixel(list_x + 5, list_y + list_height - 8), 0u) << "the list's panel";
    EXPECT_EQ(pixel(list_x - 60, list_y + 100), 0u) << "nothing beside it";
    EXPECT_GT(count(name_left, list_y, name_right, list_y + line, header_text), 0) << "the header's name";
    EXPECT_GT(count(number_left, list_y, number_right, list_y + line, header_text), 0) << "the header's number";
    EXPECT_EQ(count(name_right + 20, list_y, number_left - 20, list_y + line, header_text), 0)
        << "nothing between the columns";
    const std::int32_t bottom_row = list_y + (shown_lines - 1) * line;
    EXPECT_GT(count(name_left, bottom_row + 4, name_right, bottom_row + line - 4, cursor), 100)
        << "scrolled: the cursor on the bottom row";
    EXPECT_EQ(count(name_left, list_y + line + 4, name_right, list_y + 2 * line - 4, cursor), 0)
        << "not on the first";
}
