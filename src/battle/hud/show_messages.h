// The battle's message window: a framed page of lines in the middle of the
// screen. Pages queue up; one is on screen at a time, for as long as its
// handle is held, then the next live page comes up. A page's callback runs
// once: with false when the page comes on screen, or with true when the
// page is let go before it was ever shown. One window lives per process
// (in the current suicider container), made again on the first page after
// it left. Main thread only.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "battle/flow/event_payloads.h"
#include "olib/update_v2.h"

namespace orvik::UI {

// The font size the lines are measured and drawn with.
inline constexpr std::uint32_t message_page_font_size = 20;

class show_messages_t : public suicider::node_t {
public:
    class page_t : public noncopyable {
    public:
        page_t(std::weak_ptr<show_messages_t> owner, std::vector<message_line_t> lines,
               std::function<void(bool)> on_done);
        // Brings the owner's next page (when the owner lives), then runs
        // on_done(true) when the page was never shown; the widgets go last.
        ~page_t();

        std::weak_ptr<show_messages_t> owner;
        std::vector<message_line_t> lines;
        std::function<void(bool)> on_done;
        // The frame and the line texts while the page is on screen.
        std::vector<std::shared_ptr<void>> widgets;
    };

    // Made by pre_shared::make_shared<show_messages_t>(); joins the current
    // suicider container.
    explicit show_messages_t(const std::shared_ptr<show_messages_t>& self);

    // Nothing while the current page lives; otherwise drops the expired
    // pages at the front and shows the first live one: its on_done(false),
    // then the frame and the lines laid out by the toolkit's measure.
    void show_next_page();

    std::deque<std::weak_ptr<page_t>> pages;
    std::weak_ptr<page_t> current_page;
};

// The page's frame size for lines of the given measures (the toolkit's
// measure of each text at font size 20) at the display scale: width
// max(m - 0.5, 1) × 20 + 1 with m the greatest e × w × 0.5 + 0.25 (e 1.2 for
// an emphasised line, else 1), at least 1; height 0 without lines, else
// (n - k) × 24 + 20 + 1 with k = 1.3 + (scale - 1) × 0.4 within [1.3, 1.5].
struct page_size_t {
    float width = 0.0f;
    float height = 0.0f;
};
page_size_t message_page_size(const std::vector<std::pair<float, bool>>& measures, double scale);

// Queues a page of the lines; the returned handle keeps it. With no page
// waiting before, it is shown at once.
std::shared_ptr<show_messages_t::page_t> show_messages(std::vector<message_line_t> lines,
                                                       std::function<void(bool)> on_done);

// The live window, or null.
std::shared_ptr<show_messages_t> current_message_window();

}  // namespace orvik::UI
