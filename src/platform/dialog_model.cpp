/*
 * Models dialogs without drawing them: controls with their state, a dialog that owns them with its
 * timers and child pages, and functions that act as a person's input would. build_dialog makes a
 * dialog from a template, and its procedure then receives messages through dialog_t::send. The
 * dialog_input functions check that a control can be reached, change its state and then send the
 * matching message, so the procedure reads the new state. Setters called by the program change
 * state without sending a message. The order of the controls matters, since it defines radio
 * groups and which default button Enter finds.
 */
#include "platform/dialog_model.h"

#include <algorithm>
#include <limits>

namespace platform {

namespace {

// Folds A to Z and nothing else, so the result does not depend on the locale; accented letters
// must match exactly.
char16_t fold_ascii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool equal_ignoring_ascii_case(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
    return true;
}

// Timers faster than this run at this period, as on the game's platform.
constexpr std::uint32_t minimum_timer_period_ms = 10;
constexpr std::uintptr_t first_own_timer_id = 0x7FFF;

// The cast gives nullptr for a control of another kind as well as for a null control, so callers
// need one check for both.
template <class T>
T* control_as(control_t* control) {
    return dynamic_cast<T*>(control);
}

}  // namespace

bool same_class_name(std::u16string_view a, std::u16string_view b) { return equal_ignoring_ascii_case(a, b); }

const std::u16string& control_t::tooltip() const {
    static const std::u16string none;
    return tooltip_ ? *tooltip_ : none;
}

// --- trackbar_t

void trackbar_t::set_range(std::int32_t min, std::int32_t max) {
    if (min > max) std::swap(min, max);
    min_ = min;
    max_ = max;
    pos_ = std::clamp(pos_, min_, max_);
}

// Returns the position actually taken, after clamping; progress_t::set_pos returns the earlier one
// instead.
std::int32_t trackbar_t::set_pos(std::int32_t pos) {
    pos_ = std::clamp(pos, min_, max_);
    return pos_;
}

// --- progress_t

void progress_t::set_range(std::int32_t min, std::int32_t max) {
    if (min > max) std::swap(min, max);
    min_ = min;
    max_ = max;
    pos_ = std::clamp(pos_, min_, max_);
}

std::int32_t progress_t::set_pos(std::int32_t pos) {
    const std::int32_t before = pos_;
    pos_ = std::clamp(pos, min_, max_);
    return before;
}

// With the range 50 to 150 and position 75 this gives 0.25. An empty range gives 0, which avoids a
// division by zero.
float progress_t::fraction() const {
    return max_ > min_ ? static_cast<float>(pos_ - min_) / static_cast<float>(max_ - min_) : 0.0f;
}

// --- item_list_t

void item_list_t::reset_content() {
    lines_.clear();
    selection_ = no_selection;
}

std::int32_t item_list_t::add_string(std::u16string_view text) {
    lines_.push_back({std::u16string(text), 0});
    return count() - 1;
}

std::int32_t item_list_t::insert_string(std::int32_t index, std::u16string_view text) {
    // An index of -1 means the end of the list; any other index past the end is refused, not
    // clamped.
    if (index == -1) index = count();
    if (index < 0 || index > count()) return no_selection;
    lines_.insert(lines_.begin() + index, {std::u16string(text), 0});
    if (selection_ != no_selection && selection_ >= index) ++selection_;
    return index;
}

// Returns how many lines remain. Deleting the selected line clears the selection; deleting one
// before it moves the number down by one, so the same line stays selected.
std::int32_t item_list_t::delete_string(std::int32_t index) {
    if (!in_list(index)) return no_selection;
    lines_.erase(lines_.begin() + index);
    if (selection_ == index)
        selection_ = no_selection;
    else if (selection_ > index)
        --selection_;
    return count();
}

std::int32_t item_list_t::find_string_exact(std::int32_t start, std::u16string_view text) const {
    const std::int32_t n = count();
    if (n == 0) return no_selection;
    // The search begins after the start line and wraps round, so the start line is looked at last.
    // In a list of four with start 2 the order is 3, 0, 1, 2. A start outside the list begins at
    // the top.
    const std::int32_t first = in_list(start) ? start + 1 : 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t i = (first + k) % n;
        if (equal_ignoring_ascii_case(lines_[static_cast<std::size_t>(i)].text, text)) return i;
    }
    return no_selection;
}

// The view points into the stored line, so it must not be kept across changes to the list.
std::u16string_view item_list_t::line_text(std::int32_t index) const {
    return in_list(index) ? std::u16string_view(lines_[static_cast<std::size_t>(index)].text) : std::u16string_view();
}

bool item_list_t::set_item_data(std::int32_t index, std::intptr_t data) {
    if (!in_list(index)) return false;
    lines_[static_cast<std::size_t>(index)].data = data;
    return true;
}

// An index outside the list gives 0, the same value a line has before set_item_data.
std::intptr_t item_list_t::item_data(std::int32_t index) const {
    return in_list(index) ? lines_[static_cast<std::size_t>(index)].data : 0;
}

// An index outside the list clears the selection and returns false, which makes it the way to
// select nothing.
bool item_list_t::set_cur_sel(std::int32_t index) {
    selection_ = in_list(index) ? index : no_selection;
    return selection_ != no_selection;
}

// --- list_view_t

std::int32_t list_view_t::insert_column(std::int32_t index, column_t column) {
    if (index < 0) return none;
    // An index past the end appends the column, and the return value tells where it went.
    const auto at = static_cast<std::size_t>(std::min(index, column_count()));
    // The first column shows the items' own texts the rows already hold.
    const bool first = columns_.empty();
    columns_.insert(columns_.begin() + static_cast<std::ptrdiff_t>(at), std::move(column));
    // Rows hold one text per column, and at least one. A later column therefore opens an empty
    // cell at the same place in the rows, and the texts to its right move along with their
    // columns. Skipping this would show texts under the wrong headings.
    if (!first)
        for (auto& row : rows_) row.insert(row.begin() + static_cast<std::ptrdiff_t>(at), std::u16string());
    return static_cast<std::int32_t>(at);
}

const list_view_t::column_t* list_view_t::column(std::int32_t index) const {
    return index >= 0 && index < column_count() ? &columns_[static_cast<std::size_t>(index)] : nullptr;
}

bool list_view_t::set_column_width(std::int32_t index, std::int32_t width) {
    if (index < 0 || index >= column_count()) return false;
    columns_[static_cast<std::size_t>(index)].width = width;
    return true;
}

std::int32_t list_view_t::insert_item(std::int32_t index, std::u16string_view text) {
    if (index < 0) return none;
    const auto at = static_cast<std::size_t>(std::min(index, item_count()));
    // A row gets a cell for each column now present, with the given text in the first. Before any
    // column exists it still gets one cell, for the item's own text.
    std::vector<std::u16string> row(static_cast<std::size_t>(std::max(column_count(), 1)));
    row[0].assign(text);
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
    return static_cast<std::int32_t>(at);
}

bool list_view_t::set_item_text(std::int32_t row, std::int32_t column, std::u16string_view text) {
    if (row < 0 || row >= item_count() || column < 0) return false;
    auto& texts = rows_[static_cast<std::size_t>(row)];
    // Column 0 is the item's own even before any column exists.
    if (column >= std::max(column_count(), 1)) return false;
    if (static_cast<std::size_t>(column) >= texts.size()) texts.resize(static_cast<std::size_t>(column) + 1);
    texts[static_cast<std::size_t>(column)].assign(text);
    return true;
}

// A missing row or cell gives an empty view, so callers cannot tell it from a cell with no text.
std::u16string_view list_view_t::item_text(std::int32_t row, std::int32_t column) const {
    if (row < 0 || row >= item_count() || column < 0) return {};
    const auto& texts = rows_[static_cast<std::size_t>(row)];
    return static_cast<std::size_t>(column) < texts.size() ? std::u16string_view(texts[static_cast<std::size_t>(column)])
                                                          : std::u16string_view();
}

// --- tab_control_t

std::int32_t tab_control_t::insert_item(std::int32_t index, std::u16string_view text, std::intptr_t param) {
    if (index < 0) return no_selection;
    index = std::min(index, count());
    tabs_.insert(tabs_.begin() + index, {std::u16string(text), param});
    if (selection_ != no_selection && selection_ >= index) ++selection_;
    return index;
}

void tab_control_t::delete_all_items() {
    tabs_.clear();
    selection_ = no_selection;
}

std::u16string_view tab_control_t::item_text(std::int32_t index) const {
    return index >= 0 && index < count() ? std::u16string_view(tabs_[static_cast<std::size_t>(index)].text)
                                         : std::u16string_view();
}

std::intptr_t tab_control_t::item_param(std::int32_t index) const {
    return index >= 0 && index < count() ? tabs_[static_cast<std::size_t>(index)].param : 0;
}

// Returns the tab selected before. An index outside the range changes nothing, whereas the same
// call on an item_list_t clears its selection.
std::int32_t tab_control_t::set_cur_sel(std::int32_t index) {
    if (index < 0 || index >= count()) return no_selection;
    const std::int32_t before = selection_;
    selection_ = index;
    return before;
}

// --- dialog_t

dialog_t::~dialog_t() { destroy(); }

// If several controls share an id, the first in order is found and the later ones can be reached
// only through their position or reference.
control_t* dialog_t::item(std::int32_t id) const {
    for (const auto& c : controls_)
        if (c->id() == id) return c.get();
    return nullptr;
}

// The class name decides the concrete type, and a name not listed gives a plain control_t. The
// dialog owns the control through a unique_ptr, so the returned reference stays valid when more
// controls are added.
control_t& dialog_t::add_control(std::int32_t id, std::u16string_view class_name, std::uint32_t style,
                                 std::u16string_view text, dialog_rect_t rect, const control_t* after) {
    std::unique_ptr<control_t> control;
    if (same_class_name(class_name, window_class::combo_box))
        control = std::make_unique<combo_box_t>(id, class_name, style, text, rect);
    else if (same_class_name(class_name, window_class::list_box))
        control = std::make_unique<list_box_t>(id, class_name, style, text, rect);
    else if (same_class_name(class_name, window_class::edit))
        control = std::make_unique<edit_t>(id, class_name, style, text, rect);
    else if (same_class_name(class_name, window_class::trackbar))
        control = std::make_unique<trackbar_t>(id, class_name, style, text, rect);
    else if (same_class_name(class_name, window_class::progress))
        control = std::make_unique<progress_t>(id, class_name, style, text, rect);
    else if (same_class_name(class_name, window_class::tab_control))
        control = std::make_unique<tab_control_t>(id, class_name, style, text, rect);
    else if (same_class_name(class_name, window_class::list_view))
        control = std::make_unique<list_view_t>(id, class_name, style, text, rect);
    else
        control = std::make_unique<control_t>(id, class_name, style, text, rect);
    control->set_parent(this);
    const auto place = std::find_if(controls_.begin(), controls_.end(),
                                    [after](const std::unique_ptr<control_t>& c) { return c.get() == after; });
    // The new control goes directly behind the given one. When that is null or not among this
    // dialog's controls, it goes to the end.
    if (after && place != controls_.end()) {
        control->set_placed_after(after);
        return **controls_.insert(place + 1, std::move(control));
    }
    controls_.push_back(std::move(control));
    return *controls_.back();
}

combo_box_t* dialog_t::combo_box(std::int32_t id) const { return control_as<combo_box_t>(item(id)); }
list_box_t* dialog_t::list_box(std::int32_t id) const { return control_as<list_box_t>(item(id)); }
// Finds list boxes and combo boxes alike, for code that needs just the lines and the selection
// they share.
item_list_t* dialog_t::item_list(std::int32_t id) const { return control_as<item_list_t>(item(id)); }
edit_t* dialog_t::edit(std::int32_t id) const { return control_as<edit_t>(item(id)); }
trackbar_t* dialog_t::trackbar(std::int32_t id) const { return control_as<trackbar_t>(item(id)); }
progress_t* dialog_t::progress(std::int32_t id) const { return control_as<progress_t>(item(id)); }
tab_control_t* dialog_t::tab_control(std::int32_t id) const { return control_as<tab_control_t>(item(id)); }
list_view_t* dialog_t::list_view(std::int32_t id) const { return control_as<list_view_t>(item(id)); }

bool dialog_t::set_item_text(std::int32_t id, std::u16string_view text) {
    control_t* c = item(id);
    if (!c) return false;
    c->set_text(text);
    return true;
}

std::u16string dialog_t::item_text(std::int32_t id) const {
    const control_t* c = item(id);
    return c ? c->text() : std::u16string();
}

bool dialog_t::set_item_int(std::int32_t id, std::int64_t value) {
    const std::string digits = std::to_string(value);
    return set_item_text(id, std::u16string(digits.begin(), digits.end()));
}

// Gives nothing when the control is missing or its text is no number, but pulls a number outside
// the limits to the nearer one: "300" with limits 0 and 255 gives 255. The minimum must not exceed
// the maximum.
std::optional<std::int64_t> dialog_t::item_int(std::int32_t id, std::int64_t min, std::int64_t max) const {
    const control_t* c = item(id);
    if (!c) return std::nullopt;
    const std::optional<std::int64_t> number = parse_dialog_number(c->text());
    if (!number) return std::nullopt;
    return std::clamp(*number, min, max);
}

bool dialog_t::check_button(std::int32_t id, std::int32_t state) {
    control_t* c = item(id);
    if (!c) return false;
    c->set_check(state);
    return true;
}

std::int32_t dialog_t::button_state(std::int32_t id) const {
    const control_t* c = item(id);
    return c ? c->check() : bst::unchecked;
}

bool dialog_t::enable_item(std::int32_t id, bool on) {
    control_t* c = item(id);
    if (!c) return false;
    c->enable(on);
    return true;
}

bool dialog_t::show_item(std::int32_t id, bool on) {
    control_t* c = item(id);
    if (!c) return false;
    c->show(on);
    return true;
}

// Without a procedure, or once the dialog is destroyed, the answer is 0, the same as for a message
// that a procedure leaves unhandled.
std::intptr_t dialog_t::send(std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    if (destroyed_ || !procedure_) return 0;
    // A copy, so a procedure that replaces itself finishes the message.
    const dialog_proc_t procedure = procedure_;
    return procedure(*this, message, wparam, lparam);
}

std::intptr_t dialog_t::send_command(std::int32_t id, std::uint32_t code) {
    return send(dm::command, make_wparam(static_cast<std::uint32_t>(id), code), control_lparam(item(id)));
}

// The header lives on this function's stack, so a procedure may read it while answering but must
// not keep its address.
std::intptr_t dialog_t::send_notify(std::int32_t id, std::int32_t code) {
    const notify_header_t header{item(id), id, code};
    return send(dm::notify, static_cast<wparam_t>(id), reinterpret_cast<lparam_t>(&header));
}

// Records the result and nothing more: the controls, timers and pages stay until destroy, so a
// procedure can go on working after calling this.
void dialog_t::end(std::intptr_t result) {
    ended_ = true;
    result_ = result;
}

std::uintptr_t dialog_t::set_timer(std::uintptr_t id, std::uint32_t period_ms, timer_proc_t procedure) {
    // The minimum also keeps the period above zero, which advance_timers relies on when it divides
    // by it.
    period_ms = std::max(period_ms, minimum_timer_period_ms);
    if (id == 0)
        // Ids of their own start far above the ids dialog code picks.
        for (id = first_own_timer_id; has_timer(id);) ++id;
    // Setting an id that is already in use replaces its period and procedure and starts its wait
    // again from zero, so no id appears twice.
    for (timer_t& t : timers_)
        if (t.id == id) {
            t = {id, period_ms, 0, std::move(procedure)};
            return id;
        }
    timers_.push_back({id, period_ms, 0, std::move(procedure)});
    return id;
}

bool dialog_t::kill_timer(std::uintptr_t id) {
    const auto it = std::find_if(timers_.begin(), timers_.end(), [id](const timer_t& t) { return t.id == id; });
    if (it == timers_.end()) return false;
    timers_.erase(it);
    return true;
}

bool dialog_t::has_timer(std::uintptr_t id) const {
    return std::any_of(timers_.begin(), timers_.end(), [id](const timer_t& t) { return t.id == id; });
}

void dialog_t::advance_timers(std::uint32_t elapsed_ms) {
    if (destroyed_) return;
    // Which timers are due is settled first: a procedure may set or kill
    // timers while it answers one.
    std::vector<std::uintptr_t> due;
    // A timer fires at most once per call, however many periods have passed, and the remainder
    // counts towards the next. With a period of 100, 70 already waited and 250 elapsed, the sum is
    // 320: it fires once and keeps 20. The 64-bit sum cannot overflow.
    for (timer_t& t : timers_) {
        const std::uint64_t waited = std::uint64_t(t.waited_ms) + elapsed_ms;
        if (waited >= t.period_ms) due.push_back(t.id);
        t.waited_ms = static_cast<std::uint32_t>(waited % t.period_ms);
    }
    for (const std::uintptr_t id : due) {
        // Looked up again by id, because an earlier procedure in this loop may have killed the
        // timer or moved the list's entries.
        const auto it = std::find_if(timers_.begin(), timers_.end(), [id](const timer_t& t) { return t.id == id; });
        if (it == timers_.end()) continue;
        if (it->procedure) {
            // Copied because the procedure may kill or replace its own timer, which would destroy
            // the function while it runs.
            const timer_proc_t procedure = it->procedure;
            procedure(*this, id);
        } else {
            send(dm::timer, id, 0);
        }
    }
    // Pages are advanced from a list of pointers taken beforehand, since their procedures may add
    // or destroy pages. Each pointer is compared with the pages still owned before it is used.
    std::vector<dialog_t*> pages;
    for (const auto& p : pages_) pages.push_back(p.get());
    for (dialog_t* page : pages) {
        const bool still_here =
            std::any_of(pages_.begin(), pages_.end(), [page](const auto& p) { return p.get() == page; });
        if (still_here) page->advance_timers(elapsed_ms);
    }
}

// The page is given its parent and procedure and put in the list before dm::initdialog goes out,
// so the procedure can already reach both the page and its parent.
dialog_t& dialog_t::add_page(std::unique_ptr<dialog_t> page, dialog_proc_t procedure, lparam_t argument) {
    page->set_parent(this);
    page->set_procedure(std::move(procedure));
    pages_.push_back(std::move(page));
    dialog_t& added = *pages_.back();
    added.send(dm::initdialog, 0, argument);
    return added;
}

// Returns false for a page this dialog does not own. On success the page object is gone when the
// call returns, so pointers to it or its controls are no longer valid.
bool dialog_t::destroy_page(dialog_t* page) {
    const auto it = std::find_if(pages_.begin(), pages_.end(), [page](const auto& p) { return p.get() == page; });
    if (it == pages_.end()) return false;
    // Out of the list first, so what the page does while it goes cannot
    // reach it through this dialog.
    std::unique_ptr<dialog_t> going = std::move(*it);
    pages_.erase(it);
    going->destroy();
    return true;
}

void dialog_t::destroy() {
    if (destroyed_) return;
    // The message must go out before the flag is set, because send ignores a destroyed dialog. The
    // procedure thus still finds the timers and pages, which are removed afterwards, the last page
    // first.
    send(dm::destroy);
    destroyed_ = true;
    timers_.clear();
    while (!pages_.empty()) destroy_page(pages_.back().get());
}

// Accepts leading blanks and tabs, one optional sign, then digits up to the end. Empty text, a
// lone sign, a trailing blank or any other character gives nothing. Numbers too large for 64 bits
// become the nearest limit instead of failing.
std::optional<std::int64_t> parse_dialog_number(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    if (i == text.size()) return std::nullopt;
    // Accumulated as a negative number, whose range reaches the minimum.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    bool saturated = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        if (saturated) continue;
        // Tests whether the next step would pass the minimum without computing it. The division
        // rounds towards zero, so after the digits 922337203685477580 a final 8 still fits and
        // gives exactly the minimum, while a 9 saturates.
        if (value < (lowest + digit) / 10) {
            // The loop goes on after saturation so that the remaining characters are still
            // checked: a huge number followed by a letter is not a number.
            saturated = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (negative) return saturated ? lowest : value;
    // The minimum has no positive counterpart, so negating it would overflow; 9223372036854775808
    // without a sign therefore becomes the maximum.
    if (saturated || value == lowest) return std::numeric_limits<std::int64_t>::max();
    return -value;
}

// Adds the controls in the template's order, which keeps its radio groups intact. No procedure is
// installed and no dm::initdialog is sent here.
std::unique_ptr<dialog_t> build_dialog(const dialog_template_t& t) {
    dialog_font_t font;
    font.face.assign(t.font_face);
    font.points = t.font_points;
    auto dialog = std::make_unique<dialog_t>(t.resource, t.style, t.caption, std::move(font), t.rect);
    for (const auto& c : t.controls) dialog->add_control(c.id, c.class_name, c.style, c.text, c.rect);
    return dialog;
}

}  // namespace platform

namespace platform::dialog_input {

namespace {

// A control a person can reach: there, enabled and shown.
template <class T>
T* usable(dialog_t& dialog, std::int32_t id) {
    T* control = dynamic_cast<T*>(dialog.item(id));
    return control && control->enabled() && control->visible() ? control : nullptr;
}

bool is_radio(const control_t& c) {
    const std::uint32_t type = c.style() & bs::type_mask;
    return c.is_class(window_class::button) && (type == bs::radiobutton || type == bs::autoradiobutton);
}

// Checks the radio button and clears the others of its group: the
// controls from the last ws::group at or before it to the next ws::group.
void check_radio_in_group(dialog_t& dialog, control_t& chosen) {
    // The chosen control must belong to this dialog, since the loop ends only when it is found.
    std::size_t at = 0;
    while (dialog.control_at(at) != &chosen) ++at;
    std::size_t first = at;
    while (first > 0 && (dialog.control_at(first)->style() & ws::group) == 0) --first;
    // With ws::group on controls 1 and 4 and control 2 chosen, the walk starts at 1 and stops at
    // 4. The first control is exempt from the stop because it usually carries the flag itself.
    // Other kinds of control within the group are passed over.
    for (std::size_t i = first; i < dialog.control_count(); ++i) {
        control_t* c = dialog.control_at(i);
        if (i > first && (c->style() & ws::group) != 0) break;
        if (is_radio(*c)) c->set_check(c == &chosen ? bst::checked : bst::unchecked);
    }
}

void send_scroll(dialog_t& dialog, trackbar_t& slider, std::uint32_t code) {
    const std::uint32_t message = (slider.style() & tbs::vert) != 0 ? dm::vscroll : dm::hscroll;
    // The position travels with the two thumb codes; other codes carry 0, and the procedure can
    // read the slider through the control passed along.
    const std::uint32_t position =
        code == tb::thumbtrack || code == tb::thumbposition ? static_cast<std::uint32_t>(slider.pos()) : 0;
    dialog.send(message, make_wparam(code, position), control_lparam(&slider));
}

}  // namespace

bool click(dialog_t& dialog, std::int32_t id) {
    control_t* button = usable<control_t>(dialog, id);
    if (!button || !button->is_class(window_class::button)) return false;
    // The automatic kinds change their state here, before the message, so the procedure sees the
    // new state. Other buttons, plain radio buttons included, are left for the procedure to
    // change.
    switch (button->style() & bs::type_mask) {
        case bs::autocheckbox:
            button->set_check(button->checked() ? bst::unchecked : bst::checked);
            break;
        case bs::autothreestate:
            // The states go round in the order unchecked, checked, indeterminate, then unchecked
            // again.
            button->set_check(button->check() == bst::unchecked ? bst::checked
                              : button->check() == bst::checked ? bst::indeterminate
                                                                : bst::unchecked);
            break;
        case bs::autoradiobutton: check_radio_in_group(dialog, *button); break;
        default: break;
    }
    dialog.send_command(id, bn::clicked);
    return true;
}

bool drop_down(dialog_t& dialog, std::int32_t id) {
    control_t* button = usable<control_t>(dialog, id);
    if (!button || !button->is_class(window_class::button)) return false;
    const std::uint32_t type = button->style() & bs::type_mask;
    // Only the two split button kinds have an arrow to press. The arrow sends its own notification
    // and no bn::clicked.
    if (type != bs::splitbutton && type != bs::defsplitbutton) return false;
    dialog.send_notify(id, bcn::dropdown);
    return true;
}

bool click_at(dialog_t& dialog, std::int32_t id, window::point_t point) {
    control_t* picture = usable<control_t>(dialog, id);
    if (!picture || !picture->is_class(window_class::static_text) || (picture->style() & ss::notify) == 0) return false;
    // The common header comes first and the point after it, so a procedure can read the code from
    // the header before it treats the notice as a click.
    const click_notify_t notice{{picture, id, nm::click}, point};
    dialog.send(dm::notify, static_cast<wparam_t>(id), reinterpret_cast<lparam_t>(&notice));
    return true;
}

bool type_text(dialog_t& dialog, std::int32_t id, std::u16string_view text) {
    edit_t* box = usable<edit_t>(dialog, id);
    if (!box || (box->style() & es::readonly) != 0) return false;
    // A box for digits refuses the whole text when one character is no digit, so "-5" changes
    // nothing and sends nothing.
    if ((box->style() & es::number) != 0 &&
        std::any_of(text.begin(), text.end(), [](char16_t c) { return c < u'0' || c > u'9'; }))
        return false;
    // The text replaces what was there and is cut to the box's limit: with a limit of 3, "abcdef"
    // becomes "abc".
    box->set_text(text.substr(0, std::min(text.size(), box->limit())));
    dialog.send_command(id, en::update);
    dialog.send_command(id, en::change);
    return true;
}

bool drag_slider(dialog_t& dialog, std::int32_t id, std::int32_t position) {
    trackbar_t* slider = usable<trackbar_t>(dialog, id);
    if (!slider) return false;
    // set_pos clamps the position first, so the message reports where the slider really stands.
    slider->set_pos(position);
    send_scroll(dialog, *slider, tb::thumbtrack);
    return true;
}

// Sends the final position and then the end of the movement, without moving the slider; the
// position comes from an earlier drag_slider.
bool release_slider(dialog_t& dialog, std::int32_t id) {
    trackbar_t* slider = usable<trackbar_t>(dialog, id);
    if (!slider) return false;
    send_scroll(dialog, *slider, tb::thumbposition);
    send_scroll(dialog, *slider, tb::endtrack);
    return true;
}

// The slider is looked up again for the release. If the procedure disables or hides it during the
// drag, this returns false although the position has changed.
bool slide(dialog_t& dialog, std::int32_t id, std::int32_t position) {
    return drag_slider(dialog, id, position) && release_slider(dialog, id);
}

// The message is sent even when the line was already selected. Combo boxes and list boxes have
// separate codes for it, so the control's type picks the code.
bool choose_item(dialog_t& dialog, std::int32_t id, std::int32_t index) {
    item_list_t* list = usable<item_list_t>(dialog, id);
    if (!list || index < 0 || index >= list->count()) return false;
    list->set_cur_sel(index);
    dialog.send_command(id, dynamic_cast<combo_box_t*>(list) ? cbn::selchange : lbn::selchange);
    return true;
}

bool choose_tab(dialog_t& dialog, std::int32_t id, std::int32_t index) {
    tab_control_t* tabs = usable<tab_control_t>(dialog, id);
    if (!tabs || index < 0 || index >= tabs->count()) return false;
    // Choosing the tab already shown succeeds without any notification, so the procedure does not
    // rebuild its page for nothing.
    if (tabs->cur_sel() == index) return true;
    dialog.send_notify(id, tcn::selchanging);
    // The procedure may have closed the dialog meanwhile.
    if (dialog.destroyed() || dialog.tab_control(id) != tabs) return false;
    tabs->set_cur_sel(index);
    dialog.send_notify(id, tcn::selchange);
    return true;
}

void press_enter(dialog_t& dialog) {
    // The first default push button in control order takes the key. If it is disabled nothing is
    // sent, and without such a button the command carries dlgid::ok.
    std::int32_t id = dlgid::ok;
    for (std::size_t i = 0; i < dialog.control_count(); ++i) {
        const control_t* c = dialog.control_at(i);
        if (c->is_class(window_class::button) && (c->style() & bs::type_mask) == bs::defpushbutton) {
            if (!c->enabled()) return;
            id = c->id();
            break;
        }
    }
    dialog.send_command(id, bn::clicked);
}

void press_escape(dialog_t& dialog) { dialog.send_command(dlgid::cancel, bn::clicked); }

void close_box(dialog_t& dialog) {
    // An answer other than 0 means the procedure dealt with dm::close itself; otherwise closing
    // counts as Cancel.
    if (dialog.send(dm::close) == 0) press_escape(dialog);
}

}  // namespace platform::dialog_input
