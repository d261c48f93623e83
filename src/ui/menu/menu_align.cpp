/*
 * Turns an alignment code into toolkit row flags with one switch; both non-zero flag sets are
 * compile-time constants that carry the line-end rules, which left alignment goes without.
 */
#include "ui/menu/menu_align.h"

#include "ui/menu/item_text.h"

namespace orvik::widget::Menu {

namespace {

namespace flag = menu2::item_text_flag;

constexpr std::uint32_t centre_flags = flag::align_center | flag::line_end_rules;
constexpr std::uint32_t right_flags = flag::align_right | flag::line_end_rules;

}  // namespace

std::uint32_t align_t<void>::row_flags() const {
    switch (alignment) {
        case align::left:
            return 0;
        case align::right:
            return right_flags;
        default:
            return centre_flags;
    }
}

}  // namespace orvik::widget::Menu
