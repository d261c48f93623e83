#include "app/startup_window.h"

#include <algorithm>
#include <cmath>

#include "app/dialog_presenter.h"
#include "app/modal_dialog.h"
#include "files/product_identity.h"
#include "olib/log_stream.h"

namespace shell {

namespace win = platform::window;

namespace {

constexpr float pixels_per_inch = 96.0f;
// What the presenter draws around a dialog's client area: its padding on
// each side, and a caption as tall as a line of the font and its padding.
constexpr int presenter_padding = 8, caption_padding = 6;
// Room around the presenter's box, so that its frame never touches the
// window's edge.
constexpr int window_margin = 8;

float dpi_scale_of(const win::window_t& window) { return static_cast<float>(window.dpi()) / pixels_per_inch; }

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
    const platform::dialog_rect_t& rect = dialog.rect();
    if (rect.cx != 0 || rect.cy != 0) {
        const win::rect_t px = DialogUnitsToPixels(rect, DialogFontBaseUnits(dialog.font(), dpi_scale));
        const bool caption = (dialog.style() & platform::ws::caption) == platform::ws::caption;
        const int caption_height =
            caption ? static_cast<int>(std::lround(DialogFontPixels(dialog.font(), dpi_scale))) + caption_padding : 0;
        size.x = px.width() + 2 * (presenter_padding + window_margin);
        size.y = px.height() + caption_height + 2 * (presenter_padding + window_margin);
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
    const win::point_t size =
        StartupWindowSize(dialog, dpi_scale_of(*window_), win::point_t{screen.width(), screen.height()});
    const int x = screen.left + (screen.width() - size.x) / 2;
    const int y = screen.top + (screen.height() - size.y) / 2;
    if (!dialog.text().empty()) window_->set_title(dialog.text());
    window_->set_pos(win::z_order_t::top, x, y, size.x, size.y, 0);
    window_->show(win::sw::shownormal);
    window_->set_foreground();
}

std::intptr_t startup_window_t::run(std::int32_t resource, std::intptr_t argument, startup_answer_t how) {
    installed_presenters_t presenters;
    if (how == startup_answer_t::person && !HasDialogPresenter() && !HasMessageBoxPresenter()) {
        presenters.installed = InstallDialogPresenter(*window_);
        if (presenters.installed) {
            // The same drawing as over the main window, in a window made to
            // the dialog's measure.
            SetDialogPresenter([this](const dialog_request_t& request) {
                if (request.dialog) fit(*request.dialog);
                return PresentDialog(request);
            });
        } else {
            DebugPrintf("%s(%d): %s", "RunStartupDialog", resource, "nobody can answer here, the dialog is answered without a user");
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
