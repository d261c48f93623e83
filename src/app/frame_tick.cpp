/*
 * Drives a frame from time measurement to present. FrameTick takes the step from ComputeFrameStep,
 * restores the device or screen mode where needed, runs sprites, plane callbacks and pop-ups,
 * updates the processes, then draws and presents. The order of the draw calls is the order of
 * covering: process, planes, sprites, pop-ups, widgets, cursor. Step, pacing and frame rate read
 * one replaceable clock and keep their times in the shell state, so a fake clock governs all
 * three.
 */
#include "app/frame_tick.h"

#include <cfloat>
#include <mutex>
#include <string>
#include <utility>

#include "app/d3d_application.h"
#include "app/main_window.h"
#include "app/neighbour_services.h"
#include "app/platform_helpers.h"
#include "app/shell_state.h"
#include "files/hresult_name.h"
#include "olib/log_stream.h"
#include "olib/process.h"
#include "olib/shell_services.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/window.h"

namespace shell {

namespace gpu = platform::gpu;

namespace {

frame_clock_t& frame_clock() {
    static frame_clock_t clock;
    return clock;
}

double now() {
    const frame_clock_t& c = frame_clock();
    return c.now ? c.now() : GetTimeSeconds();
}

void sleep_ms(std::uint32_t ms) {
    const frame_clock_t& c = frame_clock();
    if (c.sleep) c.sleep(ms);
    else platform::clock::sleep_ms(ms);
}

std::string top_name() {
    CProcess* top = CProcess::Top();
    return top ? top->name : std::string();
}

// The update passes: the system menu host (and, when it lets it, the
// process beneath the top) or the top process, again with a step of 0
// whenever the top changed since the name was remembered. The name is the
// one taken at the start of the frame, so a top replaced by the sprites,
// plane callbacks or pop-ups earlier in the frame also gets its pass of 0.
void update_processes(double step, std::string remembered) {
    // A pass ends the loop only when it leaves the name it began with. With "A" remembered and "B"
    // put on top, a second pass runs with step 0, so the frame's time is not counted twice.
    for (;;) {
        ++::FrameTick.update_counter;
        const auto found = CProcess::Find("SystemMenu");
        ProcessStackType& stack = ProcessStack();
        // Find answers the position after the process it found, so begin() means there is no
        // system menu and found - 1 is the menu itself.
        if (found != stack.begin()) {
            CProcess* menu = *(found - 1);
            if (menu->Update(step) != 0 && stack.size() >= 2) {
                // This is the entry below the top, not below the menu. When something lies on the
                // menu it can be the menu itself, and the name test keeps that from updating
                // twice.
                CProcess* beneath = stack[stack.size() - 2];
                if (!beneath->IsNamed("SystemMenu") && beneath->updates) beneath->Update(step);
            }
        } else if (CProcess* top = CProcess::Top(); top && top->updates) {
            top->Update(step);
        }
        const std::string name = top_name();
        if (name == remembered) return;
        remembered = name;
        step = 0;
    }
}

void set_overlay_states(gpu::device_t& d) {
    d.set_render_state(gpu::rs::alphablendenable, 1);
    d.set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha);
    d.set_render_state(gpu::rs::destblend, gpu::blend::invsrcalpha);
}

void draw_frame(gpu::device_t& d, double dt) {
    shell_state_t& s = Shell();
    ++::FrameTick.draw_counter;
    if (!ScriptHostService->has_script_frames()) {
        d.clear(0, nullptr, gpu::clear::target | gpu::clear::zbuffer | gpu::clear::stencil, 0xFF000000u, 1.0f, 0);
    } else if (CProcess* top = CProcess::Top(); top && top->draws) {
        top->Draw();
    }
    d.set_sampler_state(0, gpu::samp::minfilter, gpu::texf::point);
    d.set_sampler_state(0, gpu::samp::magfilter, gpu::texf::point);
    d.set_render_state(gpu::rs::zenable, 0);
    d.set_render_state(gpu::rs::zwriteenable, 0);
    d.set_render_state(gpu::rs::fogenable, 0);
    set_overlay_states(d);
    {
        std::lock_guard guard(DeviceLock());
        set_overlay_states(d);
        DeviceObjectsService->draw_overlay_planes();
    }
    SpriteService->draw_overlay();
    PopupMenuService->draw();
    WidgetService->draw_all();
    if (ScenarioService->save_snapshot_requested()) ScenarioService->run_queued_script_calls();
    s.space_resumed = 0;
    const double t = now();
    if (s.fps_window_start == 0) s.fps_window_start = t;
    CaptureService->draw_overlay();
    // The frame that closes a window is counted as the first of the next one. With 60 frames
    // counted from 10.0 and this one at 11.02, 60 frames in 1.02 s are kept, about 58.8 a second.
    if (t - s.fps_window_start > 1.0) {
        s.last_fps_frames = s.frames_in_window;
        s.last_fps_seconds = t - s.fps_window_start;
        s.frames_in_window = 1;
        s.fps_window_start = t;
    } else {
        ++s.frames_in_window;
    }
    CursorService->frame(dt);
}

void present(D3DApplication& owner) {
    if (!owner.device) {
        DebugPrintf("D3D_Present %s", HResultName(gpu::e_fail));
        return;
    }
    const gpu::result_t hr = owner.device->present();
    if (!gpu::failed(hr)) return;
    DebugPrintf("%s: %s", "D3DApplication::Present", HResultName(hr));
    // Only this error resets the device here; other failures are logged, and the next FrameTick
    // asks the device for its state.
    if (hr == gpu::driver_internal_error) owner.Reset(nullptr);
    else DebugPrintf("D3D_Present %s", HResultName(hr));
}

}  // namespace

void SetFrameClock(frame_clock_t clock) { frame_clock() = std::move(clock); }

double FrameClockSeconds() { return now(); }

double PresentInterval(std::uint32_t refresh_rate) { return 1.0 / (refresh_rate ? refresh_rate : default_refresh_rate); }

void PacePresent(double interval) {
    shell_state_t& s = Shell();
    const double t = now();
    double& next = s.next_present_time;
    // At 60 Hz with a deadline of 0.0167, a call at 0.010 sleeps 6 ms and one at 0.020 does not
    // sleep; both move the deadline to 0.0333. From 0.0333 on, a whole interval late, it restarts
    // from the present time.
    if (next == 0 || t >= next + interval) {
        next = t + interval;
        return;
    }
    // Whole milliseconds, never more than is left: what remains under one
    // is not worth a sleep that may overshoot.
    if (const double left_ms = (next - t) * 1000.0; left_ms >= 1.0) sleep_ms(static_cast<std::uint32_t>(left_ms));
    next += interval;
}

double ComputeFrameStep(bool paced) {
    shell_state_t& s = Shell();
    double t = now();
    // The first frame, and the first after a pause or an inactive spell,
    // measures nothing, so no time jumps.
    auto measure = [&] { return s.last_frame_time == 0 || !s.active || s.pause ? 0.0 : t - s.last_frame_time; };
    double dt = measure();
    if (dt < min_frame_step) {
        sleep_ms(1);
        t = now();
        dt = measure();
    }
    // Stored on every call, also when FrameTick then returns for a minimized window, so that spell
    // does not build up into one long step.
    s.last_frame_time = t;
    if (dt > 0) dt = std::min(max_frame_step, std::max(min_frame_step, dt));
    // Gives a paced frame that measured nothing a step just above 0, which sets it apart from the
    // passes of exactly 0. Pause and dialog-box mode still force 0 below.
    if (paced && dt <= 0) dt = DBL_MIN;
    if (s.dialog_box_mode || s.pause || !paced) dt = 0;
    // Comes after the zeroing so that the single step survives the pause. draw_frame clears the
    // flag; a frame that returns before drawing leaves it set.
    if (s.space_resumed) {
        s.pause = 1;
        dt = frame_advance_step;
    }
    return dt;
}

void FrameTick(bool paced) {
    shell_state_t& s = Shell();
    std::string top_at_start = top_name();
    if (DisguiseActive()) s.pause = 1;
    const double dt = ComputeFrameStep(paced);

    D3DApplication* owner = GetD3DApplication();
    platform::window::window_t* window = s.main_window;
    if (!owner || !owner->device || !window || window->is_minimized() || !window->is_visible()) return;
    const gpu::result_t level = owner->device->test_cooperative_level();
    if (level == gpu::device_lost) return;
    if (gpu::failed(level) || s.screen_mode_recovery != 0) {
        const int recovery = s.screen_mode_recovery;
        // A recovery of -1 asks for mode 1 and 1 asks for mode 0; with 0 only the device failed,
        // and the current mode is set again.
        const int mode = recovery == -1 ? 1 : recovery == 1 ? 0 : s.window_mode ? 0 : 1;
        SetScreenMode(mode);
        SetCursorMode(4);
        if (recovery != 0) {
            s.screen_mode_recovery = 0;
            platform::window::post_message(window, user_message::screen_mode_failed, 0, mode);
        }
        // The mode change can leave no device, so the reference below is taken only after this
        // test.
        if (!owner->device) return;
    }
    gpu::device_t& device = *owner->device;

    DIApplication.clock += dt;
    if (paced) PollSystemMenuKey();
    SpriteService->advance(dt);
    {
        std::lock_guard guard(DeviceLock());
        DeviceObjectsService->run_plane_callbacks(dt);
    }
    PopupMenuService->update(dt);
    WidgetService->clear_drawn_flags();

    device.begin_scene();
    update_processes(dt, std::move(top_at_start));

    // The scene is already open and must be ended before leaving; nothing is presented, and the
    // request holds for one frame.
    if (s.skip_drawing_request) {
        s.skip_drawing_request = 0;
        if (const gpu::result_t hr = device.end_scene(); gpu::failed(hr)) DebugPrintf("D3D_EndScene %s", HResultName(hr));
        return;
    }
    draw_frame(device, dt);
    const bool presenting = DisguiseActive() ? CoverService->draw() : true;
    if (const gpu::result_t hr = device.end_scene(); gpu::failed(hr)) DebugPrintf("D3D_EndScene %s", HResultName(hr));
    if (presenting) {
        // Headless runs (the offscreen driver) have no display to keep pace with.
        if (paced && !window->headless())
            PacePresent(PresentInterval(platform::display::desktop_mode(window->display_index()).refresh_rate));
        present(*owner);
    }
}

void DrawFrameNow(bool paced) {
    // Doubles are computed at 53 bits here already (SSE arithmetic), so no
    // precision needs setting around the frame.
    FrameTick(paced);
    shell_state_t& s = Shell();
    // Cleared before the second frame, so a request made during that frame waits for the next call
    // and one call never runs more than two.
    if (s.redraw_request) {
        s.redraw_request = 0;
        FrameTick(paced);
    }
}

}  // namespace shell
