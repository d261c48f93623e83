/*
 * Builds dialog parameters through chained constructors: those taking a text id look the text up
 * and delegate to those taking a string, which split it into lines or add colours and labels.
 * Palette colours are read and stored as plain numbers at construction, so a later palette change
 * does not reach a parameter that already exists.
 */
#include "ui/screens/dialog_params.h"

#include "olib/program_globals.h"
#include "ui/battle_texts.h"

namespace orvik::UI {

namespace {

// The dialogs colour with the default text palette.
constexpr int default_text_palette = 0;

std::uint32_t palette_colour(std::size_t entry) { return globals::InterfacePalette(default_text_palette)[entry]; }

bool is_separator(char16_t c) noexcept { return c == line_separator_slash || c == line_separator_feed; }

constexpr std::uint16_t decimal_base = 10;

// Divides by ten until one digit is left; counting from 1 gives 0 one digit too. 250 goes to 25,
// then 2, and yields 3.
std::uint16_t decimal_digits(std::uint16_t value) noexcept {
    std::uint16_t digits = 1;
    while (value >= decimal_base) {
        value /= decimal_base;
        ++digits;
    }
    return digits;
}

}  // namespace

// start is the index just behind the last separator met. "a//b" gives "a", an empty line and then
// "b" as the rest.
std::vector<shared_wstring_t> split_text_lines(const shared_wstring_t& text) {
    const std::u16string_view view = text.view();
    std::vector<shared_wstring_t> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < view.size(); ++i) {
        if (!is_separator(view[i])) continue;
        lines.emplace_back(view.substr(start, i - start));
        start = i + 1;
    }
    // Even a leading separator adds a piece, so no lines here means that none was met.
    if (lines.empty()) {
        // No separator: the text itself, shared (null when empty).
        lines.push_back(text);
    } else if (start < view.size()) {
        lines.emplace_back(view.substr(start));
    }
    return lines;
}

notice_param_t::notice_param_t(std::int32_t text_id)
    : notice_param_t(bt_text(interface_text_group, text_id)) {}

notice_param_t::notice_param_t(const shared_wstring_t& text)
    : lines(split_text_lines(text)), colour(palette_colour(palette_value)) {}

yes_no_param_t::yes_no_param_t(const shared_wstring_t& question, RESPONSE_ID yes_response, RESPONSE_ID no_response)
    : question_colour(palette_colour(palette_label)),
      question(question),
      yes_response(yes_response),
      yes_colour(palette_colour(palette_value)),
      yes_text(bt_text(interface_text_group, text_id_yes)),
      no_response(no_response),
      no_colour(palette_colour(palette_value)),
      no_text(bt_text(interface_text_group, text_id_no)) {}

yes_no_param_t::yes_no_param_t(std::int32_t question_text_id, RESPONSE_ID yes_response)
    : yes_no_param_t(bt_text(interface_text_group, question_text_id), yes_response, response_no) {}

yes_no_cancel_param_t::yes_no_cancel_param_t()
    : question_colour(palette_colour(palette_label)),
      yes_response(response_none),
      yes_colour(palette_colour(palette_value)),
      no_response(response_none),
      no_colour(palette_colour(palette_value)),
      cancel_colour(palette_colour(palette_cancel)) {}

// In these initialisers maximum is the argument, so 0 still counts as one digit and 120 gives a
// width of 1.5 cells. initial_value copies the minimum field, which must therefore stay declared
// before it.
count_param_t::count_param_t(position_t position, std::uint16_t maximum)
    : position(position),
      minimum(maximum == 0 ? 0 : 1),
      maximum(maximum == 0 ? 1 : maximum),
      number_width(static_cast<float>(decimal_digits(maximum)) * cells_per_digit),
      initial_value(minimum) {}

}  // namespace orvik::UI
