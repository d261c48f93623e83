/*
 * Turns the guide's table into boxes, grid lines and centred texts. The layout function measures
 * each line through a callback, derives two column widths and two row heights from the largest
 * cells, and returns coordinates around the table's own centre. The viewer's constructor supplies
 * the measuring font, moves that centre to its place on the screen with a transform, and makes one
 * child for each part of the layout. The display scale is read only then.
 */
#include "ui/screens/instruction_viewer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "graphics/shared_font.h"
#include "olib/rounding.h"
#include "olib/shell_services.h"
#include "ui/screens/offset_matrix.h"
#include "ui/widget/font_text.h"
#include "ui/widget/line.h"
#include "ui/widget/solid_box.h"

namespace orvik::UI {

namespace {

using layout_t = instruction_layout_t;

// The measuring font: the interface font, first variant, at the text's
// pixel height, with the glyph texture size left to the font layer.
constexpr std::int32_t measure_variant = 0;
constexpr std::int32_t measure_texture_size = 0;
// The grid.
constexpr double grid_alpha = 1.0;
constexpr float grid_width = 1.0f;

std::u16string_view line_view(const shared_wstring_t& line) { return line.is_null() ? std::u16string_view() : line.view(); }

}  // namespace

instruction_layout_t layout_instruction_table(const guide_table_t& rows, const guide_measure_t& measure,
                                              double display_scale) {
    layout_t l;
    std::size_t n_cols = 0;
    // Rows may differ in length: the longest sets the column count, and shorter ones leave blank
    // cells at the right.
    for (const guide_row_t& row : rows) n_cols = std::max(n_cols, row.size());
    // Nothing to draw: with no value column the width would count one
    // column less than none.
    if (rows.empty() || n_cols == 0) return l;
    const std::size_t n_rows = rows.size();

    float w0 = 0, w1 = 0;
    // Starting from min_lines keeps a row at that height when its cells have fewer lines or none.
    float h0 = layout_t::min_lines, h1 = layout_t::min_lines;
    for (std::size_t r = 0; r < n_rows; ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const guide_cell_t& cell = rows[r][c];
            // Value columns share one width, and rows below the header share one height, so a
            // single long value widens them all.
            float& widest = c == 0 ? w0 : w1;
            for (const shared_wstring_t& line : cell) widest = std::max(widest, measure(line_view(line)));
            float& most = r == 0 ? h0 : h1;
            most = std::max(most, static_cast<float>(cell.size()));
        }
    }
    const auto scale = static_cast<float>(display_scale);
    // Widths were measured in display pixels and the layout is in design units: at scale 2, a line
    // of 300 pixels counts as 150 before the margin.
    w0 = w0 / scale + layout_t::column_margin;
    w1 = w1 / scale + layout_t::column_margin;
    // The label column is never narrower than a value column.
    w0 = std::max(w0, w1);
    const float H0 = h0 * layout_t::line_height + layout_t::row_margin;
    const float H1 = h1 * layout_t::line_height + layout_t::row_margin;
    const float W = w0 + static_cast<float>(n_cols - 1) * w1;
    const float H = H0 + static_cast<float>(n_rows - 1) * H1;
    l.label_width = w0;
    l.value_width = w1;
    l.header_height = H0;
    l.row_height = H1;
    // The origin is the table's centre: a width of 400 runs from -200 to 200.
    l.left = -W / 2;
    l.right = l.left + W;
    l.top = -H / 2;
    l.bottom = l.top + H;

    l.boxes = {{{l.left, l.top, l.right, l.top + H0}, layout_t::header_colour, layout_t::header_alpha},
               {{l.left, l.top + H0, l.left + w0, l.bottom}, layout_t::label_colour, layout_t::label_alpha},
               {{l.left + w0, l.top + H0, l.right, l.bottom}, layout_t::value_colour, layout_t::value_alpha}};

    l.segments.push_back({{l.left, l.top}, {l.left, l.bottom}});
    // The last step lands on the right edge: with 4 columns, k = 3 gives left + w0 + 3 × w1, which
    // is left + W.
    for (std::size_t k = 0; k < n_cols; ++k) {
        const float x = l.left + w0 + static_cast<float>(k) * w1;
        l.segments.push_back({{x, l.top}, {x, l.bottom}});
    }
    l.segments.push_back({{l.left, l.top}, {l.right, l.top}});
    for (std::size_t k = 0; k < n_rows; ++k) {
        const float y = l.top + H0 + static_cast<float>(k) * H1;
        l.segments.push_back({{l.left, y}, {l.right, y}});
    }

    for (std::size_t r = 0; r < n_rows; ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const guide_cell_t& cell = rows[r][c];
            // This also protects size() - 1 below, which would wrap around for an unsigned 0.
            if (cell.empty()) continue;
            const float x = c == 0 ? l.left + w0 / 2 : l.left + w0 + (static_cast<float>(c - 1) + 0.5f) * w1;
            const float cy = r == 0 ? l.top + H0 / 2 : l.top + H0 + (static_cast<float>(r - 1) + 0.5f) * H1;
            // The block of lines is centred on cy: three lines start one line_height above it,
            // which puts the second at cy.
            float y = cy - static_cast<float>(cell.size() - 1) * layout_t::line_height / 2;
            for (const shared_wstring_t& line : cell) {
                l.texts.push_back({{x, y}, line});
                y += layout_t::line_height;
            }
        }
    }
    return l;
}

instruction_viewer_t::instruction_viewer_t(const std::shared_ptr<instruction_viewer_t>& self, guide_table_t rows,
                                           bool lower)
    : UpdateV2::node_t(self), draw::has_children_t(self, 0), rows_(std::move(rows)) {
    set_transform(make_offset_matrix(layout_t::centre_x, lower ? layout_t::lower_centre_y : layout_t::centre_y));
    const auto pixels = static_cast<std::int32_t>(
        Battle::round_half_even(static_cast<float>(layout_t::font_height * DisplayScale)));
    const graphics::shared_font_t font =
        graphics::AcquireSharedFont(pixels, graphics::font_kind::role34, measure_variant, measure_texture_size);
    // Without a font nothing can be measured, so no children are made, yet the viewer is still
    // attached for drawing.
    if (font) {
        // Reads rows_, since the parameter was already moved from. The lambda may hold the font by
        // reference because the layout uses it only during this call.
        const layout_t l = layout_instruction_table(
            rows_,
            [&font](std::u16string_view line) {
                return line.empty() ? 0.0f : static_cast<float>(font->MeasureText(line).cx);
            },
            DisplayScale);
        // The child is added first because the next line moves the pointer away.
        const auto keep = [this](std::shared_ptr<draw::node_t> child) {
            (void)add_child(child);
            made_.push_back(std::move(child));
        };
        for (const layout_t::box_t& box : l.boxes)
            keep(pre_shared::make_shared<widget::solid_box_t>(box.rect, box.colour, box.alpha));
        for (const layout_t::segment_t& segment : l.segments)
            keep(pre_shared::make_shared<widget::line_segment_t>(segment.from, segment.to, grid_alpha, grid_width));
        for (const layout_t::text_t& text : l.texts) {
            auto line = pre_shared::make_shared<widget::font_text_t>(layout_t::font_height, text.at,
                                                                     layout_t::text_colour, 1.0);
            line->set_text(line_view(text.text));
            line->edge_kind = layout_t::text_edge;
            keep(std::move(line));
        }
    }
    (void)UpdateV2::attach_to_draw(*this);
}

instruction_viewer_t::~instruction_viewer_t() = default;

}  // namespace orvik::UI
