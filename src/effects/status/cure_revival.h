// The cure of a bad status, the revival and the blessing of fortune.
//
// - CCureBadStatus: for 7/17 s, pairs of a cross and a glowing ball appear
//   around and above the unit, spin up and leave afterimages.
// - CRevival: two light pillars over the unit, a rain of crosses for one
//   second, a burst of crosses at 1.2 s and ten pairs of wind rings.
// - CFortune: two coloured pillars and a short rain of tinted crosses;
//   SpawnFortune layers three in red, blue and yellow.
// - SpawnCureBadStatus28: a shower of falling streaks, then a cure 0.6 s
//   later.
//
// Each is a logic effect (kind 16, registered in a free slot) that draws
// nothing itself. Every random value is one draw of the effect random
// engine in the order the comments give. Main thread only.
#pragma once

#include <cstdint>

#include "effects/blocks/destructors.h"
#include "effects/engine/effect.h"

namespace efEffect {

class CCureBadStatus final : public CEffect {
public:
    static constexpr double step_period = 0.4 / 17;
    static constexpr double lifetime = 7.0 / 17;

    // Centre C, size (the sprite scale s is a quarter of it), colour and
    // spread F. Holds "ball_03" and "cross_00"; plays "ef109".
    CCureBadStatus(const float* centre, float size, std::uint32_t color, float spread);

    // One step per 0.4/17 s passed, three with F above 1. A step draws its
    // duration and base size, then for the cross and the ball each: the
    // place (F above 1: angle, distance over the disc of radius F, two
    // height factors; else two direction angles and the distance in the
    // ball of 4 s), then the rise. True while the clock is below 7/17 s.
    bool Update(double dt) override;

    ResourceHolder held;
    float centre[3];
    float scale;
    float spread;
    std::uint32_t color;
    std::uint8_t coloured;  // the colour's RGB is not 0: kind 5, else kind 2

private:
    void Pair();
};

class CRevival final : public CEffect {
public:
    static constexpr double rain_end = 1.0;
    static constexpr double burst_time = 1.2;
    static constexpr std::int32_t wind_total = 10;

    // Centre P, N small cross pairs in the burst, a big cross of 4 V (none
    // for V = 0), the bright colours or the dim ones, size s. Builds the two
    // pillars and plays "ef107".
    CRevival(const float* centre, std::int32_t crosses, float big_cross, std::uint8_t bright, float size);

    // A falling cross per 0.02 s passed up to 1.0 s (50 in all); on the
    // update passing 1.2 s the burst ("ef108" and "ef112" unless N is 0);
    // from 1.2 s a wind pair per 0.1 s passed, false with the tenth.
    bool Update(double dt) override;

    float centre[3];
    float size;
    std::int32_t winds = 0;
    std::int32_t crosses;
    float big_cross;
    std::uint8_t bright;

private:
    void Burst();
};

class CFortune final : public CEffect {
public:
    static constexpr double rain_end = 0.4;

    // Centre P, size s, colours A and B, pillar duration T. Builds nothing
    // until its first update.
    CFortune(const float* centre, float size, std::uint32_t color_a, std::uint32_t color_b, double pillar_time);

    // The pillars and "ef107" on the first update; a tinted cross per
    // 0.02 s passed up to 0.4 s; false once its pillars and rain are over,
    // at max(T, 0.4 s).
    bool Update(double dt) override;

    double pillar_time;
    float centre[3];
    float size;
    std::uint32_t color_a;
    std::uint32_t color_b;
    float light_a[4];  // red, green, blue / 255 + 0.3, alpha / 255
    float light_b[4];
    std::uint8_t started = 0;
};

// Id 709: three fortunes of T = 0.8 s, 0.3 s apart.
void SpawnFortune(const float* position, float scale);

// Id 27: a cure of the scale, spread 1.
CCureBadStatus* SpawnCureBadStatus27(const float* position, float scale);
// Id 28: 60 streaks falling over a disc of radius S, then a cure of size
// max(1, S / 4) and spread S that starts 0.6 s later.
CCureBadStatus* SpawnCureBadStatus28(const float* position, float scale);

}  // namespace efEffect
