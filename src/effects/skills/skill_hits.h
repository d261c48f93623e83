// Weapon-skill bursts: the skill hit (two swirling cones, glowing ring
// bands, wind and circle flashes racing out along a direction, dust bands
// at the origin and fans of sparks, over 0.35 s), the rotate attack (two
// ring bands spinning apart around a rotating hit, with rings of slashes)
// and the sword skill (three flat sword-light strokes along a ground
// direction and streaks rising from the blade line, over 0.6 s), with the
// recipes of their effect ids.
//
// The effects are logic effects (kind 16, registered in a free slot) that
// draw nothing themselves; their bands and sprites belong to the table and
// the sprite managers and outlive them. Random values are draws of the
// effect random engine in the order the comments give. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"

class CBillboard;
class CEffectModel;

namespace efEffect {

class CSkillHit10 final : public CEffect {
public:
    // Origin P, unit direction n, cue flag, size a; reach R = 12 a. A
    // start delay is the negative clock the maker writes.
    CSkillHit10(const float* origin, const float* direction, std::uint8_t cue_flag, float size);
    // An item made at time tau sits 0.9 R w(tau) along n, w(tau) =
    // min(tau, 0.35) / 0.35. When the clock crosses 0.01: two cones (draw:
    // each cone's turn) and, with the cue flag, the cues. Per 0.08 s
    // crossed, tau = (t - dt) + 0.08 k: a ring band and a "circle_11" flash
    // (draw: the band's rotation). Per 0.015 s crossed, tau = (t - dt) +
    // 0.01 k (the smaller spacing is kept as tuned): a "wind_00" flash
    // (draws: rotation, duration, an engine word for the alpha). While t <
    // 0.3, per 0.08 s crossed: a dust band and a "Circle_11" flash at P
    // (draw: rotation). Per 0.045 s crossed, tau = (t - dt) + 0.08 k: eight
    // spark flyouts (draws per spark: duration, size). False once t reaches
    // 0.35, or at once when a ring or dust band cannot be built.
    bool Update(double dt) override;

    float origin[3];
    float direction[3];
    float reach;
    float size;
    std::uint8_t cue_flag;
};

class CRotateAttack final : public CEffect {
public:
    // Two bands turning twice a second in opposite senses (radius c, height
    // 1.5 c, and radius 1.5 c, height c) and a rotating hit of D - 0.3 s
    // and size d, all at P.
    CRotateAttack(const float* centre, std::uint32_t slash_colour, std::uint32_t band_colour,
                  std::uint32_t hit_colour, double duration, float band_size, float hit_size);
    // A ring of twelve slashes per 0.1 s crossed (length c / 50, width 1.5
    // c, time value 0.8); true while t < D - 0.3.
    bool Update(double dt) override;

    double duration;
    float centre[3];
    float band_size;
    std::uint32_t slash_colour;
};

class CSwordSkill final : public CEffect {
public:
    // The stroke direction is (sin th, 0, cos th), its middle Q = P + a
    // (sin th, 0, cos th). Plays "ef908", "ef933" and "ef060" at once. The
    // flag is kept for its callers and does nothing.
    CSwordSkill(const float* origin, float angle, std::uint8_t flag, float size, float length);
    // Per 0.1 s crossed, while fewer than three strokes are made: a light
    // band, a glow and a slash at Q. While t >= 0.1, per 0.02 s crossed: a
    // rising "effect06" streak (draws: duration, width, height, f, g, rise).
    // True while t < 0.6.
    bool Update(double dt) override;

    float origin[3];
    float size;
    float length;
    float angle;
    std::int32_t strokes = 0;
};

// One spark of kind 5 flying out by (0.8 + 0.4 u) x spread in a random
// direction: alpha 128 + (engine word mod 127), "ball_05" or "ball_03" by
// the low bit of the next word, then the distance and the direction's
// elevation and azimuth; faded 0.4/0.65 and transparent until its first
// update. Null when refused.
CBillboard* SpawnSparkFlyout(const float* point, std::uint32_t colour, double duration, float size, float spread,
                             std::uint8_t depth_test);

// An "effect09" band of the duration at the position, scale (r, h, r),
// twelve segments, transparent at its upper edge, turning by `spin` over
// its life, faded 0.1/0.9; without texture or tracks when its buffers
// cannot be built.
CEffectModel* MakeRotateBand(const float* position, std::uint32_t colour, float radius, float height, float spin,
                             double duration);

// The three spread planes the skill recipes lay at P: two "circle_11" of
// 2 S in `colour` (the second 0.08 s later), and one "circle_04" of 4 S,
// 0x64FFFFFF; returns the last.
CBillboard* SpawnSkillPlanes(const float* position, float scale, std::uint32_t colour = 0x64C86432u);

// Two "circle_04" spread planes (the second 0.08 s later) and a skill hit
// of size 0.1 S with its cues, all after `delay` seconds.
CSkillHit10* SpawnSkillHit10181(const float* position, float scale, double delay);
// Six delayed skill hits in a ring of radius S and one at P, the cues, two
// "circle_11" planes and a "circle_04" plane.
CBillboard* SpawnCircle224(const float* position, float scale);
// A skill hit at P, then three pairs at +-5 b along x, each 0.15 b s later.
CSkillHit10* SpawnSkillHit10433(const float* position, float scale);
// The spread planes, a rotate attack of 1.3 s (c = S / 3, d = S), cues.
CRotateAttack* SpawnRotateAttack182(const float* position, float scale);
// SpawnRotateAttack182 and a wider second rotate attack (c = 0.7 S, d =
// 1.5 S).
CRotateAttack* SpawnRotateAttack241(const float* position, float scale);

}  // namespace efEffect
