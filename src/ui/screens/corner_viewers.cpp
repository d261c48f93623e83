#include "ui/screens/corner_viewers.h"

#include <algorithm>
#include <string>

#include "olib/rounding.h"
#include "olib/shell_services.h"
#include "ui/battle_texts.h"
#include "ui/money_difficulty_lookup.h"
#include "ui/observables.h"
#include "ui/widget/text_width.h"

namespace orvik::UI {

namespace {

// Palette entries of the panels' texts.
constexpr std::size_t label_entry = 0, value_entry = 1, rise_entry = 3, fall_entry = 4, balance_entry = 6;
// The battle texts' group of interface labels.
constexpr std::int32_t label_group = 0;

// The row trim's terms, single-precision constants as the panels were laid
// out with; the trim grows with the display scale up to its limit.
constexpr float trim_base = 1.3f, trim_step = 0.2f, trim_limit = 1.5f;
constexpr double trim_slope = 2.0;
// A panel row: 24 pixels, the last trimmed to the text's 20 plus a border.
constexpr float row_height = text_viewer_t::cell_height;
constexpr float row_text = 20.0f, row_border = 1.0f;
// Measured widths run into whole cells after this padding.
constexpr float cell_padding = 6.0f;
// The narrowest difficulty box is one cell; the measured cells lose half a
// cell to the box's border.
constexpr float min_cells = 1.0f, cell_trim = 0.5f;
// The design screen the corner boxes are placed in.
constexpr float screen_width = 1280.0f, screen_height = 720.0f;

// The subscription token of a shown panel: kept in the shown keep list, so
// hiding the panel ends its subscriptions.
std::shared_ptr<const void> make_token(visiblable_t::keep_list_t& keep) {
    auto token = std::make_shared<int>(0);
    keep.push_back(token);
    return token;
}

void set_number(const std::weak_ptr<widget::font_text_t>& number, std::int32_t value) {
    if (const std::shared_ptr<widget::font_text_t> text = number.lock()) text->set_text_format(u"%d", value);
}

}  // namespace

float corner_row_trim(double display_scale) {
    const auto trim = static_cast<float>(trim_base + trim_slope * (display_scale - 1.0) * trim_step);
    return std::clamp(trim, trim_base, trim_limit);
}

float corner_panel_height(float rows, double display_scale) {
    return (rows - corner_row_trim(display_scale)) * row_height + row_text + row_border;
}

// ---- base_money_viewer_t ----

base_money_viewer_t::base_money_viewer_t(const std::shared_ptr<base_money_viewer_t>& self)
    : text_viewer_t(self, &process_group()) {}

base_money_viewer_t::~base_money_viewer_t() = default;

// ---- money_viewer_t ----

money_viewer_t::money_viewer_t(const std::shared_ptr<money_viewer_t>& self) : base_money_viewer_t(self) { show(); }

money_viewer_t::~money_viewer_t() = default;

void money_viewer_t::create_content(keep_list_t& keep) {
    const std::shared_ptr<const void> token = make_token(keep);
    (void)open_at(Battle::round_half_even(box_x), Battle::round_half_even(box_y), box_width,
                  corner_panel_height(1.0f, DisplayScale));
    (void)add_text_cell(0, 0, bt_text(label_group, money_label_id), palette_[label_entry]);
    (void)add_number_cell(number_column, 0, 0, palette_[value_entry], number_);
    if (const std::shared_ptr<observables_t> values = observables()) {
        std::weak_ptr<widget::font_text_t> number = number_;
        (void)values->value_entry(observables_t::key_money)
            .subscribe_for(token, [number](const std::int32_t& value) { set_number(number, value); }, {});
    }
}

// ---- up_down_viewer_t ----

up_down_viewer_t<0, 0, 0, 0>::up_down_viewer_t(const std::shared_ptr<up_down_viewer_t>& self, std::int32_t label_id,
                                               std::int32_t first_key, std::int32_t second_key,
                                               std::int32_t third_key)
    : base_money_viewer_t(self),
      label_id_(label_id),
      first_key_(first_key),
      second_key_(second_key),
      third_key_(third_key) {}

up_down_viewer_t<0, 0, 0, 0>::~up_down_viewer_t() = default;

void up_down_viewer_t<0, 0, 0, 0>::create_content(keep_list_t& keep) {
    const std::shared_ptr<const void> token = make_token(keep);
    (void)open_at(Battle::round_half_even(box_x), Battle::round_half_even(box_y), box_width,
                  corner_panel_height(3.0f, DisplayScale));
    (void)add_text_cell(0, 0, bt_text(label_group, label_id_), palette_[label_entry]);
    (void)add_text_cell(0, 1, bt_text(label_group, change_label_id), palette_[label_entry]);
    (void)add_text_cell(0, 2, bt_text(label_group, balance_label_id), palette_[label_entry]);
    (void)add_number_cell(number_column, 0, 0, palette_[value_entry], first_number_);
    (void)add_number_cell(number_column, 2, 0, palette_[balance_entry], third_number_);

    const std::shared_ptr<observables_t> values = observables();
    if (values) {
        // Rows 0 and 2 are read together whenever either value moves, so the
        // balance never shows against a stale purse. The observables are held
        // weakly: the panel must not keep its bridge's values alive.
        const std::weak_ptr<observables_t> weak_values = values;
        const std::int32_t first_key = first_key_, third_key = third_key_;
        const std::weak_ptr<widget::font_text_t> first = first_number_, third = third_number_;
        const auto refresh = [weak_values, first_key, third_key, first, third](const std::int32_t&) {
            const std::shared_ptr<observables_t> now = weak_values.lock();
            if (!now) return;
            set_number(first, now->value_entry(first_key).get());
            set_number(third, now->value_entry(third_key).get());
        };
        (void)values->value_entry(first_key_).subscribe_for(token, refresh, {});
        (void)values->value_entry(third_key_).subscribe_for(token, refresh, {});
    }

    (void)add_number_cell(number_column, 1, 0, palette_[value_entry], second_number_);
    if (values) {
        const std::weak_ptr<widget::font_text_t> second = second_number_;
        const std::uint32_t rise = palette_[rise_entry], fall = palette_[fall_entry], zero = palette_[value_entry];
        (void)values->value_entry(second_key_)
            .subscribe_for(
                token,
                [second, rise, fall, zero](const std::int32_t& value) {
                    const std::shared_ptr<widget::font_text_t> text = second.lock();
                    if (!text) return;
                    // The magnitude in 64 bits: the lowest value has none in
                    // 32, and "%I32d" shows it as the 32-bit value it wraps to.
                    const std::int64_t magnitude = value < 0 ? -std::int64_t {value} : std::int64_t {value};
                    text->set_text_format(u"%I32d", magnitude);
                    text->set_color(value > 0 ? rise : value < 0 ? fall : zero);
                },
                {});
    }
}

// ---- difficulty_viewer_t ----

difficulty_viewer_t::difficulty_viewer_t(const std::shared_ptr<difficulty_viewer_t>& self)
    : text_viewer_t(self, &process_group()) {
    show();
}

difficulty_viewer_t::~difficulty_viewer_t() = default;

widget::rect_t difficulty_viewer_t::box_for(std::uint32_t px, double display_scale, float* cells) {
    const float c = (static_cast<float>(px) + cell_padding) / cell_width;
    const float w = std::max(min_cells, c - cell_trim) * cell_width + row_border;
    const float h = corner_panel_height(1.0f, display_scale);
    const float x = Battle::round_half_even(screen_width - w - edge_margin);
    const float y = Battle::round_half_even(screen_height - h - edge_margin);
    if (cells) *cells = c;
    return {x, y, x + w, y + h};
}

void difficulty_viewer_t::create_content(keep_list_t&) {
    const shared_wstring_t label = bt_text(label_group, label_id);
    const shared_wstring_t name_text = bt_text(name_group, current_difficulty());
    std::u16string line(label.view());
    line += u' ';
    line += name_text.view();
    std::uint32_t px = 0;
    if (font()) px = static_cast<std::uint32_t>(std::max(0, widget::text_width(*font(), shared_wstring_t(line))));

    float cells = 0.0f;
    const widget::rect_t box = box_for(px, DisplayScale, &cells);
    (void)open_at(box.left, box.top, box.right - box.left, box.bottom - box.top);
    (void)add_text_cell(0, 0, label, palette_[label_entry]);
    // The name stands right-aligned at the end of the measured line.
    (void)add_number_cell(cells, 0, 0, palette_[value_entry], name_);
    if (name_) name_->set_text(name_text.view());
}

// ---- get or make ----

std::shared_ptr<up_down_viewer_t<40, 1, 2, 3>> get_or_make_up_down_viewer() {
    using viewer_t = up_down_viewer_t<40, 1, 2, 3>;
    if (auto current = current_in_group<viewer_t>(base_money_viewer_t::process_group())) return current;
    return pre_shared::make_shared<viewer_t>();
}

std::shared_ptr<money_viewer_t> find_money_viewer() {
    return current_in_group<money_viewer_t>(base_money_viewer_t::process_group());
}

std::shared_ptr<difficulty_viewer_t> get_or_make_difficulty_viewer() {
    if (auto current = current_in_group<difficulty_viewer_t>(difficulty_viewer_t::process_group())) return current;
    return pre_shared::make_shared<difficulty_viewer_t>();
}

}  // namespace orvik::UI
