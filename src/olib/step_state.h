// The step state: made by the scene core once per frame and handed to every
// step, every advancer node and every inputter node.
#pragma once

#include <memory>

namespace orvik::input_info {
class input_inf_t;
}

namespace orvik::inputter {

class node_t;
class container_t;

struct state_t {
    double elapsed = 0.0;        // seconds of this step, after speed and fast-forward
    // Game time: elapsed while running and not paused, else 0. A scene
    // beneath another process keeps it (it runs but does not advance).
    double input_elapsed = 0.0;
    bool foreground = false;     // the main window is active (and not suppressed once)
    bool top = false;            // the core's process is on top of the process stack
    bool running = false;
    bool advancing = false;
    bool paused = false;
    bool fast_forward = false;
    container_t* inputters = nullptr;  // the core's inputter container
    input_info::input_inf_t* input = nullptr;  // the core's input state and cursor
    // Still unconsumed: a node that acts on the input clears it (nodes get
    // the state as const), so later nodes leave the input alone.
    mutable bool input_accepted = false;
    std::weak_ptr<node_t> focused;     // filled by the input dispatch
};

}  // namespace orvik::inputter
