// Dialogs as data: a dialog window with its controls by id, each with its
// class name, style bits and text, and the dialog's font. Dialog procedures
// fill and read them; drawing and driving them belongs to the interface
// layer that shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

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
}  // namespace ss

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

// A dialog or one of its controls: what text setting needs to know of a
// window.
class window_t {
public:
    window_t(std::u16string_view class_name, std::uint32_t style, std::u16string_view text)
        : class_name_(class_name), text_(text), style_(style) {}
    virtual ~window_t() = default;
    window_t(const window_t&) = delete;
    window_t& operator=(const window_t&) = delete;

    const std::u16string& class_name() const { return class_name_; }
    std::uint32_t style() const { return style_; }
    void set_style(std::uint32_t style) { style_ = style; }
    const std::u16string& text() const { return text_; }
    void set_text(std::u16string_view text) { text_.assign(text); }
    bool is_child() const { return (style_ & ws::child) != 0; }

private:
    std::u16string class_name_;
    std::u16string text_;
    std::uint32_t style_;
};

// Position and size in dialog units.
struct dialog_rect_t {
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
};

class control_t : public window_t {
public:
    control_t(std::int32_t id, std::u16string_view class_name, std::uint32_t style, std::u16string_view text,
              dialog_rect_t rect = {})
        : window_t(class_name, style | ws::child, text), id_(id), rect_(rect) {}
    std::int32_t id() const { return id_; }
    const dialog_rect_t& rect() const { return rect_; }

private:
    std::int32_t id_;
    dialog_rect_t rect_;
};

// A combo box's list: lines of text, each with a word of item data, and the
// current selection. Made by dialog_t::add_control for the class
// window_class::combo_box.
class combo_box_t : public control_t {
public:
    // No line selected.
    static constexpr std::int32_t no_selection = -1;

    using control_t::control_t;

    // Empties the list and clears the selection.
    void reset_content();
    // Adds a line at the end, with item data 0; answers its index.
    std::int32_t add_string(std::u16string_view text);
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

// A dialog's font: the face and its size in points (a negative pixel
// height, as a font description gives it, converts at 96 pixels an inch).
struct dialog_font_t {
    std::u16string face;
    float points = 9.0f;
    std::int32_t weight = 400;
    std::uint8_t charset = 0;
};

class dialog_t : public window_t {
public:
    dialog_t(std::int32_t resource, std::uint32_t style, std::u16string_view caption, dialog_font_t font,
             dialog_rect_t rect = {})
        : window_t(window_class::dialog, style, caption), resource_(resource), font_(std::move(font)),
          rect_(rect) {}

    std::int32_t resource() const { return resource_; }
    const dialog_rect_t& rect() const { return rect_; }
    const dialog_font_t& font() const { return font_; }
    void set_font(dialog_font_t font) { font_ = std::move(font); }

    // The first control with the id, or null.
    control_t* item(std::int32_t id) const;
    std::size_t control_count() const { return controls_.size(); }
    control_t* control_at(std::size_t index) const {
        return index < controls_.size() ? controls_[index].get() : nullptr;
    }
    // A control of the class window_class::combo_box is a combo_box_t.
    control_t& add_control(std::int32_t id, std::u16string_view class_name, std::uint32_t style,
                           std::u16string_view text, dialog_rect_t rect = {});
    // The first control with the id when it is a combo box, else null.
    combo_box_t* combo_box(std::int32_t id) const;

private:
    std::int32_t resource_;
    dialog_font_t font_;
    dialog_rect_t rect_;
    std::vector<std::unique_ptr<control_t>> controls_;
};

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
