// The easing curve with which the pillar-of-light skills widen their beams
// and glows. Pure.
#pragma once

namespace efEffect {

// u / 0.05 while u < 0.05, (1 - u) / 0.3 when u > 0.7, else 1: a rise over
// the first 5 %, a hold, and a fall over the last 30 %.
float EaseTrapezoid70(double u);

}  // namespace efEffect
