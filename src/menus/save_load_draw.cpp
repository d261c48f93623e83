// The save and load menus' layout, widgets and drawing: where the panel,
// the tabs, the mode buttons, the page tabs and the slot grid sit, what a
// slot shows, and the menu's own frame and cursor.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/grapheme.h"
#include "files/hresult_name.h"
#include "files/ui_text_tables.h"
#include "menus/save_load_menu.h"
#include "olib/device_guards.h"
#include "olib/graphics_services.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"
#include "platform/date_text.h"
#include "platform/gpu.h"
#include "platform/text.h"

namespace menus {

namespace {

namespace gpu = platform::gpu;
using menu2::CMenu2;
using menu2::CMenu2Item;
using orvik::graphic::render_state_guard_t;
using orvik::graphic::sampler_state_guard_t;
using slot_item_t = save_load_menu_t::slot_item_t;

// The menu's design screen is 1024 by 576 of its own units (k pixels each).
constexpr float design_units_wide = 1024.0f, design_units_high = 576.0f;
// With DisplayScale 1 a unit is 1.25 pixels, so the 1024 by 576 design screen covers 1280 by 720
// pixels.
constexpr float unit_per_display_scale = 1.25f;
// The block sits two thirds of the way across and half way down.
constexpr float block_across = 0.67f, block_down = 0.5f;
// Added on top of the half-way placement, so the block sits below the centre: 12 units are 15
// pixels at display scale 1.
constexpr float block_drop_units = 12.0f;
constexpr float title_top_units = 16.0f;
// Left of the block: the widest tab text, then this much room.
constexpr float side_menu_room = 67.2f, side_menu_room_per_scale = 48.0f;
// The gap is in plain pixels and does not grow with the scale. The raise is multiplied by k - 1,
// so at k = 1.25 it is 8 pixels.
constexpr float bin_gap = 16.0f, bin_raise_per_scale = 32.0f;
// Used to estimate the height of the mode menu, which sizes itself: with a 23 pixel font, 3 * 23 *
// 1.2 = 82.8, rounded to 83. A fourth button needs the row count changed here too.
constexpr float mode_menu_rows = 3.0f, mode_menu_line = 1.2f;
constexpr float strip_raise_units = 4.0f;
// A thumbnail keeps the screen's shape at 85 % of the cell's height.
constexpr float thumbnail_aspect = 1.7777778f, thumbnail_percent = 85.0f;
// The first is a share of the back buffer's width, the second a distance in pixels that grows with
// half of k - 1.
constexpr float caption_across = 0.55f, caption_rise = 36.0f;
// At k = 1.25 the gap under the title picture is (0.25 * 2.5 + 1) * 32 = 52 pixels.
constexpr float title_gap_base = 32.0f, title_gap_per_scale = 2.5f;

// Font sizes and distances in units (U(n)).
constexpr float tab_indent_units = 60, thumbnail_text_units = 15, strip_font_units = 16, tab_font_units = 18;
constexpr float number_font_units = 15, title_font_units = 12, date_font_units = 12, caption_font_units = 22;
constexpr float strip_height_units = 24, title_offset_units = 30, text_indent_units = 12;
constexpr float cell_width_units = 360, cell_height_units = 88;

// Text offsets in the cell, in units.
constexpr float text_rise_units = 3.5f, thumbnail_text_drop_units = 2.75f, date_drop_units = 7.0f,
                label_drop_per_scale = 2.5f;

// Interface texts.
constexpr std::uint32_t system_save_text = 120, system_load_text = 121, system_back_text = 226;
// Page n takes its number from text first_page_number + n, which is then put into the
// page_number_format text. Pages past the user pages show auto_page_text instead.
constexpr std::uint32_t page_label_text = 28, page_number_format = 23, first_page_number = 10, auto_page_text = 29;
constexpr std::uint32_t copy_text = 34, move_text = 35, delete_text = 36;
constexpr std::uint32_t empty_date_text = 21, no_data_text = 22, quick_label_text = 26, new_label_text = 27;
constexpr std::size_t page_text_capacity = 64;

// The mode buttons' user values.
constexpr std::int32_t copy_button = 1, move_button = 2, delete_button = 3;

// Cell flags (the toolkit's bits).
constexpr std::uint32_t panel_cell_flags = menu2::item_flag::no_cursor | menu2::item_flag::unselectable |
                                           menu2::item_flag::decide_no_position |
                                           menu2::item_text_flag::shrink_width;
constexpr std::uint32_t centred = menu2::item_text_flag::align_center;
constexpr std::uint32_t page_tab_flags = centred | menu2::item_text_flag::shrink_width;

// Colours.
constexpr std::uint32_t white = 0xFFFFFFFFu, grey = 0xFF808080u, dark_grey = 0xFF7F7F7Fu, black = 0xFF000000u;
constexpr std::uint32_t faded_outline = 0xFF303030u;
// The drag fill darkens by ordinary blending. The other three are added to what is behind them, so
// their alpha sets how much colour is added: pending_fill adds 160 of red and leaves green and
// blue alone.
constexpr std::uint32_t drag_fill = 0xA0000000u, pending_fill = 0xA0FF0000u, marked_fill = 0x64C0FF00u,
                        current_fill = 0x6400FFA0u;
constexpr std::uint32_t caption_colour = 0xFFC8FFFFu;
constexpr std::uint32_t save_line_colour = 0xFF72869Eu, load_line_colour = 0xFF9B7979u;
// Both tables are indexed by the text fields of slot_item_t, as is the height table in
// MakeResources; the three must keep the same order.
constexpr std::uint32_t field_colours[slot_item_t::text_count] = {0xFFFFFFFFu, 0xFFC0FFC0u, 0xFFFFFFFFu, 0xFFFFFF80u,
                                                                  0xFFFFFF80u};
// A zero means that DrawOutlinedText skips the rings. In state 2 DrawSlot replaces every entry,
// the zero included, by faded_outline.
constexpr std::uint32_t field_outlines[slot_item_t::text_count] = {black, black, black, 0, black};

// Pictures of a menu behind a newer one (state 2) are drawn at half
// brightness, a plain grey dim.
constexpr float state_level[3] = {255, 255, 128};
constexpr float dim_brightness = 0.4f, drag_alpha = 0.5f;

constexpr std::int32_t font_kind = graphics::font_kind::alternate_interface;
constexpr std::int32_t font_style = 0, font_size_hint = 0;

// The height is cut to whole pixels. The heights that ComputeLayout makes are whole already, so
// nothing is lost for them.
graphics::shared_font_t MenuFont(float height) {
    return graphics::AcquireSharedFont(static_cast<std::int32_t>(height), font_kind, font_style, font_size_hint);
}

// Cuts the fraction off; callers that want the nearest whole pixel add 0.5 first, so 18.75 becomes
// 19 and 18.25 becomes 18.
std::int32_t Trunc(double v) { return menu2::TruncToInt(v); }

// c with red, green and blue halved: the look outside the top group.
std::uint32_t Halved(std::uint32_t c) { return ((c >> 1) & 0x7F7F7Fu) | (c & 0xFF000000u); }

// A text the table does not have becomes an empty string, since a std::u16string must not be built
// from a null pointer.
std::u16string Text(const UiText::text_source_t& table, std::uint32_t index) {
    const char16_t* text = orvik::UI::get_ui_text(table, index);
    return text ? std::u16string(text) : std::u16string();
}

// A picture that did not load counts as zero wide and zero high, so layout sums can use it without
// a test.
float PictureWidth(const graphics::texture_ptr& p) { return p ? static_cast<float>(p->image_width) : 0.0f; }
float PictureHeight(const graphics::texture_ptr& p) { return p ? static_cast<float>(p->image_height) : 0.0f; }

// The loader hands over a bare pointer, which TakeTexture wraps in the shared type. A failed load
// stays an empty pointer, and the drawing and layout code take that as "no picture".
graphics::texture_ptr LoadPicture(const char16_t* name) {
    graphics::D3DTexture* loaded = menu2::LoadFrameImage(name);
    return loaded ? graphics::TakeTexture(loaded) : graphics::texture_ptr();
}

// The integer user value of a cell, or null.
const std::int32_t* UserValue(const CMenu2Item* item) {
    return item ? item->user_data.get_if<std::int32_t>() : nullptr;
}

// The cell holds the address of an entry in slot_items, put there by BuildSlotItem, so that entry
// must live as long as the cell does. A cell with another kind of user value gives null.
slot_item_t* SlotItemOf(const CMenu2Item* item) {
    if (!item) return nullptr;
    slot_item_t* const* p = item->user_data.get_if<slot_item_t*>();
    return p ? *p : nullptr;
}

// Without a font the width is 0, so the caption centring in DrawPanel and the fitting loop in
// BuildSlotItem need no special case for the sum.
float MeasureWidth(const graphics::shared_font_t& font, std::u16string_view text) {
    return font ? static_cast<float>(font->MeasureText(text).cx) : 0.0f;
}

// The fixed states of the cell fills and pictures: alpha blending with the
// given destination factor, the depth test passing always (unless it was
// set to never pass), no depth writes. Every state comes back afterwards.
class draw_states_t {
public:
    // Each guard sets its state as it is built and puts the old one back as it is destroyed, so an
    // instance has to stay in scope until the draw call is done. Only depth_function_ is given no
    // value, because its new value depends on the old one.
    explicit draw_states_t(std::uint32_t dest_blend)
        : blending_(gpu::rs::alphablendenable, 1), source_(gpu::rs::srcblend, gpu::blend::srcalpha),
          dest_(gpu::rs::destblend, dest_blend), depth_(gpu::rs::zenable, gpu::zb::true_),
          depth_function_(gpu::rs::zfunc), depth_write_(gpu::rs::zwriteenable, 0) {
        // The old function is read first. If it could not be read, or is "never", it is left
        // alone, and a draw under "never" puts no pixels on the screen.
        if (depth_function_.read() && depth_function_.saved() != gpu::cmp::never)
            if (gpu::device_t* d = orvik::graphic::Device())
                (void)d->set_render_state(gpu::rs::zfunc, gpu::cmp::always);
    }

private:
    render_state_guard_t blending_, source_, dest_, depth_, depth_function_, depth_write_;
};

// Four vertices give the two triangles of a rectangle when they come in the order top left, top
// right, bottom left, bottom right; another order would twist the shape.
void Strip(gpu::device_t& device, const void* vertices, std::uint32_t stride) {
    (void)device.draw_primitive_up(gpu::pt::trianglestrip, 2, vertices, stride);
}

// Draws a text with its outline rings: a faint two-pixel ring, a one-pixel
// ring, then the text.
void DrawOutlinedText(graphics::D3DFont& font, std::int32_t x, std::int32_t y, std::u16string_view text,
                      std::uint32_t colour, std::uint32_t outline) {
    // The outer ring has just the four straight directions; the inner one has the diagonals as
    // well. The outer ring goes first so that the inner ring and then the text cover it.
    static constexpr graphics::offset_t far_ring[4] = {{-2, 0}, {2, 0}, {0, -2}, {0, 2}};
    static constexpr graphics::offset_t near_ring[8] = {{-1, 0}, {1, 0},  {0, -1}, {0, 1},
                                                        {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    // The font object is shared with other users of the same size, so its colour and flags are
    // saved here and put back at the end.
    const std::uint32_t saved_colour = font.default_color, saved_flags = font.draw_flags;
    // Colour tags in a save title must not colour the outline.
    font.draw_flags = (saved_flags & ~graphics::font_option::mask) | graphics::font_flag::color_sets_default;
    if (outline != 0) {
        // The outer ring keeps the outline's colour at a third of its alpha: 0xFF000000 gives 255
        // / 3 = 85, thus 0x55000000.
        font.default_color = (((outline >> 24) / 3) << 24) | (outline & 0x00FFFFFFu);
        // The pending colour is cleared before each of the three passes, so that none starts with
        // a colour left by the pass before it.
        font.pending_color = 0;
        (void)font.Draw(x, y, text, far_ring, 4);
        font.default_color = outline;
        font.pending_color = 0;
        (void)font.Draw(x, y, text, near_ring, 8);
    }
    font.default_color = colour;
    font.pending_color = 0;
    (void)font.Draw(x, y, text);
    font.default_color = saved_colour;
    font.draw_flags = saved_flags;
}

// The date and time of a save, or an empty text when its file time cannot
// be shown: a damaged catalogue entry must not stop the menu.
std::u16string SaveDateText(std::uint64_t file_time) {
    platform::date_text::local_date_time_t when;
    if (!platform::date_text::format_file_time(file_time, when)) return {};
    return when.date + u" " + when.time;
}

}  // namespace

// ------------------------------------------------------------ layout

void save_load_menu_t::ComputeLayout() {
    // All positions and sizes the other methods use are worked out here, so this runs before
    // MakeResources, MakeWidgets and MakePageGrid. A scale of zero or less counts as 1, because k
    // is a divisor further down.
    const double s = DisplayScale > 0 ? DisplayScale : 1.0;
    const float k = static_cast<float>(s) * unit_per_display_scale;
    // Kept for BuildSlotItem, which scales its text offsets by the same k.
    unit = k;
    left = static_cast<float>(GameViewportRect.left);
    top = static_cast<float>(GameViewportRect.top);
    // Turns units into whole pixels, rounded to the nearest. At k = 1.25, U(15) = Trunc(18.75 +
    // 0.5) = 19, U(88) = 110 and U(360) = 450.
    auto U = [k](float n) { return static_cast<float>(Trunc(k * n + 0.5f)); };

    tab_indent = U(tab_indent_units);
    thumbnail_text_font_height = U(thumbnail_text_units);
    strip_font_height = U(strip_font_units);
    tab_font_height = U(tab_font_units);
    number_font_height = U(number_font_units);
    title_font_height = U(title_font_units);
    date_font_height = U(date_font_units);
    caption_font_height = U(caption_font_units);
    strip_height = U(strip_height_units);
    title_offset = U(title_offset_units);
    text_indent = U(text_indent_units);
    cell_width = U(cell_width_units);
    cell_height = U(cell_height_units);
    // The grid is a multiple of the rounded cell, not a rounded multiple of the exact one, so that
    // the cells fill it with no pixel over.
    grid_width = static_cast<float>(columns) * cell_width;
    grid_height = static_cast<float>(rows) * cell_height;
    // The strip starts one indent right of the block's left edge and is narrower by the same
    // indent, so both end at the same right edge.
    strip_width = grid_width - U(tab_indent_units);
    // The tabs share one whole width. The division is cut, so up to page_count - 1 pixels can stay
    // free at the right end of the strip.
    tab_width = static_cast<float>(Trunc(strip_width / static_cast<float>(page_count)));
    block_width = grid_width;
    block_height = grid_height + U(strip_height_units);
    // The block's width goes back to units, the free width is split, and 67 % of it lands on the
    // left. A 900 pixel block at k = 1.25 leaves 1024 - 720 = 304 units or 380 pixels; 254.6 of
    // them go left, so x0 is 255 past the viewport's edge.
    x0 = static_cast<float>(Trunc((design_units_wide - block_width / k) * k * block_across + left + 0.5f));
    y0 = static_cast<float>(
        Trunc((design_units_high - block_height / k) * k * block_down + top + block_drop_units * k + 0.5f));
    // For now the middle of the room between the viewport's left edge and the block. MakeWidgets
    // later moves this point in place by the picture's half width and the frame inset, so running
    // it twice without a new layout would shift the title twice.
    title_point[0] = (x0 - left) * 0.5f + left;
    title_point[1] = title_top_units * k + top;

    // Must be set before both width measurements below. MakeWidgets gives the same font to the
    // mode menu, so its text is as wide as measured here.
    measuring_font = MenuFont(tab_font_height);
    // At k = 1.25 the room is 67.2 + 48 * 0.25 = 79.2 pixels.
    const float side_room = side_menu_room + side_menu_room_per_scale * (k - 1);
    const std::uint32_t tabs_wide =
        MeasureWidestText(measuring_font, UiText::system_texts, {system_save_text, system_load_text});
    // The measured width counts half font heights: a width of 4 at a font height of 23 reserves 4
    // * 23 * 0.5 = 46 pixels left of the side room.
    tab_menu_position[0] = static_cast<float>(
        Trunc(x0 - static_cast<float>(tabs_wide) * tab_font_height * 0.5f - side_room + 0.5f));
    tab_menu_position[1] = y0;
    title_gap = ((k - 1) * title_gap_per_scale + 1) * title_gap_base;
    bin_anchor[0] = static_cast<float>(Trunc(block_width + x0 + bin_gap));
    // The anchor is a base point right of the block and near its bottom; MakeResources derives the
    // bin picture's place from it once the picture's size is known.
    bin_anchor[1] = static_cast<float>(Trunc(y0 + block_height - bin_raise_per_scale * (k - 1)));
    const std::uint32_t modes_wide =
        MeasureWidestText(measuring_font, UiText::saveload_texts, {copy_text, move_text, delete_text});
    mode_menu_position[0] = static_cast<float>(
        Trunc(x0 - static_cast<float>(modes_wide) * tab_font_height * 0.5f - side_room + 0.5f));
    // Puts the estimated bottom of the three buttons level with the bottom of the block.
    mode_menu_position[1] =
        y0 + block_height - static_cast<float>(Trunc(mode_menu_rows * tab_font_height * mode_menu_line + 0.5f));
    strip_position[0] = x0 + U(tab_indent_units);
    // The strip is lifted by 4 units (5 pixels at k = 1.25) while the grid is not, which leaves a
    // small space between the tabs and the first row.
    strip_position[1] = y0 - strip_raise_units * k;
    grid_position[0] = x0;
    grid_position[1] = static_cast<float>(Trunc(y0 + U(strip_height_units) + 0.5f));
    // For a cell 110 pixels high the thumbnail is 166 wide (110 * 1.7778 * 0.85 = 166.2) and 94
    // high (93.5 rounded up).
    thumbnail_size[0] =
        static_cast<float>(Trunc(cell_height * thumbnail_aspect * thumbnail_percent / 100.0f + 0.5f));
    thumbnail_size[1] = static_cast<float>(Trunc(cell_height * thumbnail_percent / 100.0f + 0.5f));
    // Half of the height the thumbnail leaves, so it is centred from top to bottom: (110 - 94) / 2
    // = 8. The same margin then separates it from the cell's right edge, at x = 450 - 166 - 8 =
    // 276.
    margin = (cell_height - thumbnail_size[1]) * 0.5f;
    thumbnail_position[0] = cell_width - thumbnail_size[0] - margin;
    thumbnail_position[1] = margin;
    label_point[0] = margin;
    // The y is the thumbnail's bottom edge, 8 + 94 = 102 in the example; DrawSlot stands the label
    // picture on this line.
    label_point[1] = margin + thumbnail_size[1];
    // The x is a centre, not a left edge: DrawPanel subtracts half of the caption's width. It is
    // taken from the back buffer's width without adding the viewport's left.
    caption_point[0] = static_cast<float>(GameViewportRect.back_buffer_width) * caption_across;
    caption_point[1] = y0 - U(caption_font_units) - ((k - 1) * 0.5f + 1) * caption_rise;
}

// Gives the widest text in quarters of the font's cell width, cut to a whole number: 46 pixels
// with a cell of 23 give 46 * 4 / 23 = 8. Without a usable font it counts two for each character
// cluster, so that the layout still gets a width. An empty list gives 0.
std::uint32_t save_load_menu_t::MeasureWidestText(const graphics::shared_font_t& font,
                                                  const UiText::text_source_t& table,
                                                  const std::vector<std::uint32_t>& indexes) {
    // Zero stands for "no usable font" and picks the counting branch; it also keeps the closing
    // division from dividing by zero.
    const std::int32_t cell = font && font->shared ? font->shared->cell_width : 0;
    std::uint32_t widest = 0;
    for (std::uint32_t index : indexes) {
        const std::u16string text = Text(table, index);
        if (cell > 0) {
            const std::int32_t width = font->MeasureText(text).cx;
            // A negative width is raised to 0 before the cast, since as an unsigned number it
            // would become huge and win the maximum.
            widest = std::max(widest, static_cast<std::uint32_t>(std::max(width, 0)));
        } else {
            std::uint32_t clusters = 0;
            // Clusters are counted rather than char16_t units, so a letter with combining marks or
            // a surrogate pair counts once.
            if (!text.empty())
                (void)GRAPHEME::ForEachSegment(text.c_str(), static_cast<std::int32_t>(text.size()),
                                               [&](const GRAPHEME::SSEGMENT&) { return ++clusters, true; });
            widest = std::max(widest, clusters);
        }
    }
    // Half-width character cells: four quarter cells to the font's cell.
    return cell > 0 ? widest * 4 / static_cast<std::uint32_t>(cell) : widest * 2;
}

// ------------------------------------------------------------ resources and widgets

void save_load_menu_t::MakeResources() {
    // The date and the label share one font height. The order must match the field numbers that
    // DrawSlot and BuildSlotItem use to index fonts.
    const float heights[slot_item_t::text_count] = {number_font_height, title_font_height,
                                                    thumbnail_text_font_height, date_font_height, date_font_height};
    for (int i = 0; i < slot_item_t::text_count; ++i) {
        fonts[i] = MenuFont(heights[i]);
        text_colours[i] = field_colours[i];
        outline_colours[i] = field_outlines[i];
    }
    caption_font = MenuFont(caption_font_height);
    // Each picture may be missing: the "new" and "quick" labels then fall back to text in
    // BuildSlotItem, without a title the tabs start at the block's top, and without a bin neither
    // its point nor its rectangle is set here.
    new_picture = LoadPicture(u"new");
    quick_picture = LoadPicture(u"quick");
    title_picture = LoadPicture(is_save ? u"save" : u"load");
    bin_picture = LoadPicture(u"bin");
    if (bin_picture) {
        const double s = DisplayScale > 0 ? DisplayScale : 1.0;
        const double w = PictureWidth(bin_picture) * s, h = PictureHeight(bin_picture) * s;
        // The anchor is moved right by half the scaled width and up by half the scaled height. A
        // 64 by 64 bin at scale 1 on the anchor (1160, 700) gets its top left corner at (1192,
        // 668).
        bin_point[0] = static_cast<float>(Trunc(bin_anchor[0] + w / 2));
        bin_point[1] = static_cast<float>(Trunc(bin_anchor[1] - h / 2));
        // Left, top, right and bottom in whole pixels, covering the same area DrawPanel paints the
        // bin in. Both must change together.
        bin_rect[0] = Trunc(bin_point[0]);
        bin_rect[1] = Trunc(bin_point[1]);
        bin_rect[2] = Trunc(bin_point[0] + w);
        bin_rect[3] = Trunc(bin_point[1] + h);
    }
}

void save_load_menu_t::ResetItemColours(CMenu2& menu) {
    // The colour index is the draw state. State 1 is made to look like state 0; state 2 is left as
    // it is, so colours set for it beforehand, as on the page tabs, survive.
    for (CMenu2::SColumn& column : menu.columns)
        for (CMenu2Item& cell : column.cells) cell.colors[1] = cell.colors[0];
    for (CMenu2Item& cell : menu.row_labels) cell.colors[1] = cell.colors[0];
}

namespace {

// The settings every widget of the menu shares: frame scale 1, no scroll
// bars or arrows unless asked.
void PlainWidget(CMenu2& menu) {
    menu.scroll_bars_enabled = false;
    menu.arrows_enabled = false;
    // A widget may have no frame appearance, and one already at scale 1 is left alone.
    if (menu.frame.appearance && menu.frame.appearance->scale != 1.0f) menu.frame.appearance->SetScale(1.0f);
    // The fields above are written directly, so the menu has to be told that its frame, its
    // placements and its cursor size are to be worked out anew.
    menu.MarkDirty(menu2::menu_dirty::frame | menu2::menu_dirty::placements | menu2::menu_dirty::cursor_size);
}

void AddCell(CMenu2& menu, CMenu2Item item) {
    // The cell lands at the end of whichever column is addressed at the moment; MakePageGrid moves
    // addressed_column for this reason.
    menu.GetAddressedCells().push_back(std::move(item));
    menu.MarkDirty(menu2::menu_dirty::cells_changed);
}

}  // namespace

// Needs the results of ComputeLayout and MakeResources. It makes the panel, the tab menu and the
// mode menu and then sets up the strip, which already exists as this menu's own widget. The
// callbacks capture this, so the widgets must not call them after the menu object is gone.
void save_load_menu_t::MakeWidgets() {
    const double s = DisplayScale > 0 ? DisplayScale : 1.0;

    // 1. The panel under everything, with "Page" in front of the page tabs.
    {
        const float position[2] = {x0, y0}, size[2] = {block_width, block_height};
        panel = std::make_shared<CMenu2>(position, size, nullptr);
        // The appearance works out its lines from the grid and strip positions while it is being
        // built, so those have to be final by now.
        panel->frame.appearance = std::make_shared<frame_appearance_t>(*this, block_width, block_height);
        PlainWidget(*panel);
        panel->cursor_enabled = false;
        // The height is left at 0; the width is that of one page tab, which is what "Page" is
        // shrunk to fit.
        const float cell[2] = {tab_width, 0};
        panel->SetCellSize(cell);
        panel->font = MenuFont(strip_font_height);
        AddCell(*panel, CMenu2Item(Text(UiText::saveload_texts, page_label_text), panel_cell_flags,
                                   save_load::highlight_colour));
        ResetItemColours(*panel);
        panel->SetActive(false);
        // The panel's after_draw is taken by DrawPanel, which therefore calls DrawDraggedSlot
        // itself; the other widgets have that hooked directly.
        panel->callbacks.after_draw = [this](const CMenu2& m, bool stencil) { DrawPanel(m, stencil); };
    }
    // The title picture is centred on its point, then moved by half the
    // panel frame's left inset.
    if (title_picture) title_point[0] -= PictureWidth(title_picture) * static_cast<float>(s) * 0.5f;
    if (panel->frame.appearance) {
        menu2::rect_f inner, outer;
        panel->frame.appearance->GetInnerRect(inner, panel->frame.placement);
        panel->frame.appearance->GetOuterRect(outer, panel->frame.placement);
        title_point[0] -= (inner.left - outer.left) * 0.5f;
    }
    // Rounded last, after all shifts, so that at scale 1 the title is drawn pixel for pixel on
    // whole coordinates.
    title_point[0] = static_cast<float>(Trunc(title_point[0] + 0.5f));
    title_point[1] = static_cast<float>(Trunc(title_point[1] + 0.5f));

    // Hooked to several widgets because any of them may be in front. DrawDraggedSlot itself lets
    // just the first of the group paint, so the slot appears once.
    const auto dragged = [this](const CMenu2& m, bool stencil) { DrawDraggedSlot(m, stencil); };
    const float automatic_size[2] = {menu2::automatic, menu2::automatic};

    // 2. Save, Load and Back.
    {
        // The tabs follow the title picture: with a top of 20, a height of 64 and a gap of 52 they
        // start at 136. Without a picture they line up with the block's top.
        const float y = title_picture
                            ? title_point[1] + PictureHeight(title_picture) * static_cast<float>(s) + title_gap
                            : y0;
        const float position[2] = {tab_menu_position[0], y};
        tab_menu = std::make_shared<CMenu2>(position, automatic_size,
                                            [this](CMenu2& m, bool decided, const menu2::Grid* cell, bool pointer) {
                                                OnTabDecide(m, decided, cell, pointer);
                                            });
        PlainWidget(*tab_menu);
        tab_menu->callbacks.after_draw = dragged;
        tab_menu->callbacks.draw_cell = [this](const CMenu2& m, const CMenu2Item::SDrawParam& p) {
            DrawTabItem(m, p);
        };
        tab_menu->callbacks.first_filter = [this](CMenu2& m, menu2::Input_ID id, bool repeat, bool pointer,
                                                  bool thumb) { return OnTabsInput(m, id, repeat, pointer, thumb); };
        tab_menu->SetWrap(false, true);
        tab_menu->font = MenuFont(tab_font_height);
        // When switching is not allowed, Save and Load stay visible, but a click on them does not
        // decide, and the one that is not current turns grey. Back is not affected.
        const std::uint32_t switch_flags = switch_allowed ? centred : centred | menu2::item_flag::decide_no_position;
        const std::uint32_t other_colour = switch_allowed ? white : grey;
        struct tab_t {
            std::uint32_t text;
            std::int32_t value;
        };
        // The rows are counted from this order further down, where the cursor is placed; the
        // values are what tells the tabs apart when one is decided.
        const tab_t tabs[] = {{system_save_text, save_load::kind_save},
                              {system_load_text, save_load::kind_load},
                              {system_back_text, save_load::tab_back}};
        for (const tab_t& t : tabs) {
            const bool back = t.value == save_load::tab_back;
            const std::uint32_t colour = back ? white : t.value == kind ? save_load::highlight_colour : other_colour;
            AddCell(*tab_menu, CMenu2Item(Text(UiText::system_texts, t.text), back ? centred : switch_flags, colour,
                                          orvik::Any::any_t(t.value)));
        }
        ResetItemColours(*tab_menu);
        // The cursor starts on the kind that is not open: on Load (row 1) in the save menu, on
        // Save (row 0) in the load menu. If switching is not allowed it starts on Back.
        const std::int32_t other_row = is_save ? 1 : 0, back_row = 2;
        (void)tab_menu->SetCursorCell({0, switch_allowed ? other_row : back_row}, false);
    }
    // 3. Copy, Move and Delete.
    {
        mode_menu = std::make_shared<CMenu2>(mode_menu_position, automatic_size,
                                             [this](CMenu2& m, bool decided, const menu2::Grid* cell, bool pointer) {
                                                 OnModeDecide(m, decided, cell, pointer);
                                             });
        PlainWidget(*mode_menu);
        mode_menu->callbacks.after_draw = dragged;
        mode_menu->callbacks.draw_cell = [this](const CMenu2& m, const CMenu2Item::SDrawParam& p) {
            DrawModeItem(m, p);
        };
        mode_menu->callbacks.first_filter = [this](CMenu2& m, menu2::Input_ID id, bool repeat, bool pointer,
                                                   bool thumb) { return OnModesInput(m, id, repeat, pointer, thumb); };
        mode_menu->SetWrap(false, true);
        mode_menu->settle_state = 0;
        mode_menu->font = measuring_font;
        const std::pair<std::uint32_t, std::int32_t> buttons[] = {
            {copy_text, copy_button}, {move_text, move_button}, {delete_text, delete_button}};
        for (const auto& [text, value] : buttons)
            AddCell(*mode_menu,
                    CMenu2Item(Text(UiText::saveload_texts, text), centred, white, orvik::Any::any_t(value)));
        ResetItemColours(*mode_menu);
    }
    // 4. The page tabs: the top-level menu's own widget.
    {
        CMenu2& strip = *widget();
        strip.callbacks.cursor_moved = [this](CMenu2& m, const menu2::Grid& cell) { OnPageTabCursorMoved(m, cell); };
        strip.callbacks.after_draw = dragged;
        // The strip's frame advance is what drives OnFrame for the whole menu, so this widget has
        // to go on being advanced while the menu is up.
        strip.callbacks.advance = [this](CMenu2& m, double dt) { OnFrame(m, dt); };
        strip.callbacks.draw_cell = [this](const CMenu2& m, const CMenu2Item::SDrawParam& p) {
            DrawPageTabItem(m, p);
        };
        strip.callbacks.first_filter = [this](CMenu2& m, menu2::Input_ID id, bool repeat, bool pointer, bool thumb) {
            return OnPageTabsInput(m, id, repeat, pointer, thumb);
        };
        // The strip was built before the layout was known, so its position is written afterwards
        // and has to be marked as changed.
        strip.construction_value = {strip_position[0], strip_position[1]};
        strip.MarkDirty(menu2::menu_dirty::position);
        const float size[2] = {strip_width, strip_height};
        strip.SetMenuSize(size);
        strip.frame_shown = false;
        PlainWidget(strip);
        strip.SetWrap(true, false);
        (void)strip.SetColumnCount(static_cast<std::uint32_t>(page_count));
        const float cell[2] = {tab_width, strip_height};
        strip.SetCellSize(cell);
        strip.font = MenuFont(strip_font_height);
        strip.SetCursorAppearance(std::make_shared<cursor_appearance_t>());
        strip.settle_state = 0;
        // One column for each page with a single cell in it. The cell's user value is the page
        // index, which DrawPageTabItem multiplies by the slots of a page.
        for (std::int32_t page = 0; page < page_count; ++page) {
            const std::u16string text =
                page < save_load::user_page_count
                    ? orvik::UI::format_ui_text(UiText::saveload_texts, page_number_format, page_text_capacity,
                                                Text(UiText::saveload_texts,
                                                       first_page_number + static_cast<std::uint32_t>(page)))
                    : Text(UiText::saveload_texts, auto_page_text);
            CMenu2Item item(text, page_tab_flags, white, orvik::Any::any_t(page));
            item.colors[2] = dark_grey;
            // Tabs other than the current one are drawn without an outline; DrawPageTabItem puts
            // black in its place for the current page.
            item.outline_color = 0;
            // Pushed straight into the page's own column, since AddCell would put every tab into
            // the addressed one. The change is then marked once, after the loop.
            strip.columns[static_cast<std::size_t>(page)].cells.push_back(std::move(item));
        }
        strip.MarkDirty(menu2::menu_dirty::cells_changed);
        ResetItemColours(strip);
        // The page tabs sit inside the panel's top edge, and the strip was
        // made before the panel: it comes before it in their group, so
        // that the panel, which never takes the focus, stays under them.
        (void)strip.Focus();
    }
}

// Makes the grid of one page and rewrites that page's entries in slot_items. The cells point to
// those entries, so rebuilding a page also changes what an older grid of the same page shows.
std::shared_ptr<CMenu2> save_load_menu_t::MakePageGrid(std::uint32_t page) {
    const float size[2] = {grid_width, grid_height};
    auto grid = std::make_shared<CMenu2>(grid_position, size,
                                         [this](CMenu2& m, bool decided, const menu2::Grid* cell, bool pointer) {
                                             OnSlotDecide(m, decided, cell, pointer);
                                         });
    grid->frame_shown = false;
    PlainWidget(*grid);
    // Has to come after PlainWidget, which switches the scroll bars off.
    grid->scroll_bars_enabled = true;  // only the frame and the arrows are off
    grid->callbacks.after_draw = [this](const CMenu2& m, bool stencil) { DrawDraggedSlot(m, stencil); };
    grid->callbacks.first_filter = [this](CMenu2& m, menu2::Input_ID id, bool repeat, bool pointer, bool thumb) {
        return OnSlotGridInput(m, id, repeat, pointer, thumb);
    };
    grid->callbacks.draw_cell = [this](const CMenu2& m, const CMenu2Item::SDrawParam& p) { DrawSlotItem(m, p); };
    grid->SetWrap(false, false);
    (void)grid->SetColumnCount(static_cast<std::uint32_t>(columns));
    const float cell[2] = {cell_width, cell_height};
    grid->SetCellSize(cell);
    grid->font = MenuFont(thumbnail_text_font_height);
    grid->SetCursorAppearance(std::make_shared<cursor_appearance_t>());
    grid->settle_state = 0;
    for (std::int32_t c = 0; c < columns; ++c) {
        // Each cell goes into its column; the addressed column comes back.
        const std::int32_t addressed = grid->addressed_column;
        grid->addressed_column = c;
        for (std::int32_t r = 0; r < rows; ++r) {
            // Slots run down a column before they go on to the next one. With 5 rows and 10 slots
            // to a page, page 1, column 1, row 2 is slot 10 + 5 + 2 = 17.
            const std::int32_t slot = static_cast<std::int32_t>(page) * save_load::slots_per_page + rows * c + r;
            // The newest test comes first, so a quick slot that is also the newest gets the "new"
            // label, not the "quick" one.
            const std::int16_t slot_kind = slot == newest_user_slot || slot == newest_automatic_slot
                                               ? save_load::slot_kind::newest
                                           : slot == save_load::quick_slot ? save_load::slot_kind::quick
                                                                           : save_load::slot_kind::ordinary;
            // The subscript creates the entry when the slot has none yet, and the same entry is
            // filled again on a later build.
            BuildSlotItem(slot_items[slot], *grid, slot, slot_kind);
        }
        grid->addressed_column = addressed;
    }
    ResetItemColours(*grid);
    return grid;
}

// Reads one slot from the catalogue, decides whether the present mode lets it be chosen, places
// its texts and adds its cell to the grid. The choice depends on mode, so a change of mode calls
// for building the slots again.
void save_load_menu_t::BuildSlotItem(slot_item_t& item, CMenu2& grid, std::int32_t slot, std::int16_t slot_kind) {
    // Starts from a blank entry, so no text, thumbnail or label of an earlier build remains.
    item = slot_item_t{};
    SlotCatalogueEntry record;
    item.used = GetSlotRecord(static_cast<std::uint32_t>(slot), record);
    item.slot = slot;
    item.kind = slot_kind;
    item.selectable = false;
    const bool exists = slot >= 0 && slot < save_load::slot_count;
    auto& texts = item.texts;

    if (item.used) {
        SlotThumbnail thumbnail;
        // Zero means success. On any other result the slot still shows its title and date, and the
        // picture for empty slots takes the thumbnail's place below.
        if (LoadSlotThumbnail(slot, thumbnail, static_cast<std::uint32_t>(code_page)) == 0) {
            // The caption comes with any thumbnail that loads; the picture
            // only when there is one.
            if (thumbnail.texture) item.thumbnail = graphics::TakeTexture(thumbnail.texture);
            item.thumbnail_flag = thumbnail.reduced;
            // The caption left of the thumbnail loses characters from its
            // end until it fits.
            std::u16string caption = std::move(thumbnail.caption);
            // What the thumbnail and a margin on either side leave of the cell: 450 - 166 - 16 =
            // 268 pixels in the example.
            const float room = static_cast<float>(Trunc(cell_width - thumbnail_size[0] - 2 * margin + 0.5f));
            const graphics::shared_font_t& font = fonts[slot_item_t::thumbnail_text];
            while (!caption.empty() && font && MeasureWidth(font, caption) > room) {
                caption.pop_back();
                // When the character removed was the second half of a surrogate pair, its first
                // half goes too, since half a pair is no valid text.
                if (!caption.empty() && caption.back() >= 0xD800 && caption.back() <= 0xDBFF) caption.pop_back();
            }
            texts[slot_item_t::thumbnail_text].text = std::move(caption);
        }
        texts[slot_item_t::title].text = std::u16string(record.header.title());
        texts[slot_item_t::date_time].text = SaveDateText(record.file_time);
        const bool user_slot = slot < save_load::user_slot_count;
        // For a slot in use, normal mode asks IsSlotSelectable, and a copy may start from any slot
        // there is. The other modes admit user slots alone, so a slot from user_slot_count up can
        // be copied from but not chosen in them.
        switch (mode) {
        case save_load::mode::normal:
            item.selectable = IsSlotSelectable(static_cast<std::uint32_t>(slot), record);
            break;
        case save_load::mode::copy_source: item.selectable = exists; break;
        default: item.selectable = user_slot; break;
        }
    } else if (exists) {
        // An empty slot is of use as the target of a copy or move, and then just among the user
        // slots. There is nothing in it to copy, move or delete.
        switch (mode) {
        case save_load::mode::normal:
            item.selectable = IsSlotSelectable(static_cast<std::uint32_t>(slot), record);
            break;
        case save_load::mode::copy_target:
        case save_load::mode::move_target: item.selectable = slot < save_load::user_slot_count; break;
        default: item.selectable = false; break;
        }
        texts[slot_item_t::title].text = Text(UiText::saveload_texts, no_data_text);
        texts[slot_item_t::date_time].text = Text(UiText::saveload_texts, empty_date_text);
    }

    if (slot_kind == save_load::slot_kind::quick) item.label_picture = quick_picture;
    if (slot_kind == save_load::slot_kind::newest) item.label_picture = new_picture;
    // The leading 1 is there to be cut off and keeps the zeros: slot 6 gives 1007 and then "007".
    // Numbers stay right through slot 998.
    texts[slot_item_t::number].text = platform::text::utf8_to_utf16(std::to_string(1000 + slot + 1).substr(1));
    // Text stands in for a label picture that did not load. An ordinary slot matches neither test,
    // so its label stays empty.
    if (!item.label_picture) {
        std::u16string& label = texts[slot_item_t::label_text].text;
        if (slot_kind == save_load::slot_kind::quick) label = Text(UiText::saveload_texts, quick_label_text);
        if (slot_kind == save_load::slot_kind::newest) label = Text(UiText::saveload_texts, new_label_text);
    }

    // Offsets in the cell from each text's measure.
    const float k = unit, m = margin, W = cell_width, H = cell_height;
    const float rise = text_rise_units * k;
    auto measure = [&](int field) {
        const graphics::shared_font_t& font = fonts[static_cast<std::size_t>(field)];
        graphics::size32_t size;
        if (font) size = font->MeasureText(texts[static_cast<std::size_t>(field)].text);
        return std::pair<float, float>(static_cast<float>(size.cx), static_cast<float>(size.cy));
    };
    // The number's font is taller than the title's (19 against 15 pixels at k = 1.25). Starting it
    // 4 pixels higher brings the bottom edges of both to the same line.
    const float number_drop = number_font_height - title_font_height;
    texts[slot_item_t::number].x = m;
    texts[slot_item_t::number].y = 2 * m - number_drop - rise;
    texts[slot_item_t::title].x = m + title_offset;
    texts[slot_item_t::title].y = 2 * m - rise;
    texts[slot_item_t::thumbnail_text].x = m + text_indent;
    texts[slot_item_t::thumbnail_text].y = (H - 3 * m) * 0.5f + thumbnail_text_drop_units * k - rise;
    const auto [date_w, date_h] = measure(slot_item_t::date_time);
    // Right-aligned: the text ends one margin before the thumbnail, at 450 - 166 - 16 = 268 when
    // the thumbnail starts at 276.
    texts[slot_item_t::date_time].x = W - thumbnail_size[0] - 2 * m - date_w;
    texts[slot_item_t::date_time].y = H - m - date_h + date_drop_units * k - rise;
    const auto [label_w, label_h] = measure(slot_item_t::label_text);
    (void)label_w;
    texts[slot_item_t::label_text].x = m + number_font_height / 2;
    // Placed from the cell's bottom upwards by the label's own height; the part with k - 1 lowers
    // it a little as the scale grows.
    texts[slot_item_t::label_text].y = number_drop + H - m - label_h + label_drop_per_scale * (k - 1) - rise;

    // Also reached by a used slot whose thumbnail did not load. The picture is loaded on first
    // need and then shared by all such slots.
    if (!item.thumbnail && exists) {
        if (!thumbnail_empty_picture) thumbnail_empty_picture = LoadPicture(u"thumbnail_empty");
        item.thumbnail = thumbnail_empty_picture;
        item.thumbnail_flag = false;
    }

    // The colour is also a signal to DrawSlot: white lets each field keep its own colour, grey
    // paints them all grey. The address of item goes into the cell, so item must not be a
    // temporary.
    AddCell(grid, CMenu2Item(texts[slot_item_t::title].text,
                             item.selectable ? 0u : menu2::item_flag::decide_no_position,
                             item.selectable ? white : grey, orvik::Any::any_t(&item)));
}

// ------------------------------------------------------------ drawing

void save_load_menu_t::FillCell(float x, float y, const float size[2], std::int32_t state, std::uint32_t colour,
                                bool additive) {
    gpu::device_t* device = orvik::graphic::Device();
    if (!device) return;
    // Just the colour is halved, not the alpha: 0x64C0FF00 becomes 0x64607F00.
    const std::uint32_t c = state == 2 ? Halved(colour) : colour;
    orvik::graphic::texture_guard_t texture;
    orvik::graphic::fvf_guard_t format(orvik::widget::fvf_vertex);
    sampler_state_guard_t min_filter(0, gpu::samp::minfilter, gpu::texf::point);
    sampler_state_guard_t mag_filter(0, gpu::samp::magfilter, gpu::texf::point);
    // With the factor "one" the fill is added to what is there and can only brighten it; otherwise
    // it is blended over it by its alpha.
    draw_states_t states(additive ? gpu::blend::one : gpu::blend::invsrcalpha);
    // Both edges are snapped on their own, instead of adding a rounded width, so that cells side
    // by side share an edge without a gap or an overlap.
    const float l = menu2::Snap(x), t = menu2::Snap(y), r = menu2::Snap(x + size[0]), b = menu2::Snap(y + size[1]);
    const orvik::widget::vertex_t v[4] = {{l, t, 0, 1, c}, {r, t, 0, 1, c}, {l, b, 0, 1, c}, {r, b, 0, 1, c}};
    Strip(*device, v, sizeof v[0]);
}

void save_load_menu_t::DrawPicture(const graphics::texture_ptr& picture, float x, float y, const float size[2],
                                   std::int32_t state, float alpha, float brightness, bool pixel_exact) {
    if (!picture) return;
    gpu::device_t* device = orvik::graphic::Device();
    if (!device) return;
    // Keeps the index inside the three entries of state_level whatever state arrives.
    const std::size_t st = static_cast<std::size_t>(std::clamp(state, 0, 2));
    auto channel = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 255.0f)); };
    // A grey that dims all channels alike: 128 * 0.4 = 51.2 gives 51 for a dimmed picture in state
    // 2, and 255 leaves the picture as it is. The clamp keeps a channel from spilling into the
    // next one when they are packed.
    const std::uint32_t level = channel(state_level[st] * brightness);
    const std::uint32_t c = channel(255.0f * alpha) << 24 | level << 16 | level << 8 | level;

    orvik::graphic::texture_guard_t texture(orvik::graphic::keep);
    orvik::graphic::fvf_guard_t format(orvik::widget::fvf_textured_vertex);
    // If binding fails the error is logged and the drawing goes on.
    if (const gpu::result_t hr = device->set_texture(0, picture->texture); gpu::failed(hr))
        ::DebugPrintf("%s: %s", "D3D_SetTexture", HResultName(hr));
    // Point sampling keeps a picture sharp when it is shown at its own size; a resized one is
    // smoothed.
    const std::uint32_t filter = pixel_exact ? gpu::texf::point : gpu::texf::linear;
    // Clamping stops linear sampling at the border from mixing in the opposite edge of the
    // texture.
    sampler_state_guard_t address_u(0, gpu::samp::addressu, gpu::taddress::clamp);
    sampler_state_guard_t address_v(0, gpu::samp::addressv, gpu::taddress::clamp);
    sampler_state_guard_t min_filter(0, gpu::samp::minfilter, filter);
    sampler_state_guard_t mag_filter(0, gpu::samp::magfilter, filter);
    draw_states_t states(gpu::blend::invsrcalpha);
    // Only the picture's own part of a padded texture is shown.
    const float u = picture->level_width ? float(picture->content_width) / float(picture->level_width) : 1.0f;
    // Content 200 high in a texture 256 high gives 0.78125. A height of zero uses the whole
    // texture and avoids the division.
    const float v = picture->level_height ? float(picture->content_height) / float(picture->level_height) : 1.0f;
    const float l = menu2::Snap(x), t = menu2::Snap(y), r = menu2::Snap(x + size[0]), b = menu2::Snap(y + size[1]);
    const orvik::widget::textured_vertex_t q[4] = {
        {l, t, 0, 1, c, 0, 0}, {r, t, 0, 1, c, u, 0}, {l, b, 0, 1, c, 0, v}, {r, b, 0, 1, c, u, v}};
    Strip(*device, q, sizeof q[0]);
}

// Paints both the slots in the grid and the copy that follows the pointer, from back to front. A
// pending slot's fill wins over a marked one, and the drag image takes its dark fill before
// either. The item's texts and offsets must have been set by BuildSlotItem.
void save_load_menu_t::DrawSlot(float x, float y, const float size[2], std::int32_t state, const slot_item_t& item,
                                bool drag_image, std::uint32_t colour) const {
    // 1. Background.
    if (drag_image)
        FillCell(x, y, size, state, drag_fill, false);
    else if (item.slot == pending_slot)
        FillCell(x, y, size, state, pending_fill, true);
    else if (item.slot == marked_slot || item.slot == pending_load_slot)
        FillCell(x, y, size, state, marked_fill, true);

    // 2. Thumbnail, dimmed where it cannot be chosen.
    {
        // An empty slot that cannot be chosen keeps its bright picture until a drag begins; then
        // it is dimmed like the rest, which shows where the slot cannot be dropped.
        const bool dim = !item.selectable && (item.used || drag_image || IsDragging());
        // A thumbnail with the flag set is sampled without mip levels and drawn pixel for pixel by
        // the call below.
        const bool mip = MipMap != 0 && !item.thumbnail_flag;
        // DrawPicture sets the other filters but not this one, so the guard has to stay in scope
        // around the call.
        sampler_state_guard_t mip_filter(0, gpu::samp::mipfilter, mip ? gpu::texf::point : gpu::texf::none);
        DrawPicture(item.thumbnail, x + thumbnail_position[0], y + thumbnail_position[1], thumbnail_size, state,
                    drag_image ? drag_alpha : 1.0f, dim ? dim_brightness : 1.0f, item.thumbnail_flag);
    }

    // 3 and 4. The texts.
    for (int field = 0; field < slot_item_t::text_count; ++field) {
        const slot_item_t::text_t& t = item.texts[static_cast<std::size_t>(field)];
        const graphics::shared_font_t& font = fonts[static_cast<std::size_t>(field)];
        if (t.text.empty() || !font) continue;
        const std::uint32_t own = text_colours[static_cast<std::size_t>(field)];
        const std::uint32_t own_outline = outline_colours[static_cast<std::size_t>(field)];
        std::uint32_t text_colour, outline;
        // Behind a newer menu all fields take one colour and the faded outline; their own colours
        // are not used.
        if (state == 2) {
            text_colour = colour == 0 ? dark_grey : colour;
            outline = faded_outline;
        } else {
            // Zero and white both mean "no override". Any other colour, such as the grey of a slot
            // that cannot be chosen, replaces the colour of every field.
            text_colour = colour == 0 || colour == white ? own : colour;
            outline = own_outline;
        }
        DrawOutlinedText(*font, Trunc(x + t.x), Trunc(y + t.y), t.text, text_colour, outline);
    }

    // 5. The label picture, standing on the label point.
    if (item.label_picture) {
        // The label point is where the picture's bottom left corner goes, hence its scaled height
        // is subtracted from y. At scale 1 it is drawn without smoothing.
        const float s = static_cast<float>(DisplayScale > 0 ? DisplayScale : 1.0);
        const float picture_size[2] = {PictureWidth(item.label_picture) * s, PictureHeight(item.label_picture) * s};
        DrawPicture(item.label_picture, x + label_point[0], y + label_point[1] - picture_size[1], picture_size, state,
                    1.0f, 1.0f, s == 1.0f);
    }
}

void save_load_menu_t::DrawSlotItem(const CMenu2&, const CMenu2Item::SDrawParam& param) const {
    slot_item_t* item = SlotItemOf(param.item);
    if (!item) return;
    // The rectangle last drawn is remembered in the item; DrawDraggedSlot takes the size of the
    // drag image from it. The method is const, but it does change the item the cell points to.
    item->cell_rect[0] = param.x;
    item->cell_rect[1] = param.y;
    item->cell_rect[2] = param.width;
    item->cell_rect[3] = param.height;
    const float size[2] = {param.width, param.height};
    DrawSlot(param.x, param.y, size, param.state, *item, false,
             param.item->colors[std::clamp(param.state, 0, 2)]);
}

void save_load_menu_t::DrawPageTabItem(const CMenu2&, const CMenu2Item::SDrawParam& param) const {
    const std::int32_t* page = UserValue(param.item);
    if (!page) return;
    const float size[2] = {param.width, param.height};
    const std::int32_t first = *page * save_load::slots_per_page;
    const bool current = *page == current_page;
    // The page holding the marked slot is tinted even while another page is shown, so it can be
    // found again. On the current page this tint takes the place of the usual one.
    if (marked_slot >= first && marked_slot < first + save_load::slots_per_page)
        FillCell(param.x, param.y, size, param.state, marked_fill, true);
    else if (current)
        FillCell(param.x, param.y, size, param.state, current_fill, true);
    const CMenu2Item& item = *param.item;
    menu2::DrawItemText(param, item.colors[std::clamp(param.state, 0, 2)], current ? black : item.outline_color,
                        item.text.c_str(), static_cast<std::int32_t>(item.text.size()));
}

void save_load_menu_t::DrawModeItem(const CMenu2& menu, const CMenu2Item::SDrawParam& param) const {
    const std::int32_t* value = UserValue(param.item);
    // A button is lit when its value equals the mode. In the second step of a copy or move the
    // mode has another number, so those two cases are matched by hand and the button stays lit
    // until the target is chosen.
    const bool active = value && (*value == mode || (mode == save_load::mode::copy_target && *value == copy_button) ||
                                  (mode == save_load::mode::move_target && *value == move_button));
    if (!active) {
        CMenu2Item::CDefaultDraw{}(menu, param);
        return;
    }
    const float size[2] = {param.width, param.height};
    FillCell(param.x, param.y, size, param.state, current_fill, true);
    const CMenu2Item& item = *param.item;
    menu2::DrawItemText(param, item.colors[std::clamp(param.state, 0, 2)], black, item.text.c_str(),
                        static_cast<std::int32_t>(item.text.size()));
}

void save_load_menu_t::DrawTabItem(const CMenu2& menu, const CMenu2Item::SDrawParam& param) const {
    CMenu2Item::CDefaultDraw{}(menu, param);
}

void save_load_menu_t::DrawPanel(const CMenu2& panel, bool stencil_pass) const {
    // The stencil pass marks the widgets' shapes only.
    if (stencil_pass) return;
    const float s = static_cast<float>(DisplayScale > 0 ? DisplayScale : 1.0);
    if (title_picture) {
        const float size[2] = {PictureWidth(title_picture) * s, PictureHeight(title_picture) * s};
        DrawPicture(title_picture, title_point[0], title_point[1], size, 0, 1.0f, 1.0f, s == 1.0f);
    }
    if (!caption.empty() && caption_font) {
        // Measured on each draw, so a changed caption is centred again with no further step.
        const float width = MeasureWidth(caption_font, caption);
        static constexpr graphics::offset_t ring[8] = {{-1, 0}, {1, 0},  {0, -1}, {0, 1},
                                                       {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        graphics::D3DFont& font = *caption_font;
        const std::int32_t x = Trunc(caption_point[0] - width / 2), y = Trunc(caption_point[1]);
        // As in DrawOutlinedText the font is shared, so its colour and flags are put back after
        // the ring and the text.
        const std::uint32_t saved_colour = font.default_color, saved_flags = font.draw_flags;
        font.draw_flags = (saved_flags & ~graphics::font_option::mask) | graphics::font_flag::color_sets_default;
        font.default_color = black;
        font.pending_color = 0;
        (void)font.Draw(x, y, caption, ring, 8);
        font.default_color = caption_colour;
        font.pending_color = 0;
        (void)font.Draw(x, y, caption);
        font.default_color = saved_colour;
        font.draw_flags = saved_flags;
    }
    if (bin_picture) {
        const float size[2] = {PictureWidth(bin_picture) * s, PictureHeight(bin_picture) * s};
        DrawPicture(bin_picture, bin_point[0], bin_point[1], size, 0, 1.0f, 1.0f, s == 1.0f);
    }
    // Paints nothing unless the panel is the first of its group, which happens when no other
    // widget stands before it.
    DrawDraggedSlot(panel, stencil_pass);
}

void save_load_menu_t::DrawDraggedSlot(const CMenu2& widget, bool stencil_pass) const {
    if (stencil_pass || !IsDragging()) return;
    menu2::CWidgets* registry = menu2::CWidgets::GetTopLevel();
    // The first widget of the group is the one in front, so drawing after it puts the slot above
    // all the others. The cast is needed because the registry takes a non-const pointer; the
    // widget is only looked up.
    if (!registry->IsFirstOfGroup(const_cast<CMenu2*>(&widget))) return;
    // Looked up with find, so a slot without an entry is skipped rather than created.
    const auto found = slot_items.find(dragged_slot);
    if (found == slot_items.end()) return;
    const slot_item_t& item = found->second;
    const float size[2] = {item.cell_rect[2], item.cell_rect[3]};
    // The offset is added to the pointer so that the slot stays where it was grabbed instead of
    // jumping with its corner to the pointer. State 0 and colour 0 give the texts their own
    // colours.
    DrawSlot(static_cast<float>(registry->last_pointer_x) + drag_offset[0],
             static_cast<float>(registry->last_pointer_y) + drag_offset[1], size, 0, item, true, 0);
}

// ------------------------------------------------------------ frame and cursor

save_load_menu_t::frame_appearance_t::frame_appearance_t(const save_load_menu_t& menu, float width, float height)
    : CStandardFrameAppearance(width, height) {
    // The lines are computed once, here, from the menu's layout; after a new layout a new
    // appearance has to be made. Each line adds two vertices, so the list keeps an even length.
    const std::uint32_t colour = menu.is_save ? save_line_colour : load_line_colour;
    auto line = [&](std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
        lines.push_back({float(x1), float(y1), 0, 1.0f, colour});
        lines.push_back({float(x2), float(y2), 0, 1.0f, colour});
    };
    const float gx = menu.grid_position[0], gy = menu.grid_position[1];
    // A single upright line at half of the grid's width, whatever the number of columns; it
    // separates two columns.
    const std::int32_t middle = Trunc(menu.grid_width / 2 + gx + 0.5f);
    line(middle, Trunc(gy + 0.5f), middle, Trunc(gy + menu.grid_height + 0.5f));
    // One line at the top of each row. The first one divides the grid from the tabs, and the
    // bottom of the last row gets none.
    for (std::int32_t r = 0; r < menu.rows; ++r) {
        const std::int32_t y = Trunc(static_cast<float>(r) * menu.cell_height + gy + 0.5f);
        line(Trunc(gx) + 1, y, Trunc(gx + menu.grid_width), y);
    }
    const float sx = menu.strip_position[0], sy = menu.strip_position[1];
    // One line at the left of each tab; the right end of the last tab has none.
    for (std::int32_t i = 0; i < menu.page_count; ++i) {
        const std::int32_t x = Trunc(static_cast<float>(i) * menu.tab_width + sx + 0.5f);
        line(x, Trunc(sy) + 1, x, Trunc(sy + menu.strip_height));
    }
}

save_load_menu_t::frame_appearance_t::~frame_appearance_t() = default;

void save_load_menu_t::frame_appearance_t::Draw(const menu2::SPlacement& placement) {
    // The standard frame goes first, so that its background does not cover the lines.
    CStandardFrameAppearance::Draw(placement);
    gpu::device_t* device = orvik::graphic::Device();
    // A line needs two vertices, so with fewer there is nothing to draw. The vertices are screen
    // positions and do not follow the placement: moving the panel alone would leave the lines
    // behind.
    if (!device || lines.size() < 2) return;
    orvik::graphic::texture_guard_t texture;
    orvik::graphic::fvf_guard_t format(orvik::widget::fvf_vertex);
    (void)device->draw_primitive_up(gpu::pt::linelist, static_cast<std::uint32_t>(lines.size() / 2), lines.data(),
                                    sizeof(line_vertex_t));
}

save_load_menu_t::cursor_appearance_t::cursor_appearance_t() : CStandardCursorAppearance(0, 0) {}

// Sets the four corners, clockwise from the top left, half a pixel inside the cell: a width of 450
// gives 0.5 and 449.5. The size is rounded first so that the outline falls on the same pixels on
// every side.
void save_load_menu_t::cursor_appearance_t::Rebuild() {
    const float r = static_cast<float>(Trunc(width + 0.5f)) - 0.5f, b = static_cast<float>(Trunc(height + 0.5f)) - 0.5f;
    corners = {{{0.5f, 0.5f, 0}, {r, 0.5f, 0}, {r, b, 0}, {0.5f, b, 0}}};
}

}  // namespace menus
