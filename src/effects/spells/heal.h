// The healing and blessing effects:
// - CHeal: a double spiral of crosses (or balls) rising round a unit; in
//   cross mode it bursts into a fountain of crosses at 0.7 s and then makes
//   its repeated pairs of heal crosses;
// - CSimpleHeal: a short shower of falling crosses with two pairs of heal
//   crosses;
// - CEffectEnchant: an endless trickle of coloured streaks on an enchanted
//   unit, until its owner deletes it;
// and the streak, holy cross and charge-up recipes. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/sprites.h"

namespace efEffect {

// sqrt(u / 0.15) while u < 0.15, 1 while u < 0.6, then down to 0 at 1.
float EaseRiseHoldFall(double u);

// The position setter many effects share: copies the 3 floats into the
// effect's `position`.
template <class effect_t>
void SetPositionFirst(effect_t& effect, const float* at) {
    for (int i = 0; i < 3; ++i) effect.position[i] = at[i];
}

class CHeal final : public CEffect {
public:
    // Kind 16 in a free slot, clock 0. Spiral radius and height unit a,
    // sprite size unit b, colour c; `repeats` pairs of heal crosses after
    // the burst; cross mode ("cross_00") or ball mode ("ball_05"). Holds
    // "cross_00", "cross_01", "circle_01"; plays "ef071".
    CHeal(float radius, float size, const float* position, std::uint32_t color, std::int32_t repeats,
          std::uint8_t cross_mode);
    ~CHeal() override;
    void SetPosition(const float* at) override;
    // 0 ends the heal at its next update.
    void SetVisible(std::int32_t shown) override;
    // Phase 0: a pair of spiral sprites every 0.02 s; at 0.7 s ball mode
    // ends, cross mode throws its fountain and either ends (no repeats) or
    // starts phase 1 at clock 0 with "ef108". Phase 1: two heal crosses
    // every 0.05 s, ending with the last pair.
    bool Update(double dt) override;

    EffectResources resources;
    std::int32_t phase = 0;
    float position[3];
    float radius;
    float size;
    std::uint32_t color;
    std::uint32_t rgb;
    std::uint32_t alpha;
    std::uint8_t cue_flag = 1;
    std::int32_t repeats;
    std::int32_t repeats_done = 0;
    std::uint8_t cross_mode;
    std::uint8_t hidden = 0;
};

class CSimpleHeal final : public CEffect {
public:
    // Kind 16, clock 0, update and draw group 1, not registered (the
    // requester registers it).
    CSimpleHeal(const float* position, float size);
    void SetPosition(const float* at) override;
    void SetVisible(std::int32_t shown) override;
    // A falling cross every 0.01 s; two heal crosses on each of the first
    // two 0.1 s crossings; true while the clock is below 0.4 s.
    bool Update(double dt) override;

    float position[3];
    float size;
    std::uint32_t rgb = 0x5050F0u;
    std::uint32_t alpha = 200;
    std::int32_t pairs = 2;
    std::int32_t pairs_done = 0;
    std::uint8_t hidden = 0;
};

class CEffectEnchant final : public CEffect {
public:
    // Kind 5, clock 0, group 1, not registered (the requester registers and
    // keeps it).
    CEffectEnchant(float size, const float* position, std::uint32_t color);
    void SetPosition(const float* at) override;
    // A streak (SpawnBall670) every 0.05 s; never ends by itself.
    bool Update(double dt) override;

    float position[3];
    float size;
    std::uint32_t color;
};

// One "ball_02" streak flying outward and up from the position, spread p
// and size q. A colour without rgb takes the next of a process-wide cycle
// of seven colours, keeping its alpha. Null when refused.
CPrimitive* SpawnBall670(const float* position, std::uint32_t color, float spread, float size);

// The holy cross flash: a cross, two crossed shines, a glow and a late
// ring, then "ef906". Returns the cue's result.
std::int32_t SpawnCross(const float* position, std::uint32_t color, float size);

// The charge-up in the variant's colour: three pairs of spreading circles
// 0.06 s apart, three concentrating ray bursts, "ef906" at 88 % and
// "ef802". Returns the last cue's result.
std::int32_t SpawnConcentrate407(const float* position, std::int32_t variant);

}  // namespace efEffect
