#include "ui/screens/count_state.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "olib/program_globals.h"
#include "olib/rounding.h"
#include "olib/shell_services.h"
#include "platform/format.h"
#include "ui/screens/choice_state.h"

namespace orvik::UI {

namespace wm = widget::Menu;

namespace {

constexpr float count_state_design_width = 1280.0f;
constexpr float count_state_design_height = 720.0f;
// A text cell of the number column in pixels, and the frame's pixel.
constexpr float cell_pixels = 20.0f;
constexpr float frame_extra = 1.0f;
// Each suffix character counts half a cell; one more cell parts it from
// the number.
constexpr float suffix_cells_per_char = 0.5f;
constexpr float suffix_gap_cells = 1.0f;
// The list's right margin takes half a cell of the width.
constexpr float margin_cells = 0.5f;
constexpr float least_cells = 1.0f;
// One row of 24 trimmed as the panels trim theirs, and the frame's 20 and
// one pixel.
constexpr float row_pixels = 24.0f;
constexpr float frame_pixels = 21.0f;
constexpr float trim_low = 1.3f, trim_high = 1.5f, trim_per_scale = 2.0f * 0.2f;

// Column 0 reaches 0.75 font sizes into the list's margin, which moves the
// number column there.
constexpr float margin_column_width = -0.75f;
constexpr std::int32_t number_column = 1;

const count_param_t* count_param_of(const Any::any_t& param) noexcept {
    const auto* pair = param.get_if<result_pair_t>();
    return pair ? pair->second.get_if<count_param_t>() : nullptr;
}

float row_trim(double display_scale) {
    return std::clamp(trim_low + (static_cast<float>(display_scale) - 1.0f) * trim_per_scale, trim_low, trim_high);
}

}  // namespace

count_area_t count_area_at_scale(const count_param_t* param, double display_scale) {
    using Battle::round_half_even;
    const float height = (1.0f - row_trim(display_scale)) * row_pixels + frame_pixels;
    count_area_t area;
    if (!param) {
        const float w = (count_default_width - margin_cells) * cell_pixels + frame_extra;
        const float left = round_half_even((count_state_design_width - w) * 0.5f);
        const float top = round_half_even((count_state_design_height - height) * 0.5f);
        area.rect = widget::rect_t{left, top, round_half_even(left + w), round_half_even(top + height)};
        return area;
    }
    const float suffix_width =
        param->suffix.empty()
            ? 0.0f
            : static_cast<float>(param->suffix.view().size()) * suffix_cells_per_char + suffix_gap_cells;
    area.width = std::max(count_least_width, suffix_width + param->number_width);
    const float c = std::max(least_cells, area.width - margin_cells);
    const float x = param->position.x, y = param->position.y;
    area.rect = widget::rect_t{round_half_even(x), round_half_even(y), round_half_even(c * cell_pixels + frame_extra + x),
                               round_half_even(height + y)};
    return area;
}

std::u16string count_row_text(std::uint16_t number, const shared_wstring_t& suffix) {
    const std::int32_t value = number;
    if (suffix.empty()) return platform::format(u"%I32d", value);
    return platform::format(u"%d%s", value, suffix.view());
}

count_state_t::count_state_t(const std::shared_ptr<count_state_t>& self, std::weak_ptr<bridge_i> bridge,
                             const Any::any_t& param)
    : list_state_t(self, std::move(bridge), param) {}

count_state_t::~count_state_t() = default;

void count_state_t::go_back(const Any::any_t& param) {
    if (param_response(param) == response_none)
        list_state_t::go_back(
            Any::any_t(result_pair_t(static_cast<input_info::device>(param_device(param)), Any::any_t(response_no))));
    else
        list_state_t::go_back(param);
}

std::int32_t count_state_t::decide_entry(bool resumed, const Any::any_t& param, std::int32_t&) {
    // The objects move to the exit keep list: the state's own stored
    // parameter (which the machine hands to every entry) gives them up, so
    // that they go when the count exits even while something still holds
    // the count. That copy is the state's own, not const, only reached
    // through a const accessor. A parameter from elsewhere is only copied,
    // once.
    if (!resumed && !keep_list_taken_) {
        if (const count_param_t* count = count_param_of(param)) {
            keep_list_taken_ = true;
            if (&param == &this->param()) {
                keep_list_t taken = std::move(const_cast<count_param_t*>(count)->keep_list);
                const_cast<count_param_t*>(count)->keep_list.clear();
                for (auto& object : taken) keep_until_exit(std::move(object));
            } else {
                for (const auto& object : count->keep_list) keep_until_exit(object);
            }
        }
    }
    return decision_open_menu;
}

void count_state_t::menu_rectangle(widget::rect_t& rect) {
    const count_area_t area = count_area_at_scale(count_param_of(this->param()), DisplayScale);
    width_ = area.width;
    rect = area.rect;
}

void count_state_t::fill_columns(wm::list_columns_t& columns, const Any::any_t&) {
    columns = wm::list_columns_t{
        wm::list_column_t(wm::column_side::left, wm::align::left, margin_column_width),
        wm::list_column_t(wm::column_side::left, wm::align::centre, width_),
    };
}

std::int32_t count_state_t::fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) {
    const count_param_t* count = count_param_of(param);
    if (!count || count->maximum < count->minimum) return number_column;

    const std::uint32_t colour = globals::InterfacePalette(0)[palette_value];
    rows.reserve(static_cast<std::size_t>(count->maximum - count->minimum) + 1);
    // A signed count of 32 bits: it passes below a minimum of 0 and ends.
    for (std::int32_t n = count->maximum; n >= static_cast<std::int32_t>(count->minimum); --n) {
        const auto number = static_cast<std::uint16_t>(n);
        auto row = std::make_shared<wm::list_item_t>(
            std::vector<std::u16string>{std::u16string(), count_row_text(number, count->suffix)});
        row->user_value_1 = number;
        row->user_value_2 = 0;
        row->color = colour;
        row->decide_callback = while_menu_open(*this, [this, number](std::int32_t button) {
            back_with_response(static_cast<RESPONSE_ID>(number), device_of_button(button));
        });
        if (count->highlight_callback)
            row->select_callback = [highlight = count->highlight_callback, number](
                                       std::vector<std::shared_ptr<const void>>&) { highlight(number); };
        rows.push_back(std::move(row));
    }
    cursor = static_cast<std::int32_t>(rows.size()) - 1;
    return number_column;
}

void count_state_t::customize_back_item(wm::list_item_t& back_item, const Any::any_t& param) {
    const count_param_t* count = count_param_of(param);
    if (!count || !count->highlight_callback) return;
    back_item.select_callback = [highlight = count->highlight_callback](std::vector<std::shared_ptr<const void>>&) {
        highlight(count_param_t::count_no_number);
    };
}

}  // namespace orvik::UI
