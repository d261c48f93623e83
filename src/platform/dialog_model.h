// Dialogs as data: a dialog window with its controls by id, each with its
// class name, style bits, text and the state of its kind (check boxes,
// edit boxes, sliders, list and combo boxes, tab controls), the dialog's
// font, its procedure, its window timers and its modeless child pages.
//
// Dialog procedures see the numbered messages and notification codes of
// the game's dialog code (the constants below keep their numbers) and fill
// and read the controls; the driver (platform::dialog_input) does what a
// control does when a person uses it and tells the procedure, so the same
// calls serve the interface layer that draws dialogs and the tests.
//
// Threads: a dialog belongs to the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"

namespace platform::image {
struct picture_t;
}

namespace platform {

class dialog_t;
class control_t;

// Window style bits, with the values the game's dialog code tests.
namespace ws {
inline constexpr std::uint32_t popup = 0x80000000u;
inline constexpr std::uint32_t child = 0x40000000u;
inline constexpr std::uint32_t visible = 0x10000000u;
inline constexpr std::uint32_t disabled = 0x08000000u;
inline constexpr std::uint32_t caption = 0x00C00000u;  // border and dialog frame
inline constexpr std::uint32_t border = 0x00800000u;
inline constexpr std::uint32_t dlgframe = 0x00400000u;
inline constexpr std::uint32_t vscroll = 0x00200000u;
inline constexpr std::uint32_t hscroll = 0x00100000u;
inline constexpr std::uint32_t sysmenu = 0x00080000u;
inline constexpr std::uint32_t thickframe = 0x00040000u;
inline constexpr std::uint32_t group = 0x00020000u;
inline constexpr std::uint32_t tabstop = 0x00010000u;
}  // namespace ws

// Dialog style bits.
namespace ds {
inline constexpr std::uint32_t setfont = 0x40;
inline constexpr std::uint32_t modalframe = 0x80;
inline constexpr std::uint32_t center = 0x0800;
}  // namespace ds

// Button styles: the type in the low four bits, then alignment and looks.
namespace bs {
inline constexpr std::uint32_t pushbutton = 0;
inline constexpr std::uint32_t defpushbutton = 1;
inline constexpr std::uint32_t checkbox = 2;
inline constexpr std::uint32_t autocheckbox = 3;
inline constexpr std::uint32_t radiobutton = 4;
inline constexpr std::uint32_t threestate = 5;
inline constexpr std::uint32_t autothreestate = 6;
inline constexpr std::uint32_t groupbox = 7;
inline constexpr std::uint32_t userbutton = 8;
inline constexpr std::uint32_t autoradiobutton = 9;
inline constexpr std::uint32_t pushbox = 10;
inline constexpr std::uint32_t ownerdraw = 11;
// A push button with a drop-down arrow part at its right end.
inline constexpr std::uint32_t splitbutton = 12;
inline constexpr std::uint32_t defsplitbutton = 13;
inline constexpr std::uint32_t type_mask = 0xF;
inline constexpr std::uint32_t left = 0x100;
inline constexpr std::uint32_t right = 0x200;
inline constexpr std::uint32_t center = 0x300;
inline constexpr std::uint32_t pushlike = 0x1000;
inline constexpr std::uint32_t multiline = 0x2000;
}  // namespace bs

// Edit and static styles the game's dialogs use.
namespace es {
inline constexpr std::uint32_t multiline = 0x0004;
inline constexpr std::uint32_t autovscroll = 0x0040;
inline constexpr std::uint32_t autohscroll = 0x0080;
inline constexpr std::uint32_t readonly = 0x0800;
inline constexpr std::uint32_t number = 0x2000;
}  // namespace es
namespace ss {
inline constexpr std::uint32_t left = 0x0;
inline constexpr std::uint32_t center = 0x1;
inline constexpr std::uint32_t right = 0x2;
inline constexpr std::uint32_t icon = 0x3;
inline constexpr std::uint32_t ownerdraw = 0xD;
// A picture that tells its dialog where a click on it fell (nm::click).
inline constexpr std::uint32_t notify = 0x0100;
}  // namespace ss

// Trackbar styles.
namespace tbs {
inline constexpr std::uint32_t vert = 0x0002;
inline constexpr std::uint32_t noticks = 0x0010;
}  // namespace tbs

// The messages a dialog procedure receives, with their numbers.
//   initdialog: wparam 0, lparam the creation argument.
//   command:    wparam make_wparam(control id, notification code), lparam
//               the control (control_lparam), or 0 when no control of the
//               id exists (Enter or Escape without such a button).
//   notify:     wparam the control id, lparam a notify_header_t (see
//               notify_header).
//   hscroll, vscroll: wparam make_wparam(scroll code, position for the
//               thumb codes), lparam the slider (control_lparam).
//   timer:      wparam the timer id, lparam 0.
//   close:      the frame's close box; a procedure that does not handle it
//               (answers 0) gets the IDCANCEL command, as a dialog does.
//   destroy:    once, when the dialog or page goes away.
//   dpichanged, and user messages from user on, are sent by their owners.
namespace dm {
inline constexpr std::uint32_t destroy = window::wm::destroy, close = window::wm::close, notify = 0x004E,
                               initdialog = 0x0110, command = window::wm::command, timer = window::wm::timer,
                               hscroll = 0x0114, vscroll = 0x0115, dpichanged = window::wm::dpichanged,
                               user = window::wm::user;
}  // namespace dm

// Notification codes: buttons, edit boxes, combo and list boxes, tabs.
namespace bn {
inline constexpr std::uint32_t clicked = 0;
}
namespace en {
inline constexpr std::uint32_t change = 0x0300, update = 0x0400;
}
// A split button's arrow part was clicked (a notify message).
namespace bcn {
inline constexpr std::int32_t dropdown = -1248;
}
namespace cbn {
inline constexpr std::uint32_t selchange = 1;
}
namespace lbn {
inline constexpr std::uint32_t selchange = 1;
}
namespace tcn {
inline constexpr std::int32_t selchange = -551, selchanging = -552;
}
// A press and release of the left button over a control that tells where
// (a picture with ss::notify): a notify whose lparam is a click_notify_t.
namespace nm {
inline constexpr std::int32_t click = -2;
}
// The scroll codes of a slider's hscroll or vscroll message.
namespace tb {
inline constexpr std::uint32_t lineup = 0, linedown = 1, pageup = 2, pagedown = 3, thumbposition = 4,
                               thumbtrack = 5, top = 6, bottom = 7, endtrack = 8;
}
// The ids of the OK and Cancel commands (Enter and Escape).
namespace dlgid {
inline constexpr std::int32_t ok = 1, cancel = 2;
}
// Check box states.
namespace bst {
inline constexpr std::int32_t unchecked = 0, checked = 1, indeterminate = 2;
}

using window::high_word;
using window::lparam_t;
using window::low_word;
using window::make_wparam;
using window::wparam_t;

// The header of a notify message: who sends it and what happened.
struct notify_header_t {
    control_t* from = nullptr;
    std::int32_t id_from = 0;
    std::int32_t code = 0;
};
// The header of a notify message's lparam.
inline const notify_header_t* notify_header(lparam_t lparam) {
    return reinterpret_cast<const notify_header_t*>(lparam);
}
// The notify nm::click: the header, then the point of the release in the
// pixels of the control's picture (the control's own pixels without one).
struct click_notify_t {
    notify_header_t header;
    window::point_t point;
};
inline const click_notify_t* click_notify(lparam_t lparam) { return reinterpret_cast<const click_notify_t*>(lparam); }
// A control as a command or scroll message's lparam, and back (null for 0).
inline lparam_t control_lparam(control_t* control) { return reinterpret_cast<lparam_t>(control); }
inline control_t* lparam_control(lparam_t lparam) { return reinterpret_cast<control_t*>(lparam); }

// The class names of the controls, as dialog code compares them.
namespace window_class {
inline constexpr std::u16string_view dialog = u"#32770";
inline constexpr std::u16string_view button = u"Button";
inline constexpr std::u16string_view edit = u"Edit";
inline constexpr std::u16string_view static_text = u"Static";
inline constexpr std::u16string_view list_box = u"ListBox";
inline constexpr std::u16string_view combo_box = u"ComboBox";
inline constexpr std::u16string_view tab_control = u"SysTabControl32";
inline constexpr std::u16string_view trackbar = u"msctls_trackbar32";
inline constexpr std::u16string_view progress = u"msctls_progress32";
inline constexpr std::u16string_view list_view = u"SysListView32";
inline constexpr std::u16string_view link = u"SysLink";
inline constexpr std::u16string_view activex_host = u"AtlAxWin140";
}  // namespace window_class

// Class names compare without regard to case, as window classes do.
bool same_class_name(std::u16string_view a, std::u16string_view b);

// A dialog or one of its controls: class, style, text, the word of user
// data its code keeps, and the dialog it belongs to.
class window_t {
public:
    window_t(std::u16string_view class_name, std::uint32_t style, std::u16string_view text)
        : class_name_(class_name), text_(text), style_(style) {}
    virtual ~window_t() = default;
    window_t(const window_t&) = delete;
    window_t& operator=(const window_t&) = delete;

    const std::u16string& class_name() const { return class_name_; }
    bool is_class(std::u16string_view name) const { return same_class_name(class_name_, name); }
    std::uint32_t style() const { return style_; }
    void set_style(std::uint32_t style) { style_ = style; }
    const std::u16string& text() const { return text_; }
    void set_text(std::u16string_view text) { text_.assign(text); }
    bool is_child() const { return (style_ & ws::child) != 0; }

    // Enabled and visible are the style bits ws::disabled and ws::visible.
    bool enabled() const { return (style_ & ws::disabled) == 0; }
    void enable(bool on) { style_ = on ? style_ & ~ws::disabled : style_ | ws::disabled; }
    bool visible() const { return (style_ & ws::visible) != 0; }
    void show(bool on) { style_ = on ? style_ | ws::visible : style_ & ~ws::visible; }

    std::intptr_t user_data() const { return user_data_; }
    void set_user_data(std::intptr_t data) { user_data_ = data; }

    // The dialog that holds this control, or the parent dialog of a page;
    // null for a top-level dialog.
    dialog_t* parent() const { return parent_; }
    void set_parent(dialog_t* parent) { parent_ = parent; }

private:
    std::u16string class_name_;
    std::u16string text_;
    std::uint32_t style_;
    std::intptr_t user_data_ = 0;
    dialog_t* parent_ = nullptr;
};

// A dialog's font: the face and its size in points (a negative pixel
// height, as a font description gives it, converts at 96 pixels an inch).
// Also a control's own font (control_t::font).
struct dialog_font_t {
    std::u16string face;
    float points = 9.0f;
    std::int32_t weight = 400;
    std::uint8_t charset = 0;
    bool operator==(const dialog_font_t&) const = default;
};

// A colour as the game's dialog code writes it, RGB(r, g, b): red in the
// low byte, then green, then blue.
using color_ref_t = std::uint32_t;
constexpr color_ref_t rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return color_ref_t{r} | color_ref_t{g} << 8 | color_ref_t{b} << 16;
}
// The colours a procedure gives a control of its own (what it would answer
// WM_CTLCOLORSTATIC with): the text on an opaque background of its own.
struct control_colors_t {
    color_ref_t text = 0;
    color_ref_t background = 0;
    bool operator==(const control_colors_t&) const = default;
};

// Position and size in dialog units.
struct dialog_rect_t {
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    bool operator==(const dialog_rect_t&) const = default;
};

// A control. Buttons of every kind keep a check state (bst), only check
// boxes and radio buttons show it.
class control_t : public window_t {
public:
    control_t(std::int32_t id, std::u16string_view class_name, std::uint32_t style, std::u16string_view text,
              dialog_rect_t rect = {})
        : window_t(class_name, style | ws::child, text), id_(id), rect_(rect) {}
    std::int32_t id() const { return id_; }
    const dialog_rect_t& rect() const { return rect_; }
    // Moves and sizes the control (dialog units); the drawing follows.
    void set_rect(dialog_rect_t rect) { rect_ = rect; }

    // The check state of a button: bst::unchecked, checked or
    // indeterminate; other values are stored as given.
    std::int32_t check() const { return check_; }
    void set_check(std::int32_t state) { check_ = state; }
    bool checked() const { return check_ == bst::checked; }

    // The balloon tooltip's text, shown by the interface layer while the
    // pointer rests on the control; has_tooltip tells a control that has
    // one (even with empty text) from one that has none.
    bool has_tooltip() const { return tooltip_.has_value(); }
    const std::u16string& tooltip() const;
    void set_tooltip(std::u16string_view text) { tooltip_.emplace(text); }
    void clear_tooltip() { tooltip_.reset(); }

    // The control this one was placed right after in the z-order when a
    // procedure made it there (add_control's after), else null. A dialog
    // laid out by flow draws it on that control's line.
    const control_t* placed_after() const { return placed_after_; }
    void set_placed_after(const control_t* control) { placed_after_ = control; }

    // Colours and a font of the control's own, which the interface layer
    // draws in place of the dialog's; none (the start): the dialog's.
    const std::optional<control_colors_t>& colors() const { return colors_; }
    void set_colors(std::optional<control_colors_t> colors) { colors_ = colors; }
    const std::optional<dialog_font_t>& font() const { return font_; }
    void set_font(std::optional<dialog_font_t> font) { font_ = std::move(font); }

    // The picture an owner-drawn static (ss::ownerdraw) shows, stretched
    // over the whole control, as its dialog would draw it on WM_DRAWITEM;
    // null (the start): the control stays empty. Shared, so the picture
    // lives as long as whoever draws it still needs it.
    const std::shared_ptr<const image::picture_t>& picture() const { return picture_; }
    void set_picture(std::shared_ptr<const image::picture_t> picture) { picture_ = std::move(picture); }

private:
    std::int32_t id_;
    dialog_rect_t rect_;
    const control_t* placed_after_ = nullptr;
    std::int32_t check_ = bst::unchecked;
    std::optional<std::u16string> tooltip_;
    std::optional<control_colors_t> colors_;
    std::optional<dialog_font_t> font_;
    std::shared_ptr<const image::picture_t> picture_;
};

// An edit box: its text is the window text; the limit bounds what a person
// types (the program may set longer texts, as an edit box allows).
class edit_t : public control_t {
public:
    // The limit of a fresh edit box, and what a limit of 0 sets.
    static constexpr std::size_t default_limit = 30000;
    static constexpr std::size_t no_limit = 0x7FFFFFFE;

    using control_t::control_t;
    std::size_t limit() const { return limit_; }
    // Sets the number of characters a person may type; 0 allows the most.
    void set_limit(std::size_t characters) { limit_ = characters == 0 ? no_limit : characters; }

private:
    std::size_t limit_ = default_limit;
};

// A slider: a range, a position always inside it, tick marks every
// tick_frequency steps and the step of a page.
class trackbar_t : public control_t {
public:
    using control_t::control_t;
    std::int32_t range_min() const { return min_; }
    std::int32_t range_max() const { return max_; }
    // Sets the range (a reversed pair is put in order) and moves the
    // position inside it.
    void set_range(std::int32_t min, std::int32_t max);
    std::int32_t pos() const { return pos_; }
    // Sets the position, clamped to the range; answers the position taken.
    std::int32_t set_pos(std::int32_t pos);
    std::int32_t tick_frequency() const { return tick_frequency_; }
    void set_tick_frequency(std::int32_t frequency) { tick_frequency_ = frequency; }
    std::int32_t page_size() const { return page_size_; }
    void set_page_size(std::int32_t size) { page_size_ = size; }

private:
    std::int32_t min_ = 0, max_ = 100, pos_ = 0;
    std::int32_t tick_frequency_ = 1, page_size_ = 20;
};

// A progress bar: a range (0 to 100 at the start), a position always
// inside it, and the step that step_it advances by (10 at the start).
class progress_t : public control_t {
public:
    using control_t::control_t;
    std::int32_t range_min() const { return min_; }
    std::int32_t range_max() const { return max_; }
    // Sets the range (a reversed pair is put in order) and moves the
    // position inside it.
    void set_range(std::int32_t min, std::int32_t max);
    std::int32_t pos() const { return pos_; }
    // Sets the position, clamped to the range; answers the position before.
    std::int32_t set_pos(std::int32_t pos);
    std::int32_t step() const { return step_; }
    void set_step(std::int32_t step) { step_ = step; }
    // How full the bar is, 0 to 1 (0 for an empty range).
    float fraction() const;

private:
    std::int32_t min_ = 0, max_ = 100, pos_ = 0, step_ = 10;
};

// The lines of a list or combo box: text, a word of item data each, and
// the current selection.
class item_list_t : public control_t {
public:
    // No line selected; also what a failed find or an index outside the
    // list answers.
    static constexpr std::int32_t no_selection = -1;

    using control_t::control_t;

    // Empties the list and clears the selection.
    void reset_content();
    // Adds a line at the end, with item data 0; answers its index.
    std::int32_t add_string(std::u16string_view text);
    // Inserts a line before the index (-1 or count(): at the end); answers
    // its index, or no_selection for an index outside the list. A selected
    // line stays selected.
    std::int32_t insert_string(std::int32_t index, std::u16string_view text);
    // Removes a line; answers the lines left, or no_selection (nothing
    // removed) for an index outside the list. Removing the selected line
    // clears the selection; a selection after it moves up with its line.
    std::int32_t delete_string(std::int32_t index);
    // The first line from after start (-1: from the top) whose whole text
    // equals the text regardless of ASCII case, searching on from the top
    // after the end; no_selection when none does.
    std::int32_t find_string_exact(std::int32_t start, std::u16string_view text) const;
    std::int32_t count() const { return static_cast<std::int32_t>(lines_.size()); }
    // The line's text; empty for an index outside the list.
    std::u16string_view line_text(std::int32_t index) const;
    // Sets a line's item data; false (nothing changed) for an index outside
    // the list.
    bool set_item_data(std::int32_t index, std::intptr_t data);
    // A line's item data; 0 for an index outside the list.
    std::intptr_t item_data(std::int32_t index) const;
    // Selects a line; no_selection (or any index outside the list) clears
    // the selection, and only a line inside the list answers true.
    bool set_cur_sel(std::int32_t index);
    std::int32_t cur_sel() const { return selection_; }

private:
    struct line_t {
        std::u16string text;
        std::intptr_t data = 0;
    };
    bool in_list(std::int32_t index) const { return index >= 0 && index < count(); }

    std::vector<line_t> lines_;
    std::int32_t selection_ = no_selection;
};

class list_box_t : public item_list_t {
public:
    using item_list_t::item_list_t;
};

// A combo box; its drop-down list may be wider than the box (0: as wide).
class combo_box_t : public item_list_t {
public:
    using item_list_t::item_list_t;
    std::int32_t dropped_width() const { return dropped_width_; }
    void set_dropped_width(std::int32_t pixels) { dropped_width_ = pixels; }

private:
    std::int32_t dropped_width_ = 0;
};

// A tab control: labelled tabs, each with a word of data, and the chosen
// one.
class tab_control_t : public control_t {
public:
    static constexpr std::int32_t no_selection = -1;

    using control_t::control_t;
    // Inserts a tab before the index (count() or more: at the end);
    // answers its index, or no_selection for a negative index. The chosen
    // tab stays chosen.
    std::int32_t insert_item(std::int32_t index, std::u16string_view text, std::intptr_t param = 0);
    void delete_all_items();
    std::int32_t count() const { return static_cast<std::int32_t>(tabs_.size()); }
    // A tab's label and data; empty and 0 for an index outside the tabs.
    std::u16string_view item_text(std::int32_t index) const;
    std::intptr_t item_param(std::int32_t index) const;
    // Chooses a tab without notifying; answers the tab chosen before, or
    // no_selection (nothing changed) for an index outside the tabs.
    std::int32_t set_cur_sel(std::int32_t index);
    std::int32_t cur_sel() const { return selection_; }

private:
    struct tab_t {
        std::u16string text;
        std::intptr_t param = 0;
    };
    std::vector<tab_t> tabs_;
    std::int32_t selection_ = no_selection;
};

// A list view in report view: columns with a header and a pixel width
// each, rows with a text per column (the item's own in column 0, its
// sub-items after), as a list-view control keeps them.
namespace lvs {
inline constexpr std::uint32_t report = 0x0001, singlesel = 0x0004, editlabels = 0x0200, nosortheader = 0x8000;
inline constexpr std::uint32_t type_mask = 0x0003;
}  // namespace lvs
namespace lvcfmt {
inline constexpr std::int32_t left = 0, right = 1, center = 2;
}
class list_view_t : public control_t {
public:
    // What an insert or a set answers for an index outside the list.
    static constexpr std::int32_t none = -1;

    struct column_t {
        std::u16string header;
        std::int32_t width = 0;  // pixels; 0 hides the column until widened
        std::int32_t format = lvcfmt::left;
    };

    using control_t::control_t;
    bool report_view() const { return (style() & lvs::type_mask) == lvs::report; }

    // Inserts a column before the index (count or more: at the end);
    // answers its index, or none for a negative index. The rows' texts
    // move with their columns.
    std::int32_t insert_column(std::int32_t index, column_t column);
    std::int32_t column_count() const { return static_cast<std::int32_t>(columns_.size()); }
    // The column; nothing for an index outside the columns.
    const column_t* column(std::int32_t index) const;
    // Sets a column's width; false for an index outside the columns.
    bool set_column_width(std::int32_t index, std::int32_t width);

    // Inserts a row before the index (count or more: at the end) with the
    // text in column 0 and empty sub-items; answers its index, or none for
    // a negative index.
    std::int32_t insert_item(std::int32_t index, std::u16string_view text);
    // Sets the text of a row's column (0 the item, 1 on its sub-items);
    // false for a row or column outside the list.
    bool set_item_text(std::int32_t row, std::int32_t column, std::u16string_view text);
    // The text of a row's column; empty outside the list.
    std::u16string_view item_text(std::int32_t row, std::int32_t column) const;
    std::int32_t item_count() const { return static_cast<std::int32_t>(rows_.size()); }
    void delete_all_items() { rows_.clear(); }

private:
    std::vector<column_t> columns_;
    std::vector<std::vector<std::u16string>> rows_;  // one text per column
};

// A dialog procedure: answers nonzero for a message it handled. The dialog
// is the one the message is for (the page itself for a page).
using dialog_proc_t =
    std::function<std::intptr_t(dialog_t& dialog, std::uint32_t message, wparam_t wparam, lparam_t lparam)>;

class dialog_t : public window_t {
public:
    dialog_t(std::int32_t resource, std::uint32_t style, std::u16string_view caption, dialog_font_t font,
             dialog_rect_t rect = {})
        : window_t(window_class::dialog, style, caption), resource_(resource), font_(std::move(font)),
          rect_(rect) {}
    ~dialog_t() override;

    std::int32_t resource() const { return resource_; }
    const dialog_rect_t& rect() const { return rect_; }
    void set_rect(dialog_rect_t rect) { rect_ = rect; }
    const dialog_font_t& font() const { return font_; }
    void set_font(dialog_font_t font) { font_ = std::move(font); }

    // Where the dialog's window is asked to lie over the main window, in
    // the main window's client pixels (the program's "screen"): its
    // top-left corner at `point`, or, with less_half_client, at `point`
    // less half the size of its client area, which only the interface
    // layer knows once it has laid the dialog out. The interface layer
    // keeps the whole dialog inside the main window; without a request it
    // centres the dialog. A later request replaces the earlier one.
    struct position_t {
        window::point_t point;
        bool less_half_client = false;
        bool operator==(const position_t& o) const {
            return point.x == o.point.x && point.y == o.point.y && less_half_client == o.less_half_client;
        }
    };
    void move_to(position_t position) { position_ = position; }
    const std::optional<position_t>& requested_position() const { return position_; }

    // The first control with the id, or null.
    control_t* item(std::int32_t id) const;
    std::size_t control_count() const { return controls_.size(); }
    control_t* control_at(std::size_t index) const {
        return index < controls_.size() ? controls_[index].get() : nullptr;
    }
    // Adds a control of the class: window_class::edit makes an edit_t,
    // trackbar a trackbar_t, progress a progress_t, list_box a list_box_t, combo_box a
    // combo_box_t, tab_control a tab_control_t, list_view a list_view_t,
    // any other a control_t. It
    // goes last in the z-order, or right after `after` when that is one of
    // this dialog's controls.
    control_t& add_control(std::int32_t id, std::u16string_view class_name, std::uint32_t style,
                           std::u16string_view text, dialog_rect_t rect = {}, const control_t* after = nullptr);
    // The first control with the id when it is of that kind, else null.
    combo_box_t* combo_box(std::int32_t id) const;
    list_box_t* list_box(std::int32_t id) const;
    // A list box or a combo box.
    item_list_t* item_list(std::int32_t id) const;
    edit_t* edit(std::int32_t id) const;
    trackbar_t* trackbar(std::int32_t id) const;
    progress_t* progress(std::int32_t id) const;
    tab_control_t* tab_control(std::int32_t id) const;
    list_view_t* list_view(std::int32_t id) const;

    // What dialog code does by control id; false (or empty, 0, nothing)
    // where no control has the id.
    bool set_item_text(std::int32_t id, std::u16string_view text);
    std::u16string item_text(std::int32_t id) const;
    // The decimal number, with a minus sign when negative.
    bool set_item_int(std::int32_t id, std::int64_t value);
    // The control's text read as a whole number (parse_dialog_number) and
    // clamped to [min, max]; nothing without such a control or number.
    std::optional<std::int64_t> item_int(std::int32_t id, std::int64_t min, std::int64_t max) const;
    bool check_button(std::int32_t id, std::int32_t state);
    // The check state; bst::unchecked without such a control.
    std::int32_t button_state(std::int32_t id) const;
    bool enable_item(std::int32_t id, bool on);
    bool show_item(std::int32_t id, bool on);

    // The procedure gets every message sent to this dialog.
    void set_procedure(dialog_proc_t procedure) { procedure_ = std::move(procedure); }
    bool has_procedure() const { return static_cast<bool>(procedure_); }
    // Hands the message to the procedure; 0 without one, or once the
    // dialog is destroyed.
    std::intptr_t send(std::uint32_t message, wparam_t wparam = 0, lparam_t lparam = 0);
    // A command from a control as the control sends it: make_wparam(id,
    // code), the control (when it exists) as lparam.
    std::intptr_t send_command(std::int32_t id, std::uint32_t code);
    // A notify message from a control.
    std::intptr_t send_notify(std::int32_t id, std::int32_t code);

    // Keys that stand for commands while the dialog's loop takes the keys
    // (its accelerator table, its buttons' mnemonics): a key-down that
    // matches an entry (window::match_accelerator) is not typed but sent as
    // the entry's command, notification 1. Empty at first.
    void set_accelerators(std::vector<window::accelerator_t> table) { accelerators_ = std::move(table); }
    const std::vector<window::accelerator_t>& accelerators() const { return accelerators_; }

    // Ending: the loop that shows a modal dialog stops when it has ended
    // and answers the result. Ending twice keeps the last result. A page
    // does not end; its flag is only kept.
    void end(std::intptr_t result);
    bool ended() const { return ended_; }
    std::intptr_t result() const { return result_; }

    // Window timers: a timer of the id fires every period of the clock
    // advance_timers moves (a period under 10 ms counts as 10, as on the
    // game's platform): WM_TIMER with the id, or, for a timer with a
    // procedure, a call of that instead. Setting an id again restarts it
    // with the new period and procedure; id 0 takes an id no timer of this
    // dialog has. Answers the timer's id. kill_timer answers false for an
    // id that is not running.
    using timer_proc_t = std::function<void(dialog_t& dialog, std::uintptr_t id)>;
    std::uintptr_t set_timer(std::uintptr_t id, std::uint32_t period_ms, timer_proc_t procedure = {});
    bool kill_timer(std::uintptr_t id);
    bool has_timer(std::uintptr_t id) const;
    // Moves this dialog's clock and then its pages' clocks on: every timer
    // whose period has passed fires once (missed periods are not made up,
    // as timer messages do not pile up).
    void advance_timers(std::uint32_t elapsed_ms);

    // Modeless child pages. add_page makes the built dialog a page of this
    // one (parent set), gives it the procedure, sends it WM_INITDIALOG with
    // the argument and answers it; the page is owned here. destroy_page
    // destroys one of this dialog's pages (false for any other).
    dialog_t& add_page(std::unique_ptr<dialog_t> page, dialog_proc_t procedure, lparam_t argument);
    bool destroy_page(dialog_t* page);
    std::size_t page_count() const { return pages_.size(); }
    dialog_t* page_at(std::size_t index) const { return index < pages_.size() ? pages_[index].get() : nullptr; }

    // Sends WM_DESTROY to this dialog, then destroys its pages, and stops
    // its timers; later messages reach no procedure. Once only; the
    // destructor does it for a dialog not yet destroyed.
    void destroy();
    bool destroyed() const { return destroyed_; }

private:
    struct timer_t {
        std::uintptr_t id;
        std::uint32_t period_ms;
        std::uint32_t waited_ms;
        timer_proc_t procedure;
    };

    std::int32_t resource_;
    dialog_font_t font_;
    dialog_rect_t rect_;
    std::optional<position_t> position_;
    std::vector<std::unique_ptr<control_t>> controls_;
    dialog_proc_t procedure_;
    std::vector<timer_t> timers_;
    std::vector<std::unique_ptr<dialog_t>> pages_;
    std::vector<window::accelerator_t> accelerators_;
    bool ended_ = false, destroyed_ = false;
    std::intptr_t result_ = 0;
};

// A typed whole number: spaces before it, an optional sign, then digits
// only. A number past the range of std::int64_t is taken as its nearest
// bound, never wrapped; anything
// else (empty, no digits, other characters) is nothing.
std::optional<std::int64_t> parse_dialog_number(std::u16string_view text);

// Templates, as the program's resources describe its dialogs.
struct control_template_t {
    std::int32_t id = 0;
    std::u16string_view class_name;
    std::u16string_view text;
    std::uint32_t style = 0;
    dialog_rect_t rect = {};
};

struct dialog_template_t {
    std::int32_t resource = 0;
    std::uint32_t style = 0;
    std::u16string_view caption;
    std::u16string_view font_face;
    float font_points = 9.0f;
    dialog_rect_t rect = {};
    std::span<const control_template_t> controls = {};
};

// A fresh dialog built from a template; its controls are children.
std::unique_ptr<dialog_t> build_dialog(const dialog_template_t& t);

}  // namespace platform

// What a control does when a person uses it, then tells its dialog's
// procedure, as the interface layer and the tests drive dialogs. Each
// answers false (and sends nothing) when the dialog has no control of the
// id of the right kind, or the control is disabled or hidden; a page's
// controls are driven through the page.
namespace platform::dialog_input {

// Clicks a button: an auto check box toggles (an auto three-state one
// runs unchecked, checked, indeterminate), an auto radio button is checked
// and the other radio buttons of its group cleared; then the command
// make_wparam(id, bn::clicked).
bool click(dialog_t& dialog, std::int32_t id);
// Clicks the drop-down arrow of a split button (bs::splitbutton or
// bs::defsplitbutton): the notify bcn::dropdown; false for any other
// button.
bool drop_down(dialog_t& dialog, std::int32_t id);
// Clicks a picture that tells where (a static with ss::notify) at a point
// of its picture's pixels: the notify nm::click with the point.
bool click_at(dialog_t& dialog, std::int32_t id, window::point_t point);
// Types over the whole text of an edit box: the text is cut at the
// limit, a number box (es::number) refuses text with other characters
// than digits (false, nothing changes); then en::update and en::change.
bool type_text(dialog_t& dialog, std::int32_t id, std::u16string_view text);
// Drags a slider's thumb: the position is clamped to the range, then the
// scroll message (vscroll for tbs::vert) with tb::thumbtrack and it.
bool drag_slider(dialog_t& dialog, std::int32_t id, std::int32_t position);
// Lets the thumb go: tb::thumbposition with the position, then
// tb::endtrack.
bool release_slider(dialog_t& dialog, std::int32_t id);
// Both: a drag to the position and the release.
bool slide(dialog_t& dialog, std::int32_t id, std::int32_t position);
// Chooses a line of a combo or list box (selchange); false also for an
// index outside the list.
bool choose_item(dialog_t& dialog, std::int32_t id, std::int32_t index);
// Chooses a tab: tcn::selchanging, the tab, tcn::selchange; false also for
// an index outside the tabs. Choosing the chosen tab sends nothing and
// answers true.
bool choose_tab(dialog_t& dialog, std::int32_t id, std::int32_t index);
// Enter: the command of the dialog's default push button (the first
// bs::defpushbutton), else dlgid::ok; nothing while that button is
// disabled, so Enter never does what its greyed button may not.
// Escape: dlgid::cancel, always.
void press_enter(dialog_t& dialog);
void press_escape(dialog_t& dialog);
// The frame's close box: dm::close, and dlgid::cancel when the procedure
// did not handle it.
void close_box(dialog_t& dialog);

}  // namespace platform::dialog_input
