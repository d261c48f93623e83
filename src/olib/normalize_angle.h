// Angles wrapped into one period, as the stick angles, the draw filter's
// rotation test and the colour hue wrap them.
#pragma once

namespace orvik::Battle {

// The value in [0, period): a negative value is first raised by whole
// periods, then the floating remainder is taken. NaN for a NaN value or
// period and for an infinite period; 0 when the period is not above 0; for an
// infinite value, 0 (minus infinity) or the period (plus infinity).
float normalize_angle(float value, float period);

}  // namespace orvik::Battle
