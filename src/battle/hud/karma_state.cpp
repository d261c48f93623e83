/*
 * Keeps the shown karma as two process-wide values; setting the whole number also overwrites the
 * exact one, so a fraction must be stored after it.
 */
#include "battle/hud/karma_state.h"

namespace orvik::UI::KARMA_VIEWER {

namespace {
std::int32_t shown_value = 0;
double shown_exact = 0.0;
}  // namespace

std::int32_t shown_karma() noexcept { return shown_value; }

double shown_karma_exact() noexcept { return shown_exact; }

void set_shown_karma(std::int32_t value) noexcept {
    shown_value = value;
    shown_exact = static_cast<double>(value);
}

void set_shown_karma_exact(double value) noexcept { shown_exact = value; }

}  // namespace orvik::UI::KARMA_VIEWER
