#include "menus/toplevel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <set>

#include "app/d3d_application.h"
#include "app/shell_state.h"
#include "files/hresult_name.h"
#include "graphics/d3d_plane.h"
#include "graphics/shared_font.h"
#include "graphics/sprite.h"
#include "olib/device_guards.h"
#include "olib/log_stream.h"
#include "olib/menu_services.h"
#include "olib/shell_services.h"
#include "ui/menu/popup_menu.h"
#include "ui/widget/balloon.h"

namespace menus {
namespace {

namespace gpu = platform::gpu;
namespace win = platform::window;
using namespace orvik::graphic;

// The widget's text: 20 pixels at the design size, a quarter larger, never
// below 10.
constexpr double text_size_base = 20.0;
constexpr double text_size_factor = 1.25;
constexpr std::int32_t text_size_minimum = 10;
constexpr std::int32_t text_style = 0;
constexpr std::int32_t text_size_hint = 0;  // the font layer chooses

// The queued input a flush drops.
constexpr std::uint32_t wm_unichar = 0x0109;
constexpr std::uint32_t wm_mousehwheel = 0x020E;

// The background: the screen at half size, drawn five times at this alpha
// around its place, so the copies add up to a blurred picture at about half
// brightness over black.
constexpr std::uint32_t capture_divisor = 2;
constexpr std::uint32_t toplevel_opaque_black = 0xFF000000u;
constexpr std::uint32_t blur_alpha = 0x20000000u;
constexpr std::uint32_t full_alpha = 0xFF000000u;
constexpr std::uint32_t alpha_mask = 0xFF000000u;
constexpr float blur_spread = 1.5f;
constexpr float pixel_centre = 0.5f;
constexpr std::uint32_t alpha_reference_none = 0;

// How a popup menu's flag stood before the host changed it.
constexpr std::int32_t flag_was_set = -1;
constexpr std::int32_t flag_was_clear = 1;

// What the host does to a popup menu's item colours: red, green and blue
// halved, alpha kept.
constexpr std::uint32_t halve_rgb(std::uint32_t c) { return ((c >> 1) & 0x7F7F7Fu) | (c & alpha_mask); }

std::weak_ptr<toplevel_t>& host_slot() {
    static std::weak_ptr<toplevel_t> host;
    return host;
}

std::weak_ptr<toplevel_menu_t::caller_t>& episode_slot() {
    static std::weak_ptr<toplevel_menu_t::caller_t> episode;
    return episode;
}

// The menus made and not yet closed: the engine core counts them as open
// layers, also between a menu's construction and its push.
std::set<const toplevel_menu_t*>& open_menus() {
    static std::set<const toplevel_menu_t*> menus;
    return menus;
}

void count_open(const toplevel_menu_t* menu) {
    open_menus().insert(menu);
    OpenMenuLayerCount = static_cast<std::int32_t>(open_menus().size());
}

void count_closed(const toplevel_menu_t* menu) {
    open_menus().erase(menu);
    OpenMenuLayerCount = static_cast<std::int32_t>(open_menus().size());
}

// Takes the menu off the stack; its reference, so the caller decides when
// the menu may go.
std::shared_ptr<toplevel_menu_t> take_off_stack(const toplevel_menu_t* menu) {
    auto& stack = ToplevelMenus();
    const auto found = std::find_if(stack.begin(), stack.end(), [&](const auto& m) { return m.get() == menu; });
    if (found == stack.end()) return nullptr;
    std::shared_ptr<toplevel_menu_t> taken = std::move(*found);
    stack.erase(found);
    count_closed(menu);
    return taken;
}

// The host retires as soon as no top-level menu is open (none on the stack,
// none made and not yet pushed): the scene comes back at once, not when the
// last object holding a menu goes, and the next menu makes a fresh host.
void retire_host_when_unused() {
    if (!ToplevelMenus().empty() || !open_menus().empty()) return;
    if (const std::shared_ptr<toplevel_t> host = host_slot().lock()) host->Retire();
}

// Closes the menu with the flag. A Close of a derived menu that left the
// menu on the stack would make the callers' loops endless: it is taken off
// here then.
void close_menu(const std::shared_ptr<toplevel_menu_t>& menu, bool flag) {
    menu->Close(flag);
    (void)take_off_stack(menu.get());
    retire_host_when_unused();
}

std::shared_ptr<toplevel_menu_t::caller_t> join_episode() {
    if (auto episode = episode_slot().lock()) return episode;
    auto episode = std::make_shared<toplevel_menu_t::caller_t>();
    episode_slot() = episode;
    NotifyMessageHooks(true, false);
    return episode;
}

std::int32_t menu_text_size() {
    const double scale = shell::Shell().screen_scale;
    return std::max(text_size_minimum, static_cast<std::int32_t>(std::trunc(scale * text_size_factor * text_size_base + 0.5)));
}

win::window_t* main_window() { return shell::Shell().main_window; }

template <typename T>
bool is_live(const T* object, const auto& list) {
    return std::find(list.begin(), list.end(), object) != list.end();
}

}  // namespace

// ------------------------------------------------------------ menus

toplevel_menu_t::caller_t::~caller_t() { NotifyMessageHooks(false, flag); }

toplevel_menu_t::toplevel_menu_t(bool member)
    : episode_(join_episode()), member_(member), text_size_(menu_text_size()), host_(AcquireToplevelHost()) {
    const float position[2] = {menu2::automatic, menu2::automatic};
    const float size[2] = {menu2::automatic, menu2::automatic};
    widget_ = std::make_shared<menu2::CMenu2>(
        position, size,
        [target = decide_target_](menu2::CMenu2& menu, bool decided, const menu2::Grid* cell, bool by_mouse) {
            toplevel_menu_t* const self = *target;
            if (!self) return;  // the widget outlived its menu
            // OnDecide may close the menu: it stays alive until it returns.
            const std::shared_ptr<toplevel_menu_t> keep = self->weak_from_this().lock();
            if (!keep) return;  // the menu is being destroyed
            ResampleInputAndFlush();
            self->OnDecide(menu, decided, cell, by_mouse);
        });
    // The widget is in the container once added: the lock stays until its
    // font and frame are set, so nobody meets it half made.
    std::lock_guard lock(menu2::GetMenuLock());
    menu2::CWidgets::GetTopLevel()->Add(widget_.get());
    widget_->font =
        graphics::AcquireSharedFont(text_size_, graphics::font_kind::alternate_interface, text_style, text_size_hint);
    if (widget_->frame.appearance && widget_->frame.appearance->scale != 1.0f) {
        widget_->frame.appearance->SetScale(1.0f);
        widget_->MarkDirty(menu2::menu_dirty::frame | menu2::menu_dirty::placements | menu2::menu_dirty::cursor_size);
    }
    count_open(this);
}

toplevel_menu_t::~toplevel_menu_t() {
    count_closed(this);  // a menu never pushed, or never closed
    retire_host_when_unused();
    if (close_flag_ && episode_) episode_->flag = true;
    // Whoever still holds the widget (a decision running now does) must not
    // reach this menu any more. The callback itself stays: it may be the
    // one running, when the menu ends inside its own decision.
    *decide_target_ = nullptr;
    widget_.reset();
    host_.reset();   // the last menu's host restores the scene here
    episode_.reset();  // and then the episode ends
}

void toplevel_menu_t::Close(bool flag) {
    close_flag_ = flag;
    count_closed(this);
    // The stack's reference goes last, after the stack has been updated.
    const std::shared_ptr<toplevel_menu_t> taken = take_off_stack(this);
    retire_host_when_unused();
}

toplevel_menu_ex::toplevel_menu_ex(bool member) : toplevel_menu_t(member) {
    hook_host_ = host()->weak_from_this();
    const std::shared_ptr<toplevel_t> locked(hook_host_);  // std::bad_weak_ptr when expired
    hook_key_ = locked->AddHook([this](win::window_t* window, std::uint32_t message, win::wparam_t wparam,
                                       win::lparam_t lparam) {
        // A menu being destroyed (its hook not yet removed) lets every
        // message pass.
        const std::shared_ptr<toplevel_menu_t> keep = weak_from_this().lock();
        if (!keep) return true;
        return WndProc(window, message, wparam, lparam);
    });
}

toplevel_menu_ex::~toplevel_menu_ex() {
    if (const std::shared_ptr<toplevel_t> host = hook_host_.lock()) (void)host->RemoveHook(hook_key_);
}

// ------------------------------------------------------------ the host

toplevel_t::toplevel_t() : CProcess(toplevel_process_name) {
    CaptureSystemMenuBackground();
    FreezePopupMenus();

    // Every widget that existed before the host lies beneath the barrier's
    // group: neither drawn nor given input while the host lives.
    {
        std::lock_guard lock(menu2::GetMenuLock());
        const float origin[2] = {0, 0};
        barrier_ = std::make_shared<menu2::CMenu2>(origin, origin, nullptr);
        barrier_->visible = false;  // an empty menu would draw an empty frame
        barrier_->SetActive(false);
        menu2::CWidgets* top_level = menu2::CWidgets::GetTopLevel();
        top_level->Add(barrier_.get());
        top_level->lowest_drawn_group = barrier_->GetGroup();
    }

    for (ui::CBalloon* balloon : ui::BalloonList()) {
        balloon_states_[balloon] = {balloon->serial, (balloon->flags & ui::BALLOON_OWNER_ONLY) == 0};
        balloon->flags |= ui::BALLOON_OWNER_ONLY;
    }
    for (graphics::ISprite* sprite : graphics::LiveSprites()) {
        sprite_states_[sprite] = {sprite->serial, (sprite->flags & graphics::sprite_flag::auto_draw) != 0,
                                  (sprite->flags & graphics::sprite_flag::playing) != 0};
        sprite->flags &= ~(graphics::sprite_flag::auto_draw | graphics::sprite_flag::playing);
    }
    ResampleInputAndFlush();
}

toplevel_t::~toplevel_t() { Retire(); }

void toplevel_t::Retire() {
    if (retired_) return;
    retired_ = true;
    if (host_slot().lock().get() == this) host_slot().reset();

    const std::vector<graphics::ISprite*> sprites = graphics::LiveSprites();
    for (const auto& [sprite, state] : sprite_states_) {
        if (!is_live(sprite, sprites) || sprite->serial != state.serial) continue;
        sprite->flags &= ~(graphics::sprite_flag::auto_draw | graphics::sprite_flag::playing);
        if (state.auto_draw) sprite->flags |= graphics::sprite_flag::auto_draw;
        if (state.playing) sprite->flags |= graphics::sprite_flag::playing;
    }
    sprite_states_.clear();

    const auto& balloons = ui::BalloonList();
    for (const auto& [balloon, state] : balloon_states_) {
        if (!is_live(balloon, balloons) || balloon->serial != state.serial) continue;
        if (state.was_clear)
            balloon->flags &= ~ui::BALLOON_OWNER_ONLY;
        else
            balloon->flags |= ui::BALLOON_OWNER_ONLY;
    }
    balloon_states_.clear();

    {
        std::lock_guard lock(menu2::GetMenuLock());
        menu2::CWidgets* top_level = menu2::CWidgets::GetTopLevel();
        // A later host's barrier is not this one's to lift.
        if (barrier_ && top_level->lowest_drawn_group == barrier_->GetGroup()) top_level->lowest_drawn_group = 0;
        barrier_.reset();
    }

    RestorePopupMenus();

    if (background_) {
        background_->Release();
        background_ = nullptr;
    }
    ResampleInputAndFlush();
    // The shell applies new settings once the menus have gone.
    if (settings_changed_) (void)win::post_message(main_window(), shell::user_message::settings_changed, 0, 0);

    ProcessStackType& stack = ProcessStack();
    if (const auto found = std::find(stack.begin(), stack.end(), this); found != stack.end()) stack.erase(found);
}

std::int32_t toplevel_t::Update(double seconds) {
    double dt = seconds;
    return CallHooks(main_window(), host_message::frame_update, 0, reinterpret_cast<win::lparam_t>(&dt)) ? 1 : 0;
}

std::int32_t toplevel_t::Draw() {
    DrawBackground();
    return 1;
}

std::int32_t toplevel_t::WndProc(window_t window, std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    if (message == shell::user_message::settings_changed) settings_changed_ = true;
    return CallHooks(static_cast<win::window_t*>(window), message, wparam, lparam) ? 1 : 0;
}

std::int32_t toplevel_t::AddHook(hook_t hook) {
    const std::int32_t key = --next_hook_key_;
    hooks_[key] = std::move(hook);
    return key;
}

bool toplevel_t::RemoveHook(std::int32_t key) { return hooks_.erase(key) != 0; }

bool toplevel_t::CallHooks(win::window_t* window, std::uint32_t message, win::wparam_t wparam, win::lparam_t lparam) {
    // A hook may end the host (closing the last menu): after each call the
    // walk checks this before it touches a member again.
    const std::weak_ptr<toplevel_t> alive = weak_from_this();
    const bool owned = !alive.expired();
    bool first = true;
    std::int32_t last_key = 0;
    for (;;) {
        // Hooks may come and go during a call: the next one is looked up by
        // key each time, and newer ones (smaller keys) are not called now.
        const auto next = first ? hooks_.begin() : hooks_.upper_bound(last_key);
        if (next == hooks_.end()) return true;
        first = false;
        last_key = next->first;
        const hook_t hook = next->second;  // a copy: the entry may be removed during the call
        const bool pass = hook(window, message, wparam, lparam);
        if (owned && alive.expired()) return false;
        if (retired_ || !pass) return false;
    }
}

void toplevel_t::CaptureSystemMenuBackground() {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return;
    std::shared_ptr<gpu::surface_t> back;
    gpu::result_t hr = device->get_back_buffer(0, back);
    if (!gpu::failed(hr) && !back) hr = gpu::e_fail;
    gpu::surface_desc_t back_desc;
    if (!gpu::failed(hr)) back_desc = back->desc();
    const std::uint32_t width = back_desc.width / capture_divisor, height = back_desc.height / capture_divisor;
    if (!gpu::failed(hr) && (width == 0 || height == 0)) hr = gpu::invalid_call;

    auto* plane = new graphics::D3DPlane();
    if (!gpu::failed(hr)) hr = plane->CreateTexture(width, height, gpu::usage::rendertarget, back_desc.format, true);
    std::shared_ptr<gpu::surface_t> level;
    if (!gpu::failed(hr) && !(plane->texture && plane->texture->texture)) hr = gpu::e_fail;
    if (!gpu::failed(hr)) hr = plane->texture->texture->surface_level(0, level);
    if (!gpu::failed(hr)) hr = device->stretch_rect(*back, nullptr, *level, nullptr, gpu::texf::linear);
    if (gpu::failed(hr)) {
        DebugPrintf("%s: %s", "CaptureSystemMenuBackground", HResultName(hr));
        plane->Release();
        return;
    }
    (void)graphics::SetObjectName(plane, background_name);
    (void)graphics::SetObjectName(plane->texture, background_name);
    // The quad covers the texture; the scale stretches it over the whole
    // back buffer.
    plane->scale = {float(back_desc.width) / float(width), float(back_desc.height) / float(height)};
    plane->position = {0, 0, 0};
    plane->colour = 0xFFFFFFFFu;
    plane->flags |= graphics::D3DPlane::transform_due;
    background_ = plane;
}

void toplevel_t::DrawBackground() {
    gpu::device_t* device = shell::GetD3DDevice();
    if (!device) return;
    // Every state set here comes back in reverse order, also when an
    // exception passes.
    render_state_guard_t lighting(gpu::rs::lighting, 0);
    render_state_guard_t alpha_ref(gpu::rs::alpharef, alpha_reference_none);
    render_state_guard_t source_blend(gpu::rs::srcblend, gpu::blend::srcalpha);
    render_state_guard_t destination_blend(gpu::rs::destblend, gpu::blend::invsrcalpha);
    render_state_guard_t fog(gpu::rs::fogenable, 0);
    render_state_guard_t cull(gpu::rs::cullmode, gpu::cull::ccw);
    render_state_guard_t specular(gpu::rs::specularenable, 0);
    render_state_guard_t stencil(gpu::rs::stencilenable, 0);
    render_state_guard_t depth(gpu::rs::zenable, 1);
    render_state_guard_t depth_write(gpu::rs::zwriteenable, 0);
    render_state_guard_t depth_function(gpu::rs::zfunc, gpu::cmp::always);
    render_state_guard_t separate_alpha(gpu::rs::separatealphablendenable, 0);
    render_state_guard_t blending(gpu::rs::alphablendenable, 1);
    render_state_guard_t alpha_test(gpu::rs::alphatestenable, 0);
    render_state_guard_t alpha_function(gpu::rs::alphafunc, gpu::cmp::greaterequal);
    sampler_state_guard_t address_u(0, gpu::samp::addressu, gpu::taddress::wrap);
    sampler_state_guard_t address_v(0, gpu::samp::addressv, gpu::taddress::wrap);
    sampler_state_guard_t min_filter(0, gpu::samp::minfilter, gpu::texf::point);
    sampler_state_guard_t mag_filter(0, gpu::samp::magfilter, gpu::texf::point);
    texture_stage_state_guard_t colour_op(0, gpu::tss::colorop, gpu::top::modulate);
    texture_stage_state_guard_t colour_arg1(0, gpu::tss::colorarg1, gpu::ta::texture);
    texture_stage_state_guard_t colour_arg2(0, gpu::tss::colorarg2, gpu::ta::diffuse);
    texture_stage_state_guard_t alpha_op(0, gpu::tss::alphaop, gpu::top::modulate);
    texture_stage_state_guard_t alpha_arg1(0, gpu::tss::alphaarg1, gpu::ta::texture);
    texture_stage_state_guard_t alpha_arg2(0, gpu::tss::alphaarg2, gpu::ta::diffuse);
    texture_stage_state_guard_t coordinate_index(0, gpu::tss::texcoordindex, 0);
    texture_stage_state_guard_t texture_transform(0, gpu::tss::texturetransformflags, gpu::ttff::disable);

    (void)shell::D3D_SetRenderTarget(nullptr);
    (void)device->clear(0, nullptr, gpu::clear::target, toplevel_opaque_black, 1.0f, 0);
    if (!background_) return;

    sampler_state_guard_t linear_min(0, gpu::samp::minfilter, gpu::texf::linear);
    sampler_state_guard_t linear_mag(0, gpu::samp::magfilter, gpu::texf::linear);
    graphics::D3DPlane& plane = *background_;
    // The plane's colour, place and depth come back however the draws end.
    struct plane_restore_t {
        graphics::D3DPlane& plane;
        std::array<float, 3> position;
        ~plane_restore_t() {
            plane.colour = (plane.colour & ~alpha_mask) | full_alpha;
            plane.position = position;
            plane.flags |= graphics::D3DPlane::transform_due | graphics::D3DPlane::alpha_due;
        }
    } restore{plane, plane.position};

    const float d = float(shell::Shell().screen_scale * text_size_factor) * blur_spread;
    const float x = restore.position[0] + pixel_centre, y = restore.position[1] + pixel_centre;
    struct offset_t {
        float x, y;
        bool keep_depth;
    };
    const offset_t offsets[] = {{0, 0, true}, {0, d, false}, {0, -d, false}, {d, 0, false}, {-d, 0, false}};
    plane.colour = (plane.colour & ~alpha_mask) | blur_alpha;
    plane.flags |= graphics::D3DPlane::alpha_due;
    for (const offset_t& o : offsets) {
        plane.position = {x + o.x, y + o.y, o.keep_depth ? restore.position[2] : 0.0f};
        plane.flags |= graphics::D3DPlane::transform_due;
        (void)plane.Draw(true);
    }
}

void toplevel_t::FreezePopupMenus() {
    remembered_focus_ = CMenu::Focused();
    remembered_focus_serial_ = remembered_focus_ ? remembered_focus_->serial() : 0;
    for (CMenu* menu : CMenu::Menus()) {
        popup_state_t& state = popup_states_[menu];
        state.serial = menu->serial();
        state.stored = true;
        state.disabled = (menu->flags & popup_flag::disabled) ? flag_was_set : flag_was_clear;
        state.finished = (menu->flags & popup_flag::finished) ? flag_was_set : flag_was_clear;
        // Disabled and finished: drawn as nothing, no input, no focus.
        menu->flags |= popup_flag::disabled | popup_flag::finished;
        for (const auto& item : menu->items) {
            if (!item) continue;
            state.colours[item.get()] = item->color;
            item->color = halve_rgb(item->color);
        }
    }
}

void toplevel_t::RestorePopupMenus() {
    const std::vector<CMenu*>& live = CMenu::Menus();
    for (auto& [menu, state] : popup_states_) {
        // A menu destroyed meanwhile is skipped; one made meanwhile, even at
        // a gone one's address, has no state.
        if (!state.stored || !is_live(menu, live) || menu->serial() != state.serial) continue;
        CMenu* const restored = menu;
        const auto put_back = [restored](std::uint32_t bit, std::int32_t was) {
            if (was == flag_was_set)
                restored->flags |= bit;
            else
                restored->flags &= ~bit;
        };
        put_back(popup_flag::disabled, state.disabled);
        put_back(popup_flag::finished, state.finished);
        for (const auto& item : menu->items) {
            if (!item) continue;
            if (const auto found = state.colours.find(item.get()); found != state.colours.end())
                item->color = found->second;
        }
        state.stored = false;
        state.colours.clear();
    }
    popup_states_.clear();
    if (remembered_focus_ && is_live(remembered_focus_, live) && remembered_focus_->serial() == remembered_focus_serial_)
        remembered_focus_->SetFocus();
    remembered_focus_ = nullptr;
}

// ------------------------------------------------------------ process-wide

std::shared_ptr<toplevel_t> AcquireToplevelHost() {
    if (auto host = host_slot().lock()) return host;
    auto host = std::make_shared<toplevel_t>();
    // The shared pointers own the host: a release by count (the runtime
    // reset, a script ending the top process) must never delete it.
    ++host->reference_count;
    host_slot() = host;
    return host;
}

std::shared_ptr<toplevel_t> CurrentToplevelHost() { return host_slot().lock(); }

std::deque<std::shared_ptr<toplevel_menu_t>>& ToplevelMenus() {
    static std::deque<std::shared_ptr<toplevel_menu_t>> menus;
    return menus;
}

void PushToplevelMenu(std::shared_ptr<toplevel_menu_t> menu) {
    if (!menu) {
        DebugPrintf("%s: no menu", "PushToplevelMenu");
        return;
    }
    ToplevelMenus().push_front(std::move(menu));
}

std::shared_ptr<toplevel_menu_t::caller_t> CurrentEpisode() { return episode_slot().lock(); }

void MarkEpisodeStateChanged() {
    if (const auto episode = CurrentEpisode()) episode->flag = true;
}

bool IsSystemMenuEpisodeOpen() {
    const auto& stack = ToplevelMenus();
    return std::any_of(stack.begin(), stack.end(), [](const auto& m) { return m->member(); });
}

bool CloseToplevelMenus(bool flag) {
    bool closed = false;
    for (;;) {
        const auto& stack = ToplevelMenus();
        const auto found = std::find_if(stack.begin(), stack.end(), [](const auto& m) { return m->member(); });
        if (found == stack.end()) return closed;
        const std::shared_ptr<toplevel_menu_t> menu = *found;
        close_menu(menu, flag);
        closed = true;
    }
}

void CloseAllToplevelMenus() {
    while (!ToplevelMenus().empty()) {
        const std::shared_ptr<toplevel_menu_t> menu = ToplevelMenus().front();
        close_menu(menu, true);
    }
}

// The platform's quit request is a thread message, not one of the window's:
// removing the window's messages never touches it, so there is no need to
// stop at it and post it again.
void FlushKeyboardMessages() {
    if (win::window_t* window = main_window()) (void)win::remove_messages(window, win::wm::keydown, wm_unichar);
}

void FlushMouseMessages() {
    if (win::window_t* window = main_window()) (void)win::remove_messages(window, win::wm::lbuttondown, wm_mousehwheel);
}

void ResampleInputAndFlush() {
    DIApplication.Update(shell::Shell().pause != 0);
    FlushKeyboardMessages();
    FlushMouseMessages();
}

}  // namespace menus
