// Two heavy impacts. The crush: a cracked slab mesh ("crush_break") rises
// out of the ground under flame bands and a ground glow, fire balls burst
// out twice, the mesh plays its breaking animation and fades away. The
// critical hit: a short charge-up, then two screen-aligned slash marks with
// rings and sparks. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"
#include "effects/blocks/destructors.h"

namespace graphics {
class D3DObject;
}

namespace efEffect {

class CCrush final : public CEffect {
public:
    static constexpr double rise_time = 0.15;
    // When the mesh is released: rise time + 1.5 + 0.8.
    static constexpr double release_time = 2.45;

    // Kind 0 (it draws the mesh in layer 0), placed in a free slot. At
    // Q = centre + (0, 1, 0): a "circle_18" ground glow of 5 V.x and three
    // "effect09" flame bands widening fast. Draws: the turn, then per band
    // its rotation. The mesh is loaded by the creator (LoadCrushMesh).
    CCrush(const float* centre, const float* size);
    ~CCrush() override;

    // The cues "ef073" and "ef060" once the clock passes 0.01 s; the crack
    // clock runs from the second burst on. True while a mesh is held.
    bool Update(double dt) override;
    // From 2.45 s the mesh is released (false). Else the mesh placed
    // (rising from 2.6 V.y to 0.6 V.y below the centre in 0.15 s, scale
    // 1.2 V, turned), the bursts at 0.15 s and 0.95 s (both in one draw
    // that comes late), set 0 at the crack clock, and the mesh drawn:
    // opaque, or from 1.95 s fading to nothing over 0.5 s with alpha
    // blending on, alpha test and depth writes off, each state put back
    // (one the device cannot read is neither set nor put back). True.
    bool Draw() override;
    // The 24 balls of the first burst (with a second offset of 1.6 V.x)
    // or the 12 of the second. Draws per ball: azimuth, radius, size, an
    // engine word for the alpha, duration, (the second azimuth), the
    // direction's two angles, speed, spread, lift.
    void Burst(std::int32_t count, bool offset, float lift_base);

    ResourceHolder held;
    double crack_clock = 0;
    double rise = rise_time;
    float centre[3];
    float size[3];
    float turn;
    float sink_depth;
    std::uint8_t first_burst = 0;
    std::uint8_t second_burst = 0;
    graphics::D3DObject* mesh = nullptr;  // one reference while set
};

// Loads "crush_break" (shared under the key "crush_break") into the crush's
// mesh slot. False when it did not load: the crush then ends at its first
// update.
bool LoadCrushMesh(CCrush& crush);

class CCriticalHit final : public CEffect {
public:
    // Kind 16, placed in a free slot; holds "recite_0"; a 0.15 s inward
    // charge-up (CConcentrate) at the centre.
    CCriticalHit(const float* centre, std::uint32_t slash_colour, std::uint32_t ring_colour, float size);
    ~CCriticalHit() override;
    // A strike for each of the marks 0.01 s and 0.15 s the step passes, in
    // order (one long step makes both); false once both are made.
    bool Update(double dt) override;
    // Strike k (0 or 1), turned by the screen context's camera: the slash,
    // its glow, three rings and a spark burst. Draws: the tilt jitter, (an
    // engine word for the first strike's roll side), the roll jitter, the
    // length.
    void Strike();

    ResourceHolder held;
    float centre[3];
    float size;
    std::uint32_t slash_colour;
    std::uint32_t ring_colour;
    std::int32_t strikes = 0;
};

// 24 "ball_03" sparks of kind 5 (sizes 0.21 to 0.49, not scaled) flying
// out from the centre by the square root to 0.9 to 1.8 size, in the
// colour's RGB with alpha 128 to 254, without the depth test, transparent
// until their first update. Draws per spark: duration, size, an engine word
// for the alpha, distance, the direction's two angles.
void SpawnSparkBurst24(const float* centre, std::uint32_t colour, float size);

}  // namespace efEffect
