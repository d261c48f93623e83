// The map cursor in the running program: the start-up over the sample
// game's data, the sample battle, a test receiver's context on it, and
// mouse events pushed into SDL's queue that reach the cursor through the
// window's event pump and the real input devices. The pointer moved over a
// land cell puts the cursor there and the debug line names the mouse; a
// click on the cursor's cell decides.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/demo_program_fixture.h"
#include "app/input_devices.h"
#include "app/shell_state.h"
#include "battle/hud/cursor_camera.h"
#include "battle/hud/map_cursor.h"
#include "battle/system/system.h"
#include "cursor_fixture.h"
#include "olib/battle_entry.h"
#include "olib/shell_services.h"
#include "platform/input_inject.h"
#include "olib/camera_env.h"
#include "olib/transform.h"

namespace {

namespace Cursor = orvik::UI::Cursor;
namespace Battle = orvik::Battle;
using cell_t = Cursor::cell_t;

using CursorStartupTest = DemoProgramTest;

std::string narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

// The program's own input devices (what the start-up installs), with a look
// at the battle after each poll: the first starts the sample battle and
// opens a context on it; later ones push pointer moves and a click as SDL
// events and read the debug line back.
struct cursor_probe_t final : input_service_t {
    void poll(CDIApplication&, std::uint32_t) override {
        shell::DIApp::Poll();
        look();
    }
    void update(CDIApplication&, bool clear) override {
        if (shell::DIApp::Exists()) shell::DIApp::Update(clear);
        else shell::DIApp::Poll();
        look();
    }
    input_status_t initialize() override {
        input_status_t status;
        if (platform::hr::failed(shell::DIApp::Initialize())) return status;
        shell::DIApp::SetMouseDevice();
        shell::DIApp::SetKeyboardDevice();
        status.mouse = status.keyboard = true;
        return status;
    }
    void log_pad() override { shell::DIApp::LogPadDevice(); }
    void release() override {
        context.reset();
        shell::DIApp::Release();
    }
    void set_acquire(std::uint32_t devices, bool acquire) override { shell::DIApp::SetAcquire(devices, acquire); }
    bool exists() override { return shell::DIApp::Exists(); }
    bool take_frame_request() override { return shell::DIApp::TakeFrameRequest(); }

    // Pushes the pointer over a cell's centre, as the battle's view shows
    // it; false when that lies outside the drawing area.
    bool move_over(const cell_t& cell) {
        std::vector<Cursor::cell_entry_t> entries(1);
        entries[0].cell = cell;
        Cursor::project_cells(entries);
        const std::int32_t x = entries[0].screen_x, y = entries[0].screen_y;
        if (x < ClientDrawRect.left || x >= ClientDrawRect.right || y < ClientDrawRect.top || y >= ClientDrawRect.bottom)
            return false;
        platform::window::window_t* const window = shell::Shell().main_window;
        return window && platform::input_inject::push_mouse_move(*window, x, y);
    }
    bool click(bool down) {
        platform::window::window_t* const window = shell::Shell().main_window;
        return window && platform::input_inject::push_mouse_button(*window, false, down);
    }
    std::string line() const { return context ? narrow(context->shared->line(0)) : std::string(); }

    void look() {
        ++polls;
        // The battle starts once the program runs its loop, with its window
        // and device made.
        if (!started) {
            if (!shell::Shell().loop_running || !shell::Shell().main_window) return;
            started = true;
            battle = Battle::start_battle(1, 1, false, 0, false, false, 0) && Battle::run_battle();
            if (!battle) return;
            rec = std::make_shared<cursor_test::recorder_t>("R", journal);
            context = Cursor::make_context(rec);
            first_line = line();
            return;
        }
        Battle::system_t* const system = Battle::current_system();
        if (!context || !system) return;
        // Started from here, the battle runs without the script's frame, so
        // its field is not drawn: its camera is put on the device and the
        // view recorded as its layer's draw does, so that cells project and
        // the pointer picks as on screen.
        system->camera_3d()->apply();
        orvik::graphic::view_context().refresh();
        const std::string now = line();
        switch (stage) {
            case 0:
                // A few steps with the battle on top first.
                if (++settle < 6) return;
                moved = move_over({4, 3});
                ++stage;
                return;
            case 1:
                if (Cursor::cursor_cell != cell_t{4, 3}) return;
                over_land = now;
                moved = moved && move_over({5, 5});
                ++stage;
                return;
            case 2:
                if (Cursor::cursor_cell != cell_t{5, 5}) return;
                back_home = now;
                clicked = click(true);
                ++stage;
                return;
            case 3:
                clicked = clicked && click(false);
                ++stage;
                return;
            default: return;
        }
    }

    int polls = 0;
    int stage = 0;
    int settle = 0;
    bool started = false;
    bool battle = false, moved = false, clicked = false;
    std::string first_line, over_land, back_home;
    std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<cursor_test::recorder_t> rec;
    std::shared_ptr<Cursor::context_t> context;
};

}  // namespace

TEST_F(CursorStartupTest, APointerMoveOverLandPutsTheCursorThereAndNamesTheMouse) {
    Cursor::cursor_cell = {5, 5};
    graphics::RunProgramStartup();
    program::InstallProgramServices();
    auto probe = std::make_shared<cursor_probe_t>();
    InputService.install(probe);
    shell::shell_options_t options;
    options.frames = 40;
    EXPECT_EQ(shell::ShellMain(options), 0);

    ASSERT_TRUE(probe->battle);
    EXPECT_EQ(probe->first_line, "grid(5,5):land latest:dat") << "made by program, nothing moved it yet";
    EXPECT_TRUE(probe->moved);
    EXPECT_EQ(probe->over_land, "grid(4,3):land latest:mouse");
    EXPECT_EQ(probe->back_home, "grid(5,5):land latest:mouse");
    EXPECT_TRUE(probe->clicked);
    EXPECT_EQ(*probe->journal, (std::vector<std::string>{"R activate", "R cursor (5,5) -1", "R cursor (4,3) 0",
                                                          "R cursor (5,5) 0", "R decide (5,5) yes 0",
                                                          "R deactivate"}))
        << "the click on the cursor's own cell is accepted; the context goes as the devices are released";
    probe->context.reset();
    Cursor::cursor_cell = {5, 5};
}


