// Rounding to the nearest integer with halves to the even neighbour, as
// cells, angles, quarter turns and pixel layout round.
#pragma once

namespace orvik::Battle {

float round_half_even(float v);
double round_half_even_double(double v);

}  // namespace orvik::Battle
