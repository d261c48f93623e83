#include "battle/hud/invert_field.h"

#include "battle/logic/later_units.h"

namespace orvik::UI {

invert_field_t::invert_field_t(const std::shared_ptr<invert_field_t>&) {
    // The inverted drawing of the field comes with the HUD's field effects.
    Battle::report_later_unit("the HUD's inverted field (invert_field_t drawing)");
}

invert_field_t::~invert_field_t() = default;

std::shared_ptr<invert_field_t> make_invert_field() { return pre_shared::make_shared<invert_field_t>(); }

}  // namespace orvik::UI
