#include "app/menu_presenter.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "app/d3d_application.h"
#include "app/dialog_presenter.h"
#include "app/frame_tick.h"
#include "app/modal_dialog.h"
#include "app/platform_utilities.h"
#include "app/shell_state.h"
#include "files/ui_fonts.h"
#include "olib/log_stream.h"
#include "platform/font.h"
#include "platform/gpu.h"
#include "platform/gpu_chrome.h"
#include "platform/imgui_overlay.h"
#include "platform/input.h"
#include "platform/text.h"
#include "platform/window_menu_bar.h"

namespace shell {

namespace {

namespace win = platform::window;
namespace overlay = platform::imgui_overlay;
namespace mf = platform::mf;

constexpr float pixels_per_inch = 96.0f;
// ImGui's own font, where no installed face answers the dialog font.
constexpr float imgui_default_font_pixels = 13.0f;
// A frame's pause where a display shows the menu (about 60 a second);
// headless runs draw as fast as they can.
constexpr std::chrono::milliseconds frame_pause{16};
// A frame's step is kept within these bounds (seconds).
constexpr float shortest_step = 1.0f / 1000, longest_step = 1.0f / 4, first_step = 1.0f / 60;
constexpr int left_button = 0, right_button = 1, middle_button = 2;

std::string menu_presenter_utf8(std::u16string_view text) { return platform::text::utf16_to_utf8(text); }

// The face the menus are drawn in: the language's dialog font.
struct bar_font_t {
    platform::font::description_t description;
    platform::font::face_ptr face;
    std::string file;
    int index = 0;
    float pixels = imgui_default_font_pixels;
    bool found = false;
    std::set<char32_t> looked_for;  // missing characters asked for once each
};

struct presenter_t {
    win::window_t* window = nullptr;
    int bar_height = 0;
    bar_font_t font;
    bool font_known = false;
    int depth = 0;  // menu loops running, nested
    std::chrono::steady_clock::time_point last_idle{};
};

presenter_t& menu_presenter_state() {
    static presenter_t p;
    return p;
}

platform::gpu::device_t* device() {
    D3DApplication* owner = GetD3DApplication();
    return owner ? owner->device.get() : nullptr;
}

// The game's device draws the window's frames only on the main window.
platform::gpu::device_t* device_of(const win::window_t& window) {
    return &window == Shell().main_window ? device() : nullptr;
}

bar_font_t find_bar_font(float dpi_scale) {
    const platform::dialog_font_t font = LanguageDialogFont(UiText::dialog_box_font(), platform::dialog_font_t{});
    platform::font::description_t d;
    d.family = font.face;
    d.height = -static_cast<std::int32_t>(std::lround(DialogFontPixels(font, dpi_scale)));
    d.weight = font.weight;
    d.charset = font.charset;
    bar_font_t out;
    out.description = d;
    platform::font::match_t match;
    if (platform::font::lookup(d, match) != platform::font::status_t::ok || !match.face) return out;
    out.face = match.face;
    out.file = match.face->file();
    out.index = match.face->index();
    out.pixels = static_cast<float>(-d.height);
    out.found = true;
    return out;
}

void menu_presenter_collect(std::u32string& out, const platform::menu_t& menu) {
    for (std::size_t i = 0; i < menu.size(); ++i) {
        const platform::menu_item_t* item = menu.item(i);
        if (!item) break;
        for (const char16_t c : item->text)
            if (c >= 0x80 && (c < 0xD800 || c > 0xDFFF)) out.push_back(c);
        if (item->submenu) menu_presenter_collect(out, *item->submenu);
    }
}

// The font may change only between frames. Looked up once, at the DPI
// of the first window that draws a menu.
void use_bar_font(const win::window_t& window, const platform::menu_t& menu) {
    presenter_t& p = menu_presenter_state();
    if (!p.font_known) {
        p.font = find_bar_font(static_cast<float>(window.dpi()) / pixels_per_inch);
        p.font_known = true;
    }
    bar_font_t& f = p.font;
    if (!f.found) return;
    std::u32string characters;
    menu_presenter_collect(characters, menu);
    if (const std::shared_ptr<platform::menu_t>& bar = window.menu(); bar && bar.get() != &menu) menu_presenter_collect(characters, *bar);
    // The language's texts may need a face the dialog font is not: the
    // first that holds what the face lacks, kept from then on.
    const auto missing = std::find_if(characters.begin(), characters.end(), [&](char32_t c) {
        return !f.face->has_glyph(c) && !f.looked_for.count(c);
    });
    if (missing != characters.end()) f.looked_for.insert(*missing);
    platform::font::match_t other;
    if (missing != characters.end() &&
        platform::font::lookup_for_character(f.description, *missing, other) == platform::font::status_t::ok &&
        other.face) {
        f.face = other.face;
        f.file = other.face->file();
        f.index = other.face->index();
    }
    overlay::use_font(f.file, f.index, f.pixels, characters);
}

// Outside a menu's loop nothing on the bar answers the pointer.
void quiet_input() {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    for (bool& down : io.MouseDown) down = false;
}

float full_height(const win::window_t& window) {
    return static_cast<float>(window.drawable_height() + win::menu_bar_height(window));
}

// ------------------------------------------------------------ drawing

struct loop_t {
    win::window_t* window = nullptr;         // drawn on
    const platform::menu_t* root = nullptr;  // the bar's menu or the tracked popup
    win::window_t* owner = nullptr;          // told which menus open; may be null
    // Where the client area starts in the loop's frames: below the bar when
    // the frames span the whole window, 0 when they are the client area's.
    float top = 0;
    // A popup tracked while a dialog's frame is being built runs in a
    // nested context of the overlay, in that frame's size and coordinates
    // (the client area's); 0 by 0 for frames over the whole window.
    bool nested = false;
    ImVec2 nested_size{0, 0};
    // A popup over the open dialogs (a page's button) draws them beneath it,
    // in their frames' size and coordinates (the client area's), and keeps
    // their font.
    bool over_dialogs = false;
    std::set<const platform::menu_t*> shown, shown_now;  // last frame's open menus, this frame's
    std::uint32_t chosen = 0;
    bool done = false;
};

// Where each item was drawn in the last frame, in client coordinates.
std::map<std::pair<const platform::menu_t*, std::size_t>, win::rect_t>& drawn() {
    static std::map<std::pair<const platform::menu_t*, std::size_t>, win::rect_t> d;
    return d;
}

void note_item(const platform::menu_t& menu, std::size_t position, float top) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    drawn()[{&menu, position}] = {static_cast<std::int32_t>(a.x), static_cast<std::int32_t>(a.y - top),
                                  static_cast<std::int32_t>(b.x), static_cast<std::int32_t>(b.y - top)};
}

// A menu about to show: its owner readies it first, once each time it
// opens.
void opening(loop_t& l, const platform::menu_t& menu) {
    l.shown_now.insert(&menu);
    if (l.shown.count(&menu) || !l.owner) return;
    l.owner->send(win::wm::initmenupopup, reinterpret_cast<win::wparam_t>(&menu), 0);
}

bool item_enabled(const platform::menu_item_t& item) { return (item.flags & (mf::grayed | mf::disabled)) == 0; }

void draw_items(loop_t& l, const platform::menu_t& menu, float bar) {
    // By position, checked each time: the owner may change the menu when
    // a submenu opens.
    for (std::size_t i = 0; i < menu.size(); ++i) {
        const platform::menu_item_t* item = menu.item(i);
        if (!item) break;
        ImGui::PushID(static_cast<int>(i));
        if (item->is_separator()) {
            ImGui::Separator();
        } else if (item->is_popup()) {
            const std::shared_ptr<platform::menu_t> sub = item->submenu;
            const menu_item_label_t text = MenuItemLabel(item->text);
            const bool open = ImGui::BeginMenu(text.label.c_str(), item_enabled(*item));
            note_item(menu, i, bar);
            if (open) {
                opening(l, *sub);
                draw_items(l, *sub, bar);
                ImGui::EndMenu();
            }
        } else {
            const std::uint32_t command = item->command;
            const menu_item_label_t text = MenuItemLabel(item->text);
            const bool chosen = ImGui::MenuItem(text.label.c_str(), text.shortcut.empty() ? nullptr : text.shortcut.c_str(),
                                                (item->flags & mf::checked) != 0, item_enabled(*item));
            note_item(menu, i, bar);
            if (chosen) l.chosen = command, l.done = true;
        }
        ImGui::PopID();
    }
}

// The bar across the top of the window; its menus open only in a loop.
void draw_bar(loop_t* l, const platform::menu_t& menu, float width, int height) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, static_cast<float>(height)));
    // The bar's height follows the frame padding wherever ImGui measures
    // it, so it stays pushed until the bar ends; the window's own frame
    // only for the bar's window, not for the menus it opens.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, static_cast<float>(menu_bar_padding)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_MenuBar |
                                       ImGuiWindowFlags_NoBringToFrontOnFocus;
    const float bar = static_cast<float>(height);
    const bool shown = ImGui::Begin("##window_menu", nullptr, flags);
    ImGui::PopStyleVar(3);
    if (shown) {
        if (ImGui::BeginMenuBar()) {
            for (std::size_t i = 0; i < menu.size(); ++i) {
                const platform::menu_item_t* item = menu.item(i);
                if (!item) break;
                ImGui::PushID(static_cast<int>(i));
                const menu_item_label_t text = MenuItemLabel(item->text);
                if (item->is_popup()) {
                    const std::shared_ptr<platform::menu_t> sub = item->submenu;
                    const bool open = ImGui::BeginMenu(text.label.c_str(), item_enabled(*item));
                    note_item(menu, i, bar);
                    if (open) {
                        if (l) {
                            opening(*l, *sub);
                            draw_items(*l, *sub, bar);
                        }
                        ImGui::EndMenu();
                    }
                } else if (!item->is_separator()) {
                    const std::uint32_t command = item->command;
                    const bool chosen = ImGui::MenuItem(text.label.c_str(), nullptr, false, item_enabled(*item));
                    note_item(menu, i, bar);
                    if (chosen && l) l->chosen = command, l->done = true;
                }
                ImGui::PopID();
            }
            ImGui::EndMenuBar();
        }
    }
    ImGui::End();
    ImGui::PopStyleVar();
}

// ------------------------------------------------------------ the loop

bool is_mouse_button(std::uint32_t m) { return m >= win::wm::lbuttondown && m <= win::wm::mbuttondblclk; }

// One of the window's input messages for the menu; false for any other
// message (it is dispatched).
bool menu_presenter_feed(loop_t& l, const win::message_t& m) {
    ImGuiIO& io = ImGui::GetIO();
    const float bar = l.top;
    switch (m.message) {
        case win::wm::ncmousemove:
        case win::wm::nclbuttondown:
        case win::wm::nclbuttonup: {
            // Screen, to the window's own, to the frame's coordinates.
            const win::rect_t r = l.window->window_rect();
            const float room = static_cast<float>(win::menu_bar_height(*l.window));
            io.MousePos = ImVec2(static_cast<float>(win::point_x(m.lparam) - r.left),
                                 static_cast<float>(win::point_y(m.lparam) - r.top) - room + l.top);
            if (m.message != win::wm::ncmousemove) overlay::set_mouse_button(left_button, m.message == win::wm::nclbuttondown);
            return true;
        }
        case win::wm::mousemove:
            io.MousePos = ImVec2(static_cast<float>(win::point_x(m.lparam)),
                                 static_cast<float>(win::point_y(m.lparam)) + bar);
            return true;
        case win::wm::keydown:
        case win::wm::syskeydown:
            // The menu takes the keys while it is open; Escape dismisses it.
            if ((m.wparam & 0xFF) == platform::input::vk::escape) l.chosen = 0, l.done = true;
            return true;
        case win::wm::keyup:
        case win::wm::syskeyup:
        case win::wm::char_:
        case win::wm::syschar:
        case win::wm::mousewheel: return true;
        default: break;
    }
    if (!is_mouse_button(m.message)) return false;
    io.MousePos =
        ImVec2(static_cast<float>(win::point_x(m.lparam)), static_cast<float>(win::point_y(m.lparam)) + bar);
    const bool down = m.message == win::wm::lbuttondown || m.message == win::wm::lbuttondblclk ||
                      m.message == win::wm::rbuttondown || m.message == win::wm::rbuttondblclk ||
                      m.message == win::wm::mbuttondown || m.message == win::wm::mbuttondblclk;
    const int button = m.message <= win::wm::lbuttondblclk   ? left_button
                       : m.message <= win::wm::rbuttondblclk ? right_button
                                                             : middle_button;
    overlay::set_mouse_button(button, down);
    return true;
}

// Takes the waiting messages. False when the loop must give up (quit, or
// the window went away).
bool menu_presenter_pump(loop_t& l) {
    win::message_t m;
    while (win::peek_message(m, true)) {
        if (m.message == win::wm::quit) {
            // The game's own loop ends on it: it waits there again.
            win::post_quit_message(static_cast<int>(m.wparam));
            return false;
        }
        if (m.window == l.window && menu_presenter_feed(l, m)) continue;
        win::dispatch_message(m);
        if (l.window->destroyed()) return false;
    }
    return !l.window->destroyed();
}

void show_frame(loop_t& l) {
    if (device_of(*l.window)) {
        // The game's picture again, paused; the present draws the menus
        // over it.
        DrawFrameNow(false);
        return;
    }
    l.window->make_current();
    l.window->clear(0, 0, 0, 1);
    overlay::draw();
    l.window->present();
}

float step_seconds(std::chrono::steady_clock::time_point& last) {
    const auto now = std::chrono::steady_clock::now();
    const float dt = last.time_since_epoch().count() == 0 ? first_step
                                                          : std::chrono::duration<float>(now - last).count();
    last = now;
    return std::clamp(dt, shortest_step, longest_step);
}

int open_popups() { return ImGui::GetCurrentContext()->OpenPopupStack.Size; }


// Runs a menu's loop: `build` draws one frame (its number counts from 0).
// Ends when a frame made a choice or dismissed the menus, when Escape came,
// or when the loop gave up; the choice or 0.
std::uint32_t run_loop(loop_t& l, const std::function<void(loop_t&, int frame)>& build) {
    presenter_t& p = menu_presenter_state();
    win::window_t* was_current = overlay::current_window();
    if (!overlay::select(*l.window)) return 0;
    platform::gpu::device_t* d = device_of(*l.window);
    // Inside another loop (a dialog's) the overlay is held already and
    // draws the last frame, which is then the menu's.
    const bool hold = d && !platform::gpu::has_present_overlay(*d);
    if (hold) d->set_present_overlay([](int, int) { overlay::draw(); });
    ++p.depth;
    const int popups_before = open_popups();
    const auto leave = [&] {
        if (overlay::select(*l.window)) {
            if (open_popups() > popups_before) ImGui::ClosePopupToLevel(popups_before, false);
            quiet_input();
        }
        if (platform::gpu::device_t* now = device_of(*l.window); hold && now) now->set_present_overlay({});
        if (was_current && was_current != l.window) (void)overlay::select(*was_current);
        --p.depth;
    };
    std::chrono::steady_clock::time_point last{};
    bool ended = false;
    try {
        for (int frame = 0;; ++frame) {
            if (!menu_presenter_pump(l)) break;
            if (l.done) {
                ended = true;
                break;
            }
            const float dt = step_seconds(last);
            // Nested, the font stays the dialog's: its frame's letters point
            // into the atlas as it is.
            if (!l.nested && !l.over_dialogs) use_bar_font(*l.window, *l.root);
            drawn().clear();
            if (l.nested)
                overlay::begin_frame(static_cast<int>(l.nested_size.x), static_cast<int>(l.nested_size.y), dt);
            else if (l.over_dialogs)
                overlay::begin_frame(l.window->drawable_width(), l.window->drawable_height(), dt);
            else
                overlay::begin_frame(l.window->drawable_width(), static_cast<int>(full_height(*l.window)), dt);
            build(l, frame);
            overlay::end_frame();
            l.shown = std::move(l.shown_now);
            l.shown_now.clear();
            // A click outside every menu closed them: dismissed.
            if (l.done || open_popups() <= popups_before) {
                ended = true;
                break;
            }
            show_frame(l);
            DispatchCallbackTimers();
            if (const modal_frame_hook_t& hook = ModalFrameHook()) hook();
            if (!l.window->headless()) std::this_thread::sleep_for(frame_pause);
            if (l.window->destroyed()) break;
        }
    } catch (...) {
        leave();
        throw;
    }
    leave();
    return ended ? l.chosen : 0;
}

// Drawn after each present of the game's frames while no loop holds the
// overlay.
void draw_idle_bar(int width, int height) {
    presenter_t& p = menu_presenter_state();
    if (!p.window || p.window->destroyed() || p.depth > 0 || !overlay::running(*p.window)) return;
    const platform::gpu::device_t* d = device_of(*p.window);
    if (d && platform::gpu::has_present_overlay(*d)) return;
    const std::shared_ptr<platform::menu_t> menu = p.window->menu();
    const int bar = win::menu_bar_height(*p.window);
    if (!menu || bar <= 0) return;
    win::window_t* was_current = overlay::current_window();
    if (!overlay::select(*p.window)) return;
    if (!ImGui::GetCurrentContext()->WithinFrameScope) {
        use_bar_font(*p.window, *menu);
        quiet_input();
        drawn().clear();
        overlay::begin_frame(width, height, step_seconds(p.last_idle));
        draw_bar(nullptr, *menu, static_cast<float>(width), bar);
        overlay::end_frame();
        overlay::draw();
    }
    if (was_current && was_current != p.window) (void)overlay::select(*was_current);
}

// Gives the window the bar's room, keeping its client area.
void set_room(win::window_t& window, int height) {
    const int before = win::menu_bar_height(window);
    win::set_menu_bar_height(window, height);
    const int grow = win::menu_bar_height(window) - before;
    if (grow == 0 || window.fullscreen() != win::window_t::fullscreen_t::off) return;
    const win::rect_t r = window.window_rect();
    window.set_pos(win::z_order_t::keep, 0, 0, r.width(), r.height() + grow, win::swp::nomove | win::swp::nozorder);
}

}  // namespace

// ------------------------------------------------------------ texts

int MenuBarHeightFor(float font_pixels) {
    return static_cast<int>(std::lround(std::max(font_pixels, 0.0f))) + 2 * menu_bar_padding;
}

int MenuBarHeight() { return menu_presenter_state().window ? menu_presenter_state().bar_height : 0; }

menu_item_label_t MenuItemLabel(std::u16string_view text) {
    const std::size_t tab = text.find(u'\t');
    const std::u16string_view shown = text.substr(0, tab);
    std::u16string label;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != u'&') {
            label.push_back(shown[i]);
            continue;
        }
        // "&&" is a plain "&"; a single one only marks the next letter.
        if (i + 1 < shown.size() && shown[i + 1] == u'&') {
            label.push_back(u'&');
            ++i;
        }
    }
    menu_item_label_t out;
    out.label = menu_presenter_utf8(label);
    if (tab != std::u16string_view::npos) out.shortcut = menu_presenter_utf8(text.substr(tab + 1));
    return out;
}

// ------------------------------------------------------------ presenters

std::uint32_t PresentPopupMenu(const platform::menu_t& menu, win::window_t* owner, win::point_t at) {
    // The popup shows where the dialogs show now: the window whose overlay
    // is current (a start-up dialog's own window, or the main window).
    win::window_t* window = overlay::current_window();
    if (!window || window->destroyed()) {
        DebugPrintf("%s: %s", "TrackPopupMenu", "no window shows menus here: nothing chosen");
        return 0;
    }
    loop_t l;
    l.window = window;
    l.root = &menu;
    l.owner = owner;
    // Tracked while a dialog's frame is being built (its procedure answers
    // a click): that frame waits in its own context until the menu ends.
    if (!overlay::select(*window)) return 0;
    if (ImGui::GetCurrentContext()->WithinFrameScope) {
        l.nested_size = ImGui::GetIO().DisplaySize;
        if (!overlay::begin_nested()) {
            DebugPrintf("%s: %s", "TrackPopupMenu", "the menu cannot show over the dialog: nothing chosen");
            return 0;
        }
        l.nested = true;
    }
    if (!l.nested) {
        const platform::gpu::device_t* d = device_of(*window);
        l.over_dialogs = PresentedDialog() || (d && platform::gpu::has_present_overlay(*d));
    }
    const int bar = win::menu_bar_height(*window);
    l.top = l.nested || l.over_dialogs ? 0.0f : static_cast<float>(bar);
    // The pointer where it is now, and no button held yet.
    quiet_input();
    const win::point_t pointer = window->cursor_pos();
    ImGui::GetIO().MousePos = ImVec2(static_cast<float>(pointer.x), static_cast<float>(pointer.y) + l.top);
    struct nested_end_t {
        bool on;
        ~nested_end_t() {
            if (on) overlay::end_nested();
        }
    } nested_end{l.nested};
    return run_loop(l, [&](loop_t& loop, int frame) {
        if (loop.over_dialogs) (void)DrawOpenDialogs();
        if (const std::shared_ptr<platform::menu_t> bar_menu = loop.window->menu(); bar_menu && loop.top > 0)
            draw_bar(nullptr, *bar_menu, static_cast<float>(loop.window->drawable_width()), bar);
        if (frame == 0) {
            ImGui::OpenPopup("##tracked_menu");
            ImGui::SetNextWindowPos(ImVec2(static_cast<float>(at.x), static_cast<float>(at.y) + loop.top));
        }
        if (ImGui::BeginPopup("##tracked_menu", ImGuiWindowFlags_NoSavedSettings)) {
            opening(loop, menu);
            draw_items(loop, menu, loop.top);
            ImGui::EndPopup();
        }
    });
}

void TrackMenuBar(win::window_t& window, win::point_t at) {
    presenter_t& p = menu_presenter_state();
    if (&window != p.window || window.destroyed() || p.depth > 0 || !overlay::running(window)) return;
    // While a dialog's loop runs the window takes no clicks, as a window
    // under a modal dialog is disabled.
    if (const platform::gpu::device_t* d = device_of(window); d && platform::gpu::has_present_overlay(*d)) return;
    const std::shared_ptr<platform::menu_t> menu = window.menu();
    if (!menu || win::menu_bar_height(window) <= 0) return;
    window.send(win::wm::entermenuloop, 0, 0);
    if (!overlay::select(window)) return;
    loop_t l;
    l.window = &window;
    l.root = menu.get();
    l.owner = &window;
    l.top = static_cast<float>(win::menu_bar_height(window));
    // The click that started the loop opens the menu under it in the first
    // frame.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(static_cast<float>(at.x), static_cast<float>(at.y));
    io.MouseDown[left_button] = true;
    const std::uint32_t chosen = run_loop(l, [&](loop_t& loop, int) {
        draw_bar(&loop, *menu, static_cast<float>(window.drawable_width()), win::menu_bar_height(window));
    });
    if (window.destroyed()) return;
    window.send(win::wm::exitmenuloop, 0, 0);
    if (chosen != 0) win::post_message(&window, win::wm::command, win::make_wparam(chosen, 0), 0);
}

std::optional<win::rect_t> MenuItemRect(const platform::menu_t& menu, std::size_t position) {
    const auto found = drawn().find({&menu, position});
    if (found == drawn().end()) return std::nullopt;
    return found->second;
}

void InstallPopupPresenter() { SetPopupPresenter(PresentPopupMenu); }

bool InstallMenuPresenter(win::window_t& window) {
    if (!DialogPresenterInstalled() || !overlay::running(window)) {
        DebugPrintf("%s: %s", "InstallMenuPresenter", "no dialog overlay runs: the menus are not drawn");
        return false;
    }
    presenter_t& p = menu_presenter_state();
    if (p.window) RemoveMenuPresenter();
    p.font = find_bar_font(static_cast<float>(window.dpi()) / pixels_per_inch);
    p.font_known = true;
    p.bar_height = MenuBarHeightFor(p.font.pixels);
    p.window = &window;
    set_room(window, p.bar_height);
    InstallPopupPresenter();
    win::set_menu_bar_tracker(TrackMenuBar);
    if (platform::gpu::device_t* d = device_of(window)) platform::gpu::set_present_chrome(*d, draw_idle_bar);
    return true;
}

void RemoveMenuPresenter() {
    presenter_t& p = menu_presenter_state();
    if (!p.window) return;
    if (platform::gpu::device_t* d = device_of(*p.window)) platform::gpu::set_present_chrome(*d, {});
    win::set_menu_bar_tracker({});
    if (!p.window->destroyed()) set_room(*p.window, 0);
    drawn().clear();
    p = presenter_t{};
}

bool MenuPresenterInstalled() { return menu_presenter_state().window != nullptr; }
bool MenuLoopRunning() { return menu_presenter_state().depth > 0; }

}  // namespace shell
