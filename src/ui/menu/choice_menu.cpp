#include "ui/menu/choice_menu.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "olib/rounding.h"
#include "ui/widget/text_width.h"

namespace orvik::widget::Menu {

namespace {

// The design screen the menu centres on.
constexpr float design_width = 1280.0f, design_height = 720.0f;
// The column count to pixels: half a font size per column, at 125 %.
constexpr float half = 0.5f, width_percent = 125.0f, percent = 0.01f;
constexpr float choice_menu_line_height_factor = 1.2f, rounding = 0.5f;
// The font text kind the menu's texts are measured with.
constexpr std::int32_t measuring_font_kind = 2;
// A header row's flags by its alignment: drawn like a header, aligned.
constexpr std::uint32_t header_left_flags = 0x1A, header_centre_flags = 0x1041A, header_right_flags = 0x2041A;
// The low bits of the row drawer's state: which of the row's colours.
constexpr std::int32_t draw_state_bits = 7;

std::uint32_t last_serial = 0;

std::u16string wide_text(const base_choice_item_t& item) { return std::u16string(item.text.wide().view()); }

// An item's row: the automatic colour c as the normal and the highlighted
// colour, its dimmed form as the disabled one (c itself with the colour
// override), the item itself as the row's payload.
menu2::CMenu2Item item_row(const std::shared_ptr<choice_item_t>& item, std::uint32_t flags) {
    const std::uint32_t c = item->row_color();
    menu2::CMenu2Item row(wide_text(*item), flags, c, Any::any_t(item));
    row.colors[0] = row.colors[1] = c;
    row.colors[2] = item->color_override ? c : dimmed_color(c);
    row.outline_color = row_edge_color;
    return row;
}

menu2::CMenu2Item separator_row() {
    menu2::CMenu2Item row;
    row.flags = choice_row_flag::separator;
    row.colors[0] = row.colors[1] = separator_color;
    row.colors[2] = separator_disabled_color;
    return row;
}

}  // namespace

// ---------------------------------------------------------------------------
// Alignment and items

std::uint32_t align_t<choice_item_t>::row_flags() const {
    const std::uint32_t flags = align_t<void>::row_flags();
    if (static_cast<const choice_item_t&>(*this).header_look) return flags | choice_row_flag::header_look;
    return selectable ? flags : flags | choice_row_flag::not_selectable;
}

std::uint32_t next_choice_item_serial() {
    // 0 is never a serial: the count wraps from 0xFFFFFFFF to 1.
    last_serial = last_serial == 0xFFFFFFFFu ? 1u : last_serial + 1u;
    return last_serial;
}

void set_last_choice_item_serial_for_testing(std::uint32_t serial) { last_serial = serial; }

choice_item_t::choice_item_t(text_holder_t text) : base_item_t(std::move(text)), serial(next_choice_item_serial()) {}

std::shared_ptr<choice_item_t> make_choice_item(text_holder_t caption, std::uint32_t color,
                                                choice_item_t::decide_callback_t decide) {
    auto item = std::make_shared<choice_item_t>(std::move(caption));
    item->color = color;
    item->decide_callback = std::move(decide);
    return item;
}

std::uint32_t choice_header_t::header_row_flags() const {
    if (alignment == align::left) return header_left_flags;
    return alignment == align::right ? header_right_flags : header_centre_flags;
}

// ---------------------------------------------------------------------------
// Area

compute_area_t::compute_area_t(float widest, std::uint32_t size, std::int32_t maximum_rows, std::size_t item_count,
                               bool header, const position_offset_t& offset)
    : has_header(header), font_size(size) {
    const float w = std::trunc(float(size) * widest + rounding);
    const float scaled = w * half * width_percent * percent;
    width = std::ceil(scaled);

    const auto line = static_cast<std::uint32_t>(float(size) * choice_menu_line_height_factor + rounding);
    const std::uint64_t rows = std::min<std::uint64_t>(std::uint64_t(std::max(maximum_rows, 0)), item_count);
    height = float(rows + (header ? 1u : 0u)) * float(line);

    float x = (design_width - width) * half, y = (design_height - height) * half;
    if (offset.enabled) {
        if (offset.dx != 0.0f) x += offset.dx;
        if (offset.dy != 0.0f) y += offset.dy;
    }
    left = Battle::round_half_even(x);
    top = Battle::round_half_even(y);
    rect = rect_t{left, top, left + width, top + height};
}

float widest_choice_text(const std::vector<std::shared_ptr<choice_item_t>>& items, const choice_header_t& header,
                         std::uint32_t font_size) {
    float widest = 0.0f;
    for (const auto& item : items)
        if (item) widest = std::max(widest, measure_text_for(measuring_font_kind, font_size, item->text.wide()));
    if (header.present) widest = std::max(widest, measure_text_for(measuring_font_kind, font_size, header.text.wide()));
    return widest;
}

// ---------------------------------------------------------------------------
// Menu

choice_t::choice_t(const std::shared_ptr<choice_t>& self, items_t items, const choice_header_t& header,
                   std::uint32_t font_size, std::int32_t maximum_rows, const position_offset_t& offset)
    : UpdateV2::node_t(self),
      base_menu_t(self, header.present, font_size),
      area_(widest_choice_text(items, header, font_size), font_size, maximum_rows, items.size(), header.present,
            offset),
      items_(std::move(items)) {
    rect = area_.rect;
    alpha = 1.0;
    menu2::CMenu2& m = menu();
    m.SetActive(true);
    m.cancel_without_position = true;
    m.callbacks.decide = grid_decide_handler();
    wrap_row_draw();
    make_rows();
    if (header.present) {
        menu2::CMenu2Item row(wide_text(header), header.header_row_flags(), header.color);
        row.outline_color = row_edge_color;
        (void)m.SetColumnLabel(row, 0);
    }
}

choice_t::~choice_t() {
    // The rows hold the items too; the vector goes before the base menu.
    items_.clear();
}

void choice_t::wrap_row_draw() {
    menu2::CMenu2& m = menu();
    const std::weak_ptr<UpdateV2::node_t> weak = UpdateV2::node_t::weak_from_this();
    // Rows are never drawn highlighted (the cursor shows the selection):
    // the state loses its colour bits and says only whether the menu is
    // dimmed.
    m.callbacks.draw_cell = [weak, this, drawn = std::move(m.callbacks.draw_cell)](
                                const menu2::CMenu2& menu, const menu2::CMenu2Item::SDrawParam& param) {
        if (!drawn) return;
        menu2::CMenu2Item::SDrawParam own = param;
        const auto keep = weak.lock();
        const bool is_dimmed = keep && dimmed();
        own.state = (is_dimmed ? (param.state | dimmed_draw_flag) : (param.state & ~dimmed_draw_flag)) &
                    ~draw_state_bits;
        drawn(menu, own);
    };
}

void choice_t::make_rows() {
    std::lock_guard lock(menu2::GetMenuLock());
    auto& cells = menu().columns[0].cells;
    for (const auto& item : items_) cells.push_back(item ? item_row(item, item->row_flags()) : separator_row());
    menu().MarkDirty(menu2::menu_dirty::cells_changed);
}

std::pair<const base_item_i*, bool> choice_t::item_at(cell_t cell) const {
    if (cell.column != 0 || cell.row < 0 || std::size_t(cell.row) >= items_.size()) return {nullptr, false};
    return {items_[std::size_t(cell.row)].get(), true};
}

std::pair<base_item_i*, bool> choice_t::item_at(cell_t cell) {
    if (cell.column != 0 || cell.row < 0 || std::size_t(cell.row) >= items_.size()) return {nullptr, false};
    return {items_[std::size_t(cell.row)].get(), true};
}

void choice_t::update_layout() {
    const std::int32_t row = pending_selection() ? pending_selection()->cell.row : -1;
    const view_t view = save_view();
    const std::uint32_t h = row_alignment == align::left    ? 0u
                            : row_alignment == align::right ? choice_row_flag::horizontal_right
                                                                : choice_row_flag::horizontal_centre;
    {
        std::lock_guard lock(menu2::GetMenuLock());
        auto& cells = menu().columns[0].cells;
        const std::size_t n = std::min(items_.size(), cells.size());
        for (std::size_t i = 0; i < n; ++i) {
            const auto& item = items_[i];
            cells[i] = item ? item_row(item, (item->row_flags() & ~choice_row_flag::horizontal) | h) : separator_row();
        }
        // What the toolkit's own item walk asks for: the cursor placed and
        // sized again.
        menu().MarkDirty(menu2::menu_dirty::cell_fetched);
    }
    set_pending_view(view);
    set_pending_selection(row);
}

}  // namespace orvik::widget::Menu
