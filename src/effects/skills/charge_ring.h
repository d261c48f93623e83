// The charge ring: a beam of light shooting up from a point while it
// narrows, two rings spreading on the ground and eight sparks thrown up and
// falling back. Every sprite goes to the sprite managers of kind 5; the
// maker keeps nothing. Main thread only.
#pragma once

#include <cstdint>

namespace efEffect {

// At `position` (3 floats): ring size A, beam height B, duration D; every
// sprite takes the depth-test byte and the clock t0 (a negative t0 delays
// the whole ring by its magnitude). Draws, per spark: size, an engine word
// for the alpha, duration, the direction's two angles, speed, spread,
// lift. True.
bool SpawnChargeRing(const float* position, std::uint8_t depth_test, float ring_size, float beam_height,
                     double duration, double start_time);

}  // namespace efEffect
