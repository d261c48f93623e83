/*
 * Paints a frame in a fixed order: scene, periodic capture, backlog view, message window frames,
 * text, buttons and word planes, with the mode icon last. The message half turns mouse and key
 * input into link picks, cancels and cursor moves, working on the shared link selection and
 * ScriptRuntime. Draw uses the shared windows.current as its loop variable for the drawing calls,
 * so it has to put the real index back afterwards. Wheel input takes a detour: it is gathered in
 * ScriptRuntime and posted to the main window as arrow keys, which then arrive as ordinary key
 * messages.
 */
#include <algorithm>
#include <cmath>

#include "adv/adv_runtime.h"
#include "adv/adv_scene_draw.h"
#include "adv/backlog.h"
#include "adv/backlog_view.h"
#include "adv/links.h"
#include "adv/scenario_joins.h"
#include "adv/scene_objects.h"
#include "adv/script_process.h"
#include "app/d3d_application.h"
#include "app/shell_state.h"
#include "olib/shell_services.h"
#include "platform/gpu.h"
#include "platform/input.h"
#include "platform/window.h"

namespace adv {

namespace gpu = platform::gpu;
namespace vk = platform::input::vk;
namespace wm = platform::window::wm;

void SelectBackBufferTarget() {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return;
    std::shared_ptr<gpu::surface_t> back_buffer;
    if (!gpu::failed(device->get_back_buffer(0, back_buffer)) && back_buffer)
        (void)device->set_render_target(0, back_buffer);
}

namespace {

void periodic_capture() {
    auto& r = ScriptRuntime();
    if (r.capture_interval <= 0.0) return;
    CLayer* layer = FindLayer(r.capture_layer);
    // A layer that cannot be found switches the periodic capture off, so the lookup is not
    // repeated every frame.
    if (!layer) {
        r.capture_interval = 0.0;
        return;
    }
    // Intervals missed by a slow frame are dropped but the remainder carries over: with an
    // interval of 0.5 and a clock of 1.2, one capture is made and 0.2 stays on the clock.
    if (r.capture_clock < r.capture_interval) return;
    while (r.capture_clock >= r.capture_interval) r.capture_clock -= r.capture_interval;
    (void)RefreshCaptureLayer(layer);
}

// Colour and alpha are both texture times diffuse, so a vertex alpha fades a textured plane. Depth
// is tested but not written, so planes drawn here do not hide later ones by depth and their draw
// order decides.
void set_2d_states() {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return;
    (void)device->set_sampler_state(0, gpu::samp::addressu, gpu::taddress::clamp);
    (void)device->set_sampler_state(0, gpu::samp::addressv, gpu::taddress::clamp);
    (void)device->set_sampler_state(0, gpu::samp::minfilter, gpu::texf::point);
    (void)device->set_sampler_state(0, gpu::samp::magfilter, gpu::texf::point);
    (void)device->set_texture_stage_state(0, gpu::tss::colorop, gpu::top::modulate);
    (void)device->set_texture_stage_state(0, gpu::tss::colorarg1, gpu::ta::texture);
    (void)device->set_texture_stage_state(0, gpu::tss::colorarg2, gpu::ta::diffuse);
    (void)device->set_texture_stage_state(0, gpu::tss::alphaop, gpu::top::modulate);
    (void)device->set_texture_stage_state(0, gpu::tss::alphaarg1, gpu::ta::texture);
    (void)device->set_texture_stage_state(0, gpu::tss::alphaarg2, gpu::ta::diffuse);
    (void)device->set_render_state(gpu::rs::alphatestenable, 0);
    (void)device->set_render_state(gpu::rs::alphablendenable, 1);
    (void)device->set_render_state(gpu::rs::fogenable, 0);
    (void)device->set_render_state(gpu::rs::lighting, 0);
    (void)device->set_render_state(gpu::rs::zenable, 1);
    (void)device->set_render_state(gpu::rs::zfunc, gpu::cmp::lessequal);
    (void)device->set_render_state(gpu::rs::zwriteenable, 0);
}

// The fade share of a window: the timer's share while it is shown, the rest otherwise.
double fade_share(const MessageWindowRecord& window) {
    // The share runs against visibility: Draw uses (1 - share) * 255 as the button alpha. With the
    // timer at 0 a shown window gives 0, hence alpha 255, and any other state gives 1, hence alpha
    // 0.
    const double f = MessageWindows().fade_timer / message_windows_t::fade_time;
    return window.fade_state == MessageWindowRecord::shown ? f : 1.0 - f;
}

// The clamp comes before the cast because converting an out-of-range double to a byte is
// undefined; fractions are cut, so 127.5 becomes 127.
std::uint8_t clamp_alpha(double value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0)); }

}  // namespace

std::int32_t CScriptProcess::Draw() {
    SelectBackBufferTarget();
    DrawAdvScene(1.0f);
    periodic_capture();
    DrawBacklogView();
    UpdateMessageButtons();
    UpdateModeIcon();
    set_2d_states();

    auto& windows = MessageWindows();
    // Any value but 1 counts as window 0, and the restores below write this normalised index back.
    const std::int32_t current = windows.current == 1 ? 1 : 0;
    bool drawn[2] = {false, false};
    // The window that is not current first, the current one over it.
    for (std::int32_t index : {1 - current, current}) {
        windows.current = index;
        const MessageWindowRecord& window = windows.windows[index];
        // In dual mode a window counts as having content even with no page lines; otherwise it
        // needs at least one.
        const bool content = windows.dual || window.page_lines > 0;
        DrawMessageWindowFrame(index, fade_share(window), content);
        if (content) drawn[index] = true;
    }
    windows.current = current;
    for (std::int32_t index : {0, 1})
        if (windows.dual ? drawn[index] : windows.windows[index].page_lines > 0) DrawMessageTextPlane(index);
    if (drawn[0] || drawn[1]) {
        // The buttons fade with the current window, even when only the other one was drawn.
        const double f = fade_share(windows.windows[current]);
        DrawMessageButtons(clamp_alpha((1.0 - f) * 255.0));
    }
    for (std::int32_t index : {0, 1}) {
        if (!drawn[index]) continue;
        windows.current = index;
        DrawMessageWordPlanes(index, index == current);
        // Called while windows.current still names this window, and not for a window that is
        // fading out.
        if (windows.windows[index].fade_state == MessageWindowRecord::shown) StartBacklogEntry();
    }
    windows.current = current;

    if (gpu::device_t* device = shell::GetD3DDevice()) {
        (void)device->set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha);
        (void)device->set_render_state(gpu::rs::destblend, gpu::blend::invsrcalpha);
    }
    DrawModeIcon();
    return 1;
}

std::int32_t CScriptProcess::WndProc(window_t, std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    // Answers before any state is touched, so a dialog box's input neither picks links nor adds to
    // the wheel count.
    if (shell::Shell().dialog_box_mode) return 1;
    auto& r = ScriptRuntime();
    const bool input_off = GetSystemFlag(system_flag::disable_input);
    link_selection_t& links = Links();
    const bool link_input = !input_off && links.active && !IsBacklogShown();
    // The link the mouse or the arrows made current is the one under the cursor.
    const auto pick = [&] {
        if (links.current >= 0) PickLink(links.current);
    };
    // A cancel hands the selection's hold of the advance lock back here.
    const auto cancel = [&] {
        PickLink(-1);
        --r.advance_lock;
    };
    // Bit 30 of a key message's lparam says the key was already down, which marks auto-repeat. A
    // held key therefore picks or cancels once, while the arrows ignore this flag and keep moving.
    const bool repeated = (static_cast<std::uint32_t>(lparam) & 0x40000000u) != 0;
    switch (message) {
    case wm::mousewheel: {
        r.wheel_messages += static_cast<std::int16_t>((wparam >> 16) & 0xFFFF);
        // A notch is 120 units. At most one key is posted per message and the remainder is kept:
        // -150 posts one down key and leaves -30 for the next movement.
        if (r.wheel_messages < -119) {
            PostMessageToWindow(MainWindowHandle, wm::keydown, vk::down, 0);
            r.wheel_messages = -((-r.wheel_messages) % 120);
        } else if (r.wheel_messages > 119) {
            PostMessageToWindow(MainWindowHandle, wm::keydown, vk::up, 0);
            r.wheel_messages %= 120;
        }
        return 0;
    }
    case wm::lbuttondown:
        if (link_input) pick();
        return 0;
    case wm::rbuttondown:
        if (link_input && links.cancel_allowed) cancel();
        return 0;
    case wm::keydown:
        switch (wparam) {
        case vk::return_:
            if (link_input && !repeated) pick();
            return 0;
        case vk::escape:
        case vk::space:
            if (link_input && !repeated && !r.link_cancel_latch && links.cancel_allowed) cancel();
            return 0;
        case vk::left:
        case vk::up:
        case vk::right:
        case vk::down:
            // The arrows only move the cursor: system flag 8 leaves them working.
            if (links.active && !IsBacklogShown() && links.exist()) MoveToLink(static_cast<std::uint8_t>(wparam));
            return 0;
        default:
            return input_off ? 0 : 1;
        }
    case wm::mousemove:
        SetCursorMode(1);
        if (links.active && !IsBacklogShown() && links.exist()) UpdateLinkHover();
        return 0;
    default:
        return 1;
    }
}

}  // namespace adv
