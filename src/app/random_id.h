// Random identifiers come from the engine core's process-wide generator
// (olib/random_id.h); the shell adds the step below a double.
#pragma once

#include "olib/random_id.h"

// The next representable double below x: NaN and -inf stay, +inf gives the
// largest finite double, +0 and -0 the smallest negative subnormal.
double NextDoubleDown(double x);
