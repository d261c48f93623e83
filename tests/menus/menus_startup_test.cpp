#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/input_script.h"
#include "app/neighbour_services.h"
#include "app/shell_fixture.h"
#include "menus/menus_start.h"
#include "program/program_services.h"
#include "app/startup.h"
#include "files/pak_archive.h"
#include "menus/widgets.h"
#include "platform/text.h"
#include "ui/menu2_services.h"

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

// The program's start-up with the services main installs for the shell,
// the device, the input and the menus, over a start script of its own.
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
    }
    void TearDown() override {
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

}  // namespace

TEST_F(MenusStartup, TheFrameTickDrawsAWidgetAndAKeyReachesIt) {
    EXPECT_TRUE(shell::PopupMenuService.installed());
    EXPECT_TRUE(ui::Menu2Service.installed());
    auto widget = std::make_shared<Listening>(platform::gpu::rect_t{100, 100, 300, 200}, 0xFFFFFFFFu);
    EXPECT_TRUE(shell::PopupMenuService->top_level_widget_open());
    EXPECT_TRUE(ui::Menu2Service->is_front(widget.get()));
    // The widget menus' focus state is the registry's.
    ui::Menu2Service->set_focus_state(2);
    EXPECT_EQ(menu2::CWidgets::GetTopLevel()->focus_state, 2);
    ui::Menu2Service->set_focus_state(0);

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
    // The older popup menus are not built: said once, under their own name.
    const std::string log = platform::text::utf16_to_utf8(log_text());
    EXPECT_NE(log.find("Service not installed: older popup menus, call update."), std::string::npos);
    EXPECT_EQ(log.find("Service not installed: popup menus, call update."), std::string::npos);

    widget->visible = false;
    EXPECT_FALSE(shell::PopupMenuService->top_level_widget_open());
}
