// The pillar of light and the status cure that the cure column and the
// pentagram raise, and the white tiger's strike and the explosion of its
// spots. Apart from the pillar, their units are not built yet: until they
// are, each says so once in the log (the start-up's list of what is missing) and makes
// nothing.
#pragma once

#include <cstdint>

namespace efEffect {

// A pillar of light at the point: scale, colour and the pillar's three
// values, held back `delay` seconds. The pillar is an upper (built in
// effects/skills/upper_storm.cpp): its values are the height factor, the
// cue flag and the layer.
void MakeUpperPillar(const float* point, float scale, std::uint32_t color, float first, float second, float third,
                     double delay);
// A status cure at the point with its colour and two sizes, held back
// `delay` seconds.
void MakeCureBadStatus(const float* point, std::uint32_t color, float first, float second, double delay);

// A white-tiger strike from `from` down to `target`: its two durations,
// size and two values, held back `delay` seconds.
void MakeByako(double first, double second, const float* from, const float* target, float size, float value_a,
               float value_b, double delay);
// An explosion at the point: size, flag and two values, held back `delay`
// seconds.
void MakeExplosion(const float* point, float size, bool flag, float value_a, float value_b, double delay);

// The ball recipe of the light strike at the point: power and delay.
void SpawnBall696(const float* point, float power, double delay);
// A short lightning run at the point with its three values, held back
// `delay` seconds.
void SpawnLightningRun658(const float* point, float first, float second, float third, double delay);
// The thunder strike's bolts in `mode` at the point with its values.
void SpawnLightningVolt412(std::int32_t mode, const float* point, float c, float v0, float v1, float v2, float v3,
                           float v4, double delay);
// The earth strike's crush at the point.
void SpawnCrush410(const float* point, float size, double delay);
// The ice strike at the point with its values.
void SpawnIce48(const float* point, float e, float v0, float v1, float v2, float v3, float v4, double delay);

}  // namespace efEffect
