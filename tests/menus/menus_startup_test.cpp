#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/d3d_application.h"
#include "app/frame_probe.h"
#include "app/input_script.h"
#include "app/neighbour_services.h"
#include "app/shell_fixture.h"
#include "app/startup.h"
#include "files/pak_archive.h"
#include "graphics/development_view.h"
#include "menus/menus_start.h"
#include "menus/menus_startup_fixture.h"
#include "olib/service.h"
#include "olib/shell_services.h"
#include "platform/image.h"
#include "platform/text.h"
#include "program/program_services.h"
#include "ui/menu/menu2.h"
#include "ui/menu/widgets.h"

namespace {

// A panel that notes its draws and the events that reach it.
class Listening : public menus::CPanelWidget {
public:
    using CPanelWidget::CPanelWidget;
    void Draw(bool stencil_pass) override {
        ++draws;
        CPanelWidget::Draw(stencil_pass);
    }
    std::uint32_t OnInput(const menu2::InputEvent& event, std::uint32_t flags) override {
        if (event.id != menu2::INPUT_POINTER_MOVE) events.push_back(event);
        return flags;
    }
    int draws = 0;
    std::vector<menu2::InputEvent> events;
};

// A solid picture written as a PNG.
void write_picture(const std::filesystem::path& path, std::uint32_t size, std::uint32_t argb) {
    platform::image::picture_t picture;
    picture.width = picture.height = size;
    picture.pitch = std::size_t(size) * 4;
    picture.pixels.resize(picture.pitch * size);
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) std::memcpy(&picture.pixels[i], &argb, 4);
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(platform::image::encode_png(picture, png));
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

}  // namespace

// The view's framed menu is a toolkit menu the registry draws through the
// frame tick: its frame's tiled centre fills the menu, its edges lie round
// it, and the widget menus reach the same kind of menu through their
// service.
TEST_F(MenusStartup, TheViewDrawsAFramedMenuThroughTheFrameTick) {
    const auto program = home_ / "program";
    write_picture(program / "bmp" / "frame0.png", 8, 0xFF00C000u);   // centre
    write_picture(program / "bmp" / "frame1.png", 16, 0xFFC00000u);  // sides
    write_picture(program / "bmp" / "frame2.png", 16, 0xFFC00000u);  // top and bottom
    write_picture(program / "bmp" / "frame3.png", 16, 0xFFC00000u);  // corners
    std::filesystem::create_directories(program / "view");
    std::ofstream(program / "view" / "menus.json")
        << R"({"items": [{"kind": "menu_frame", "x": 60, "y": 50, "width": 120, "height": 80,)"
        << R"( "cells": ["Continue", "Options", "Quit"]}]})";
    const auto probe = std::make_shared<frame_probe_t>();
    InputService.install(probe);

    shell::shell_options_t options;
    options.frames = 6;
    options.view = u"menus";
    ASSERT_EQ(shell::ShellMain(options), 0);
    ASSERT_GT(probe->frame.width, 200u);

    const std::string log = platform::text::utf16_to_utf8(log_text());
    EXPECT_NE(log.find("view menus: framed menu drawn"), std::string::npos) << log;
    EXPECT_EQ(log.find("mainFrame size error"), std::string::npos);
    EXPECT_EQ(probe->at(120, 90), 0x00C000u) << "the centre inside the menu";
    EXPECT_EQ(probe->at(59, 90), 0xC00000u) << "the left edge just outside it";
    EXPECT_EQ(probe->at(10, 10), 0u) << "nothing far away";

}

TEST_F(MenusStartup, TheFrameTickDrawsAWidgetAndAKeyReachesIt) {
    EXPECT_TRUE(shell::PopupMenuService.installed());
    auto widget = std::make_shared<Listening>(platform::gpu::rect_t{100, 100, 300, 200}, 0xFFFFFFFFu);
    EXPECT_TRUE(shell::PopupMenuService->top_level_widget_open());
    EXPECT_EQ(menu2::CWidgets::GetTopLevel()->Front(), widget.get());

    shell::shell_options_t options;
    options.frames = 6;
    options.frame_step = 1.0 / 60;
    options.input = play({"2 key Return down", "4 key Return up"});
    ASSERT_EQ(shell::ShellMain(options), 0);

    EXPECT_GE(widget->draws, 5) << "drawn every frame";
    ASSERT_EQ(widget->events.size(), 2u);
    EXPECT_EQ(widget->events[0].id, menu2::INPUT_DECIDE);
    EXPECT_EQ(widget->events[0].flags & menu2::event_flag::phase, menu2::event_flag::press);
    EXPECT_EQ(widget->events[1].id, menu2::INPUT_DECIDE);
    EXPECT_EQ(widget->events[1].flags & menu2::event_flag::phase, 0u) << "the release";
    // The popup menus run beside the registry: neither answers as a null.
    const std::string log = platform::text::utf16_to_utf8(log_text());
    EXPECT_EQ(log.find("Service not installed: older popup menus"), std::string::npos);
    EXPECT_EQ(log.find("Service not installed: popup menus"), std::string::npos);

    widget->visible = false;
    EXPECT_FALSE(shell::PopupMenuService->top_level_widget_open());
}

// A menu takes keys from the frame tick's input: its cursor follows Down
// and End, its view scrolls by whole rows, and selecting a cell scrolls it
// into view.
TEST_F(MenusStartup, AMenuMovesItsCursorWithTheKeys) {
    const float centred[2] = {menu2::automatic, menu2::automatic};
    const auto menu = std::make_shared<menu2::CMenu2>(centred, centred, nullptr);
    for (int i = 0; i < 12; ++i) {
        menu->columns[0].cells.emplace_back().text = u"row " + std::u16string(1, char16_t(u'a' + i));
        menu->MarkDirty(menu2::menu_dirty::cells_changed);
    }
    const float size[2] = {menu2::automatic, 4 * menu->GetLineHeight()};
    menu->SetMenuSize(size);
    EXPECT_EQ(menu->GetSelectedCell(), (menu2::Grid{0, 0}));

    shell::shell_options_t options;
    options.frames = 12;
    options.frame_step = 1.0 / 60;
    options.input = play({"2 key Down down", "3 key Down up", "5 key Down down", "6 key Down up", "8 key End down",
                          "9 key End up"});
    ASSERT_EQ(shell::ShellMain(options), 0);

    EXPECT_EQ(menu->GetSelectedCell(), (menu2::Grid{0, 11}));
    const float row = menu->GetPitch()[1];
    ASSERT_GT(row, 0.0f);
    EXPECT_EQ(menu->applied_scroll[1], 8 * row) << "the last four rows shown";
    EXPECT_TRUE(menu->SetCursorCell({0, 2}, true));
    EXPECT_EQ(menu->GetSelectedCell(), (menu2::Grid{0, 2}));
    EXPECT_EQ(menu->applied_scroll[1], 2 * row) << "scrolled just far enough to show row 2";
    EXPECT_FALSE(menu->SetCursorCell({0, 2}, true)) << "already there";
}

// The view's list entries are data: a bad one is named in the log and
// left out, the good one is shown and placed.
TEST_F(MenusStartup, TheViewRefusesABadListAndPlacesAGoodOne) {
    const auto program = home_ / "program";
    std::filesystem::create_directories(program / "view");
    std::ofstream(program / "view" / "menus.json") << R"({"items": [
        {"kind": "menu_list", "rows": 0, "cells": ["a"]},
        {"kind": "menu_list", "cells": ["a", 2]},
        {"kind": "menu_list", "wrap": 1, "cells": ["a"]},
        {"kind": "menu_list", "rows": 2, "wrap": true, "cells": ["one", "two", "three"]}]})";
    shell::shell_options_t options;
    options.frames = 4;
    options.view = u"menus";
    ASSERT_EQ(shell::ShellMain(options), 0);
    const std::string log = platform::text::utf16_to_utf8(log_text());
    for (const char* line : {"view menus: a menu list's \"rows\" is a number from 1 to 100",
                             "view menus: a menu list needs \"cells\": a list of texts",
                             "view menus: a menu list's \"wrap\" is true or false"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // Two rows of the 20-pixel cell font (24 each), centred on the screen.
    const std::size_t placed = log.find("view menus: menu at (");
    ASSERT_NE(placed, std::string::npos) << log;
    EXPECT_NE(log.find("size ", placed), std::string::npos);
    EXPECT_EQ(log.substr(log.find(" x ", placed), 5), " x 48");
}
