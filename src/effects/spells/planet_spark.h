// Two thunder spells: the thunder bomb, a 0.7 s burst of lightning arcs
// over a sphere, straight bolts shot outward and sparks; and the planet
// spark, four thunder beams sweeping round a point before two bombs and two
// explosions burst there. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/engine/effect.h"
#include "effects/engine/sprites.h"

namespace efEffect {

class CThunderBomb final : public CEffect {
public:
    // Kind 16 in a free slot, clock 0; a shock ring 20 scale wide at the
    // centre. Plays nothing: its spawner plays the cues.
    CThunderBomb(const float* centre, float scale);
    // Arcs every 0.02 s, a bolt on each 0.01 s crossing with an even chance,
    // a spark every 0.005 s (the first two of a frame bright); true while
    // the clock is below 0.7 s.
    bool Update(double dt) override;

    double duration = 0.7;
    float centre[3];
    float scale;
    std::int32_t sound_flag = 0;
};

class CPlanetThunderSpark final : public CEffect {
public:
    // Kind 5 at the clock `start`, not registered (the requester registers
    // and keeps it); its never-drawn 100 x 100 held sprite lives 1 s. The
    // first thunder beam starts at once, with the cues "ef075", "ef077b",
    // "ef940".
    CPlanetThunderSpark(const float* position, double start);
    ~CPlanetThunderSpark() override;
    // One further beam at most per update that passes a multiple of 0.2 s,
    // four in all; the bombs and explosions in the update that passes
    // 1.4 s; false in the one that passes 3.2 s (and without a held
    // sprite).
    bool Update(double dt) override;
    void CollectRects(std::vector<effect_rect_t>& rects) override;

    CBillboard* held = nullptr;  // owned
    float position[3];
    std::uint32_t beam_count = 0;
};

}  // namespace efEffect
