// Knife skill 04 and the knife recipes: a swirl of wind with a delayed
// burst of circles, sparks and motes ahead of it; barrages of knife flashes
// at one point or at random points round a target; the red rotate blow
// with a curtain of rising streaks; a thrust throwing stones; and columns
// of flat rings with glow balls rising in them. Random values are draws of
// the effect random engine in the order the comments give; none of the
// recipes hands anything back. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"

namespace efEffect {

class CKnifeSkill04 final : public CEffect {
public:
    // Registers with a start delay of 0.15 s.
    CKnifeSkill04(const float* position, float size);
    // Once, when the delay has run out: three "circle_11" and two
    // "circle_04" spreads, the cues, a ball burst, three "circle_30"
    // spreads, slash sparks and 32 motes at the position; false.
    bool Update(double dt) override;

    float position[3];
    float size;
};

// The wind swirl at P (its anchor circling the centre once while the quad
// turns once the other way), a CKnifeSkill04 at P + 0.8 s (sin a, 0, cos a)
// and the cue "ef907".
void SpawnKnifeSkill04(const float* position, float size, float angle);

// n strikes (0 or less: 2) c seconds apart (c not above 0: 0.2) at P, the
// i-th knife flash turned by i pi/2 + pi/4.
void SpawnKnifeSkill228(const float* position, float size, std::int32_t strikes, double interval);
// n strikes (none for 0 or less) c seconds apart at random points 1.4 k
// from P on a circle 0.7 k above it; colour C for the hit flashes, C with
// three quarters of its alpha for the sparks (with the flag) and knives.
void SpawnKnifeSkill66(const float* position, float size, std::int32_t strikes, bool sparks, std::uint32_t colour,
                       double interval);
// SpawnKnifeSkill66 in 0xA06464C8 without sparks: 16 strikes 0.03 s apart;
// n (0 or less: 6) c (not above 0: 0.06) apart; n (0 or less: 16) c (not
// above 0: 0.03) apart.
void SpawnKnifeSkill207(const float* position, float size);
void SpawnKnifeSkill229(const float* position, float size, std::int32_t strikes, double interval);
void SpawnKnifeSkill230(const float* position, float size, std::int32_t strikes, double interval);

// Rings of circles on the ground, the red CRotateBlow, 40 rising "ball_03"
// streaks and 40 "effect06" sparks (each starting in the first 0.8 s at
// random) and the cues, "ef810" twice.
void SpawnRotateBlow188(const float* position, float size);

// Twelve stones thrown along the direction of the angle, twelve bursting in
// the upright x-y plane, circles facing the direction, and a CHitThrust2
// of size 0.5 s along it.
void SpawnHitThrust262(const float* position, float size, float angle);

// Ten flat rings of the picture, size z, 0.06 s apart climbing a column of
// height h.
void SpawnRecipe234(const float* position, const char16_t* texture, float ring_size, float height);
// One tall "ball_02" glow rising in the column from h / 5 up, within about
// s of its axis, after the start delay.
void SpawnBall234(const float* position, float size, float height, float ball_size, double delay);
// The "s_ring0" column of height 9 with two balls per step, 0.05 s apart,
// and its cues.
void SpawnRecipe235(const float* position, float size);
// Five small columns round a "circle_04" column with three balls per step.
void SpawnRing(const float* position, float size);

}  // namespace efEffect
