// The queue of scenario calls through which a battle lets the scenario
// scripts run a label and takes control back afterwards. While requests wait,
// a busy token lives in the core's Apothanasia container; when the last call
// has returned, input is refused briefly so the key that ended the call does
// not reach the battle. Main thread only.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "olib/scene_core.h"
#include "olib/shared_string.h"

namespace orvik::core {

class core_t::call_queue_t : public noncopyable {
public:
    struct request_t {
        shared_wstring_t script;  // empty: the queue's default script file
        shared_wstring_t label;   // empty: the empty label
        std::function<void()> on_take;  // called when the request is taken
        std::function<void()> then;     // becomes the one-shot of the next advancing frame
    };

    // The owner sets it as its core's queue; the core holds only a pointer.
    call_queue_t(core_t& core, shared_wstring_t default_script);
    ~call_queue_t();

    void push(request_t request) { requests_.push_back(std::move(request)); }
    bool pending() const noexcept { return !requests_.empty(); }

    // At the end of every step; true to stop stepping.
    bool step_hook(CProcess* process, inputter::state_t& state, Apothanasia::container_t& keep_alive);
    // After every draw.
    void draw_hook(CProcess* process, Apothanasia::container_t& keep_alive);
    // Takes requests from the front until a scenario call starts; true when
    // one did.
    bool run_scenario_calls();

    // Makes the busy token when requests wait without one, then runs and
    // clears the one-shot.
    void prepare(Apothanasia::container_t& keep_alive);

    const shared_wstring_t& default_script() const noexcept { return default_script_; }
    bool scenario_running() const noexcept { return scenario_running_; }
    bool busy() const noexcept { return busy_token_ != nullptr; }
    void set_one_shot(std::function<void()> function) { one_shot_ = std::move(function); }

private:
    void make_token_if_needed(Apothanasia::container_t& keep_alive);

    shared_wstring_t default_script_;
    std::deque<request_t> requests_;
    std::function<void()> one_shot_;
    bool scenario_running_ = false;
    std::shared_ptr<std::int32_t> busy_token_;
    core_t* core_;
};

}  // namespace orvik::core
