// Scripted input for end-to-end runs (halvorine --input FILE): a text file
// of lines "FRAME ACTION ARGS" played into the running game through the
// platform's real input path, and screenshots of the game picture after
// chosen frames. With --frame-step every frame gets the same step, so a run
// gives the same result on any machine.
//
//   key NAME down|up       SDL key name ("Return", "Escape", "F3", "A", "Left Shift");
//                          a held Shift, Ctrl or Alt reads as held by later keys
//   text CHARS             the rest of the line, as typed text
//   move X Y               pointer to a client point
//   button left|right down|up
//   wheel N                notches, up positive
//   pad BUTTON down|up     SDL game-controller button ("a", "start", "dpup")
//   stick X Y              left stick, each axis -1..1, up positive
//   command ID             a window-menu command, posted as the menu does
//   close                  the window's close button, as the window manager sends it
//   shot FILE              PNG of the game picture after that frame (of the
//                          window, with the modeless dialogs over the game,
//                          while one is open)
//
// Frames count from 0; a line is applied before its frame is drawn, lines of
// one frame in file order. Blank lines and lines starting with '#' are
// skipped. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::window {
class window_t;
}
namespace platform::input_inject {
class virtual_pad_t;
}

namespace shell {

enum class input_action_t { key, text, move, button, wheel, pad, stick, command, shot, close };

struct input_line_t {
    std::int64_t frame = 0;
    input_action_t action = input_action_t::key;
    std::string name;  // key or pad button name, "left"/"right", text, or file
    bool down = false;
    double x = 0, y = 0;      // move (whole numbers), stick
    std::int32_t value = 0;   // wheel notches, command id
    std::string source;       // the line as written, for the log
};

enum class input_parse_t { line, skipped, error };
// One line of the file; on error `error` says what is wrong with it.
input_parse_t ParseInputLine(std::string_view text, input_line_t& out, std::string& error);

// The whole file. False with "FILE:LINE: reason" (or "FILE: reason" when it
// cannot be read) in `error`; frames going backwards are an error.
bool LoadInputScript(const std::filesystem::path& file, std::vector<input_line_t>& out, std::string& error);

class input_player_t {
public:
    explicit input_player_t(std::vector<input_line_t> lines);
    ~input_player_t();

    // Applies the lines of the frame (the start of the frame, before its
    // messages are dispatched); the pad is attached on the first call when
    // a line needs it.
    void before_frame(platform::window::window_t& window, std::int64_t frame);
    // Saves the frame's shots, and logs what the devices read of the keys
    // and buttons the frame's lines pressed or released.
    void after_frame(std::int64_t frame);
    // Detaches the virtual pad; later frames play nothing more.
    void finish();

private:
    std::vector<input_line_t> lines_;
    std::size_t next_ = 0;
    std::size_t frame_first_ = 0;  // the first line of the frame being played
    std::unique_ptr<platform::input_inject::virtual_pad_t> pad_;
};

// Every frame from now on measures `step` seconds (> 0) through the frame
// clock; the clock moves on when AdvanceFixedFrameClock is called, once
// before each frame.
void UseFixedFrameStep(double step);
void AdvanceFixedFrameClock();

}  // namespace shell
