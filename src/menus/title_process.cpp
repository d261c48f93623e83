// The title process: its life with the title state, the item sets, the
// frame's update in its steps, the screen drawing and the window messages.
#include <cmath>
#include <string>

#include "menus/title_process.h"
#include "adv/adv_entry.h"
#include "adv/scene_objects.h"
#include "adv/script_process.h"
#include "app/shell_state.h"
#include "files/file_names.h"
#include "menus/system_sound.h"
#include "olib/debug_overlay.h"
#include "olib/effect_services.h"
#include "olib/graphic_state.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"
#include "platform/gpu.h"
#include "platform/input.h"
#include "script/script_host.h"
#include "script/script_vars.h"
#include "ui/menu/popup_menu.h"

namespace menus {

namespace {

namespace gpu = platform::gpu;
namespace wm = platform::window::wm;
namespace vk = platform::input::vk;

// The data file table's row of script files.
constexpr std::int32_t script_file_row = 6;
// The title's captures lie at the bottom of the scene, where a background
// belongs.
constexpr std::int32_t capture_priority = 0;
constexpr float capture_scale = 1.0f;
// The cursor modes: the normal pointer, and the hand over something clickable.
constexpr std::int32_t cursor_normal = 1, cursor_clickable = 2;
// The hover pulse: |cos(3 t)| of full brightness.
constexpr double hover_pulse_speed = 3.0;
constexpr std::uint32_t opaque_black = 0xFF000000u;

// Set by Draw, cleared at the start of Update: tells the update whether the
// title drew itself in this frame.
bool drawn_this_frame = false;

bool ValidIndex(const TitleScreen& title, std::int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < title.items.size();
}

void ResetIndices(TitleScreen& title) {
    title.hover = title.pressed = title.chosen = title.pendingChoice = title.lastChoice = -1;
}

// The pointer in client coordinates; the message's own point when the shell
// cannot say (no window).
platform::window::point_t PointerPosition(CProcess::lparam_t lparam) {
    std::int32_t x = 0, y = 0;
    if (GetCursorClientPosition(x, y)) return {x, y};
    return {platform::window::point_x(lparam), platform::window::point_y(lparam)};
}

// The item with the highest index whose rectangle holds the point; with
// `clickable`, only items with a left result; `right` asks for a right
// result instead. -1 when none.
std::int32_t TopmostItemAt(const TitleScreen& title, platform::window::point_t p, bool clickable = false,
                           bool right = false) {
    for (std::size_t i = title.items.size(); i-- > 0;) {
        const TitleItem& item = *title.items[i];
        if (!TitleRectContains(item.rect, p)) continue;
        if (clickable && item.leftResult == -1) continue;
        if (right && item.rightResult == -1) continue;
        return static_cast<std::int32_t>(i);
    }
    return -1;
}

bool HoverClickable(const TitleScreen& title) {
    return ValidIndex(title, title.hover) && title.items[std::size_t(title.hover)]->Clickable();
}

// The pointer set onto its own position, so that the window gets a mouse
// move and the hover follows the items now under it.
void RepeatPointerPosition() {
    std::int32_t x = 0, y = 0;
    if (GetCursorClientPosition(x, y)) (void)SetCursorClientPosition(x, y);
}

void SetHover(TitleScreen& title, std::int32_t hover) {
    if (hover == title.hover) return;
    title.hover = hover;
    title.hoverTime = 0;
    ReleaseTitleBalloon();
}

// Calls a label of a script file; an empty name, or one that does not
// resolve, falls back to the file of the innermost running frame. The
// script reads "Result" itself; a failed call is not reported further.
bool CallTitleLabel(std::u16string_view script_name, const std::string& label) {
    const std::u16string file(script_name.empty() ? u"" : CreateFileName(DataFileNames, script_file_row, script_name));
    (void)CreateScriptHost();
    // No wheel movement may be pending for the script the label starts.
    adv::ScriptRuntime().wheel = DIApplication.wheel_offset;
    return adv::CallScript(file.empty() ? nullptr : &file, label);
}

void CaptureBackground() {
    (void)adv::CaptureScreenToLayer(nullptr, nullptr, capture_priority, capture_scale);
}

// Holds a reference to the process across a script call: the script may
// start a new title (InitTitle) and release the process meanwhile.
class process_hold_t {
public:
    explicit process_hold_t(CTitleProcess* process) : process_(process) { ++process_->reference_count; }
    ~process_hold_t() {
        if (--process_->reference_count <= 0) delete process_;
    }
    process_hold_t(const process_hold_t&) = delete;
    process_hold_t& operator=(const process_hold_t&) = delete;
    // True when only this hold keeps the process: it ends with the hold.
    bool last() const { return process_->reference_count <= 1; }

private:
    CTitleProcess* process_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Process-wide values.

std::unique_ptr<TitleScreen>& CurrentTitleState() {
    static std::unique_ptr<TitleScreen> state;
    return state;
}

CTitleProcess*& CurrentTitleProcess() {
    static CTitleProcess* process = nullptr;
    return process;
}

bool& TitleInputGuard() {
    static bool guard = false;
    return guard;
}

ui::balloon_ptr& TitleBalloon() {
    static ui::balloon_ptr balloon;
    return balloon;
}

void ReleaseTitleBalloon() { TitleBalloon().reset(); }

void PlayTitleSound(const char16_t* name) { PlaySystemSound(name); }

TitleScreen::TitleScreen() = default;
TitleScreen::~TitleScreen() = default;

// ---------------------------------------------------------------------------
// Life.

CTitleProcess::CTitleProcess() : CProcess(title_process_name) {}

CTitleProcess::~CTitleProcess() {
    ReleaseTitleBalloon();
    TitleMeMenu().Close();
    // A process that a new title replaced while it was still held (a script
    // call in its update started the new title) leaves the new state alone.
    if (CurrentTitleProcess() == this) {
        CurrentTitleState().reset();
        CurrentTitleProcess() = nullptr;
    }
}

void CTitleProcess::Init() {
    if (CTitleProcess* old = CurrentTitleProcess()) {
        CurrentTitleProcess() = nullptr;
        if (--old->reference_count <= 0) delete old;
    }
    ReleaseTitleBalloon();
    CurrentTitleState() = std::make_unique<TitleScreen>();
}

void CTitleProcess::Release() {
    Init();
    CurrentTitleState().reset();
}

void CTitleProcess::Start() {
    TitleScreen* title = CurrentTitleState().get();
    if (!title) {
        DebugPrintf("Title: %s without a title state.", "_ExecTitle");
        return;
    }
    if (CurrentTitleProcess()) return;
    CurrentTitleProcess() = new CTitleProcess();
    SetScriptVar(title_result_variable, 0);
    RepeatPointerPosition();
}

void CTitleProcess::Exit() {
    if (TitleScreen* title = CurrentTitleState().get()) title->exitRequested = 1;
}

void CTitleProcess::InitMouse() {
    if (TitleScreen* title = CurrentTitleState().get()) ResetIndices(*title);
}

void CTitleProcess::ActiveMouse() {
    CTitleProcess* process = CurrentTitleProcess();
    if (!process) {
        DebugPrintf("Title: %s without a title process.", "ActiveMouse");
        return;
    }
    RepeatPointerPosition();
    TitleInputGuard() = true;
    process->updates = true;
    process->draws = true;
}

void CTitleProcess::BeginAddItems() {
    if (TitleScreen* title = CurrentTitleState().get()) title->oldItemCount = std::uint32_t(title->items.size());
}

void CTitleProcess::EndAddItems() {
    TitleScreen* title = CurrentTitleState().get();
    if (!title) return;
    // The old page stays on screen until the new one is complete: only a
    // set that brought items replaces it.
    if (title->oldItemCount != 0 && title->oldItemCount < title->items.size())
        title->items.erase(title->items.begin(), title->items.begin() + title->oldItemCount);
    title->oldItemCount = 0;
    title->cursor.Rebuild(title->items);
    ResetIndices(*title);
    ReleaseTitleBalloon();
}

void CTitleProcess::Capture() {
    if (!CurrentTitleState()) {
        DebugPrintf("Title: %s without a title state.", "CaptureTitle");
        return;
    }
    DrawScreen();
    (void)adv::CaptureScreenToLayer(title_capture_layer, nullptr, capture_priority, capture_scale);
}

// ---------------------------------------------------------------------------
// The frame.

std::int32_t CTitleProcess::Update(double seconds) {
    drawn_this_frame = false;
    TitleScreen* title = CurrentTitleState().get();
    if (!title) return 1;

    // The unlock word shows every item unlocked for the rest of the run;
    // nothing is saved.
    if (std::string* typed = ShellService->typed_characters();
        typed && orvik::debug_overlay::match_typed(*typed, title_unlock_word))
        UnlockAllTitleFlags();

    const double dt = TranslatePadInput(seconds);
    title->hoverTime += dt;
    for (const auto& item : title->items)
        for (TitleAnimationRecord& record : item->animations) {
            if (record.duration == 0) continue;
            record.elapsed += static_cast<float>(dt);
            if (record.delay + record.duration <= record.elapsed) record.duration = 0;  // finished for good
        }

    ScreenContext::Refresh();
    ApplyEffectLights();
    UpdateEffects(dt);
    ScreenContext::MarkStale();

    if (title->exitRequested) {
        Draw();
        CaptureBackground();
        if (--reference_count <= 0) delete this;  // the destructor clears the current pointers
        else if (CurrentTitleProcess() == this) CurrentTitleProcess() = nullptr;
        return 1;
    }

    if (CProcess::IsTopNamed(title_process_name)) {
        bool label_called = false, me_called = false;
        process_hold_t hold(this);
        if (ValidIndex(*title, title->pendingChoice) &&
            !title->items[std::size_t(title->pendingChoice)]->label.empty()) {
            const TitleItem& item = *title->items[std::size_t(title->pendingChoice)];
            const std::u16string file = item.scriptFile;
            const std::string label = item.label;
            title->lastChoice = title->pendingChoice;
            title->pendingChoice = -1;
            (void)CallTitleLabel(file, label);
            label_called = true;
        }
        // The script may have replaced the title meanwhile: this process
        // then goes (with the hold) and touches nothing more.
        if (hold.last() || CurrentTitleProcess() != this) return 1;
        title = CurrentTitleState().get();
        if (!title) return 1;

        MeMenuState& me = TitleMeMenu();
        if (me.chosen != -1) {
            SetScriptVar(title_result_variable, me.chosen);
            ReleaseTitleBalloon();
            me.Close();
            me_called = CallTitleLabel(title_script_file, title_me_call_label);
            if (hold.last() || CurrentTitleProcess() != this) return 1;
        }
        if (label_called || me_called) {
            Draw();
            if (label_called) CaptureBackground();
        }
    }

    if (drawn_this_frame) return 1;
    if (CProcess::IsTopNamed(title_process_name) || CProcess::IsTopNamed(title_system_menu_process_name)) return 1;
    // Another process came on top: it gets the title's last picture as its
    // background, and the title sleeps until ActiveMouse.
    Draw();
    CaptureBackground();
    updates = false;
    draws = false;
    return 1;
}

std::int32_t CTitleProcess::Draw() {
    drawn_this_frame = true;
    DrawScreen();
    if (ui::CBalloon* balloon = TitleBalloon().get()) (void)balloon->Draw();
    return 1;
}

void CTitleProcess::DrawScreen() {
    gpu::device_t* d = orvik::graphic::Device();
    TitleScreen* title = CurrentTitleState().get();
    if (!d || !title) return;

    // 2D drawing: pre-transformed quads, texture times vertex colour, blended
    // by alpha; point sampling only when texels meet pixels one to one.
    (void)d->set_transform(gpu::ts::world, gpu::matrix_t::identity());
    const std::uint32_t filter = DisplayScale == title_exact_scale ? gpu::texf::point : gpu::texf::linear;
    (void)d->set_sampler_state(0, gpu::samp::magfilter, filter);
    (void)d->set_sampler_state(0, gpu::samp::minfilter, filter);
    (void)d->set_sampler_state(0, gpu::samp::addressu, gpu::taddress::clamp);
    (void)d->set_sampler_state(0, gpu::samp::addressv, gpu::taddress::clamp);
    (void)d->set_texture_stage_state(0, gpu::tss::colorop, gpu::top::modulate);
    (void)d->set_texture_stage_state(0, gpu::tss::colorarg1, gpu::ta::texture);
    (void)d->set_texture_stage_state(0, gpu::tss::colorarg2, gpu::ta::diffuse);
    (void)d->set_texture_stage_state(0, gpu::tss::alphaop, gpu::top::modulate);
    (void)d->set_texture_stage_state(0, gpu::tss::alphaarg1, gpu::ta::texture);
    (void)d->set_texture_stage_state(0, gpu::tss::alphaarg2, gpu::ta::diffuse);
    for (const std::uint32_t off : {gpu::rs::lighting, gpu::rs::fogenable, gpu::rs::specularenable, gpu::rs::zenable,
                                    gpu::rs::zwriteenable, gpu::rs::alphatestenable, gpu::rs::alpharef})
        (void)d->set_render_state(off, 0);
    (void)d->set_render_state(gpu::rs::cullmode, gpu::cull::none);
    (void)d->set_render_state(gpu::rs::alphafunc, gpu::cmp::always);
    (void)d->set_render_state(gpu::rs::alphablendenable, 1);
    (void)d->set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha);
    (void)d->set_render_state(gpu::rs::destblend, gpu::blend::invsrcalpha);
    adv::SelectBackBufferTarget();

    const game_viewport_t& g = GameViewportRect;
    gpu::viewport_t whole;
    whole.width = std::uint32_t(g.back_buffer_width);
    whole.height = std::uint32_t(g.back_buffer_height);
    (void)d->set_viewport(whole);
    if (g.left != 0 || g.top != 0) (void)d->clear(0, nullptr, gpu::clear::target, opaque_black, 1.0f, 0);
    gpu::viewport_t shown;
    shown.x = std::uint32_t(g.left);
    shown.y = std::uint32_t(g.top);
    shown.width = std::uint32_t(g.right - g.left);
    shown.height = std::uint32_t(g.bottom - g.top);
    (void)d->set_viewport(shown);

    TitleItem* hovered = ValidIndex(*title, title->hover) ? title->items[std::size_t(title->hover)].get() : nullptr;
    TitleItem* chosen = ValidIndex(*title, title->chosen) ? title->items[std::size_t(title->chosen)].get() : nullptr;
    const bool hover_shown = hovered && hovered->pictures[title_state_hover];
    const bool chosen_shown = chosen && chosen->pictures[title_state_pressed];

    for (std::int32_t layer = 0; layer < title_layer_count; ++layer) {
        if (layer == title_effect_before_layer) {
            // The effects of layer 5 shine through the upper item layers: added.
            ScreenContext::Refresh();
            ApplyEffectLights();
            (void)d->set_render_state(gpu::rs::destblend, gpu::blend::one);
            DrawEffectLayer(title_effect_layer, all_effect_groups);
            (void)d->set_render_state(gpu::rs::destblend, gpu::blend::invsrcalpha);
            ScreenContext::MarkStale();
        }
        for (const auto& item : title->items) {
            if (item->layer != layer) continue;
            if (item.get() == hovered && hover_shown) continue;
            if (item.get() == chosen && chosen_shown) continue;
            item->Draw(title_state_normal, 0, 0, title);
        }
    }
    // Hovered and chosen items lie above every layer.
    if (hover_shown && (hovered != chosen || !chosen_shown)) {
        const auto pulse =
            static_cast<std::int32_t>(std::abs(std::cos(hover_pulse_speed * title->hoverTime)) * title_full_alpha);
        hovered->Draw(title_state_hover, title->hoverTime, pulse, title);
    }
    if (chosen_shown) chosen->Draw(title_state_pressed, 0, title_full_alpha, title);
}

// ---------------------------------------------------------------------------
// Window messages.

std::int32_t CTitleProcess::WndProc(window_t window, std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    if (shell::Shell().dialog_box_mode) return 1;
    MeMenuState& me = TitleMeMenu();
    if (me.IsOpen()) return 1;  // the popup handles the input
    TitleScreen* title = CurrentTitleState().get();
    if (!title) return 1;
    const platform::window::point_t pointer = PointerPosition(lparam);

    switch (message) {
    case wm::keydown: {
        if (TitleInputGuard() || me.keyHeld) return 1;
        std::int32_t key = static_cast<std::int32_t>(wparam);
        if ((key == vk::up || key == vk::down) && CMenu::Focused()) return 1;
        if (key == vk::apps) key = vk::escape;
        (void)title->cursor.Navigate(static_cast<platform::window::window_t*>(window), pointer, key);
        return 1;
    }
    case wm::keyup:
        me.keyHeld = 0;
        return 1;
    case wm::mousemove: {
        const bool was_clickable = HoverClickable(*title);
        const std::int32_t before = title->hover;
        std::int32_t hover = -1;
        if (title->pressed == -1) hover = TopmostItemAt(*title, pointer);
        else if (ValidIndex(*title, title->pressed) &&
                 TitleRectContains(title->items[std::size_t(title->pressed)]->rect, pointer))
            hover = title->pressed;
        SetHover(*title, hover);
        const bool clickable = HoverClickable(*title);
        SetCursorMode(clickable ? cursor_clickable : cursor_normal);
        if (clickable && (!was_clickable || before != title->hover)) PlayTitleSound(title_sound_hover);
        return 0;
    }
    case wm::lbuttondown:
        if (TitleInputGuard()) return 1;
        if (title->leftHeld) return 0;
        title->leftHeld = 1;
        // A press or release changes the hover without restarting its clock
        // or dropping the balloon; only a move or a release over nothing does.
        if (const std::int32_t under = TopmostItemAt(*title, pointer); under != -1) {
            title->hover = under;
            title->pressed = under;
        } else {
            title->pressed = -1;
        }
        return 0;
    case wm::lbuttonup: {
        title->leftHeld = 0;
        if (TitleInputGuard()) return 1;
        const std::int32_t found = TopmostItemAt(*title, pointer, true);
        if (found == -1) {
            title->pressed = -1;
            SetHover(*title, TopmostItemAt(*title, pointer));
        } else if (title->pressed != found) {
            // Released over another item than the one pressed: no choice.
            title->hover = found;
            title->pressed = -1;
        } else {
            title->hover = found;
            title->chosen = title->pendingChoice = found;
            title->pressed = -1;
            SetScriptVar(title_result_variable, title->items[std::size_t(found)]->leftResult);
            PlayTitleSound(title_sound_decide);
        }
        return 0;
    }
    case wm::rbuttondown:
        if (TitleInputGuard()) return 1;
        if (title->rightHeld) return 0;
        title->rightHeld = 1;
        if (const std::int32_t found = TopmostItemAt(*title, pointer, false, true); found != -1) {
            title->pendingChoice = found;
            SetScriptVar(title_result_variable, title->items[std::size_t(found)]->rightResult);
            PlayTitleSound(title_sound_cancel);
        }
        return 0;
    case wm::rbuttonup:
        me.keyHeld = 0;
        title->rightHeld = 0;
        return 0;
    default:
        return 1;
    }
}

}  // namespace menus
