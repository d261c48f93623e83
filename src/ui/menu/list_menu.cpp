#include "ui/menu/list_menu.h"

#include <cmath>
#include <mutex>

#include "olib/rounding.h"
#include "platform/format.h"

namespace orvik::widget::Menu {

namespace {

namespace text_flag = menu2::item_text_flag;

// Rows drawn like the header: no cursor, not selectable, a decide there
// reports no cell.
constexpr std::uint32_t header_row_flags = 0x1Au;
constexpr std::uint32_t separator_row_flags = 0x110u;
constexpr std::uint32_t separator_colors[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF7F7F7Fu};
// The header row's text: not empty, so the toolkit gives the column its
// label row; the list draws the header's own texts over it.
constexpr char16_t header_row_text[] = u" ";
// Half the font size of space at each end of a row.
constexpr float row_gap_factor = 0.5f;
// The page step of a menu whose item area holds at most one row.
constexpr std::int32_t single_row_page_step = 10;
// The toolkit's colour slot of a row drawn as normal, and as disabled.
constexpr std::int32_t normal_state = 0, disabled_state = 2;
// What the scroll-bar switch asks the toolkit to place again.
constexpr std::int32_t scroll_bar_switch_bits = menu2::menu_dirty::placements;
// A column's own text flags: its alignment and the line-end rules.
constexpr std::uint32_t column_text_bits = text_flag::layout_mask | text_flag::line_end_rules;

}  // namespace

list_columns_t construct_list_columns(std::size_t count) { return list_columns_t(count); }

void set_list_column(list_columns_t& columns, std::size_t index, list_column_t column) {
    if (index >= columns.size()) columns.resize(index + 1);
    columns[index] = std::move(column);
}

std::vector<column_geometry_t> column_spans(const list_columns_t& columns, float x, float width, float font_size,
                                            float scale_x) {
    std::vector<column_geometry_t> spans;
    spans.reserve(columns.size());
    const float gap = font_size * scale_x * row_gap_factor;
    float left = x + gap, right = x + width - gap;
    for (const list_column_t& column : columns) {
        const float d = font_size * column.width * scale_x;
        float start, end;
        if (column.side == column_side::right) {
            start = right - d, end = right;
            right -= d;
        } else {
            start = left, end = left + d;
            left += d;
        }
        const float a = Battle::round_half_even(start), b = Battle::round_half_even(end);
        spans.push_back({column.row_flags(), a, b - a});
    }
    return spans;
}

list_t::list_t(const std::shared_ptr<list_t>& self, const rect_t& r, list_columns_t columns, list_header_t header,
               std::uint32_t font_size)
    : UpdateV2::node_t(self), base_menu_t(self, !header.empty(), font_size), columns_(std::move(columns)) {
    rect = r;
    alpha = 1.0;
    if (!header.empty()) header_ = std::make_shared<const list_header_t>(std::move(header));
    install_callbacks();
}

list_t::~list_t() {
    rows_.clear();
    header_.reset();
    geometry_.clear();
    columns_.clear();
}

void list_t::install_callbacks() {
    menu2::CMenu2& m = menu();
    std::lock_guard lock(menu2::GetMenuLock());
    m.SetActive(true);
    m.cancel_without_position = true;
    m.callbacks.decide = grid_decide_handler();
    const std::weak_ptr<UpdateV2::node_t> weak = UpdateV2::node_t::weak_from_this();
    m.callbacks.draw_cell = [weak, this](const menu2::CMenu2&, const menu2::CMenu2Item::SDrawParam& param) {
        if (const auto keep = weak.lock()) draw_row(param);
    };
    // The base menu's handler still runs; the list first notes the value
    // for its scroll bar.
    m.callbacks.shown_changed = [weak, this, base = std::move(m.callbacks.shown_changed)](menu2::CMenu2& menu,
                                                                                          bool shown) {
        if (const auto keep = weak.lock()) {
            list_shown_ = shown;
            update_scroll_bar();
        }
        if (base) base(menu, shown);
    };
    if (header_) {
        menu2::CMenu2Item label(header_row_text, header_row_flags, header_->color,
                                Any::any_t(line_t(std::shared_ptr<const list_texts_t>(header_))));
        // The header's texts take the rows' dark edge too.
        label.outline_color = row_edge_color;
        (void)m.SetColumnLabel(label, 0);
    }
}

std::pair<const base_item_i*, bool> list_t::item_at(cell_t cell) const {
    if (cell.column != 0 || cell.row < 0 || std::size_t(cell.row) >= rows_.size()) return {nullptr, false};
    return {rows_[std::size_t(cell.row)].get(), true};
}

std::pair<base_item_i*, bool> list_t::item_at(cell_t cell) {
    if (cell.column != 0 || cell.row < 0 || std::size_t(cell.row) >= rows_.size()) return {nullptr, false};
    return {rows_[std::size_t(cell.row)].get(), true};
}

void list_t::assign_rows(std::vector<std::shared_ptr<list_item_t>> rows) { rows_ = std::move(rows); }

void list_t::rebuild_lines() {
    const std::int32_t remembered = pending_selection() ? pending_selection()->cell.row : -1;
    const view_t view = save_view();
    menu2::CMenu2& m = menu();
    {
        std::lock_guard lock(menu2::GetMenuLock());
        std::deque<menu2::CMenu2Item>& cells = m.GetAddressedCells();
        cells.clear();
        for (const std::shared_ptr<list_item_t>& item : rows_) {
            if (!item) {
                menu2::CMenu2Item& row = cells.emplace_back(u"", separator_row_flags, separator_colors[0]);
                std::copy(std::begin(separator_colors), std::end(separator_colors), row.colors);
                continue;
            }
            const std::uint32_t c = item->row_color();
            menu2::CMenu2Item& row =
                cells.emplace_back(u"", item->header_look ? header_row_flags : 0u, c,
                                   Any::any_t(line_t(std::shared_ptr<const list_texts_t>(item))));
            row.colors[0] = row.colors[1] = c;
            row.colors[2] = item->color_override ? c : dimmed_color(c);
            row.outline_color = row_edge_color;
        }
        m.MarkDirty(menu2::menu_dirty::cells_changed);
    }
    set_pending_view(view);
    set_pending_selection(remembered);
}

void list_t::layout(const draw::state_t& context, const rect_t& r) {
    base_lines_t<void>::layout(context, r);
    geometry_ = column_spans(columns_, pixel_.x, pixel_.width, float(applied_font_size_), scale_.x);
    // The spans moved: every cell measures again, and the next draw counts
    // the rows per page again (a new scale changes the line height without
    // a new geometry stamp).
    menu2::CMenu2& m = menu();
    for (menu2::CMenu2::SColumn& column : m.columns) {
        if (auto* line = column.label.user_data.get_if<line_t>()) line->cache.clear();
        for (menu2::CMenu2Item& row : column.cells)
            if (auto* line = row.user_data.get_if<line_t>()) line->cache.clear();
    }
    seen_stamp_ = geometry_stamp - 1;
}

void list_t::update_scroll_bar() {
    menu2::CMenu2& m = menu();
    const bool on = multi_row_page_ && list_shown_;
    if (m.scroll_bars_enabled == on) return;
    m.scroll_bars_enabled = on;
    m.MarkDirty(scroll_bar_switch_bits);
}

void list_t::draw_row(const menu2::CMenu2Item::SDrawParam& param) {
    menu2::CMenu2& m = menu();
    if (seen_stamp_ != geometry_stamp) {
        seen_stamp_ = geometry_stamp;
        // The toolkit brought its layout up to date before drawing.
        const float rows = line_height_ > 0.0f ? Battle::round_half_even(m.size[1] / line_height_) : 0.0f;
        const std::int32_t per_page = rows >= 1.0f && rows < float(INT32_MAX) ? std::int32_t(rows) : 0;
        multi_row_page_ = per_page > 1;
        update_scroll_bar();
        m.page_size[1] = multi_row_page_ ? per_page : single_row_page_step;
    }
    menu2::CMenu2Item* item = param.item;
    line_t* line = item ? item->user_data.get_if<line_t>() : nullptr;
    if (!line || !line->texts) return;
    const list_texts_t& texts = *line->texts;
    line->cache.resize(texts.size());

    // Rows are never drawn highlighted (the cursor shows the selection); a
    // dimmed menu draws them in their disabled colour.
    menu2::CMenu2Item::SDrawParam cell = param;
    const std::int32_t state = dimmed() ? disabled_state : normal_state;
    cell.state = state;
    const std::uint32_t color = item->colors[state];
    const std::uint32_t row_flags = item->flags;
    column_geometry_t place{0, param.x, param.width};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i < geometry_.size())
            place = geometry_[i];
        else if (i == geometry_.size())
            place = {0, param.x, param.width};  // one more text spans the row
        cell.x = place.x;
        cell.width = place.width;
        // The text drawing reads the line-end rules from the item.
        item->flags = (row_flags & ~column_text_bits) | (place.row_flags & text_flag::line_end_rules);
        const std::u16string& text = texts[i];
        menu2::DrawTextInRect(cell, param.font, color, item->outline_color, text.c_str(), std::int32_t(text.size()),
                              place.row_flags & text_flag::layout_mask, &line->cache[i]);
    }
    item->flags = row_flags;
}

}  // namespace orvik::widget::Menu

namespace orvik::widget {

void set_number_text(Menu::list_texts_t& row, std::size_t column, std::int32_t value) {
    row.set_text(column, platform::format(std::u16string_view(u"%d"), value));
}

}  // namespace orvik::widget
