// The list menu: the scrolling table of the game UI. Rows of several text
// cells laid out in columns, an optional header row, and a scroll bar only
// while the item area holds more than one row. The list stands in the rect
// its owner gives it (it does not size itself); the owner fills it with
// list_item_t rows through assign_rows and turns them into menu rows with
// rebuild_lines. Everything menus share (fonts, cursor, decide and cancel,
// listeners, the remembered view) is the base menu's. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/menu/base_menu.h"
#include "ui/menu/item_text.h"
#include "ui/menu/menu_align.h"
#include "ui/widget/widget_base.h"

namespace orvik::widget::Menu {

// One element per column: the cell texts of a row, or a list's columns.
template <typename T>
struct list_line_t : public virtual virtual_t, public std::vector<T> {
    using std::vector<T>::vector;
    list_line_t() = default;
    explicit list_line_t(std::vector<T> values) : std::vector<T>(std::move(values)) {}

    // Sets the element of a column; past the last column the line first
    // grows with empty elements, so that it ends with the new one.
    void set_text(std::size_t index, T text) {
        if (index < this->size()) {
            (*this)[index] = std::move(text);
            return;
        }
        this->resize(index);
        this->push_back(std::move(text));
    }
};

using list_texts_t = list_line_t<std::u16string>;

}  // namespace orvik::widget::Menu

namespace orvik::widget {

// The integer in decimal as the text of a row's column.
void set_number_text(Menu::list_texts_t& row, std::size_t column, std::int32_t value);
// The text of a row's column, taken over.
inline void set_moved_text(Menu::list_texts_t& row, std::size_t column, std::u16string&& text) {
    row.set_text(column, std::move(text));
}

}  // namespace orvik::widget

namespace orvik::widget::Menu {

// Which edge a column is counted from.
namespace column_side {
inline constexpr std::int32_t left = 0;  // any value but right
inline constexpr std::int32_t right = 1;
}  // namespace column_side

// A column: its text alignment, the edge it packs against and its width in
// units of the font size.
struct list_column_t : align_t<list_column_t> {
    // Left-aligned, from the left edge, no width.
    list_column_t() : align_t<list_column_t>(align::left) {}
    list_column_t(std::int32_t side, std::int32_t alignment, float width)
        : align_t<list_column_t>(alignment), side(side), width(width) {}

    std::int32_t side = column_side::left;
    float width = 0.0f;
};

using list_columns_t = list_line_t<list_column_t>;

// `count` default columns.
list_columns_t construct_list_columns(std::size_t count);
// Replaces column `index`; beyond the last column the list first grows to
// index + 1 columns with default ones.
void set_list_column(list_columns_t& columns, std::size_t index, list_column_t column);

class list_t;

// A row of the list: its cell texts (one per column; one more spans the
// whole row) and the values and callbacks every item has.
struct list_item_t final : base_item_t<list_item_t, list_t, list_texts_t> {
    list_item_t() = default;
    explicit list_item_t(std::vector<std::u16string> texts) : base_item_t(std::move(texts)) {}

    // Drawn like a header: the row cannot take the cursor nor be decided.
    bool header_look = false;
    // The item serial when the maker gave one (the choice items' count);
    // 0 for none.
    std::uint32_t serial = 0;
};

// The header row's texts and colour; no texts, no header row.
struct list_header_t : list_texts_t {
    list_header_t() = default;
    list_header_t(std::vector<std::u16string> texts, std::uint32_t color)
        : list_texts_t(std::move(texts)), color(color) {}

    std::uint32_t color = 0xFFFFFFFFu;
};

// Where one column's texts go on a row: toolkit text flags and the span in
// screen pixels.
struct column_geometry_t {
    std::uint32_t row_flags = 0;
    float x = 0.0f, width = 0.0f;
    bool operator==(const column_geometry_t&) const = default;
};

// The column spans of a row from x to x + width (screen pixels): a gap of
// half the font size at each end, then left columns packed from the left
// edge and right columns from the right edge, each font size x its width
// wide, both ends rounded half to even. The spans may overlap when the row
// is too narrow.
std::vector<column_geometry_t> column_spans(const list_columns_t& columns, float x, float width, float font_size,
                                            float scale_x);

class list_t final : public base_menu_t<list_item_t, list_t>,
                     public writable_rect_t<list_t>,
                     public writable_alpha_t<list_t> {
public:
    // The payload of every menu row the list draws: the texts it shows
    // (shared with the item or the header, so a row never outlives them) and
    // one measured layout per cell. A copy shows the same texts and measures
    // afresh.
    struct line_t : public virtual virtual_t {
        explicit line_t(std::shared_ptr<const list_texts_t> texts) : texts(std::move(texts)) {}
        line_t(const line_t& other) : texts(other.texts) {}
        line_t& operator=(const line_t& other) {
            if (this != &other) texts = other.texts, cache.clear();
            return *this;
        }

        std::shared_ptr<const list_texts_t> texts;
        std::vector<menu2::SLayoutCache> cache;
    };

    // Made by pre_shared::make_shared<list_t>(rect, columns, header, font
    // size); the rect in design pixels. The menu is active, reports a cancel
    // without a cell, and has a header row when the header has texts.
    list_t(const std::shared_ptr<list_t>& self, const rect_t& rect, list_columns_t columns, list_header_t header,
           std::uint32_t font_size);
    ~list_t() override;

    const rect_t& frame_rect() const override { return rect; }
    double frame_opacity() const override { return alpha; }

    // The row's item (null for a separator) and found, in column 0 below the
    // number of rows; else (null, not found).
    std::pair<const base_item_i*, bool> item_at(cell_t cell) const override;
    std::pair<base_item_i*, bool> item_at(cell_t cell) override;

    // Replaces the rows; a null entry is a separator row. The menu shows
    // them after rebuild_lines.
    void assign_rows(std::vector<std::shared_ptr<list_item_t>> rows);
    template <typename Range>
    void assign_rows(const Range& rows) {
        assign_rows(std::vector<std::shared_ptr<list_item_t>>(std::begin(rows), std::end(rows)));
    }
    // Turns the rows into menu rows, keeping the scroll position and the
    // pending selection for the next prepare pass.
    void rebuild_lines();

    // The lines' layout, then the column spans; every row measures its cells
    // again at its next draw.
    void layout(const draw::state_t& context, const rect_t& rect) override;

    // The toolkit's cell draw of the list: each cell text of a row in its
    // column's span. Rows without a line (separators) are left to the
    // toolkit.
    void draw_row(const menu2::CMenu2Item::SDrawParam& param);

    const list_columns_t& columns() const noexcept { return columns_; }
    const std::vector<column_geometry_t>& column_geometry() const noexcept { return geometry_; }
    const std::shared_ptr<const list_header_t>& header() const noexcept { return header_; }
    std::size_t row_count() const noexcept { return rows_.size(); }
    // The rows as last assigned (null entries are separators).
    const std::vector<std::shared_ptr<list_item_t>>& rows() const noexcept { return rows_; }
    // Whether the item area held more than one row at the last draw.
    bool multi_row_page() const noexcept { return multi_row_page_; }

private:
    // The scroll bar only for a page of several rows on a shown menu.
    void update_scroll_bar();
    void install_callbacks();

    list_columns_t columns_;
    std::vector<column_geometry_t> geometry_;
    std::shared_ptr<const list_header_t> header_;
    std::vector<std::shared_ptr<list_item_t>> rows_;
    std::int32_t seen_stamp_ = -1;
    bool multi_row_page_ = true;
    bool list_shown_ = true;
};

}  // namespace orvik::widget::Menu
