/*
 * Queues pages of text lines and builds the widgets of one page at a time. show_messages puts a
 * page in the window's queue, and show_next_page takes the first live one, measures its lines,
 * sizes a centred frame and hangs the texts in it. Window and pages refer to each other weakly, so
 * the caller's handle decides how long a page lives. Letting that handle go runs the page's
 * destructor, which asks the window for the next page.
 */
#include "battle/hud/show_messages.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "graphics/shared_font.h"
#include "olib/pre_shared.h"
#include "olib/process_body.h"
#include "olib/shell_services.h"
#include "ui/menu/menu_frame.h"
#include "ui/screens/offset_matrix.h"
#include "ui/widget/font_text.h"
#include "ui/widget/text_width.h"

namespace orvik::UI {

namespace {

constexpr float design_width = 1280.0f;
constexpr float design_height = 720.0f;
constexpr float row_height = 24.0f;
constexpr float font_pixels = 20.0f;
constexpr double emphasis_factor = 1.2;
constexpr std::int32_t measure_font_kind = 2;
constexpr std::int32_t measure_font_style = 0;
constexpr std::uint32_t line_colour = 0xFFFFFFFFu;
constexpr std::int32_t line_edge_kind = 2;
constexpr std::uint32_t line_edge_colour = 0x60000000u;
// A line that begins with this is centred, without it.
constexpr char16_t centre_mark = u'+';

// Weak, so this reference does not keep the window alive; lock() gives null once it is gone.
std::weak_ptr<show_messages_t>& live_window() {
    static std::weak_ptr<show_messages_t> window;
    return window;
}

// A callback's exception is logged and goes no further: a page may end
// inside a destructor.
void run_on_done(std::function<void(bool)>& on_done, bool skipped) noexcept {
    if (!on_done) return;
    // The callback leaves on_done before it runs, so a second call for the same page, even from
    // inside the callback, finds nothing to do. A moved-from std::function has no specified
    // content, hence the explicit null.
    const std::function<void(bool)> callback = std::move(on_done);
    on_done = nullptr;
    try {
        callback(skipped);
    } catch (const std::exception& e) {
        process::log_exception(e.what());
    } catch (...) {
        process::log_exception(nullptr);
    }
}

}  // namespace

page_size_t message_page_size(const std::vector<std::pair<float, bool>>& measures, double scale) {
    // Worked at scale 1: a plain line of measure 20 gives m = 10.25 and width 9.75 × 20 + 1 = 196;
    // emphasised, it gives m = 12.25 and width 236. Three lines give height 1.7 × 24 + 21 = 61.8.
    double m = 1.0;
    for (const auto& [w, emphasised] : measures)
        m = std::max(m, (emphasised ? emphasis_factor : 1.0) * w * 0.5 + 0.25);
    page_size_t size;
    size.width = static_cast<float>(std::max(m - 0.5, 1.0) * font_pixels + 1.0);
    if (!measures.empty()) {
        const double k = std::clamp(1.3 + (scale - 1.0) * 0.4, 1.3, 1.5);
        size.height = static_cast<float>((static_cast<double>(measures.size()) - k) * row_height + font_pixels + 1.0);
    }
    return size;
}

show_messages_t::page_t::page_t(std::weak_ptr<show_messages_t> owner_window, std::vector<message_line_t> page_lines,
                                std::function<void(bool)> done)
    : owner(std::move(owner_window)), lines(std::move(page_lines)), on_done(std::move(done)) {}

show_messages_t::page_t::~page_t() {
    // By now the weak references to this page have expired, so the window sees no current page and
    // can move on. For a page that was shown, on_done is already empty and the call below does
    // nothing.
    if (const std::shared_ptr<show_messages_t> window = owner.lock()) window->show_next_page();
    run_on_done(on_done, true);
    widgets.clear();
}

show_messages_t::show_messages_t(const std::shared_ptr<show_messages_t>& self)
    : UpdateV2::node_t(self), suicider::node_t(self) {
    (void)UpdateV2::attach_to_suicider(*this);
}

void show_messages_t::show_next_page() {
    if (!current_page.expired()) return;
    std::shared_ptr<page_t> page;
    // The queue holds weak references, so pages let go while waiting lock to null and are dropped
    // here.
    while (!pages.empty() && !page) {
        page = pages.front().lock();
        pages.pop_front();
    }
    if (!page) return;
    // This also empties on_done, which is how the destructor knows that the page was shown.
    run_on_done(page->on_done, false);

    const double scale = DisplayScale;
    const graphics::shared_font_t font = graphics::AcquireSharedFont(
        static_cast<std::int32_t>(message_page_font_size), measure_font_kind, measure_font_style,
        graphics::InterfaceGlyphTextureSize(scale));
    std::vector<std::pair<float, bool>> measures;
    measures.reserve(page->lines.size());
    for (const message_line_t& line : page->lines)
        measures.emplace_back(widget::measure_text_auto(font.get(), line.text), line.flag != 0);
    const page_size_t size = message_page_size(measures, scale);

    const float left = std::floor((design_width - size.width) / 2.0f);
    const float top = std::floor((design_height - size.height) / 2.0f);
    const widget::rect_t rect{left, top, std::floor(left + size.width), std::floor(top + size.height)};
    auto frame = pre_shared::make_shared<widget::Menu::frame_box_t>(rect, 1.0);
    (void)UpdateV2::attach_to_draw(*frame);
    // The frame draws its children where they stand: the lines hang under a
    // node at its corner.
    auto cells = pre_shared::make_shared<draw::has_children_t>(0);
    cells->set_transform(make_offset_matrix(rect.left, rect.top));
    (void)frame->add_child(cells);
    page->widgets.push_back(frame);
    page->widgets.push_back(cells);

    // The first line sits at y = 15 at scale 1 and at 13 from scale 1.5 up; the following lines
    // step by 24.
    const float first_y = font_pixels * static_cast<float>(std::clamp(0.75 - (scale - 1.0) * 0.2, 0.65, 0.75));
    float y = first_y;
    for (const message_line_t& line : page->lines) {
        const std::u16string_view all = line.text.view();
        // The empty test must come first, since front() on an empty view is undefined.
        const bool centred = !all.empty() && all.front() == centre_mark;
        const widget::vector2_t at{centred ? size.width / 2.0f : 0.0f, y};
        auto text = pre_shared::make_shared<widget::font_text_t>(message_page_font_size, at, line_colour, 1.0);
        text->set_align(centred ? 0 : -1, 1);
        text->set_text(centred ? all.substr(1) : all);
        text->weight = line.flag != 0;
        text->edge_kind = line_edge_kind;
        text->edge_color = line_edge_colour;
        (void)cells->add_child(text);
        page->widgets.push_back(text);
        y += row_height;
    }
    current_page = page;
}

std::shared_ptr<show_messages_t::page_t> show_messages(std::vector<message_line_t> lines,
                                                       std::function<void(bool)> on_done) {
    std::shared_ptr<show_messages_t> window = live_window().lock();
    // A window that has left its container is replaced even if someone still holds it.
    if (!window || !window->container()) {
        window = pre_shared::make_shared<show_messages_t>();
        live_window() = window;
    }
    auto page = std::make_shared<show_messages_t::page_t>(window, std::move(lines), std::move(on_done));
    // Only waiting pages count here: a page on screen has left the queue, and show_next_page
    // itself refuses to replace it while it lives.
    const bool first = window->pages.empty();
    window->pages.push_back(page);
    if (first) window->show_next_page();
    return page;
}

std::shared_ptr<show_messages_t> current_message_window() { return live_window().lock(); }

}  // namespace orvik::UI
