#include "battle/hud/invert_field.h"

#include "olib/unbuilt.h"

namespace orvik::UI {

namespace {
const unbuilt::piece_t invert_field_piece("the HUD's inverted field (invert_field_t drawing)");
}  // namespace

invert_field_t::invert_field_t(const std::shared_ptr<invert_field_t>&) {
    // The inverted drawing of the field comes with the HUD's field effects.
    invert_field_piece.reach();
}

invert_field_t::~invert_field_t() = default;

std::shared_ptr<invert_field_t> make_invert_field() { return pre_shared::make_shared<invert_field_t>(); }

}  // namespace orvik::UI
