// Traps laid on the field, fire burning on the ground and bubbles.
//
// - CSetTrap: a dark circle, a web and a ring pop up on the ground within
//   0.3 s, the web and ring flash once after a second, and the mark stays
//   until it is hidden, then fades out in 0.5 s and ends. It keeps its three
//   marks itself and draws them in layer 5.
// - SpawnTrapWeb279: the trap springs: a flash and six webs spreading.
// - SpawnBall280: rings of wind and twenty droplets flung up.
// - CGroundFire: puffs of fire or smoke every 0.06 s until stopped; built
//   unregistered, its receiver registers or drives it and deletes it.
// - SpawnBubble: one bubble that rises wobbling to one side and pops.
// - SpawnBubbleBurst287: a flash, sparks, two rings and twenty bubbles.
//
// Every random value is one draw of the effect random engine in the order
// the comments give. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/engine/effect.h"
#include "effects/engine/tracks.h"
#include "olib/effect_services.h"

class CBillboard;
class CPrimitive;
class CBBSprite;

namespace efEffect {

// sqrt(t / 0.15) below 0.15, else 1.
float EaseSetTrap(double t);

class CSetTrap final : public CEffect {
public:
    static constexpr double fade_time = 0.5;

    // Registered (kind 5, mode 1): the three owned marks ("circle_02" of
    // kind 6, "s_spiderweb", "circle_17"), two flashes for the managers and
    // the cues "ef109b", "ef075" and, after a second, "ef107".
    CSetTrap(const float* position, float scale);
    ~CSetTrap() override;

    // 0 starts the fade-out; anything else does nothing.
    void SetVisible(std::int32_t shown) override;
    // Runs the marks (fading them once hidden); false once faded out.
    bool Update(double dt) override;
    // World = identity, then the marks in order, the shadow under source
    // blend ZERO and destination blend INVSRCCOLOR (both read first and put
    // back; when either cannot be read, neither is changed). True.
    bool Draw() override;

    std::vector<CPrimitive*> owned;
    double fade_duration = 0;
    double fade_clock = 0;
    std::uint32_t shadow_colour = 0x64FFFFFFu;
    std::uint32_t mark_colour = 0xC86464C8u;
};

// Id 279.
void SpawnTrapWeb279(const float* position, float scale);

// Id 280: trunc(e / 0.1) wind rings 0.1 s apart (through RequestCount),
// twenty droplets and "ef600".
void SpawnBall280(const float* position, float scale, std::int32_t rings);

class CGroundFire final : public CEffect {
public:
    static constexpr double puff_period = 0.06;

    // Unregistered (kind 5): in no table slot, not unregistered when
    // deleted. variant 1: short bright puffs of kind 5, 0: long low smoke
    // of kind 2.
    CGroundFire(const float* centre, float scale, float height, std::uint32_t colour, std::uint8_t variant);

    // A value with a zero alpha byte stops the fire; others are ignored.
    void SetColor(std::uint32_t argb) override;
    // 0 stops the fire.
    void SetVisible(std::int32_t shown) override;
    // A puff per 0.06 s crossed, starting at the age in user[1] (a float);
    // false once stopped.
    bool Update(double dt) override;

    float centre[3];
    float scale;
    float height;
    std::uint32_t colour;
    std::uint8_t variant;
    std::uint8_t stopped = 0;
};

// One "smoke_00" puff rising from near the centre, its clock at `age`.
CBillboard* SpawnGroundFirePuff(const float* centre, std::uint32_t colour, float scale, float height,
                                double duration, double age, std::int32_t kind);

// Id 284.
CBBSprite* SpawnBubble(const float* position, float scale);

// base + (A - base) k + B (0.2 + 0.8 u) sin(3 pi u), u = t / duration, k =
// curve(u). True.
bool TrackWobble3(float* out, const float* start, double t, double duration, track_curve_t curve,
                  const float* first, const float* second);

// Id 287.
void SpawnBubbleBurst287(const EffectRequest& request);

}  // namespace efEffect
