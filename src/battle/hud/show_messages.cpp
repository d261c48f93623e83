#include "battle/hud/show_messages.h"

#include <exception>
#include <utility>

#include "olib/process_body.h"
#include "olib/unbuilt.h"

namespace orvik::UI {

namespace {
const unbuilt::piece_t show_messages_piece("orvik::UI::show_messages_t drawing");
}  // namespace

show_messages_t::show_messages_t(std::vector<message_line_t> lines, std::function<void(bool)> callback)
    : lines_(std::move(lines)), callback_(std::move(callback)) {
    show_messages_piece.reach();
}

show_messages_t::~show_messages_t() { close(); }

void show_messages_t::close() {
    if (closed_) return;
    closed_ = true;
    // Moved out: the callback runs once even when it closes the window again.
    const std::function<void(bool)> callback = std::move(callback_);
    if (!callback) return;
    try {
        callback(false);
    } catch (const std::exception& e) {
        process::log_exception(e.what());
    } catch (...) {
        process::log_exception(nullptr);
    }
}

}  // namespace orvik::UI
