// Menu lines and the base menu: a menu frame whose item area is a column of
// text lines (the item font, the line height from the font size, the height
// snapped to whole lines), and on top of it everything a selectable menu
// shares: items with their user values, colours and callbacks, decide and
// cancel with their sound, listeners of cursor moves, visibility and raw
// input, the highlighted-entry record, and the scroll position and
// selection remembered across a rebuild.
//
// The concrete menus derive base_menu_t<Item, Menu>, keep one item per row
// (a row's user data holds the std::shared_ptr<Item>) and route the menu's
// grid decide to decide() through grid_decide_handler(). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "graphics/shared_font.h"
#include "olib/any.h"
#include "olib/pre_shared.h"
#include "ui/menu/menu2.h"
#include "ui/menu/menu_frame.h"
#include "ui/widget/font_text.h"
#include "ui/widget/widget_base.h"

namespace orvik::UI {
struct hot_inf_t;
}  // namespace orvik::UI

namespace orvik::widget::Menu {

// A cell of a widget menu: (column, row). The widget menus have one column.
using cell_t = menu2::Grid;

// The shared record of the highlighted entry that the panels follow: the
// menu that wrote it last and the payloads its item's select callback gave.
// The screen that builds the menu owns it; the menu holds it weakly.
struct highlight_t {
    // The writing menu (its base_menu_t<void, void>), held weakly: a menu
    // that ends leaves no owner behind, and a later menu built at the same
    // address is not taken for it. Empty when cleared.
    std::weak_ptr<const void> owner;
    std::vector<std::shared_ptr<const void>> payloads;

    // Whether `menu` (a live menu's shared reference) wrote it last.
    bool owned_by(const std::shared_ptr<const void>& menu) const noexcept {
        return menu && !owner.owner_before(menu) && !menu.owner_before(owner) && owner.lock() == menu;
    }
};

// What save_view keeps of a menu's scroll state.
struct view_t {
    float scroll[2] = {0, 0};                 // the menu's requested offset, screen pixels
    cell_t first_visible{0, 0};               // the first visible cell
    float design_scroll[2] = {0, 0};          // the offset over the display scale
    std::int32_t user_value = 0;              // user value 1 of the first visible cell
};

// The cell a pending selection names; quiet: a refused selection does not
// re-publish the highlight.
struct pending_selection_t {
    cell_t cell{0, 0};
    bool quiet = false;
};

// Line metrics, as the lines' layout computes them.
// max(1, size × vertical scale), truncated.
std::int32_t line_font_pixels(std::uint32_t font_size, float scale_y);
// (font pixels × 1.2 + 0.5) truncated to 16 bits.
std::uint16_t line_height_of(std::int32_t font_pixels);
// The height cut down to whole lines, at least minimum_rows of them; the
// height unchanged when the line height is not a positive number.
float whole_lines_height(float height, float line_height, std::int32_t minimum_rows);

// The dark, translucent edge of the texts of item and header rows (the
// toolkit row's outline colour).
inline constexpr std::uint32_t row_edge_color = 0x60000000u;
// A row's colour: the item's own when not 0, else white when enabled and
// grey when not.
std::uint32_t automatic_color(std::uint32_t color, bool enabled);
// The dimmed (menu2's disabled) colour: half the brightness, the same alpha.
std::uint32_t dimmed_color(std::uint32_t color);

// The battle-text keys with which the dialogs describe a highlighted row:
// the option texts and help lines (group 11) and the interface labels
// (group 0).
enum class option_text_id : std::int32_t {};
enum class interface_text_id : std::int32_t {};
// The parts fill_text_hot_info takes of a key's texts.
namespace hot_text_part {
inline constexpr std::uint32_t first = 1;  // the key's text
inline constexpr std::uint32_t third = 2;  // the third text of its list
}  // namespace hot_text_part
// A select-callback utility of the dialogs: sets the text lines (field 1)
// of the record, its kind unchanged, to the parts asked for, in this
// order: the key's text, then the third text of its list. A missing text,
// or a third of a key with fewer than three, is an empty line.
void fill_text_hot_info(UI::hot_inf_t& record, option_text_id key, std::uint32_t parts);
void fill_text_hot_info(UI::hot_inf_t& record, interface_text_id key, std::uint32_t parts);

// The candidate nearest to `from` (Euclidean distance in cells), the first
// among equals; none for no candidates.
std::optional<cell_t> nearest_cell(const std::vector<cell_t>& candidates, cell_t from);

// The holder of a user payload, deleted with its owner.
class has_user_data_t : public virtual virtual_t {
public:
    // Empty when no payload was given.
    Any::any_t user_data;
};

// The abstract item.
struct base_item_i : public virtual virtual_t {
    virtual bool is_enabled() const = 0;
    // Calls the decide callback with the menu's button (-1, or 0 for the
    // alternate decide).
    virtual void decide(std::int32_t button) = 0;
    // Appends this entry's payloads for the highlighted-entry panels.
    virtual void select(std::vector<std::shared_ptr<const void>>& payloads) = 0;
};

template <typename Item, typename Menu, typename Base>
struct base_item_t;

// The non-copyable marker every item carries.
template <>
struct base_item_t<void, void, void> : private noncopyable {};

// An item: the row content (Base) with the values and callbacks both item
// kinds share.
template <typename Item, typename Menu, typename Base>
struct base_item_t : public base_item_i,
                     public Base,
                     public has_user_data_t,
                     public std::enable_shared_from_this<Item>,
                     private base_item_t<void, void, void> {
    using decide_callback_t = std::function<void(std::int32_t)>;
    using select_callback_t = std::function<void(std::vector<std::shared_ptr<const void>>&)>;

    bool is_enabled() const override { return enabled; }
    void decide(std::int32_t button) override {
        if (decide_callback) decide_callback(button);
    }
    void select(std::vector<std::shared_ptr<const void>>& payloads) override {
        if (select_callback) select_callback(payloads);
    }
    std::uint32_t row_color() const { return automatic_color(color, enabled); }

    std::int32_t user_value_1 = 0, user_value_2 = 0;
    std::uint32_t color = 0;  // 0: automatic
    decide_callback_t decide_callback;
    select_callback_t select_callback;
    bool enabled = true;
    bool color_override = false;

protected:
    base_item_t() = default;
    template <typename... A>
    explicit base_item_t(A&&... base_arguments) : Base(std::forward<A>(base_arguments)...) {}
};

template <typename T>
class base_lines_t;

// A menu frame of text lines.
template <>
class base_lines_t<void> : public base_frame_t<void>, public writable_value_t<base_lines_t<void>, std::uint32_t> {
public:
    // The item font takes it with its low three bits cleared.
    static constexpr std::uint32_t text_format_default = 0x2010404u;

    std::uint32_t font_size() const noexcept { return value; }
    float line_width() const noexcept { return line_width_; }
    float line_height() const noexcept { return line_height_; }
    std::uint32_t applied_font_size() const noexcept { return applied_font_size_; }
    std::int32_t font_pixels() const noexcept { return font_pixels_; }
    std::int32_t minimum_rows() const noexcept { return minimum_rows_; }
    const graphics::shared_font_t& item_font() const noexcept { return item_font_; }
    const graphics::shared_font_t& header_font() const noexcept { return header_font_; }

    // The pixel rect as the frame computes it, then the font pixels at the
    // transform's vertical scale (a held font of another size is dropped),
    // the line size, and the height cut down to whole lines.
    void layout(const draw::state_t& context, const rect_t& rect) override;
    // Position and size as the frame does, the line size as the menu's cell
    // size, and the item font (acquired when none is held) as its font.
    void apply_layout(menu2::CMenu2& menu) override;

protected:
    template <typename T>
    base_lines_t(const std::shared_ptr<T>& self, bool has_header, std::uint32_t font_size)
        : UpdateV2::node_t(self), base_frame_t<void>(self) {
        value = font_size;
        minimum_rows_ = has_header ? 2 : 1;
        install_font_reset();
    }

    // The text format and the icon provider on a font this menu holds.
    void apply_font_settings(graphics::D3DFont& font) const;
    // The font reset: before each draw of the menu, the item and header
    // fonts get the text format and the icon provider back (a font is
    // shared by every user of its size, and they change its flags); the
    // standard drawing goes on.
    void install_font_reset();

    std::uint32_t text_format_ = text_format_default;
    std::shared_ptr<graphics::D3DFont_UserIcon> icons_ = user_icons();
    std::int32_t minimum_rows_ = 1;
    float line_width_ = menu2::automatic;  // the smallest normal float until laid out
    float line_height_ = std::numeric_limits<float>::quiet_NaN();
    std::uint32_t applied_font_size_ = 0;
    std::int32_t font_pixels_ = 1;
    graphics::shared_font_t item_font_;
    graphics::shared_font_t header_font_;
};

template <typename Item, typename Menu>
class base_menu_t;

// Everything a selectable menu shares, whatever its items.
template <>
class base_menu_t<void, void> : public base_lines_t<void>, public has_user_data_t {
public:
    using cursor_listener_t = std::function<bool(const base_menu_t<void, void>&, std::int32_t, std::int32_t)>;
    // An input of the menu (a wheel step already as up or down), whether
    // it repeats, whether the pointer made it: 0 lets the menu handle it,
    // -1 swallows it, another input is handled instead. While a handler's
    // owner lives the menu's single-column remap is left out, so handlers
    // see left and right as they came.
    using input_handler_t = std::function<menu2::Input_ID(menu2::Input_ID, bool repeat, bool by_pointer)>;
    using show_listener_t = std::function<void(bool)>;
    using cancel_callback_t = std::function<void(std::int32_t)>;

    ~base_menu_t() override;

    // The item at the cell and whether the cell holds a row at all (a
    // separator row is found but has no item).
    virtual std::pair<const base_item_i*, bool> item_at(cell_t cell) const = 0;
    virtual std::pair<base_item_i*, bool> item_at(cell_t cell) = 0;
    // Empty in every menu.
    virtual void item_hook(std::int32_t) {}
    // The item's user values; 0 without an item.
    virtual std::int32_t user_value_1(cell_t cell) const = 0;
    virtual std::int32_t user_value_2(cell_t cell) const = 0;

    // A font size change first asks for a new layout.
    void prepare_bone(const draw::state_t& context) override;
    // Applies the pending view, then the pending selection.
    void restore_view() override;
    // Enabled and opacity above 0.
    bool is_shown(double opacity) override;

    // Decided: the item's decide; no item: a cancel when the menu reports
    // decides without a cell, else "se003" when the cell holds no row and
    // nothing for a separator. Cancelled: the cancel callback. The button
    // is -1, or 0 for the alternate decide (the toolkit's pointer flag);
    // row -1 means no cell.
    void decide(bool decided, cell_t cell, bool alternate);
    // The handler the concrete menus install as the menu's grid decide:
    // routes to decide with (0, row), row -1 without a cell.
    menu2::CMenu2::DecideHandler grid_decide_handler();

    // The current scroll state (a copy of the pending view while one waits).
    view_t save_view();
    // Applied at the next prepare pass.
    void set_pending_view(const view_t& view);
    // A negative row drops the pending selection.
    void set_pending_selection(std::int32_t row);

    // Stores the callback (empty clears it) and removes the cancel button.
    void set_cancel(cancel_callback_t callback);
    // The same, and a set callback also gets the frame's default cancel
    // button, whose click calls it with button 0 (a pointer's cancel).
    void set_cancel_with_button(cancel_callback_t callback);

    // Entries need both an owner and a callback; an owner that expires
    // removes its entry at the next walk. std::length_error ("list too
    // long") beyond the list's limit.
    void add_cursor_listener(std::weak_ptr<const void> owner, cursor_listener_t callback);
    // Handlers are offered the menu's input in order; the first answer
    // other than 0 is the menu's.
    void add_input_handler(std::weak_ptr<const void> owner, input_handler_t callback);
    void add_show_listener(std::weak_ptr<const void> owner, show_listener_t callback);

    void set_highlight_holder(std::weak_ptr<highlight_t> holder) { highlight_ = std::move(holder); }
    const std::weak_ptr<highlight_t>& highlight_holder() const noexcept { return highlight_; }

    // The cursor's cell published to the listeners and the holder.
    void highlight(cell_t cell);
    // Clears the holder when this menu owns it or the menu is the top widget.
    void release_highlight();
    // This menu as a highlight owner; empty once its last owner is gone.
    std::shared_ptr<const void> highlight_owner() const;

    bool enabled() const noexcept { return enabled_; }
    void set_enabled(bool enabled) noexcept { enabled_ = enabled; }
    bool dimmed() const noexcept { return dimmed_; }
    void set_dimmed(bool dimmed) noexcept { dimmed_ = dimmed; }
    bool alive() const noexcept { return alive_; }
    const std::optional<view_t>& pending_view() const noexcept { return pending_view_; }
    const std::optional<pending_selection_t>& pending_selection() const noexcept { return pending_selection_; }
    const cancel_callback_t& cancel_callback() const noexcept { return cancel_; }

protected:
    // The cell to select at the next restore_view; quiet: a refused
    // selection leaves the highlight as it is.
    void set_pending_selection(cell_t cell, bool quiet);

    template <typename T>
    base_menu_t(const std::shared_ptr<T>& self, bool has_header, std::uint32_t font_size)
        : UpdateV2::node_t(self), base_lines_t<void>(self, has_header, font_size) {
        install_callbacks();
        register_built_menu(std::shared_ptr<base_menu_t<void, void>>(self, this));
    }

private:
    template <typename F>
    struct entry_t {
        std::weak_ptr<const void> owner;
        F callback;
    };
    template <typename F>
    using entries_t = std::list<entry_t<F>>;

    void install_callbacks();
    // Pushes the menu on the top-level stack and lists it among the widget
    // menus; std::bad_weak_ptr when the menu's own reference is gone.
    void register_built_menu(const std::shared_ptr<base_menu_t<void, void>>& self);
    // The menu's shown and active callbacks.
    void menu_shown_changed(bool shown);
    void menu_active_changed(bool active);
    // The input filter: passes the input on (the toolkit then skips its
    // single-column remap) while any handler's owner lives, else answers
    // none and the menu handles the input as usual.
    menu2::Input_ID filter_input(menu2::Input_ID id) const;
    // The input handler: the first live handler's answer other than 0, else 0.
    menu2::Input_ID handle_input(menu2::Input_ID id, bool repeat, bool by_pointer);
    // Selects the cell; false when the menu refused it.
    bool select_cell(cell_t cell);
    // The current cursor cell of the menu.
    cell_t current_cell();

    std::weak_ptr<highlight_t> highlight_;
    bool alive_ = true;
    bool enabled_ = true;
    bool dimmed_ = false;
    std::optional<view_t> pending_view_;
    std::optional<pending_selection_t> pending_selection_;
    cancel_callback_t cancel_;
    entries_t<cursor_listener_t> cursor_listeners_;
    entries_t<input_handler_t> input_handlers_;
    entries_t<show_listener_t> show_listeners_;
};

// A menu whose rows hold Items (in their user data, as
// std::shared_ptr<Item>) and whose final class is Menu.
template <typename Item, typename Menu>
class base_menu_t : public base_menu_t<void, void> {
public:
    using item_type = Item;

    // The item of a row's user data, or null.
    static Item* item_of(const menu2::CMenu2Item& row) {
        const auto* held = row.user_data.template get_if<std::shared_ptr<Item>>();
        return held ? held->get() : nullptr;
    }

    std::int32_t user_value_1(cell_t cell) const override {
        const base_item_i* item = item_at(cell).first;
        return item ? static_cast<const Item*>(item)->user_value_1 : 0;
    }
    std::int32_t user_value_2(cell_t cell) const override {
        const base_item_i* item = item_at(cell).first;
        return item ? static_cast<const Item*>(item)->user_value_2 : 0;
    }

protected:
    template <typename T>
    base_menu_t(const std::shared_ptr<T>& self, bool has_header, std::uint32_t font_size)
        : UpdateV2::node_t(self), base_menu_t<void, void>(self, has_header, font_size) {}
};

}  // namespace orvik::widget::Menu
