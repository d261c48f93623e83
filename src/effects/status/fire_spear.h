// Thrown spears and swords: each rises from its start point A to a hold
// point B, hangs there, then darts along the dash direction onto C.
//
// - CFireSpear: one spear, an animated "spear_*" or "sword_n" sheet (8
//   cells of one row, looping every 0.7 s) that the effect owns and draws
//   itself, its length along the dash and its face turned to the camera. A
//   burning spear (trail start 0 or more) trails smoke puffs one frame
//   behind its head from the trail start on and ends in a fire blast; a
//   cold one ends in the red hit burst of id 17. Either ends without a
//   blast when its blast size is not above 0. Launch bursts (a flash disc
//   and five wind rings at B) go off as the dash begins.
// - The recipes of ids 438, 439, 440, 448 and 449 throw one or many
//   spears; SpawnConcentrate444 is the charge-up that goes with them (rays
//   converging, flash discs, shock rings, turning bands and gusts).
//
// What a spear makes lives on in the sprite managers and the effect table
// after it ends. Random values are draws of the effect random engine in
// the order the comments give. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"

class CPRSprite;

namespace efEffect {

class CFireSpear final : public CEffect {
public:
    // The spear's width over its length.
    static constexpr float width_ratio = 0.14432989f;

    // Kind 2 in a free slot. a, b, c: 3 floats each. Duration = rise + hold
    // + dash. The spear sprite (kind 2, at A, width_ratio x size wide and
    // size long, the picture `texture`) is built at once and faded in over
    // the rise and out over the last 1 % of the duration.
    CFireSpear(const char16_t* texture, const float* a, const float* b, const float* c, float size,
               float blast_size, std::int32_t launch_count, double rise_time, double hold_time, double dash_time,
               double trail_start);
    ~CFireSpear() override;

    // The path point at u (fraction of the duration, 0 to 1): A to B over
    // the rise, B over the hold, B to C over the dash.
    void PathPoint(float u, float* out) const;

    // With u = min(1, t / D): the spear advanced by dt and moved to the
    // path point. Burning spears from the trail start on: "ef063" and
    // "ef064" on the update crossing it, and the trail of the step before
    // this one: with I = 0.15 s before the dash and 0.025 s from it on, the
    // multiples of I in (t - 2 dt, t - dt], for the j-th the trail time tau
    // = j I + t - dt and eight puffs along the dash from the path point of
    // tau, each aged t - tau. On the update crossing the dash start the
    // launch bursts (0.1 s apart), "ef044" when there are any, "ef037"
    // always. On the update reaching u = 1 the blast (blast size above 0
    // only) and false.
    bool Update(double dt) override;
    // The spear alone, lighting off and the world transform (device and
    // the shell's copy) the identity; lighting restored after. True.
    bool Draw() override;

    // A flash disc and five wind rings in the colour at B, facing along the
    // dash, started after the delay (draws: the rings' rotations).
    void SpawnLaunchRings(double delay, std::uint32_t colour);

    double duration;
    double trail_start;  // negative: a cold spear
    float rise_end;
    float dash_start;
    float start[3];
    float hold[3];
    float end[3];
    float dash_direction[3];
    float size;
    float blast_size;
    std::int32_t launch_count;
    std::uint8_t burning;
    CPRSprite* spear = nullptr;  // owned
};

// The horizontal unit vector from `from` toward `to` (its height 0); a
// target straight above or below gives (0, 0, 1).
void FireSpearHeading(const float* from, const float* to, float* out);
// The hold point of the single spears: P - back n, lifted by one draw of
// 4.5 to 6.5.
void FireSpearHold(const float* position, const float* n, float back, float* out);

// One quick cold spear from P onto T: B = P - 5.75 n lifted by 4.5 to
// 6.5 (one draw), size 3, no blast, no launch bursts, phases 0.3, 0.05 and
// 0.25 s. Returns it.
CFireSpear* SpawnFireSpear448(const char16_t* texture, const float* position, const float* target);
// Thirty spears and swords falling around P (even: "spear_n" with blast S
// and a launch burst; odd: "sword_n", neither), 0.01 s apart (draws per
// spear: angle, radius); then "ef075", "ef109b", and after 1.5 s "ef060",
// "ef061", "ef803".
void SpawnFireSpear438(const float* position, float scale);
// Nine burning "spear_f" spears in a fan behind P (lift drawn per spear),
// blast S, their delays doubled from a fixed table so every trail begins
// 1.6 s after the recipe; then "ef075" and "ef109b".
void SpawnFireSpear439(const float* position, const float* target, float scale);
// Sixty spears and swords from P onto a disc of radius 14 around T,
// alternating as in 438 (draws per spear: angle, radius, height); then
// "ef075", "ef109b", and after 1.75 s and after 2.25 s "ef060", "ef061",
// "ef803", "sb022".
void SpawnFireSpear440(const float* position, const float* target, float scale);
// The charge-up at P raised by h: two converging rays, five flash discs,
// three shock rings, two turning bands and ten gusts at P, then its five
// cues.
void SpawnConcentrate444(const float* position, float height, float scale);

}  // namespace efEffect
