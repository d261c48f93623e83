/*
 * Turns requests into reservations and applies them on the next advance. request finds a factory
 * in the transition table and reserve runs it at once, parking the result in pending_ and
 * attaching the machine to the advancer. advance then moves pending_ out, resolves it to an
 * entity_holder_t, makes that current_ and drives the old and new states through their stages. A
 * holder's two flags decide which stages really run. exiting_ shuts out requests for good after
 * shutdown, while phase_ refuses them only as long as an exit or pause stage runs.
 */
#include "olib/state_machine.h"


#include <cstdlib>
#include <exception>

#include "olib/advancer_detach.h"
#include "olib/log_stream.h"
#include "platform/format.h"

namespace orvik::StateMachine::internal {

namespace {

using exception_t = state_machine_exception;

constexpr std::size_t failure_buffer_size = 8192;

[[noreturn]] void throw_creation_failed(const std::string& name) {
    char buffer[failure_buffer_size];
    platform::format_to(buffer, sizeof buffer, "Failed to create '%s'.", name.empty() ? std::string("(no name)") : name);
    throw exception_t(exception_t::creation_failed, buffer);
}

std::shared_ptr<entity_holder_t> make_entity_holder(const factory_t& factory, const Any::any_t& param,
                                                    const std::string& name, bool keep) {
    if (!factory) throw std::bad_function_call();
    state_ptr_t state;
    try {
        state = factory(param);
    } catch (const std::exception& e) {
        throw exception_t(exception_t::creation_failed, e.what());
    } catch (...) {
        throw_creation_failed(name);
    }
    if (!state) throw_creation_failed(name);
    return std::make_shared<entity_holder_t>(std::move(state), keep);
}

// Releases the objects at the end of a stage, after the state's own call.
void release_all(release_list_t& list) {
    // The list is emptied before the objects die, so a destructor that reaches the same state
    // finds nothing left to release twice.
    release_list_t taken = std::move(list);
    list.clear();
    taken.clear();
}

}  // namespace

// --- states ---

void untyped_state_t::collect_pause_releases(release_list_t&) {}
void untyped_state_t::collect_exit_releases(release_list_t&) {}
void untyped_state_t::on_start(bool, const Any::any_t&) {}
void untyped_state_t::on_stop(bool) {}

void untyped_state_t::stage_enter() {
    // What the state hands over now goes only after on_start has built its
    // successors.
    collect_pause_releases(pause_releases_);
    collect_exit_releases(exit_releases_);
    // These locals outlive on_start and free the objects when the function returns or throws; the
    // members are already empty while on_start runs.
    release_list_t pause_taken = std::move(pause_releases_);
    release_list_t exit_taken = std::move(exit_releases_);
    pause_releases_.clear();
    exit_releases_.clear();
    stage_ = entered;
    on_start(false, param_);
}

void untyped_state_t::stage_resume() {
    release_list_t taken = std::move(pause_releases_);
    pause_releases_.clear();
    stage_ = resumed;
    on_start(true, param_);
}

void untyped_state_t::stage_pause() {
    stage_ = paused;
    on_stop(true);
    collect_pause_releases(pause_releases_);
    release_all(pause_releases_);
}

void untyped_state_t::stage_exit() {
    stage_ = exited;
    on_stop(false);
    // A current state that is replaced goes straight to exit without a pause, so its pause list
    // has to be collected here too.
    collect_pause_releases(pause_releases_);
    collect_exit_releases(exit_releases_);
    release_all(pause_releases_);
    release_all(exit_releases_);
}

// --- holders ---

entity_holder_t::~entity_holder_t() {
    entered = false;
    paused = false;
    state.reset();
}

void entity_holder_t::run_stage(const char* name, bool& flag, bool wanted, void (untyped_state_t::*operation)()) {
    // A fresh holder has both flags false, so run_enter runs and run_resume returns here; one back
    // from the stack has both true, so run_enter returns and run_resume runs.
    if (!state || flag == wanted) return;
    flag = wanted;
    // The state may let the last other owner go during its stage.
    const state_ptr_t keep = state;
    try {
        ((*keep).*operation)();
    } catch (const std::exception& e) {
        LOG::write_line(source_path, line_stage_exception, LOG::level_t::error,
                        std::string(name) + ": " + e.what());
    } catch (...) {
        LOG::write_line(source_path, line_stage_unknown_exception, LOG::level_t::error,
                        std::string(name) + ": unknown exception.");
    }
}

void entity_holder_t::run_enter() { run_stage("enter", entered, true, &untyped_state_t::stage_enter); }
void entity_holder_t::run_resume() { run_stage("resume", paused, false, &untyped_state_t::stage_resume); }
void entity_holder_t::run_pause() { run_stage("pause", paused, true, &untyped_state_t::stage_pause); }
void entity_holder_t::run_exit() { run_stage("exit", entered, false, &untyped_state_t::stage_exit); }

std::shared_ptr<entity_holder_t> stacktop_holder_t::resolve() {
    if (stack->empty()) return nullptr;
    std::shared_ptr<entity_holder_t> top = std::move(stack->back());
    stack->pop_back();
    // A state that was itself pushed still carries true. Left so, popping from C back to B would
    // make advance keep C on the stack instead of exiting it.
    top->keep_below = false;
    // Stored before the resume stage, which passes param_ on to on_start.
    if (top->state) top->state->param_ = param;
    return top;
}

state_ptr_t stacktop_holder_t::target() { return stack->empty() ? nullptr : stack->back()->state; }

// --- the machine ---

untyped_machine_t::~state_machine_t() { shutdown(true); }

void untyped_machine_t::register_transition(unsigned int event, const std::type_info& source,
                                            const std::type_info& target, factory_t factory) {
    transitions_.insert_or_assign(key_t{event, std::type_index(source)}, transition_t{std::move(factory), type_name(target)});
}

state_ptr_t untyped_machine_t::reserve(const std::function<std::shared_ptr<state_holder_t>()>& make_holder,
                                       bool force) {
    if (!force && pending_) {
        throw exception_t(exception_t::reservation_refused, "It is already in the reservation state.");
    }
    // Made before pending_ is touched: if the factory throws, an earlier reservation still stands.
    std::shared_ptr<state_holder_t> holder = make_holder();
    // Whatever is replaced, by force or because the factory reserved something itself, is released
    // only once the new holder is in place.
    std::shared_ptr<state_holder_t> earlier = std::exchange(pending_, std::move(holder));
    earlier.reset();
    UpdateV2::attach_to_advancer(*this);
    return pending_ ? pending_->target() : nullptr;
}

state_ptr_t untyped_machine_t::initialize(const std::type_info& first, factory_t factory, const Any::any_t& param) {
    if (current_) throw exception_t(exception_t::already_running, "It is running and cannot be initialized anymore.");
    const std::string name = type_name(first);
    return reserve([&] { return make_entity_holder(factory, param, name, false); }, false);
}

bool untyped_machine_t::request(unsigned int event, const Any::any_t& param, bool push) {
    if (exiting_) return false;
    if (phase_ == phase_exiting) {
        throw exception_t(exception_t::reservation_refused, "It cannot be transitioned during exit.");
    }
    const state_ptr_t current = current_state();
    if (push ? veto_push(current, event, param) : veto_change(current, event, param)) return false;

    auto found = transitions_.end();
    if (current) found = transitions_.find(key_t{event, std::type_index(typeid(*current))});
    // The exact dynamic type wins over the typeid(void) entry; a base class of the state is not
    // tried. Without a current state only the void entry can match.
    if (found == transitions_.end()) found = transitions_.find(key_t{event, std::type_index(typeid(void))});
    if (found == transitions_.end()) {
        throw exception_t(exception_t::no_transition, "Transition information for the pattern is not registered.");
    }
    // Copies: the factory may register transitions and so move the table.
    const factory_t factory = found->second.factory;
    const std::string name = found->second.name;
    reserve([&] { return make_entity_holder(factory, param, name, push); }, false);
    return true;
}

bool untyped_machine_t::change_state(unsigned int event, const Any::any_t& param) {
    return request(event, param, false);
}

bool untyped_machine_t::push_state(unsigned int event, const Any::any_t& param) {
    return request(event, param, true);
}

bool untyped_machine_t::pop_state(const Any::any_t& param, bool force) {
    if (exiting_) return false;
    if (phase_ == phase_exiting) {
        throw exception_t(exception_t::reservation_refused, "It cannot be transitioned during exit.");
    }
    if (stack_.empty()) throw exception_t(exception_t::stack_empty, "The state stack is empty and cannot be returned.");
    if (veto_pop(current_state(), param)) return false;
    // The stack is not touched until advance resolves the holder, so two forced pops before one
    // advance go back one level, and a stack emptied meanwhile leaves the current state as it is.
    reserve([&] { return std::make_shared<stacktop_holder_t>(&stack_, param); }, force);
    return true;
}

void untyped_machine_t::shutdown(bool quiet) {
    const bool had_current = current_ != nullptr;
    // Set before anything is released, so a destructor that asks for a transition gets false. The
    // reservation goes first, then the current state, then the stack from the top down.
    exiting_ = true;
    std::shared_ptr<state_holder_t> pending = std::move(pending_);
    pending.reset();
    std::shared_ptr<entity_holder_t> current = std::move(current_);
    current.reset();
    while (!stack_.empty()) {
        std::shared_ptr<entity_holder_t> top = std::move(stack_.back());
        stack_.pop_back();
        top.reset();
    }
    if (had_current && !quiet) notify_state_changed(true);
}

void untyped_machine_t::release_stacked_states() {
    while (!stack_.empty()) {
        std::shared_ptr<entity_holder_t> top = std::move(stack_.back());
        stack_.pop_back();
        top.reset();
    }
}

void untyped_machine_t::advance(const inputter::state_t&) {
    bool changed = false;
    {
        struct busy_guard_t {
            std::atomic<std::int32_t>& busy;
            ~busy_guard_t() { busy.fetch_sub(1); }
        } busy_guard{busy_};
        // A stage that calls advance again sees a nonzero count and leaves; the guard above
        // already exists, so its decrement balances this increment on that path too.
        if (busy_.fetch_add(1) != 0) return;

        // Created only past the busy test, so a nested call cannot reset phase_ under the outer
        // one.
        struct phase_guard_t {
            std::int32_t& phase;
            ~phase_guard_t() { phase = phase_idle; }
        } phase_guard{phase_};

        std::shared_ptr<state_holder_t> holder = std::move(pending_);
        while (holder) {
            if (std::shared_ptr<entity_holder_t> next = holder->resolve()) {
                // current is already the new holder while the old one's stage runs.
                std::shared_ptr<entity_holder_t> previous = std::exchange(current_, next);
                if (previous) {
                    phase_ = phase_exiting;
                    if (next->keep_below) {
                        stack_.push_back(previous);
                        previous->run_pause();
                    } else {
                        previous->run_exit();
                        previous.reset();
                    }
                }
                phase_ = phase_entering;
                next->run_enter();
                next->run_resume();
                changed = true;
            }
            // A change requested from enter or resume is applied in this same call, so a state may
            // be entered and exited within one advance.
            holder = std::move(pending_);
        }
        // Detached before the observers are told: a reservation one of them makes attaches the
        // machine again and must not be undone.
        advancer::detach_node(*this);
    }
    if (changed) notify_state_changed(false);
}

state_ptr_t untyped_machine_t::stacked_state(std::size_t i) const {
    // With three paused states, 0 gives index 2 and 2 gives index 0; 3 is out of range and gives
    // null.
    return i < stack_.size() ? stack_[stack_.size() - 1 - i]->state : nullptr;
}

}  // namespace orvik::StateMachine::internal
