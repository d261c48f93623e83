// The choice menu: the one-column menu of text rows that the dialog screens
// put in front of the player (commands, yes or no, options). It sizes and
// centres itself on the design screen from its texts, optionally shows a
// header row above its rows, and turns each choice item into one row of its
// toolkit menu; a null item is a grey separator row. Everything menus share
// (fonts, cursor, decide and cancel, listeners, view restore) is the base
// menu's (base_menu.h). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "files/string_cast.h"
#include "olib/pre_shared.h"
#include "ui/menu/base_menu.h"
#include "ui/menu/menu_align.h"
#include "ui/widget/widget_base.h"

namespace orvik::widget::Menu {

class choice_t;
struct choice_item_t;

// The toolkit row flags the choice rows get (menu2::item_flag and
// menu2::item_text_flag bits).
namespace choice_row_flag {
inline constexpr std::uint32_t centred = 0x10400;    // centred, with the language's line-end rules
inline constexpr std::uint32_t right = 0x20400;      // right-aligned, with the line-end rules
inline constexpr std::uint32_t header_look = 0x1A;   // no cursor, skipped by the cursor, decides report no cell
inline constexpr std::uint32_t not_selectable = 0x2; // no cursor drawn on the row
inline constexpr std::uint32_t separator = 0x110;    // decides report no cell, the pointer's look is left alone
inline constexpr std::uint32_t horizontal = 0x30000; // the horizontal alignment bits
inline constexpr std::uint32_t horizontal_centre = 0x10000;
inline constexpr std::uint32_t horizontal_right = 0x20000;
}  // namespace choice_row_flag

// The colours of a separator row.
inline constexpr std::uint32_t separator_color = 0xFFFFFFFFu;
inline constexpr std::uint32_t separator_disabled_color = 0xFF7F7F7Fu;

// Or-ed into the row drawer's state while the menu is dimmed. The toolkit's
// default row draw takes any state beyond its last colour index as that
// index, so a dimmed row is drawn in its disabled (dimmed) colour and an
// undimmed one in its normal colour, never in the not-on-top colours.
inline constexpr std::int32_t dimmed_draw_flag = 0x800;

// An item's alignment, with its selectable flag.
template <>
struct align_t<choice_item_t> : align_t<void> {
    bool selectable = true;

    // The alignment's flags, then | header_look for an item drawn like a
    // header, else | not_selectable when the item is not selectable.
    std::uint32_t row_flags() const override;
};

// The text of a row: a UTF-8 text record of the text resources, turned into
// wide text when its row is made; an empty record is the empty text.
struct base_choice_item_t : public virtual virtual_t {
    base_choice_item_t() = default;
    explicit base_choice_item_t(text_holder_t t) : text(std::move(t)) {}

    text_holder_t text;
};

// One row of a choice menu. New items are enabled, centred, selectable,
// without colour override and header look; each takes the next serial.
struct choice_item_t final : base_item_t<choice_item_t, choice_t, base_choice_item_t>, align_t<choice_item_t> {
    explicit choice_item_t(text_holder_t text = {});

    // Drawn like a header: no cursor, not selectable.
    bool header_look = false;
    // One process-wide count: each item takes the previous one's number + 1,
    // and 0 is never given (after 0xFFFFFFFF comes 1).
    std::uint32_t serial = 0;
};

// The next item serial, counted as choice items are made.
std::uint32_t next_choice_item_serial();
// Sets the last serial given (tests of the wrap-around).
void set_last_choice_item_serial_for_testing(std::uint32_t serial);

// A shared item of the caption in the colour (0: automatic), deciding
// through the callback.
std::shared_ptr<choice_item_t> make_choice_item(text_holder_t caption, std::uint32_t color,
                                                choice_item_t::decide_callback_t decide);

// The row above the items, used only when present.
struct choice_header_t : base_choice_item_t, align_t<choice_header_t> {
    std::uint32_t color = 0xFFFFFFFFu;
    bool present = false;

    // 0x1A for left, 0x1041A for centre, 0x2041A for right alignment.
    std::uint32_t header_row_flags() const;
};

// Where the menu stands beside the centre: dx and dy add when enabled and
// not 0.
struct position_offset_t {
    bool enabled = false;
    float dx = 0.0f, dy = 0.0f;
};

// The menu's size and place on the 1280 by 720 design screen, in single
// precision and in this order (kept on purpose, so the sizes come out as
// the dialogs were laid out for):
// w = trunc(font size × widest + 0.5); width = ceil(w × 0.5 × 125 × 0.01);
// line = trunc(font size × 1.2 + 0.5); height = (min(rows, items) + header)
// × line; x, y centred plus the offset; left, top rounded half to even.
struct compute_area_t {
    bool has_header = false;
    std::uint32_t font_size = 0;
    float width = 0.0f, height = 0.0f;
    float left = 0.0f, top = 0.0f;
    rect_t rect;

    compute_area_t() = default;
    // `widest` in columns; a negative row maximum counts as no rows.
    compute_area_t(float widest, std::uint32_t font_size, std::int32_t maximum_rows, std::size_t item_count,
                   bool has_header, const position_offset_t& offset);
};

// The widest of the items' texts and the header's (when present) in
// columns of the font kind 2 at the size; separators have no text.
float widest_choice_text(const std::vector<std::shared_ptr<choice_item_t>>& items, const choice_header_t& header,
                         std::uint32_t font_size);

class choice_t final : public base_menu_t<choice_item_t, choice_t>,
                       public writable_rect_t<choice_t>,
                       public writable_alpha_t<choice_t> {
public:
    using items_t = std::vector<std::shared_ptr<choice_item_t>>;

    // Made by pre_shared::make_shared<choice_t>(items, header, font size,
    // maximum visible rows[, offset]). Sizes and places itself, activates
    // its menu, reports a cancel without a cell, routes decides to the
    // items and makes one row per item and the header row when present.
    // The dialogs pass 24 and 0xFFFF rows so that every item gets a row.
    choice_t(const std::shared_ptr<choice_t>& self, items_t items, const choice_header_t& header,
             std::uint32_t font_size, std::int32_t maximum_rows, const position_offset_t& offset = {});
    ~choice_t() override;

    const rect_t& frame_rect() const override { return rect; }
    double frame_opacity() const override { return alpha; }

    // The item and found when the column is 0 and the row below the item
    // count (the item null for a separator); else (null, not found).
    std::pair<const base_item_i*, bool> item_at(cell_t cell) const override;
    std::pair<base_item_i*, bool> item_at(cell_t cell) override;

    // Gives the existing rows (as many as both the items and the menu
    // have; rows beyond them are neither added nor removed) the items'
    // texts, colours and flags, with the row alignment for all of them;
    // the pending selection and the view are applied at the next prepare.
    void update_layout();

    const compute_area_t& area() const noexcept { return area_; }
    const items_t& items() const noexcept { return items_; }
    // Change the items, then call update_layout.
    items_t& items() noexcept { return items_; }
    std::int32_t row_alignment = align::centre;

private:
    void make_rows();
    void wrap_row_draw();

    compute_area_t area_;
    items_t items_;
};

}  // namespace orvik::widget::Menu
