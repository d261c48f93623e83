// The states laid over whatever the battle is doing, which return to it
// when they end: a timed wait the player may cut short (event 5), a batch
// of closing messages (event 112) and a call of a scenario label in the
// middle of the battle (event 113). The state below resumes with the input
// device that ended the state (-1 when the time ran out). Also the closing
// messages' requests, the rule that cuts them into batches, and the calls
// the flow states raise these states with. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "battle/flow/event_payloads.h"
#include "battle/hud/show_messages.h"
#include "battle/system/battle_events.h"
#include "olib/update_v2.h"
#include "ui/screens/ui_states.h"

namespace orvik::Battle::View {
class unit_t;
}

namespace orvik::Battle {

// The payload of event 5: (seconds, input accepted). A bare double is the
// seconds with input accepted.
using wait_param_t = std::pair<double, bool>;
// The payload of event 113: (argument text, label). A bare label (UTF-8 or
// wide) is called with the argument text "battle".
using scenario_call_t = std::tuple<std::u16string, std::string>;
// The argument text of a call made with a bare label.
inline constexpr char16_t default_call_argument[] = u"battle";

// A timed wait. The inputs that cut it short, in the order they are tried
// within a step, with the device and the sound request they end it with.
class wait_state_t : public UI::base_ui_state_t, public advancer::node_t, public inputter::node_t {
public:
    struct press_t {
        enum kind_t { mouse, key, pad } kind;
        std::int32_t index;  // mouse button, key table index, pad button (0-based)
        input_info::device device;
        std::int32_t sound;
    };
    static const press_t presses[8];

    wait_state_t(const std::shared_ptr<wait_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                 const Any::any_t& argument);
    ~wait_state_t() override;

    // Entered: reads (seconds, accepts input) from the argument; a missing,
    // unreadable or not-a-number time is 0. Entered or resumed: attaches the
    // step node, and the input node when input is accepted.
    void on_start(bool resumed, const Any::any_t& argument) override;
    // Paused or exited: detaches both nodes.
    void on_stop(bool paused) override;

    // On steps in which time runs: counts down; at 0 or below it finishes
    // with device -1 and sound request 0.
    void advance(const inputter::state_t& state) override;
    // On a step with fresh input, which it takes: the first press of the
    // table finishes the wait. A press is down now and up the step before.
    void input(const inputter::state_t& state) override;

    double remaining() const noexcept { return remaining_; }
    bool accepts_input() const noexcept { return accepts_input_; }

protected:
    // Detaches the nodes, files the sound and goes back with the device.
    void finish(input_info::device device, std::int32_t sound);
    // The wait's begin hook over an argument of its own.
    void begin_wait(bool resumed, const Any::any_t& argument);

private:
    double remaining_ = 0.0;
    bool accepts_input_ = true;
    bool finished_ = false;
};

// A batch of closing messages in the battle's message window, for at most
// 30 seconds or until one of the wait's presses.
class show_messages_state_t : public wait_state_t {
public:
    static constexpr double show_seconds = 30.0;

    show_messages_state_t(const std::shared_ptr<show_messages_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                          const Any::any_t& argument);
    ~show_messages_state_t() override;

    // Entered or resumed: a batch without lines and callback (also a missing
    // or foreign payload, so every resume) finishes at once with the
    // argument's device and sound request -1. Otherwise queues a page of
    // copies of the lines and the callback (which runs once: when the page
    // shows, or when it is let go unseen) and waits as the wait does.
    void on_start(bool resumed, const Any::any_t& argument) override;
    // Exited: the page is let go.
    void on_stop(bool paused) override;

    const std::shared_ptr<UI::show_messages_t::page_t>& window() const noexcept { return window_; }

private:
    std::shared_ptr<UI::show_messages_t::page_t> window_;
};

// A call of a scenario label in the middle of the battle; it returns when
// the scenario has finished and the battle is the top process again.
class adv_call_state_t : public UI::base_ui_state_t, public advancer::node_t {
public:
    // The countdown after the call, on steps in which the battle is on top.
    static constexpr double settle_seconds = 0.1;

    adv_call_state_t(const std::shared_ptr<adv_call_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                     const Any::any_t& argument);
    ~adv_call_state_t() override;

    // Resumed: goes back at once. Entered: calls the label of the payload in
    // the innermost scenario frame's script file; when the call is refused,
    // or the payload is no label, goes back at once with sound request 2.
    void on_start(bool resumed, const Any::any_t& argument) override;
    void on_stop(bool paused) override;
    // Counts down only on steps in which the battle's process is on top and
    // time runs; at 0 or below goes back with device -1, sound request 0.
    void advance(const inputter::state_t& state) override;

    double remaining() const noexcept { return remaining_; }

private:
    double remaining_ = 0.0;
};

// What a closing message's callback needs of a unit view: the values to
// show on it.
struct karuma_display_t {
    std::weak_ptr<View::unit_t> view;
    std::vector<std::int32_t> values;
};

// One closing message: its lines, the interface sound of its batch and a
// callback (may be empty) run when the window runs the batch's callback.
struct message_request_t {
    message_request_t(UI::message_line_t line, std::int32_t sound, std::function<void()> callback);
    message_request_t(std::vector<UI::message_line_t> lines, std::int32_t sound, std::function<void()> callback);

    std::vector<UI::message_line_t> lines;
    std::int32_t sound = 0;
    std::function<void()> callback;
};

// The closing messages waiting for event 112, one batch each.
using message_batch_queue_t = std::deque<message_page_t>;

// Cuts the requests into batches at the back of the queue and empties the
// requests. Up to 12 requests are one batch; more are cut into
// ceil(n / 8) batches of floor(left / batches left) each. A batch's lines
// are its requests' lines in order; its callback files the batch's sound
// (the largest of its requests, at least 1) on the bridge's sound player,
// then runs the requests' callbacks in order. The bridge is held weakly.
void queue_message_batches(std::vector<message_request_t>& requests, message_batch_queue_t& queue,
                           std::weak_ptr<UI::bridge_i> bridge);

// The "Karuma" message: the line, the sound and a callback that runs
// karuma_message_done with the amount and the displays.
message_request_t make_karuma_message(UI::message_line_t line, std::int32_t sound, std::int32_t amount,
                                      std::vector<karuma_display_t> displays);
// Adds the amount to "Karuma" within the tuning table's cap, shows the new
// value in the karma viewer and hands each display's values to its view.
void karuma_message_done(std::int32_t amount, const std::vector<karuma_display_t>& displays);

// Raising the states; each pushes with the argument (device, payload).
void push_wait(UI::base_ui_state_t& state, input_info::device device, double seconds, bool accepts_input);
void push_wait(UI::base_ui_state_t& state, input_info::device device, double seconds);
// Event 112 with the batch at the front of the queue, taken out of it;
// false, with nothing pushed, when the queue is empty.
bool push_messages(UI::base_ui_state_t& state, input_info::device device, message_batch_queue_t& queue);
// Event 113 with the label "end".
void push_scenario_call(UI::base_ui_state_t& state, input_info::device device);
// Event 111 with the outputs, which the motion state plays.
void push_active_outputs(UI::base_ui_state_t& state, input_info::device device,
                         std::vector<std::shared_ptr<Logic::active_output_t>> outputs);

}  // namespace orvik::Battle
