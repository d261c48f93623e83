// The battle's one-line message bar: a black band across the top of the
// screen showing one posted line at a time. Lines posted for a fixed time
// (1.25 s each) come before lines held by a token, each list in posting
// order; a held line stays while its poster keeps the token and goes at the
// next step after the token dies (a line whose token died while it waited
// is never shown). The bar fades in over 0.25 s, stays up without a fade
// between lines, fades out 0.3 s once nothing is left and then ends; a post
// while it fades out turns the fade around from the present alpha. One bar
// lives per process, made again on the first post after it ended.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <vector>

#include "olib/has_children.h"
#include "olib/shared_string.h"
#include "olib/update_v2.h"
#include "ui/widget/font_text.h"
#include "ui/widget/solid_box.h"

namespace orvik::UI {

inline constexpr std::int32_t message_bar_order = 0x7FFE8067;
// Seconds a timed line shows.
inline constexpr double timed_message_seconds = 1.25;

class show_message_t : public suicider::node_t, public advancer::node_t {
public:
    struct line_t {
        shared_wstring_t text;
        // Called once when the line reaches the front of its list, shown or not.
        std::function<void()> on_show;
        // Held lines only: the poster's token.
        std::weak_ptr<void> handle;
        // timed_message_seconds for a timed line, 0 for a held one.
        double time_left = 0.0;
    };

    // Made by pre_shared::make_shared<show_message_t>(): the band in the
    // current draw container, fading in; joins the current advancer and
    // suicider containers.
    explicit show_message_t(const std::shared_ptr<show_message_t>& self);

    // In running steps: ends the current line when its time is up or its
    // token died, takes the next one, then fades.
    void advance(const inputter::state_t& state) override;

    std::list<line_t> timed_lines;
    std::list<line_t> held_lines;
    // The list whose front record is shown, or null.
    std::list<line_t>* current_list = nullptr;
    // 0 steady; in (0, 1) fading in with that alpha; negative fading out
    // with its absolute value as alpha. It starts at the smallest positive
    // double, so a new bar fades in.
    double fade = std::numeric_limits<double>::min();
    std::shared_ptr<draw::has_children_t> root;
    std::shared_ptr<widget::solid_box_t> bar;
    std::shared_ptr<widget::font_text_t> text;

private:
    // Takes the first showable record of the lists as the current line,
    // running each front record's on_show once; false when none is left.
    bool take_next_line();
    // The fade step; false when the bar ended (nothing may follow).
    bool step_fade(double dt);
};

// Queues a line on the live bar (making one when none lives or it left its
// container). Timed: shown timed_message_seconds, the handle is empty.
// Held: shown while the returned token lives. A post with neither text nor
// on_show queues nothing and returns empty; a post with only on_show runs
// it when it comes up and shows nothing.
std::shared_ptr<void> post_message(bool timed, const shared_wstring_t& text, std::function<void()> on_show = {});
// A timed line, its handle dropped.
void post_message_timed(const shared_wstring_t& text);
// Posts the text as a held line; its token replaces the one in the holder
// (the line the old token kept ends when that token dies). An empty text
// posts nothing and leaves the holder empty.
void post_message_keep(std::shared_ptr<void>& holder, const shared_wstring_t& text);
// Posts the text as a held line; its token is appended to the handles.
void post_message_append(std::vector<std::shared_ptr<const void>>& handles, const shared_wstring_t& text);

// The live bar, or null.
std::shared_ptr<show_message_t> current_message_bar();

// The texts the live bar shows or still may show, oldest first, timed lines
// before held ones: the records with time left or a live token.
std::vector<shared_wstring_t> posted_message_lines();

// Ends the live bar with its lines at once; for tests.
void forget_posted_messages();

}  // namespace orvik::UI
