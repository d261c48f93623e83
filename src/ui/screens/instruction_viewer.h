// The table of the controls guide: a header row and further rows, a label
// column and value columns, each cell one or more centred lines, over three
// shaded boxes and a grid of lines. The viewer lays itself out once, when
// made, from the widest text of each column and the most lines of a row,
// and never changes. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "olib/has_children.h"
#include "olib/shared_string.h"
#include "ui/widget/widget_base.h"

namespace orvik::UI {

// A cell is its lines; row 0 is the header row and cell 0 of every row the
// label column. A null line counts as the empty text.
using guide_cell_t = std::vector<shared_wstring_t>;
using guide_row_t = std::vector<guide_cell_t>;
using guide_table_t = std::vector<guide_row_t>;

// Where everything of a table goes, around the viewer's origin (design
// pixels).
struct instruction_layout_t {
    static constexpr float centre_x = 640.0f;
    static constexpr float centre_y = 720.0f * 0.5f;
    static constexpr float lower_centre_y = 720.0f * 0.525f;
    static constexpr std::uint32_t font_height = 16;
    static constexpr float line_height = 19.0f;
    static constexpr float column_margin = 32.0f;
    static constexpr float row_margin = 8.0f;
    static constexpr float min_lines = 1.5f;
    static constexpr std::uint32_t header_colour = 0xFF000000u;
    static constexpr double header_alpha = 0.6666;
    static constexpr std::uint32_t label_colour = 0xFF0000C0u;
    static constexpr double label_alpha = 0.5;
    static constexpr std::uint32_t value_colour = 0xFF000000u;
    static constexpr double value_alpha = 0.5;
    static constexpr std::uint32_t text_colour = 0xFFFFFFFFu;
    static constexpr std::int32_t text_edge = 2;  // outline

    struct box_t {
        widget::rect_t rect;
        std::uint32_t colour = 0;
        double alpha = 0;
    };
    struct segment_t {
        widget::vector2_t from, to;
    };
    struct text_t {
        widget::vector2_t at;
        shared_wstring_t text;
    };

    float label_width = 0, value_width = 0;    // w0, w1
    float header_height = 0, row_height = 0;   // H0, H1
    float left = 0, top = 0, right = 0, bottom = 0;
    std::vector<box_t> boxes;          // header, label column, value area
    std::vector<segment_t> segments;   // the vertical lines, then the horizontal
    std::vector<text_t> texts;         // row by row, cell by cell, line by line
};

// The width of a line in back-buffer pixels.
using guide_measure_t = std::function<float(std::u16string_view line)>;

// The layout of the table at the display scale. A table without rows, or
// whose rows have no cells, lays out nothing (no boxes, lines or texts).
instruction_layout_t layout_instruction_table(const guide_table_t& rows, const guide_measure_t& measure,
                                              double display_scale);

class instruction_viewer_t final : public draw::has_children_t {
public:
    // Made by pre_shared::make_shared<instruction_viewer_t>(rows, lower):
    // placed at the table's centre (18 pixels lower with lower), measured
    // with the interface font (without one the viewer stays empty), its
    // boxes, lines and texts added as children in that order, and attached
    // to the current draw container.
    instruction_viewer_t(const std::shared_ptr<instruction_viewer_t>& self, guide_table_t rows, bool lower);
    ~instruction_viewer_t() override;

    const guide_table_t& rows() const noexcept { return rows_; }
    // The child widgets, in the order made.
    const std::vector<std::shared_ptr<draw::node_t>>& made() const noexcept { return made_; }

private:
    guide_table_t rows_;
    std::vector<std::shared_ptr<draw::node_t>> made_;
};

}  // namespace orvik::UI
