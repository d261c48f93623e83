/*
 * Runs the message bar from two queues on one shared bar object. Posting finds the bar through a
 * weak pointer, or makes one, and appends a line; the bar's advance does the rest in running
 * steps. It ages the front line, drops it once dead, takes the next one and moves the fade, whose
 * sign tells fading in from fading out. When a fade-out completes, the bar leaves the advancer and
 * ends itself.
 */
#include "battle/hud/battle_messages.h"

#include <utility>

#include "olib/advancer_detach.h"
#include "olib/pre_shared.h"
#include "ui/screens/offset_matrix.h"

namespace orvik::UI {

namespace {

// With this offset and bar_rect the band covers x 0 to 1280 and y 54 to 90.
constexpr float bar_x = 640.0f;
constexpr float bar_y = 72.0f;
constexpr widget::rect_t bar_rect{-640.0f, -18.0f, 640.0f, 18.0f};
constexpr std::uint32_t bar_colour = 0xFF000000u;
constexpr double bar_opacity = 0.75;
constexpr std::uint32_t message_text_size = 20;
constexpr std::uint32_t text_colour = 0xFFFFFFFFu;
// A fade-in takes 1/4 s, a fade-out 0.3 s.
constexpr double fade_in_rate = 4.0;
// A duration, while fade_in_rate is a speed: a step of 0.03 s moves the fade-in by 0.12 and the
// fade-out by 0.1.
constexpr double fade_out_seconds = 0.3;
// A steady bar that takes a new line is marked as just shown, so that the
// next fade step sets its alpha to 1 once.
constexpr double shown_fade = 0.9999999999999998;

std::weak_ptr<show_message_t>& live_bar() {
    static std::weak_ptr<show_message_t> bar;
    return bar;
}

bool line_alive(const show_message_t::line_t& line) { return line.time_left > 0.0 || !line.handle.expired(); }

}  // namespace

show_message_t::show_message_t(const std::shared_ptr<show_message_t>& self)
    : UpdateV2::node_t(self),
      suicider::node_t(self),
      advancer::node_t(self),
      root(draw::make_has_children(message_bar_order)) {
    root->set_transform(make_offset_matrix(bar_x, bar_y));
    root->set_opacity(fade);
    bar = pre_shared::make_shared<widget::solid_box_t>(bar_rect, bar_colour, bar_opacity);
    text = pre_shared::make_shared<widget::font_text_t>(message_text_size, widget::vector2_t{0.0f, 0.0f}, text_colour, 1.0);
    text->set_align(0, 0);
    root->add_child(bar);
    root->add_child(text);
    (void)UpdateV2::attach_to_advancer(*this);
    (void)UpdateV2::attach_to_suicider(*this);
}

// The taken record stays at the front of its list until advance pops it. Timed lines are searched
// first at each take, but a held line already up is not interrupted by a new timed one.
bool show_message_t::take_next_line() {
    for (std::list<line_t>* list : {&timed_lines, &held_lines}) {
        while (!list->empty()) {
            line_t& line = list->front();
            if (line.on_show) {
                // Moved out first: it runs once, and a post from inside it
                // only appends, so the record stays where it is.
                const std::function<void()> on_show = std::move(line.on_show);
                line.on_show = nullptr;
                on_show();
            }
            // Tested after on_show has run, so a callback that releases the line's own token keeps
            // it from being shown.
            if (!line.text.empty() && line_alive(line)) {
                current_list = list;
                text->set_text(line.text.view());
                return true;
            }
            list->pop_front();
        }
    }
    return false;
}

// Positive values climb to 1 and then become 0, the steady state; negative ones climb to 0 and end
// the bar. With steps of 0.1 s a new bar goes to about 0.4, 0.8, then past 1 and is steady.
bool show_message_t::step_fade(double dt) {
    if (fade > 0.0) {
        fade += fade_in_rate * dt;
        if (fade >= 1.0) {
            fade = 0.0;
            root->set_opacity(1.0);
        } else {
            root->set_opacity(fade);
        }
    } else if (fade < 0.0) {
        fade += dt / fade_out_seconds;
        if (fade >= 0.0) {
            root->set_opacity(0.0);
            advancer::detach_node(*this);
            (void)suicide();  // may end this bar: nothing after it
            return false;
        }
        root->set_opacity(-fade);
    }
    return true;
}

void show_message_t::advance(const inputter::state_t& state) {
    if (!state.running) return;
    const double dt = state.elapsed;
    if (current_list) {
        line_t& line = current_list->front();
        // A held line stays at 0 and lives by its token. The step that takes a timed line is not
        // counted: with steps of 0.5 s, 1.25 falls to 0.75, 0.25 and -0.25, and the line ends on
        // the third step after it.
        if (line.time_left > 0.0) line.time_left -= dt;
        if (line_alive(line)) {
            (void)step_fade(dt);
            return;
        }
        current_list->pop_front();
        current_list = nullptr;
    }
    if (take_next_line()) {
        if (fade < 0.0)
            fade = -fade;
        else if (fade == 0.0)
            fade = shown_fade;
    } else {
        // A fade-in still under way turns around at its present alpha, 0.4 becoming -0.4. A steady
        // bar starts from -1, and one already fading out keeps its value and goes on.
        if (fade > 0.0)
            fade = -fade;
        else if (fade == 0.0)
            fade = -1.0;
    }
    (void)step_fade(dt);
}

std::shared_ptr<void> post_message(bool timed, const shared_wstring_t& text, std::function<void()> on_show) {
    std::shared_ptr<show_message_t> bar = live_bar().lock();
    if (!bar || !bar->container()) {
        bar = pre_shared::make_shared<show_message_t>();
        live_bar() = bar;
    }
    if (text.empty() && !on_show) return nullptr;
    show_message_t::line_t line{text, std::move(on_show), {}, 0.0};
    if (timed) {
        line.time_left = timed_message_seconds;
        bar->timed_lines.push_back(std::move(line));
        return nullptr;
    }
    std::shared_ptr<void> token = std::make_shared<std::int32_t>(0);
    // The line refers to the token weakly; a shared copy here would keep the line alive for ever.
    line.handle = token;
    bar->held_lines.push_back(std::move(line));
    return token;
}

void post_message_timed(const shared_wstring_t& text) { (void)post_message(true, text); }

void post_message_keep(std::shared_ptr<void>& holder, const shared_wstring_t& text) {
    // The new line is queued before the old token is released, so the bar finds it in the step
    // that ends the old line and need not fade out in between.
    holder = post_message(false, text);
}

void post_message_append(std::vector<std::shared_ptr<const void>>& handles, const shared_wstring_t& text) {
    // An empty text appends a null handle, so the vector grows by one in either case.
    handles.push_back(post_message(false, text));
}

std::shared_ptr<show_message_t> current_message_bar() { return live_bar().lock(); }

std::vector<shared_wstring_t> posted_message_lines() {
    std::vector<shared_wstring_t> texts;
    const std::shared_ptr<show_message_t> bar = live_bar().lock();
    if (!bar) return texts;
    for (const std::list<show_message_t::line_t>* list : {&bar->timed_lines, &bar->held_lines})
        for (const show_message_t::line_t& line : *list)
            if (!line.text.empty() && line_alive(line)) texts.push_back(line.text);
    return texts;
}

void forget_posted_messages() {
    if (const std::shared_ptr<show_message_t> bar = live_bar().lock()) {
        advancer::detach_node(*bar);
        bar->timed_lines.clear();
        bar->held_lines.clear();
        // Cleared together with the lists, since advance would otherwise read the front of an
        // empty one. Callbacks still waiting in the lists are dropped without being run.
        bar->current_list = nullptr;
        (void)bar->suicide();
    }
    live_bar().reset();
}

}  // namespace orvik::UI
