// Weapon-skill impacts: the one-shot skill hit 1 (two counter-turning bands
// facing the camera, a flash, motes and a five-pointed star of rays), one
// shot of the machine gun (muzzle flashes, motes, a glow, a bullet streak
// and an invisible tracer whose screen rectangle the requester collects),
// the shear hit (three cutting marks and a burst of motes), and the
// explode and concentrate recipes.
//
// The machine gun is left unregistered: the dispatcher hands it back (id
// 209) and the requester registers it, or drives it, and deletes it. The
// other effects register themselves and make everything on their first
// update. Random values are draws of the effect random engine in the
// order the comments give. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/engine/effect.h"

class CBillboard;

namespace efEffect {

class CSkillHit1 final : public CEffect {
public:
    // S = 7 k; from k = 2.5 on also a shock ring of 30 k for 0.7 s.
    CSkillHit1(const float* position, float scale);
    // Makes two "effect06" bands (draw: each band's rotation), a
    // "circle_18" flash, ten motes (draws per mote: duration, size) and
    // five "ball_05" rays 72 degrees apart (draw: the base angle); false.
    // The bands face the camera along its view direction when there is
    // one (a finite, non-zero direction), else they stand upright.
    bool Update(double dt) override;

    float position[3];
    float size;
    std::uint32_t colour = 0xC8C83232u;
    std::uint32_t mote_colour = 0x00C86432u;
};

class CMachineGun final : public CEffect {
public:
    // Kind 5, not registered, its clock the start time. The tracer (owned,
    // never handed to a sprite manager, never drawn) sits with one end at
    // the position and grows to L by W over T; a "ball_03" bullet streak
    // flies L along x by the direction's sign; cue "ef044".
    CMachineGun(const float* position, float length, double duration, double start_time, float direction,
                float width);
    ~CMachineGun() override;
    // False without a tracer or once the clock reaches the duration;
    // otherwise the tracer advanced by dt (0 when the global update mask
    // misses this effect's) and its result.
    bool Update(double dt) override;
    // One rectangle a call (none without a tracer): the tracer's screen
    // rectangle cut to the middle 60 % of its height, its left half when
    // the direction is 0 or more, else its right half.
    void CollectRects(std::vector<effect_rect_t>& rects) override;

    double duration;
    float direction;
    CBillboard* tracer = nullptr;  // owned
};

class CShearHit final : public CEffect {
public:
    // Registers; cues "ef073", "ef060", "ef061", "ef704", "ef803".
    CShearHit(const float* position, const float* direction, float size);
    // Three "recite_0" cutting marks and a 24-mote burst of 8 S; false.
    bool Update(double dt) override;

    float position[3];
    float direction[3];  // kept, not used
    float size;
};

// Id 209: two muzzle flashes (draw: each one's rotation), five motes
// (draws per mote: duration, size), a glow, then the machine gun with the
// request's first free parameter as its length, the request's start time,
// the x of its orientation as its direction and 0.25 Z as its width (Z
// the request scale). Returns the machine gun, unregistered.
CMachineGun* SpawnMachineGun(const EffectRequest& request);
// A shock ring, two shell explodes, 24 delayed sparks, a slash ring and a
// shear hit of 0.2 S; id 465 in green.
void SpawnExplode186(const float* position, float scale);
void SpawnExplode465(const float* position, float scale);
// The charge-up of ids 187, 277 and 386 (big: 1.2 times larger, a second
// concentrate), with 20 explosions flung out 0.006 s apart.
void SpawnConcentrate187(const float* position, bool big, float scale);

}  // namespace efEffect
