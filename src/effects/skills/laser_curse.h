// Skill effects played once for a battle action: the paper charm that leaps
// up from its target, the laser beam with flashes and ring bands at its
// mouth, the last curse (dark motes, a swelling core, pillars, collapsing
// rings, a flat dark blast and a black fade), the bobbing musical note, the
// energy flash of bulging ring bands, the figure strike that drops a mesh
// onto its target, the dust burst, and the upper hit's ball recipes.
//
// The effects here are kind 16, register themselves and draw nothing
// themselves: everything shown is a sprite or a model effect. Every random
// value is one draw of the effect random engine in the order the comments
// give. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"
#include "effects/engine/effect_model.h"

class CBillboard;

namespace efEffect {

// u / 0.05 while u < 0.05, (1 - u) / 0.1 when u > 0.9, else 1.
float EaseTrapezoid(double u);
// With v = min(1, 5u / 3): 3 sqrt(2v) below v = 0.5, else 3 - 2 (2 (v -
// 0.5))^2: up to 3 at 30 % of the span, back to 1 at 60 %, then 1.
float EaseOvershoot3(double u);

class CLaser final : public CEffect {
public:
    // Registered (kind 16, a free slot). The beam: a "beam_02" quad of kind
    // 5 from the start along (sin a, 0, cos a), L long, widening to W / 2
    // by the trapezoid and scrolling its picture 5 a second.
    CLaser(const float* start, float width, float angle, float length, double duration);
    // While t - dt < 0.9 D, a "circle_02" flash and an "effect09" ring band
    // at the mouth per 0.05 s, none whose own time lies past 0.9 D (draws:
    // the band's rotation). False from D on.
    bool Update(double dt) override;

    double duration;
    float start[3];
    float direction[3];
    float length;
    float width;
};

class CLastCurse final : public CEffect {
public:
    // Registered (kind 16, a free slot) at the centre with the size unit s.
    CLastCurse(const float* centre, float size_unit);
    // Adds dt to the clock once more (the clock runs at twice the rate) and
    // works on the step 2 dt. Until 3.0: motes per 0.03 (draws: duration,
    // size, distance, the two angles), two cores at 0.5, phase 1 at 1.0,
    // then two pillars per 0.3 (draws: duration, height), "ef104" at 1.0 and
    // 2.0. Later, every mark the step crossed, in order: a collapsing ring at
    // 3.8, 3.9 and 4.0 (with "ef082"), the blast at 4.5, the black fade at
    // 5.5. False from 6.5 on (3.25 s of real time).
    bool Update(double dt) override;

    std::int32_t phase = 0;
    float centre[3];
    float size_unit;

private:
    void Mote();
    void Pillar(float f, bool even);
    void Ring();
    void Blast();
};

class CPellStrike final : public CEffect {
public:
    // Registered (kind 16, a free slot). Loads its own copy of the mesh
    // "obj033" and hides it (scale 0) 25 above the target; "ef70z".
    CPellStrike(const float* target, float scale, float angle);
    // Without a mesh, or from 1.5 s on, false. The figure falls for 0.5 s,
    // squashes, holds and fades over the last 0.5 s; on the impact two
    // smokes, two shock rings and "ef060", "ef061", "ef803".
    bool Update(double dt) override;

    EffectMesh figure;
    double fall_time = 0.5;
    double hold_time = 0.5;
    double fade_time = 0.5;
    float figure_scale;
    float size;
    float target[3];
    float drop_height = 25;
    float yaw;
    float spin = 0;
};

// A bobbing, pulsing cell of the 4 x 4 "musical01" sheet at the point,
// kind 2, 0.8 s. Draws: jitter, size, swell, rotation. The sprite, or null
// when refused.
CBillboard* SpawnNotes(const float* point, std::int32_t index, float size);

// An "effect01" ring band (kind 2 or 5) at the position that widens to R
// while its height swells to H and sinks back, held back `delay` seconds.
// When the band cannot be built the model stays, untextured and without
// tracks, for its duration.
CEffectModel* MakeFlash(const float* position, std::uint32_t colour, float radius, float height, float first_radius,
                        std::int32_t kind, double duration, double delay);

// The paper charm of id 701: the "shikigami" leap, two combo flashes, a
// fountain and cues after 0.7 s.
void SpawnCombo701(const float* position, float scale);
// The dust burst of ids 180 and 222: two waves of three ring bands and
// circle flashes, shock rings, smoke and cues. Draws: each band's rotation.
void SpawnSmoke180(const float* position, float scale);
// Id 715: ground rings, the blue hit sparks, an upper hit 0.2 s late and
// seven ball recipes. Id 716: the sparks, rings and one ball recipe.
void SpawnUpperHitEx2(const float* position, float scale);
void SpawnRecipe716(const float* position, float scale);

}  // namespace efEffect
