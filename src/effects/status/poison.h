// The poison status and its relatives: the poison cloud that puffs smoke
// round a unit and then lets bubbles rise from it, the fountain of glowing
// streaks, the boiling bubble cloud, the whirlwind of circling wind rings,
// and the recipes that join them with hit sparks and smoke.
//
// Every random value is one draw of the effect random engine in the order
// the comments give. The recipes keep nothing; what they make lives on in
// the effect table and the sprite managers. Main thread only.
#pragma once

#include <cstdint>

#include "effects/blocks/destructors.h"
#include "effects/engine/effect.h"

namespace efEffect {

class CBatPoison final : public CEffect {
public:
    static constexpr double step_interval = 0.04;
    static constexpr double smoke_time = 0.6;
    static constexpr double end_time = 1.2;

    // Registered (kind 16, a free slot). Holds "smoke_00" while it lives.
    // Bubbles are made in the sprite kind `bubble_kind` (5 or 2).
    CBatPoison(const float* centre, float size, float height_factor, std::uint32_t smoke_colour,
               std::uint32_t bubble_colour, std::int32_t bubble_kind);

    // One step per multiple of 0.04 s the step passed, all in the phase of
    // the current time: smoke trios while t < 0.6 (draws: the direction's
    // two angles, the spread, the size, the fall), bubbles from then on
    // (draws: the two angles, the spread, the size, the rise). False from
    // 1.2 s on.
    bool Update(double dt) override;

    ResourceHolder held;
    float centre[3];
    float size;
    float height_factor;
    std::uint32_t smoke_colour;
    std::uint32_t bubble_colour;
    std::int32_t bubble_kind;

private:
    void SmokeStep();
    void BubbleStep();
};

// Id 29: a green poison cloud of a third of s, height factor 0.6, with
// "ef072" and "ef807z".
CBatPoison* SpawnBatPoison29(const float* position, float scale);

// Thirty "ball_02" streaks (kind 5, depth test on) rising from a disc of
// radius s round P, 0.01 s apart from the delay, in c with 60 % of its
// alpha turning to c. Draws per streak: angle, distance, width, rise.
void SpawnBallFountain(const float* position, std::uint32_t colour, float scale, double delay);

// n "bubble_00" bubbles boiling up in a disc of 4 s / 3, 0.02 s apart; a
// smoke puff; four smokes of 0.6 s, 0.8 s, s and s. Draws per bubble:
// angle, height, size, rise.
void SpawnSmoke363(const float* position, std::uint32_t colour, float scale, std::int32_t count);

// A flat "wind_00" ring of kind 5 circling Q at radius q from the angle b,
// four turns a second, its size from w0 to w1, turning once a second, its
// picture mirrored at random; invisible until its first update, delayed by
// `delay`. False when its manager refused it. Draws: rotation, two words.
bool SpawnOrbitRing(const float* position, float start_size, float end_size, float radius, float angle,
                    double duration, double delay);

// Two cones of 60 orbit rings each round the axis at P, S1 wide and S2
// high, then "ef073", "ef810" and "ef098" after the delay.
void SpawnRecipe35(const float* position, float width, float height, double delay);

// A combo flash's two colours and its sprite kind.
struct combo_look_t {
    std::uint32_t first;
    std::uint32_t second;
    std::int32_t kind;
};
// Two combo flashes at P of size s, the first silent and the second with
// its cue, a ball fountain in `fountain`, and "ef082" and "ef109", all held
// back `delay` seconds (ids 7, 8, 10 and the paper charm).
void SpawnComboFountain(const float* position, float scale, combo_look_t silent, combo_look_t sounding,
                        std::uint32_t fountain, double delay);

// The composites of ids 30, 31, 32, 713 and 395.
void SpawnRecipe30(const float* position, float scale);
void SpawnRecipe31(const float* position, float scale);
void SpawnSmoke32(const float* position, float scale);
void SpawnRecipe713(const float* position, float scale);
void SpawnSmoke395(const float* position, float scale);

}  // namespace efEffect
