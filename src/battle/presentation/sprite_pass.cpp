/*
 * Sets up the placement cache's first state and, for a sprite with a nonzero alpha, reports its
 * field-pass drawing by name.
 */
#include "battle/presentation/sprite_pass.h"

#include <cmath>

#include "battle/presentation/puppet_parts.h"
#include "battle/system/later_units.h"
#include "olib/transform.h"

namespace orvik::puppet {

// Subtracting as unsigned lets the lowest generation wrap without signed overflow; NaN compares
// unequal to every position.
placement_cache_t::placement_cache_t()
    : camera_generation(static_cast<std::int32_t>(static_cast<std::uint32_t>(graphic::view_context().generation) - 1u)),
      last_position{std::nanf(""), std::nanf(""), std::nanf("")} {}

void draw_sprite_pass(const render_callback_param_t&, std::int32_t alpha, const sprite_pass_source_t& source) {
    if (alpha == 0 || !source.sprite) return;
    Battle::report_later_unit("sprite field-pass drawing");
}

}  // namespace orvik::puppet
