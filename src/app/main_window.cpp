/*
 * Creates the main window, switches it between window and fullscreen, and serves its menu texts,
 * documents and shortcut keys. The shell state, the present parameters and the settings are shared
 * by these functions. SetScreenMode writes the present parameters first, ApplyWindowMode then
 * derives window_mode, style, menu and rectangle, and the device is reset after that, so this
 * order has to stay. Mode 0 is a window, 1 is exclusive fullscreen at the screen size and 2 is
 * desktop fullscreen, where the device stays windowed. Window positions start from the stored
 * rectangle and are clamped to a screen.
 */
#include "app/main_window.h"

#include <algorithm>
#include <regex>

#include "app/d3d_application.h"
#include "app/help_dialogs.h"
#include "app/modal_dialog.h"
#include "app/neighbour_services.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/window_proc.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "files/hresult_name.h"
#include "files/product_identity.h"
#include "files/ui_resources.h"
#include "files/ui_text_document.h"
#include "files/ui_text_tables.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/window_menu_bar.h"

namespace shell {

namespace win = platform::window;
namespace gpu = platform::gpu;

namespace {

// The fullscreen adapter is the display the settings choose.
int fullscreen_display() { return static_cast<int>(ProcessSettings().DisplayAdapter); }

win::rect_t adapter_monitor_rect() { return win::monitor_rect(fullscreen_display()); }

// Left within lo..hi, the right edge winning when the range is empty.
std::int32_t clamp_edge(std::int32_t value, std::int32_t lo, std::int32_t hi) { return std::max(lo, std::min(value, hi)); }

// Centred on the primary screen, then the stored rectangle's corner.
win::point_t default_position(std::int32_t width, std::int32_t height) {
    const win::rect_t screen = win::primary_screen_rect();
    win::point_t p{(screen.width() - width) / 2, (screen.height() - height) / 2};
    // Refreshes the setting before it is used. The stored rectangle gives the corner alone; the
    // size comes from the caller, who also clamps the point.
    ReadWindowRect(ProcessSettings());
    if (const auto& stored = ProcessSettings().WindowRect) p = {stored->left, stored->top};
    return p;
}


}  // namespace

// ------------------------------------------------------------ texts

std::u16string UiTextOrEmpty(std::uint32_t number) {
    const char16_t* text = orvik::UI::get_ui_text(UiText::system_texts, number);
    return text ? std::u16string(text) : std::u16string();
}

std::u16string GetUiText235() { return UiTextOrEmpty(235); }
std::u16string GetUiText236() { return UiTextOrEmpty(236); }
std::u16string GetUiText237() { return UiTextOrEmpty(237); }
std::u16string GetUiText238() { return UiTextOrEmpty(238); }

// Searches the whole text for the capital first and then for the small letter, so "sort Size" with
// 's' becomes "sort &Size" and "Open" with 'n' becomes "Ope&n". Without a match the capital is
// appended: "Start" with 'x' becomes "Start (&X)". Characters other than ASCII letters are
// searched as they are.
std::u16string AddMnemonic(std::u16string_view text, char16_t c) {
    const char16_t upper = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
    const char16_t lower = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    std::u16string out(text);
    for (const char16_t wanted : {upper, lower}) {
        const std::size_t at = out.find(wanted);
        if (at != std::u16string::npos) {
            out.insert(at, 1, u'&');
            return out;
        }
    }
    out += u" (&";
    out += upper;
    out += u')';
    return out;
}

// "Help (&H)" becomes "Help" and "&File" becomes "File". The bracketed form is the first
// alternative, so it goes as a whole with the blanks before it; a lone & is the fallback.
std::u16string StripMnemonics(std::u16string_view text) {
    // "\s*\(\s*\&.\s*\)|&", in UTF-8 where every character of the pattern is ASCII.
    static const std::regex pattern(R"(\s*\(\s*&[\s\S]\s*\)|&)");
    const std::string utf8 = platform::text::utf16_to_utf8(text);
    std::string out;
    std::regex_replace(std::back_inserter(out), utf8.begin(), utf8.end(), pattern, "");
    return platform::text::utf8_to_utf16(out);
}

// Filter 0 applies no tag test and 1 takes the links with tag 5; other values give an empty list.
// Commands from web_link_first to web_link_last count from 1, so web_link_first + 2 is number 3,
// and higher commands count from web_link_more. A link whose number is not positive is left out.
std::vector<web_site_info_t> GetWebSiteInfomations(std::int32_t filter) {
    std::vector<web_site_info_t> out;
    if (filter != 0 && filter != 1) return out;
    for (const UiText::web_link_t& link : UiText::web_links()) {
        if (filter == 1 && !link.has_tag(5)) continue;
        std::int32_t number = 0;
        if (link.command >= static_cast<std::int32_t>(command::web_link_first) &&
            link.command <= static_cast<std::int32_t>(command::web_link_last))
            number = link.command - static_cast<std::int32_t>(command::web_link_first) + 1;
        else if (link.command > static_cast<std::int32_t>(command::web_link_last))
            number = link.command - static_cast<std::int32_t>(command::web_link_more);
        if (number <= 0) continue;
        out.push_back({StripMnemonics(link.DisplayText()), number});
    }
    return out;
}

void RebuildWebLinkMenu(platform::menu_t& menu) {
    if (platform::menu_t* help = menu.sub_menu(3)) {
        if (platform::menu_t* sites = help->sub_menu(0)) {
            sites->clear();
            for (const UiText::web_link_t& link : UiText::web_links())
                sites->append_command(link.DisplayText(), static_cast<std::uint32_t>(link.command));
        }
    }
    if (UiText::support_address().empty()) menu.enable(command::support_mail, false, false);
    for (const std::uint32_t id : {40310u, command::guide, command::web_link_last}) menu.remove(id, false);
}

// ------------------------------------------------------------ documents

std::optional<std::u16string> GetMenuCommandDocument(std::uint32_t id) {
    for (const UiText::web_link_t& link : UiText::web_links())
        if (link.command == static_cast<std::int32_t>(id)) return link.Address();
    if (id == command::guide) {
        const char16_t* name = CreateFileName(DataFileNames, 3, u"manual.pdf");
        if (!name || !*name) return std::nullopt;
        bool found = false;
        std::u16string resolved = ResolveLocalizedPathCopy(name, &found);
        // The manual counts as a document only if the lookup finds it; otherwise the caller gets
        // nullopt, as for a command without a document.
        if (found) return resolved;
    }
    return std::nullopt;
}

bool OpenMenuDocument(const std::u16string& document) {
    // The search at position 0 tests for mailto: as a prefix, not for a later occurrence. Text
    // that fails both tests is taken as a local path and turned into a file URL.
    if (document.find(u"://") != std::u16string::npos || document.rfind(u"mailto:", 0) == 0)
        return OpenDocument(document);
    char16_t url[4096];
    return PathToFileUrl(url, std::size(url), document.c_str(), -1, true) > 0 && OpenDocument(url);
}

// True means the command belonged to a document and result is filled in, even when the user
// declined; false leaves result untouched for the caller's own handling.
bool OpenCommandDocument(win::window_t& window, std::uint32_t message, win::wparam_t wparam, win::lparam_t lparam,
                         win::lresult_t& result) {
    const std::optional<std::u16string> document = GetMenuCommandDocument(win::low_word(wparam));
    if (!document) return false;
    bool dropped = DisguiseActive();
    // Asked in fullscreen while the disguise is off, with the second button as default, so a quick
    // Return declines. Yes asks for window mode before the document opens.
    if (!dropped && !Shell().window_mode) {
        const std::intptr_t answer = ShowMessageBox(&window, UiTextOrEmpty(111), GetUiText236(),
                                                    mb::yesno | mb::iconexclamation | mb::defbutton2);
        if (answer == dialog_result::yes) SetScreenMode(0);
        else dropped = true;
    }
    if (dropped) {
        result = win::def_window_proc(window, message, wparam, lparam);
        return true;
    }
    OpenMenuDocument(*document);
    result = 0;
    return true;
}

// ------------------------------------------------------------ the window

std::unique_ptr<win::window_t> CreateMainWindow() {
    shell_state_t& s = Shell();
    const std::u16string& title = UiText::product_info();
    if (win::find_window(main_window_class, title)) return nullptr;

    // Kept in the shell state and not given to the window here; ApplyWindowMode attaches it in
    // window mode and removes it in fullscreen.
    s.window_menu = ui_resources::LoadMenuResource(ui_resources::main_window_menu);
    if (s.window_menu) {
        UiText::ApplyMenuTexts(s.window_menu.get(), "151");
        RebuildWebLinkMenu(*s.window_menu);
    }
    // The window is its client area here: its size is the screen size.
    const win::rect_t monitor = win::monitor_rect_from_point(0, 0);
    const std::int32_t width = s.screen_width, height = s.screen_height;
    win::point_t p = default_position(width, height);
    // On a monitor spanning 0 to 1920, a window 1280 wide keeps x within 0 to 640, so a stored
    // 1500 becomes 640. One wider than the monitor starts at the left edge, since the lower bound
    // is applied last.
    p.x = clamp_edge(p.x, monitor.left, monitor.right - width);
    p.y = clamp_edge(p.y, monitor.top, monitor.bottom - height);

    win::create_params_t params;
    params.class_name = main_window_class;
    params.style = window_mode_style;
    params.ex_style = window_mode_ex_style;
    params.rect = {p.x, p.y, p.x + width, p.y + height};
    params.procedure = MainWndProc;
    std::string error;
    std::unique_ptr<win::window_t> window = win::window_t::create(params, error);
    if (!window) {
        DebugPrintf("%s: %s", "CreateMainWindow", error.c_str());
        return nullptr;
    }
    // The monitor that mode 2 later fills: the window's own while the device is windowed, else the
    // settings' adapter.
    s.fullscreen_monitor_rect = PresentParameters().windowed ? win::monitor_rect(window->display_index())
                                                             : adapter_monitor_rect();
    window->show(win::sw::show);
    window->show_system_cursor(false);
    return window;
}

void ApplyWindowMode(int mode) {
    shell_state_t& s = Shell();
    win::window_t* window = s.main_window;
    if (!window) return;
    // Mode 2 keeps the device windowed, so the present flag alone cannot tell it from a window;
    // the mode is tested too.
    s.window_mode = mode != 2 && PresentParameters().windowed;
    if (s.window_mode) {
        window->set_fullscreen(win::window_t::fullscreen_t::off);
        window->set_style(window_mode_style, window_mode_ex_style);
        window->set_menu(s.window_menu);
    } else {
        window->set_style(fullscreen_style, fullscreen_ex_style);
        window->set_menu(nullptr);
    }
    win::rect_t r;
    if (s.window_mode) {
        // The menu bar takes its room above the screen size.
        const std::int32_t width = s.screen_width, height = s.screen_height + win::menu_bar_height(*window);
        // With a screen height of 720 and a bar of 20, the window is 740 high and is clamped as a
        // whole.
        win::point_t p = default_position(width, height);
        const win::rect_t screen = win::primary_screen_rect();
        p.x = clamp_edge(p.x, 0, screen.width() - width);
        p.y = clamp_edge(p.y, 0, screen.height() - height);
        r = {p.x, p.y, p.x + width, p.y + height};
        ProcessSettings().WindowRect = rect_t{r.left, r.top, r.right, r.bottom};
    } else if (mode == 2) {
        r = s.fullscreen_monitor_rect;
    } else {
        const win::rect_t monitor = adapter_monitor_rect();
        r = {monitor.left, monitor.top, monitor.left + s.screen_width, monitor.top + s.screen_height};
    }
    // Two calls with separate jobs: this one changes the stacking and leaves the geometry, the
    // next one moves and sizes and leaves the stacking.
    window->set_pos(s.window_mode ? win::z_order_t::notopmost : win::z_order_t::topmost, 0, 0, 0, 0,
                    win::swp::nomove | win::swp::nosize);
    window->set_pos(win::z_order_t::keep, r.left, r.top, r.width(), r.height(),
                    win::swp::nozorder | win::swp::framechanged);
    // Comes after the move above: neither call names a monitor, so the rectangle is what carries
    // that choice. Exclusive mode also gets the screen size and the refresh rate.
    if (!s.window_mode) {
        if (mode == 2) window->set_fullscreen(win::window_t::fullscreen_t::desktop);
        else
            window->set_fullscreen(win::window_t::fullscreen_t::exclusive, s.screen_width, s.screen_height,
                                   static_cast<int>(ProcessSettings().RefreshRate));
    }
    window->show(win::sw::shownormal);
    window->set_foreground();
    if (!s.window_mode && mode == 2)
        window->set_pos(win::z_order_t::keep, r.left, r.top, r.width(), r.height(),
                        win::swp::nozorder | win::swp::framechanged);
}

// Moves the window without resizing it, clamped to the monitor it is on now. On a monitor spanning
// 1920 to 3840, a window 1280 wide stays within x 1920 to 2560. Fullscreen windows are left alone.
void PlaceWindow() {
    shell_state_t& s = Shell();
    win::window_t* window = s.main_window;
    if (!window || !s.window_mode) return;
    const win::rect_t current = window->window_rect();
    const win::rect_t monitor = win::monitor_rect(window->display_index());
    win::point_t p = default_position(current.width(), current.height());
    p.x = clamp_edge(p.x, monitor.left, monitor.right - current.width());
    p.y = clamp_edge(p.y, monitor.top, monitor.bottom - current.height());
    window->set_pos(win::z_order_t::keep, p.x, p.y, 0, 0, win::swp::nosize | win::swp::nozorder | win::swp::framechanged);
}

void SaveWindowRect() {
    shell_state_t& s = Shell();
    win::window_t* window = s.main_window;
    // A fullscreen, hidden or minimised window has no position worth restoring, so the stored one
    // is kept.
    if (!window || !s.letterbox_ready || !s.window_mode || window->is_minimized() || !window->is_visible()) return;
    const win::rect_t r = window->window_rect();
    const rect_t stored{r.left, r.top, r.right, r.bottom};
    // The value holds the raw bytes of rect_t, so a change to that struct changes the stored
    // format. The setting in memory follows only a successful write.
    if (RegWriteValue(section_main, u"WindowRect", platform::registry::value_type_t::binary,
                      std::as_bytes(std::span<const rect_t, 1>(&stored, 1))))
        ProcessSettings().WindowRect = stored;
}

// Does its work in fullscreen with a device present: a window off the adapter's corner is moved
// back there at its old size, and the device is reset after the move.
void UpdateMenuBar() {
    shell_state_t& s = Shell();
    win::window_t* window = s.main_window;
    D3DApplication* owner = GetD3DApplication();
    if (!window || !owner || !owner->device || s.window_mode) return;
    const win::rect_t monitor = adapter_monitor_rect();
    const win::rect_t r = window->window_rect();
    if (r.left != monitor.left || r.top != monitor.top) {
        window->set_pos(win::z_order_t::keep, monitor.left, monitor.top, 0, 0,
                        win::swp::noredraw | win::swp::nosize | win::swp::nozorder);
        owner->Reset(nullptr);
    }
}

bool SetScreenMode(int mode) {
    shell_state_t& s = Shell();
    D3DApplication* owner = GetD3DApplication();
    gpu::device_t* device = owner ? owner->device.get() : nullptr;
    gpu::present_parameters_t& pp = PresentParameters();
    // Desktop fullscreen is accepted from an exclusive device; with no device, or a windowed one,
    // the request becomes a plain window.
    if (mode == 2 && (!device || pp.windowed)) mode = 0;
    if (device && !pp.windowed) {
        if (s.main_window && s.main_window->menu()) {
            CursorService->show_hardware(false, false);
            s.main_window->set_menu(nullptr);
            DialogService->enable_dialog_box(false);
        }
        if (!(owner->support_flags & 2u)) return false;
    }
    // A lost device is refused before the present parameters or the window's shape are touched.
    if (device && device->test_cooperative_level() == gpu::device_lost) return false;
    InputService->set_acquire(7u, false);
    const bool previous_windowed = pp.windowed;
    pp.windowed = mode != 1;
    // On a 1920 by 1080 monitor with a 1280 by 720 screen size, mode 2 gets a back buffer of 1920
    // by 1080 and the other modes 1280 by 720.
    if (mode == 2) {
        pp.back_buffer_width = static_cast<std::uint32_t>(s.fullscreen_monitor_rect.width());
        pp.back_buffer_height = static_cast<std::uint32_t>(s.fullscreen_monitor_rect.height());
    } else {
        pp.back_buffer_width = static_cast<std::uint32_t>(s.screen_width);
        pp.back_buffer_height = static_cast<std::uint32_t>(s.screen_height);
    }
    // Reads the windowed flag set above, and shapes the window before the device is reset.
    ApplyWindowMode(mode);
    if (device && gpu::failed(owner->Reset(&pp))) {
        pp.windowed = previous_windowed;
        // -1 after a failed change to a window, 1 after a failed change to either fullscreen mode.
        s.screen_mode_recovery = mode == 0 ? -1 : 1;
        return false;
    }
    PlaceWindow();
    UpdateMenuBar();
    DialogService->enable_dialog_box(true);
    DialogService->enable_dialog_box(false);
    if (s.main_window) {
        s.main_window->invalidate();
        // Posted rather than called, so the pads are taken back later, when the window's messages
        // are handled.
        if (InputService->exists()) win::post_message(s.main_window, user_message::reacquire_pads, 0, 0);
    }
    return true;
}

// From either fullscreen mode this goes to the window; from the window it goes to exclusive
// fullscreen.
bool ToggleScreenMode() { return SetScreenMode(Shell().window_mode ? 1 : 0); }

void FitWindowToMonitor(std::uint32_t) {
    shell_state_t& s = Shell();
    win::window_t* window = s.main_window;
    if (!window) return;
    if (s.window_mode) {
        // The client area is the screen size, at any DPI (the desktop
        // scales it where it scales), with the menu bar above it.
        const std::int32_t height = s.screen_height + win::menu_bar_height(*window);
        const win::rect_t r = window->window_rect();
        if (r.width() != s.screen_width || r.height() != height)
            window->set_pos(win::z_order_t::notopmost, 0, 0, s.screen_width, height,
                            win::swp::nomove | win::swp::framechanged);
    }
    CoverService->window_changed();
}

bool IsFullscreenOnPrimaryAdapter() { return !Shell().window_mode && fullscreen_display() == 0; }

void CloseIme() {
    // SDL offers no way to read or set an input method's open state; the
    // desktop's input method keeps its own.
}

// ------------------------------------------------------------ accelerators

std::span<const win::accelerator_t> AcceleratorTable(std::int32_t id) {
    using win::accelerator_t;
    using win::fvirt::alt;
    using win::fvirt::control;
    using win::fvirt::shift;
    using win::fvirt::virtkey;
    namespace vk = platform::input::vk;
    static const auto f = [](int n) { return static_cast<std::uint16_t>(vk::f1 + n - 1); };
    // The keys both tables share; F5 differs.
    static const auto with_shared = [](std::initializer_list<accelerator_t> own) {
        std::vector<accelerator_t> table{
            {virtkey, f(1), command::disguise},
            {virtkey, f(3), command::fast_forward},
            {virtkey, f(4), command::auto_advance},
            {virtkey, f(6), command::system_menu},
            {virtkey, f(12), command::save_screenshot},
            {virtkey | control, f(12), command::upload_screenshot},
            {virtkey | alt, vk::return_, command::switch_screen_mode},
            {virtkey | shift, 'I', command::frame_overlay},
        };
        // F7 gives settings_page_first and F11 gives settings_page_first + 4, so the five page
        // commands must stay consecutive.
        for (int n = 7; n <= 11; ++n)
            table.push_back({virtkey, f(n), static_cast<std::uint16_t>(command::settings_page_first + (n - 7))});
        table.insert(table.end(), own);
        return table;
    };
    // Static, because the function returns a span and the vectors must outlive the call. Both are
    // built at the first call, whichever table is asked for.
    static const std::vector<accelerator_t> game = with_shared({{virtkey, f(5), command::re_reading}});
    static const std::vector<accelerator_t> development = with_shared({
        {virtkey, f(5), command::reload},
        {virtkey | shift, f(5), command::reload_shifted},
        {virtkey | control, f(5), command::reload_shifted},
    });
    if (id == 253) return development;
    if (id == 103) return game;
    return {};
}

}  // namespace shell
