/*
 * Feeds queued scenario calls to the script host one at a time, between a battle's steps. An
 * advancing step makes the busy token, runs the one-shot left by the previous call and, if the
 * process is on top, takes the next request. Once the queue is empty and the process is on top
 * again, the draw hook drops the token and blocks input briefly.
 */
#include "olib/call_queue.h"

#include "olib/scenario_services.h"

namespace orvik::core {

core_t::call_queue_t::call_queue_t(core_t& core, shared_wstring_t default_script)
    : default_script_(std::move(default_script)), core_(&core) {}

core_t::call_queue_t::~call_queue_t() {
    // A queue that has since been replaced must not clear its successor. The core has to outlive
    // the queue.
    if (core_->call_queue() == this) core_->set_call_queue(nullptr);
}

void core_t::call_queue_t::make_token_if_needed(Apothanasia::container_t& keep_alive) {
    if (requests_.empty() || busy_token_) return;
    busy_token_ = std::make_shared<std::int32_t>(1);
    keep_alive.push(busy_token_);
}

void core_t::call_queue_t::prepare(Apothanasia::container_t& keep_alive) {
    make_token_if_needed(keep_alive);
    if (one_shot_) {
        std::function<void()> function = std::move(one_shot_);
        // Cleared before the call, so a one-shot that sets another one keeps it for the next
        // advancing step.
        one_shot_ = nullptr;
        function();
    }
}

bool core_t::call_queue_t::step_hook(CProcess* process, inputter::state_t& state,
                                     Apothanasia::container_t& keep_alive) {
    // While the step is not advancing, the one-shot waits as well as the requests.
    if (!state.advancing) return false;
    prepare(keep_alive);
    if (pending() && CProcess::Top() == process) return run_scenario_calls();
    return false;
}

void core_t::call_queue_t::draw_hook(CProcess* process, Apothanasia::container_t& keep_alive) {
    if (!pending() && busy_token_ && CProcess::Top() == process) {
        busy_token_.reset();
        state_maker_t& maker = core_->state_maker();
        if (maker.foreground) {
            maker.suppress_foreground_once = true;
            maker.input_block = input_block_seconds;
            if (maker.current) maker.current->input_accepted = false;
        }
    }
    make_token_if_needed(keep_alive);
}

bool core_t::call_queue_t::run_scenario_calls() {
    while (!requests_.empty()) {
        request_t request = std::move(requests_.front());
        // Popped before on_take runs, so the callback may push further requests.
        requests_.pop_front();
        one_shot_ = std::move(request.then);
        if (request.on_take) request.on_take();
        ScenarioModeFlags.skip = 0;
        // The call is a toggle, so it is made only when auto mode is on.
        if (ScenarioModeFlags.auto_advance) ToggleAutoMode();
        const std::u16string path = request.script.empty() ? std::u16string(default_script_.view())
                                                            : ScriptFilePath(request.script.view());
        // A result of 0 means no call started, and the loop goes on to the next request.
        if (CallScript(path, request.label.view()) != 0) {
            scenario_running_ = true;
            return true;
        }
    }
    return false;
}

}  // namespace orvik::core
