#include "battle/presentation/invert_units.h"

#include <utility>

#include "battle/system/later_units.h"

namespace orvik::Battle::View {

invert_units_t::invert_units_t(const std::shared_ptr<invert_units_t>&) {}

invert_units_t::~invert_units_t() = default;

void invert_units_t::set_units(std::vector<gameid::UNIT_ID> keys) {
    units_ = std::move(keys);
    // Drawing the listed units apart from the field comes with the view
    // units' effects.
    report_later_unit("the presentation's inverted units (invert_units_t drawing)");
}

std::shared_ptr<invert_units_t> make_invert_units() { return pre_shared::make_shared<invert_units_t>(); }

}  // namespace orvik::Battle::View
