/*
 * Runs one scene's frame: it builds the input state, steps the nodes, and draws them. A frame goes
 * from the state maker, which all living cores share, through the call queue to one or more steps;
 * each step dispatches input, walks the advancers when the update counter has moved, and updates
 * the cursor owners. Drawing is a separate call that clears or keeps the picture beneath, walks
 * the draw container, and releases what was kept alive for the frame. The order matters, since
 * frame and draw hand over through started_ and the frame counters.
 */
#include "olib/scene_core.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "olib/call_queue.h"
#include "olib/cursor_owner.h"
#include "olib/device_guards.h"
#include "olib/draw_state.h"
#include "olib/graphics_services.h"
#include "olib/menu_services.h"
#include "olib/scenario_services.h"

namespace orvik::core {

namespace {

// What the frame gives the extra steps and nudges the input clock by.
constexpr double tiny = std::numeric_limits<double>::min();
constexpr std::uint32_t opaque_black = 0xFF000000u;
constexpr std::uint8_t vk_return = 0x0D, vk_lcontrol = 0xA2, vk_rcontrol = 0xA3;
constexpr int fast_forward_pad_button = 2;

// The last key given out; the first core gets 1.
std::atomic<std::uint32_t> g_core_key {0};

// Unique per core; 0 is skipped when the counter wraps.
std::int32_t next_core_key() {
    std::uint32_t old = g_core_key.load();
    std::uint32_t next;
    do {
        // After 0xFFFFFFFF comes 1. A failed exchange reloads old, so next is worked out again
        // from the newer value.
        next = old + 1u == 0 ? 1u : old + 1u;
    } while (!g_core_key.compare_exchange_weak(old, next));
    return static_cast<std::int32_t>(next);
}

// Held weakly, so the maker lives as long as somebody holds it, and a core made after that starts
// with a fresh one.
std::weak_ptr<core_t::state_maker_t>& live_maker() {
    static std::weak_ptr<core_t::state_maker_t> maker;
    return maker;
}

// Fixed once per process (the test seam forgets them).
struct process_wide_t {
    int minimum_steps = 0;  // 0: not fixed yet
    std::shared_ptr<const graphic::matrix_t> transform;
};

process_wide_t& process_wide() {
    static process_wide_t p;
    return p;
}

const std::shared_ptr<const graphic::matrix_t>& default_2d_transform() {
    auto& p = process_wide();
    if (!p.transform) {
        auto m = std::make_shared<graphic::matrix_t>(graphic::matrix_t::identity());
        const game_viewport_t& v = GameViewportRect;
        // Maps the 1280 by 720 layout onto the viewport as it is at first use. With a viewport
        // from (0, 60) to (1920, 1140) the scale is 1.5, and the point (640, 360) lands at (960,
        // 600).
        m->m[0][0] = static_cast<float>(v.right - v.left) / 1280.0f;
        m->m[1][1] = static_cast<float>(v.bottom - v.top) / 720.0f;
        m->m[3][0] = static_cast<float>(v.left);
        m->m[3][1] = static_cast<float>(v.top);
        p.transform = std::move(m);
    }
    return p.transform;
}

using graphic::default_draw_filter;

bool key_down(const std::uint8_t (&keys)[256], std::uint8_t vk) { return (keys[vk] & 0x80) != 0; }

// The maker's current state is set only while a frame runs.
struct current_state_scope_t {
    core_t::state_maker_t& maker;
    // The pointer refers to a local of frame, so the destructor has to clear it on every way out,
    // early returns included.
    current_state_scope_t(core_t::state_maker_t& m, inputter::state_t& state) : maker(m) { maker.current = &state; }
    ~current_state_scope_t() { maker.current = nullptr; }
};

}  // namespace

// --- state maker ---

core_t::state_maker_t::state_maker_t() : foreground(GetForegroundWindow() == MainWindowHandle) {}

std::shared_ptr<core_t::state_maker_t> core_t::state_maker_t::get() {
    std::shared_ptr<state_maker_t> maker = live_maker().lock();
    if (!maker) {
        maker = std::make_shared<state_maker_t>();
        live_maker() = maker;
    }
    return maker;
}

std::shared_ptr<core_t::state_maker_t> core_t::state_maker_t::find() { return live_maker().lock(); }

void core_t::state_maker_t::push_skip_allowed(const std::shared_ptr<bool>& flag) {
    while (!skip_allowed_stack.empty() && skip_allowed_stack.back().expired()) skip_allowed_stack.pop_back();
    // The stack keeps only a weak pointer: a flag counts for as long as the caller holds it, and
    // dropping it gives the decision back to the flag below.
    skip_allowed_stack.push_back(flag);
}

bool core_t::state_maker_t::skip_allowed() const {
    // The newest flag still alive decides alone; with none alive skipping is allowed.
    for (auto it = skip_allowed_stack.rbegin(); it != skip_allowed_stack.rend(); ++it)
        if (std::shared_ptr<bool> flag = it->lock()) return *flag;
    return true;
}

void core_t::state_maker_t::make(inputter::state_t& state, CProcess* process, bool paused, core_t& core,
                                 double& elapsed) {
    const bool top = CProcess::Top() == process;
    bool fast = false;
    // A frame with no elapsed time does not use up the request. The frame that does also passes
    // over the fast-forward code, so on_fast_forward is not called in it.
    if (zero_next_elapsed && elapsed > 0.0) {
        zero_next_elapsed = false;
        elapsed = 0.0;
    } else {
        const CDIApplication& in = DIApplication;
        const bool held = key_down(in.keys, vk_lcontrol) || key_down(in.keys, vk_rcontrol) ||
                          (PadButtonDown(in, fast_forward_pad_button) && input_info::pad_flags(in) == 0);
        // Both factors apply only to the process on top, and they multiply: 0.01 seconds with a
        // fast-forward factor of 3 and a speed of 2 becomes 0.06. elapsed is a reference, so the
        // caller sees the scaled time too.
        if ((held || speed != 1.0) && top) {
            if (held) {
                const double factor = core.fast_forward_factor();
                if (factor > 1.0 && skip_allowed()) {
                    elapsed *= factor;
                    fast = true;
                }
            }
            if (speed != 1.0) elapsed *= speed;
        }
        if (fast != fast_forward) {
            fast_forward = fast;
            core.on_fast_forward(fast);
        }
    }
    // A poll counter already seen by an earlier frame means the same key data again, and accepting
    // it would let one press act twice.
    const bool blocked = input_block > 0.0 || last_input_counter == DIApplication.poll_counter;

    state.elapsed = elapsed;
    state.foreground = GetActiveWindow() == MainWindowHandle && !suppress_foreground_once;
    state.top = top;
    state.paused = paused;
    state.fast_forward = fast;
    state.inputters = &core.inputters();
    state.input = &core.input_state();
    state.focused.reset();

    // Without a process the core counts as updating. Losing the foreground stops it only when
    // PauseInactive is set, while an open menu layer stops it in either case.
    const bool active = (!process || process->updates) && (state.foreground || PauseInactive == 0) &&
                        OpenMenuLayerCount == 0;
    state.running = active;
    state.advancing = active && !paused && top;
    // A paused scene can still be running; what stands still is its input time.
    state.input_elapsed = active && !paused ? elapsed : 0.0;
    state.input_accepted = state.advancing && state.foreground && !blocked && !paused;

    suppress_foreground_once = false;
    last_input_counter = DIApplication.poll_counter;
    // Counted down after the test above, in scaled time: a block of 0.1 with frames of 0.04
    // refuses three frames, leaving 0.06, 0.02 and then less than 0.
    if (input_block > 0.0) input_block -= elapsed;
}

// --- core ---

core_t::core_t(const std::shared_ptr<core_t>& self, std::int32_t mode, construct_tag) : mode_(mode) {
    if (self) set_weak_this(self);
    maker_ = state_maker_t::get();
    key_ = next_core_key();
    // The registries are asked by key, so the key must be unique for this core not to share its
    // containers with another.
    apothanasia_ = Apothanasia::container_registry_get(key_);
    suicider_ = suicider::container_registry_get(key_);
    inputter_ = inputter::container_registry_get(key_);
    cursor_ = input_info::cursor_registry_get(key_);
    UpdateV2::published_containers_t published = UpdateV2::acquire_published_containers();
    advancer_ = std::move(published.advancer);
    draw_ = std::move(published.draw);
    debug_overlay::make_implement(debug_, draw_.get());
    inputter::container_t::attach(inputter_, *debug_.implement);
    // One behind the current counter, so the first step and the first draw are not taken for
    // repeats. The unsigned subtraction wraps where a signed one could overflow.
    last_update_counter_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(FrameTick.update_counter) - 1u);
    last_draw_counter_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(FrameTick.draw_counter) - 1u);
    creation_time_ = GetTimeSeconds();
    immediate_ = Vsync == 0;
    maker_raw_ = maker_.get();

    const game_viewport_t& v = GameViewportRect;
    const bool covers_back_buffer = v.left <= 0 && v.right > v.back_buffer_width && v.top <= 0 &&
                                    v.bottom > v.back_buffer_height;
    if (!covers_back_buffer) {
        auto letterbox = pre_shared::make_shared<letterbox_t>();
        draw::container_t::attach(draw_, *letterbox);
        suicider::container_t::attach(suicider_, *letterbox);
    }
    auto restore = pre_shared::make_shared<restore_t>();
    draw::container_t::attach(draw_, *restore);
    suicider::container_t::attach(suicider_, *restore);

    (void)RegisterMessageHook(&core_t::message_hook, this);

    if (self) {
        auto& owners = input_info::cursor_owner_stack();
        // A core already in the stack is moved up rather than entered a second time.
        if (!owners.bring_to_top(self)) owners.push(self);
        owners.prune();
    }
}

core_t::~core_t() {
    (void)UnregisterMessageHook(&core_t::message_hook, this);
    advancer_->walk_release();
    keep_alive_.clear();
    timed_.clear();
    held_.clear();
    suicider_->drain();
    // Nodes told of the drain may make nodes of their own: those go too.
    for (int pass = 0; pass < 10; ++pass) {
        // The number of passes is fixed, so nodes that keep making new nodes cannot hold up the
        // destructor for ever.
        apothanasia_->clear();
        keep_alive_.clear();
        timed_.clear();
        held_.clear();
        suicider_->drain();
    }
    if (captured_) CapturedFlag = 1;
}

void core_t::add_live_state(std::weak_ptr<StateMachine::internal::untyped_state_t> state) {
    // Dead entries are swept only when the vector is full and would have to grow, so most
    // additions cost no search.
    if (live_states_.size() == live_states_.capacity()) {
        std::erase_if(live_states_, [](const auto& entry) { return entry.expired(); });
    }
    live_states_.push_back(std::move(state));
}

// A menu episode beginning hides the foreground once; its end refuses input
// for a moment, so the key that closed the menu does not act in the scene.
void core_t::message_hook(bool opening, bool, void* owner, int) {
    auto* core = static_cast<core_t*>(owner);
    if (opening)
        core->maker_raw_->suppress_foreground_once = true;
    else
        core->maker_raw_->input_block = input_block_seconds;
}

void core_t::activate() {
    if (mode_ != 0 && layer_3d_) layer_3d_->attach(*this);
    DIApplication.Update(false);
}

void core_t::forget_process_wide_choices_for_testing() {
    process_wide() = process_wide_t();
    graphic::forget_default_draw_filter_for_testing();
}

void core_t::input_step(inputter::state_t& state) {
    input_state().update_devices();
    input_info::dispatch_input(*inputter_, state);
}

bool core_t::step(CProcess* process, inputter::state_t& state) {
    repeat_ = false;
    input_step(state);
    // A step repeated under the same update counter still dispatches input and updates the cursor
    // owners, but does not walk the advancers again.
    if (last_update_counter_ != FrameTick.update_counter) {
        last_update_counter_ = FrameTick.update_counter;
        advancer_->walk_limited(state);
    }
    input_info::cursor_owner_stack().update(state);
    // True tells frame to stop stepping at once; without a call queue the answer is false.
    return call_queue_ && call_queue_->step_hook(process, state, *apothanasia_);
}

bool core_t::poll_and_step(CProcess* process, inputter::state_t& state) {
    DIApplication.clock += tiny;
    PollSystemMenuKey();
    return step(process, state);
}

void core_t::frame(CProcess* process, bool paused, double elapsed) {
    process_ = process;
    if (captured_) CapturedFlag = 1;
    // draw resets started_, so the first frame after a draw leaves the kept objects alone. A
    // further frame without a draw between them lets them go.
    if (started_)
        keep_alive_.clear();
    else
        started_ = true;

    for (auto it = timed_.begin(); it != timed_.end();) {
        // NaN marks an entry that has run out, and it is erased one frame later. With 0.03
        // remaining and frames of 0.02, the first leaves 0.01, the second sets NaN and the third
        // erases it.
        if (std::isnan(it->remaining)) {
            it = timed_.erase(it);
            continue;
        }
        it->remaining -= elapsed;
        if (it->remaining <= 0.0) it->remaining = std::numeric_limits<double>::quiet_NaN();
        ++it;
    }

    // The record still holds Enter down though the key was let go (its
    // release went elsewhere): read the devices again. Enter pressed at this
    // poll and up already is a tap shorter than a step, which the record
    // holds down for this one step: it stays.
    if (key_down(DIApplication.keys, vk_return) && key_down(DIApplication.previous_keys, vk_return) &&
        !ShellService->system_key_down(vk_return))
        DIApplication.Update(false);

    inputter::state_t state;
    maker_raw_->make(state, process, paused, *this, elapsed);
    current_state_scope_t scope(*maker_raw_, state);
    fast_forward_ = state.fast_forward;

    if (call_queue_ && state.advancing) {
        call_queue_->prepare(*apothanasia_);
        // A scenario call that starts turns advancing off, which keeps this frame out of the
        // divided steps below; it still gets its single step.
        if (call_queue_->pending() && call_queue_->run_scenario_calls()) {
            state.advancing = false;
            state.paused = false;
        }
    }
    // While somebody holds the blocker the nodes are still stepped, but with running off, so
    // timers that count only running steps stand still.
    if (!maker_raw_->input_blocker.expired()) {
        state.input_accepted = false;
        state.advancing = false;
        state.paused = false;
        state.running = false;
    }

    if (state.advancing && state.input_elapsed > 0.0 && !sub_step_holder_.expired()) {
        auto& wide = process_wide();
        if (wide.minimum_steps == 0) wide.minimum_steps = immediate_ ? 1 : 2;
        // If step_seconds were 0.01, an elapsed time of 0.035 would give 4 steps of 0.00875 each.
        // The minimum is fixed by the first core to get here: 1 without vertical sync, otherwise
        // 2.
        const int n = std::max(static_cast<int>(std::ceil(state.elapsed / step_seconds)), wide.minimum_steps);
        state.elapsed /= n;
        state.input_elapsed /= n;
        if (step(process, state)) return;
        repeat_ = true;
        for (int i = 2; i <= n; ++i)
            if (poll_and_step(process, state)) return;
        state.elapsed = tiny;
        state.input_elapsed = tiny;
        if (n == 1) {
            // step clears repeat_ when it begins, so the loop goes on only while something in the
            // step sets it again. The assignment above guarantees at least one such tiny step when
            // the frame was not divided.
            while (repeat_)
                if (poll_and_step(process, state)) return;
        }
        DIApplication.clock += tiny;
        PollSystemMenuKey();
        // Input only: this last poll reaches the inputters without another walk of the advancers.
        input_step(state);
        if (call_queue_ && state.advancing) {
            call_queue_->prepare(*apothanasia_);
            // The top is checked again because the steps may have put another process over this
            // one.
            if (call_queue_->pending() && CProcess::Top() == process) call_queue_->run_scenario_calls();
        }
    } else if (!step(process, state) && !sub_step_holder_.expired()) {
        // The frame's whole time went into the single step above; these extra steps carry only the
        // tiny amount.
        repeat_ = true;
        state.elapsed = tiny;
        state.input_elapsed = tiny;
        while (repeat_)
            if (poll_and_step(process, state)) return;
    }
}

void draw_2d_container(draw::container_t& container) {
    const auto& transform = default_2d_transform();
    const std::int32_t filter = default_draw_filter();
    graphic::device_state_snapshot_t snapshot;
    {
        draw::state_t root(transform, filter);
        container.walk(root);
    }
    // The sorted pass gets a root state of its own and draws over what the first walk left.
    draw::state_t root(transform, filter);
    container.walk_sorted(root);
}

void core_t::draw_2d_passes() { draw_2d_container(*draw_); }

bool core_t::draw(CProcess* process) {
    const bool top = CProcess::Top() == process;
    // On top, a core draws once per draw counter. A core that is not on top draws each time it is
    // asked, as it may serve as the picture under another one.
    if (last_draw_counter_ != FrameTick.draw_counter || !top) {
        last_draw_counter_ = FrameTick.draw_counter;
        bool own = true;
        if (!see_through_ && !captured_hold_) {
            graphic::DeviceClear(0, nullptr, graphic::clear_target | graphic::clear_zbuffer | graphic::clear_stencil,
                                 opaque_black, 1.0f, 0);
        } else {
            if (top) {
                const ProcessStackType& stack = ProcessStack();
                CProcess* beneath = nullptr;
                // Searches from the end of the stack for the first other process that draws.
                for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
                    if (*it != process && (*it)->draws) {
                        beneath = *it;
                        break;
                    }
                }
                if (beneath) {
                    const bool own_flag = process && process->draws;
                    // Turned off for the nested call, so that a search made in there for a drawing
                    // process passes this one over; it is turned back on only if it was on before.
                    if (own_flag) process->draws = false;
                    beneath->Draw();
                    if (own_flag) process->draws = true;
                }
            }
            // A held capture adds nothing of its own and leaves the picture beneath as it is. A
            // see-through core clears depth and stencil but keeps the colours.
            if (captured_hold_)
                own = false;
            else
                graphic::DeviceClear(0, nullptr, graphic::clear_zbuffer | graphic::clear_stencil, opaque_black, 1.0f,
                                     0);
        }
        if (own) {
            if (mode_ != 0 && layer_3d_) {
                const std::int32_t filter = default_draw_filter();
                auto pre_draw = [this, filter] {
                    std::uint32_t old_min = 0, old_mag = 0;
                    // Each old value is put back only if it could be read; otherwise the 0 it was
                    // initialised with would be written to the device.
                    const bool read_min = graphic::GetSamplerState(0, graphic::sampler_minfilter, old_min) >= 0;
                    const bool read_mag = graphic::GetSamplerState(0, graphic::sampler_magfilter, old_mag) >= 0;
                    graphic::SetSamplerState(0, graphic::sampler_minfilter, static_cast<std::uint32_t>(filter));
                    graphic::SetSamplerState(0, graphic::sampler_magfilter, static_cast<std::uint32_t>(filter));
                    {
                        draw::state_t root(default_2d_transform(), filter);
                        draw_->walk(root);
                    }
                    if (read_min) graphic::SetSamplerState(0, graphic::sampler_minfilter, old_min);
                    if (read_mag) graphic::SetSamplerState(0, graphic::sampler_magfilter, old_mag);
                };
                // Lets the 3D layer draw the sorted 2D nodes of a chosen priority range between
                // its own parts.
                auto band = [this, filter](std::int32_t low, std::int32_t high) {
                    graphic::device_state_snapshot_t snapshot;
                    draw::state_t root(default_2d_transform(), filter);
                    draw_->walk_sorted_band(root, low, high);
                };
                layer_3d_->draw(*this, pre_draw, band);
            } else {
                draw_2d_passes();
            }
        }
    }
    // Runs even when the drawing above was skipped for a repeated counter, as does the release of
    // the kept objects.
    if (call_queue_) call_queue_->draw_hook(process, *apothanasia_);
    keep_alive_.clear();
    started_ = false;
    return apothanasia_->trim();
}

std::shared_ptr<void> core_t::add_deferred_call(std::function<void()> function) {
    auto token = std::make_shared<std::int32_t>(0);
    while (!callbacks_.empty() && callbacks_.back().token.expired()) callbacks_.pop_back();
    // The caller must hold the returned token: once it is dropped the call is no longer made. An
    // empty function gets a token but no entry.
    if (function) callbacks_.push_back({token, std::move(function)});
    return token;
}

void core_t::run_deferred_calls() {
    // By index: a callback may add callbacks, which run in this pass too.
    for (std::size_t i = 0; i < callbacks_.size();) {
        if (callbacks_[i].token.expired()) {
            callbacks_.erase(callbacks_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // Called through a copy, because a callback that adds another may make the vector
        // reallocate and move the stored function. The entry stays and runs again in the next pass
        // while its token lives.
        std::function<void()> function = callbacks_[i].function;
        function();
        ++i;
    }
}

// --- letterbox and restore ---

letterbox_t::letterbox_t(const std::shared_ptr<letterbox_t>& owner)
    : UpdateV2::node_t(owner), draw::node_t(owner, draw_priority), suicider::node_t(owner) {
    const game_viewport_t& v = GameViewportRect;
    const std::int32_t w = v.back_buffer_width, h = v.back_buffer_height;
    // Bars stand either at the sides or at top and bottom. A back buffer of 1920 by 1200 with a
    // viewport from 60 to 1140 gets bars from 0 to 60 and from 1140 to 1200.
    if (v.left > 0) {
        bars[0] = {0, 0, v.left, h};
        bars[1] = {v.right, 0, w, h};
    } else if (v.top > 0) {
        bars[0] = {0, 0, w, v.top};
        bars[1] = {0, v.bottom, w, h};
    }
}

void letterbox_t::draw_sorted(const draw::state_t&) {
    // Depth 0 is the nearest value, so later drawing under the usual less-or-equal depth test
    // stays out of the bars unless it lies at depth 0 itself.
    graphic::DeviceClear(2, bars, graphic::clear_target | graphic::clear_zbuffer, opaque_black, 0.0f, 0);
}

restore_t::restore_t(const std::shared_ptr<restore_t>& owner)
    : UpdateV2::node_t(owner), draw::node_t(owner, draw_priority), suicider::node_t(owner) {}

void restore_t::draw_sorted(const draw::state_t&) { graphic::SetWorldTransform(graphic::matrix_t::identity()); }

// --- stepping core ---

void stepping::core_t::resume() {
    resume_hold_.reset();
    auto& owners = input_info::cursor_owner_stack();
    owners.bring_to_top(shared_from_this());
    owners.prune();
    DIApplication.Update(false);
    // The first frame with any elapsed time then counts as 0, so the time spent away does not
    // reach the scene as one large step.
    state_maker().zero_next_elapsed = true;
}

}  // namespace orvik::core
