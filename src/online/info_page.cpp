/*
 * Runs two dialog pages for online information: one draws the web page as a picture, the other has
 * a button that opens the address in the browser. RequestWebViewEnvironment creates the
 * environment on a timer and then tells the waiting dialog to build its tabs. The drawn page sets
 * a second timer, which makes the controller and host and starts Navigate. That reads the page,
 * loads it into the view and has show_view render it; clicks on the picture return to the host as
 * link lookups. The drawn page's objects sit in one static state, so it serves one open page at a
 * time.
 */
#include "online/info_page.h"

#include <cmath>
#include <regex>

#include "app/log_lines.h"
#include "app/neighbour_services.h"
#include "app/web_text.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "files/ui_text_document.h"
#include "menus/dialog_support.h"
#include "olib/log_stream.h"
#include "online/http_client.h"
#include "online/info_server.h"
#include "online/page_links.h"
#include "online/startup_dialog.h"
#include "platform/image.h"
#include "platform/text.h"
#include "platform/window.h"

namespace online {

namespace {

namespace dm = platform::dm;
namespace html = platform::html_view;

// The documents folder's row of the data file names.
constexpr std::int32_t documents_row = 3;
// The design size when the background picture is missing, and the picture's size in show_view
// while the controller has none.
constexpr std::int32_t default_design_width = 640, default_design_height = 480;
// Zooms this close above 1 are 1.
constexpr double zoom_snap = 1.01;
constexpr std::uint32_t escape_key = 27;
constexpr std::uint32_t black = 0xFF000000, white = 0xFFFFFFFF;
// The timers of the asynchronous steps, and the view's picture control.
constexpr std::uintptr_t environment_timer = 0x236E, controller_timer = 0x236C;
constexpr std::int32_t view_picture_control = 2361;

// Indexed by the status number, so the order of the rows matters.
constexpr const char* web_error_status_texts[] = {
    "Unknown.",
    "Certificate common name is incorrect.",
    "Certificate expired.",
    "Client certificate contains errors.",
    "Certificate revoked.",
    "Certificate is invalid.",
    "Server unreachable.",
    "Timeout.",
    "Error http invalid server response.",
    "Connection aborted.",
    "Connection reset.",
    "Disconnected.",
    "Cannot connect.",
    "Host name not resolved.",
    "Operation canceled.",
    "Redirect failed.",
    "Unexpected error.",
    "Valid authentication credentials required.",
    "Valid proxy authentication required.",
};
// Rows of the table above by number: timeout = 7 yields "Timeout.". A row inserted there would
// shift the texts of these values.
enum web_error_status : int {
    unknown = 0, certificate_invalid = 5, timeout = 7, invalid_response = 8, connection_aborted = 9,
    cannot_connect = 12, unexpected = 16,
};

// Translates the transport's outcome into a row of that table. Results without a case of their own
// become unexpected.
int status_of(platform::http::result_t result) {
    using platform::http::result_t;
    switch (result) {
        case result_t::tls_failed: return certificate_invalid;
        case result_t::timed_out: return timeout;
        case result_t::http_status:
        case result_t::too_long: return invalid_response;
        case result_t::cut_short: return connection_aborted;
        case result_t::cannot_connect: return cannot_connect;
        default: return unexpected;
    }
}

class user_browser_t final : public browser_launcher_t {
public:
    bool open(std::string_view url) override { return platform::window::open_url(url); }
};
// Returns a reference to the slot itself, so SetBrowserLauncher can replace the launcher through
// it. The default is made on the first call.
std::shared_ptr<browser_launcher_t>& launcher_slot() {
    static std::shared_ptr<browser_launcher_t> launcher = std::make_shared<user_browser_t>();
    return launcher;
}

// The page's area in pixels: its rectangle in dialog units through the
// dialog font's base units, at the display's DPI.
std::optional<std::pair<std::int32_t, std::int32_t>> page_area(const platform::dialog_t& page) {
    const std::optional<shell::dialog_base_units_t> units = menus::DialogBaseUnits(page);
    const platform::dialog_rect_t& r = page.rect();
    if (!units || r.cx <= 0 || r.cy <= 0) return std::nullopt;
    // A horizontal dialog unit is a quarter of the base width, a vertical one an eighth of the
    // base height, and the DPI value acts as a factor. With cx 320, a base width of 6 and a factor
    // of 1.5 this gives 320 * 6 / 4 * 1.5 = 720 pixels.
    const double dpi = menus::GetDialogOwnerDpi(page);
    return std::make_pair(static_cast<std::int32_t>(std::lround(r.cx * units->x / 4.0 * dpi)),
                          static_cast<std::int32_t>(std::lround(r.cy * units->y / 8.0 * dpi)));
}

// What the open page 236 holds.
struct view_page_state_t {
    // A share of its own, copied from the pointer passed at initdialog, so the page does not
    // depend on the caller keeping its copy.
    std::shared_ptr<html::environment_t> environment;
    std::unique_ptr<web_view_controller_t> controller;
    std::unique_ptr<WebViewHost> host;
    std::unique_ptr<shell::dialog_font_scaler_t> scaler;
};
view_page_state_t& view_page() {
    static view_page_state_t state;
    return state;
}

// Puts the view's picture on the page's picture control.
void show_view(web_view_controller_t& controller) {
    platform::dialog_t* page = controller.parent;
    if (!page) return;
    // The control is added when first needed and reused afterwards. Its notify style is what makes
    // clicks on the picture reach the page as messages.
    platform::control_t* picture = page->item(view_picture_control);
    if (!picture)
        picture = &page->add_control(view_picture_control, platform::window_class::static_text,
                                     platform::ws::child | platform::ws::visible | platform::ss::ownerdraw |
                                         platform::ss::notify,
                                     u"", {});
    // The picture covers the view's area: its pixels in the page's dialog
    // units, so that the presenter gives it that place.
    const std::int32_t width = controller.width > 0 ? controller.width : default_design_width;
    const std::int32_t height = controller.height > 0 ? controller.height : default_design_height;
    if (const std::optional<shell::dialog_base_units_t> units = menus::DialogBaseUnits(*page);
        units && units->x > 0 && units->y > 0) {
        // The inverse of page_area: 720 pixels with a base width of 6 and a factor of 1.5 give 720
        // * 4 / 6 / 1.5 = 320 units.
        const double dpi = menus::GetDialogOwnerDpi(*page);
        picture->set_rect({0, 0, static_cast<std::int16_t>(std::lround(width * 4.0 / units->x / dpi)),
                           static_cast<std::int16_t>(std::lround(height * 8.0 / units->y / dpi))});
    }
    // The picture is a snapshot of the view. After a change to the view's content, size or
    // background, show_view has to run again for it to be seen.
    picture->set_picture(std::make_shared<const platform::image::picture_t>(controller.view.render()));
}

// The order matters: parent must be set before FitWebView, which measures it, and the view gets
// its size before Navigate renders the first picture. The host is built on the controller and so
// comes after it.
void OnWebViewControllerCreated(platform::dialog_t& page, std::shared_ptr<html::environment_t> environment) {
    view_page_state_t& state = view_page();
    state.controller = std::make_unique<web_view_controller_t>(std::move(environment));
    state.controller->parent = &page;
    FitWebView(*state.controller);
    const std::u16string address = BuildInfoPageUrl(true);
    state.host = std::make_unique<WebViewHost>(*state.controller);
    state.host->Navigate(platform::text::utf16_to_utf8(address));
}

void attach_font(std::unique_ptr<shell::dialog_font_scaler_t>& scaler, platform::dialog_t& page) {
    UiText::font_desc_t font;
    // font starts out as a default and passes through ApplyDialogTexts before the scaler gets it,
    // so the two steps cannot be swapped.
    UiText::ApplyDialogTexts(font, &page, "145");
    scaler = shell::DialogSupportService->make_font_scaler();
    scaler->attach(page, font, true, true);
}

}  // namespace

// ---- Environment

web_view_environment_t& WebViewEnvironment() {
    static web_view_environment_t environment;
    return environment;
}

// Returns before the environment exists. Until the timer fires the state reads creating, and the
// dialog is remembered as the one to tell.
void RequestWebViewEnvironment(platform::dialog_t& dialog) {
    web_view_environment_t& env = WebViewEnvironment();
    {
        std::lock_guard lock(env.lock);
        env.environment.reset();
        env.state = web_view_state_t::creating;
        env.waiting = &dialog;
    }
    (void)dialog.set_timer(environment_timer, info_page_step_ms, [](platform::dialog_t& d, std::uintptr_t id) {
        (void)d.kill_timer(id);
        // The timer is stopped before this call, so the creation runs once per request.
        std::shared_ptr<html::environment_t> made = html::create_environment();
        OnWebViewEnvironmentCreated(made != nullptr, std::move(made));
    });
}

void OnWebViewEnvironmentCreated(bool succeeded, std::shared_ptr<html::environment_t> environment) {
    web_view_environment_t& env = WebViewEnvironment();
    web_view_state_t previous;
    platform::dialog_t* waiting;
    {
        std::lock_guard lock(env.lock);
        // The former state and the waiting dialog are copied under the lock, because they are
        // needed after it is released. After ResetWebViewEnvironment the former state is none, so
        // a late result is stored but no dialog is told.
        previous = env.state;
        waiting = env.waiting;
        if (succeeded) {
            env.environment = std::move(environment);
            env.state = web_view_state_t::settled;
        } else if (env.state != web_view_state_t::settled) {
            // A failure settles the state as well, so the waiting dialog still builds its tabs,
            // then without an environment. A failure that comes after the state was settled keeps
            // the environment already there.
            env.environment.reset();
            env.state = web_view_state_t::settled;
        }
    }
    // Outside the lock: building the tabs reads the state again.
    if (previous == web_view_state_t::creating && waiting && !waiting->destroyed())
        waiting->send(startup_dialog::build_tabs_message);
}

void ResetWebViewEnvironment() {
    web_view_environment_t& env = WebViewEnvironment();
    std::lock_guard lock(env.lock);
    env.environment.reset();
    env.state = web_view_state_t::none;
    // Forgetting the dialog keeps a later result from being sent to it.
    env.waiting = nullptr;
}

// ---- Design size and zoom

std::optional<design_size_t> ReadInfoPageDesignSize(const std::u16string& path) {
    FileInfo info;
    if (LocateFile(path.c_str(), &info) == 0) return design_size_t{default_design_width, default_design_height};
    const file_data_t data = LoadFileData(path.c_str());
    // A folder of that name counts as missing.
    if (!data) return design_size_t{default_design_width, default_design_height};
    const std::optional<platform::image::info_t> picture = platform::image::read_info(data.data.get(), data.size);
    // A file that is there but is no readable picture yields no size, unlike a missing file.
    // FitWebViewZoom answers that with a zoom of 1.
    if (!picture || picture->width == 0 || picture->height == 0) return std::nullopt;
    return design_size_t{static_cast<std::int32_t>(picture->width), static_cast<std::int32_t>(picture->height)};
}

std::optional<design_size_t> GetInfoPageDesignSize() {
    // Worked out once per run: a picture or language changed later has no effect on the size.
    static const std::optional<design_size_t> size =
        ReadInfoPageDesignSize(ResolveLocalizedPathCopy(CreateFileName(DataFileNames, documents_row, u"back.jpg")));
    return size;
}

// Takes the smaller of the two ratios, so the whole design fits. An area of 1440 by 900 at a
// factor of 1.5 is 960 by 600; against 640 by 480 the ratios are 1.5 and 1.25, and the zoom is
// 1.25. A side whose DPI or design size is 0 is left out.
double FitWebViewZoom(std::int32_t width, std::int32_t height, double dpi_x, double dpi_y,
                      std::optional<design_size_t> design) {
    if (!design) return 1.0;
    std::optional<double> zoom;
    if (dpi_x != 0 && design->width != 0) zoom = width / dpi_x / design->width;
    if (dpi_y != 0 && design->height != 0) {
        const double vertical = height / dpi_y / design->height;
        zoom = zoom ? std::min(*zoom, vertical) : vertical;
    }
    if (!zoom) return 1.0;
    // 1.005 becomes 1, which avoids scaling by a hair. Values below 1 are not rounded, since the
    // design would then no longer fit.
    if (*zoom > 1.0 && *zoom < zoom_snap) return 1.0;
    return *zoom;
}

void FitWebView(web_view_controller_t& controller) {
    const auto area = controller.parent ? page_area(*controller.parent) : std::nullopt;
    if (!area) {
        // Without a parent or a measurable area the zoom alone is reset; the width, height and
        // view size stay as they were.
        controller.zoom = 1.0;
        return;
    }
    controller.width = area->first;
    controller.height = area->second;
    const double dpi = menus::GetDialogOwnerDpi(*controller.parent);
    controller.zoom = FitWebViewZoom(controller.width, controller.height, dpi, dpi, GetInfoPageDesignSize());
    // The view is laid out in unzoomed pixels: 1440 by 900 at a zoom of 1.25 gives it 1152 by 720.
    controller.view.set_size(static_cast<std::int32_t>(controller.width / controller.zoom),
                             static_cast<std::int32_t>(controller.height / controller.zoom));
}

// ---- Seams

browser_launcher_t& BrowserLauncher() { return *launcher_slot(); }

// A null launcher brings back the default one, so BrowserLauncher can always dereference the slot.
void SetBrowserLauncher(std::shared_ptr<browser_launcher_t> launcher) {
    launcher_slot() = launcher ? std::move(launcher) : std::make_shared<user_browser_t>();
}

// Null for a number outside the table; the caller then logs the bare number.
const char* WebErrorStatusText(int status) {
    if (status < 0 || status >= static_cast<int>(std::size(web_error_status_texts))) return nullptr;
    return web_error_status_texts[status];
}

// Reads a file address from the file layer and any other address over the network. ok is set just
// before a successful return, so each early return reports a failure.
page_text_t ReadPage(std::string_view url) {
    page_text_t page;
    static constexpr std::string_view file_scheme = "file:///";
    if (url.rfind(file_scheme, 0) == 0) {
        std::string path = shell::UrlDecode(url.substr(file_scheme.size(), url.find('?') - file_scheme.size()));
        // The scheme text includes the slash that starts the path, so it is put back here.
        if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
        const std::u16string wide = platform::text::utf8_to_utf16(path);
        const file_data_t data = LocateFile(wide.c_str()) != 0 ? LoadFileData(wide.c_str()) : file_data_t{};
        if (!data) return page;
        page.ok = true;
        page.html.assign(reinterpret_cast<const char*>(data.data.get()), data.size);
        return page;
    }
    // Nothing goes out without the player's yes.
    if (!NetworkAllowed()) {
        page.status = cannot_connect;
        return page;
    }
    HttpClient client(ServerSettings().transport);
    if (!client.OpenUrl(url)) {
        page.status = status_of(client.LastResult());
        return page;
    }
    // The first Read asks for the size and the second then fits exactly. An empty reply makes the
    // second call a size query as well, which succeeds with 0. A reply over the client's limit
    // fails there and is reported as an invalid response.
    std::size_t left = 0;
    (void)client.Read(nullptr, 0, &left, false);
    page.html.resize(left);
    std::size_t read = 0;
    if (!client.Read(page.html.data(), page.html.size(), &read, false)) {
        page.status = status_of(client.LastResult());
        return page;
    }
    page.html.resize(read);
    page.ok = true;
    return page;
}

// ---- WebViewHost

bool WebViewHost::OnAcceleratorKeyPressed(std::uint32_t virtual_key) {
    if (virtual_key != escape_key || !controller_.parent) return false;
    // Climbs to the outermost dialog, so that Escape closes the whole window and not just the page
    // inside it.
    platform::dialog_t* root = controller_.parent;
    while (root->parent()) root = root->parent();
    root->send(dm::close);
    return true;
}

bool WebViewHost::OnNewWindowRequested(std::string_view uri) {
    // The whole address has to match, in lower case. Other schemes are refused, and so is an
    // address with a line break in it, because "." does not match one.
    static const std::regex web_address("^https?:.*$");
    if (!std::regex_match(uri.begin(), uri.end(), web_address)) return false;
    return BrowserLauncher().open(uri);
}

// Keeps the address under its id until the navigation completes, so that a failure can be logged
// with it.
void WebViewHost::OnNavigationStarting(std::uint64_t id, std::string uri) { pending_[id] = std::move(uri); }

void WebViewHost::OnNavigationCompleted(std::uint64_t id, bool succeeded, int web_error_status) {
    std::optional<std::string> uri;
    if (const auto it = pending_.find(id); it != pending_.end()) {
        uri = std::move(it->second);
        // The entry goes on success and on failure alike; otherwise pending_ would grow with each
        // navigation.
        pending_.erase(it);
    }
    if (succeeded) {
        controller_.view.set_body_background(black);
        return;
    }
    DebugPrintf("[Infomation Navigate error]");
    controller_.view.set_body_background(white);
    if (uri) DebugPrintf("URL   : %s", uri->c_str());
    if (const char* text = WebErrorStatusText(web_error_status)) DebugPrintf("Status: %s", text);
    else DebugPrintf("Status: Unknown. (%d)", web_error_status);
    LogWriteBlankLine();
}

// Runs the whole navigation before it returns, a network read included. The address is stored even
// if the page fails to load, and later links are resolved against it.
void WebViewHost::Navigate(std::string_view url) {
    address_ = std::string(url);
    const std::uint64_t id = next_id_++;
    OnNavigationStarting(id, std::string(url));
    const page_text_t page = ReadPage(url);
    const bool shown = page.ok && controller_.view.load(page.html, url);
    // A page that was read but that the view could not load has no status of its own and counts as
    // unexpected. On success the status is ignored.
    OnNavigationCompleted(id, shown, page.ok ? unexpected : page.status);
    // Comes last because OnNavigationCompleted sets the background, which has to be in the
    // rendered picture, also after a failure.
    show_view(controller_);
}

// The result says whether a link was hit, not whether something opened: a link whose action is
// none still returns true.
bool WebViewHost::OnPageClicked(std::int32_t x, std::int32_t y) {
    const std::optional<html::link_t> link = controller_.view.link_at(x, y);
    if (!link) return false;
    // The page's own address is copied: a navigation replaces it.
    const std::string page = address_;
    const std::string target = ResolvePageLink(page, link->href);
    switch (PageLinkAction(page, target, link->target)) {
        // A request nobody handles opens nothing: the view has no windows
        // of its own.
        case page_link_action_t::new_window: (void)OnNewWindowRequested(target); break;
        case page_link_action_t::navigate: Navigate(target); break;
        case page_link_action_t::none: break;
    }
    return true;
}

// ---- Pages

std::intptr_t InfoViewPageProc(platform::dialog_t& page, std::uint32_t message, platform::wparam_t wparam,
                               platform::lparam_t lparam) {
    view_page_state_t& state = view_page();
    switch (message) {
        case dm::initdialog: {
            // Clears what an earlier page may have left, so that the new one does not begin with
            // an old controller or host.
            state = view_page_state_t{};
            attach_font(state.scaler, page);
            if (const auto* environment = reinterpret_cast<const std::shared_ptr<html::environment_t>*>(lparam))
                state.environment = *environment;
            // Without an environment no timer is set, so the page keeps its font but gets no view.
            if (state.environment)
                (void)page.set_timer(controller_timer, info_page_step_ms, [](platform::dialog_t& p, std::uintptr_t id) {
                    (void)p.kill_timer(id);
                    OnWebViewControllerCreated(p, view_page().environment);
                });
            return 1;
        }
        case startup_dialog::page_rescale_message:
            if (state.scaler) (void)state.scaler->on_dpi_changed(wparam, true, lparam != 0);
            // Before the controller timer has fired there is nothing to fit. Afterwards the new
            // size needs a new picture.
            if (state.controller) {
                FitWebView(*state.controller);
                show_view(*state.controller);
            }
            return 1;
        case dm::notify: {
            // A click inside the drawn page, in the page's pixels.
            const platform::click_notify_t* click = platform::click_notify(lparam);
            // Clicks from other controls, other notifications and clicks before the host exists
            // are left unhandled with 0.
            if (static_cast<std::int32_t>(wparam) != view_picture_control || !click ||
                click->header.code != platform::nm::click || !state.host)
                return 0;
            (void)state.host->OnPageClicked(click->point.x, click->point.y);
            return 1;
        }
        case dm::command:
            // Escape inside the page.
            if (platform::low_word(wparam) == platform::dlgid::cancel && state.host)
                return state.host->OnAcceleratorKeyPressed(escape_key) ? 1 : 0;
            return 0;
        case dm::destroy:
            // The host works on the controller, so it is released first. The scaler is detached
            // from the page before it is freed.
            state.host.reset();
            state.controller.reset();
            state.environment.reset();
            if (state.scaler) state.scaler->detach();
            state.scaler.reset();
            return 1;
        default:
            return 0;
    }
}

std::intptr_t InfoAddressPageProc(platform::dialog_t& page, std::uint32_t message, platform::wparam_t wparam,
                                  platform::lparam_t) {
    // Static because they must last from one message to the next: the address built at initdialog
    // is the one a later click opens.
    static std::unique_ptr<shell::dialog_font_scaler_t> scaler;
    static std::string address;
    switch (message) {
        case dm::initdialog: {
            attach_font(scaler, page);
            address = platform::text::utf16_to_utf8(BuildInfoPageUrl(false));
            (void)page.show_item(info_browser_host_control, false);
            // The button is added if the dialog does not already have one, with the address itself
            // as its label.
            if (!page.item(info_address_control))
                (void)page.add_control(info_address_control, platform::window_class::button,
                                       platform::ws::child | platform::ws::visible | platform::ws::tabstop |
                                           platform::bs::pushbutton,
                                       platform::text::utf8_to_utf16(address), {});
            return 1;
        }
        case dm::command:
            if (platform::low_word(wparam) != info_address_control) return 0;
            (void)BrowserLauncher().open(address);
            return 1;
        case startup_dialog::page_rescale_message:
            if (scaler) (void)scaler->on_dpi_changed(wparam, true, false);
            return 1;
        case dm::destroy:
            if (scaler) scaler->detach();
            scaler.reset();
            return 1;
        default:
            return 0;
    }
}

// Null until the controller timer has fired and again after the page is destroyed. The pointer
// must not be kept beyond that, as the page's state owns the object.
web_view_controller_t* CurrentWebViewController() { return view_page().controller.get(); }
WebViewHost* CurrentWebViewHost() { return view_page().host.get(); }

}  // namespace online
