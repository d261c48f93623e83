// The scene core on which the battle and the camp run. It holds one
// container of each node kind (sharing the advancer and draw containers with
// any other live core), turns each frame's elapsed time into steps under the
// shared state maker (game speed, fast-forward, focus, pause, input block),
// and draws: a clear or the process beneath, then the 2D draw nodes in two
// passes (or the 3D layer). Its Apothanasia container decides how long the
// scene lives. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "olib/debug_overlay.h"
#include "olib/input_info.h"
#include "olib/pre_shared.h"
#include "olib/process.h"
#include "olib/shell_services.h"
#include "olib/state_machine.h"
#include "olib/step_state.h"
#include "olib/update_v2.h"

namespace orvik::core {

// The 3D layer of a core (layer_3d.h): attached when the core is activated,
// and drawing the scene with the core's 2D passes as callbacks.
class layer_3d_i {
public:
    virtual ~layer_3d_i() = default;
    virtual void attach(class core_t& core) = 0;
    // pre_draw runs the unsorted 2D pass; band draws the draw nodes whose
    // priority lies in [low, high], each band under a fresh 2D snapshot and
    // root draw state.
    virtual void draw(core_t& core, const std::function<void()>& pre_draw,
                      const std::function<void(std::int32_t low, std::int32_t high)>& band) = 0;
};

class core_t : public noncopyable, public pre_shared::enable_pre_shared_from_this<core_t> {
public:
    class state_maker_t;
    class call_queue_t;

    // Fixed step length: 1/59 s.
    static constexpr double step_seconds = 0.01694915254237288;
    // Input stays refused this long after a menu hook, an activation or the
    // last scenario call.
    static constexpr double input_block_seconds = 0.25;

    // Made through the pre-shared factory of the system that derives from
    // it; an empty owner leaves the core off the cursor-owner stack.
    template <typename T>
    core_t(const std::shared_ptr<T>& owner, std::int32_t mode)
        : core_t(owner ? std::shared_ptr<core_t>(owner, this) : std::shared_ptr<core_t>(), mode, construct_tag {}) {}
    virtual ~core_t();

    // Attaches the 3D layer (a core with a non-zero mode) and resynchronises
    // the raw input.
    virtual void activate();
    virtual void clear_flag() { open_ = false; }
    virtual void on_fast_forward(bool) {}
    // The time multiplier while the fast-forward key is held.
    virtual double fast_forward_factor() { return 5.0; }

    // One frame of the scene, driven by its process.
    void frame(CProcess* process, bool paused, double elapsed);
    // One step; true when the scene asks to stop stepping for this frame.
    bool step(CProcess* process, inputter::state_t& state);
    // The draw pass; true while the Apothanasia container holds a live entry.
    bool draw(CProcess* process);

    // A callback run at every run_deferred_calls while the token lives; an
    // empty function gets a token but no entry.
    std::shared_ptr<void> add_deferred_call(std::function<void()> function);
    void run_deferred_calls();

    std::int32_t key() const noexcept { return key_; }
    std::int32_t mode() const noexcept { return mode_; }
    state_maker_t& state_maker() const noexcept { return *maker_raw_; }
    CProcess* process() const noexcept { return process_; }
    double creation_time() const noexcept { return creation_time_; }
    bool immediate_presentation() const noexcept { return immediate_; }

    Apothanasia::container_t& apothanasia() const noexcept { return *apothanasia_; }
    suicider::container_t& suiciders() const noexcept { return *suicider_; }
    inputter::container_t& inputters() const noexcept { return *inputter_; }
    advancer::container_t& advancers() const noexcept { return *advancer_; }
    draw::container_t& draws() const noexcept { return *draw_; }
    // The containers as held, for nodes that attach to this core's own.
    const std::shared_ptr<inputter::container_t>& inputter_container() const noexcept { return inputter_; }
    const std::shared_ptr<advancer::container_t>& advancer_container() const noexcept { return advancer_; }
    input_info::input_inf_t::cursor_t* input_cursor() const noexcept { return cursor_.get(); }
    input_info::input_inf_t& input_state() const noexcept { return input_info::state_of(*cursor_); }

    call_queue_t* call_queue() const noexcept { return call_queue_; }
    void set_call_queue(call_queue_t* queue) noexcept { call_queue_ = queue; }
    void set_3d_layer(std::shared_ptr<layer_3d_i> layer) { layer_3d_ = std::move(layer); }
    // The core's debug overlay; suppliers add their lines to it.
    debug_overlay::implement_t* debug_overlay() const noexcept { return debug_.plain; }

    // While the holder lives, a frame is divided into fixed steps.
    void set_sub_step_holder(std::weak_ptr<void> holder) { sub_step_holder_ = std::move(holder); }

    bool fast_forward() const noexcept { return fast_forward_; }
    bool open() const noexcept { return open_; }
    bool captured() const noexcept { return captured_; }
    void set_captured(bool captured) noexcept { captured_ = captured; }
    void set_captured_hold(bool hold) noexcept { captured_hold_ = hold; }
    void set_see_through(bool see_through) noexcept { see_through_ = see_through; }

    // Kept until the next frame that starts after another frame without a
    // draw between them, or the end of the next draw.
    void keep_alive(std::shared_ptr<void> object) { keep_alive_.push_back(std::move(object)); }
    // Kept until its time has run out and one more frame has begun.
    void keep_for(double seconds, std::shared_ptr<void> object) { timed_.push_back({seconds, std::move(object)}); }
    // Kept while the core lives.
    void hold(std::shared_ptr<void> object) { held_.push_back(std::move(object)); }

    // The screen states made for this core, held weakly: each enters itself
    // when built. Dead entries are dropped before the list would grow, so it
    // stays as long as the states alive at its fullest.
    void add_live_state(std::weak_ptr<StateMachine::internal::untyped_state_t> state);
    const std::vector<std::weak_ptr<StateMachine::internal::untyped_state_t>>& live_states() const noexcept {
        return live_states_;
    }

    struct timed_entry_t {
        double remaining;
        std::shared_ptr<void> object;
    };
    const std::vector<timed_entry_t>& timed_list() const noexcept { return timed_; }

    // The default 2D transform (design space into the game viewport), the
    // default draw filter and the smallest number of sub-steps are fixed
    // once per process; tests that change the viewport, the display scale
    // or the presentation forget them.
    static void forget_process_wide_choices_for_testing();

private:
    struct construct_tag {};
    core_t(const std::shared_ptr<core_t>& self, std::int32_t mode, construct_tag);

    static void message_hook(bool opening, bool flag, void* owner, int value);
    // One extra step of a frame: nudge the input clock, poll, check the
    // system-menu button, step.
    bool poll_and_step(CProcess* process, inputter::state_t& state);
    void input_step(inputter::state_t& state);
    void draw_2d_passes();

    struct callback_t {
        std::weak_ptr<void> token;
        std::function<void()> function;
    };

    std::int32_t mode_;
    call_queue_t* call_queue_ = nullptr;
    CProcess* process_ = nullptr;
    std::shared_ptr<state_maker_t> maker_;
    std::shared_ptr<Apothanasia::container_t> apothanasia_;
    std::shared_ptr<suicider::container_t> suicider_;
    std::shared_ptr<inputter::container_t> inputter_;
    std::shared_ptr<advancer::container_t> advancer_;
    std::shared_ptr<draw::container_t> draw_;
    std::shared_ptr<input_info::input_inf_t::cursor_t> cursor_;
    debug_overlay::debug_t debug_;
    std::int32_t last_update_counter_;
    std::int32_t last_draw_counter_;
    std::weak_ptr<void> sub_step_holder_;
    double creation_time_;
    bool immediate_;
    state_maker_t* maker_raw_;
    std::vector<callback_t> callbacks_;
    bool fast_forward_ = false;
    bool started_ = false;
    bool open_ = true;
    bool repeat_ = false;
    bool captured_ = false;
    bool see_through_ = false;
    bool captured_hold_ = false;
    std::int32_t key_;
    std::vector<std::shared_ptr<void>> keep_alive_;
    std::vector<timed_entry_t> timed_;
    std::vector<std::shared_ptr<void>> held_;
    std::vector<std::weak_ptr<StateMachine::internal::untyped_state_t>> live_states_;
    std::shared_ptr<layer_3d_i> layer_3d_;
};

// The scene's 2D passes over one draw container: under the 2D device state,
// the unsorted walk, then the sorted one, both from the design screen's
// transform into the game viewport.
void draw_2d_container(draw::container_t& container);

// The one maker of step states, shared by all live cores.
class core_t::state_maker_t : public noncopyable {
public:
    // The live maker, or a new one when none lives.
    static std::shared_ptr<state_maker_t> get();
    // The live maker, or null.
    static std::shared_ptr<state_maker_t> find();

    state_maker_t();

    // Fills the step state of a frame; elapsed comes back after
    // zero-next-elapsed, fast-forward and speed.
    void make(inputter::state_t& state, CProcess* process, bool paused, core_t& core, double& elapsed);

    // Pushes a flag; the top-most live flag says whether fast-forward is
    // allowed (no live flag: allowed).
    void push_skip_allowed(const std::shared_ptr<bool>& flag);
    bool skip_allowed() const;

    double speed = 1.0;
    bool zero_next_elapsed = true;
    bool suppress_foreground_once = false;
    bool foreground = false;
    bool fast_forward = false;
    double input_block = 0.0;
    std::int32_t last_input_counter = 0;
    std::weak_ptr<void> input_blocker;
    std::deque<std::weak_ptr<bool>> skip_allowed_stack;
    inputter::state_t* current = nullptr;  // the state of the frame now running
};

// The draw node that clears the letterbox bars; drawn after everything.
class letterbox_t : public draw::node_t, public suicider::node_t {
public:
    static constexpr std::int32_t draw_priority = 2147483646;

    explicit letterbox_t(const std::shared_ptr<letterbox_t>& owner);
    void draw_sorted(const draw::state_t& state) override;

    rect32_t bars[2] {};
};

// The draw node that puts the identity world transform back first.
class restore_t : public draw::node_t, public suicider::node_t {
public:
    static constexpr std::int32_t draw_priority = 1;

    explicit restore_t(const std::shared_ptr<restore_t>& owner);
    void draw_sorted(const draw::state_t& state) override;
};

// The scene core of the battle: it stays suspended until the battle runs.
namespace stepping {

class core_t : public orvik::core::core_t {
public:
    template <typename T>
    core_t(const std::shared_ptr<T>& owner, std::int32_t mode) : orvik::core::core_t(owner, mode) {}

    // Lets go of what was held for the pause, takes the cursor, resynchronises
    // the raw input and makes the next step state start at elapsed 0.
    virtual void resume();
    virtual void pause() {}

    // Released when the core resumes.
    void hold_until_resume(std::shared_ptr<void> object) { resume_hold_ = std::move(object); }

private:
    std::shared_ptr<void> resume_hold_;
};

}  // namespace stepping

}  // namespace orvik::core
