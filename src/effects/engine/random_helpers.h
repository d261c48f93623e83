// Random spread and jitter for effects. Every helper draws from the
// process-wide effect random engine (olib/random.h), one step at a time in
// the order its description gives, so a seeded engine replays an effect
// exactly; none takes an engine of its own. RandomFloat is the engine
// core's (olib/random.h), shared with the graphics. Main thread only.
#pragma once

#include <cstdint>

#include "olib/random.h"

// A range of doubles, low bound first.
struct random_real_range_t {
    double low;
    double high;
};

// 0 to 2147483647: one engine word, its low 31 bits. The argument is not
// read; callers pass whatever record they hold.
std::int32_t RandomIntRange(const void* unused = nullptr);

// low + (high - low) r, r = (d1 + d2 2^32) / 2^64 from two successive words
// d1, d2, in [0, 1). With low < high the result stays below high even where
// the sum rounds up to it.
double RandomRealRange(const random_real_range_t& range);

// a when a equals b, without a draw; otherwise RandomRealRange over
// (min, max) of the two, so [min, max).
double RandomDouble(double a, double b);

// RandomRealRange over (0, 1): [0, 1).
double RandomUnit();

// A direction on the unit sphere: p = 2 pi r1, y = 2 pi r2 from two
// random_float draws over (0, 1); (cos y cos p, sin p, sin y cos p).
void RandomUnitVector(float* out);
