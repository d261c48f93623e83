// Process bodies: the processes on the shell's process stack that drive a
// system built on a scene core. The body forwards the frame's update and
// draw to the core and the window messages to its timing state; when the
// core has nothing left alive, the owner decides what happens. There is one
// owner per kind of system: the battle runs in a stepping body ("Battle")
// that stays suspended until the battle runs, the camp in an immediate body
// ("Camp") that ends when nothing of the camp is alive. Main thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

#include "olib/log_stream.h"
#include "olib/pre_shared.h"
#include "olib/process.h"
#include "olib/scene_core.h"

namespace orvik::process {

// Log lines of this unit name this path and these lines.
inline constexpr const char* source_path = "olib\\odlProcess";
inline constexpr int line_log_exception = 150;
inline constexpr int line_immediate_start_failed = 183;
inline constexpr int line_immediate_start_unknown = 185;
inline constexpr int line_stepping_start_failed = 235;
inline constexpr int line_stepping_start_unknown = 237;

// An error line with the text, or "Unknown exception." without one.
void log_exception(const char* text);

namespace common {

class process_t : public noncopyable {
public:
    class body_t;

    explicit process_t(const char* process_name) : name(process_name) {}
    virtual ~process_t() = default;
    // Called by the body when its core has nothing left alive; the body's
    // draw result.
    virtual bool end() = 0;

    const char* const name;
    body_t* body = nullptr;
};

class process_t::body_t : public CProcess {
public:
    // Becomes the owner's body, on top of the process stack.
    body_t(process_t& owner, std::shared_ptr<core::core_t> system, bool update_and_draw, std::int32_t mode);
    ~body_t() override;

    std::int32_t Update(double seconds) override;
    std::int32_t Draw() override;
    std::int32_t WndProc(window_t window, std::uint32_t message, wparam_t wparam, lparam_t lparam) override;
    void Notify() override {}

    process_t* owner;
    std::shared_ptr<core::core_t> system;
    std::int32_t mode;    // 1 running, 0 stopped, -1 frozen
    bool frozen = false;  // the frame's paused flag
    core::core_t* core;
    // How deep the body is in its own update or draw. A body released to
    // zero meanwhile (a script its frame called ended it) is destroyed when
    // the outermost of them returns, not under its own code.
    std::int32_t busy = 0;

protected:
    // Runs the call as the body's own code; true when the body is still
    // there afterwards (false: it was destroyed on the way out). An
    // exception is offered to handle_failure and passed on unless taken.
    template <typename Call>
    bool run_busy(Call&& call);
    // Takes an exception out of the body's code; false passes it on.
    virtual bool handle_failure(const std::exception_ptr&) { return false; }
};

// Drops one reference of the body, destroying it at zero (at the end of
// its update or draw when it is inside one).
void release_body(process_t::body_t* body);

template <typename Call>
bool process_t::body_t::run_busy(Call&& call) {
    std::exception_ptr failure;
    ++busy;
    try {
        call();
    } catch (...) {
        failure = std::current_exception();
    }
    --busy;
    if (failure && handle_failure(failure)) failure = nullptr;
    const bool released = busy == 0 && reference_count <= 0;
    if (released) delete this;
    if (failure) std::rethrow_exception(failure);
    return !released;
}

// Runs the factory and reports a failure as start does.
template <typename System>
std::shared_ptr<System> make_system(const std::function<std::shared_ptr<System>()>& factory) {
    std::shared_ptr<System> system = factory();
    if (!system) throw std::invalid_argument("The factory made no system.");
    return system;
}

// 1 when started, 0 when making the system threw (logged at the lines).
int start_logged(const std::function<void()>& make, int line_failed, int line_unknown);

}  // namespace common

namespace stepping::detail {

class process_t : public common::process_t {
public:
    class body_t : public common::process_t::body_t {
    public:
        body_t(process_t& owner, std::shared_ptr<core::stepping::core_t> system)
            : common::process_t::body_t(owner, system, false, 0), system_raw(system.get()) {}
        core::stepping::core_t* system_raw;
    };

    using common::process_t::process_t;

    // Puts the scripts just below the body back above it, and stops a
    // running battle.
    void suspend();
    // Brings the body to the top and runs the battle again.
    void run();
    bool end() override {
        suspend();
        return true;
    }
    // A new battle waits suspended until it runs.
    void started() { suspend(); }

    body_t* stepping_body() const noexcept { return static_cast<body_t*>(body); }

    bool running = false;
};

}  // namespace stepping::detail

namespace immediate::detail {

class process_t : public common::process_t {
public:
    class body_t : public common::process_t::body_t {
    public:
        body_t(process_t& owner, std::shared_ptr<core::core_t> system)
            : common::process_t::body_t(owner, std::move(system), true, 1) {}


    protected:
        // An exception out of the frame or the draw is logged and ends this
        // body, not the program.
        bool handle_failure(const std::exception_ptr& failure) override;
    };

    using common::process_t::process_t;

    bool end() override {
        common::release_body(body);
        return false;
    }
    void started() {}
};

}  // namespace immediate::detail

namespace common {

// The one owner of a kind of body for a system type, with its name.
template <typename System, typename Detail, const char* Name>
class process_ex : public Detail {
public:
    static process_ex& global() {
        static process_ex owner;
        return owner;
    }
    std::shared_ptr<System> system() const {
        return this->body ? std::static_pointer_cast<System>(this->body->system) : nullptr;
    }

private:
    process_ex() : Detail(Name) {}
};

// Makes the system and a body over it, unless the owner has one.
template <typename Body, typename Owner, typename System>
int start_body(Owner& owner, const std::function<std::shared_ptr<System>()>& factory, int line_failed,
               int line_unknown) {
    if (owner.body) return -1;
    return start_logged(
        [&] {
            new Body(owner, make_system(factory));
            owner.started();
        },
        line_failed, line_unknown);
}

inline constexpr char battle_name[] = "Battle";
inline constexpr char camp_name[] = "Camp";

}  // namespace common

namespace stepping {

// The owner of the battle's body, one per system type.
template <typename System>
using process_t = common::process_ex<System, detail::process_t, common::battle_name>;

// -1 while a battle body exists; 1 when the system was made and its body
// waits suspended; 0 when making it failed (logged).
template <typename System>
int start(const std::function<std::shared_ptr<System>()>& factory) {
    return common::start_body<detail::process_t::body_t>(process_t<System>::global(), factory,
                                                         line_stepping_start_failed, line_stepping_start_unknown);
}

}  // namespace stepping

namespace immediate {

// The owner of the camp's body, one per system type.
template <typename System>
using process_t = common::process_ex<System, detail::process_t, common::camp_name>;

// -1 while a camp body exists; 1 when its body runs; 0 when making the
// system failed (logged).
template <typename System>
int start(const std::function<std::shared_ptr<System>()>& factory) {
    return common::start_body<detail::process_t::body_t>(process_t<System>::global(), factory,
                                                         line_immediate_start_failed, line_immediate_start_unknown);
}

}  // namespace immediate

}  // namespace orvik::process
