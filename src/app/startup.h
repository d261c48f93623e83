// The program from its entry to its exit: every service started in a fixed
// order in which each step can rely on the ones before it, the message loop
// that drives the frame tick, and the services taken down again. Every early
// failure leaves through the same shutdown. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace shell {

class input_player_t;

struct shell_options_t {
    // Ends the run after this many paced frames, as the quit command does;
    // negative runs until the window closes.
    std::int64_t frames = -1;
    // The development view shown on top once the start-up is done; empty
    // for none.
    std::u16string view;
    // Scripted input played into the run, frame by frame; none when null.
    std::shared_ptr<input_player_t> input;
    // Every frame measures this many seconds when above 0.
    double frame_step = 0;
};

// 0 when the run ended normally or the user chose to leave before the game
// started; 1 when a step of the start-up failed.
int ShellMain(const shell_options_t& options);

// "+09:00", "-03:30": the offset from UTC of the log's start time.
void FormatUtcOffset(long offset_seconds, char (&out)[8]);

}  // namespace shell
