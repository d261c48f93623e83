// Turning the floats of an effect request into the whole numbers a recipe
// needs. Request values come from battle data and puppets, so any float may
// arrive: out-of-range values saturate instead of reaching an undefined
// conversion, and a count is capped so a stray value cannot make millions
// of sprites.
#pragma once

#include <cstdint>

#include "olib/effect_services.h"

namespace efEffect {

// The value truncated toward zero; NaN gives 0, values beyond the range of
// a 32-bit integer give its nearest end.
std::int32_t WholeOf(float value);

// The largest count a recipe takes from request data.
inline constexpr std::int32_t request_count_cap = 256;

// A count read from request data: WholeOf the value, below 0 taken as 0,
// above the cap taken as the cap. The first capped count logs
// "SpawnEffectById: id %d count %d capped at %d"; later ones say nothing.
std::int32_t RequestCount(std::int32_t id, float value);
// The cap is logged once a process; this lets the next cap be logged again
// (a test that watches for the line).
void ForgetRequestCountCapLog();

// The request's scale along its first axis, which the rows give their
// recipes as the effect's size.
inline float ScaleOf(const EffectRequest& request) { return request.scale[0]; }

}  // namespace efEffect
