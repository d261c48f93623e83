// The battle's message window: the lines of one batch of closing messages
// and the batch's callback. Drawing the window comes with later work: made,
// it says so once in the log and only keeps the lines. It still runs the
// batch's callback, once, when it closes, so that what a batch settles (the
// "Karuma" gain, a new valet's entry, the batch's sound) is never lost.
// Main thread only.
#pragma once

#include <functional>
#include <vector>

#include "battle/flow/event_payloads.h"

namespace orvik::UI {

class show_messages_t : public noncopyable {
public:
    show_messages_t(std::vector<message_line_t> lines, std::function<void(bool)> callback);
    // Closes the window when it is still open.
    ~show_messages_t();

    // Runs the callback with false (the batch was shown to its end) the
    // first time; later calls do nothing. An exception of the callback is
    // logged and goes no further.
    void close();

    const std::vector<message_line_t>& lines() const noexcept { return lines_; }
    bool closed() const noexcept { return closed_; }

private:
    std::vector<message_line_t> lines_;
    std::function<void(bool)> callback_;
    bool closed_ = false;
};

}  // namespace orvik::UI
