// The pointer services the battle's command menu uses, through the real
// start-up: the engine core's calls to set the pointer and to capture the
// mouse reach the main window of the platform layer.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/startup.h"
#include "app/startup_fixture.h"
#include "olib/shell_services.h"

using shell::Shell;

namespace {

class PointerStartupTest : public ProgramStartupTest {};

TEST_F(PointerStartupTest, SettingThePointerAndTheCaptureReachTheMainWindow) {
    // What the window reports after each call, read in the second frame's
    // poll, while the window runs.
    struct input_t final : null_input_service_t {
        int polls = 0;
        std::vector<std::int32_t> pointer;  // x, y after setting it
        std::vector<bool> set_answers;
        std::vector<bool> captured;         // after taking, releasing, taking again
        std::vector<bool> capture_answers;
        bool reached_window = false;
        void poll(CDIApplication& input, std::uint32_t) override {
            input.BeginStep();
            platform::window::window_t* w = Shell().main_window;
            if (!w || ++polls != 2) return;
            reached_window = true;
            set_answers.push_back(SetCursorClientPosition(321, 123));
            pointer = {w->cursor_pos().x, w->cursor_pos().y};
            std::int32_t x = 0, y = 0;
            set_answers.push_back(GetCursorClientPosition(x, y) && x == 321 && y == 123);
            for (const bool take : {true, false, true}) {
                capture_answers.push_back(SetMouseCapture(take));
                captured.push_back(w->mouse_captured());
            }
        }
    };
    const auto input = std::make_shared<input_t>();
    InputService.install(input);
    shell::shell_options_t options;
    options.frames = 4;
    ASSERT_EQ(shell::ShellMain(options), 0);
    ASSERT_TRUE(input->reached_window);
    EXPECT_EQ(input->set_answers, (std::vector<bool>{true, true}));
    EXPECT_EQ(input->pointer, (std::vector<std::int32_t>{321, 123}));
    EXPECT_EQ(input->capture_answers, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(input->captured, (std::vector<bool>{true, false, true}));
    // The capture left held goes with the window; the shell's service is
    // gone too, and what answers now captures nothing.
    EXPECT_FALSE(SetMouseCapture(true));
    EXPECT_TRUE(SetMouseCapture(false));
}

}  // namespace
