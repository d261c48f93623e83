// ui/screens: the game's screen states, dialogs and panels, the top of the
// area over the menus and the widgets.
//
// The bases of every screen of the battle and the camp, which are states of
// the screen machine over the weak bridge, and the one-way path by which a
// dialog's answer reaches the state that opened it: the opener pushes the
// dialog with a result pair (device, dialog parameter); the dialog never
// calls its opener, it goes back with a result pair (device, answer) or,
// cancelled, with the bare device; the opener, resumed, reads the answer
// and classifies it. Every forward step and answer files the decide sound
// on the bridge's player, every cancel the cancel sound. Main thread only.
//
// A state takes the bridge's machine and observables as plain pointers when
// it is built. bridge_i::attach replaces both, so attaching a bridge again
// invalidates every state built over it before: shut the old machine down
// (which drops its states) before the bridge is attached anew.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <utility>

#include "olib/any.h"
#include "olib/input_info.h"
#include "olib/state_machine.h"
#include "olib/unbuilt.h"
#include "ui/bridge.h"
#include "ui/screens/dialog_params.h"

namespace orvik::UI {

// The transitions the framework itself takes.
inline constexpr EVENT event_leave = static_cast<EVENT>(0);  // go_back with no state below
inline constexpr EVENT event_notice = static_cast<EVENT>(1);
inline constexpr EVENT event_yes_no = static_cast<EVENT>(2);
inline constexpr EVENT event_yes_no_cancel = static_cast<EVENT>(3);  // pushed by the screens themselves
inline constexpr EVENT event_count = static_cast<EVENT>(4);
// The other dialogs of the framework, which the games' screens push: the
// options (change_config_state.h), the name entry, the instruction pages
// and the valets' order choice.
inline constexpr EVENT event_options = static_cast<EVENT>(6);
inline constexpr EVENT event_change_name = static_cast<EVENT>(7);
inline constexpr EVENT event_instruction = static_cast<EVENT>(8);
inline constexpr EVENT event_choice_order = static_cast<EVENT>(361);

// The parameter of a dialog's push and of an answer: the deciding device
// and the dialog parameter, resp. the RESPONSE_ID.
using result_pair_t = std::pair<input_info::device, Any::any_t>;

// The device of a parameter holding a bare device or a result pair; -1 for
// an empty parameter or any other content. Never throws.
std::int32_t param_device(const Any::any_t& param) noexcept;
// The answer inside a result pair; response_none when the parameter is not
// a result pair or its inner value is not a RESPONSE_ID. Never throws.
RESPONSE_ID param_response(const Any::any_t& param) noexcept;
// The name the battle's states use for param_device: the device a dialog
// was opened or answered with.
inline std::int32_t any_to_response(const Any::any_t& param) noexcept { return param_device(param); }
// The object a dialog is asked to hold: the inner value of a result pair
// when it is a shared pointer to a const object; empty for every other
// parameter. Never throws.
std::shared_ptr<const void> param_held_object(const Any::any_t& param) noexcept;
// param_device as the device it names.
inline input_info::device param_input_device(const Any::any_t& param) noexcept {
    return static_cast<input_info::device>(param_device(param));
}

// The base of every screen state.
class base_state_t : public screen_state_t {
public:
    // Takes the machine from the bridge (none when the bridge is gone) and,
    // while the bridge's core lives, enters itself in the core's list of
    // live states.
    base_state_t(const std::shared_ptr<base_state_t>& self, std::weak_ptr<bridge_i> bridge,
                 const Any::any_t& param);
    ~base_state_t() override;

    // The bridge's machine when the state was made, or null; not followed
    // when the bridge is attached again.
    screen_machine_t* machine() const noexcept { return machine_; }

    // Held until the state is next paused or exits (the activation keep
    // list), resp. until it exits (the exit keep list). Kept from on_start
    // (entered or resumed) they last until that pause or exit; kept from
    // the constructor they go as soon as the entry is done, since the
    // machine takes the lists over before the state's first on_start.
    void keep_until_pause(std::shared_ptr<const void> object);
    void keep_until_exit(std::shared_ptr<const void> object);
    keep_list_t& exit_keep_list() noexcept { return exit_keep_; }

protected:
    // Hand the keep lists to the machine, which lets them go at the end of
    // the stage. Overrides add their own objects after calling these.
    void collect_pause_releases(StateMachine::internal::release_list_t& list) override;
    void collect_exit_releases(StateMachine::internal::release_list_t& list) override;

private:
    screen_machine_t* machine_ = nullptr;
    keep_list_t activation_keep_;
    keep_list_t exit_keep_;
};

// A state that keeps its bridge alive and moves the machine.
class base_ui_state_t : public base_state_t {
public:
    // Throws std::bad_weak_ptr when the bridge is gone.
    base_ui_state_t(const std::shared_ptr<base_ui_state_t>& self, std::weak_ptr<bridge_i> bridge,
                    const Any::any_t& param);
    ~base_ui_state_t() override;

    // Reserve a transition that the machine performs at its next update.
    // They throw the machine's exception when no transition is registered
    // for the event or another reservation waits, and std::logic_error when
    // the bridge had no machine; a transition the current state vetoes is
    // dropped.
    // The state is replaced by the event's state.
    virtual void change_state(EVENT event, const Any::any_t& param);
    // The event's state is pushed; this one is paused below it.
    virtual void push_state(EVENT event, const Any::any_t& param);
    // Back to the state below, handing it the parameter; with no state
    // below, change_state(event_leave, param).
    virtual void go_back(const Any::any_t& param);

    // Each files its sound request first, then moves.
    // Decide sound; pushes the event with the device as parameter.
    void push_with_device(EVENT event, input_info::device device);
    // Cancel sound; back with the device.
    void back_cancelled(input_info::device device);
    // The given sound request; back with the device.
    void back_with_sound(input_info::device device, std::int32_t sound_request);
    // Decide sound; back with the result pair (device, response).
    void back_with_response(RESPONSE_ID response, input_info::device device);

    // Files a request on the bridge's sound player.
    void request_sound(std::int32_t sound_request) const;

    bridge_i& bridge() const noexcept { return *bridge_raw_; }
    // The bridge's observables when the state was made; null when the
    // bridge was not attached yet. Attaching the bridge again lets them go.
    observables_t* observables() const noexcept { return observables_; }

private:
    std::shared_ptr<bridge_i> bridge_;
    bridge_i* bridge_raw_;
    observables_t* observables_;
};

// A screen with a menu: entered or resumed, it either acts at once (accept,
// cancel) or opens its menu; resumed under a dialog's answer it first asks
// the answer's meaning.
class base_ui_state_ex : public base_ui_state_t {
public:
    // What classify_response and decide_entry answer.
    static constexpr std::int32_t decision_accept = 0;
    static constexpr std::int32_t decision_cancel = 1;
    static constexpr std::int32_t decision_open_menu = -1;

    // Menus taken out of a state and put back (see hand_over_menus).
    using menu_queue_t = std::deque<std::shared_ptr<virtual_t>>;

    base_ui_state_ex(const std::shared_ptr<base_ui_state_ex>& self, std::weak_ptr<bridge_i> bridge,
                     const Any::any_t& param);
    ~base_ui_state_ex() override;

    // 1: the menu lives until the state is paused; 0: until it exits.
    virtual std::int32_t menu_keep_mode() = 0;
    // A dialog's answer: decision_accept, decision_cancel, anything else
    // opens the menu again. Default: decision_open_menu.
    virtual std::int32_t classify_response(RESPONSE_ID response, const Any::any_t& param);
    // Default: nothing.
    virtual void on_accept(const Any::any_t& param);
    // Default: back_cancelled with the parameter's device, then withdraws
    // that cancel sound when another request waits in the same batch, so
    // that a dialog's answer followed by this cancel sounds once, as the
    // answer.
    virtual void on_cancel(const Any::any_t& param);
    // Hands the state's menus over (true: appended to the queue) or takes
    // them back (false: from the end of the queue). Default: nothing.
    virtual void hand_over_menus(menu_queue_t& queue, bool hand_over);
    // Builds the menu with the keep mode.
    virtual void open_menu(bool resumed, const Any::any_t& param, std::int32_t keep_mode) = 0;
    // decision_accept, decision_cancel, or anything else to open the menu;
    // may change the keep mode the menu is opened with.
    virtual std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) = 0;
    // Told when the state is paused (true) or exits. Default: nothing.
    virtual void on_leave_hook(bool paused);

    // Entered, or resumed without an answer or with one that classifies as
    // neither: decide_entry, then on_accept, on_cancel or open_menu.
    void on_start(bool resumed, const Any::any_t& param) override;
    // Clears the menu-open flag, then on_leave_hook.
    void on_stop(bool paused) override;

    // Decide sound, then push the dialog's event with the result pair
    // (device, a copy of the parameter).
    void open_notice(const notice_param_t& param, input_info::device device);
    void open_yes_no(const yes_no_param_t& param, input_info::device device);
    void open_count(const count_param_t& param, input_info::device device);

    // Between open_menu and the next pause or exit.
    bool menu_open() const noexcept { return menu_open_; }

private:
    bool menu_open_ = false;
};

// For a screen whose behaviour is not built yet: reaches its piece (named
// after the screen's class) and goes straight back with the parameter's
// device, so that reaching it returns to where the player was.
void leave_unbuilt_screen(base_ui_state_t& state, const unbuilt::piece_t& screen, const Any::any_t& param);

// The state a game registers for event_leave: entered, it releases the
// screen's nodes through the bridge; resumed, nothing.
class close_state_t : public base_state_t {
public:
    close_state_t(const std::shared_ptr<close_state_t>& self, std::weak_ptr<bridge_i> bridge,
                  const Any::any_t& param);

    void on_start(bool resumed, const Any::any_t& param) override;
};

}  // namespace orvik::UI
