// The information page of the start-up dialog's information tab.
//
// Linux has no browser control to embed: page 236 holds an HTML view of our
// own (platform::html_view), laid out with our fonts, running no scripts,
// reading its page through the file layer (the local "index.html") or
// through the HTTP client (the information server). Its set-up, the shared
// view environment, settles asynchronously, as a browser's would; until it
// has, or when it failed, the tab shows page 145 instead: the address, which
// a click opens in the user's own browser.
//
// Main thread, except the environment state, which has a lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/dialog_model.h"
#include "platform/html_view.h"

namespace online {

inline constexpr std::int32_t info_view_page_resource = 236, info_address_page_resource = 145;
// Page 145's button: the address, a click on it opens the user's browser.
// It takes the place of the page's browser host (1297), which has no
// browser here and is hidden.
inline constexpr std::int32_t info_address_control = 2362, info_browser_host_control = 1297;
// The delay of the asynchronous steps (the environment, the page's view).
inline constexpr std::uint32_t info_page_step_ms = 10;

// ---- The view environment (states 0 none, 1 being made, 2 settled).
enum class web_view_state_t : int { none = 0, creating = 1, settled = 2 };
struct web_view_environment_t {
    std::mutex lock;
    web_view_state_t state = web_view_state_t::none;
    platform::dialog_t* waiting = nullptr;  // the dialog told once it settles
    std::shared_ptr<platform::html_view::environment_t> environment;  // when making it succeeded
};
web_view_environment_t& WebViewEnvironment();
// Starts making the environment for the dialog: the state becomes 1, the
// dialog waits, and a moment later (a timer of the dialog) the environment
// is made and OnWebViewEnvironmentCreated runs.
void RequestWebViewEnvironment(platform::dialog_t& dialog);
// Under the lock: success keeps the environment, a failure drops it
// (unless it settled already); the state becomes 2, and when it was 1 the
// waiting dialog gets message 1051 (the tabs are built then).
void OnWebViewEnvironmentCreated(bool succeeded, std::shared_ptr<platform::html_view::environment_t> environment);
// Back to state 0 without an environment (the start-up dialog's end).
void ResetWebViewEnvironment();

// ---- The page's design size: the picture "back.jpg" of the documents
// folder; 640 x 480 when it does not exist; none when it cannot be read as
// a picture or has no size. Read once per process.
struct design_size_t {
    std::int32_t width = 0, height = 0;
};
std::optional<design_size_t> GetInfoPageDesignSize();
// The same for a file's path, read anew (for tests).
std::optional<design_size_t> ReadInfoPageDesignSize(const std::u16string& path);

// The zoom that fits the design into an area of width x height pixels on a
// display of the given DPI factors: the smaller of width / dpi_x / design
// width and height / dpi_y / design height (each left out when its factor
// or design dimension is 0), 1 when neither counts or without a design; a
// value above 1 and below 1.01 is 1.
double FitWebViewZoom(std::int32_t width, std::int32_t height, double dpi_x, double dpi_y,
                      std::optional<design_size_t> design);

// ---- Seams.
// The user's own browser (platform::window::open_url): the address as an
// argument, never through a shell.
class browser_launcher_t {
public:
    virtual ~browser_launcher_t() = default;
    virtual bool open(std::string_view url) = 0;
};
browser_launcher_t& BrowserLauncher();
// Replaces the launcher (null: the user's browser again); for tests.
void SetBrowserLauncher(std::shared_ptr<browser_launcher_t> launcher);

// A page read for the view: file URLs through the file layer, http and
// https through the HTTP client. On failure, the web error status (the
// numbers of the status table).
struct page_text_t {
    bool ok = false;
    std::string html;
    int status = 0;
};
page_text_t ReadPage(std::string_view url);
// "Unknown." … "Valid proxy authentication required." for 0 to 18.
const char* WebErrorStatusText(int status);

// ---- The page's view and its host.
// The controller: the view over the page's area, with its bounds and zoom.
struct web_view_controller_t {
    platform::dialog_t* parent = nullptr;  // page 236
    platform::html_view::view_t view;
    std::int32_t width = 0, height = 0;  // the bounds, in pixels
    double zoom = 1.0;
    explicit web_view_controller_t(std::shared_ptr<platform::html_view::environment_t> environment)
        : view(std::move(environment)) {}
};

// Escape closes the start-up dialog; a new-window link to an http or https
// address opens in the user's browser; each finished navigation colours
// the body: black after success, white after a failure, which the log
// tells with its address and status.
class WebViewHost {
public:
    explicit WebViewHost(web_view_controller_t& controller) : controller_(controller) {}
    // Escape (key 27): WM_CLOSE to the page's root dialog; true when handled.
    bool OnAcceleratorKeyPressed(std::uint32_t virtual_key);
    // True when the address matched "^https?:.*$" and the browser opened it.
    bool OnNewWindowRequested(std::string_view uri);
    void OnNavigationStarting(std::uint64_t id, std::string uri);
    void OnNavigationCompleted(std::uint64_t id, bool succeeded, int web_error_status);
    // Starts, reads, shows and completes one navigation.
    void Navigate(std::string_view url);
    std::size_t pending() const { return pending_.size(); }
    // The address of the last navigation; empty before the first.
    const std::string& address() const { return address_; }
    // A click on the drawn page at a point of its pixels: a link there asks
    // for a new window (OnNewWindowRequested) or is followed (Navigate), as
    // PageLinkAction says. True when a link was under the point.
    bool OnPageClicked(std::int32_t x, std::int32_t y);

private:
    web_view_controller_t& controller_;
    std::unordered_map<std::uint64_t, std::string> pending_;
    std::string address_;
    std::uint64_t next_id_ = 1;
};

// The page's bounds and zoom from its parent's area and display.
void FitWebView(web_view_controller_t& controller);

// The page procedures: 236 with the environment (a std::shared_ptr of it,
// by address, as its argument); 145 with the address of the page.
std::intptr_t InfoViewPageProc(platform::dialog_t& page, std::uint32_t message, platform::wparam_t wparam,
                               platform::lparam_t lparam);
std::intptr_t InfoAddressPageProc(platform::dialog_t& page, std::uint32_t message, platform::wparam_t wparam,
                                  platform::lparam_t lparam);
// The open page 236's controller and host; null without one.
web_view_controller_t* CurrentWebViewController();
WebViewHost* CurrentWebViewHost();

}  // namespace online
