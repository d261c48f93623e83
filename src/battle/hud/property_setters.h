// The setters through which the HUD viewers change widget properties: each
// stores a value only when it differs from the one held and then advances
// the widget's change stamp once, so that a viewer may set its widgets'
// properties every step without making them lay out again. Each hands back
// the widget for chaining. Also the small helpers the viewers share: the
// line parameter of the line widgets and keep_one. Main thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ui/widget/font_text.h"
#include "ui/widget/image_box.h"

namespace orvik::widget {

// Alpha of a font text (colour stamp).
font_text_t& set_text_alpha(font_text_t& text, double alpha);
// Alignment pair of a font text: horizontal -1 left, 0 centre, 1 right;
// vertical likewise (content stamp).
font_text_t& set_text_alignment(font_text_t& text, std::int32_t horizontal, std::int32_t vertical);
// Alpha of an image gauge (colour stamp).
image_gauge_t& set_gauge_alpha(image_gauge_t& gauge, double alpha);
// One scale for both directions of an image box (geometry stamp).
image_box_t& set_image_scale(image_box_t& image, float scale);
// Alpha of an image box (colour stamp).
image_box_t& set_image_alpha(image_box_t& image, double alpha);

// The line parameter the line widgets keep: the given double with the int -1.
using line_parameter_t = std::pair<double, std::int32_t>;
inline line_parameter_t make_line_parameter(double value) { return {value, -1}; }

}  // namespace orvik::widget

namespace orvik::UI {

// Leaves exactly one entry: with two or more, all but the first go; with
// none, one value-initialised entry is appended; one stays as it is.
template <typename T>
void keep_one(std::vector<T>& entries) {
    if (entries.size() >= 2)
        entries.erase(entries.begin() + 1, entries.end());
    else if (entries.empty())
        entries.emplace_back();
}

}  // namespace orvik::UI
