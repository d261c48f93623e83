#include "app/startup_window.h"

#include <algorithm>
#include <optional>

#include "app/dialog_presenter.h"
#include "app/modal_dialog.h"
#include "files/product_identity.h"
#include "olib/log_stream.h"

namespace shell {

namespace win = platform::window;

namespace {

// Room around the presenter's box, so that its frame never touches the
// window's edge.
constexpr int window_margin = 8;

// Removes the presenters the window installed, however the dialog ends.
struct installed_presenters_t {
    bool installed = false;
    ~installed_presenters_t() {
        if (installed) RemoveDialogPresenter();
    }
};

}  // namespace

win::point_t StartupWindowSize(const platform::dialog_t& dialog, float dpi_scale, win::point_t bounds) {
    win::point_t size = default_startup_window_size;
    if (const std::optional<pixel_size_t> box = DialogBoxSize(dialog, dpi_scale)) {
        size.x = box->width + 2 * window_margin;
        size.y = box->height + 2 * window_margin;
    }
    if (bounds.x > 0) size.x = std::min(size.x, bounds.x);
    if (bounds.y > 0) size.y = std::min(size.y, bounds.y);
    size.x = std::max(size.x, 1);
    size.y = std::max(size.y, 1);
    return size;
}

std::unique_ptr<startup_window_t> startup_window_t::open(std::string& error) {
    win::create_params_t params;
    params.class_name = startup_window_class;
    params.title = UiText::product_info();
    params.style = win::style::caption | win::style::sysmenu;
    params.rect = {0, 0, default_startup_window_size.x, default_startup_window_size.y};
    // Closing it destroys it, which makes the presenter cancel the dialog.
    params.procedure = [](win::window_t& w, std::uint32_t m, win::wparam_t wp, win::lparam_t lp) {
        return win::def_window_proc(w, m, wp, lp);
    };
    std::unique_ptr<win::window_t> window = win::window_t::create(params, error);
    if (!window) return nullptr;
    std::unique_ptr<startup_window_t> made(new startup_window_t());
    made->window_ = std::move(window);
    return made;
}

startup_window_t::~startup_window_t() {
    if (window_) window_->destroy();
    // Its messages are dropped with it; the overlay goes with the object.
    window_.reset();
}

void startup_window_t::fit(const platform::dialog_t& dialog) {
    const win::rect_t screen = win::primary_screen_rect();
    win::point_t size =
        StartupWindowSize(dialog, WindowDpiScale(window_.get()), win::point_t{screen.width(), screen.height()});
    if (window_->is_visible()) {
        // A dialog opened from the one shown: both stay in the window, and
        // the outer one keeps its caption.
        const win::rect_t now = window_->client_rect();
        size.x = std::max(size.x, now.width());
        size.y = std::max(size.y, now.height());
    } else if (!dialog.text().empty()) {
        window_->set_title(dialog.text());
    }
    place(size);
    window_->show(win::sw::shownormal);
    window_->set_foreground();
}

void startup_window_t::place(win::point_t size) {
    const win::rect_t screen = win::primary_screen_rect();
    const int x = screen.left + (screen.width() - size.x) / 2;
    const int y = screen.top + (screen.height() - size.y) / 2;
    window_->set_pos(win::z_order_t::top, x, y, size.x, size.y, 0);
}

std::intptr_t startup_window_t::run(std::int32_t resource, std::intptr_t argument, startup_answer_t how) {
    installed_presenters_t presenters;
    if (how == startup_answer_t::person && !HasDialogPresenter() && !HasMessageBoxPresenter()) {
        presenters.installed = InstallDialogPresenter(*window_);
        if (presenters.installed) {
            // The same drawing as over the main window, in a window made to
            // the dialog's measure.
            SetDialogPresenter([this](const dialog_request_t& request) {
                const bool nested = window_->is_visible();
                const win::rect_t before = window_->client_rect();
                if (request.dialog) fit(*request.dialog);
                const std::intptr_t result = PresentDialog(request);
                // The outer dialog gets its own measure back.
                if (nested && !window_->destroyed()) place(win::point_t{before.width(), before.height()});
                return result;
            });
        } else {
            DebugPrintf("%s(%d): %s", "RunStartupDialog", resource,
                        "nobody can answer here, the dialog is answered without a user");
        }
    }
    const std::intptr_t result = RunModalDialog(resource, window_.get(), argument);
    if (!window_->destroyed()) window_->show(win::sw::hide);
    return result;
}

std::intptr_t RunStartupDialog(std::int32_t resource, std::intptr_t argument, startup_answer_t how) {
    std::string error;
    const std::unique_ptr<startup_window_t> window = startup_window_t::open(error);
    if (!window) {
        DebugPrintf("%s(%d): %s: %s", "RunStartupDialog", resource, "no window of its own", error.c_str());
        return RunModalDialog(resource, nullptr, argument);
    }
    return window->run(resource, argument, how);
}

}  // namespace shell
