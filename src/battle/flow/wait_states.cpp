/*
 * Lays short states over the battle flow and hands control back when they end. A push call wraps
 * the input device and a payload into an event argument, on_start unpacks it and attaches the
 * state's nodes, and the per-step calls then count time down or look for a press until the state
 * goes back. Closing messages take a longer path: requests are cut into batches, the batches wait
 * in a queue, and push_messages takes one out per call. A batch's callback runs the callbacks of
 * its requests, and the karuma one adds the amount before it shows the value.
 */
#include "battle/flow/wait_states.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "battle/hud/ability_viewer.h"
#include "battle/hud/karma_viewers.h"
#include "battle/hud/show_messages.h"
#include "battle/presentation/view_unit.h"
#include "battle/logic/karuma.h"
#include "olib/scenario_services.h"
#include "olib/shell_services.h"
#include "platform/text.h"
#include "script/script_call.h"
#include "script/script_vars.h"
#include "ui/sound_effect.h"

namespace orvik::Battle {

namespace {

// Sound requests the states end with: 0 when a countdown runs out, -1 when there is no message to
// show, 2 when a scenario call is refused or resumed.
constexpr std::int32_t sound_none = 0;
constexpr std::int32_t sound_refused = -1;
constexpr std::int32_t sound_cancel = 2;
// Up to this many requests are one batch; above it one batch per eight.
constexpr std::size_t single_batch_limit = 12;
// 0.125 is exact in binary, so ceil does not round a whole result up: 16 requests give exactly 2
// batches, 17 give 2.125 and so 3.
constexpr double batches_per_request = 0.125;

// Takes a list node out of its container; a walk that may be running only
// sees its entry emptied.
template <typename Node>
void detach(Node& node) {
    auto& link = node.link();
    // The container is locked before the link is cleared, or there would be nothing left to remove
    // the node from. A node in no list falls through, which lets finish, on_stop and the
    // destructors all detach without asking first.
    const auto container = link.container.lock();
    link.container.reset();
    if (container) container->remove(&node);
}

bool pressed(const wait_state_t::press_t& press) {
    switch (press.kind) {
    case wait_state_t::press_t::mouse: return MouseButtonPressed(DIApplication, press.index);
    case wait_state_t::press_t::key: return KeyPressed(DIApplication, static_cast<std::uint32_t>(press.index));
    // The table counts pad buttons from 0 and this call gets one more, so index 0 asks for button
    // 1.
    case wait_state_t::press_t::pad: return PadButtonPressed(DIApplication, press.index + 1);
    }
    return false;
}

// The label and argument text of an event-113 payload; false for any other.
bool read_call(const Any::any_t* payload, std::string& label, std::u16string& argument) {
    if (!payload) return false;
    // The tuple holds the argument text first and the label second, the reverse of the order of
    // this function's outputs.
    if (const auto* call = payload->get_if<scenario_call_t>()) {
        argument = std::get<0>(*call);
        label = std::get<1>(*call);
        return true;
    }
    argument = default_call_argument;
    if (const auto* narrow = payload->get_if<std::string>()) {
        label = *narrow;
        return true;
    }
    if (const auto* wide = payload->get_if<std::u16string>()) {
        label = platform::text::utf16_to_utf8(*wide);
        return true;
    }
    return false;
}

// The scenario's script file: the data table's script entry for the script
// of the innermost scenario frame, the one that runs the battle; empty
// without one.
std::u16string scenario_script_path() {
    // Without a frame name the path is empty and the call is still tried with it; adv_call_state_t
    // relies on the result of CallScript alone.
    const char16_t* name = GetFrameScriptName(0, true);
    return name ? ScriptFilePath(name) : std::u16string();
}

}  // namespace

// ------------------------------------------------------------ wait

const wait_state_t::press_t wait_state_t::presses[8] = {
    {press_t::mouse, 0, input_info::device::mouse, 1}, {press_t::key, 45, input_info::device::key, 1},
    {press_t::key, 227, input_info::device::key, 1},   {press_t::pad, 0, input_info::device::pad, 1},
    {press_t::mouse, 1, input_info::device::mouse, 2}, {press_t::key, 59, input_info::device::key, 2},
    {press_t::key, 40, input_info::device::key, 2},    {press_t::pad, 1, input_info::device::pad, 2},
};

// UpdateV2::node_t is a virtual base, so the most derived class has to initialise it. When a
// show_messages_state_t is built, its own initialiser counts and the one here is ignored.
wait_state_t::wait_state_t(const std::shared_ptr<wait_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                           const Any::any_t& argument)
    : UpdateV2::node_t(self),
      UI::base_ui_state_t(self, std::move(context), argument),
      advancer::node_t(self),
      inputter::node_t(self) {}

// The lists are given plain pointers to these nodes, so the nodes have to leave them before the
// object's memory goes.
wait_state_t::~wait_state_t() {
    detach<advancer::node_t>(*this);
    detach<inputter::node_t>(*this);
}

void wait_state_t::on_start(bool resumed, const Any::any_t& argument) { begin_wait(resumed, argument); }

// A resumed wait keeps remaining_, finished_ and accepts_input_, so it goes on from where the
// pause stopped it. A bare double leaves accepts_input_ as it was, which is true on a new state.
void wait_state_t::begin_wait(bool resumed, const Any::any_t& argument) {
    if (!resumed) {
        finished_ = false;
        remaining_ = 0.0;
        if (const Any::any_t* payload = event_payload(argument)) {
            if (const auto* param = payload->get_if<wait_param_t>()) {
                remaining_ = param->first;
                accepts_input_ = param->second;
            } else if (const auto* seconds = payload->get_if<double>()) {
                remaining_ = *seconds;
            }
        }
        // Not-a-number fails every comparison, so the test in advance would never end the wait. A
        // time of 0 does not end it here either, but on the first step in which time runs.
        if (std::isnan(remaining_)) remaining_ = 0.0;
    }
    (void)UpdateV2::attach_to_advancer(*this);
    if (accepts_input_) (void)UpdateV2::attach_to_inputter(*this);
}

// Pausing and exiting are treated alike: outside the lists the wait gets no steps, so its time
// stands still until begin_wait attaches it again.
void wait_state_t::on_stop(bool) {
    detach<advancer::node_t>(*this);
    detach<inputter::node_t>(*this);
}

void wait_state_t::advance(const inputter::state_t& state) {
    if (finished_ || !state.running) return;
    // With 0.5 seconds left and steps of 0.2 the values are 0.3, 0.1 and -0.1, so the third step
    // ends the wait. The overshoot is dropped.
    remaining_ -= state.elapsed;
    if (remaining_ <= 0.0) finish(input_info::device::none, sound_none);
}

void wait_state_t::input(const inputter::state_t& state) {
    if (finished_ || !state.input_accepted) return;
    // The step's input is taken before the table is searched, so it is used up even when none of
    // the presses matches.
    state.input_accepted = false;
    for (const press_t& press : presses) {
        if (!pressed(press)) continue;
        finish(press.device, press.sound);
        return;
    }
}

// Detaching comes first because it may be repeated without harm, while going back may not. The
// flag is set before back_with_sound, so a second call that arrives meanwhile stops at the check.
void wait_state_t::finish(input_info::device device, std::int32_t sound) {
    detach<advancer::node_t>(*this);
    detach<inputter::node_t>(*this);
    // One ending: the step and the input of the same frame may both end it.
    if (finished_) return;
    finished_ = true;
    back_with_sound(device, sound);
}

// ------------------------------------------------------------ messages

show_messages_state_t::show_messages_state_t(const std::shared_ptr<show_messages_state_t>& self,
                                             std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : UpdateV2::node_t(self), wait_state_t(self, std::move(context), argument) {}

show_messages_state_t::~show_messages_state_t() = default;

// The payload is read-only here, so the page is copied out of the argument. begin_wait then gets
// an argument built on the spot, since the original one carries a message page and not a time.
void show_messages_state_t::on_start(bool resumed, const Any::any_t& argument) {
    message_page_t batch;
    if (const Any::any_t* payload = event_payload(argument))
        if (const auto* page = payload->get_if<message_page_t>()) batch = *page;
    const input_info::device device = UI::param_input_device(argument);
    // Both parts have to be missing. A page with a callback but no lines still goes to the window,
    // because its callback has work to do.
    if (batch.first.empty() && !batch.second) {
        finish(device, sound_refused);
        return;
    }
    window_ = UI::show_messages(batch.first, batch.second);
    begin_wait(resumed, make_event_argument(device, wait_param_t(show_seconds, true)));
}

void show_messages_state_t::on_stop(bool paused) {
    // A pause keeps the hold on the page; only an exit lets it go.
    wait_state_t::on_stop(paused);
    if (!paused) window_.reset();
}

// ------------------------------------------------------------ scenario call

adv_call_state_t::adv_call_state_t(const std::shared_ptr<adv_call_state_t>& self,
                                   std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : UpdateV2::node_t(self), UI::base_ui_state_t(self, std::move(context), argument), advancer::node_t(self) {}

adv_call_state_t::~adv_call_state_t() { detach<advancer::node_t>(*this); }

void adv_call_state_t::on_start(bool resumed, const Any::any_t& argument) {
    const input_info::device device = UI::param_input_device(argument);
    if (resumed) {
        back_with_sound(device, sound_cancel);
        return;
    }
    std::string label;
    std::u16string text;
    // The label comes from stage data: the scenario refuses one its script
    // lacks, and the text is handed to the label as text.
    if (!read_call(event_payload(argument), label, text) ||
        CallScript(scenario_script_path(), platform::text::utf8_to_utf16(label), text) == 0) {
        // A payload without a label never reaches CallScript, and a result of 0 from it counts as
        // a refusal. In both cases no node has been attached yet, so there is nothing to undo.
        back_with_sound(device, sound_cancel);
        return;
    }
    remaining_ = settle_seconds;
    (void)UpdateV2::attach_to_advancer(*this);
}

void adv_call_state_t::on_stop(bool) { detach<advancer::node_t>(*this); }

void adv_call_state_t::advance(const inputter::state_t& state) {
    // While the called scenario runs the battle is not on top.
    if (!state.top || !state.running) return;
    // Steps of 0.03 seconds leave 0.07, 0.04, 0.01 and -0.02, so the battle goes on at the fourth
    // step on top.
    remaining_ -= state.elapsed;
    if (remaining_ > 0.0) return;
    // This state has no finished flag; leaving the list before going back is what keeps a later
    // step from ending it twice.
    detach<advancer::node_t>(*this);
    back_with_sound(input_info::device::none, sound_none);
}

// ------------------------------------------------------------ closing messages

message_request_t::message_request_t(UI::message_line_t line, std::int32_t sound_request,
                                     std::function<void()> done)
    : lines{std::move(line)}, sound(sound_request), callback(std::move(done)) {}

message_request_t::message_request_t(std::vector<UI::message_line_t> batch_lines, std::int32_t sound_request,
                                     std::function<void()> done)
    : lines(std::move(batch_lines)), sound(sound_request), callback(std::move(done)) {}

namespace {

// Lines and callbacks are moved out, which leaves the requests hollow; the caller must not use
// them again and clears them afterwards. Starting the sound at 1 means that requests of 0 or -1
// cannot lower it.
message_page_t make_batch(std::vector<message_request_t>::iterator first,
                          std::vector<message_request_t>::iterator last, const std::weak_ptr<UI::bridge_i>& bridge) {
    message_page_t batch;
    std::int32_t sound = 1;
    std::vector<std::function<void()>> callbacks;
    for (auto it = first; it != last; ++it) {
        for (auto& line : it->lines) batch.first.push_back(std::move(line));
        sound = std::max(sound, it->sound);
        if (it->callback) callbacks.push_back(std::move(it->callback));
    }
    batch.second = [bridge, sound, callbacks = std::move(callbacks)](bool) {
        // Only the sound depends on the bridge. If the bridge is gone, the callbacks still run.
        if (const auto owner = bridge.lock())
            if (const auto& player = owner->sound_player()) player->request(sound);
        for (const auto& callback : callbacks) callback();
    };
    return batch;
}

}  // namespace

void queue_message_batches(std::vector<message_request_t>& requests, message_batch_queue_t& queue,
                           std::weak_ptr<UI::bridge_i> bridge) {
    const std::size_t n = requests.size();
    if (n > 0 && n <= single_batch_limit) {
        queue.push_back(make_batch(requests.begin(), requests.end(), bridge));
    } else if (n > single_batch_limit) {
        auto first = requests.begin();
        const auto groups = static_cast<std::size_t>(std::ceil(static_cast<double>(n) * batches_per_request));
        // Dividing what is left by the batches left spreads the remainder over the later ones: 20
        // requests make 3 batches of 6, 7 and 7. At k = 1 the division takes everything left, so
        // no request is lost.
        for (std::size_t k = groups; k >= 1; --k) {
            const auto left = static_cast<std::size_t>(requests.end() - first);
            const auto take = static_cast<std::ptrdiff_t>(left / k);
            queue.push_back(make_batch(first, first + take, bridge));
            first += take;
        }
    }
    requests.clear();
}

message_request_t make_karuma_message(UI::message_line_t line, std::int32_t sound, std::int32_t amount,
                                      std::vector<karuma_display_t> displays) {
    return message_request_t(std::move(line), sound,
                             [amount, displays = std::move(displays)] { karuma_message_done(amount, displays); });
}

// The amount has to be added before the variable is read, or the panel would count to the old
// value.
void karuma_message_done(std::int32_t amount, const std::vector<karuma_display_t>& displays) {
    (void)add_karuma_config_limit(amount);
    // Nobody keeps the token: the panel counts to the new value and fades.
    (void)UI::KARMA_VIEWER::update_karma(GetScriptVar(karuma_variable));
    // Each unit announces its abilities; the viewers end by themselves.
    for (const karuma_display_t& display : displays) {
        // The views are held weakly because a unit may be gone by the time its message shows; it
        // is skipped and the others still get theirs.
        const std::shared_ptr<View::unit_t> view = display.view.lock();
        if (!view) continue;
        for (const std::int32_t ability : display.values) (void)UI::ABILITY_VIEWER::show_ability(view, ability);
    }
}

// ------------------------------------------------------------ raising them

void push_wait(UI::base_ui_state_t& state, input_info::device device, double seconds, bool accepts_input) {
    state.push_state(event_wait, make_event_argument(device, wait_param_t(seconds, accepts_input)));
}

void push_wait(UI::base_ui_state_t& state, input_info::device device, double seconds) {
    // The bare double leaves the input setting to the state, unlike the pair above.
    state.push_state(event_wait, make_event_argument(device, seconds));
}

bool push_messages(UI::base_ui_state_t& state, input_info::device device, message_batch_queue_t& queue) {
    if (queue.empty()) return false;
    // The batch leaves the queue before the state is pushed, so it cannot be raised twice.
    message_page_t batch = std::move(queue.front());
    queue.pop_front();
    state.push_state(event_show_messages, make_event_argument(device, std::move(batch)));
    return true;
}

void push_scenario_call(UI::base_ui_state_t& state, input_info::device device) {
    // A std::string is one of the types read_call tests for; the argument text then becomes
    // default_call_argument.
    state.push_state(event_scenario_call, make_event_argument(device, std::string("end")));
}

void push_active_outputs(UI::base_ui_state_t& state, input_info::device device,
                         std::vector<std::shared_ptr<Logic::active_output_t>> outputs) {
    state.push_state(event_active_motion, make_event_argument(device, std::move(outputs)));
}

}  // namespace orvik::Battle
