// The pillar of light and the status cure that the cure column and the
// pentagram raise, and the white tiger's strike and the explosion of its
// spots, and the element strikes' thunder, crush and ice, each built with
// the unit named at its declaration.
#pragma once

#include <cstdint>

namespace efEffect {

// A pillar of light at the point: scale, colour and the pillar's three
// values, held back `delay` seconds. The pillar is an upper (built in
// effects/skills/upper_storm.cpp): its values are the height factor, the
// cue flag and the layer.
void MakeUpperPillar(const float* point, float scale, std::uint32_t color, float first, float second, float third,
                     double delay);
// A status cure at the point with its colour, size `first` and spread
// `second`, held back `delay` seconds (built with the cure,
// status/cure_revival.cpp).
void MakeCureBadStatus(const float* point, std::uint32_t color, float first, float second, double delay);

// A white-tiger strike from `from` down to `target`: its two durations,
// size and two values, held back `delay` seconds (built with the byako,
// effects/status/fireball_byako.cpp: the durations are the point duration
// and the flight time, the first value the colour variant; the second is
// not read).
void MakeByako(double first, double second, const float* from, const float* target, float size, float value_a,
               float value_b, double delay);
// An explosion (CExplosion, effects/status/explosion.h) at the point: size,
// cue flag, glow strength and colour scheme, held back `delay` seconds.
void MakeExplosion(const float* point, float size, bool flag, float value_a, float value_b, double delay);

// The ball recipe of the light strike at the point: power and delay
// (built with the laser and the last curse).
void SpawnBall696(const float* point, float power, double delay);
// Thirty short lightning runs of 2 S from the point in random directions,
// "thunder_00" with the texture flag, else "thunder_04", each held back a
// random 0 to 0.3 s plus max(0, T1 - T2) (effects/skills/pillar_sparks.cpp).
void SpawnLightningRun658(const float* point, std::uint8_t texture_flag, float scale, double t1, double t2);
// The thunder strike's bolts in `mode` at the point with its values (built
// with the thunder grids, effects/status/ice_thunder_fire.h: mode is the
// grid radius, then the size, blue flag, diamond flag, ball factor, cell
// spacing and centre-ball flag).
void SpawnLightningVolt412(std::int32_t mode, const float* point, float c, float v0, float v1, float v2, float v3,
                           float v4, double delay);
// The earth strike's crush at the point: five pillars on their charge
// rings (built with the crush diamonds, effects/status/dark_magic.h).
void SpawnCrush410(const float* point, float size, double delay);
// The ice strike at the point with its values: the first is not read, then
// the crystal size, wind size, lean turn, lean factor and layout radius
// (built with the ice clusters, effects/status/ice_thunder_fire.h).
void SpawnIce48(const float* point, float e, float v0, float v1, float v2, float v3, float v4, double delay);

}  // namespace efEffect
