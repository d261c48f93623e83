// The screen state machine: a stack of states with one current state, at
// most one pending transition (a reservation) and a transition table keyed
// by event number and the dynamic type of the current state. A reservation
// makes the new state at once; its stages (enter, exit, pause, resume) run
// when the machine is next advanced. The machine is an advancer node that
// sits in the advancer container only while a reservation waits.
//
// state_machine_t<void, unsigned int, 1> holds all the logic; its hooks are
// answered by the typed machine state_machine_t<std::weak_ptr<E>, Event, 1>,
// which carries the game's entity (the bridge to the game data) and asks its
// typed states for vetoes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "olib/any.h"
#include "olib/exception_with_buffer.h"
#include "olib/pre_shared.h"
#include "olib/update_v2.h"

namespace orvik::StateMachine::internal {

// Log lines of this unit name this path and these lines.
inline constexpr const char* source_path = "olib\\odlStateMachine";
inline constexpr int line_stage_exception = 182;
inline constexpr int line_stage_unknown_exception = 184;

class state_machine_exception : public exception_with_buffer<std::runtime_error> {
public:
    enum : std::int32_t {
        already_running = 1,
        reservation_refused = 2,  // one already waits, or an exit or pause stage runs
        no_transition = 3,
        creation_failed = 4,
        stack_empty = 5,
    };

    state_machine_exception(std::int32_t code, std::string_view message)
        : exception_with_buffer<std::runtime_error>(message), code_(code) {}
    std::int32_t code() const noexcept { return code_; }

private:
    std::int32_t code_;
};

template <typename Entity, typename Event>
class state_t;

template <typename Entity, typename Event, int Kind>
class state_machine_t;

class entity_holder_t;
class stacktop_holder_t;

// Objects a state owns until a stage lets them go.
using release_list_t = std::vector<std::shared_ptr<void>>;

template <>
class state_t<void, unsigned int> : public virtual virtual_t, public noncopyable {
public:
    enum : std::int32_t { exited = 0, entered = 1, paused = 2, resumed = 3 };

    ~state_t() override = default;

    virtual bool veto_change(unsigned int event, const Any::any_t& param) = 0;
    virtual bool veto_push(unsigned int event, const Any::any_t& param) = 0;
    virtual bool veto_pop(const Any::any_t& param) = 0;
    // Move into the list the objects that must go when the state is paused
    // (or entered, exited), resp. when it exits (or is entered).
    virtual void collect_pause_releases(release_list_t& list);
    virtual void collect_exit_releases(release_list_t& list);
    virtual void on_start(bool resumed, const Any::any_t& param);
    virtual void on_stop(bool paused);

    std::int32_t stage() const noexcept { return stage_; }
    // The parameter the state was made with, or the one a pop handed it.
    const Any::any_t& param() const noexcept { return param_; }

protected:
    explicit state_t(const Any::any_t& param = Any::any_t()) : param_(param) {}

private:
    friend class entity_holder_t;
    friend class stacktop_holder_t;

    void stage_enter();
    void stage_resume();
    void stage_pause();
    void stage_exit();

    std::int32_t stage_ = exited;
    release_list_t pause_releases_;
    release_list_t exit_releases_;
    Any::any_t param_;
};

using untyped_state_t = state_t<void, unsigned int>;
using state_ptr_t = std::shared_ptr<untyped_state_t>;
// Makes the state of a transition from the event's parameter.
using factory_t = std::function<state_ptr_t(const Any::any_t& param)>;

// What a reservation will make current.
class state_holder_t : public virtual_t {
public:
    // The holder that becomes current, or empty (nothing changes).
    virtual std::shared_ptr<entity_holder_t> resolve() = 0;
    // The state that will run, or empty.
    virtual state_ptr_t target() = 0;
};

class entity_holder_t : public state_holder_t, public std::enable_shared_from_this<entity_holder_t> {
public:
    entity_holder_t(state_ptr_t state, bool keep_below) : state(std::move(state)), keep_below(keep_below) {}
    ~entity_holder_t() override;

    std::shared_ptr<entity_holder_t> resolve() override { return shared_from_this(); }
    state_ptr_t target() override { return state; }

    // Each stage runs once per change of its flag; exceptions from the
    // state are logged and swallowed, the stage counting as done.
    void run_enter();
    void run_resume();
    void run_pause();
    void run_exit();

    state_ptr_t state;
    bool keep_below;  // pushed: the state it replaces is paused and kept
    bool entered = false;
    bool paused = false;

private:
    void run_stage(const char* name, bool& flag, bool wanted, void (untyped_state_t::*operation)());
};

class stacktop_holder_t : public state_holder_t {
public:
    stacktop_holder_t(std::vector<std::shared_ptr<entity_holder_t>>* stack, const Any::any_t& param)
        : stack(stack), param(param) {}

    std::shared_ptr<entity_holder_t> resolve() override;
    state_ptr_t target() override;

    std::vector<std::shared_ptr<entity_holder_t>>* stack;
    Any::any_t param;
};

// The readable name of a type, for messages.
using Any::type_name;

template <>
class state_machine_t<void, unsigned int, 1> : public advancer::node_t {
public:
    // Right after the runner drivers, before every ordinary node.
    static constexpr std::int32_t advancer_priority = static_cast<std::int32_t>(0x80000002u);

    enum : std::int32_t { phase_idle = 0, phase_entering = 1, phase_exiting = 2 };

    ~state_machine_t() override;

    // Stores the transition under (event, source), replacing an earlier one.
    // A source of typeid(void) matches any current state.
    void register_transition(unsigned int event, const std::type_info& source, const std::type_info& target,
                             factory_t factory);
    template <typename Source, typename Target>
    void register_transition(unsigned int event, factory_t factory) {
        register_transition(event, typeid(Source), typeid(Target), std::move(factory));
    }

    // Reserves the first state; returns it (made, not yet entered).
    state_ptr_t initialize(const std::type_info& first, factory_t factory, const Any::any_t& param);
    template <typename First>
    state_ptr_t initialize(factory_t factory, const Any::any_t& param = Any::any_t()) {
        return initialize(typeid(First), std::move(factory), param);
    }

    // Reserve a transition that replaces (change) or pauses and keeps (push)
    // the current state; false when ignored after shutdown or vetoed.
    bool change_state(unsigned int event, const Any::any_t& param);
    bool push_state(unsigned int event, const Any::any_t& param);
    // Reserves a return to the state on top of the stack, handing it the
    // parameter. With force a waiting reservation is replaced.
    bool pop_state(const Any::any_t& param, bool force);

    // Drops every state without running stages; every later request is
    // ignored. Tells the observers unless quiet.
    void shutdown(bool quiet);
    // Lets every paused state on the stack go without running their stages;
    // the current state and a waiting reservation stay. A screen that ends
    // the whole mode from above its roots does this before its change.
    void release_stacked_states();

    // Applies the reservations, including those made by the stages it runs.
    void advance(const inputter::state_t& step) override;

    state_ptr_t current_state() const { return current_ ? current_->state : nullptr; }
    state_ptr_t pending_state() const { return pending_ ? pending_->target() : nullptr; }
    bool has_pending() const noexcept { return pending_ != nullptr; }
    std::size_t stack_size() const noexcept { return stack_.size(); }
    // The paused state at depth i, 0 the most recently paused.
    state_ptr_t stacked_state(std::size_t i) const;
    std::int32_t phase() const noexcept { return phase_; }
    bool exiting() const noexcept { return exiting_; }

protected:
    template <typename T>
    explicit state_machine_t(const std::shared_ptr<T>& owner) : advancer::node_t(owner, advancer_priority) {}

    // True refuses the request.
    virtual bool veto_change(const state_ptr_t& current, unsigned int event, const Any::any_t& param) = 0;
    virtual bool veto_push(const state_ptr_t& current, unsigned int event, const Any::any_t& param) = 0;
    virtual bool veto_pop(const state_ptr_t& current, const Any::any_t& param) = 0;
    // Told after a step that changed the state (false) and by a loud
    // shutdown of a running machine (true).
    virtual void notify_state_changed(bool shutdown) = 0;

private:
    struct key_t {
        unsigned int event;
        std::type_index source;
        bool operator==(const key_t& other) const noexcept {
            return event == other.event && source == other.source;
        }
    };
    struct key_hash_t {
        std::size_t operator()(const key_t& key) const noexcept { return key.event ^ key.source.hash_code(); }
    };
    struct transition_t {
        factory_t factory;
        std::string name;
    };

    bool request(unsigned int event, const Any::any_t& param, bool push);
    state_ptr_t reserve(const std::function<std::shared_ptr<state_holder_t>()>& make_holder, bool force);

    std::shared_ptr<entity_holder_t> current_;
    std::shared_ptr<state_holder_t> pending_;
    std::vector<std::shared_ptr<entity_holder_t>> stack_;
    std::unordered_map<key_t, transition_t, key_hash_t> transitions_;
    std::int32_t phase_ = phase_idle;
    std::atomic<std::int32_t> busy_{0};
    bool exiting_ = false;
};

using untyped_machine_t = state_machine_t<void, unsigned int, 1>;

// A state of a typed machine: keeps the entity and answers the vetoes in
// the machine's own event type (all false unless a screen overrides them).
template <typename E, typename Event>
class state_t<std::weak_ptr<E>, Event> : public pre_shared::enable_pre_shared_from_this<state_t<std::weak_ptr<E>, Event>>,
                                          public state_t<void, unsigned int> {
    static_assert(!std::is_same_v<Event, unsigned int>, "the typed state needs an event type of its own");

public:
    using entity_type = std::weak_ptr<E>;

    state_t(const std::shared_ptr<state_t>& self, entity_type entity, const Any::any_t& param)
        : state_t<void, unsigned int>(param), entity_(std::move(entity)) {
        this->set_weak_this(self);
    }

    virtual bool veto_change(Event, const Any::any_t&) { return false; }
    virtual bool veto_push(Event, const Any::any_t&) { return false; }
    bool veto_pop(const Any::any_t&) override { return false; }

    const entity_type& entity() const noexcept { return entity_; }

private:
    bool veto_change(unsigned int event, const Any::any_t& param) final {
        return veto_change(static_cast<Event>(event), param);
    }
    bool veto_push(unsigned int event, const Any::any_t& param) final {
        return veto_push(static_cast<Event>(event), param);
    }

    entity_type entity_;
};

// The machine of the battle and camp screens, over their entity.
template <typename E, typename Event>
class state_machine_t<std::weak_ptr<E>, Event, 1> : public state_machine_t<void, unsigned int, 1> {
public:
    using entity_type = std::weak_ptr<E>;
    using typed_state_t = state_t<entity_type, Event>;
    using observer_t = std::function<void(entity_type& entity, typed_state_t* state)>;

    state_machine_t(const std::shared_ptr<state_machine_t>& self, entity_type entity)
        : UpdateV2::node_t(self), state_machine_t<void, unsigned int, 1>(self), entity_(std::move(entity)) {}

    // Called with the entity and the current state after every change, as
    // long as the owner lives.
    void add_observer(observer_t callback, std::weak_ptr<void> owner) {
        observers_.push_back(observer_entry_t{std::move(callback), std::move(owner)});
    }
    std::size_t observer_count() const noexcept { return observers_.size(); }

    const entity_type& entity() const noexcept { return entity_; }
    typed_state_t* current_typed_state() const { return dynamic_cast<typed_state_t*>(current_state().get()); }

protected:
    bool veto_change(const state_ptr_t& current, unsigned int event, const Any::any_t& param) override {
        auto* s = dynamic_cast<typed_state_t*>(current.get());
        return s ? s->veto_change(static_cast<Event>(event), param) : false;
    }
    bool veto_push(const state_ptr_t& current, unsigned int event, const Any::any_t& param) override {
        auto* s = dynamic_cast<typed_state_t*>(current.get());
        return s ? s->veto_push(static_cast<Event>(event), param) : false;
    }
    bool veto_pop(const state_ptr_t& current, const Any::any_t& param) override {
        auto* s = dynamic_cast<typed_state_t*>(current.get());
        return s ? s->veto_pop(param) : false;
    }

    void notify_state_changed(bool) override {
        if (observers_.empty()) return;
        typed_state_t* const state = current_typed_state();
        for (auto it = observers_.begin(); it != observers_.end();) {
            if (it->owner.expired()) {
                it = observers_.erase(it);
                continue;
            }
            // An observer shut the machine down or stepped it: the rest
            // would be told of a state that is no longer current.
            if (current_typed_state() != state) break;
            it->callback(entity_, state);
            ++it;
        }
    }

private:
    struct observer_entry_t {
        observer_t callback;
        std::weak_ptr<void> owner;
    };

    entity_type entity_;
    std::list<observer_entry_t> observers_;
};

}  // namespace orvik::StateMachine::internal
