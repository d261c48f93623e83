/*
 * Gives the screen states their common ways to move between screens and to read what another
 * screen passed them. A transition's parameter carries either a bare input device or a pair of
 * device and payload, and the param_ readers accept any parameter and fall back to a neutral
 * value. UI states push, change or pop through the bridge's state machine, requesting a sound
 * first in the helpers that have one. The menu states add an entry sequence on top: a response
 * brought back by a resume is classified first, and only when that settles nothing does the state
 * decide whether to open its menu.
 */
#include "ui/screens/ui_states.h"

#include <stdexcept>

#include "olib/scene_core.h"
#include "ui/observables.h"
#include "ui/sound_effect.h"

namespace orvik::UI {

namespace {

// Null when the bridge has expired or has no machine. The pointer is raw, so holding it does not
// keep the machine alive.
screen_machine_t* machine_of(const std::weak_ptr<bridge_i>& bridge) {
    const std::shared_ptr<bridge_i> alive = bridge.lock();
    return alive ? alive->machine().get() : nullptr;
}

std::shared_ptr<bridge_i> lock_bridge(const std::weak_ptr<bridge_i>& bridge) {
    // Throws std::bad_weak_ptr when the bridge is gone.
    return std::shared_ptr<bridge_i>(bridge);
}

// Turns the null that machine_of may have stored into an exception at the moment of a transition,
// so a state can still be constructed without a machine.
screen_machine_t& require_machine(screen_machine_t* machine) {
    if (!machine) throw std::logic_error("The screen state's bridge has no state machine.");
    return *machine;
}

}  // namespace

// The bare device is tried first, then the pair's first member; an empty or foreign parameter
// gives device::none.
std::int32_t param_device(const Any::any_t& param) noexcept {
    if (const auto* device = param.get_if<input_info::device>()) return static_cast<std::int32_t>(*device);
    if (const auto* pair = param.get_if<result_pair_t>()) return static_cast<std::int32_t>(pair->first);
    return static_cast<std::int32_t>(input_info::device::none);
}

// A pair whose payload is something else, such as the notice_param_t that open_notice sends, also
// gives response_none.
RESPONSE_ID param_response(const Any::any_t& param) noexcept {
    const auto* pair = param.get_if<result_pair_t>();
    if (!pair) return response_none;
    const auto* response = pair->second.get_if<RESPONSE_ID>();
    return response ? *response : response_none;
}

// The returned pointer shares ownership, so the object outlives the parameter it came in.
std::shared_ptr<const void> param_held_object(const Any::any_t& param) noexcept {
    const auto* pair = param.get_if<result_pair_t>();
    if (!pair) return nullptr;
    const auto* held = pair->second.get_if<std::shared_ptr<const void>>();
    return held ? *held : nullptr;
}

// Only the device travels back: a payload in the parameter is dropped, so the state below sees no
// response.
void leave_unbuilt_screen(base_ui_state_t& state, const unbuilt::piece_t& screen, const Any::any_t& param) {
    screen.reach();
    state.go_back(Any::any_t(static_cast<input_info::device>(param_device(param))));
}

// --- base_state_t ---

base_state_t::base_state_t(const std::shared_ptr<base_state_t>& self, std::weak_ptr<bridge_i> bridge,
                           const Any::any_t& param)
    : screen_state_t(self, bridge, param), machine_(machine_of(bridge)) {
    // The core gets a weak reference, so being listed does not prolong the state's life. With the
    // bridge or its owner gone the state is simply not listed.
    if (const std::shared_ptr<bridge_i> alive = bridge.lock()) {
        if (const std::shared_ptr<core::core_t> core = alive->owner().lock()) {
            core->add_live_state(std::weak_ptr<StateMachine::internal::untyped_state_t>(self));
        }
    }
}

base_state_t::~base_state_t() = default;

void base_state_t::keep_until_pause(std::shared_ptr<const void> object) {
    activation_keep_.push_back(std::move(object));
}

void base_state_t::keep_until_exit(std::shared_ptr<const void> object) { exit_keep_.push_back(std::move(object)); }

namespace {

// The machine's lists hold mutable pointers; the objects are only owned
// there, never touched.
void hand_over(keep_list_t& from, StateMachine::internal::release_list_t& to) {
    // The objects are moved and the source list is then emptied, so a second collection hands over
    // nothing twice.
    for (std::shared_ptr<const void>& object : from) to.push_back(std::const_pointer_cast<void>(std::move(object)));
    from.clear();
}

}  // namespace

void base_state_t::collect_pause_releases(StateMachine::internal::release_list_t& list) {
    hand_over(activation_keep_, list);
}

void base_state_t::collect_exit_releases(StateMachine::internal::release_list_t& list) {
    hand_over(exit_keep_, list);
}

// --- base_ui_state_t ---

base_ui_state_t::base_ui_state_t(const std::shared_ptr<base_ui_state_t>& self, std::weak_ptr<bridge_i> bridge,
                                 const Any::any_t& param)
    : base_state_t(self, bridge, param),
      bridge_(lock_bridge(bridge)),
      bridge_raw_(bridge_.get()),
      observables_(bridge_->observables().get()) {}

base_ui_state_t::~base_ui_state_t() = default;

void base_ui_state_t::change_state(EVENT event, const Any::any_t& param) {
    (void)require_machine(machine()).change_state(static_cast<unsigned int>(event), param);
}

void base_ui_state_t::push_state(EVENT event, const Any::any_t& param) {
    (void)require_machine(machine()).push_state(static_cast<unsigned int>(event), param);
}

// With nothing on the stack to return to, the machine changes state by event_leave with the same
// parameter; otherwise it pops one state.
void base_ui_state_t::go_back(const Any::any_t& param) {
    screen_machine_t& m = require_machine(machine());
    if (m.stack_size() == 0) {
        change_state(event_leave, param);
        return;
    }
    (void)m.pop_state(param, false);
}

// Without a sound player the request is dropped silently.
void base_ui_state_t::request_sound(std::int32_t sound_request) const {
    if (const std::shared_ptr<sound_effect_i>& player = bridge_raw_->sound_player()) player->request(sound_request);
}

void base_ui_state_t::push_with_device(EVENT event, input_info::device device) {
    request_sound(sound_request_decide);
    push_state(event, Any::any_t(device));
}

void base_ui_state_t::back_cancelled(input_info::device device) {
    request_sound(sound_request_cancel);
    go_back(Any::any_t(device));
}

void base_ui_state_t::back_with_sound(input_info::device device, std::int32_t sound_request) {
    request_sound(sound_request);
    go_back(Any::any_t(device));
}

// The response is wrapped in a pair with the device, so the resumed state reads both back through
// param_response and param_device, and on_start can classify the response.
void base_ui_state_t::back_with_response(RESPONSE_ID response, input_info::device device) {
    request_sound(sound_request_decide);
    go_back(Any::any_t(result_pair_t(device, Any::any_t(response))));
}

// --- base_ui_state_ex ---

base_ui_state_ex::base_ui_state_ex(const std::shared_ptr<base_ui_state_ex>& self, std::weak_ptr<bridge_i> bridge,
                                   const Any::any_t& param)
    : base_ui_state_t(self, std::move(bridge), param) {}

base_ui_state_ex::~base_ui_state_ex() = default;

// By default a response decides nothing, so on_start goes on to decide_entry.
std::int32_t base_ui_state_ex::classify_response(RESPONSE_ID, const Any::any_t&) { return decision_open_menu; }

void base_ui_state_ex::on_accept(const Any::any_t&) {}

void base_ui_state_ex::on_cancel(const Any::any_t& param) {
    back_cancelled(static_cast<input_info::device>(param_device(param)));
    request_sound(sound_request_withdraw);
}

void base_ui_state_ex::hand_over_menus(menu_queue_t&, bool) {}

void base_ui_state_ex::on_leave_hook(bool) {}

void base_ui_state_ex::on_start(bool resumed, const Any::any_t& param) {
    if (resumed) {
        // A bare device, as back_cancelled sends, yields response_none here and skips the
        // classification.
        const RESPONSE_ID response = param_response(param);
        if (response != response_none) {
            const std::int32_t meaning = classify_response(response, param);
            if (meaning == decision_accept) {
                on_accept(param);
                // A settled response ends the start here: decide_entry is not asked and no menu is
                // opened.
                return;
            }
            if (meaning == decision_cancel) {
                on_cancel(param);
                return;
            }
        }
    }
    std::int32_t keep_mode = menu_keep_mode();
    const std::int32_t decision = decide_entry(resumed, param, keep_mode);
    if (decision == decision_accept) {
        on_accept(param);
    } else if (decision == decision_cancel) {
        on_cancel(param);
    } else {
        // Set before open_menu, so code run from there already sees the menu as open. The accept
        // and cancel branches leave the flag alone.
        menu_open_ = true;
        open_menu(resumed, param, keep_mode);
    }
}

void base_ui_state_ex::on_stop(bool paused) {
    // Cleared before the hook, which therefore sees the menu as closed whether the state is
    // pausing or ending.
    menu_open_ = false;
    on_leave_hook(paused);
}

// The parameter goes out as the pair's payload beside the device, so the pushed state can still
// read the device with param_device. open_yes_no and open_count work alike.
void base_ui_state_ex::open_notice(const notice_param_t& param, input_info::device device) {
    request_sound(sound_request_decide);
    push_state(event_notice, Any::any_t(result_pair_t(device, Any::any_t(param))));
}

void base_ui_state_ex::open_yes_no(const yes_no_param_t& param, input_info::device device) {
    request_sound(sound_request_decide);
    push_state(event_yes_no, Any::any_t(result_pair_t(device, Any::any_t(param))));
}

void base_ui_state_ex::open_count(const count_param_t& param, input_info::device device) {
    request_sound(sound_request_decide);
    push_state(event_count, Any::any_t(result_pair_t(device, Any::any_t(param))));
}

// --- close_state_t ---

close_state_t::close_state_t(const std::shared_ptr<close_state_t>& self, std::weak_ptr<bridge_i> bridge,
                             const Any::any_t& param)
    : base_state_t(self, std::move(bridge), param) {}

void close_state_t::on_start(bool resumed, const Any::any_t&) {
    // The screen is released on the first start only; a resume must not release it again.
    if (resumed) return;
    // Throws std::bad_weak_ptr (logged by the machine) when the bridge is gone.
    lock_bridge(entity())->release_screen();
}

}  // namespace orvik::UI
