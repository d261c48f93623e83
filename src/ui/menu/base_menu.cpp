/*
 * Connects a toolkit menu, menu2::CMenu2, to the widget around it and to listeners registered from
 * outside. Layout turns font size and scale into a whole number of text lines, and apply_layout
 * hands the result to the toolkit. The toolkit calls back through handlers that hold the widget
 * weakly: cursor moves become highlight payloads, inputs go to the handlers, and decides go to an
 * item or to the cancel callback. A view or selection set in advance stays pending until
 * restore_view applies it.
 */
#include "ui/menu/base_menu.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/sound_front.h"
#include "olib/shell_services.h"
#include "ui/battle_texts.h"
#include "ui/menu/menu_registry.h"
#include "ui/observables.h"

namespace orvik::widget::Menu {

namespace {

// The sound of a decide on a place of the menu that holds no row.
constexpr char16_t empty_place_sound[] = u"se003";
constexpr float empty_place_volume = 1.0f;
constexpr float line_height_factor = 1.2f;
constexpr std::uint32_t enabled_row_color = 0xFFFFFFFFu;
constexpr std::uint32_t disabled_row_color = 0xFF7F7F7Fu;
// The text format's bits the font does not take.
constexpr std::uint32_t text_format_own_bits = 7u;

template <typename List>
void append_entry(List& list, typename List::value_type entry) {
    // Entries that could never be called are dropped silently, so walk_entries can call each
    // stored callback without testing it.
    if (entry.owner.expired() || !entry.callback) return;
    if (list.size() >= list.max_size()) throw std::length_error("list too long");
    list.push_back(std::move(entry));
}

// Calls every entry whose owner lives, in order, over a copy of the list,
// so that a callback may add entries or end owners without disturbing the
// walk; the owner is held through its call. `call` returns false to stop.
// Expired entries go afterwards. True when the walk was not stopped.
template <typename List, typename Call>
bool walk_entries(List& list, Call&& call) {
    // An entry added during the walk is first called on the next one, and an entry removed during
    // it is still called while its owner lives.
    const std::vector<typename List::value_type> snapshot(list.begin(), list.end());
    bool completed = true;
    for (const auto& entry : snapshot) {
        const std::shared_ptr<const void> owner = entry.owner.lock();
        if (!owner) continue;
        if (!call(entry.callback)) {
            completed = false;
            break;
        }
    }
    // Runs after a stopped walk too. It touches the list after foreign code has run, so the caller
    // must keep the menu that holds the list alive throughout.
    list.remove_if([](const typename List::value_type& e) { return e.owner.expired(); });
    return completed;
}

std::int32_t held_font_pixels(const graphics::D3DFont& font) {
    // A Windows font height is negative when it means character height, hence the absolute value.
    // The 0 for a font without shared data never equals a line font size, which is at least 1, so
    // layout drops such a font.
    return font.shared ? std::abs(font.shared->description.font.lfHeight) : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Rules

std::int32_t line_font_pixels(std::uint32_t font_size, float scale_y) {
    // Fractions are cut off: size 13 at scale 1.25 is 16.25 and gives 16. Size or scale 0 still
    // gives one pixel.
    const double pixels = std::max(1.0, double(font_size) * double(scale_y));
    // Converting a double that does not fit the integer is undefined, so huge and infinite values
    // stop at the maximum.
    if (!(pixels < double(std::numeric_limits<std::int32_t>::max()))) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(pixels);
}

std::uint16_t line_height_of(std::int32_t font_pixels) {
    // Truncated to 16 bits like the height the menu toolkit keeps.
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(double(font_pixels) * line_height_factor + 0.5));
}

// With lines of 24, a height of 100 becomes 4 lines or 96, and a minimum of 5 rows raises it to
// 120. Without a positive line height there is nothing to divide by, and the height is returned as
// it came.
float whole_lines_height(float height, float line_height, std::int32_t minimum_rows) {
    if (!(line_height > 0.0f)) return height;
    const float lines = std::max(float(minimum_rows), std::trunc(height / line_height));
    return lines * line_height;
}

// Zero means that no colour was chosen, so a fully transparent black cannot be asked for
// explicitly.
std::uint32_t automatic_color(std::uint32_t color, bool enabled) {
    if (color != 0) return color;
    return enabled ? enabled_row_color : disabled_row_color;
}

// Halves the three colour channels in one shift; the mask removes the bit that falls from each
// channel into the one below it. 0xFFFF8040 becomes 0xFF7F4020, with the alpha kept.
std::uint32_t dimmed_color(std::uint32_t color) { return ((color >> 1) & 0x7F7F7Fu) | (color & 0xFF000000u); }

namespace {

// The battle-text groups of the two key kinds.
constexpr std::int32_t option_text_group = 11;
// The index of the third text of a key's list.
constexpr std::uint32_t third_text_index = 2;

// The first text always precedes the third. With neither part asked for, the record is given an
// empty list.
void fill_texts(UI::hot_inf_t& record, std::int32_t group, std::int32_t id, std::uint32_t parts) {
    UI::text_lines_t lines;
    if (parts & hot_text_part::first) lines.push_back(UI::bt_text(group, id));
    if (parts & hot_text_part::third) lines.push_back(UI::bt_text(group, id, third_text_index));
    record.set_texts(std::move(lines));
}

}  // namespace

void fill_text_hot_info(UI::hot_inf_t& record, option_text_id key, std::uint32_t parts) {
    fill_texts(record, option_text_group, static_cast<std::int32_t>(key), parts);
}

void fill_text_hot_info(UI::hot_inf_t& record, interface_text_id key, std::uint32_t parts) {
    fill_texts(record, UI::interface_text_group, static_cast<std::int32_t>(key), parts);
}

// On equal distances the earlier candidate wins: from row 5, rows 3 and 7 listed in that order
// give row 3. The differences are taken as doubles, so distant cells cannot overflow. No
// candidates give no cell.
std::optional<cell_t> nearest_cell(const std::vector<cell_t>& candidates, cell_t from) {
    std::optional<cell_t> best;
    double best_distance = 0;
    for (const cell_t& c : candidates) {
        const double dx = double(c.column) - from.column, dy = double(c.row) - from.row;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (!best || d < best_distance) best = c, best_distance = d;
    }
    return best;
}

// ---------------------------------------------------------------------------
// Lines

void base_lines_t<void>::layout(const draw::state_t& context, const rect_t& rect) {
    base_frame_t<void>::layout(context, rect);
    // The steps below build on each other: the font size decides the line height, and that decides
    // the rounded height. Size 20 at scale 1 gives lines of 24, so 100 pixels shrink to 96 if the
    // minimum allows.
    font_pixels_ = line_font_pixels(applied_font_size_, scale_.y);
    // A font of another pixel size is let go here, so that apply_layout acquires an item font of
    // the new size.
    if (item_font_ && held_font_pixels(*item_font_) != font_pixels_) item_font_.reset();
    if (header_font_ && held_font_pixels(*header_font_) != font_pixels_) header_font_.reset();
    line_width_ = pixel_.width;
    line_height_ = line_height_of(font_pixels_);
    pixel_.height = whole_lines_height(pixel_.height, line_height_, minimum_rows_);
}

void base_lines_t<void>::apply_layout(menu2::CMenu2& menu) {
    base_frame_t<void>::apply_layout(menu);
    // Needs the line sizes and the font size that layout computed, so layout has to run first.
    const float cell[2] = {line_width_, line_height_};
    menu.SetCellSize(cell);
    if (!item_font_)
        item_font_ = graphics::AcquireSharedFont(font_pixels_, graphics::font_kind::role34, 0,
                                                 graphics::InterfaceGlyphTextureSize(DisplayScale));
    if (item_font_) apply_font_settings(*item_font_);
    if (header_font_) apply_font_settings(*header_font_);
    // Without a font of its own the menu keeps the toolkit's default.
    if (item_font_ && menu.font != item_font_) {
        // Replaced only when it differs, so applying an unchanged layout does not mark the size
        // dirty again.
        menu.font = item_font_;
        menu.MarkDirty(menu2::menu_dirty::size);
    }
}

void base_lines_t<void>::apply_font_settings(graphics::D3DFont& font) const {
    // Clears the lowest three bits and passes the rest: a format of 0x27 reaches the font as 0x20.
    font.draw_flags = text_format_ & ~text_format_own_bits;
    font.icons = icons_;
}

// Writes the flags and icons to the fonts again before each draw, so a change made to them in
// between does not last. The raw pointer is used only while the weak reference could be locked,
// and the handler answers true either way.
void base_lines_t<void>::install_font_reset() {
    const std::weak_ptr<UpdateV2::node_t> weak = UpdateV2::node_t::weak_from_this();
    menu().callbacks.before_draw = [weak, this](const menu2::CMenu2&, bool) {
        if (const auto keep = weak.lock()) {
            if (item_font_) apply_font_settings(*item_font_);
            if (header_font_) apply_font_settings(*header_font_);
        }
        return true;
    };
}

// ---------------------------------------------------------------------------
// Base menu

base_menu_t<void, void>::~base_menu_t() {
    // First: whatever the releases below call back finds the menu dead.
    alive_ = false;
    cursor_listeners_.clear();
    input_handlers_.clear();
    show_listeners_.clear();
    cancel_ = nullptr;
    pending_view_.reset();
    pending_selection_.reset();
    // This is only a weak reference, so payloads in the holder are not cleared here. The owner
    // that highlight recorded there is weak as well and expires with the menu.
    highlight_.reset();
    user_data.reset();
}

// Call this once a shared pointer owns the widget, not from its constructor: before that the weak
// reference is empty and the handlers would stay without effect for good.
void base_menu_t<void, void>::install_callbacks() {
    menu2::CMenu2& m = menu();
    // Each handler holds the widget through its call (a listener may drop
    // the last other owner); during destruction the weak self is expired
    // and the handler does nothing.
    const std::weak_ptr<UpdateV2::node_t> weak = UpdateV2::node_t::weak_from_this();
    m.callbacks.cursor_moved = [weak, this](menu2::CMenu2&, const menu2::Grid& cell) {
        if (const auto keep = weak.lock(); keep && alive_) highlight(cell);
    };
    m.callbacks.shown_changed = [weak, this](menu2::CMenu2&, bool shown) {
        if (const auto keep = weak.lock(); keep && alive_) menu_shown_changed(shown);
    };
    m.callbacks.active_changed = [weak, this](menu2::CMenu2&, bool active) {
        if (const auto keep = weak.lock(); keep && alive_) menu_active_changed(active);
    };
    // The toolkit's first filter sees the raw input: answering the input
    // itself keeps it as it came (no single-column remap), 0 lets the
    // toolkit remap it as usual.
    m.callbacks.first_filter = [weak, this](menu2::CMenu2&, menu2::Input_ID id, bool, bool,
                                            bool) -> menu2::Input_ID {
        const auto keep = weak.lock();
        if (!keep || !alive_) return menu2::INPUT_NONE;
        return filter_input(id);
    };
    // Its second filter sees the input last, a wheel step as up or down: 0
    // runs the input, -1 runs nothing (no command has that number), another
    // input runs in its place.
    m.callbacks.second_filter = [weak, this](menu2::CMenu2&, menu2::Input_ID id, bool repeat, bool by_pointer,
                                             bool) -> menu2::Input_ID {
        const auto keep = weak.lock();
        if (!keep || !alive_) return menu2::INPUT_NONE;
        return handle_input(id, repeat, by_pointer);
    };
}

void base_menu_t<void, void>::register_built_menu(const std::shared_ptr<base_menu_t<void, void>>& self) {
    // Throws std::bad_weak_ptr when the menu's own reference is gone.
    const std::shared_ptr<menu2::CWidget> widget(menu().weak_from_this());
    (void)push_top_level(widget, false);
    // Reached only after the toolkit widget was obtained and pushed, so a throw above leaves the
    // menu out of both registrations. The reference is weak and does not keep the menu alive.
    add_widget_menu(std::weak_ptr<base_frame_t<void>>(self));
}

void base_menu_t<void, void>::prepare_bone(const draw::state_t& context) {
    // Compares the public value with the one last laid out, so a plain write to it is enough to
    // change the font size. The layout is invalidated before the base prepares, so that the same
    // pass can pick up the new size.
    if (value != applied_font_size_) {
        applied_font_size_ = value;
        invalidate_layout();
    }
    base_frame_t<void>::prepare_bone(context);
}

bool base_menu_t<void, void>::is_shown(double opacity) { return enabled_ && opacity > 0.0; }

cell_t base_menu_t<void, void>::current_cell() { return menu().GetSelectedCell(); }

bool base_menu_t<void, void>::select_cell(cell_t cell) {
    menu2::CMenu2& m = menu();
    (void)m.SetCursorCell(cell, true);
    // The toolkit answers false for a cell already under the cursor as
    // well; what counts is where the cursor is now.
    return m.cursor == cell;
}

// An item found in the cell takes the decide. Without one, a menu that allows deciding without a
// position goes on to the cancel callback, as does every call that is not a decide.
void base_menu_t<void, void>::decide(bool decided, cell_t cell, bool alternate) {
    if (!alive_) return;
    // Gives -1 for the normal button and 0 for the alternate one.
    const std::int32_t button = (alternate ? 1 : 0) - 1;
    if (decided) {
        const auto [item, found] = item_at(cell);
        if (item) {
            item->decide(button);
            return;
        }
        if (!menu().decide_without_position) {
            // A null item with found set is a row that cannot be decided on, and it stays silent;
            // a place without a row plays the sound.
            if (!found) (void)orvik::sound::play_se(empty_place_sound, empty_place_volume);
            return;  // a separator row: nothing
        }
    }
    // A copy: the callback may replace or clear itself.
    if (const cancel_callback_t cancel = cancel_) cancel(button);
}

menu2::CMenu2::DecideHandler base_menu_t<void, void>::grid_decide_handler() {
    const std::weak_ptr<UpdateV2::node_t> weak = UpdateV2::node_t::weak_from_this();
    return [weak, this](menu2::CMenu2&, bool decided, const menu2::Grid* cell, bool alternate) {
        const auto keep = weak.lock();
        if (!keep) return;
        // The column is forced to 0 because the rows are addressed as a single list. A missing
        // cell becomes row -1, which no row has.
        decide(decided, cell ? cell_t{0, cell->row} : cell_t{0, -1}, alternate);
    };
}

void base_menu_t<void, void>::highlight(cell_t cell) {
    if (!alive_) return;
    menu2::CMenu2& m = menu();
    // The sign is tested before the cast, as row -1 would otherwise turn into a huge unsigned
    // number.
    bool stopped = !(cell.row >= 0 && std::uint32_t(cell.row) < m.GetRowCount());
    if (!stopped) {
        const std::int32_t v1 = user_value_1(cell), v2 = user_value_2(cell);
        // A listener that answers false vetoes the highlight: later listeners are not asked, the
        // item is not selected, and what this menu had highlighted is released.
        stopped = !walk_entries(cursor_listeners_, [&](const cursor_listener_t& listener) {
            return listener(*this, v1, v2);
        });
    }
    if (stopped) {
        release_highlight();
        return;
    }
    // Collected locally first, so the holder is changed in one go after the item has finished. The
    // item is selected even when no holder is left to receive the payloads.
    std::vector<std::shared_ptr<const void>> payloads;
    if (base_item_i* item = item_at(cell).first) item->select(payloads);
    if (const auto holder = highlight_.lock()) {
        // An item without payloads leaves the holder without an owner, so this menu does not claim
        // an empty highlight.
        holder->owner = payloads.empty() ? std::weak_ptr<const void>() : highlight_owner();
        holder->payloads = std::move(payloads);
    }
}

std::shared_ptr<const void> base_menu_t<void, void>::highlight_owner() const {
    const std::shared_ptr<const UpdateV2::node_t> self = UpdateV2::node_t::weak_from_this().lock();
    if (!self) return nullptr;
    // The menu's own control block, pointing at this part of it.
    return std::shared_ptr<const void>(self, static_cast<const base_menu_t<void, void>*>(this));
}

void base_menu_t<void, void>::release_highlight() {
    const auto holder = highlight_.lock();
    if (!holder) return;
    // A menu that is neither the owner nor on top leaves the holder alone; otherwise hiding or
    // deactivating it would wipe what another menu has just highlighted.
    if (holder->owned_by(highlight_owner()) || menu().IsTop()) {
        holder->owner.reset();
        holder->payloads.clear();
    }
}

// The highlight is settled before the listeners are told, so they already find the new state. On
// showing, a cursor that is on no row ends in a release instead.
void base_menu_t<void, void>::menu_shown_changed(bool shown) {
    if (shown) {
        (void)push_top_level(menu_pointer(), false);
        highlight(current_cell());
    } else {
        release_highlight();
    }
    (void)walk_entries(show_listeners_, [&](const show_listener_t& listener) {
        listener(shown);
        // Always true, so one listener cannot keep the news from the others.
        return true;
    });
}

void base_menu_t<void, void>::menu_active_changed(bool active) {
    if (!active) release_highlight();
}

menu2::Input_ID base_menu_t<void, void>::filter_input(menu2::Input_ID id) const {
    // Asks only whether an owner still lives and calls no handler. Expired entries stay in the
    // list until handle_input walks it.
    const bool any_live = std::any_of(input_handlers_.begin(), input_handlers_.end(),
                                      [](const entry_t<input_handler_t>& e) { return !e.owner.expired(); });
    return any_live ? id : menu2::INPUT_NONE;
}

menu2::Input_ID base_menu_t<void, void>::handle_input(menu2::Input_ID id, bool repeat, bool by_pointer) {
    // An input the toolkit already dropped (a decide without its key held)
    // is nothing to offer.
    if (std::int32_t(id) <= std::int32_t(menu2::INPUT_NONE)) return menu2::INPUT_NONE;
    // Handlers are asked in the order they were added until one answers something other than none,
    // and that answer goes to the toolkit. With no handler, or none interested, the input runs as
    // usual.
    menu2::Input_ID answer = menu2::INPUT_NONE;
    (void)walk_entries(input_handlers_, [&](const input_handler_t& handler) {
        answer = handler(id, repeat, by_pointer);
        return answer == menu2::INPUT_NONE;
    });
    return answer;
}

view_t base_menu_t<void, void>::save_view() {
    // A view waiting to be restored is what the menu is about to show, so it is returned in place
    // of the current scroll, which would lose it.
    if (pending_view_) return *pending_view_;
    menu2::CMenu2& m = menu();
    const menu2::SMenuLayout& layout = m.GetLayout();
    view_t view;
    view.first_visible = {layout.first_visible[0], layout.first_visible[1]};
    for (int axis = 0; axis < 2; ++axis) {
        view.scroll[axis] = m.applied_scroll[axis];
        // The scroll without the display scale: 150 pixels at scale 1.5 are stored as 100. A scale
        // of 0 gives 0 instead of a division by zero.
        view.design_scroll[axis] = DisplayScale > 0.0 ? float(m.applied_scroll[axis] / DisplayScale) : 0.0f;
    }
    // Lets restore_view recognise the first visible cell by its value when rows were added or
    // removed in the meantime.
    view.user_value = user_value_1(view.first_visible);
    return view;
}

void base_menu_t<void, void>::set_pending_view(const view_t& view) {
    pending_view_ = view;
    invalidate_layout();
}

void base_menu_t<void, void>::set_pending_selection(std::int32_t row) {
    // A negative row withdraws a selection made earlier; any other row is taken in column 0 and is
    // not quiet.
    if (row < 0) {
        pending_selection_.reset();
        invalidate_layout();
    } else {
        set_pending_selection(cell_t{0, row}, false);
    }
}

void base_menu_t<void, void>::set_pending_selection(cell_t cell, bool quiet) {
    // Replaces an earlier pending selection. Quiet matters when the cursor does not reach the
    // cell: restore_view then leaves the highlight as it is.
    pending_selection_ = pending_selection_t{cell, quiet};
    invalidate_layout();
}

// Applies the pending view first and the pending selection second, so an explicit selection
// decides where the cursor ends. The exception is a view whose first cell has moved: the cursor
// follows that cell and the selection is dropped.
void base_menu_t<void, void>::restore_view() {
    if (!alive_) return;
    menu2::CMenu2& m = menu();
    if (pending_view_) {
        const view_t view = *pending_view_;
        (void)m.SetScroll(view.scroll);
        // A value of 0 marks a cell that cannot be recognised again, so the scroll alone is
        // trusted.
        if (view.user_value != 0) {
            const menu2::SMenuLayout& layout = m.GetLayout();
            const cell_t first{layout.first_visible[0], layout.first_visible[1]};
            // Suppose row 10 was first with value 42 and a row was inserted above it. Row 10 now
            // has another value, the search finds 42 at row 11, and the cursor goes there. If the
            // value is gone, the plain path below is taken.
            if (user_value_1(first) != view.user_value) {
                std::vector<cell_t> matches;
                for (std::size_t column = 0; column < m.columns.size(); ++column) {
                    const std::size_t rows = m.columns[column].cells.size();
                    for (std::size_t row = 0; row < rows; ++row) {
                        const cell_t c{std::int32_t(column), std::int32_t(row)};
                        if (user_value_1(c) == view.user_value) matches.push_back(c);
                    }
                }
                if (const auto nearest = nearest_cell(matches, view.first_visible)) {
                    // Cleared before the cursor moves, because the move can call listeners, and
                    // one that saves the view should get the live one.
                    pending_view_.reset();
                    pending_selection_.reset();
                    (void)select_cell(*nearest);
                    return;
                }
            }
        }
        // Skipped when a selection is waiting, which spares the listeners a cursor move that would
        // be replaced at once.
        if (!pending_selection_) (void)select_cell(view.first_visible);
        pending_view_.reset();
    }
    if (pending_selection_) {
        const pending_selection_t selection = *pending_selection_;
        // Cleared first, so that a new selection made by a listener during the move survives for
        // the next restore.
        pending_selection_.reset();
        // When the cursor did not reach the cell, the highlight is refreshed for wherever it
        // stands now.
        if (!select_cell(selection.cell) && !selection.quiet) highlight(current_cell());
    }
}

void base_menu_t<void, void>::set_cancel(cancel_callback_t callback) {
    cancel_ = std::move(callback);
    // The button holds its own copy of the old callback, so it has to go whenever the callback
    // changes.
    set_button(nullptr);
}

void base_menu_t<void, void>::set_cancel_with_button(cancel_callback_t callback) {
    // Has to come before the new button is set, since it removes the existing one. An empty
    // callback therefore leaves the menu with neither.
    set_cancel(std::move(callback));
    if (!cancel_) return;
    const std::weak_ptr<UpdateV2::node_t> weak = UpdateV2::node_t::weak_from_this();
    // A click is a pointer's cancel: button 0, as the toolkit's pointer
    // decides give.
    set_button(make_menu_button([weak, this, cancel = cancel_] {
        const auto keep = weak.lock();
        // Calls the captured copy, so the callback may replace or clear the menu's cancel while it
        // runs.
        if (keep && alive_) cancel(0);
    }));
}

void base_menu_t<void, void>::add_cursor_listener(std::weak_ptr<const void> owner, cursor_listener_t callback) {
    append_entry(cursor_listeners_, {std::move(owner), std::move(callback)});
}

// One handler with a living owner also changes what filter_input answers, so raw inputs then reach
// the menu without the single-column remap.
void base_menu_t<void, void>::add_input_handler(std::weak_ptr<const void> owner, input_handler_t callback) {
    append_entry(input_handlers_, {std::move(owner), std::move(callback)});
}

void base_menu_t<void, void>::add_show_listener(std::weak_ptr<const void> owner, show_listener_t callback) {
    append_entry(show_listeners_, {std::move(owner), std::move(callback)});
}

}  // namespace orvik::widget::Menu
